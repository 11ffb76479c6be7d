#include "parser/script/JavaScriptDataParser.h"
#include "parser/script/tests/ScriptFixture.h"

#include "common/webio/MimeTypes.h"

#include <boost/regex.hpp>

#include <random>

using namespace script_tests;

namespace {

constexpr const wchar_t* kName = L"JavaScript Parser";

std::vector<std::wstring> LinksOf(const std::wstring& script, int* result = nullptr)
{
    CLinkRecord record(kName);
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetText(buffer, script, kkjavascript_kind);
    const int r = Parse<parser::CJavaScriptDataParser>(buffer, record);
    if (result)
        *result = r;
    return record.calls;
}

}  // namespace

TEST(JavaScriptParser, TheShapesOfScriptThatNameLinks)
{
    using Links = std::vector<std::wstring>;
    struct Case
    {
        const wchar_t* script;
        Links links;
    };
    const Case cases[] = {
        {L"", {}},
        {L"var x = 1;\nfunction f() { return x; }\n", {}},
        {L"location.href = 'a.htm';", {L"a.htm"}},
        {L"img.src='a.htm'\n", {L"a.htm"}},
        {L"location.replace('a.htm');", {L"a.htm"}},
        {L"xml.load('a.htm');", {L"a.htm"}},
        {L"Window.Open ( 'a.htm' , 'w' )", {L"a.htm"}},
        {L"window.open(\"b.htm\")", {L"b.htm"}},
        {L"TOP.LOCATION.HREF = \"Up/A.htm\";", {L"Up/A.htm"}},
        {L"location.hash = '#top';", {L"#top"}},
        {L"s.replace('a', 'b');", {L"a"}},
        {L"x.href = \"a.htm';\n", {L"a.htm"}},  // the closing quote may be of the other kind
        {L"location.href = 'a.htm' + q;", {}},
        {L"location.href = 'a.htm'", {}},
        {L"location = 'a.htm';", {}},
        {L"window.location = 'a.htm';", {L"a.htm"}},
        {L"window.open(url)", {}},
        {L"location.href = url;", {}},
        {L"window.open('')", {}},
        {L"location.href = '   ';", {}},
        {L"location.href = '  a.htm  ';", {L"a.htm"}},
        {L"// location.href = 'a.htm';\nx = 1;", {}},
        {L"/* location.href = 'a.htm'; */", {L"a.htm"}},
        {L"var u = '//x/'; location.href = 'a.htm';", {}},
        {L"location.href = 'http://example.com/a.htm';", {L"http://example.com/a.htm"}},
        {L"if (a.href == 'x')\n", {}},
        {L"a.href = 'x.htm';\nb.src = 'y.gif';\nwindow.open('z.htm', 'w');", {L"x.htm", L"y.gif", L"z.htm"}},
        {L"a.href='r.htm';a.href='r.htm';a.href='r.htm';", {L"r.htm", L"r.htm", L"r.htm"}},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(LinksOf(c.script, &result), c.links) << testing::PrintToString(std::wstring(c.script));
        EXPECT_EQ(result, 1);
    }
}

TEST(JavaScriptParser, PlainBytesAreReadAsText)
{
    CLinkRecord record(kName);
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetBytes(buffer, "document.location.href = 'caf\xC3\xA9.htm';\n", kkjavascript_kind);
    EXPECT_EQ(Parse<parser::CJavaScriptDataParser>(buffer, record), 1);
    EXPECT_EQ(record.calls, std::vector<std::wstring>{L"caf\u00e9.htm"});
}

TEST(JavaScriptParser, FailuresOfTheContentAndOfTheRecord)
{
    CLinkRecord record(kName);
    CBrokenBuffer broken;
    kirva::testing::LogCapture log;
    EXPECT_EQ(Parse<parser::CJavaScriptDataParser>(broken, record), 5);
    EXPECT_TRUE(log.records().empty());

    // A record that fails on the second link ends the search; the first stays.
    record.throwAfter = 1;
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetText(buffer, L"a.href='1.htm';\na.href='2.htm';\na.href='3.htm';\n", kkjavascript_kind);
    EXPECT_EQ(Parse<parser::CJavaScriptDataParser>(buffer, record), 1);
    EXPECT_EQ(record.links, std::vector<std::wstring>{L"1.htm"});
    EXPECT_TRUE(log.containsError(L"Unknown exception thrown in TJavascriptParser::parseBuffer()"));
}

namespace {

// The link expression matched as written: the reference for the parser.
std::vector<std::wstring> ReferenceLinks(const std::wstring& text)
{
    static const boost::wregex expression(
        L"(?://[^\\n]*)|(?:\\.(?:href|location|src|hash|anchor|link|load|replace)\\s*[=\\(]\\s*[\"']([^\"'\\n]*)[\"']"
        L"[^+\\n;]*[\\n;])|(?:window\\.open\\s*\\(\\s*[\"']([^\"'\\n]*)[\"'])\\s*(?:,|\\))",
        boost::regex::perl | boost::regex::icase);
    std::vector<std::wstring> links;
    for (boost::wsregex_iterator it(text.begin(), text.end(), expression), none; it != none; ++it) {
        CStdStr link = (*it)[1].length() > 0 ? it->str(1) : it->str(2);
        link.Trim();
        if (!link.empty())
            links.push_back(link);
    }
    return links;
}

std::wstring RandomScript(std::mt19937& random)
{
    static const wchar_t* const pieces[] = {
        L".href",  L".SRC",   L".replace", L".load", L"window.open", L"Window.Open", L"(",    L")",    L",",
        L"=",      L" ",      L"\t",       L"'",     L"\"",          L"a.htm",       L"+",    L";",    L"\n",
        L"//",     L"/",      L"x",        L" , ",   L"==",
        L".href = 'b.htm';", L"window.open('c.htm', 'w')", L"location.replace(\" d.htm \")\n", L"'//e/'",
    };
    std::uniform_int_distribution<std::size_t> count(1, 18), piece(0, std::size(pieces) - 1);
    std::wstring text;
    for (std::size_t n = count(random); n > 0; --n)
        text += pieces[piece(random)];
    return text;
}

}  // namespace

TEST(JavaScriptParser, SameLinksAsTheExpressionOnRandomScripts)
{
    std::mt19937 random(25);
    for (int i = 0; i < 20000; ++i) {
        const std::wstring script = RandomScript(random);
        ASSERT_EQ(LinksOf(script), ReferenceLinks(script)) << testing::PrintToString(script);
    }
}

// A megabyte of unfinished assignments and of window.open calls without a
// closing quote: one pass, and the link at the end is still found.
TEST(JavaScriptParser, MegabyteScripts)
{
    for (const wchar_t* unit : {L".href=\"", L"window.open('", L"//"}) {
        std::wstring script;
        while (script.size() < (1u << 20))
            script += unit;
        script += L"\nlocation.href = 'end.htm';\n";
        EXPECT_EQ(LinksOf(script).back(), L"end.htm") << testing::PrintToString(std::wstring(unit));
    }
}
