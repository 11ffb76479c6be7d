#include "scanner/record/SiteProperties.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/util/DateTime.h"
#include "scanner/record/tests/RecordFixture.h"
#include "sentrels/Sentrel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using record_tests::LineFile;
using record_tests::MakeLink;
using record_tests::RecordTest;

// The element names of the tree form, below the root, in order.
std::vector<CStdStr> ExpectedNames()
{
    std::vector<CStdStr> names = {
        L"ScanId", L"ClientId", L"failed_assertions", L"internal_links", L"external_links", L"broken_internal",
        L"broken_external", L"broken_links", L"broken_anchors", L"pages_with_broken_links",
        L"pages_with_broken_anchors", L"pages_with_failed_sentrels", L"pages_with_missing_alt_text",
        L"pages_with_missing_title", L"pages_with_missing_author", L"pages_with_missing_keywords",
        L"pages_with_missing_description", L"pages_with_duplicate_title", L"pages_with_duplicate_keywords",
        L"pages_with_duplicate_description", L"heavy_pages", L"heavy_images", L"heavy_documents", L"slow_pages",
        L"pages_with_quality_issue", L"not_verified", L"pages_with_forms", L"pages_with_frames", L"pages_with_java",
        L"pages_with_java_script", L"pages_with_vbscript", L"pages_with_activex", L"pages_with_pthreep",
        L"pages_without_pthreep", L"scan_start_time", L"scan_end_time", L"size_of_site", L"num_levels",
        L"scan_status", L"status_string", L"server_type"};
    for (int kind = 0; kind <= 46; ++kind)
        names.emplace_back(kSitePropertiesKindNames[kind]);
    for (const wchar_t* name : {L"pthreep_errors", L"links_with_missing_alt", L"starting_uri", L"pages_with_tidy",
                                L"pages_stale", L"failed_sentrels", L"duplicate_titles", L"duplicate_keywords",
                                L"duplicate_descriptions"})
        names.emplace_back(name);
    for (int kind = 47; kind <= 53; ++kind)
        names.emplace_back(kSitePropertiesKindNames[kind]);
    return names;
}

std::vector<std::pair<CStdStr, CStdStr>> Elements(const CXTree& tree)
{
    std::vector<std::pair<CStdStr, CStdStr>> elements;
    for (CXTreeNode* node = tree.begin()->firstChild(); node; node = node->nextSibling())
        elements.emplace_back(node->name(), node->text());
    return elements;
}

// Every field with a distinct value; unsigned counters from 2^31 on included.
SiteProperties Filled()
{
    SiteProperties p;
    p.ScanId = -12;
    ULONG next = 3000000000u;
    for (ULONG* counter :
         {&p.internal_links, &p.external_links, &p.not_verified, &p.pages_with_forms, &p.pages_with_frames,
          &p.pages_with_java, &p.pages_with_java_script, &p.pages_with_vbscript, &p.pages_with_activex,
          &p.pages_with_pthreep, &p.pages_without_pthreep, &p.failed_assertions, &p.links_with_missing_alt,
          &p.pthreep_errors, &p.broken_internal, &p.broken_external, &p.broken_links, &p.broken_anchors,
          &p.pages_with_broken_links, &p.pages_with_broken_anchors, &p.pages_with_failed_sentrels,
          &p.pages_with_missing_alt_text, &p.pages_with_missing_title, &p.pages_with_missing_author,
          &p.pages_with_missing_keywords, &p.pages_with_missing_description, &p.pages_with_duplicate_title,
          &p.pages_with_duplicate_keywords, &p.pages_with_duplicate_description, &p.heavy_pages, &p.heavy_images,
          &p.heavy_documents, &p.slow_pages, &p.pages_with_quality_issue, &p.num_levels})
        *counter = next++;
    for (ULONG& counter : p.kind_counters)
        counter = next++;
    p.scan_start_time = {1700000000, 250, -60, 1};
    p.scan_end_time = {1700003600, 999, -60, 1};
    p.size_of_site = 5000000000LL;
    p.scan_status = 7;
    p.status_string = L"Completed";
    p.server_type = L"TestServer/1.0";
    p.starting_uri = L"http://127.0.0.1/docs/index.htm";
    p.errors_total = 17;
    return p;
}

class SitePropertiesTest : public RecordTest
{
protected:
    kirva::testing::LogCapture m_log;
};

TEST_F(SitePropertiesTest, FreshRecordWritesEveryElementInTheFixedOrder)
{
    CXTree tree;
    SiteProperties().writeTree(tree);
    ASSERT_TRUE(tree.begin()->isNamed(L"siteproperties_v1"));
    EXPECT_EQ(tree.begin()->nextSibling(), nullptr);
    const auto elements = Elements(tree);
    const auto names = ExpectedNames();
    ASSERT_EQ(elements.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(elements[i].first, names[i]) << i;
        const bool empty = names[i] == L"scan_start_time" || names[i] == L"scan_end_time" ||
                           names[i] == L"status_string" || names[i] == L"server_type" || names[i] == L"starting_uri";
        EXPECT_EQ(elements[i].second, empty ? L"" : L"0") << i;
    }

    CStdStr text;
    SiteProperties().writeText(text);
    EXPECT_EQ(text.find(L"<siteproperties_v1><ScanId>0</ScanId><ClientId>0</ClientId><failed_assertions>0"), 0u);
    EXPECT_EQ(text.find(L'\n'), CStdStr::npos);
}

TEST_F(SitePropertiesTest, BufferRoundTripKeepsEveryTreeField)
{
    const SiteProperties written = Filled();
    CDynBinBuffer buffer;
    written.writeToBuffer(buffer);

    SiteProperties read;
    read.kind_counters[54] = 77;
    read.errors_total = 5;
    ASSERT_TRUE(read.readFromBuffer(buffer));
    const ScanTimeStamp here = ScanTimeStamp::now();

    SiteProperties expected = written;
    expected.kind_counters[54] = 77;  // neither is in the tree
    expected.errors_total = 5;
    for (ScanTimeStamp* time : {&expected.scan_start_time, &expected.scan_end_time}) {
        time->millitm = 0;  // whole seconds, the reading machine's zone
        time->timezone = here.timezone;
        time->dstflag = here.dstflag;
    }
    CXTree a, b;
    expected.writeTree(a);
    read.writeTree(b);
    EXPECT_EQ(Elements(a), Elements(b));
    EXPECT_EQ(read.kind_counters, expected.kind_counters);
    EXPECT_EQ(read.pages_with_quality_issue, written.pages_with_quality_issue);
    EXPECT_EQ(read.scan_start_time, expected.scan_start_time);
    EXPECT_EQ(read.scan_end_time, expected.scan_end_time);
    EXPECT_EQ(read.errors_total, 5);
    EXPECT_TRUE(m_log.records().empty());
}

TEST_F(SitePropertiesTest, TextsAreCutToTheirLimits)
{
    SiteProperties written;
    written.status_string = CStdStr(100, L's');
    written.server_type = CStdStr(300, L't');
    written.starting_uri = CStdStr(259, L'u');
    CXTree tree;
    written.writeTree(tree);
    EXPECT_EQ(tree.findFirst(L"server_type")->text().size(), 259u);  // what the field holds

    SiteProperties read;
    ASSERT_TRUE(read.readTree(tree));
    EXPECT_EQ(read.status_string, CStdStr(63, L's'));
    EXPECT_EQ(read.server_type, CStdStr(259, L't'));
    EXPECT_EQ(read.starting_uri, CStdStr(259, L'u'));
}

TEST_F(SitePropertiesTest, ReadingToleratesAMissingClientIdAndIgnoresTrailingElements)
{
    CXTree tree;
    Filled().writeTree(tree);
    tree.unlinkNode(tree.findFirst(L"ClientId"));
    tree.addElement(L"extra", L"1", L"", true);
    SiteProperties read;
    EXPECT_TRUE(read.readTree(tree));
    EXPECT_EQ(read.ScanId, -12);
    EXPECT_EQ(read.kind_counters[53], Filled().kind_counters[53]);
}

TEST_F(SitePropertiesTest, DamagedTreesFailWithTheFieldsBeforeTheFaultFilled)
{
    const SiteProperties source = Filled();
    struct Case
    {
        const char* what;
        void (*damage)(CXTree&);
        const wchar_t* log;
        bool filledUpToUri;  // fields up to "starting_uri" were read
        bool nothingRead;
    };
    const Case cases[] = {
        {"stops after starting_uri",
         [](CXTree& t) {
             CXTreeNode* root = t.begin().node();
             while (!root->lastChild()->isNamed(L"starting_uri"))
                 t.unlinkNode(root->lastChild());
         },
         L"Trying to use an end iterator", true, false},
        {"another root",
         [](CXTree& t) {
             CXTree other;
             other.addElement(L"caddy_v1", L"", L"", true);
             t = other;
         },
         L"Tag names don't match: siteproperties_v1 - caddy_v1", false, true},
        {"out of order",
         [](CXTree& t) { t.unlinkNode(t.findFirst(L"internal_links")); },
         L"Tag names don't match: internal_links - external_links", false, false},
        {"an empty tree", [](CXTree& t) { t.removeAllElements(); }, L"Trying to use an end iterator", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        CXTree tree;
        source.writeTree(tree);
        c.damage(tree);
        SiteProperties read;
        EXPECT_FALSE(read.readTree(tree));
        EXPECT_TRUE(m_log.containsError(c.log));
        EXPECT_EQ(read.ScanId, c.nothingRead ? 0 : -12);
        EXPECT_EQ(read.starting_uri, c.filledUpToUri ? source.starting_uri : CStdStr());
        EXPECT_EQ(read.kind_counters[47], 0u);
    }
}

TEST_F(SitePropertiesTest, CountCaddyTable)
{
    struct Case
    {
        const char* what;
        int location, status, kind;
        bool titled;
        // internal, external, broken internal, broken external, broken, not verified, kind counter, missing title
        ULONG in, ex, brIn, brEx, broken, unverified, ofKind, noTitle;
    };
    const Case cases[] = {
        {"internal page", 0, 1, 1, true, 1, 0, 0, 0, 0, 0, 1, 0},
        {"internal page, location 3", 3, 1, 1, true, 1, 0, 0, 0, 0, 0, 1, 0},
        {"internal text without title", 0, 1, 2, false, 1, 0, 0, 0, 0, 0, 1, 1},
        {"internal broken page", 0, 0, 1, false, 1, 0, 1, 0, 1, 0, 1, 0},
        {"external broken image", 1, 0, 3, false, 0, 1, 0, 1, 1, 0, 0, 0},
        {"external mail link", 2, 2, 9, false, 0, 1, 0, 0, 0, 1, 1, 0},
        {"excluded by the user", 0, 3, 1, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"excluded by robots.txt", 0, 4, 1, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"not fetched", 1, 5, 1, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataCaddy caddy(MakeLink(L"http://127.0.0.1/docs/page.htm"));
        CXTree& tree = caddy.getTree();
        tree.getElement(L"location")->setInt(c.location);
        tree.getElement(L"status")->setInt(c.status);
        tree.getElement(L"kind")->setInt(c.kind);
        tree.getElement(L"title")->setString(c.titled ? L"Title" : L"");
        tree.getElement(L"file_size")->setULong(1000);
        tree.getElement(L"level_found")->setLong(4);
        SiteProperties p;
        p.countCaddy(caddy, true);
        const ULONG counted = c.in + c.ex;
        EXPECT_EQ(p.internal_links, c.in);
        EXPECT_EQ(p.external_links, c.ex);
        EXPECT_EQ(p.broken_internal, c.brIn);
        EXPECT_EQ(p.broken_external, c.brEx);
        EXPECT_EQ(p.broken_links, c.broken);
        EXPECT_EQ(p.not_verified, c.unverified);
        EXPECT_EQ(p.kind_counters[c.kind], c.ofKind);
        EXPECT_EQ(p.pages_with_missing_title, c.noTitle);
        EXPECT_EQ(p.num_levels, counted ? 4u : 0u);
        const bool sound = c.in && c.status != 0;
        EXPECT_EQ(p.size_of_site, sound ? 1000 : 0);
        EXPECT_EQ(p.pages_without_pthreep, sound && c.kind == 1 ? 1u : 0u);

        SiteProperties off;
        off.countCaddy(caddy, false);
        CXTree a, b;
        off.writeTree(a);
        SiteProperties().writeTree(b);
        EXPECT_EQ(Elements(a), Elements(b));
    }
}

TEST_F(SitePropertiesTest, CountCaddyContentFlagsRulesAndImages)
{
    CDataCaddy caddy(MakeLink(L"http://127.0.0.1/docs/page.htm"));
    CXTree& tree = caddy.getTree();
    tree.getElement(L"location")->setInt(0);
    tree.getElement(L"status")->setInt(1);
    tree.getElement(L"kind")->setInt(1);
    tree.getElement(L"title")->setString(L"Title");
    caddy.setHasFormContent();
    caddy.setHasJavascriptContent();
    caddy.setHasActivexContent();
    caddy.setPolicy(3, L"policy", 1);
    caddy.addMissingAlt(L"a.gif");
    caddy.addMissingAlt(L"b.gif");
    caddy.addFailedRule(CFailedSentrel(1, 2));
    caddy.addFailedRule(CFailedSentrel(1, 3));

    SiteProperties p;
    p.num_levels = 9;  // deeper than the record's level
    p.countCaddy(caddy, true);
    p.countCaddy(caddy, true);
    EXPECT_EQ(p.pages_with_forms, 2u);
    EXPECT_EQ(p.pages_with_frames, 0u);
    EXPECT_EQ(p.pages_with_java_script, 2u);
    EXPECT_EQ(p.pages_with_activex, 2u);
    EXPECT_EQ(p.pages_with_pthreep, 2u);
    EXPECT_EQ(p.pages_without_pthreep, 0u);
    EXPECT_EQ(p.pages_with_missing_alt_text, 2u);
    EXPECT_EQ(p.links_with_missing_alt, 4u);
    EXPECT_EQ(p.pages_with_failed_sentrels, 2u);
    EXPECT_EQ(p.failed_assertions, 4u);
    EXPECT_EQ(p.num_levels, 9u);

    // A record without one of the fields read throws; what was added stays.
    tree.unlinkNode(tree.findFirst(L"title"));
    SiteProperties partial;
    EXPECT_THROW(partial.countCaddy(caddy, true), CKirvaRunTime::CRuntimeException);
    EXPECT_EQ(partial.internal_links, 1u);
    EXPECT_EQ(partial.pages_with_missing_title, 0u);
}

TEST_F(SitePropertiesTest, BcpRowHoldsTheTreeValuesCutToTheColumns)
{
    SiteProperties p = Filled();
    p.status_string = CStdStr(80, L'x');
    p.server_type = L"Test\tServer\r\nOne";
    LineFile file(m_home.path());
    p.appendBcpRow(file.file());
    const CStdStr row = file.text();
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row.substr(row.size() - 2), L"\r\n");
    std::vector<CStdStr> values;
    SplitString(CStdStr(row.substr(0, row.size() - 2)), values, L"\t", true);
    // SplitString drops empty fields; the filled record has none.
    ASSERT_EQ(values.size(), ExpectedNames().size());
    EXPECT_EQ(values[0], L"-12");
    EXPECT_EQ(values[1], L"0");
    EXPECT_EQ(values[34], L"2023-11-14 22:13:20");
    EXPECT_EQ(values[39], CStdStr(64, L'x'));
    EXPECT_EQ(values[40], L"Test Server\rOne");
}

}  // namespace
