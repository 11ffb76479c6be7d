#include "common/startup/StartupParms2.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::TempHome;

namespace {

CStdStr Document(const CStdStr& body)
{
    return L"<startup_parameters><startup_parameters_version>KIRVASPV4</startup_parameters_version>" + body +
           L"</startup_parameters>";
}

CStdStr Written(CStartupParms2& parms)
{
    CStdStr text;
    parms.writeText(text);
    return text;
}

CStdStr Fragment(const CStdStr& text, const wchar_t* name)
{
    const CStdStr open = CStdStr(L"<") + name;
    const std::size_t start = text.find(open + L">") != std::wstring::npos ? text.find(open + L">") : text.find(open + L"/>");
    if (start == std::wstring::npos)
        return L"<missing>";
    const std::size_t close = text.find(CStdStr(L"</") + name + L">", start);
    return close == std::wstring::npos ? text.substr(start, open.size() + 2)
                                       : text.substr(start, close + open.size() + 2 - start);
}

SentrelScope Scope(const wchar_t* path, std::vector<SentrelRef> refs)
{
    SentrelScope scope;
    scope.matchPair().setAttribute(L"path", path);
    scope.m_refs = std::move(refs);
    return scope;
}

}  // namespace

class StartupListsTest : public ::testing::Test
{
protected:
    TempHome home;
};

TEST_F(StartupListsTest, PatternListsAndTheirOlderForms)
{
    CStartupParms2 parms;
    parms.exclude_paths2 = {{L"*.zip", 0, 0}, {L"^/a.*", 1, 4}};
    const CStdStr text = Written(parms);
    EXPECT_EQ(Fragment(text, L"exclude_paths2"),
              L"<exclude_paths2><match type=\"0\" flags=\"0\">*.zip</match><match type=\"1\" flags=\"4\">^/a.*</match>"
              L"</exclude_paths2>");
    CStartupParms2 read;
    read.readText(text);
    ASSERT_EQ(read.exclude_paths2.size(), 2u);
    EXPECT_EQ(read.exclude_paths2.back().type, 1u);
    EXPECT_EQ(read.exclude_paths2.back().flags, 4u);
    EXPECT_TRUE(read.exclude_exception_paths2.empty());

    read.readText(Document(L"<exclude_paths2><match>a</match></exclude_paths2><exclude_exception_paths2/>"
                           L"<exclude_paths><p>old1</p><p>old2</p></exclude_paths>"));
    ASSERT_EQ(read.exclude_paths2.size(), 3u);
    EXPECT_EQ(read.exclude_paths2.front().type, 0u);
    EXPECT_EQ(read.exclude_paths2.back().pattern, L"old2");
    EXPECT_TRUE(read.exclude_exception_paths2.empty());

    MatchPattern pattern;
    CXTreeNode other(L"matches", L"x");
    EXPECT_FALSE(readMatch(&other, pattern));
}

TEST_F(StartupListsTest, SentrelScopesAreSortedAndUnique)
{
    CStartupParms2 parms;
    parms.Sentrels.insert(Scope(L"/b", {{2, L""}}));
    parms.Sentrels.insert(Scope(L"/a", {{1, L"first"}, {3, L""}}));
    parms.Sentrels.insert(Scope(L"/a", {{9, L"dropped"}}));
    const CStdStr text = Written(parms);
    EXPECT_EQ(Fragment(text, L"Sentrels"),
              L"<Sentrels><match_pair path=\"/a\" type=\"0\" flags=\"0\"><sentrel_ID SentrelName=\"first\">1</sentrel_ID>"
              L"<sentrel_ID>3</sentrel_ID></match_pair><match_pair path=\"/b\" type=\"0\" flags=\"0\">"
              L"<sentrel_ID>2</sentrel_ID></match_pair></Sentrels>");
    CStartupParms2 read;
    read.readText(text);
    ASSERT_EQ(read.Sentrels.size(), 2u);
    EXPECT_EQ(read.Sentrels.begin()->m_refs.size(), 2u);
    EXPECT_EQ(read.Sentrels.begin()->m_refs[0].name, L"first");

    // A flat run reads the same way; an equal path keeps the first scope read.
    read.readText(Document(L"<Sentrels><match_pair path=\"/x\"/><sentrel_ID>5</sentrel_ID>"
                           L"<match_pair path=\"/x\"/><sentrel_ID>6</sentrel_ID></Sentrels>"));
    ASSERT_EQ(read.Sentrels.size(), 1u);
    EXPECT_EQ(read.Sentrels.begin()->m_refs.at(0).id, 5);
}

TEST_F(StartupListsTest, CompanionScriptsHoldOneScript)
{
    CStartupParms2 parms;
    parms.CompanionScripts = {{L"login", L"http://h/login", L"7"}};
    CStartupParms2 read;
    read.readText(Written(parms));
    ASSERT_EQ(read.CompanionScripts.size(), 1u);
    EXPECT_EQ(read.CompanionScripts[0].targetUrl, L"http://h/login");

    parms.CompanionScripts.push_back({L"second", L"http://h/2", L"8"});
    const CStdStr two = Written(parms);
    CXTree tree;
    tree.parse(two);
    EXPECT_EQ(tree.countElements(L"CompanionScripts", true), 2u);  // two configID children
    read.readText(two);
    EXPECT_TRUE(read.CompanionScripts.empty());
}

TEST_F(StartupListsTest, SessionIdRulesWithEmptyScope)
{
    CStartupParms2 parms;
    parms.session_id = L"jsessionid|;|||sid|&|/shop||";
    const CStdStr text = Written(parms);
    EXPECT_EQ(Fragment(text, L"session_id"),
              L"<session_id><session_id_entry><session_id_scope/><session_id_delimiter>;</session_id_delimiter>"
              L"<session_id_name>jsessionid</session_id_name></session_id_entry><session_id_entry>"
              L"<session_id_scope>/shop</session_id_scope><session_id_delimiter>&amp;</session_id_delimiter>"
              L"<session_id_name>sid</session_id_name></session_id_entry></session_id>");
    CStartupParms2 read;
    read.readText(text);
    EXPECT_EQ(read.session_id, parms.session_id);
}

// Rules with empty fields, many rules, and the short "name||" form: the
// document written and read back gives the same rules, and writing those again
// the same document.
TEST_F(StartupListsTest, SessionIdRulesSurviveRepeatedSaves)
{
    CStdStr many;
    for (int i = 0; i < 20000; ++i)  // 280 KB of rules, a document of 3 MB
        many += L"sid" + std::to_wstring(i) + L"|=|/shop/*||";
    const struct
    {
        CStdStr rules;
        CStdStr readBack;
    } cases[] = {
        {L"||||", L"||||"},
        {L"||||||||", L"||||||||"},
        {L"||||a|;|||||||", L"||||a|;|||||||"},
        {L"n||/x||", L"n||/x||"},      // empty delimiter
        {L"n||||m|&|||", L"n||||m|&|||"},
        {L"name||", L"name||||"},      // the short form gains its empty fields
        {L"a|b|c||tail", L"a|b|c||"},  // no closing "||": not written
        {many, many},
    };
    for (const auto& c : cases) {
        CStartupParms2 parms;
        parms.session_id = c.rules;
        const CStdStr first = Written(parms);
        CStartupParms2 read;
        read.readText(first);
        EXPECT_EQ(read.session_id, c.readBack) << c.rules.substr(0, 40);
        const CStdStr second = Written(read);
        if (c.rules == c.readBack) {
            EXPECT_EQ(second, first) << c.rules.substr(0, 40);
        }
        for (int save = 0; save < 3; ++save) {
            read.readText(Written(read));
            EXPECT_EQ(read.session_id, c.readBack) << c.rules.substr(0, 40);
            EXPECT_EQ(Written(read), second) << c.rules.substr(0, 40);
        }
    }
}

TEST_F(StartupListsTest, OtherListsRoundTrip)
{
    CStartupParms2 parms;
    parms.orphans_to_ignore = {L"/old/", L"/tmp/"};
    parms.HTML_extensions = {L"htm", L"php"};
    parms.aliases = {{L"http://a/", L"http://b/"}};
    parms.dotnet_assertions = {{L"t", L"s", L"m", L"q", L"v", L"result", L"text"}};
    parms.corvisk = {{L"k1", {{L"/p1", L"first", L"GET"}, {L"/p2", L"", L"POST"}}}, {L"k0", {}}};
    const CStdStr text = Written(parms);
    EXPECT_NE(text.find(L"<HTML_extensions><ext>htm</ext><ext>php</ext></HTML_extensions>"), std::wstring::npos);
    EXPECT_NE(text.find(L"<corvisk_path method=\"GET\" Description=\"first\">/p1</corvisk_path>"), std::wstring::npos);
    CStartupParms2 read;
    read.readText(text);
    EXPECT_EQ(read.orphans_to_ignore, parms.orphans_to_ignore);
    EXPECT_EQ(read.HTML_extensions, parms.HTML_extensions);
    EXPECT_EQ(read.aliases.at(0).alias, L"http://b/");
    EXPECT_EQ(read.dotnet_assertions.at(0).targetValue, L"v");
    EXPECT_EQ(read.dotnet_assertions.at(0).resultValue, L"");
    EXPECT_EQ(read.corvisk.at(L"k1").at(1).method, L"POST");
    EXPECT_TRUE(read.corvisk.at(L"k0").empty());

    read.readText(Document(L"<corvisk><corvisk_entry key=\"k\"><corvisk_path>/a</corvisk_path></corvisk_entry>"
                           L"<corvisk_entry key=\"k\"><corvisk_path>/b</corvisk_path></corvisk_entry></corvisk>"));
    EXPECT_EQ(read.corvisk.at(L"k").at(0).path, L"/b");
}
