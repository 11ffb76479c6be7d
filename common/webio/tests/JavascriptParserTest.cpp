#include "common/webio/JavascriptParser.h"

#include <gtest/gtest.h>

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
