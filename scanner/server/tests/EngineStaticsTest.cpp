#include "scanner/server/EngineStatics.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/webio/MimeTypes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::wstring FirstGroup(const boost::wregex& pattern, const std::wstring& text)
{
    boost::wsmatch match;
    if (!boost::regex_search(text, match, pattern))
        return L"<no match>";
    for (std::size_t i = 1; i < match.size(); ++i)
        if (match[i].matched)
            return match[i].str();
    return L"";
}

TEST(EngineStatics, RobotsPatterns)
{
    const std::wstring robots =
        L"User-agent: bot\nDisallow: /bot-only\n\nuser-agent: *\ndisallow: /private\nAllow: /a #comment\n"
        L"User-agent: other\nDisallow: /other\n";
    boost::wsmatch block;
    ASSERT_TRUE(boost::regex_search(robots, block, engine_statics::RobotsWildcardAgentBlock));
    const std::wstring rules = block[1].str();
    EXPECT_EQ(rules, L"\ndisallow: /private\nAllow: /a #comment\n");
    EXPECT_EQ(FirstGroup(engine_statics::RobotsDisallow, rules), L"/private");  // any case
    EXPECT_EQ(FirstGroup(engine_statics::RobotsAllow, rules), L"/a");         // comment left out
    EXPECT_EQ(FirstGroup(engine_statics::RobotsAllow, L"Allow:/b#c"), L"/b");
}

TEST(EngineStatics, ScriptPatterns)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* link;
    };
    const Case cases[] = {
        {L"document.location = 'next.htm';", L"next.htm"},
        {L"img.SRC=\"pic.gif\"\n", L"pic.gif"},
        {L"window.open('pop.htm', 'w')", L"pop.htm"},
        {L"window.open(\"pop2.htm\")", L"pop2.htm"},
        {L"// location = 'commented.htm';", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstGroup(engine_statics::JavaScriptLinks, c.text), c.link) << c.text;

    EXPECT_EQ(FirstGroup(engine_statics::JspTags, L"<jsp:include page=\"a.jsp\"/>"), L"jsp:include");
    boost::wsmatch directive;
    const std::wstring page = L"<%@ include file=\"b.jsp\" %>";
    ASSERT_TRUE(boost::regex_search(page, directive, engine_statics::JspTags));
    EXPECT_EQ(directive[4].str(), L"include");
    EXPECT_EQ(directive[5].str(), L" file=\"b.jsp\" ");
}

TEST(EngineStatics, NamedLocksAndTexts)
{
    EXPECT_EQ(engine_statics::ExclusionContainers.name().find(L"CExclusionEvaluator_Containers - "), 0u);
    EXPECT_EQ(engine_statics::UriAnalyzerInitialization.name().find(L"UriAnalyzer Initialization - "), 0u);
    EXPECT_EQ(engine_statics::ProgressP + engine_statics::ProgressK + engine_statics::ProgressS +
                  engine_statics::ProgressR + engine_statics::ProgressI + engine_statics::FieldValueElement,
              L"PKSRID");
}

// Built before main, like the log that runs for the whole process.
TEST(EngineStatics, LogRunsAndMimeDescriptionsAreBuiltBeforeMain)
{
    EXPECT_TRUE(CKirvaRunTime::HasRunTime());
    const auto& descriptions = BuildMimeDescriptions();
    EXPECT_EQ(descriptions.size(), BuildMimeKindMap().size());
    EXPECT_NE(std::find(descriptions.begin(), descriptions.end(), L"text/html"), descriptions.end());
}

}  // namespace
