// The record's stored form, its scan-data lines, the link record of the link
// pipe and the column widths the lines are cut to.
#include "scanner/record/tests/RecordFixture.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/util/BinaryFile.h"
#include "common/util/DateTime.h"
#include "common/webio/WebIO.h"
#include "platform/core/Fnv1a.h"
#include "platform/core/TextConv.h"
#include "scanner/record/FieldSizer.h"
#include "sentrels/Sentrel.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace {

using kirva::testing::LogCapture;
using record_tests::MakeLink;
using record_tests::MakeUri;
using record_tests::LineFile;
using record_tests::RecordTest;

CStdStr XmlOf(const CXTree& tree)
{
    CStdStr xml;
    tree.getXML(xml, true);
    return xml;
}

std::string Hex(const CDynBinBuffer& buffer)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (DWORD i = 0; i < buffer.size(); ++i) {
        hex += digits[buffer.data()[i] >> 4];
        hex += digits[buffer.data()[i] & 15];
    }
    return hex;
}

// The expiry of the tests' persistent cookies.
SYSTEMTIME CookieExpiry()
{
    SYSTEMTIME expiry{};
    expiry.wYear = 2030;
    expiry.wMonth = 1;
    expiry.wDay = 2;
    return expiry;
}

class RecordFormsTest : public RecordTest
{
protected:
    // A page record with rows in every list.
    static void Fill(CDataCaddy& record)
    {
        record.setResourceId(5);
        record.setTitle(L"Home");
        record.addMetaTag(L"keywords", L"a\tb");
        CStdStr anchor = L"#Top";
        record.addAnchor(anchor);
        record.addBrokenAnchor(9, L"gone");
        record.addMissingAlt(L"http://127.0.0.1/docs/a.gif");
        CStdStr link = L"next.htm";
        record.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    }
};

TEST_F(RecordFormsTest, LinkRecordRoundTripsWithAndWithoutReferrer)
{
    for (const bool withReferrer : {false, true}) {
        LinkProperty link = MakeLink(L"http://127.0.0.1/docs/a%20b.htm#x", CDataCaddy::kOutExternal);
        if (withReferrer)
            link.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/index.htm");
        link.m_nResourceId = 12;
        link.m_nRequestType = CDataCaddy::kPost;
        link.m_nKind = 1;
        link.m_nRedirectionCount = 2;
        link.m_nLevelFound = 3;
        link.m_nImgWidth = 640;
        link.m_nImgHeight = -1;
        link.m_strTag = L"img";
        link.m_strPlugin = L"Pl\u00fcgin";
        link.m_strOutUri = L"http://127.0.0.1:80/docs/a%20b.htm";
        link.m_nParentId = 4;
        link.m_bOrphan = true;
        CDynBinBuffer buffer;
        link.writeBinary(buffer);

        LinkProperty back;
        LogCapture log;
        back.readBinary(buffer);
        for (const auto& record : log.records())
            EXPECT_EQ(record.level, kirva::log::TRACE) << kirva::WideToUtf8(record.text);
        ASSERT_TRUE(back.m_pUri);
        EXPECT_EQ(back.m_pUri->absolute(), link.m_pUri->absolute());
        EXPECT_EQ(back.m_pUri->original(), link.m_pUri->original());
        EXPECT_EQ(back.m_pReferrer != nullptr, withReferrer);
        if (withReferrer) {
            EXPECT_EQ(back.m_pReferrer->absolute(), link.m_pReferrer->absolute());
        }
        EXPECT_EQ(back.toString(), link.toString());
        EXPECT_EQ(back.m_strTag, L"img");
        EXPECT_EQ(back.m_strPlugin, L"Pl\u00fcgin");
        EXPECT_EQ(back.m_nOutboundType, CDataCaddy::kOutExternal);
        EXPECT_TRUE(back.m_bOrphan);
        CDynBinBuffer again;
        back.writeBinary(again);
        EXPECT_EQ(Hex(again), Hex(buffer));

        // The summary reads the key and the page past either referrer form.
        LinkProperty::Summary summary;
        ASSERT_TRUE(LinkProperty::ReadSummary(buffer, summary));
        EXPECT_EQ(summary.key, link.m_strOutUri);
        EXPECT_EQ(summary.parentId, 4);
        EXPECT_TRUE(summary.hasFragment);
    }
}

// Links read one after the other share their referrer while it is the same
// one, cookie context and case included; any difference gives its own.
TEST_F(RecordFormsTest, LinkRecordsOfOnePageShareTheirReferrer)
{
    const auto referrer = [](std::uint32_t cookieSet, bool caseInsensitive) {
        std::shared_ptr<CUri> uri = createURIObject(L"http://127.0.0.1/docs/index.htm", {}, caseInsensitive, false, 0);
        dynamic_cast<CHttpUri&>(*uri).setCookieContext(1, cookieSet, 0);
        return uri;
    };
    const std::shared_ptr<const CUri> referrers[] = {referrer(2, true), referrer(2, true), referrer(3, true),
                                                     referrer(3, false), nullptr, referrer(3, false)};
    std::vector<LinkProperty> back;
    for (const auto& from : referrers) {
        LinkProperty link = MakeLink(L"http://127.0.0.1/docs/a.htm");
        link.m_pReferrer = from;
        CDynBinBuffer buffer;
        link.writeBinary(buffer);
        back.emplace_back().readBinary(buffer);
    }
    EXPECT_EQ(back[0].m_pReferrer, back[1].m_pReferrer);
    for (std::size_t i : {2u, 3u, 5u})
        EXPECT_NE(back[i].m_pReferrer, back[i - 1].m_pReferrer) << i;
    EXPECT_FALSE(back[4].m_pReferrer);
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (!referrers[i])
            continue;
        ASSERT_TRUE(back[i].m_pReferrer) << i;
        EXPECT_EQ(back[i].m_pReferrer->absolute(), referrers[i]->absolute()) << i;
        EXPECT_EQ(back[i].m_pReferrer->responseSetId(), referrers[i]->responseSetId()) << i;
        EXPECT_EQ(back[i].m_pReferrer->isCaseInsensitive(), referrers[i]->isCaseInsensitive()) << i;
    }
}

TEST_F(RecordFormsTest, LinkRecordGoldenBytesAndWrongTag)
{
    LinkProperty link;
    link.m_pUri = createURIObject(L"a", L"http://h/a", true, false, 0);
    link.m_nResourceId = 7;
    link.m_nKind = 1;
    link.m_nRequestType = 2;
    link.m_nLevelFound = 1;
    link.m_strTag = L"a";
    link.m_strOutUri = L"k";
    link.m_nParentId = 3;
    CDynBinBuffer buffer;
    link.writeBinary(buffer);
    EXPECT_EQ(Hex(buffer),
              "6c00700031000000"                        // "lp1"
              "61000000"                                // as written
              "68007400740070003a002f002f0068002f0061000000"  // absolute
              "000000000000000000000000"                // cookie context
              "01"                                      // case-insensitive
              "6e006f006e0065000000"                    // no referrer
              "07000000" "02000000" "02000000" "01000000" // id, outbound, request, kind
              "00000000" "01000000" "00000000" "00000000" // redirections, level, width, height
              "61000000" "0000" "6b000000"              // tag, plugin, key
              "03000000" "00000000");                   // parent, orphan

    LinkProperty::Summary summary;
    ASSERT_TRUE(LinkProperty::ReadSummary(buffer, summary));
    EXPECT_EQ(summary.key, L"k");
    EXPECT_EQ(summary.parentId, 3);
    EXPECT_FALSE(summary.hasFragment);
    // A record cut short before its page's id has no summary.
    for (DWORD size = 0; size + 4 < buffer.size(); ++size) {
        CDynBinBuffer cut;
        cut.append(buffer.data(), size);
        EXPECT_FALSE(LinkProperty::ReadSummary(cut, summary)) << size;
    }

    CDynBinBuffer wrong;
    wrong.appendString(L"lp2");
    EXPECT_FALSE(LinkProperty::ReadSummary(wrong, summary));
    LinkProperty untouched = MakeLink(L"http://127.0.0.1/docs/x.htm");
    LogCapture log;
    untouched.readBinary(wrong);
    EXPECT_TRUE(log.containsError(L"Invalid buffer passed to LinkProperty::readBinary()"));
    EXPECT_EQ(untouched.m_pUri->absolute(), L"http://127.0.0.1/docs/x.htm");

    // Bytes behind the record are reported; the link is kept.
    buffer.append("x", 1);
    log.clear();
    LinkProperty longer;
    longer.readBinary(buffer);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at"));
    EXPECT_EQ(longer.m_nResourceId, 7);
}

TEST_F(RecordFormsTest, StoredTreeReadsBackToAnEqualRecord)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    Fill(record);
    CDynBinBuffer stored;
    record.getTree().getBinary(stored);

    CDataCaddy back;
    LogCapture log;
    ASSERT_TRUE(back.loadBinary(stored.data(), stored.size()));
    for (const auto& record : log.records())
        EXPECT_EQ(record.level, kirva::log::TRACE) << kirva::WideToUtf8(record.text);
    EXPECT_EQ(XmlOf(back.getTree()), XmlOf(record.getTree()));
    ASSERT_TRUE(back.getUri());
    EXPECT_EQ(back.getUri()->absolute(), L"http://127.0.0.1/docs/index.htm");
    // The outbound index is rebuilt from the rows: the same link counts once more.
    CStdStr link = L"next.htm";
    back.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    EXPECT_EQ(back.getTree().countElements(L"link_property", false), 1u);
    EXPECT_EQ(back.getTree().findFirst(L"count_of")->text(), L"2");
}

// The stored bytes are what site maps hold: a record written, read back and
// written again gives them unchanged, also read into a record that held
// another one before (its elements' room is taken again), and a worker's
// record reset for the next page writes what a fresh record writes.
TEST_F(RecordFormsTest, StoredBytesSurviveReadingBackAndReuse)
{
    const auto bytesOf = [](CDataCaddy& record) {
        CDynBinBuffer bytes;
        record.getTree().getBinary(bytes);
        return bytes;
    };
    CDataCaddy full(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    Fill(full);
    full.setTitle(L"Caf\u00E9 \U0001F4D8 \u2013 home");
    full.setHeaders(L"GET /docs/index.htm HTTP/1.1\r\n", L"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\n");
    full.setRedirectedTo(L"moved.htm");
    full.setImageWidth(4000000000u);
    full.setLastModified(1000000000);
    full.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", WebTimeStamp{1000000000, 900}, WebTimeStamp{1000000002, 100},
                          WebTimeStamp{1000000000, 900}, WebTimeStamp{1000000002, 100});
    full.addFailedRule(CFailedSentrel(7, 4000000000u));
    full.addProcessingError(L"{guid}", L"Plug", 2, L"broken <&>");
    full.insertCookie(L"session", L"/docs", L"127.0.0.1", true, false, L"v", CookieExpiry());
    for (const wchar_t* text : {L"next.htm", L"next.htm#part", L"http://other.example.org/x", L"img/a.gif"}) {
        CStdStr link = text;
        full.resolveLinkAndInsert(link, L"", false, 10, 20, 0, nullptr, L"img", L"html");
    }
    full.resolveReferences(full.getTree().findFirst(L"out_resource_id")->text(), 12, L"");
    CDataCaddy plain(MakeLink(L"http://127.0.0.1/docs/other.htm"));
    const CDynBinBuffer fullBytes = bytesOf(full), plainBytes = bytesOf(plain);

    CDataCaddy reader;
    for (const CDynBinBuffer* stored : {&fullBytes, &plainBytes, &fullBytes}) {
        ASSERT_TRUE(reader.loadBinary(stored->data(), stored->size()));
        EXPECT_EQ(Hex(bytesOf(reader)), Hex(*stored));
    }
    // Bytes that are no tree leave the record empty, not holding the last one.
    const char junk[] = "not a stored tree";
    EXPECT_FALSE(reader.loadBinary(junk, sizeof junk));
    EXPECT_EQ(reader.getTree().count(), 0u);
    EXPECT_EQ(reader.getTree().begin(), reader.getTree().end());
    full.resetFromLink(MakeLink(L"http://127.0.0.1/docs/other.htm"));
    EXPECT_EQ(Hex(bytesOf(full)), Hex(plainBytes));
}

TEST_F(RecordFormsTest, TreeCutShortOrMisnamed)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    CStdStr link = L"next.htm";
    record.resolveLinkAndInsert(link, L"", false, 10, 20, 0, nullptr, L"a", L"html");
    const CStdStr xml = XmlOf(record.getTree());
    CDynBinBuffer bytes;
    CDataCaddy loaded;
    LogCapture log;
    // A stored record lacking a field, or holding another in its place, is
    // refused when loaded: its accessors would throw later.
    CStdStr changed = xml;
    changed.ReplaceAll(L"failed_Sentrels", L"failed_rules");
    CXTree other;
    ASSERT_TRUE(other.parse(changed));
    other.getBinary(bytes);
    EXPECT_FALSE(loaded.loadBinary(bytes.data(), bytes.size()));
    EXPECT_TRUE(log.containsError(L"Tag names don't match: failed_Sentrels - failed_rules"));
    const auto firstRowField = [](CXTree& tree) { return tree.findFirst(L"outbound_links")->firstChild()->firstChild(); };
    for (const auto& [name, missing] : std::vector<std::pair<const wchar_t*, std::function<CXTreeNode*(CXTree&)>>>{
             {L"status", [](CXTree& tree) { return tree.findFirst(L"status"); }},
             {L"kind", [](CXTree& tree) { return tree.findFirst(L"kind"); }},
             {L"SetCookies", [](CXTree& tree) { return tree.findFirst(L"SetCookies"); }},
             {L"an outbound row's first field", firstRowField},
         })
    {
        CXTree damaged;
        ASSERT_TRUE(damaged.parse(xml));
        CXTreeNode* node = missing(damaged);
        ASSERT_NE(node, nullptr) << name;
        damaged.unlinkNode(node);
        bytes = CDynBinBuffer();
        damaged.getBinary(bytes);
        log.clear();
        EXPECT_FALSE(loaded.loadBinary(bytes.data(), bytes.size())) << name;
        EXPECT_TRUE(log.containsError(L"(readXTree) Web element data reconstruction failed")) << name;
    }

    // A tree that ends before "subtables" fails with the dump.
    CStdStr cut = xml;
    cut.ReplaceAll(L"\t<subtables/>\n", L"");
    CXTree shorter;
    ASSERT_TRUE(shorter.parse(cut));
    bytes = CDynBinBuffer();
    shorter.getBinary(bytes);
    log.clear();
    EXPECT_FALSE(loaded.loadBinary(bytes.data(), bytes.size()));
    EXPECT_TRUE(log.containsError(L"(readXTree) Web element data reconstruction failed:\nTrying to use an end iterator"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Caddy xml dump:\n"));
}

TEST_F(RecordFormsTest, PropertiesLineOfARecordWithoutUri)
{
    CDataCaddy record;
    LineFile out(m_home.path());
    record.getPropertiesBCP(out.file(), 3, 41);
    const CStdStr line = out.text();
    std::vector<CStdStr> fields(1);
    for (wchar_t c : line.substr(0, line.size() - 2)) {
        if (c == L'\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    ASSERT_EQ(fields.size(), 52u);
    EXPECT_EQ(fields[0], L"3");
    EXPECT_EQ(fields[1], L"41");
    EXPECT_EQ(fields[2], L"");          // md5
    EXPECT_EQ(fields[3], L"2");         // request_type
    EXPECT_EQ(fields[47], L"invalid");  // short_uri
    EXPECT_EQ(fields[48], L"invalid");  // uri
    EXPECT_EQ(fields[49], L"invalid");  // o_uri
    EXPECT_EQ(line.Right(2), L"\r\n");
    EXPECT_EQ(kirva::WideToUtf8(line),
              "3\t41\t\t2\t0\t2\t4\t0\t\t\t\t\t\t\t\t\t\t\t"  // md5 to policy_class
              "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t"           // the content flags
              "\t\t\t\t0\t0\t\t\t\t\t\t\t\t\t\t"                   // request_time to gzip_file
              "invalid\tinvalid\tinvalid\t\t\r\n");
    CStdStr uri;
    record.getField(L"uri", &uri, kFieldString);
    EXPECT_EQ(uri, L"invalid");
}

TEST_F(RecordFormsTest, ListLinesAgainstGoldenLines)
{
    CDataCaddy first(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    for (const wchar_t* name : {L"a", L"b", L"c"})
        first.addMetaTag(name, L"x");
    CDataCaddy second(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    Fill(second);
    second.addMetaTag(L"author", L"me\r\nyou");
    const WebTimeStamp start{1000000000, 900};
    const WebTimeStamp end{1000000002, 100};
    second.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", start, end, start, end);

    LONG metaRows = 0;
    LineFile meta(m_home.path());
    first.getMetaDataBCP(meta.file(), 1, metaRows);
    second.getMetaDataBCP(meta.file(), 2, metaRows);
    EXPECT_EQ(meta.text(), L"1\t1\ta\tx\r\n1\t2\tb\tx\r\n1\t3\tc\tx\r\n2\t4\tkeywords\ta b\r\n2\t5\tauthor\tme\ryou\r\n");

    LONG requestRows = 0;
    std::filesystem::create_directories(m_home.path() + "/r");
    LineFile requestFile(m_home.path() + "/r");
    second.getRequestsBCP(requestFile.file(), 2, requestRows);
    EXPECT_EQ(requestFile.text(),
              L"2\t1\t2\t200\t0\t2001-09-09 01:46:40.900\t2001-09-09 01:46:42.100\t2001-09-09 01:46:40.900\t"
              L"2001-09-09 01:46:42.100\t\r\n");

    LONG linkRows = 0;
    std::filesystem::create_directories(m_home.path() + "/l");
    LineFile links(m_home.path() + "/l");
    second.getOutLinksBCP(links.file(), 2, linkRows);
    EXPECT_EQ(kirva::WideToUtf8(links.text()), kirva::WideToUtf8(
              L"2\t1\thttp://127.0.0.1/docs/next.htm\t1\t2\t2\t1\t0\t0\ta\thtml\tnext.htm\t"
              L"http://127.0.0.1/docs/next.htm\t1\thttp://127.0.0.1/docs/index.htm\t5\r\n"));
}

TEST_F(RecordFormsTest, OldLinkRowsGetTheFullColumnSet)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    CStdStr link = L"next.htm";
    record.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    // The same row in the earlier shape, without tag and plugin.
    CStdStr xml = XmlOf(record.getTree());
    const auto from = xml.find(L"<link_property>");
    const auto to = xml.find(L"</link_property>") + std::wcslen(L"</link_property>");
    CStdStr oldRow = xml.substr(from, to - from);
    oldRow.ReplaceAll(L"<tag>a</tag>", L"");
    oldRow.ReplaceAll(L"<plugin>html</plugin>", L"");
    xml.insert(to, oldRow);
    CXTree tree;
    ASSERT_TRUE(tree.parse(xml));
    CDynBinBuffer bytes;
    tree.getBinary(bytes);
    CDataCaddy loaded;
    LogCapture log;
    ASSERT_TRUE(loaded.loadBinary(bytes.data(), bytes.size()));

    std::vector<LinkProperty> collected;
    loaded.collectOutboundLinks(collected);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[1].m_strTag, L"");
    EXPECT_EQ(collected[1].m_strPlugin, L"");
    EXPECT_EQ(collected[1].m_nLevelFound, 1);

    LONG rows = 0;
    LineFile out(m_home.path());
    loaded.getOutLinksBCP(out.file(), 1, rows);
    const CStdStr lines = out.text();
    std::vector<CStdStr> split;
    SplitString(lines, split, L"\n", true);
    ASSERT_GE(split.size(), 2u);
    EXPECT_EQ(std::count(split[0].begin(), split[0].end(), L'\t'), std::count(split[1].begin(), split[1].end(), L'\t'));
    EXPECT_NE(split[1].find(L"\t0\t0\t\t\tnext.htm\t"), std::wstring::npos);
    for (const auto& record : log.records())
        EXPECT_EQ(record.level, kirva::log::TRACE) << kirva::WideToUtf8(record.text);
}

TEST_F(RecordFormsTest, FieldsAreCutToTheColumnWidths)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    record.setTitle(CStdStr(200, L't'));
    LogCapture log;
    LineFile out(m_home.path());
    record.getPropertiesBCP(out.file(), 1, 1);
    CStdStr title;
    record.getField(L"title", &title, kFieldString);
    EXPECT_EQ(title, CStdStr(128, L't'));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CDB_FieldSizer::truncateFields -- Field title truncated. \nfrom (200):\t" +
                                                    CStdStr(200, L't') + L"\n  to (128):\t" + CStdStr(128, L't')));

    // Widths count UTF-16 units; a pair at the cut is not split.
    CStdStr wide(126, L'x');
    wide += L"\U0001F600\U0001F600";
    record.setTitle(wide);
    record.getPropertiesBCP(out.file(), 1, 1);
    record.getField(L"title", &title, kFieldString);
    EXPECT_EQ(title, CStdStr(126, L'x') + L"\U0001F600");
    // A text exactly as long as its limit stays.
    record.setTitle(CStdStr(128, L'u'));
    record.getPropertiesBCP(out.file(), 1, 1);
    record.getField(L"title", &title, kFieldString);
    EXPECT_EQ(title.size(), 128u);
}

TEST(FieldSizer, RegisteredLimits)
{
    ULONG limit = 0;
    EXPECT_TRUE(CDB_FieldSizer::getTableSizer(L"MetaData").getLimit(L"m_content", limit));
    EXPECT_EQ(limit, 3500u);
    EXPECT_TRUE(CDB_FieldSizer::getTableSizer(L"metadata").getLimit(L"M_CONTENT", limit));
    EXPECT_EQ(limit, 3500u);
    EXPECT_FALSE(CDB_FieldSizer::getTableSizer(L"MetaData").getLimit(L"resource_id", limit));
    for (const wchar_t* table : {L"ResourceProperties", L"P3PPolicyFiles", L"P3PReferenceFiles", L"DocObjects"}) {
        EXPECT_TRUE(CDB_FieldSizer::getTableSizer(table).getLimit(L"md5", limit)) << table;
        EXPECT_EQ(limit, 33u);
    }
    CDB_FieldSizer::Truncators bounds;
    CDB_FieldSizer::getTruncators(L"StartupParameters", bounds);
    EXPECT_EQ(bounds.size(), 14u);
    for (const auto& [name, bound] : bounds)
        EXPECT_EQ(bound.lower(), 0u) << kirva::WideToUtf8(name);
    EXPECT_EQ(bounds.at(L"proxypassword").upper(), 32u);
    CDB_FieldSizer::Truncators none;
    CDB_FieldSizer::getTruncators(L"NoSuchTable", none);
    EXPECT_TRUE(none.empty());

    std::map<CStdStr, CDB_FieldSizer> registry;
    RegisterScanDbFieldLimits(registry);
    std::size_t count = 0;
    for (const auto& [table, sizer] : registry)
        count += sizer.limits().size();
    EXPECT_EQ(count, 60u);
    EXPECT_EQ(registry.size(), 20u);
}

TEST(FieldSizer, DepthBoundsTheCut)
{
    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<list><TITLE>abcdef</TITLE><inner><title>abcdef</title></inner><Title>abc</Title></list>"));
    CDB_FieldSizer sizer;
    sizer.setLimit(L"Title", 3);
    CXTreeNode* first = tree.findFirst(L"list")->firstChild();
    CXTreeNode* inner = first->nextSibling();
    sizer.truncateFields(first, nullptr, 1);
    EXPECT_EQ(first->text(), L"abc");
    EXPECT_EQ(inner->firstChild()->text(), L"abcdef");
    EXPECT_EQ(inner->nextSibling()->text(), L"abc");
    sizer.truncateFields(first, nullptr, 2);
    EXPECT_EQ(inner->firstChild()->text(), L"abc");
    // A table without limits changes nothing.
    CXTree other;
    ASSERT_TRUE(other.parse(L"<list><title>abcdef</title></list>"));
    CDB_FieldSizer::getTableSizer(L"TableWithoutLimits").truncateFields(other.findFirst(L"title"), nullptr, 3);
    EXPECT_EQ(other.findFirst(L"title")->text(), L"abcdef");
}

// One cut of rows of many names, each name limited or not and met again in
// every row, shared or (a long one) the node's own: each text is cut by the
// limit of its own name, in the first row and in the last.
TEST(FieldSizer, EveryRowsNamesTakeTheirOwnLimits)
{
    CDB_FieldSizer sizer;
    std::wstring row = L"<row>";
    std::vector<std::pair<std::wstring, std::size_t>> fields;  // name, the length it keeps
    for (int n = 0; n < 40; ++n) {
        const std::wstring name = L"field" + std::to_wstring(n);
        const std::size_t limit = n % 3 == 0 ? 0 : static_cast<std::size_t>(n % 7 + 1);
        if (limit > 0)
            sizer.setLimit(n % 2 ? name : L"FIELD" + std::to_wstring(n), static_cast<ULONG>(limit));
        fields.emplace_back(name, limit > 0 ? limit : 10);
    }
    const std::wstring longName(70, L'n');
    sizer.setLimit(longName, 4);
    fields.emplace_back(longName, 4);
    for (const auto& [name, kept] : fields)
        row += L"<" + name + L">abcdefghij</" + name + L">";
    row += L"</row>";
    std::wstring xml = L"<list>";
    for (int n = 0; n < 3; ++n)
        xml += row;
    CXTree tree;
    ASSERT_TRUE(tree.parse(xml + L"</list>"));
    sizer.truncateFields(tree.findFirst(L"list")->firstChild(), nullptr, 2);
    for (const CXTreeNode* each = tree.findFirst(L"list")->firstChild(); each; each = each->nextSibling()) {
        std::size_t n = 0;
        for (const CXTreeNode* field = each->firstChild(); field; field = field->nextSibling(), ++n) {
            ASSERT_LT(n, fields.size());
            EXPECT_EQ(field->text(), std::wstring(L"abcdefghij").substr(0, fields[n].second))
                << kirva::WideToUtf8(field->name());
        }
        EXPECT_EQ(n, fields.size());
    }
}

TEST_F(RecordFormsTest, RenumberShiftsEveryId)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/index.htm"));
    Fill(record);
    CStdStr second = L"other.htm";
    record.resolveLinkAndInsert(second, L"", false, 0, 0, 0, nullptr, nullptr, nullptr);
    record.resolveReferences(record.getTree().findFirst(L"out_resource_id")->text(), 8, L"");
    const LONG three = 3;
    const LONG two = 2;
    record.setField(L"parent", &three, kFieldLong);
    record.setField(L"duplicate", &two, kFieldLong);
    record.setRedirectedTo(L"moved.htm");

    LogCapture log;
    record.renumberIds(100);
    EXPECT_EQ(record.getResourceId(), 105);
    EXPECT_EQ(record.getParent(), 103);
    EXPECT_EQ(record.getTree().findFirst(L"duplicate")->text(), L"102");
    CXTreeNode* rows = record.getTree().findFirst(L"outbound_links");
    EXPECT_EQ(rows->firstChild()->firstChild()->text(), L"108");
    EXPECT_EQ(rows->firstChild()->nextSibling()->firstChild()->text(), L"0");  // still a key
    EXPECT_EQ(record.getTree().findFirst(L"br_key")->text(), L"109");
    EXPECT_EQ(record.getRedirectedTo(), L"0");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Caught unresolved redirection:\nFrom http://127.0.0.1/docs/index.htm\n  "
                                                  L"To http://127.0.0.1/docs/moved.htm"));

    CDataCaddy resolved(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    const CStdStr seven = L"7";
    resolved.setField(L"redirected_to", &seven, kFieldString);
    resolved.renumberIds(100);
    EXPECT_EQ(resolved.getRedirectedTo(), L"107");
    EXPECT_EQ(resolved.getParent(), 0);
}

TEST_F(RecordFormsTest, SubtableRowsWithAutofill)
{
    CXTree definition;
    ASSERT_TRUE(definition.parse(
        L"<subtable table_name=\"Extra\" columns=\"5\" multirow=\"1\"><columns><column autofill=\"ResourceID\"/>"
        L"<column autofill=\"TableID\"/><column autofill=\"ScanID\"/><column column_name=\"value\"/>"
        L"<column column_name=\"note\" default=\"n/a\"/></columns></subtable>"));
    CXTree row;
    ASSERT_TRUE(row.parse(L"<Extra><value>v\t1</value></Extra>"));
    LONG counter = 0;
    LineFile out(m_home.path());
    CDataCaddy::writeSubtableRows(*definition.findFirst(L"subtable"), *row.findFirst(L"Extra"), out.file(), 12, counter,
                                  77);
    EXPECT_EQ(out.text(), L"12\t1\t77\tv 1\tn/a\r\n");

    CXTree missing;
    ASSERT_TRUE(missing.parse(
        L"<subtable table_name=\"Extra\" columns=\"1\" multirow=\"1\"><columns><column column_name=\"absent\"/>"
        L"</columns></subtable>"));
    LogCapture log;
    std::filesystem::create_directories(m_home.path() + "/m");
    LineFile none(m_home.path() + "/m");
    CDataCaddy::writeSubtableRows(*missing.findFirst(L"subtable"), *row.findFirst(L"Extra"), none.file(), 12, counter, 77);
    EXPECT_EQ(none.text(), L"");
    EXPECT_TRUE(log.containsError(L"Error while processing subtable Extra:\nColumn \"absent\" not found in subtable data, "
                                  L"and has no default value."));
}

}  // namespace

namespace {

// A record with rows in every list and links of every outbound type: the
// page a worker leaves, as the store writes it.
void FillRich(CDataCaddy& record)
{
    record.setResourceId(5);
    record.setStatus(1);
    record.setFileSize(12700);
    record.setMd5(L"0123456789abcdef0123456789abcdef");
    record.setTitle(L"Caf\u00E9 \U0001F4D8 \u2013 home");
    record.setBackground(L"bg.png");
    record.setHasCssContent();
    record.setHasFormContent();
    record.setPolicy(4, L"p", 5);
    record.setDuplicate(3);
    record.setContentLocation(L"http://127.0.0.1/docs/index.html");
    record.setWebServiceResult(L"ok");
    record.setLastModified(1000000000);
    record.setImageWidth(4000000000u);
    record.setHeaders(L"GET /docs/index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                      L"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\nContent-Type: text/html\r\n");
    record.addMetaTag(L"keywords", L"a\tb");
    record.addMetaTag(L"description", L"<the> \"page\"");
    for (const wchar_t* text : {L"#Top", L"sec 2", L"#top"}) {
        CStdStr anchor = text;
        record.addAnchor(anchor);
    }
    record.addBrokenAnchor(9, L"gone");
    record.addBrokenAnchor(9, L"gone too");
    record.addMissingAlt(L"http://127.0.0.1/docs/a.gif");
    record.addMissingAlt(L"http://127.0.0.1/docs/a.gif");
    record.addRemoteRequest(CDataCaddy::kHead, 405, 0, L"", WebTimeStamp{1000000000, 100}, WebTimeStamp{1000000000, 300},
                            WebTimeStamp{1000000000, 300}, WebTimeStamp{1000000000, 400});
    record.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", WebTimeStamp{1000000000, 900}, WebTimeStamp{1000000002, 100},
                            WebTimeStamp{1000000000, 900}, WebTimeStamp{1000000002, 100});
    CDataCaddy::LocalRequest local;
    local.m_nRequestType = CDataCaddy::kGet;
    local.m_strError = L"none";
    record.addLocalRequest(local, 0x20, 1000000000, 1000000000, 5000000000LL);
    record.addFailedRule(CFailedSentrel(7, 4000000000u));
    record.addProcessingError(L"{guid}", L"Plug", 2, L"broken <&>");
    record.addProcessingError(L"{guid}", L"Plug", 1, L"second");
    const SYSTEMTIME expiry = CookieExpiry();
    record.insertCookie(L"session", L"/docs", L"127.0.0.1", true, false, L"v", expiry);
    record.insertCookie(L"third", L"/", L".other.example.org", false, true, L"w", expiry);
    for (const wchar_t* text : {L"next.htm", L"next.htm#part", L"next.htm", L"http://other.example.org/x", L"img/a.gif",
                                L"../up.htm?q=1&r=\u00E9", L"mailto:info@example.invalid", L"javascript:go('js.htm');",
                                L"sub/deeper/page.htm", L"http://127.0.0.1/docs/next.htm"}) {
        CStdStr link = text;
        record.resolveLinkAndInsert(link, L"", false, 10, 20, 0, nullptr, L"img", L"html");
    }
    CStdStr contained = L"style.css";
    record.resolveLinkAndInsert(contained, L"", false, 0, 0, 1, nullptr, L"link", L"html");
    // Rows of every outbound type, the two unnamed ones beyond the level limit too.
    for (LONG type = 0; type <= 6; ++type) {
        LinkProperty link = MakeLink((L"http://127.0.0.1/docs/typed" + std::to_wstring(type) + L".htm").c_str(), type);
        link.m_nKind = 1 + type % 3;
        link.m_nLevelFound = 2;
        link.m_nParentId = 5;
        link.m_strOutUri = link.m_pUri->key();
        link.m_strTag = L"frame";
        link.m_strPlugin = L"html";
        link.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/index.htm");
        record.addOutbound(link);
    }
    record.resolveReferences(record.getTree().findFirst(L"out_resource_id")->text(), 12, L"");
    record.setHasBrokenLinks();
}

}  // namespace

// The stored form of a rich record is the site map's: its bytes are those the
// record wrote before its tree was reused between pages, whether the record
// is fresh, was reset (by hand or with a swept blank swapped in) after
// holding another page, or was read from a stored form before.
TEST_F(RecordFormsTest, RichRecordWritesTheSameBytesHoweverItWasReused)
{
    // Size and FNV-1a digest of the bytes a fresh record wrote before the reuse.
    constexpr DWORD kBytes = 17918;
    constexpr std::uint64_t kDigest = 0xc9d343c6ac595482ull;
    const auto check = [&](CDataCaddy& record, const char* how) {
        FillRich(record);
        CDynBinBuffer bytes;
        record.getTree().getBinary(bytes);
        EXPECT_EQ(bytes.size(), kBytes) << how;
        const std::uint64_t digest = kirva::Fnv1a64(bytes.data(), bytes.size());
        EXPECT_EQ(digest, kDigest) << how << ": " << std::hex << digest;
        return bytes;
    };
    const LinkProperty page = MakeLink(L"http://127.0.0.1/docs/index.htm");
    CDataCaddy fresh(page);
    const CDynBinBuffer stored = check(fresh, "fresh");
    // Every list holds rows, and there is a row of each outbound type.
    for (const wchar_t* row : {L"request", L"meta_tag", L"label", L"br_anchor", L"img_link", L"failed_rule", L"SetCookie",
                               L"ProcessingError"})
        EXPECT_GT(fresh.getTree().countElements(row, false), 0u) << kirva::WideToUtf8(row);
    EXPECT_EQ(fresh.getTree().countElements(L"link_property", false), 15u);

    CDataCaddy reset(page);
    FillRich(reset);
    reset.resetFromLink(page);
    check(reset, "reset");
    reset.resetFromLink(page);
    check(reset, "reset twice");

    // A worker's record and its sweeper's blank, several pages round.
    CDataCaddy worker(page), blank;
    for (int round = 0; round < 3; ++round) {
        worker.resetFromLink(page, blank);
        check(worker, "blank swapped in");
        blank.reset();
    }

    CDataCaddy loaded;
    ASSERT_TRUE(loaded.loadBinary(stored.data(), stored.size()));
    loaded.resetFromLink(page);
    check(loaded, "reset after a load");
}

// A blank record starts with its request type, kind, status and location
// already written: GET, 0, 2 and unclassified, the texts their typed writers
// give. Set again through those writers, the stored bytes stay as they were,
// for a new record, one reset after a page and a loaded one reset.
TEST_F(RecordFormsTest, BlankRecordStartsWithTheTextsItsTypedWritersGive)
{
    const LinkProperty page = MakeLink(L"http://127.0.0.1/docs/index.htm");
    const auto stored = [](CDataCaddy& record) {
        CDynBinBuffer bytes;
        record.getTree().getBinary(bytes);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    CDataCaddy fresh;
    CDataCaddy reset(page);
    FillRich(reset);
    reset.reset();
    CDataCaddy loaded;
    {
        CDataCaddy rich(page);
        FillRich(rich);
        const std::string bytes = stored(rich);
        ASSERT_TRUE(loaded.loadBinary(bytes.data(), bytes.size()));
        loaded.reset();
    }
    const std::pair<const char*, CDataCaddy*> records[] = {{"new", &fresh}, {"reset", &reset}, {"loaded, reset", &loaded}};
    for (const auto& [how, record] : records) {
        SCOPED_TRACE(how);
        CXTree& tree = record->getTree();
        EXPECT_EQ(tree.getElement(L"request_type")->text(), L"2");
        EXPECT_EQ(tree.getElement(L"kind")->text(), L"0");
        EXPECT_EQ(tree.getElement(L"status")->text(), L"2");
        EXPECT_EQ(tree.getElement(L"location")->text(), L"4");
        const std::string before = stored(*record);
        tree.getElement(L"request_type")->setInt(CDataCaddy::kGet);
        tree.getElement(L"kind")->setInt(0);
        tree.getElement(L"status")->setInt(2);
        tree.getElement(L"location")->setInt(4);
        EXPECT_EQ(stored(*record), before);
        EXPECT_EQ(stored(*record), stored(fresh));
    }
}
