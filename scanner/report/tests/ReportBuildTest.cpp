// Building the report nodes from the records of a real store: columns,
// defects, links, inbound links and the totals of contained resources.
#include "ReportFixture.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace report_tests {
namespace {

using BuildTest = BothRoadsTest;

// A page of 20000 bytes with an image of 1520 bytes used twice: 23040 bytes
// in all, 10 s at 28.8 kbps; slow only when the threshold is below that.
TEST_P(BuildTest, DownloadTimesFromTheTotalSizeOfThePage)
{
    for (int threshold : {9, 10})
    {
        for (bool storeDriven : {false, true})
        {
            m_parameters.slow_threshold = threshold;
            CDataCaddy& page = add(1, Page(L"index.htm"), 1, 0, 1, 20000);
            link(page, 2, Page(L"i.gif"), CDataCaddy::kOutContained, 2);
            add(2, Page(L"i.gif"), 1, 0, 3, 1520);
            if (storeDriven)
            {
                // The store's own loop: every record, then every inbound link.
                store();
                m_reports.reset();
                m_store.beginEnumeration();
                CDataCaddy* record = nullptr;
                while (m_store.nextCaddy(record))
                {
                    m_reports.addNode(*record);
                    m_store.releaseCaddy(record);
                }
            }
            else
                build();
            const ReportNode index = node(Page(L"index.htm"));
            EXPECT_EQ(index.column(kColTotalSize), L"23040");
            EXPECT_EQ(index.column(kColSpeed288), L"10.00");
            EXPECT_EQ(index.column(kColSpeedIsdn), L"2.54");
            EXPECT_EQ(index.column(kColSpeedT1), L"0.19");
            EXPECT_EQ(index.defects_.test(kDefectSlow), threshold <= 9) << threshold;
            EXPECT_EQ(m_reports.problemNodes(4).size(), threshold <= 9 ? 1u : 0u);
            const ReportNode image = node(Page(L"i.gif"));
            EXPECT_EQ(image.column(kColSpeed288), L"n/a");
            EXPECT_EQ(image.column(kColSpeedIsdn), L"0.17");
            m_reports.reset();
            m_store.close();
            m_store.open(CStdStr(m_home.path().c_str()) + CStdStr(kirva::fmt::Wide(L"/site%d%d.kdb", threshold, storeDriven)));
        }
    }
}

// With a cache of three records most of a site's records are only in the
// file when the report is built: they are read from there without taking the
// cache's slots, and every page still sums its images and counts its links.
TEST_P(BuildTest, BuildReadsRecordsTheCacheGaveUp)
{
    ASSERT_TRUE(reopenWithThreeCachedRecords(L"small.kdb"));
    constexpr LONG kPages = 12;
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    for (LONG n = 1; n <= kPages; ++n)
    {
        CDataCaddy& page = add(n, pageName(n), n == 5 ? 0 : 1, 0, 1, 1000);
        link(page, n % kPages + 1, pageName(n % kPages + 1));
        link(page, 100, Page(L"logo.gif"), CDataCaddy::kOutContained, 2);
    }
    add(100, Page(L"logo.gif"), 1, 0, 3, 300);
    store();
    std::vector<LONG> slots;
    for (LONG id = 1; id <= kPages; ++id)
    {
        ResourceIndexEntry entry;
        ASSERT_TRUE(m_store.getResourceIndexEntry(id, entry));
        slots.push_back(entry.m_nCacheSlot);
    }
    ASSERT_EQ(std::count(slots.begin(), slots.end(), -1), kPages - 2);

    ASSERT_TRUE(m_reports.buildFromStore());
    EXPECT_EQ(m_reports.nodeCount(), static_cast<std::size_t>(kPages + 1));
    for (LONG n = 1; n <= kPages; ++n)
    {
        const ReportNode page = node(pageName(n));
        EXPECT_EQ(page.column(kColTotalSize), n == 5 ? L"n/a" : L"1600") << n;
        EXPECT_EQ(page.column(kColLinksIn), L"1") << n;
        EXPECT_EQ(page.defects_.test(kDefectBrokenLink), n == 4) << n;
    }
    EXPECT_EQ(node(Page(L"logo.gif")).column(kColLinksIn), kirva::fmt::Wide(L"%d", 2 * kPages));
    EXPECT_EQ(problemColumn(9, kColDefectInfo), (std::vector<CStdStr>{pageName(5)}));
    EXPECT_EQ(problemColumn(9, kColPath), (std::vector<CStdStr>{pageName(4)}));
    for (LONG id = 1; id <= kPages; ++id)
    {
        ResourceIndexEntry entry;
        ASSERT_TRUE(m_store.getResourceIndexEntry(id, entry));
        EXPECT_EQ(entry.m_nCacheSlot, slots[static_cast<std::size_t>(id - 1)]) << id;
    }
}

TEST_P(BuildTest, ColumnsOfAnImageOutsideTheSite)
{
    CDataCaddy& image = add(1, L"http://elsewhere/pic.gif", 1, 1, 3, 500);
    image.setImageWidth(40);
    image.setImageHeight(30);
    request(image, 200);
    add(2, L"http://elsewhere/clip.avi", 1, 1, 7, 500);
    build();
    const ReportNode pic = node(L"http://elsewhere/pic.gif");
    for (int column : {kColTotalSize, kColSpeed288, kColSpeedIsdn, kColSpeedT1, kColBackground, kColRedirection,
                       kColRuleType, kColRuleValue, kColDefect})
        EXPECT_EQ(pic.column(column), L"n/a") << column;
    EXPECT_EQ(pic.column(kColWidth), L"40");
    EXPECT_EQ(pic.column(kColHeight), L"30");
    EXPECT_EQ(pic.column(kColExtension), L".gif");
    EXPECT_EQ(pic.column(kColFileName), L"pic.gif");
    EXPECT_EQ(pic.column(kColHttpCode), L"200");
    EXPECT_EQ(pic.column(kColDefectInfo), L"");
    EXPECT_EQ(node(L"http://elsewhere/clip.avi").column(kColWidth), L"n/a");
}

TEST_P(BuildTest, LinksToOneTargetJoinWithTheirFragments)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"b.htm"), CDataCaddy::kOutInternal, 2);
    link(page, 2, Page(L"b.htm#top"), CDataCaddy::kOutInternal, 3);
    add(2, Page(L"b.htm"));
    build();
    const ReportNode index = node(Page(L"index.htm"));
    ASSERT_EQ(index.outbound_.size(), 1u);
    const Link& out = *index.outbound_.begin();
    EXPECT_EQ(out.count_, 5);
    EXPECT_TRUE(out.attributes_.test(kLinkFragment));
    EXPECT_EQ(out.fragments_.get(L"#top"), 3);
    EXPECT_EQ(out.target_.wide(), Page(L"b.htm"));
    // The target's inbound link: both entries, the fragment without its "#".
    const ReportNode b = node(Page(L"b.htm"));
    ASSERT_EQ(b.inbound_.size(), 1u);
    EXPECT_EQ(b.inbound_.begin()->count_, 5);
    EXPECT_EQ(b.inbound_.begin()->fragments_.get(L"top"), 3);
    EXPECT_EQ(b.column(kColLinksIn), L"5");
    EXPECT_EQ(b.column(kColAnchorsIn), L"1");
    EXPECT_EQ(b.column(kColLinksOut), L"");  // a page without links has no count
    EXPECT_EQ(node(Page(L"index.htm")).column(kColLinksOut), L"5");
}

// The fragment starts at the link's first '#', an empty one too; the
// target's inbound link takes it without that '#'.
TEST_P(BuildTest, FragmentsStartAtTheFirstHashOfTheLink)
{
    struct Case
    {
        const wchar_t* suffix;
        const wchar_t* outbound;  // null: no fragment
        const wchar_t* inbound;
    };
    const Case cases[] = {
        {L"", nullptr, nullptr},
        {L"#top", L"#top", L"top"},
        {L"#", L"#", L""},
        {L"#a#b", L"#a#b", L"a#b"},
        {L"?q=1#x", L"#x", L"x"},
        {L"#\U0001F600", L"#\U0001F600", L"\U0001F600"},
    };
    const auto pageOf = [](std::size_t n) { return Page(kirva::fmt::Wide(L"p%d.htm", static_cast<int>(n)).c_str()); };
    const auto targetOf = [](std::size_t n, const wchar_t* suffix = L"") {
        return Page(kirva::fmt::Wide(L"t%d.htm%s", static_cast<int>(n), suffix).c_str());
    };
    for (std::size_t n = 0; n < std::size(cases); ++n)
    {
        const LONG id = static_cast<LONG>(2 * n + 1);
        CDataCaddy& page = add(id, pageOf(n));
        link(page, id + 1, targetOf(n, cases[n].suffix), CDataCaddy::kOutInternal, 2);
        add(id + 1, targetOf(n, cases[n].suffix[0] == L'?' ? L"?q=1" : L""));
    }
    build();
    for (std::size_t n = 0; n < std::size(cases); ++n)
    {
        const Case& c = cases[n];
        const ReportNode page = node(pageOf(n));
        ASSERT_EQ(page.outbound_.size(), 1u) << n;
        const Link& out = *page.outbound_.begin();
        EXPECT_EQ(out.attributes_.test(kLinkFragment), c.outbound != nullptr) << n;
        const ReportNode target = node(out.target_.wide());
        ASSERT_EQ(target.inbound_.size(), 1u) << n;
        const Link& in = *target.inbound_.begin();
        EXPECT_EQ(in.attributes_.test(kLinkFragment), c.outbound != nullptr) << n;
        EXPECT_EQ(target.column(kColAnchorsIn), c.outbound ? L"1" : L"") << n;
        if (!c.outbound)
            continue;
        EXPECT_EQ(out.fragments_.get(c.outbound), 2) << n;
        EXPECT_EQ(in.fragments_.get(c.inbound), 2) << n;
    }
}

TEST_P(BuildTest, BrokenTargetsMarkTheLinkAndThePage)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 1, Page(L"index.htm"));  // itself: never broken
    link(page, 2, Page(L"gone.htm"));
    link(page, 3, Page(L"ok.htm"));
    add(2, Page(L"gone.htm"), 0);
    add(3, Page(L"ok.htm"));
    CDataCaddy& self = add(4, Page(L"self.htm"), 1);
    link(self, 4, Page(L"self.htm"));
    build();
    const ReportNode index = node(Page(L"index.htm"));
    EXPECT_TRUE(index.defects_.test(kDefectBrokenLink));
    EXPECT_TRUE(index.outbound_.find(SharedText(Page(L"gone.htm")))->attributes_.test(kLinkBroken));
    EXPECT_FALSE(index.outbound_.find(SharedText(Page(L"ok.htm")))->attributes_.test(kLinkBroken));
    EXPECT_FALSE(index.outbound_.find(SharedText(Page(L"index.htm")))->attributes_.test(kLinkBroken));
    EXPECT_TRUE(node(Page(L"gone.htm")).defects_.test(kDefectInternalNotFound));
    EXPECT_FALSE(node(Page(L"self.htm")).defects_.test(kDefectBrokenLink));
}

// Read from the file (the store's readers, several at once, make their
// links), pages that name one target id with texts of their own keep each
// its own text, and every link to a broken target is broken, whichever
// reader read the page.
TEST_P(BuildTest, LinksReadByTheStoreReadersKeepTheirTextsAndTargetStatus)
{
    constexpr LONG kPages = 40;
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    const auto targetText = [](LONG n) { return Page(n % 2 ? L"t.htm" : L"T.htm"); };
    for (LONG n = 1; n <= kPages; ++n)
    {
        CDataCaddy& page = add(n, pageName(n));
        link(page, 100, targetText(n));
        link(page, 101, Page(L"gone.htm"));
        link(page, 102, Page(L"nowhere.htm"));  // no record of that id
    }
    add(100, Page(L"t.htm"));
    add(101, Page(L"gone.htm"), 0);
    store();
    m_store.releaseCache();
    build();
    for (LONG n = 1; n <= kPages; ++n)
    {
        const ReportNode page = node(pageName(n));
        ASSERT_EQ(page.outbound_.size(), 3u) << n;
        const Link* target = page.outbound_.find(SharedText(targetText(n)));
        ASSERT_TRUE(target) << n;
        EXPECT_FALSE(target->attributes_.test(kLinkBroken)) << n;
        const Link* gone = page.outbound_.find(SharedText(Page(L"gone.htm")));
        ASSERT_TRUE(gone) << n;
        EXPECT_TRUE(gone->attributes_.test(kLinkBroken)) << n;
        EXPECT_FALSE(page.outbound_.find(SharedText(Page(L"nowhere.htm")))->attributes_.test(kLinkBroken)) << n;
        EXPECT_TRUE(page.defects_.test(kDefectBrokenLink)) << n;
    }
}

TEST_P(BuildTest, RequestsGiveTheHttpCodeAndItsError)
{
    struct Case
    {
        LONG kind;
        std::vector<LONG> codes;
        const wchar_t* code;
        const wchar_t* info;
        bool moved;
    };
    const Case cases[] = {
        {1, {404}, L"404", L"Not here", false},
        {1, {200}, L"200", L"", false},
        {1, {301, 200}, L"200", L"", false},  // the last request decides
        {1, {301}, L"301", L"Not here", true},
        {9, {}, L"", L"", false},  // mail_to: no request is looked at
        {1, {}, L"", L"", false},  // never requested (an unchecked external link)
    };
    LONG id = 0;
    for (const Case& c : cases)
    {
        ++id;
        CDataCaddy& record = add(id, Page(kirva::fmt::Wide(L"r%d.htm", id).c_str()), 1, 0, c.kind);
        for (LONG code : c.codes)
            request(record, code, L"Not here");
    }
    kirva::testing::LogCapture log;
    build();
    id = 0;
    for (const Case& c : cases)
    {
        ++id;
        const ReportNode n = node(Page(kirva::fmt::Wide(L"r%d.htm", id).c_str()));
        EXPECT_EQ(n.column(kColHttpCode), c.code) << id;
        EXPECT_EQ(n.column(kColDefectInfo), c.info) << id;
        EXPECT_EQ(n.defects_.test(kDefectMoved), c.moved) << id;
    }
    EXPECT_FALSE(log.contains(kirva::log::ERROR, L"Invalid requests collection in datacaddy"));
}

TEST_P(BuildTest, OrphanBitsOnlyInLocalScans)
{
    for (const wchar_t* start : {L"http://127.0.0.1/docs/index.htm", L"/srv/site/index.htm"})
    {
        m_parameters.start_URI = start;
        m_parameters.resolveStartLocation();
        CDataCaddy& record = add(1, Page(L"lost.htm"));
        record.getTree().getElement(L"is_orphan")->setBool(true);
        build();
        const bool local = m_parameters.home_page_type == 2;
        const ReportNode lost = node(Page(L"lost.htm"));
        EXPECT_EQ(lost.attributes_.test(kNodeOrphan), local) << kirva::WideToUtf8(start);
        EXPECT_EQ(lost.defects_.test(kDefectOrphan), local);
        EXPECT_EQ(m_reports.problemNodes(8).size(), local ? 1u : 0u);
        m_store.remove(1);
    }
}

TEST_P(BuildTest, AddInboundAddsUpPerSource)
{
    m_reports.AddInbound(KeyOf(Page(L"t.htm")), Page(L"a.htm").c_str(), L"", 1, LinkAttributes());
    m_reports.AddInbound(KeyOf(Page(L"t.htm")), Page(L"a.htm").c_str(), L"x", 2, LinkAttributes(1u << kLinkFragment));
    ReportNode t = node(Page(L"t.htm"));
    ASSERT_EQ(t.inbound_.size(), 1u);
    EXPECT_EQ(t.inbound_.begin()->count_, 3);
    EXPECT_EQ(t.inbound_.begin()->fragments_.get(L"x"), 2);
    EXPECT_EQ(t.inbound_.begin()->attributes_, LinkAttributes(1u << kLinkFragment));
    EXPECT_EQ(t.column(kColLinksIn), L"3");
    EXPECT_EQ(t.column(kColAnchorsIn), L"1");
    m_reports.AddInbound(KeyOf(Page(L"t.htm")), Page(L"b.htm").c_str(), L"y", 2, LinkAttributes(1u << kLinkFragment));
    EXPECT_EQ(node(Page(L"t.htm")).column(kColAnchorsIn), L"2");

    kirva::testing::LogCapture log;
    EXPECT_TRUE(m_reports.AddInbound(L"", Page(L"a.htm").c_str(), L"", 1, {}));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CVantrelReports::AddInbound() tried to add with empty key. ln 988"));
    EXPECT_TRUE(m_reports.AddInbound(KeyOf(Page(L"u.htm")), nullptr, L"", 1, {}));
    EXPECT_FALSE(m_reports.findNode(KeyOf(Page(L"u.htm"))));
}

TEST_P(BuildTest, RedirectionNamesItsTargetAndLinksBack)
{
    CDataCaddy& old = add(1, Page(L"old.htm"));
    request(old, 301);
    old.setRedirectedTo(Page(L"new.htm"));
    add(2, Page(L"new.htm"));
    build();
    EXPECT_EQ(node(Page(L"old.htm")).column(kColRedirection), Page(L"new.htm"));
    EXPECT_TRUE(node(Page(L"old.htm")).defects_.test(kDefectMoved));
    EXPECT_TRUE(node(Page(L"new.htm")).inbound_.find(SharedText(Page(L"old.htm"))));
    EXPECT_EQ(node(Page(L"new.htm")).column(kColRedirection), L"n/a");
}

TEST_P(BuildTest, RedirectionSettledDuringTheScanNamesItsTargetById)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"2", L"new.htm"}, {L"0", nullptr}, {L"9", nullptr}};
    for (const auto& [id, target] : cases)
    {
        CDataCaddy& old = add(1, Page(L"old.htm"));
        old.getTree().findFirst(L"redirected_to")->setString(id);
        add(2, Page(L"new.htm"));
        build();
        EXPECT_EQ(node(Page(L"old.htm")).column(kColRedirection), target ? Page(target) : CStdStr(L"n/a")) << id;
        m_store.close();
        m_store.open(CStdStr(m_home.path().c_str()) + L"/site" + id + L".kdb");
    }
}

// The caller's step on the walking thread (the end of a scan resolving a
// redirection to its target's id) runs after the store's readers read the
// record: each node names the redirection that step left.
TEST_P(BuildTest, RedirectionResolvedJustBeforeTheNodeIsTheOneItNames)
{
    ASSERT_TRUE(reopenWithThreeCachedRecords(L"small.kdb"));
    constexpr LONG kPages = 8;
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    for (LONG n = 1; n <= kPages; ++n)
        add(n, pageName(n));
    store();
    const auto before = [](CDataCaddy& record, std::any&) {
        record.getTree().findFirst(L"redirected_to")->setLong(record.getResourceId() % kPages + 1);
    };
    ASSERT_TRUE(m_reports.buildFromStore({}, before));
    for (LONG n = 1; n <= kPages; ++n)
    {
        EXPECT_EQ(node(pageName(n)).column(kColRedirection), pageName(n % kPages + 1)) << n;
        EXPECT_TRUE(node(pageName(n % kPages + 1)).inbound_.find(SharedText(pageName(n)))) << n;
    }
}

TEST_P(BuildTest, BrokenAnchorsMarkBothPagesWhateverTheOrder)
{
    // The target is built before the page that names its missing anchor.
    add(1, Page(L"b.htm"));
    CDataCaddy& page = add(2, Page(L"a.htm"));
    link(page, 1, Page(L"b.htm#x"));
    page.addBrokenAnchor(1, L"x");
    store();
    m_store.beginEnumeration();
    CDataCaddy* record = nullptr;
    while (m_store.nextCaddy(record))
    {
        m_reports.addNode(*record);
        m_store.releaseCaddy(record);
    }
    const ReportNode a = node(Page(L"a.htm"));
    EXPECT_TRUE(a.defects_.test(kDefectHasBrokenAnchor));
    EXPECT_EQ(a.brokenAnchors_, (std::multimap<CStdStr, CStdStr>{{Page(L"b.htm"), L"x"}}));
    const ReportNode b = node(Page(L"b.htm"));
    EXPECT_TRUE(b.defects_.test(kDefectBrokenAnchor));
    EXPECT_EQ(b.missingAnchors_, (std::set<CStdStr>{L"x"}));
    EXPECT_EQ(problemColumn(2, kColDefectInfo), (std::vector<CStdStr>{Page(L"b.htm#x")}));
    EXPECT_EQ(problemColumn(3, kColDefectInfo), (std::vector<CStdStr>{L"x"}));
    EXPECT_EQ(problemColumn(3, kColPath), (std::vector<CStdStr>{Page(L"b.htm")}));
}

TEST_P(BuildTest, ContentsMetaTagsAndTitle)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    page.setTitle(L"  Two\r\nlines ");
    page.addMetaTag(L"Author", L"Ann");
    page.addMetaTag(L"author", L"Bob");
    page.addMetaTag(L"GENERATOR", L"Editor 2");
    page.setHasFormContent();
    page.setHasCssContent();
    add(2, Page(L"plain.htm"));
    build();
    const ReportNode index = node(Page(L"index.htm"));
    EXPECT_EQ(index.column(kColTitle), L"Two lines");
    EXPECT_EQ(index.column(kColAuthor), L"Ann");
    EXPECT_EQ(index.column(kColGenerator), L"Editor 2");
    EXPECT_TRUE(index.contents_.test(kContentForm));
    EXPECT_TRUE(index.contents_.test(9));
    EXPECT_TRUE(index.contents_.test(kContentActive));
    const ReportNode plain = node(Page(L"plain.htm"));
    EXPECT_EQ(plain.column(kColTitle), L"n/a");
    EXPECT_EQ(plain.column(kColAuthor), L"");
    EXPECT_FALSE(plain.contents_.test(kContentActive));
}

// A rule base of one rule (7) and its test (70).
constexpr const wchar_t* kRuleBase =
    L"<extended_settings><sentrels_prefs><sentrels>"
    L"<sentrel><sentrel_id>7</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>Titles</sentrel_name>"
    L"<sentrel_description>Every page has a title</sentrel_description><sentrel_statement>70</sentrel_statement>"
    L"<sentrel_category>site</sentrel_category></sentrel>"
    L"</sentrels><sentrel_tests>"
    L"<sentrel_test><sentrelt_id>70</sentrelt_id><sentrelt_description>title is set</sentrelt_description>"
    L"<sentrelt_regex>.+</sentrelt_regex></sentrel_test>"
    L"</sentrel_tests></sentrels_prefs></extended_settings>";

TEST_P(BuildTest, FailedRulesTakeTheirTextsFromTheRuleBase)
{
    m_parameters.extended_settings.parse(kRuleBase);
    CDataCaddy& page = add(1, Page(L"index.htm"));
    page.addFailedRule(CFailedSentrel(7, 70));
    page.addFailedRule(CFailedSentrel(8, 70));  // not in the rule base
    kirva::testing::LogCapture log;
    build();
    const ReportNode index = node(Page(L"index.htm"));
    EXPECT_TRUE(index.defects_.test(kDefectFailedRule));
    EXPECT_TRUE(index.attributes_.test(kNodeHasRules));
    ASSERT_EQ(index.failedSentrels_.size(), 1u);
    EXPECT_EQ(index.failedSentrels_[0], (FailedRule{L"Titles", L"Every page has a title", L"title is set"}));
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"Corrupted Sentrel IDs"));
    const auto copies = m_reports.problemNodes(0);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].column(kColDefectInfo), L"Titles");
    EXPECT_EQ(copies[0].column(kColRuleType), L"Every page has a title");
    EXPECT_EQ(copies[0].column(kColRuleValue), L"title is set");
    EXPECT_EQ(copies[0].column(kColDefect), L"Failed Sentrel(s)");
    expectProblemBytesOfTheCopies();
}

TEST_P(BuildTest, RecordWithoutNormalisedUriGetsNoNode)
{
    CDataCaddy record;
    kirva::testing::LogCapture log;
    EXPECT_FALSE(m_reports.addNode(record));
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"CORRUPTED URI - no normalized value available."));
    EXPECT_EQ(m_reports.nodeCount(), 0u);
}


// The node bytes made on several threads are each node's own, by its place
// in the map's order, for more nodes than one thread's share.
TEST_P(BuildTest, NodeBuffersMadeOnSeveralThreadsAreThoseOfEachNodeInTheirOrder)
{
    constexpr LONG kPages = 300;
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    for (LONG n = 1; n <= kPages; ++n)
    {
        CDataCaddy& page = add(n, pageName(n), 1, 0, 1, 1000 + n);
        link(page, n % kPages + 1, pageName(n % kPages + 1));
        link(page, 1, pageName(1));
    }
    build();
    using Bytes = std::vector<BYTE>;
    std::vector<Bytes> expected;
    m_reports.forEachNode([&](const ReportNode& node) {
        CDynBinBuffer buffer;
        node.add_to_buffer(buffer);
        expected.emplace_back(buffer.data(), buffer.data() + buffer.size());
    });
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPages));
    for (const unsigned threads : {1u, 4u})
    {
        std::vector<Bytes> made(expected.size());
        std::mutex lock;
        m_reports.forEachNodeBuffer(threads, [&](std::size_t first, std::span<const CDynBinBuffer> buffers) {
            std::lock_guard guard(lock);
            ASSERT_LE(first + buffers.size(), made.size());
            for (std::size_t n = first; n < first + buffers.size(); ++n)
            {
                EXPECT_TRUE(made[n].empty()) << n;
                made[n].assign(buffers[n - first].data(), buffers[n - first].data() + buffers[n - first].size());
            }
        });
        EXPECT_EQ(made, expected) << threads << " threads";
    }
}

// A page's contained resources keep the order the page names them in (a
// repeat joins the first), whether that is the order of their texts or not
// and with plain links among them, also in a node read back after the
// report let it go.
TEST_P(BuildTest, ContainedResourcesKeepTheOrderOfThePage)
{
    struct Case
    {
        const wchar_t* page;
        std::vector<std::pair<LONG, bool>> links;  // target id, contained
        std::vector<LONG> expected;
    };
    const std::map<LONG, const wchar_t*> names = {{2, L"z.gif"}, {3, L"a.gif"}, {4, L"m.css"}, {5, L"b.htm"}};
    const std::vector<Case> cases = {
        {L"index.htm", {{2, true}, {3, true}, {2, true}, {4, true}}, {2, 3, 4}},
        {L"sorted.htm", {{3, true}, {4, true}, {2, true}}, {3, 4, 2}},
        {L"mixed.htm", {{5, false}, {3, true}, {2, false}, {4, true}}, {3, 4}},
        {L"mixedout.htm", {{2, true}, {5, false}, {3, true}}, {2, 3}},
        {L"one.htm", {{4, true}}, {4}},
        {L"plain.htm", {{5, false}}, {}},
    };
    LONG id = 10;
    for (const Case& made : cases)
    {
        CDataCaddy& page = add(id++, Page(made.page));
        for (const auto& [target, contained] : made.links)
            link(page, target, Page(names.at(target)), contained ? CDataCaddy::kOutContained : CDataCaddy::kOutInternal);
    }
    for (const auto& [target, name] : names)
        add(target, Page(name), 1, 0, target == 5 ? 1 : 3);
    build();
    for (const Case& made : cases)
    {
        std::vector<CStdStr> expected;
        for (const LONG target : made.expected)
            expected.push_back(Page(names.at(target)));
        std::vector<CStdStr> texts;
        for (const SharedText& target : node(Page(made.page)).contained_)
            texts.push_back(target.wide());
        EXPECT_EQ(texts, expected) << made.page;
    }
}

// A node changed after the report let it go is written back to where it is
// kept, and read from there; a node made afterwards is held until stored.
TEST_P(BuildTest, ChangesOfNodesLetGoAreWrittenBack)
{
    CDataCaddy& page = add(1, Page(L"a.htm"));
    link(page, 2, Page(L"b.htm"));
    add(2, Page(L"b.htm"));
    build();
    ASSERT_EQ(m_reports.residentCount(), 0u);
    const auto change = [](ReportNode& node) {
        node.inboundCount_ = 7;
        node.columns_.setNumber(kColLinksIn, 7);
    };
    ASSERT_TRUE(m_reports.changeNode(KeyOf(Page(L"b.htm")), false, change));
    EXPECT_EQ(m_reports.residentCount(), 0u);
    EXPECT_EQ(node(Page(L"b.htm")).inboundCount_, 7);
    EXPECT_EQ(node(Page(L"b.htm")).column(kColLinksIn), L"7");
    ASSERT_TRUE(m_reports.changeNode(KeyOf(Page(L"new.htm")), true, change));
    EXPECT_EQ(m_reports.residentCount(), 1u);

    // Stored again: every node in its entry in the map's order, the changed one with its change.
    ASSERT_TRUE(m_reports.storeEntries(2));
    EXPECT_EQ(m_reports.residentCount(), 0u);
    std::vector<CStdStr> keys;
    for (int n = 1;; ++n)
    {
        CDynBinBuffer buffer;
        if (!m_store.readEntry(kirva::fmt::Wide(L"rn(%d)", n), buffer))
            break;
        ReportNode read;
        buffer.buffer(0);
        read.read_from_buffer(buffer);
        keys.push_back(read.key());
        EXPECT_EQ(read.inboundCount_, read.key() == KeyOf(Page(L"a.htm")) ? 0 : 7) << n;
    }
    EXPECT_EQ(keys, (std::vector<CStdStr>{KeyOf(Page(L"a.htm")), KeyOf(Page(L"b.htm")), KeyOf(Page(L"new.htm"))}));
    EXPECT_EQ(node(Page(L"new.htm")).inboundCount_, 7);
}

// Two records of one URL one after the other, many times over: the node the
// first made is set aside and read back for the second, which adds to it.
TEST_P(BuildTest, ARecordOfANodeJustMadeAddsToIt)
{
    constexpr LONG kPairs = 40;
    const auto pageName = [](LONG k) { return Page(kirva::fmt::Wide(L"p%d.htm", k).c_str()); };
    for (LONG k = 1; k <= kPairs; ++k)
    {
        const LONG next = k % kPairs + 1;
        link(add(2 * k - 1, pageName(k), 1, 0, 1, 100 + k), 2 * next - 1, pageName(next));
        link(add(2 * k, pageName(k), 1, 0, 1, 200 + k), 1000, Page(L"logo.gif"), CDataCaddy::kOutContained);
    }
    add(1000, Page(L"logo.gif"), 1, 0, 3, 50);
    build();
    EXPECT_EQ(m_reports.nodeCount(), static_cast<std::size_t>(kPairs + 1));
    for (LONG k = 1; k <= kPairs; ++k)
    {
        const ReportNode page = node(pageName(k));
        EXPECT_EQ(page.column(kColSize), kirva::fmt::Wide(L"%d", 200 + k)) << k;
        EXPECT_EQ(page.outbound_.size(), 2u) << k;
        EXPECT_EQ(page.column(kColLinksIn), L"1") << k;
    }
    EXPECT_EQ(node(Page(L"logo.gif")).column(kColLinksIn), kirva::fmt::Wide(L"%d", kPairs));
}

// Inbound links set aside during the build (a run of the temporary file for
// each link, or for a few) give every node and problem row the bytes of a
// build that held them all in memory, in the order the records named them;
// a target without a record gets its node and links all the same.
TEST_P(BuildTest, InboundLinksSetAsideInRunsGiveTheSameReport)
{
    constexpr LONG kPages = 60;
    const auto pageName = [](LONG n, const wchar_t* fragment = L"") {
        return Page(kirva::fmt::Wide(L"p%d.htm%s", n, fragment).c_str());
    };
    for (LONG n = 1; n <= kPages; ++n)
    {
        CDataCaddy& page = add(n, pageName(n), n % 9 == 0 ? 0 : 1, 0, 1, 1000 + n);
        link(page, (n * 7) % kPages + 1, pageName((n * 7) % kPages + 1));
        link(page, 1, pageName(1, n % 2 ? L"#top" : L"#part-two"), CDataCaddy::kOutInternal, 1 + n % 3);
        link(page, n % kPages + 1, pageName(n % kPages + 1, L"#next"));
        link(page, kPages + 1, Page(L"logo.gif"), CDataCaddy::kOutContained);
        if (n % 4 == 0)
            link(page, 999, Page(L"no-record.htm"));  // a target the store has no record of
        for (int k = 0; k < 70; ++k)  // thousands of links to one page in all
            link(page, kPages + 2, Page(kirva::fmt::Wide(L"hub.htm#f%d", k).c_str()));
    }
    add(kPages + 1, Page(L"logo.gif"), 1, 0, 3, 700);
    add(kPages + 2, Page(L"hub.htm"));
    store();
    const auto report = [this] {
        m_reports.buildFromStore();
        if (m_bStored)
        {
            EXPECT_TRUE(m_reports.storeEntries(4));
        }
        return reportBytes();
    };
    const auto held = report();
    // 1 to 3 links from each page, and one more from page 60 by each of its other links.
    ASSERT_EQ(node(pageName(1)).inboundCount_, (1 + 2 + 3) * 20 + 2);
    EXPECT_EQ(node(pageName(1)).inbound_.find(SharedText(pageName(2)))->fragments_.get(L"part-two"), 3);
    EXPECT_EQ(node(Page(L"no-record.htm")).inboundCount_, kPages / 4);
    EXPECT_EQ(node(Page(L"no-record.htm")).column(kColLinksIn), L"15");
    EXPECT_EQ(node(Page(L"hub.htm")).inboundCount_, 70 * kPages);
    for (const std::size_t bound : {std::size_t(1), std::size_t(300)})
    {
        m_reports.setInboundBound(bound);
        EXPECT_EQ(report(), held) << bound << " bytes held";
    }
}

// The pages linking to one page are read in the order of their ids, which
// is not that of their texts (and two records share a URL): the page's
// inbound links come in the order of the texts, one a source, each with the
// counts and fragments of all its links and the attributes of its last.
TEST_P(BuildTest, InboundLinksComeInTheOrderOfTheirSourcesTexts)
{
    const wchar_t* const names[] = {L"z.htm", L"b.htm", L"y.htm", L"a.htm", L"b.htm", L"m.htm"};
    LONG id = 0;
    for (const wchar_t* name : names)
    {
        CDataCaddy& page = add(++id, Page(name));
        link(page, 100, Page(L"hub.htm#top"), CDataCaddy::kOutContained);
        link(page, 100, Page(L"hub.htm"), CDataCaddy::kOutInternal, 2);
    }
    add(100, Page(L"hub.htm"));
    build();
    const ReportNode hub = node(Page(L"hub.htm"));
    std::vector<CStdStr> sources;
    for (const Link& link : hub.inbound_)
    {
        sources.push_back(link.target_.wide());
        const LONG records = sources.back() == Page(L"b.htm") ? 2 : 1;
        EXPECT_EQ(link.count_, 3 * records) << sources.size();
        EXPECT_EQ(link.fragments_.get(L"top"), records) << sources.size();
        EXPECT_EQ(link.attributes_, LinkAttributes()) << sources.size();
    }
    const std::vector<CStdStr> ordered = {Page(L"a.htm"), Page(L"b.htm"), Page(L"m.htm"), Page(L"y.htm"),
                                          Page(L"z.htm")};
    EXPECT_EQ(sources, ordered);
    EXPECT_EQ(hub.inboundCount_, 3 * 6);
}

// The pages every page links to are finished in chunks of their own
// (together their links would make one batch of megabytes): each still gets
// every link, and so do the pages finished after them.
TEST_P(BuildTest, PagesOfManyInboundLinksAreFinishedWithAllOfThem)
{
    constexpr LONG kHubs = 3;  // read first: their nodes come one after the other
    constexpr LONG kPages = 40;
    constexpr int kFragments = 150;  // links from each page to each hub: 18,000 to the hubs
    const auto hubName = [](LONG n) { return Page(kirva::fmt::Wide(L"hub%d.htm", n).c_str()); };
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    for (LONG hub = 1; hub <= kHubs; ++hub)
        add(hub, hubName(hub));
    for (LONG n = 1; n <= kPages; ++n)
    {
        CDataCaddy& page = add(kHubs + n, pageName(n));
        for (LONG hub = 1; hub <= kHubs; ++hub)
            for (int k = 0; k < kFragments; ++k)
                link(page, hub, hubName(hub) + CStdStr(kirva::fmt::Wide(L"#f%d", k)));
        link(page, kHubs + n % kPages + 1, pageName(n % kPages + 1));
    }
    build();
    for (LONG hub = 1; hub <= kHubs; ++hub)
    {
        const ReportNode linked = node(hubName(hub));
        EXPECT_EQ(linked.inboundCount_, kPages * kFragments) << hub;
        EXPECT_EQ(linked.inbound_.size(), static_cast<std::size_t>(kPages)) << hub;
    }
    for (LONG n = 1; n <= kPages; ++n)
        EXPECT_EQ(node(pageName(n)).inboundCount_, 1) << n;
}

INSTANTIATE_TEST_SUITE_P(Roads, BuildTest, ::testing::Bool(), RoadName);

// The end of a scan reads a record that the store summarised as it wrote it
// (its rows and redirection final) from the summary, and any other record
// whole: each site below gives every node and problem row the bytes of a
// build that read every record.
class SummaryRoadTest : public ReportTest
{
protected:
    using Site = std::function<void()>;

    // The report's bytes of the site, built from a store of three cached
    // records, whose records are summarised as written when `summaries`; a
    // summary of an id of `refused` is not taken (the record is read).
    std::vector<std::vector<BYTE>> report(const Site& site, bool summaries, const std::set<LONG>& refused = {})
    {
        EXPECT_TRUE(reopenWithThreeCachedRecords(kirva::fmt::Wide(L"summary%d.kdb", ++m_nStores)));
        m_store.setWriteBehind(true);
        if (summaries)
            m_store.summariseWrites([settings = m_store.getStartupParameters()](CDataCaddy& record, CDynBinBuffer& bytes,
                                                                               std::any&) {
                return CVantrelReports::SummariseRecord(record, settings, bytes);
            });
        site();
        store();
        m_store.releaseCache();  // as the end of a scan does
        m_nSummarised = m_store.summarisedCount();
        std::set<LONG> taken;
        const CVantrelReports::SummaryPrepare prepare = [&](LONG id, CDynBinBuffer&, const std::any&, std::any&) {
            if (refused.contains(id))
                return false;
            std::lock_guard guard(m_lock);
            taken.insert(id);
            return true;
        };
        m_reports.buildFromStore({}, {}, false, summaries ? prepare : CVantrelReports::SummaryPrepare());
        m_taken = taken;
        m_store.summariseWrites({});
        return reportBytes();
    }

    int m_nStores = 0;
    std::size_t m_nSummarised = 0;
    std::mutex m_lock;
    std::set<LONG> m_taken;
};

TEST_F(SummaryRoadTest, NodesOfRecordsSummarisedAsWrittenAreThoseOfTheRecords)
{
    const auto pageName = [](LONG n) { return Page(kirva::fmt::Wide(L"p%d.htm", n).c_str()); };
    const std::pair<const char*, Site> sites[] = {
        {"pages, images, fragments, broken targets and a target without a record",
         [&] {
             for (LONG n = 1; n <= 20; ++n)
             {
                 CDataCaddy& page = add(n, pageName(n), n % 7 == 0 ? 0 : 1, 0, 1, 1000 + n);
                 request(page, n % 7 == 0 ? 404 : 200);
                 page.setTitle(kirva::fmt::Wide(L"Page %d", n));
                 page.addMetaTag(L"Author", L"Ann");
                 link(page, n % 20 + 1, pageName(n % 20 + 1));
                 link(page, 1, pageName(1) + L"#top", CDataCaddy::kOutInternal, 1 + n % 3);
                 link(page, 100, Page(L"logo.gif"), CDataCaddy::kOutContained, 2);
                 if (n % 4 == 0)
                     link(page, 999, Page(L"no-record.htm"));
             }
             add(100, Page(L"logo.gif"), 1, 0, 3, 300);
         }},
        {"redirections by id and by location, broken anchors",
         [&] {
             for (LONG n = 1; n <= 10; ++n)
             {
                 CDataCaddy& page = add(n, pageName(n));
                 link(page, n % 10 + 1, pageName(n % 10 + 1) + L"#x");
                 if (n == 3)
                     page.getTree().findFirst(L"redirected_to")->setString(L"4");
                 if (n == 6)
                     page.setRedirectedTo(pageName(7));  // still a location: the record is read
                 if (n % 3 == 0)
                     page.addBrokenAnchor(n % 10 + 1, L"x");
             }
         }},
        {"two records of one URL",
         [&] {
             for (LONG n = 1; n <= 8; ++n)
                 link(add(n, pageName(n)), n % 8 + 1, pageName(n % 8 + 1));
             add(9, pageName(2), 0);
             add(10, pageName(11));
         }},
        {"failed rules",
         [&] {
             m_parameters.extended_settings.parse(kRuleBase);
             for (LONG n = 1; n <= 8; ++n)
             {
                 CDataCaddy& page = add(n, pageName(n));
                 link(page, n % 8 + 1, pageName(n % 8 + 1));
                 if (n % 2)
                     page.addFailedRule(CFailedSentrel(7, 70));
             }
         }},
    };
    for (const auto& [name, site] : sites)
    {
        SCOPED_TRACE(name);
        const auto read = report(site, false);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(m_nSummarised, 0u);
        EXPECT_EQ(report(site, true), read);
        EXPECT_GT(m_nSummarised, 0u);
        EXPECT_EQ(m_taken.size(), m_nSummarised) << "every summary made is read";
        // Summaries refused: those records are read after all.
        const std::set<LONG> refused(m_taken.begin(), std::next(m_taken.begin(), static_cast<long>(m_taken.size() / 2)));
        EXPECT_EQ(report(site, true, refused), read);
    }
}

}  // namespace
}  // namespace report_tests
