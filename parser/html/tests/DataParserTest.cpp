#include "HtmlFixture.h"

#include "common/xtree/XTree.h"

#include <thread>
#include <utility>

namespace html_tests {
namespace {

using parser::CMsHtmlDataParser;

TEST_F(HtmlTest, EmptyPageTextAborts)
{
    CDataCaddy::CaddyBufferImpl buffer(&m_record);
    SetPage(buffer, std::string_view("\0\0", 2));
    msHtm::CMSHTMLCore core(&m_jobs);
    ASSERT_EQ(core.Activate(&buffer, 0x401, &m_record, 3), S_OK);
    kirva::testing::LogCapture log;
    EXPECT_EQ(core.Run(), E_ABORT);
    EXPECT_TRUE(log.containsError(L"CMSHTMLCore::LoadURLFromBuffer() was passed an empty caddy buffer."));
    EXPECT_TRUE(m_record.events.empty());
}

TEST_F(HtmlTest, CoreRunsOnlyActivatedAndInALoadMode)
{
    CDataCaddy::CaddyBufferImpl buffer(&m_record);
    SetPage(buffer, "<a href=x.htm>x</a>");
    msHtm::CMSHTMLCore core(&m_jobs);
    EXPECT_EQ(core.Run(), E_FAIL);
    ASSERT_EQ(core.Activate(&buffer, 0x401, &m_record, 7), S_OK);
    EXPECT_EQ(core.Run(), E_FAIL);
    EXPECT_TRUE(m_record.events.empty());
    ASSERT_EQ(core.Activate(&buffer, 0x401, &m_record, 3), S_OK);
    EXPECT_EQ(core.Run(), S_OK);
    EXPECT_EQ(core.readyState(), msHtm::kComplete);
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"link A HREF = x.htm"});
    EXPECT_EQ(core.Passivate(), S_OK);
    EXPECT_FALSE(core.isActivated());
    EXPECT_EQ(core.ProcessDocument(), E_UNEXPECTED);
}

TEST_F(HtmlTest, HangIsRestartedAndTheSecondAttemptWalksThePage)
{
    int attempts = 0;
    msHtm::CMSHTMLCore::setHangHook([&] { return ++attempts == 1; });
    kirva::testing::LogCapture log;
    EXPECT_EQ(parse("<a href=x.htm>x</a>"), parser::kNotProcessed);
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"The parser has waited on mshtml to finish processing a buffer "
                                                 L"for more than 30sec. Bailing."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"MsHtmlDataParser successfully restarted MSHTML after 1 tries"));
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"link A HREF = x.htm"});
}

TEST_F(HtmlTest, APageThatAlwaysHangsGetsFiveAttempts)
{
    int attempts = 0;
    msHtm::CMSHTMLCore::setHangHook([&] { return ++attempts, true; });
    kirva::testing::LogCapture log;
    EXPECT_EQ(parse("<a href=x.htm>x</a>"), parser::kNotProcessed);
    EXPECT_EQ(attempts, 5);
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"successfully restarted"));
    EXPECT_TRUE(m_record.events.empty());
}

TEST_F(HtmlTest, FailedRestartInCachingModeIsFatal)
{
    // The settings vanish under the hanging page, so the restart finds no
    // initialised parser.
    msHtm::CMSHTMLCore::setHangHook([] { return CMsHtmlDataParser::forgetSettings(), true; });
    kirva::testing::LogCapture log;
    EXPECT_EQ(parse("<a href=x.htm>x</a>"), parser::kFailed);
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"Catastrophic failure: failed to restart mshtml core for threadid "));
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"status 6"});
}

TEST_F(HtmlTest, CachingKeepsOneCorePerThread)
{
    parse("<p>");
    msHtm::CMSHTMLCore* first = CMsHtmlDataParser::getParser(&m_jobs);
    parse("<a href=y.htm>y</a>");
    EXPECT_EQ(CMsHtmlDataParser::getParser(&m_jobs), first);
    EXPECT_TRUE(first->isActivated());
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"link A HREF = y.htm"});
    msHtm::CMSHTMLCore* other = nullptr;
    std::thread([&] {
        other = CMsHtmlDataParser::getParser(&m_jobs);
        EXPECT_EQ(CMsHtmlDataParser::clearCache(), 1);
    }).join();
    EXPECT_NE(other, first);
    EXPECT_EQ(CMsHtmlDataParser::clearCache(), 1);
}

TEST_F(HtmlTest, ClearCacheBeforeAnyParserAndOnAThreadWithoutCore)
{
    EXPECT_EQ(CMsHtmlDataParser::clearCache(), 2);
    parse("<p>");
    kirva::testing::LogCapture log;
    std::thread([] { EXPECT_EQ(CMsHtmlDataParser::clearCache(), 1); }).join();
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CMsHtmlDataParser::clearCache-- nothing to do -- the current "
                                               L"thread context does not have an mshtml parser."));
}

TEST_F(HtmlTest, CachingOffGivesEveryPageItsOwnCore)
{
    CXTree tree;
    ASSERT_EQ(CComponentPrefs().getPreferences(2, L"GLOBAL", tree), kvtprefs::kOk);
    CXTreeNode* plugin = CXTree::findChild(tree.root(), L"plugin", nullptr, L"GUID",
                                           L"61579814-984E-4823-A47B-A272E763E284");
    ASSERT_NE(plugin, nullptr);
    plugin->appendChild(L"use_caching", L"0");
    CStdStr text;
    tree.getXML(text, false);
    ASSERT_EQ(CComponentPrefs().setPreferences(2, L"GLOBAL", text), kvtprefs::kOk);

    EXPECT_EQ(parse("<a href=x.htm>x</a>"), parser::kNotProcessed);
    EXPECT_EQ(CMsHtmlDataParser::clearCache(), 2);
    int attempts = 0;
    msHtm::CMSHTMLCore::setHangHook([&] { return ++attempts == 1; });
    EXPECT_EQ(parse("<a href=y.htm>y</a>"), parser::kNotProcessed);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(m_record.events, (std::vector<std::wstring>{L"link A HREF = x.htm", L"link A HREF = y.htm"}));
}

// Pages that must neither crash nor hang, and still give their links.
struct BadPage
{
    const char* name;
    std::string bytes;
    std::wstring expected;
};

void PrintTo(const BadPage& c, std::ostream* out) { *out << c.name; }

std::string Nested(int depth)
{
    std::string page;
    for (int i = 0; i < depth; ++i)
        page += "<div>";
    return page + "<a href=deep.htm>x</a>";
}

std::string Utf16(const std::wstring& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : text) {
        const char low = static_cast<char>(c & 0xFF);
        const char high = static_cast<char>((c >> 8) & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

class BadPageTest : public HtmlTest, public ::testing::WithParamInterface<BadPage>
{
};

TEST_P(BadPageTest, KeepsTheLinksFound)
{
    EXPECT_EQ(parse(GetParam().bytes), parser::kNotProcessed);
    EXPECT_NE(std::find(m_record.events.begin(), m_record.events.end(), GetParam().expected), m_record.events.end());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadPageTest,
    ::testing::Values(
        BadPage{"Malformed", "<a href=m.htm><table><td><a href=n.htm></b></i>", L"link A HREF = m.htm"},
        BadPage{"Truncated", "<p><a href=t.htm>x</a><img src=\"unterminated", L"link A HREF = t.htm"},
        BadPage{"DeeplyNested", Nested(100000), L"link A HREF = deep.htm"},
        BadPage{"HugeAttribute", "<a title=\"" + std::string(4 << 20, 'x') + "\" href=h.htm>x</a>",
                L"link A HREF = h.htm"},
        BadPage{"Binary", std::string("\x01\x02\xff\xfe\x80<a href=b.htm>b</a>\x9d\xc0", 23), L"link A HREF = b.htm"},
        BadPage{"Utf16LittleEndian", Utf16(L"<a href=u.htm>u</a>", false), L"link A HREF = u.htm"},
        BadPage{"Utf16BigEndian", Utf16(L"<a href=v.htm>v</a>", true), L"link A HREF = v.htm"},
        BadPage{"LyingCharset", "<meta charset=utf-16><a href=l.htm>\xe9</a>", L"link A HREF = l.htm"}),
    [](const auto& info) { return std::string(info.param.name); });

// gumbo parses the page's bytes as they are only where they are the text's
// UTF-8 form; elsewhere the text decoded from them.
struct EncodedPage
{
    const char* name;
    std::string bytes;
    std::vector<std::wstring> events;
};

void PrintTo(const EncodedPage& c, std::ostream* out) { *out << c.name; }

class EncodedPageTest : public HtmlTest, public ::testing::WithParamInterface<EncodedPage>
{
};

TEST_P(EncodedPageTest, ParsesTheDecodedText)
{
    EXPECT_EQ(parse(GetParam().bytes), parser::kNotProcessed);
    EXPECT_EQ(m_record.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodedPageTest,
    ::testing::Values(
        EncodedPage{"Utf8Declared", "<meta charset=utf-8><title>Caf\xc3\xa9</title><a href=\xc3\xa9t\xc3\xa9.htm>x</a>",
                    {L"title Caf\u00e9", L"link A HREF = \u00e9t\u00e9.htm"}},
        EncodedPage{"Utf8Undeclared", "<a href=\xe2\x82\xac\xf0\x9f\x98\x80.htm>x</a>",
                    {L"link A HREF = \u20ac\U0001F600.htm"}},
        EncodedPage{"Windows1252Declared", "<meta charset=windows-1252><a href=caf\xe9\x80.htm>x</a>",
                    {L"link A HREF = caf\u00e9\u20ac.htm"}},
        EncodedPage{"Windows1252Undeclared", "<a href=caf\xe9.htm>x</a>", {L"link A HREF = caf\u00e9.htm"}},
        EncodedPage{"TextEndsAtAZero", std::string("<a href=a.htm>a</a>\0<a href=b.htm>b</a>", 39),
                    {L"link A HREF = a.htm"}},
        // The META scan reads the bytes that are the text's UTF-8 form, the
        // UTF-8 made of an ASCII text, or else the text itself.
        EncodedPage{"MetaInUtf8Bytes",
                    "<meta charset=utf-8><p>\xc3\xa9</p><meta name=Author content=\"Jos\xc3\xa9 \xe2\x82\xac\">"
                    "<meta http-equiv=refresh content=\"1;url=\xc3\xa9.htm\">",
                    {L"meta author = Jos\u00e9 \u20ac", L"meta refresh = 1;url=\u00e9.htm",
                     L"redirect META HTTP-Equiv=\"Refresh\" CONTENT = \u00e9.htm"}},
        EncodedPage{"MetaInWindows1252Text", "<meta charset=windows-1252><meta name=a content=\"Jos\xe9\"><meta name=b>",
                    {L"meta a = Jos\u00e9", L"meta b = "}},
        EncodedPage{"MetaInAsciiOfADeclaredCodePage", "<meta charset=iso-8859-2><meta name=a content=b>",
                    {L"meta a = b"}},
        EncodedPage{"MetaInUtf16", Utf16(L"<meta name=a content=\u0416><p>\u0416</p><meta name=b content=2>", false),
                    {L"meta a = \u0416", L"meta b = 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A page reads alike from its UTF-8 bytes and from its UTF-16 form, white
// space of several bytes inside a META tag's opening included.
TEST_F(HtmlTest, MetaTagsReadAlikeFromUtf8AndUtf16)
{
    const std::wstring pages[] = {
        L"<\u00a0meta name=a content=1><\u3000meta name=b content=2><meta name=c content=\u00a0>",
        L"<p>\u00e9</p><meta\u2003name=d content=\"\u20ac >\"><\u00e9meta name=e>",
        L"<\U0001F600><meta name=f content=\U0001F600><meta name=g content=\"<\u00e9\"><mEtA name=h>",
    };
    for (const std::wstring& page : pages) {
        SCOPED_TRACE(kirva::WideToUtf8(page));
        parse(kirva::WideToUtf8(page));
        const std::vector<std::wstring> fromUtf8 = std::exchange(m_record.events, {});
        parse("\xFF\xFE" + kirva::WideToUtf16LE(page));
        EXPECT_EQ(fromUtf8, m_record.events);
        EXPECT_FALSE(fromUtf8.empty());
        m_record.events.clear();
    }
}

// Bytes beyond the maximum size that are fewer characters than it: the page
// is parsed whole.
TEST_F(HtmlTest, APageOfMoreBytesThanTheMaximumButFewerCharactersIsParsedWhole)
{
    m_record.m_parameters.max_download_size = 40;
    std::string accents;
    for (int i = 0; i < 10; ++i)
        accents += "\xc3\xa9";
    // 48 bytes, 38 characters: cut at 40 bytes, the META tag would lose its end.
    parse("<meta name=a content=\"" + accents + "\"><b>x");
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"meta a = " + std::wstring(10, L'\u00e9')});
}

TEST_F(HtmlTest, APageAboveTheMaximumSizeIsParsedUpToIt)
{
    m_record.m_parameters.max_download_size = 1000;
    parse("<a href=early.htm>e</a>" + std::string(2000, ' ') + "<a href=late.htm>l</a>");
    EXPECT_EQ(m_record.events, std::vector<std::wstring>{L"link A HREF = early.htm"});
}

}  // namespace
}  // namespace html_tests
