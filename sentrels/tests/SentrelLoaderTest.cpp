#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/db/tests/DbTestCatalog.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "sentrels/SentrelLoader.h"
#include "sentrels/Sentrels.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

const wchar_t kRuleBase[] =
    L"<sentrels_prefs nextRuleID=\"4\" nextTestID=\"0\">"
    L"<sentrels>"
    L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>2</sentrel_severity>"
    L"<sentrel_name>Links</sentrel_name><sentrel_description>d</sentrel_description>"
    L"<sentrel_statement>11 &amp; 12</sentrel_statement><sentrel_category>c</sentrel_category>"
    L"<sentrel_siteruleresourceid>0</sentrel_siteruleresourceid></sentrel>"
    // written before site rules existed: the site-rule element is not read
    L"<sentrel><sentrel_id>2</sentrel_id><sentrel_severity>1</sentrel_severity>"
    L"<sentrel_name>Old</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>12</sentrel_statement><sentrel_category></sentrel_category>"
    L"<sentrel_siteruleresourceid>0</sentrel_siteruleresourceid></sentrel>"
    // incomplete: skipped
    L"<sentrel v=\"1\"><sentrel_id>3</sentrel_id><sentrel_name>x</sentrel_name></sentrel>"
    // the same id again: warned, the first stays
    L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>9</sentrel_severity>"
    L"<sentrel_name>Again</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category></sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"</sentrels>"
    L"<sentrel_tests>"
    L"<sentrel_test><sentrelt_id>11</sentrelt_id><sentrelt_description>Presence of link \"a\"</sentrelt_description>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">&lt;a </sentrelt_regex></sentrel_test>"
    L"<sentrel_test><sentrelt_id>12</sentrelt_id><sentrelt_description></sentrelt_description>"
    L"<sentrelt_regex count=\"1\" op=\"1\" flags=\"0\" chained_expr=\"1\">/Server:[^\\r]*/nginx/</sentrelt_regex>"
    L"<apply_to target=\"response_header\"></apply_to></sentrel_test>"
    L"</sentrel_tests>"
    L"</sentrels_prefs>";

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void ExpectTheRuleBase(const SentrelRules& rules, const SentrelTests& tests)
{
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.at(1).fields().name, L"Links");
    EXPECT_EQ(rules.at(1).statement(), L"11 & 12");
    EXPECT_TRUE(rules.at(1).isSiteRule());
    EXPECT_FALSE(rules.at(2).isSiteRule());
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests.at(11).target(), 0);
    EXPECT_EQ(tests.at(11).fields().chained, L"0");
    EXPECT_EQ(tests.at(11).fields().expression, L"<a ");
    EXPECT_EQ(tests.at(12).target(), 2);
    EXPECT_TRUE(tests.at(12).chained());
}

}  // namespace

TEST(SentrelLoader, FromATreeWithTheRuleBaseInside)
{
    CXTree document;
    ASSERT_TRUE(
        document.parse(CStdStr(L"<startup_parameters><agent>x</agent>") + kRuleBase + L"</startup_parameters>"));
    LogCapture log;
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    EXPECT_EQ(LoadSentrelsFromTree(document, rules, tests, next), 0);
    ExpectTheRuleBase(rules, tests);
    EXPECT_EQ(rules.at(1).fields().severity, L"2");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\nSentrel\nLine "));
    EXPECT_EQ(next.nextRuleID, 4u);
    EXPECT_EQ(next.nextTestID, 1u);

    CXTree none;
    ASSERT_TRUE(none.parse(L"<startup_parameters><agent>x</agent></startup_parameters>"));
    SentrelRules noRules;
    EXPECT_EQ(LoadSentrelsFromTree(none, noRules, tests, next), 0);
    EXPECT_TRUE(noRules.empty());
}

TEST(SentrelLoader, FromFilesInUtf16OrAnsi)
{
    TempHome home;
    const std::string utf16 = home.path() + "/rules16.xml";
    const std::string ansi = home.path() + "/rules8.xml";
    WriteFile(utf16, std::string("\xFF\xFE", 2) + kirva::WideToUtf16LE(kRuleBase));
    WriteFile(ansi, kirva::WideToUtf8(kRuleBase));
    for (const std::string& path : {utf16, ansi}) {
        SentrelRules rules;
        SentrelTests tests;
        SentrelNextIds next;
        EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, kirva::AnsiToWide(path).c_str(), nullptr), 0)
            << path;
        ExpectTheRuleBase(rules, tests);
    }
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next{7, 7};
    EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, L"/nonexistent/rules.xml", nullptr), 1);

    WriteFile(ansi, "");
    EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, kirva::AnsiToWide(ansi).c_str(), nullptr), 0);
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(next.nextRuleID, 1u);
    EXPECT_EQ(next.nextTestID, 1u);
}

TEST(SentrelLoader, MalformedRuleBases)
{
    TempHome home;
    const std::string path = home.path() + "/rules.xml";
    struct Case
    {
        const char* text;
        int result;
        const wchar_t* error;
    };
    const Case cases[] = {
        {"<rules><sentrels></sentrels></rules>", 1, L"Sentrels preferences are incorrect."},
        {"<sentrels_prefs><sentrel_tests></sentrel_tests></sentrels_prefs>", 1, L"Sentrels preferences are incorrect."},
        {"<sentrels_prefs><sentrels></sentrels></sentrels_prefs>", 0, nullptr},  // no tests: warned only
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        LogCapture log;
        SentrelRules rules;
        SentrelTests tests;
        SentrelNextIds next;
        EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, kirva::AnsiToWide(path).c_str(), nullptr), c.result)
            << c.text;
        if (c.error)
            EXPECT_TRUE(log.containsError(c.error)) << c.text;
        else
            EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\nSentrel\nLine ")) << c.text;
    }

    WriteFile(path, "<sentrels_prefs><sentrels></sentrels><sentrel_tests><sentrel_test><sentrelt_id>1</sentrelt_id>"
                    "<sentrelt_description></sentrelt_description><sentrelt_regex chained_expr=\"1\">ab/"
                    "</sentrelt_regex></sentrel_test></sentrel_tests></sentrels_prefs>");
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    EXPECT_THROW(LoadSentrelsFromPreferences(rules, tests, next, kirva::AnsiToWide(path).c_str(), nullptr),
                 boost::regex_error);
}

TEST(SentrelLoader, FromTheDatabase)
{
    TempHome home;
    kvtprefs::resetProcessState();
    kvtdb::testing::TestCatalog catalog(kvtdb::DbBackEnd::Sqlite);
    ASSERT_TRUE(catalog.ready());
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    CStdStr text;
    EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, nullptr, &text), 0);  // no row yet
    EXPECT_TRUE(rules.empty());

    ASSERT_EQ(CComponentPrefs().setPreferences(5, L"Sentrels", kRuleBase), 0);
    EXPECT_EQ(LoadSentrelsFromPreferences(rules, tests, next, nullptr, &text), 0);
    EXPECT_EQ(text, kRuleBase);
    ExpectTheRuleBase(rules, tests);
    kvtprefs::resetProcessState();
}

class SentrelInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(document.parse(CStdStr(L"<startup_parameters>") + kRuleBase + L"</startup_parameters>"));
        CSentrelEngine::setRuleSource(1);
        startup.Sentrels = {Scope(L"*", {1, 2})};
    }
    void TearDown() override { CSentrelEngine::setRuleSource(0); }
    static SentrelScope Scope(const wchar_t* path, std::vector<LONG> ids)
    {
        SentrelScope scope;
        scope.matchPair().setAttribute(L"path", path);
        for (LONG id : ids)
            scope.m_refs.push_back({id, L""});
        return scope;
    }
    static CStdStr InitError(const CStartupParms2* startup, const CXTree* document)
    {
        try {
            CSentrelEngine().init(true, startup, document, nullptr, nullptr);
        } catch (const CKirvaRunTime::CRuntimeException& e) {
            return e.message();
        }
        return L"";
    }
    CXTree document;
    CStartupParms2 startup;
};

TEST_F(SentrelInit, LoadsFromTheStartupParametersOnce)
{
    int calls = 0;
    CSentrelEngine engine;
    engine.init(true, &startup, &document, [](void* count) { ++*static_cast<int*>(count); }, &calls);
    EXPECT_TRUE(CSentrelEngine::rulesLoaded());
    EXPECT_EQ(CSentrelEngine::rules().size(), 2u);

    const SentrelResourceTexts texts(L"<a href=x>", L"", L"Server: nginx");
    std::vector<CFailedSentrel> failed;
    engine.evaluateScopes(texts, startup.Sentrels, [](const SentrelScope&) { return true; }, failed);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(calls, 2);  // once before each rule

    // Later engines of the scan only reset themselves.
    CXTree empty;
    CStartupParms2 other;
    CSentrelEngine next;
    next.init(false, &other, &empty, nullptr, nullptr);
    EXPECT_EQ(CSentrelEngine::rules().size(), 2u);
    EXPECT_TRUE(next.results().empty());

    // A reload takes the new document.
    next.init(true, &other, &empty, nullptr, nullptr);
    EXPECT_TRUE(CSentrelEngine::rules().empty());
}

TEST_F(SentrelInit, MissingRulesStopTheScan)
{
    LogCapture log;
    EXPECT_EQ(InitError(nullptr, &document), L"Failed to retrieve Sentrels from startup parameters");
    EXPECT_EQ(InitError(&startup, nullptr), L"Failed to retrieve Sentrels from startup parameters");
    EXPECT_TRUE(log.containsError(L"Failed to retrieve Sentrels from startup parameters"));

    startup.Sentrels = {Scope(L"/a/*", {2}), Scope(L"/b/*", {9, 1})};
    EXPECT_EQ(InitError(&startup, &document), L"Startup parameters reference Sentrel 9 which was not found.");

    CXTree missingTests;
    ASSERT_TRUE(missingTests.parse(
        L"<sentrels_prefs><sentrels><sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity/><sentrel_name/>"
        L"<sentrel_description/><sentrel_statement>11 &amp; 12 &amp; 13</sentrel_statement><sentrel_category/>"
        L"<sentrel_siteruleresourceid/></sentrel></sentrels><sentrel_tests/></sentrels_prefs>"));
    startup.Sentrels = {Scope(L"*", {1})};
    EXPECT_EQ(InitError(&startup, &missingTests),
              L"Invalid Sentrels configuration: Sentrel(1) references nonexistant Sentrel test(13)");
    EXPECT_FALSE(CSentrelEngine::rulesLoaded());
}
