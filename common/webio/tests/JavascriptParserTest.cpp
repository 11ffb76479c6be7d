#include "common/webio/JavascriptParser.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {
std::vector<CStdStr> Links(const TJavascriptParser& parser)
{
    return {parser.begin(), parser.end()};
}
}  // namespace

TEST(TJavascriptParser, ScriptElements)
{
    struct Case
    {
        const wchar_t* html;
        std::vector<CStdStr> links;
    };
    const Case cases[] = {
        {L"<script type=\"text/javascript\" src=\"lib.js\">location.href='page.htm';</script>", {L"lib.js", L"page.htm"}},
        {L"<SCRIPT>window.location = \"up.htm\";\n</SCRIPT>", {L"up.htm"}},
        {L"<script>document.location.href = 'a' + page + '.htm';</script>", {}},
        {L"<script>// location.href='hidden.htm';\n</script>", {}},
        {L"<script src='one.js'></script><p>text</p><script>top.location.replace(\"two.htm\");</script>",
         {L"one.js", L"two.htm"}},
        {L"<script>window.open('pop.htm')</script>", {L"pop.htm"}},
        {L"<p>no scripts</p>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Links(TJavascriptParser(c.html)), c.links) << c.html;
}

TEST(TJavascriptParser, CodeOfJavascriptLinksAndClearing)
{
    TJavascriptParser parser;
    parser.extractLinks(L"javascript:window.open('x.htm')");
    EXPECT_EQ(Links(parser), std::vector<CStdStr>{L"x.htm"});
    parser.parseBuffer(L"<script src=\"y.js\"></script>", false);
    EXPECT_EQ(parser.size(), 2u);
    parser.parseBuffer(L"<script src=\"z.js\"></script>", true);
    EXPECT_EQ(Links(parser), std::vector<CStdStr>{L"z.js"});
}

namespace {

// The three expressions matched as written: slow on hostile input, but the
// reference that the parser's results must equal.
constexpr auto kReferenceFlags = boost::regex::perl | boost::regex::icase;
const boost::wregex kElement(L"<\\s*script[^>]*>(.*?)<\\s*/script\\s*>", kReferenceFlags);
const boost::wregex kSrc(L"<\\s*script[^>]* src\\s*=\\s*['\"]([^'\">]*)['\"]\\s*[^+>]*>", kReferenceFlags);
const boost::wregex kLink(L"(?://[^\\n]*)"
                          L"|(?:\\.(?:href|location|src|hash|anchor|link|load|replace)\\s*[=\\(]\\s*[\"']([^\"'\\n]*)[\"'][^+\\n;]*[\\n;])"
                          L"|(?:window\\.open\\s*\\(\\s*[\"']([^\"'\\n]*)[\"'])\\s*\\)",
                          kReferenceFlags);

void ReferenceCodeLinks(const std::wstring& code, std::vector<CStdStr>& links)
{
    for (boost::wsregex_iterator it(code.begin(), code.end(), kLink), none; it != none; ++it) {
        const std::wstring link = (*it)[1].length() > 0 ? it->str(1) : it->str(2);
        if (!link.empty())
            links.push_back(link);
    }
}

std::vector<CStdStr> ReferenceLinks(const std::wstring& html)
{
    std::vector<CStdStr> links;
    std::vector<std::wstring> bodies;
    for (boost::wsregex_iterator it(html.begin(), html.end(), kElement), none; it != none; ++it) {
        boost::wsmatch src;
        const std::wstring element = it->str(0);
        if (boost::regex_search(element, src, kSrc) && src.length(1) > 0)
            links.push_back(src.str(1));
        if ((*it)[1].length() > 0)
            bodies.push_back(it->str(1));
    }
    for (const auto& body : bodies)
        ReferenceCodeLinks(body, links);
    return links;
}

// Texts made of the pieces that the expressions look at, in random order.
std::wstring RandomText(std::mt19937& random)
{
    static const wchar_t* const pieces[] = {
        L"<script",  L"< SCRIPT", L">",    L"</script>", L"< / Script >", L" src=", L" src = ", L"'",    L"\"",
        L"a.js",     L"+",        L";",    L"\n",        L".href",        L".LOCATION", L".replace(", L"=", L"(",
        L")",        L"window.open(", L"//", L" ",       L"x",            L"<",         L"/",
        // Whole pieces that match, so that most texts hold some.
        L"<script>", L"<script src=\"a.js\">", L"</script>", L".href='b.htm'", L"window.open('c.htm')",
        L".location.replace(\"d.htm\")", L"'e.htm'",
    };
    std::uniform_int_distribution<std::size_t> count(1, 16), piece(0, std::size(pieces) - 1);
    std::wstring text;
    for (std::size_t n = count(random); n > 0; --n)
        text += pieces[piece(random)];
    return text;
}

}  // namespace

TEST(TJavascriptParser, SameLinksAsTheExpressionsOnRandomTexts)
{
    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i) {
        const std::wstring text = RandomText(random);
        ASSERT_EQ(Links(TJavascriptParser(text.c_str())), ReferenceLinks(text)) << text;
        TJavascriptParser code;
        code.extractLinks(text.c_str());
        std::vector<CStdStr> expected;
        ReferenceCodeLinks(text, expected);
        ASSERT_EQ(Links(code), expected) << text;
    }
}

// Hostile pages of a few hundred kilobytes: every start tag unclosed, every
// assignment unfinished, until the last one.
TEST(TJavascriptParser, LargeHostileInputs)
{
    std::wstring code;
    while (code.size() < (256u << 10))
        code += L".href=\"";
    TJavascriptParser assignments;
    assignments.extractLinks((code + L"x.htm\";").c_str());
    EXPECT_EQ(Links(assignments), std::vector<CStdStr>{L".href="});
    assignments.extractLinks(code.c_str());
    EXPECT_EQ(assignments.size(), 1u);

    std::wstring page;
    while (page.size() < (256u << 10))
        page += L"<script ";
    EXPECT_TRUE(TJavascriptParser(page.c_str()).empty());
    page += L"<script src=\"a.js\">location.href='b.htm';</script>";
    EXPECT_EQ(Links(TJavascriptParser(page.c_str())), (std::vector<CStdStr>{L"a.js", L"b.htm"}));

    std::wstring bodies;
    while (bodies.size() < (256u << 10))
        bodies += L"<script>";
    EXPECT_TRUE(TJavascriptParser(bodies.c_str()).empty());
}
