// What parsers and the fetch write into a record: links, anchors, request
// rows, kept page bodies; and how links are resolved once targets have ids.
#include "scanner/record/tests/RecordFixture.h"

#include "common/webio/MimeTypes.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "sentrels/Sentrel.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <zlib.h>

namespace {

using kirva::testing::LogCapture;
using record_tests::MakeLink;
using record_tests::RecordTest;

namespace fs = std::filesystem;

constexpr const wchar_t* kPage = L"http://127.0.0.1/docs/index.htm";

CStdStr Text(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    EXPECT_TRUE(record.getField(name, &text, kFieldString)) << name;
    return text;
}

CXTreeNode& Links(CDataCaddy& record) { return *record.getTree().findFirst(L"outbound_links"); }

std::vector<CXTreeNode*> Rows(CDataCaddy& record)
{
    std::vector<CXTreeNode*> rows;
    for (CXTreeNode* row = Links(record).firstChild(); row; row = row->nextSibling())
        rows.push_back(row);
    return rows;
}

CStdStr Child(CXTreeNode* row, const wchar_t* name)
{
    const CXTreeNode* child = CXTree::findChild(row, name, nullptr, nullptr, nullptr, true);
    return child ? child->text() : L"<none>";
}

std::string Gunzip(const CStdStr& path)
{
    gzFile file = gzopen(kirva::WideToUtf8(path).c_str(), "rb");
    if (!file)
        return "<unreadable>";
    std::string text;
    char chunk[256];
    for (int got; (got = gzread(file, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    gzclose(file);
    return text;
}

using RecordLinksTest = RecordTest;

TEST_F(RecordLinksTest, RetryLadder)
{
    struct Case
    {
        int type;
        int requests;
        bool result;
        int next;
    };
    const Case cases[] = {
        {CDataCaddy::kHead, 0, true, CDataCaddy::kGet}, {CDataCaddy::kGet, 5, true, CDataCaddy::kPost},
        {CDataCaddy::kPost, 0, true, CDataCaddy::kGet}, {CDataCaddy::kPost, 1, true, CDataCaddy::kGet},
        {CDataCaddy::kPost, 2, false, CDataCaddy::kPost}, {CDataCaddy::kDoNotRequest, 0, false, -1},
        {0, 0, false, 0},
    };
    const WebTimeStamp start{100, 0};
    for (const Case& c : cases) {
        CDataCaddy record;
        record.setRequestType(c.type);
        for (int i = 0; i < c.requests; ++i)
            record.addRemoteRequest(c.type, 500, 0, L"", start, start, start, start);
        EXPECT_EQ(record.nextRequestType(), c.result) << c.type << " after " << c.requests;
        EXPECT_EQ(record.getRequestType(), c.next) << c.type << " after " << c.requests;
    }
}

TEST_F(RecordLinksTest, AnchorsAndBrokenAnchors)
{
    CDataCaddy record(MakeLink(kPage));
    record.setKind(kkhtml);
    CStdStr name = L"#Section 1";
    record.addAnchor(name);
    CStdStr again = L"#Section 1";
    record.addAnchor(again);
    EXPECT_EQ(record.getTree().countElements(L"label", false), 1u);
    EXPECT_EQ(record.getTree().findFirst(L"label")->text(), L"section%201");

    struct Case
    {
        const wchar_t* fragment;
        bool broken;
    };
    for (const Case& c : {Case{L"TOP", false}, Case{L"#section%201", false}, Case{L"Section%201", false},
                          Case{L"#", false}, Case{L"#missing", true}}) {
        CStdStr fragment = c.fragment;
        EXPECT_EQ(record.isBrokenAnchor(fragment), c.broken) << c.fragment;
    }
    // Outside the site, or not a page: never broken.
    CDataCaddy image(MakeLink(kPage));
    image.setKind(kkgif);
    CStdStr fragment = L"missing";
    EXPECT_FALSE(image.isBrokenAnchor(fragment));
    CDataCaddy external(MakeLink(L"http://elsewhere/p.htm", CDataCaddy::kOutExternal));
    external.setKind(kkhtml);
    EXPECT_FALSE(external.isBrokenAnchor(fragment));

    EXPECT_TRUE(record.addBrokenAnchor(9, L"gone"));
    EXPECT_FALSE(record.addBrokenAnchor(10, L"other"));
    EXPECT_EQ(record.getTree().countElements(L"br_anchor", false), 2u);
}

TEST_F(RecordLinksTest, RequestRowsAndTimes)
{
    CDataCaddy record;
    LogCapture log;
    record.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", WebTimeStamp{10, 900}, WebTimeStamp{12, 100},
                            WebTimeStamp{0, 0}, WebTimeStamp{12, 100});
    EXPECT_EQ(Text(record, L"request_time"), L"1200");
    EXPECT_EQ(record.getRequestCount(), 1u);
    EXPECT_EQ(Text(record, L"request_start"), L"1970-01-01 00:00:10.900");
    EXPECT_EQ(Text(record, L"read_start"), L"");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Invalid time passed to timebToString!"));

    const WebTimeStamp at{1000000000, 5};
    CDataCaddy::LocalRequest local;
    local.m_nRequestType = CDataCaddy::kGet;
    local.m_nReturnCode = 200;
    local.m_requestStart = at;
    local.m_requestEnd = at;
    record.addLocalRequest(local, 0x20, 1000000000, 1000000000, 5000000000LL);
    EXPECT_EQ(record.getRequestCount(), 1u);
    EXPECT_EQ(record.getTree().countElements(L"request", false), 2u);
    EXPECT_EQ(Text(record, L"file_size"), L"5000000000");
    EXPECT_EQ(Text(record, L"last_modified"), L"2001-09-09 01:46:40");
    EXPECT_EQ(Text(record, L"attributes"), L"32");
}

// Each row's times, as requests in one second, in the next and back again follow each other.
TEST_F(RecordLinksTest, RequestTimesOfSuccessiveRows)
{
    struct Case
    {
        WebTimeStamp start, end;
        const wchar_t* startText;
        const wchar_t* endText;
    };
    const Case cases[] = {
        {{1000000000, 5}, {1000000000, 999}, L"2001-09-09 01:46:40.005", L"2001-09-09 01:46:40.999"},
        {{1000000000, 999}, {1000000001, 0}, L"2001-09-09 01:46:40.999", L"2001-09-09 01:46:41.000"},
        {{1000000001, 10}, {1000000001, 10}, L"2001-09-09 01:46:41.010", L"2001-09-09 01:46:41.010"},
        {{1000000000, 100}, {1700000000, 42}, L"2001-09-09 01:46:40.100", L"2023-11-14 22:13:20.042"},
        {{1700000000, 1234}, {1000000000, 7}, L"2023-11-14 22:13:20.1234", L"2001-09-09 01:46:40.007"},
    };
    CDataCaddy record;
    for (const auto& c : cases)
        record.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", c.start, c.end, c.start, c.end);
    CXTreeNode* row = record.getTree().findFirst(L"requests")->firstChild();
    for (const auto& c : cases) {
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(CXTree::findChild(row, L"request_start")->text(), c.startText);
        EXPECT_EQ(CXTree::findChild(row, L"request_end")->text(), c.endText);
        EXPECT_EQ(CXTree::findChild(row, L"read_start")->text(), c.startText);
        EXPECT_EQ(CXTree::findChild(row, L"read_end")->text(), c.endText);
        row = row->nextSibling();
    }
}

TEST_F(RecordLinksTest, KeptBodies)
{
    CDataCaddy record(MakeLink(kPage));
    record.setKind(kkhtml);
    record.setMd5(L"abc");
    CDynBinBuffer content;
    const std::string page = "<html><body>kept</body></html>";
    content.append(page.data(), static_cast<DWORD>(page.size()));
    record.keepBuffer(0, content);
    const CStdStr path = Text(record, L"gzip_file");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(kirva::WideToUtf8(path)).filename(), "abc.html.gz");
    EXPECT_EQ(CStdStr(kirva::AnsiToWide(fs::path(kirva::WideToUtf8(path)).parent_path().string() + "/")),
              CDataCaddy::keptBodyFolder());
    EXPECT_EQ(Gunzip(path), page);

    // A second body of the same digest gets its own file.
    CDataCaddy twin(MakeLink(kPage));
    twin.setMd5(L"abc");
    twin.keepBuffer(1, content);
    const CStdStr twinPath = Text(twin, L"gzip_file");
    EXPECT_NE(twinPath, path);
    EXPECT_EQ(Gunzip(twinPath), page);
    twin.setKeepBuffer(2);
    EXPECT_FALSE(fs::exists(kirva::WideToUtf8(twinPath)));

    // Pages are kept only when the scan keeps buffers.
    record.setKeepBuffer(1);
    EXPECT_EQ(Text(record, L"keep_buffer"), L"0");
    m_parameters.extended_settings.parse(L"<extended_settings><keep_buffers>true</keep_buffers></extended_settings>");
    record.setKeepBuffer(1);
    EXPECT_EQ(Text(record, L"keep_buffer"), L"1");

    record.setKeepBuffer(2);
    EXPECT_EQ(Text(record, L"keep_buffer"), L"2");
    EXPECT_EQ(Text(record, L"gzip_file"), L"");
    EXPECT_FALSE(fs::exists(kirva::WideToUtf8(path)));
    record.keepBuffer(0, content);
    EXPECT_EQ(Text(record, L"gzip_file"), L"");
    record.setKeepBuffer(1);
    EXPECT_EQ(Text(record, L"keep_buffer"), L"2");

    // Without a kept file there is nothing to keep.
    CDataCaddy plain(MakeLink(kPage));
    plain.setKind(kkhtml);
    plain.setKeepBuffer(1);
    EXPECT_EQ(Text(plain, L"keep_buffer"), L"0");
    plain.addFailedRule(CFailedSentrel(1, 2));
    EXPECT_EQ(plain.decideKeepBuffer(), 1);
}

// The master's decision on a handed-back record keeps what the worker asked
// to keep (a failed parse), keeps a page whose rules failed, and drops the
// rest; "never keep" stays.
TEST_F(RecordLinksTest, TheKeepDecisionKeepsWhatTheWorkerAskedToKeep)
{
    m_parameters.extended_settings.parse(L"<extended_settings><keep_buffers>true</keep_buffers></extended_settings>");
    struct Case
    {
        const char* name;
        LONG asked;  // the worker's setKeepBuffer, or -1 for none
        bool failedRule;
        LONG decided;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {"nothing asked", -1, false, 0, L"0"},
        {"kept by a failed parse", 1, false, 1, L"1"},
        {"a failed rule", -1, true, 1, L"1"},
        {"dropped, then a failed rule", 0, true, 1, L"1"},
        {"never keep", 2, true, 1, L"2"},
    };
    CDynBinBuffer content;
    content.append("<html></html>", 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDataCaddy record(MakeLink(kPage));
        record.setKind(kkhtml);
        record.setMd5(L"decide");
        record.keepBuffer(0, content);
        if (c.asked >= 0)
            record.setKeepBuffer(c.asked);
        if (c.failedRule)
            record.addFailedRule(CFailedSentrel(1, 2));
        EXPECT_EQ(record.decideKeepBuffer(), c.decided);
        EXPECT_EQ(Text(record, L"keep_buffer"), c.stored);
        record.dropKeptBuffer();
    }
}

TEST_F(RecordLinksTest, KeptBodyPathsFromOutsideAreNeverDeleted)
{
    const std::string outside = m_home.path() + "/precious.txt";
    std::ofstream(outside) << "keep me";
    const std::string folder = kirva::WideToUtf8(CDataCaddy::keptBodyFolder()) + "sub.gz";
    fs::create_directories(folder + "/inner");
    const std::string link = kirva::WideToUtf8(CDataCaddy::keptBodyFolder()) + "link.gz";
    fs::remove(link);
    fs::create_symlink(outside, link);
    const std::string escape = kirva::WideToUtf8(CDataCaddy::keptBodyFolder()) + "../precious.gz";
    std::ofstream(escape) << "keep me too";

    for (const std::string& target : {outside, folder, link, escape}) {
        CDataCaddy record(MakeLink(kPage));
        const CStdStr path = kirva::AnsiToWide(target);
        record.setField(L"gzip_file", &path, kFieldString);
        record.dropKeptBuffer();
        EXPECT_EQ(Text(record, L"gzip_file"), L"") << target;
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(folder + "/inner"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(escape));
    fs::remove_all(folder);
    fs::remove(link);
    fs::remove(escape);
}

TEST_F(RecordLinksTest, ResolveLinkAndInsertCases)
{
    const std::wstring longComment = L"javascript://" + std::wstring(200000, L'x');
    const std::wstring longOpen = L"javascript:window.open('far.htm');" + std::wstring(200000, L'x');
    struct Case
    {
        const wchar_t* text;
        bool redirect;
        LONG result;
        const wchar_t* rowUri;  // null: no row
    };
    const Case cases[] = {
        {L"  about:blank ", false, 8, nullptr},
        {L"", false, 8, nullptr},
        {L"about:blankpage.htm", false, 1, L"http://127.0.0.1/docs/page.htm"},
        {L"javascript:void(0)", false, 1, nullptr},
        {L"javascript:window.location.href='next.htm';", false, 1, L"http://127.0.0.1/docs/next.htm"},
        {L"javascript:window.open('pop.htm')", false, 1, L"http://127.0.0.1/docs/pop.htm"},
        {L" sub/Page.htm ", false, 1, L"http://127.0.0.1/docs/sub/Page.htm"},
        // backslashes read as '/', in a relative link and in an absolute one;
        // an absolute link is its own absolute form
        {L"sub\\Back.htm", false, 1, L"http://127.0.0.1/docs/sub/Back.htm"},
        {L"http://127.0.0.1/abs\\slash.htm", false, 1, L"http://127.0.0.1/abs/slash.htm"},
        {L"http://127.0.0.1/Absolute.htm#Part", false, 1, L"http://127.0.0.1/Absolute.htm"},
        {L"moved.htm", true, 1, nullptr},
        // a ".." that would leave the root is dropped, as a browser drops it
        {L"../../legal/c.html", false, 1, L"http://127.0.0.1/legal/c.html"},
        // long script links: searched at their start, a worker's stack whatever their length
        {longComment.c_str(), false, 1, nullptr},
        {longOpen.c_str(), false, 1, L"http://127.0.0.1/docs/far.htm"},
    };
    for (const Case& c : cases) {
        CDataCaddy record(MakeLink(kPage));
        CStdStr text = c.text;
        LogCapture log;
        EXPECT_EQ(record.resolveLinkAndInsert(text, L"", c.redirect, 0, 0, 0, nullptr, nullptr, nullptr), c.result)
            << c.text;
        const auto rows = Rows(record);
        ASSERT_EQ(rows.size(), c.rowUri ? 1u : 0u) << c.text;
        if (c.rowUri) {
            EXPECT_EQ(Child(rows[0], L"uri"), c.rowUri);
        }
        if (c.redirect) {
            EXPECT_EQ(Text(record, L"redirected_to"), L"http://127.0.0.1/docs/moved.htm");
        }
        if (std::wstring_view(c.text) == L"javascript:void(0)") {
            EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Dropped javascript funtion call: javascript:void(0)"));
        }
    }
    CDataCaddy empty;
    CStdStr text = L"page.htm";
    EXPECT_EQ(empty.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, nullptr, nullptr), 8);
}

// A link or a base (the page's address or its base element) that cleaning
// would change is cleaned, alone or where resolution joins the two; a plain
// pair is taken as it stands.
TEST_F(RecordLinksTest, ResolvedLinksAreCleanedWhereTheirTextsNeedIt)
{
    struct Case
    {
        const wchar_t* base;  // empty: the page's address
        const wchar_t* text;
        const wchar_t* original;
        const wchar_t* rowUri;
    };
    const Case cases[] = {
        {L"", L"a&amp;b.htm#top", L"a&b.htm#top", L"http://127.0.0.1/docs/a&b.htm"},
        {L"", L"a  b.htm", L"a b.htm", L"http://127.0.0.1/docs/a b.htm"},
        {L"", L"a%5Cb.htm", L"a/b.htm", L"http://127.0.0.1/docs/a/b.htm"},
        {L"", L"sub/p.htm?x=1", L"sub/p.htm?x=1", L"http://127.0.0.1/docs/sub/p.htm?x=1"},
        {L"http://127.0.0.1/x  y/", L"p.htm", L"p.htm", L"http://127.0.0.1/x y/p.htm"},
        {L"http://127.0.0.1/a&amp;b/", L"p.htm", L"p.htm", L"http://127.0.0.1/a&b/p.htm"},
        // Neither has two blanks: removing "y/.." puts two together.
        {L"http://127.0.0.1/x /y/", L".. /p.htm", L".. /p.htm", L"http://127.0.0.1/x /p.htm"},
    };
    for (const Case& c : cases) {
        CDataCaddy record(MakeLink(kPage));
        CStdStr text = c.text;
        LogCapture log;
        EXPECT_EQ(record.resolveLinkAndInsert(text, c.base, false, 0, 0, 0, nullptr, L"a", L"html"), 1) << c.text;
        const auto rows = Rows(record);
        ASSERT_EQ(rows.size(), 1u) << c.text;
        EXPECT_EQ(Child(rows[0], L"o_uri"), c.original) << c.base << " " << c.text;
        EXPECT_EQ(Child(rows[0], L"uri"), c.rowUri) << c.base << " " << c.text;
    }
}

TEST_F(RecordLinksTest, RepeatsAndFragments)
{
    CDataCaddy record(MakeLink(kPage));
    record.setResourceId(4);
    const CStdStr post = L"post";
    for (const wchar_t* link : {L"p.htm", L"p.htm", L"p.htm#a", L"p.htm#b", L"http://elsewhere/x.htm"}) {
        CStdStr text = link;
        record.resolveLinkAndInsert(text, L"", false, 10, 20, 0, &post, L"a", L"html");
    }
    const auto rows = Rows(record);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Child(rows[0], L"count_of"), L"2");
    EXPECT_EQ(Child(rows[1], L"o_uri"), L"p.htm#a");
    EXPECT_EQ(Child(rows[2], L"o_uri"), L"p.htm#b");
    EXPECT_EQ(Child(rows[0], L"request_type"), L"3");
    EXPECT_EQ(Child(rows[0], L"img_height"), L"10");
    EXPECT_EQ(Child(rows[0], L"img_width"), L"20");
    EXPECT_EQ(Child(rows[0], L"lp_parent_id"), L"4");
    EXPECT_EQ(Child(rows[0], L"level_found"), L"1");
    EXPECT_EQ(Child(rows[0], L"referrer"), kPage);
    EXPECT_EQ(Child(rows[3], L"outbound_type"), L"3");
    EXPECT_EQ(CStdStr(Links(record).getAttribute(L"count")), L"5");
    EXPECT_EQ(CStdStr(Links(record).getAttribute(L"anchors")), L"2");
    EXPECT_EQ(CStdStr(Links(record).getAttribute(L"ext")), L"1");
}

// A swap moves each record's links with its rows: a repeat of a link is
// counted on the row of the record that has it now, never on a row of the
// other record's tree.
TEST_F(RecordLinksTest, RepeatsAfterASwapCountOnTheSwappedRows)
{
    CDataCaddy first(MakeLink(kPage));
    CDataCaddy second(MakeLink(kPage));
    for (auto [record, link] : {std::pair{&first, L"a.htm"}, std::pair{&second, L"b.htm"}}) {
        CStdStr text = link;
        record->resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    }
    first.swap(second);
    for (auto [record, link] : {std::pair{&first, L"b.htm"}, std::pair{&second, L"a.htm"}}) {
        CStdStr text = link;
        record->resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, L"a", L"html");
        const auto rows = Rows(*record);
        ASSERT_EQ(rows.size(), 1u) << link;
        EXPECT_EQ(Child(rows[0], L"o_uri"), link);
        EXPECT_EQ(Child(rows[0], L"count_of"), L"2") << link;
    }
}

// The page's links as rows: each row's texts and counts, and the list's counts.
CStdStr RowsText(CDataCaddy& record)
{
    CStdStr text;
    for (const char* name : {"count", "ext", "anchors"})
        text += CStdStr(Links(record).getAttribute(CStdStr(name).c_str())) + L" ";
    for (CXTreeNode* row : Rows(record))
        for (const wchar_t* name : {L"o_uri", L"uri", L"count_of", L"outbound_type", L"request_type", L"img_width"})
            text += L"|" + Child(row, name);
    return text;
}

// A text met again on the page counts where the whole way would count it:
// on its own row, unless its base, its containment or its cleaning differ.
// Each sequence runs once as links are met and once with a log capture,
// whose traces send every link the whole way.
TEST_F(RecordLinksTest, RepeatedTextsCountAsTheWholeWayCountsThem)
{
    struct Met
    {
        const wchar_t* text;
        const wchar_t* base;
        LONG mode;
    };
    const std::vector<std::vector<Met>> sequences = {
        {{L"p.htm", L"", 0}, {L"q.htm", L"", 0}, {L"p.htm", L"", 0}, {L"p.htm", L"", 0}},
        {{L"#top", L"", 0}, {L"#top", L"", 0}, {L"p.htm#top", L"", 0}, {L"#top", L"", 0}},
        {{L"p.htm", L"", 0}, {L"p.htm", L"", 1}, {L"p.htm", L"", 1}},
        {{L"http://elsewhere/x.htm", L"", 0}, {L"http://elsewhere/x.htm", L"", 1}, {L"http://elsewhere/x.htm", L"", 0}},
        {{L"p.htm", L"", 0}, {L"p.htm", L"http://127.0.0.1/other/", 0}, {L"p.htm", L"", 0},
         {L"p.htm", L"http://127.0.0.1/other/", 0}},
        {{L"a&amp;b.htm", L"", 0}, {L"a&amp;b.htm", L"", 0}, {L"a&b.htm", L"", 0}, {L"a&b.htm", L"", 0}},
        {{L"a\\b.htm", L"", 0}, {L"a\\b.htm", L"", 0}, {L"a/b.htm", L"", 0}},
        {{L"../up/x.htm", L"", 0}, {L"../../../x.htm", L"", 0}, {L"../up/x.htm", L"", 0}, {L"../../../x.htm", L"", 0}},
        {{L"javascript:window.open('w.htm')", L"", 0}, {L"w.htm", L"", 0}, {L"javascript:window.open('w.htm')", L"", 0}},
        {{L"mailto:a@b.c", L"", 0}, {L"mailto:a@b.c", L"", 0}, {L"a b.htm", L"", 0}, {L"a b.htm", L"", 0}},
        // Other texts of one target, met after it.
        {{L"p.htm", L"", 0}, {L"./p.htm", L"", 0}, {L"/docs/p.htm", L"", 0}, {L"http://127.0.0.1/docs/p.htm", L"", 0},
         {L"./p.htm", L"", 0}, {L"../docs/p.htm", L"", 0}},
        {{L"p.htm#a", L"", 0}, {L"./p.htm#a", L"", 0}, {L"./p.htm#b", L"", 0}, {L"./p.htm", L"", 0}, {L"p.htm", L"", 0},
         {L"/docs/p.htm#b", L"", 0}},
        {{L"p.htm", L"", 0}, {L"./p.htm", L"", 1}, {L"/docs/p.htm", L"", 1}, {L"./p.htm", L"", 0}},
        {{L"http://elsewhere/x.htm", L"", 0}, {L"http://elsewhere/./x.htm", L"", 0}, {L"HTTP://elsewhere/x.htm", L"", 1},
         {L"http://ELSEWHERE/x.htm", L"", 0}},
        {{L"p.htm", L"", 0}, {L"../docs/p.htm", L"http://127.0.0.1/other/", 0}, {L"./p.htm", L"", 0},
         {L"/docs/p.htm", L"http://127.0.0.1/other/", 0}},
        {{L"a&b.htm", L"", 0}, {L"./a&amp;b.htm", L"", 0}, {L"./a&b.htm", L"", 0}, {L"a b.htm", L"", 0},
         {L"./a b.htm", L"", 0}, {L"a%20b.htm", L"", 0}},
        {{L"P.htm", L"", 0}, {L"./p.htm", L"", 0}, {L"./P.htm", L"", 0}, {L"p.htm?q=1", L"", 0}, {L"./p.htm?q=1", L"", 0}},
    };
    const CStdStr post = L"post";
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        CStdStr made[2];
        for (int whole = 0; whole < 2; ++whole) {
            std::optional<LogCapture> log;
            if (whole)
                log.emplace();
            CDataCaddy record(MakeLink(kPage));
            LONG width = 0;
            for (const Met& met : sequences[i]) {
                CStdStr text = met.text;
                ++width;
                record.resolveLinkAndInsert(text, met.base, false, 0, width, met.mode, width % 2 ? &post : nullptr,
                                            L"a", L"html");
            }
            made[whole] = RowsText(record);
        }
        EXPECT_EQ(made[0], made[1]) << "sequence " << i;
    }
    // A sequence's rows as the links come, one after the other.
    const auto insert = [&](CDataCaddy& record, const std::vector<Met>& sequence) {
        for (const Met& met : sequence) {
            CStdStr text = met.text;
            record.resolveLinkAndInsert(text, met.base, false, 0, 0, met.mode, nullptr, L"a", L"html");
        }
        return Rows(record);
    };
    // The first sequence, as it must come out either way.
    CDataCaddy record(MakeLink(kPage));
    const auto rows = insert(record, sequences[0]);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Child(rows[0], L"count_of"), L"3");
    EXPECT_EQ(Child(rows[1], L"count_of"), L"1");
    EXPECT_EQ(CStdStr(Links(record).getAttribute(L"count")), L"4");

    // Six texts of one target: one row, the text met first, counted six times.
    CDataCaddy same(MakeLink(kPage));
    const auto sameRows = insert(same, sequences[10]);
    ASSERT_EQ(sameRows.size(), 1u);
    EXPECT_EQ(Child(sameRows[0], L"o_uri"), L"p.htm");
    EXPECT_EQ(Child(sameRows[0], L"count_of"), L"6");
    EXPECT_EQ(CStdStr(Links(same).getAttribute(L"count")), L"6");
}

// A record emptied after a page with many long links, by a reset or by
// taking a blank record, holds for the next page what a new record holds:
// its elements, texts, attributes and lookups keep nothing of the page before.
TEST_F(RecordLinksTest, ARefilledRecordHoldsWhatANewOneHolds)
{
    const auto fill = [](CDataCaddy& record, int links, const wchar_t* stem) {
        for (int i = 0; i < links; ++i) {
            CStdStr text(std::wstring(stem) + std::to_wstring(i) + L".htm?with=a-long-query-text#part");
            record.resolveLinkAndInsert(text, L"", false, i, 2 * i, 0, nullptr, L"a", L"html");
        }
    };
    const auto contents = [](CDataCaddy& record) {
        CStdStr xml;
        record.getTree().getXML(xml, false);
        return xml + L"|" + Text(record, L"uri") + L"|" + Text(record, L"o_uri") + L"|" +
               CStdStr(Links(record).getAttribute(L"count")) + L"|" + CStdStr(std::to_wstring(Rows(record).size()));
    };
    const LinkProperty next = MakeLink(L"http://127.0.0.1/next.htm");
    CDataCaddy fresh(next);
    fill(fresh, 3, L"second/b");
    const CStdStr expected = contents(fresh);
    ASSERT_EQ(Rows(fresh).size(), 3u);
    for (bool byBlank : {false, true}) {
        CDataCaddy record(MakeLink(kPage));
        fill(record, 40, L"first/a-much-longer-path-than-the-next-page-has/");
        CDataCaddy blank(MakeLink(kPage));
        fill(blank, 20, L"blank/c");
        if (byBlank) {
            blank.reset();
            record.resetFromLink(next, blank);
        } else {
            record.resetFromLink(next);
        }
        fill(record, 3, L"second/b");
        EXPECT_EQ(contents(record), expected) << byBlank;
        // Emptied again with spares left over, and refilled once more.
        record.resetFromLink(next);
        fill(record, 3, L"second/b");
        EXPECT_EQ(contents(record), expected) << byBlank;
    }
}

TEST_F(RecordLinksTest, CollectedLinksAndActiveContentLinks)
{
    CDataCaddy record(MakeLink(kPage));
    record.setResourceId(6);
    const LONG grandparent = 2;
    record.setField(L"parent", &grandparent, kFieldLong);
    m_parameters.corvisk[record.getUri()->key()].push_back(CorviskPath{L"http://127.0.0.1/docs/app.asp", L"", L"post"});
    CStdStr text = L"a.htm";
    record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    record.resolveReferences(record.getTree().findFirst(L"out_resource_id")->text(), 11, L"");

    std::vector<LinkProperty> links;
    record.collectOutboundLinks(links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].m_nResourceId, 11);
    EXPECT_EQ(links[0].m_strTag, L"a");
    EXPECT_EQ(links[0].m_nParentId, 6);
    EXPECT_TRUE(links[0].m_strOutUri.empty());
    ASSERT_TRUE(links[0].m_pReferrer);
    EXPECT_EQ(links[0].m_pReferrer->absolute(), kPage);
    // The active-content link: a key, so no id yet; the page is its parent.
    EXPECT_EQ(links[1].m_nResourceId, 0);
    EXPECT_EQ(links[1].m_pUri->absolute(), L"http://127.0.0.1/docs/app.asp");
    EXPECT_EQ(links[1].m_nRequestType, CDataCaddy::kPost);
    EXPECT_EQ(links[1].m_nParentId, 6);
    // Its row names the target by its key.
    CXTree& tree = record.getTree();
    ASSERT_TRUE(tree.findFirst(L"out_resource_id"));
    const CXTreeNode* second = tree.findNext();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), links[1].m_pUri->key());
}

// Everything the master reads of a handed-on link, as one text.
std::string LinkFingerprint(const LinkProperty& link)
{
    CDynBinBuffer binary;
    link.writeBinary(binary);
    CStdStr text(reinterpret_cast<const wchar_t*>(binary.data()), binary.size() / sizeof(wchar_t));
    if (const CUri* uri = link.m_pUri.get()) {
        for (const CStdStr* part : {&uri->key(), &uri->fragment(), &uri->scheme(), &uri->host(), &uri->port(),
                                    &uri->path(), &uri->fileName(), &uri->query()})
            text += L"|" + *part;
        text.AppendFormat(L"|%d|%d|%d|%d|%u", static_cast<int>(uri->kind()), uri->state(), uri->hasSessionId(),
                          uri->isCaseInsensitive(), static_cast<unsigned>(uri->segmentCount()));
    }
    return kirva::WideToUtf8(text) + "|" + std::to_string(binary.size());
}

// The links a page hands on take the URI objects its parsers' links made;
// they must be what the rows' texts give when they are read again (as for a
// record copied or read back from the store), in either case mode.
TEST_F(RecordLinksTest, HandedOnLinksEqualLinksReadFromTheRows)
{
    const wchar_t* links[] = {
        L"a.htm", L"./sub/../B.htm", L"/docs/x%20y.htm?q=1&r=2#frag", L"a.htm#frag", L"A.HTM", L"../up/", L"//other.example/p",
        L"http://EXTERNAL.example:80/Path/Page.html", L"https://127.0.0.1:8443/s.htm", L"mailto:Someone@Example.org",
        L"ftp://ftp.example.org/pub/file.zip", L"javascript:window.open('pop.htm')", L"page.htm;jsessionid=ABC123",
        L"  spaced name.htm ", L"http://127.0.0.1/docs/%7Euser/", L"?only=query", L"#top", L"img/pic.gif",
    };
    for (const bool caseSensitive : {false, true}) {
        m_parameters.case_sensitive = caseSensitive;
        CDataCaddy record(MakeLink(kPage));
        record.setResourceId(3);
        for (const wchar_t* link : links) {
            CStdStr text = link;
            record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, L"a", L"html");
        }
        CDataCaddy copy(record);
        std::vector<LinkProperty> handedOn, readAgain;
        record.collectOutboundLinks(handedOn);
        copy.collectOutboundLinks(readAgain);
        ASSERT_EQ(handedOn.size(), readAgain.size());
        ASSERT_GT(handedOn.size(), 10u);
        for (std::size_t i = 0; i < handedOn.size(); ++i)
            EXPECT_EQ(LinkFingerprint(handedOn[i]), LinkFingerprint(readAgain[i])) << i << " case " << caseSensitive;
        // The objects went to the links: another collection reads the rows.
        std::vector<LinkProperty> again;
        record.collectOutboundLinks(again);
        ASSERT_EQ(again.size(), handedOn.size());
        EXPECT_EQ(LinkFingerprint(again.back()), LinkFingerprint(handedOn.back()));
    }
}

TEST_F(RecordLinksTest, ResolveReferencesAndTheKeptBody)
{
    CDataCaddy record(MakeLink(kPage));
    record.setMd5(L"def");
    CDynBinBuffer content;
    content.append("x", 1);
    record.keepBuffer(0, content);
    const CStdStr kept = Text(record, L"gzip_file");
    for (const wchar_t* link : {L"a.htm", L"a.htm#part", L"b.htm"}) {
        CStdStr text = link;
        record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, nullptr, nullptr);
    }
    record.setRedirectedTo(L"b.htm");
    const auto rows = Rows(record);
    const CStdStr keyA = Child(rows[0], L"out_resource_id");
    const CStdStr keyB = Child(rows[2], L"out_resource_id");
    EXPECT_EQ(Child(rows[1], L"out_resource_id"), keyA);

    // A fragment limits the rows that take the id.
    record.resolveReferences(keyA, 20, L"part");
    EXPECT_EQ(Child(rows[0], L"out_resource_id"), keyA);
    EXPECT_EQ(Child(rows[1], L"out_resource_id"), L"20");
    record.resolveReferences(keyA, 21, L"");
    EXPECT_EQ(Child(rows[0], L"out_resource_id"), L"21");
    EXPECT_EQ(Child(rows[1], L"out_resource_id"), L"20");
    EXPECT_EQ(Text(record, L"gzip_file"), kept);  // b.htm is still a key
    // A row that took an id is found by it again, and only that row.
    record.resolveReferences(L"20", 23, L"");
    EXPECT_EQ(Child(rows[0], L"out_resource_id"), L"21");
    EXPECT_EQ(Child(rows[1], L"out_resource_id"), L"23");
    record.resolveReferences(keyA, 24, L"");
    EXPECT_EQ(Child(rows[0], L"out_resource_id"), L"21");
    EXPECT_EQ(Text(record, L"gzip_file"), kept);

    record.resolveReferences(keyB, 22, L"");
    EXPECT_EQ(Child(rows[2], L"out_resource_id"), L"22");
    EXPECT_EQ(Text(record, L"redirected_to"), L"22");
    EXPECT_EQ(Text(record, L"gzip_file"), L"");
    EXPECT_FALSE(fs::exists(kirva::WideToUtf8(kept)));

    CDataCaddy lonely(MakeLink(kPage));
    LogCapture log;
    lonely.resolveReferences(keyA, 1, L"");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, CStdStr(L"No outbounds were found for ") + kPage + L"."));
}

// The page's references in one go leave the page as the same references
// one after the other: the rows, the redirection and the kept body. So do
// they on a page whose rows were indexed when its links were collected and
// that was then swapped into another record (as a worker's page is stored).
TEST_F(RecordLinksTest, ReferencesInOneGoAsOneAfterTheOther)
{
    const auto makePage = [](const wchar_t* md5) {
        auto record = std::make_unique<CDataCaddy>(MakeLink(kPage));
        record->setMd5(md5);
        CDynBinBuffer content;
        content.append("x", 1);
        record->keepBuffer(0, content);
        for (const wchar_t* link : {L"a.htm", L"a.htm#part", L"b.htm", L"c.htm"}) {
            CStdStr text = link;
            record->resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, nullptr, nullptr);
        }
        record->setRedirectedTo(L"b.htm");
        return record;
    };
    const auto state = [](CDataCaddy& record) {
        std::vector<CStdStr> texts;
        for (CXTreeNode* row : Rows(record))
            texts.push_back(Child(row, L"out_resource_id"));
        texts.push_back(Text(record, L"redirected_to"));
        texts.push_back(Text(record, L"gzip_file").empty() ? L"no kept body" : L"kept body");
        return texts;
    };
    std::unique_ptr<CDataCaddy> probe = makePage(L"probe");
    const auto rows = Rows(*probe);
    const CStdStr keyA = Child(rows[0], L"out_resource_id");
    const CStdStr keyB = Child(rows[2], L"out_resource_id");
    const CStdStr keyC = Child(rows[3], L"out_resource_id");
    const std::vector<std::vector<CDataCaddy::Reference>> cases = {
        {{keyA, 20, L"part"}, {keyA, 21, L""}, {L"20", 23, L""}, {keyA, 24, L""}, {keyB, 22, L""}, {keyC, 25, L""}},
        {{keyC, 25, L""}, {keyA, 21, L""}, {keyB, 22, L""}},  // the last one leaves no key
        {{keyA, 21, L""}, {keyC, 25, L""}, {keyB, 22, L""}, {L"22", 26, L""}},  // nor the one before the last
        {{keyB, 22, L""}, {L"22", 26, L""}, {L"nothing", 27, L""}},
        {{keyA, 20, L"part"}, {L"20", 28, L"part"}},
    };
    int n = 0;
    for (const auto& references : cases) {
        std::unique_ptr<CDataCaddy> single = makePage(kirva::fmt::Wide(L"single%d", n).c_str());
        std::unique_ptr<CDataCaddy> batch = makePage(kirva::fmt::Wide(L"batch%d", n).c_str());
        for (const auto& [key, id, fragment] : references)
            single->resolveReferences(CStdStr(key), id, CStdStr(fragment));
        batch->resolveReferences(references);
        EXPECT_EQ(state(*batch), state(*single)) << n;
        std::unique_ptr<CDataCaddy> collected = makePage(kirva::fmt::Wide(L"collected%d", n).c_str());
        std::vector<LinkProperty> links;
        collected->collectOutboundLinks(links);
        CDataCaddy stored(MakeLink(kPage));
        stored.swap(*collected);
        stored.resolveReferences(references);
        EXPECT_EQ(state(stored), state(*single)) << n;
        ++n;
    }
}

// Every row of a page of many links takes its target's id, whichever order
// the references come in: a row that took one is searched no longer, and the
// rows still to resolve are still found by their keys.
TEST_F(RecordLinksTest, EveryRowOfManyTakesItsIdInAnyOrder)
{
    for (const bool reversed : {false, true}) {
        CDataCaddy record(MakeLink(kPage));
        for (int n = 0; n < 60; ++n) {
            CStdStr text = kirva::fmt::Wide(L"page-%d.htm", n);
            record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, nullptr, nullptr);
        }
        std::vector<CXTreeNode*> rows = Rows(record);
        ASSERT_EQ(rows.size(), 60u);
        std::vector<CStdStr> keys;
        for (CXTreeNode* row : rows)
            keys.push_back(Child(row, L"out_resource_id"));
        std::vector<CDataCaddy::Reference> references;
        for (std::size_t n = 0; n < keys.size(); ++n)
            references.push_back({keys[n], static_cast<LONG>(100 + n), L""});
        if (reversed)
            std::reverse(references.begin(), references.end());
        // Half one at a time, the rest in one go.
        for (std::size_t n = 0; n < references.size() / 2; ++n)
            record.resolveReferences(std::span(&references[n], 1));
        record.resolveReferences(std::span(references).subspan(references.size() / 2));
        for (std::size_t n = 0; n < rows.size(); ++n)
            EXPECT_EQ(Child(rows[n], L"out_resource_id"), std::to_wstring(100 + n)) << n << " reversed " << reversed;
    }
}

TEST_F(RecordLinksTest, LocalScanMapsLinksBetweenItsTwoRoots)
{
    m_parameters = CStartupParms2();
    m_parameters.start_URI = L"file:///home/site/index.htm";
    m_parameters.internet_site_root = L"http://127.0.0.1/site/";
    m_parameters.resolveStartLocation();
    UriAnalyzer::reset();
    ASSERT_EQ(m_parameters.home_page_type, 2);
    CDataCaddy record(MakeLink(L"file:///home/site/index.htm"));
    struct Case
    {
        const wchar_t* link;
        const wchar_t* mapped;
    };
    for (const Case& c : {Case{L"http://127.0.0.1/site/sub/a.htm", L"file:///home/site/sub/a.htm"},
                          Case{L"file:///home/site/app.asp?x=1", L"http://127.0.0.1/site/app.asp?x=1"},
                          Case{L"http://127.0.0.1/site/q.asp?x=1", L"http://127.0.0.1/site/q.asp?x=1"},
                          Case{L"http://127.0.0.1/other/a.htm", L"http://127.0.0.1/other/a.htm"},
                          Case{L"file:///home/site/b.htm", L"file:///home/site/b.htm"}}) {
        CUri* uri = createURIObject(c.link, {}, true, false, 0).release();
        record.mapInternetLink(uri);
        EXPECT_EQ(kirva::WideToUtf8(uri->absolute()), kirva::WideToUtf8(c.mapped));
        delete uri;
    }
}

// The workers of a local scan ask for the site root at every link, and the
// settings are shared by all of them: asking never writes them.
TEST_F(RecordLinksTest, ALocalScanReadsItsSiteRootWithoutWritingTheSharedSettings)
{
    m_parameters = CStartupParms2();
    m_parameters.start_URI = L"file:///home/site/pages/index.htm";
    m_parameters.resolveStartLocation();
    UriAnalyzer::reset();
    ASSERT_EQ(m_parameters.home_page_type, 2);
    const CStdStr root = m_parameters.site_root;
    const wchar_t* text = m_parameters.site_root.c_str();
    CDataCaddy record(MakeLink(L"file:///home/site/pages/index.htm"));
    EXPECT_EQ(record.getSiteRoot(), root);
    EXPECT_EQ(m_parameters.site_root.c_str(), text);  // the same text, not made again
}

TEST_F(RecordLinksTest, TypedFields)
{
    CDataCaddy record(MakeLink(kPage));
    LogCapture log;
    record.setResourceId(9);
    record.setResourceId(3);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CDataCaddy::setResourceId received an id(3) that appears to be out of sequence from 9."));
    EXPECT_EQ(record.getResourceId(), 3);
    record.setPolicy(4, L"p", 5);
    EXPECT_TRUE(record.hasPolicy());
    EXPECT_EQ(Text(record, L"prf_id"), L"5");
    EXPECT_FALSE(record.hasTitle());
    record.setTitle(L"T");
    EXPECT_TRUE(record.hasTitle());
    record.setHasFlashContent();
    EXPECT_TRUE(record.hasFlashContent());
    EXPECT_FALSE(record.hasJavaContent());
    record.setLastModified(0);
    EXPECT_EQ(Text(record, L"last_modified"), L"");
    EXPECT_EQ(record.getErrorCount(), 0);
    record.addMissingAlt(L"a.gif");
    record.addMissingAlt(L"b.gif");
    EXPECT_EQ(record.getMissingAltCount(), 2);
    EXPECT_EQ(record.getFailedRuleCount(), 0);
    EXPECT_EQ(record.getXmlDump(L"Head").substr(0, 15), L"Head\n<caddy_v1>");

    LinkProperty link;
    record.setLevelFound(2);
    EXPECT_TRUE(record.toLinkProperty(link));
    EXPECT_EQ(link.m_pUri->absolute(), kPage);
    EXPECT_EQ(link.m_nLevelFound, 2);
    EXPECT_EQ(link.m_nOutboundType, CDataCaddy::kOutInternal);
    EXPECT_EQ(link.m_nResourceId, 0);
    EXPECT_EQ(link.m_strOutUri, record.getUri()->key());
}

}  // namespace
