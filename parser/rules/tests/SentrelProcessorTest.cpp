#include "parser/rules/SentrelProcessor.h"

#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "common/xtree/XTree.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/script/tests/ScriptFixture.h"
#include "scanner/record/UriAnalyzer.h"
#include "sentrels/Sentrels.h"

#include <latch>
#include <optional>
#include <thread>

using kirva::testing::LogCapture;

namespace {

// Five rules on three tests of the body and one of each header. Rules 3 and 4
// are site rules: a site needs one page that links to the contact page. Rule
// 6 wants no applet, in any case: its test's flag word 0x2107 (8455) is the
// one the sheet's Sentrels page stores.
const wchar_t kRuleBase[] =
    L"<sentrels_prefs nextRuleID=\"6\" nextTestID=\"15\"><sentrels>"
    L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>Title"
    L"</sentrel_name><sentrel_description/><sentrel_statement>11</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid/></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>2</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>Server"
    L"</sentrel_name><sentrel_description/><sentrel_statement>12</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid/></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>3</sentrel_id><sentrel_severity>2</sentrel_severity><sentrel_name>Contact"
    L"</sentrel_name><sentrel_description/><sentrel_statement>13</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid>0</sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>4</sentrel_id><sentrel_severity>2</sentrel_severity><sentrel_name>Other contact"
    L"</sentrel_name><sentrel_description/><sentrel_statement>13</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid>0</sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>5</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>No cookies"
    L"</sentrel_name><sentrel_description/><sentrel_statement>14 | 11</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid/></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>6</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>No applets"
    L"</sentrel_name><sentrel_description/><sentrel_statement>15</sentrel_statement><sentrel_category/>"
    L"<sentrel_siteruleresourceid/></sentrel>"
    L"</sentrels><sentrel_tests>"
    L"<sentrel_test><sentrelt_id>11</sentrelt_id><sentrelt_description>Presence of title</sentrelt_description>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">&lt;title&gt;</sentrelt_regex></sentrel_test>"
    L"<sentrel_test><sentrelt_id>12</sentrelt_id><sentrelt_description/>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">Server: nginx</sentrelt_regex>"
    L"<apply_to target=\"response_header\"/></sentrel_test>"
    L"<sentrel_test><sentrelt_id>13</sentrelt_id><sentrelt_description/>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">href=\"contact\\.htm\"</sentrelt_regex></sentrel_test>"
    L"<sentrel_test><sentrelt_id>14</sentrelt_id><sentrelt_description/>"
    L"<sentrelt_regex count=\"1\" op=\"0\" flags=\"0\">Cookie:</sentrelt_regex>"
    L"<apply_to target=\"request_header\"/></sentrel_test>"
    L"<sentrel_test><sentrelt_id>15</sentrelt_id><sentrelt_description>Absence of applets</sentrelt_description>"
    L"<sentrelt_regex count=\"1\" op=\"0\" flags=\"8455\">&lt;\\s*applet[^&lt;]*&gt;</sentrelt_regex></sentrel_test>"
    L"</sentrel_tests></sentrels_prefs>";

const wchar_t kGood[] = L"<html><title>t</title><a href=\"contact.htm\">c</a></html>";
const wchar_t kUntitled[] = L"<html><a href=\"contact.htm\">c</a></html>";
const wchar_t kNoContact[] = L"<html><title>t</title></html>";
const wchar_t kNginx[] = L"HTTP/1.1 200 OK\r\nServer: nginx\r\n";
const wchar_t kApache[] = L"HTTP/1.1 200 OK\r\nServer: apache\r\n";

SentrelScope Scope(const wchar_t* path, std::vector<LONG> ruleIds)
{
    SentrelScope scope;
    scope.matchPair().setAttribute(L"path", path);
    for (LONG id : ruleIds)
        scope.m_refs.push_back({id, L""});
    return scope;
}

DWORD SiteResource(DWORD ruleId) { return CSentrelEngine::rules().at(ruleId).siteRuleResourceId(); }

class CCountingJobs : public parser::IJobManagement
{
public:
    void createJob(parser::CJData&) override {}
    void keepAlive(int milliseconds) override
    {
        EXPECT_EQ(milliseconds, 0);
        ++keepAlives;
    }
    int ProcessQueue(IAggregateData*) override { return 2; }
    int keepAlives = 0;
};

// A record whose field tree lacks "resource_id" for the processor.
class CRecordWithoutId : public CDataCaddy
{
public:
    using CDataCaddy::CDataCaddy;
    bool getField(const CStdStr& name, void* value, LONG type) override
    {
        return name != L"resource_id" && CDataCaddy::getField(name, value, type);
    }
};

struct Outcome
{
    int result = 0;
    std::vector<std::pair<std::wstring, std::wstring>> failed;  // rule id, test id
    std::wstring keepBuffer;
};

class SentrelProcessorTest : public ::testing::Test
{
protected:
    SentrelProcessorTest()
    {
        m_parameters.start_URI = L"http://127.0.0.1/site/index.htm";
        m_parameters.resolveStartLocation();
        m_parameters.extended_settings.parse(std::wstring(L"<extended_settings>") + kRuleBase +
                                             L"</extended_settings>");
        m_parameters.Sentrels = {Scope(L"/site/*", {1, 2, 3, 5}), Scope(L"/other/*", {4}), Scope(L"/applets/*", {6})};
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        // The rule base comes from the scan's own settings document.
        CSentrelEngine::setRuleSource(1);
        CSentrelEngine().init(true, &m_parameters, &m_parameters.extended_settings, nullptr, nullptr);
    }
    ~SentrelProcessorTest() override
    {
        CSentrelEngine::setRuleSource(0);
        CSentrelEngine::setRuleBase({}, {});
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
    }

    template <class Record = CDataCaddy>
    Outcome run(const wchar_t* uri, LONG resourceId, const std::wstring& body, const wchar_t* response = kNginx,
                const wchar_t* request = L"GET / HTTP/1.1\r\n")
    {
        LinkProperty link;
        link.m_pUri = createURIObject(uri, {}, true, false, 0);
        Record record(link);
        record.setResourceId(resourceId);
        record.setHeaders(request, response);
        CDataCaddy::CaddyBufferImpl buffer(&record);
        if (m_bytes)
            script_tests::SetBytes(buffer, *m_bytes, kkhtml);
        else if (body.empty())
            script_tests::SetBytes(buffer, "", kkhtml);
        else
            script_tests::SetText(buffer, body, kkhtml);
        parser::CSentrelProcessor processor(&m_jobs);
        Outcome outcome;
        outcome.result = processor.processBuffer(&buffer, &record, L"");
        const CXTreeNode* list = record.getTree().findFirst(L"failed_Sentrels");
        for (const CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
            outcome.failed.emplace_back(CXTree::findChild(const_cast<CXTreeNode*>(row), L"sentrelid")->text(),
                                        CXTree::findChild(const_cast<CXTreeNode*>(row), L"sentreltestid")->text());
        outcome.keepBuffer = record.getTree().findFirst(L"keep_buffer")->text();
        return outcome;
    }

    kirva::testing::TempHome m_home;
    std::optional<std::string> m_bytes;  // the content as these bytes instead of the body's UTF-16 form
    CStartupParms2 m_parameters;
    CCountingJobs m_jobs;
};

using Failed = std::vector<std::pair<std::wstring, std::wstring>>;

}  // namespace

TEST_F(SentrelProcessorTest, FailedRulesAreRecordedAndTheBodyKept)
{
    struct Case
    {
        const char* what;
        const wchar_t* body;
        const wchar_t* response;
        const wchar_t* request;
        Failed failed;
        const wchar_t* uri = L"http://127.0.0.1/site/a.htm";
    };
    const Case cases[] = {
        {"no rule fails", kGood, kNginx, L"GET / HTTP/1.1\r\n", {}},
        {"no title", kUntitled, kNginx, L"GET / HTTP/1.1\r\n", {{L"1", L"11"}}},
        {"no title, another server, a cookie", kUntitled, kApache, L"GET / HTTP/1.1\r\nCookie: a=1\r\n",
         {{L"1", L"11"}, {L"2", L"12"}, {L"5", L"11"}}},
        {"a cookie, but a title", kGood, kNginx, L"GET / HTTP/1.1\r\nCookie: a=1\r\n", {}},
        {"in no scope", kUntitled, kApache, L"GET / HTTP/1.1\r\nCookie: a=1\r\n", {}, L"http://127.0.0.1/elsewhere/a.htm"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c.uri, 7, c.body, c.response, c.request);
        EXPECT_EQ(outcome.result, 1) << c.what;
        EXPECT_EQ(outcome.failed, c.failed) << c.what;
        EXPECT_EQ(outcome.keepBuffer, c.failed.empty() ? L"0" : L"1") << c.what;
    }
    // The engine moved the worker's alive tick before each rule of each page.
    EXPECT_GE(m_jobs.keepAlives, 4 * 3);
}

// Pages come as bytes, most of them UTF-8: the rules read the same text from
// them, and a page of a byte-order mark alone is as empty as no page.
TEST_F(SentrelProcessorTest, RulesReadTheTextOfAPageOfBytes)
{
    const std::string untitled = kirva::WideToUtf8(kUntitled);
    struct Case
    {
        const char* what;
        std::string bytes;
        int result;
        Failed failed;
    };
    const Case cases[] = {
        {"nothing", "", 8, {}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", 8, {}},
        {"UTF-8", untitled, 1, {{L"1", L"11"}}},
        {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF" + untitled, 1, {{L"1", L"11"}}},
        {"UTF-8 with a title", kirva::WideToUtf8(kGood), 1, {}},
        {"not UTF-8", "<html>\xE9</html>", 1, {{L"1", L"11"}}},
    };
    for (const Case& c : cases) {
        m_bytes = c.bytes;
        const Outcome outcome = run(L"http://127.0.0.1/site/a.htm", 7, L"");
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.failed, c.failed) << c.what;
    }
}

// The stored flag word is translated: 0x2107 ignores case and compiles the
// pattern as a pattern, so an upper-case applet fails the absence rule.
TEST_F(SentrelProcessorTest, AStoredFlagWordIgnoresCaseAndKeepsThePattern)
{
    struct Case
    {
        const wchar_t* body;
        Failed failed;
    };
    const Case cases[] = {
        {L"<html><APPLET code=x></APPLET></html>", {{L"6", L"15"}}},
        {L"<html>< applet code=x></html>", {{L"6", L"15"}}},
        {L"<html><p>no applets here</p></html>", {}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(L"http://127.0.0.1/applets/a.htm", 7, c.body);
        EXPECT_EQ(outcome.result, 1) << c.body;
        EXPECT_EQ(outcome.failed, c.failed) << c.body;
    }
}

TEST_F(SentrelProcessorTest, TheFirstPageThatSatisfiesASiteRuleBecomesItsSiteResource)
{
    // Failing only the site rule is no failure of the page, and does not make it the site resource.
    Outcome outcome = run(L"http://127.0.0.1/site/a.htm", 7, kNoContact);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(outcome.keepBuffer, L"0");
    EXPECT_EQ(SiteResource(3), 0u);

    // The first page that satisfies it; a site rule of a scope the page is not in is not touched.
    EXPECT_EQ(run(L"http://127.0.0.1/site/b.htm", 8, kGood).result, 1);
    EXPECT_EQ(SiteResource(3), 8u);
    EXPECT_EQ(SiteResource(4), 0u);

    // A later page that satisfies it changes nothing; nor does one that fails it.
    EXPECT_EQ(run(L"http://127.0.0.1/site/c.htm", 9, kGood).result, 1);
    EXPECT_EQ(run(L"http://127.0.0.1/site/d.htm", 10, kNoContact).failed, Failed{});
    EXPECT_EQ(SiteResource(3), 8u);

    // The other scope's site rule, on a page of its own scope.
    EXPECT_EQ(run(L"http://127.0.0.1/other/e.htm", 11, kNoContact).failed, Failed{});
    EXPECT_EQ(SiteResource(4), 0u);
    EXPECT_EQ(run(L"http://127.0.0.1/other/f.htm", 12, kGood).result, 1);
    EXPECT_EQ(SiteResource(4), 12u);
    EXPECT_EQ(SiteResource(3), 8u);
}

TEST_F(SentrelProcessorTest, ARecordWithoutResourceIdLeavesSiteRulesOpen)
{
    LogCapture log;
    EXPECT_EQ(run<CRecordWithoutId>(L"http://127.0.0.1/site/a.htm", 7, kGood).result, 1);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at"));
    EXPECT_EQ(SiteResource(3), 0u);
    EXPECT_EQ(run(L"http://127.0.0.1/site/b.htm", 8, kGood).result, 1);
    EXPECT_EQ(SiteResource(3), 8u);
}

// Six workers reach the site rule with satisfying pages at once: one wins,
// and it stays the site resource.
TEST_F(SentrelProcessorTest, SixWorkersSettleASiteRuleOnce)
{
    std::latch start(6);
    std::vector<std::thread> workers;
    std::vector<int> results(6);
    for (int i = 0; i < 6; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = run(L"http://127.0.0.1/site/page.htm", 101 + i, kGood).result;
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(results, std::vector<int>(6, 1));
    const DWORD winner = SiteResource(3);
    EXPECT_GE(winner, 101u);
    EXPECT_LE(winner, 106u);
    run(L"http://127.0.0.1/site/later.htm", 200, kGood);
    EXPECT_EQ(SiteResource(3), winner);
}

TEST_F(SentrelProcessorTest, EmptyContentAndRulesThatCannotBeLoaded)
{
    Outcome outcome = run(L"http://127.0.0.1/site/a.htm", 7, L"");
    EXPECT_EQ(outcome.result, 8);
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(outcome.keepBuffer, L"0");

    struct Case
    {
        const wchar_t* settings;
        const wchar_t* engineError;
    };
    const Case cases[] = {
        {L"<extended_settings><sentrels_prefs/></extended_settings>",
         L"Failed to retrieve Sentrels from startup parameters"},
        {L"<extended_settings/>", L"Startup parameters reference Sentrel 1 which was not found."},
    };
    for (const Case& c : cases) {
        m_parameters.extended_settings.parse(c.settings);
        EXPECT_THROW(CSentrelEngine().init(true, &m_parameters, &m_parameters.extended_settings, nullptr, nullptr),
                     CKirvaRunTime::CRuntimeException);
        LogCapture log;
        outcome = run(L"http://127.0.0.1/site/a.htm", 7, kUntitled);
        EXPECT_EQ(outcome.result, 5);
        EXPECT_TRUE(outcome.failed.empty());
        EXPECT_TRUE(log.containsError(c.engineError));
        EXPECT_TRUE(log.containsError(L"Sentrel processing threw an unhandled exception.\n"));
    }
}

TEST(SentrelProcessor, TheRuleSourceFollowsTheSourceSetting)
{
    const auto tree = [](const wchar_t* text) {
        CXTree t;
        EXPECT_TRUE(t.parse(text));
        return t;
    };
    struct Case
    {
        const wchar_t* global;
        const wchar_t* scan;
        DWORD source;
    };
    const Case cases[] = {
        {L"<processing_settings/>", L"<processing_settings/>", 0},
        {L"<processing_settings><source>database</source></processing_settings>", L"<processing_settings/>", 0},
        {L"<processing_settings><source>startup</source></processing_settings>", L"<processing_settings/>", 1},
        {L"<processing_settings/>", L"<processing_settings><source>Database</source></processing_settings>", 1},
        // The scan's settings are asked first.
        {L"<processing_settings><source>startup</source></processing_settings>",
         L"<processing_settings><source>database</source></processing_settings>", 0},
        {L"<processing_settings><source>database</source></processing_settings>",
         L"<processing_settings><x><source>parameters</source></x></processing_settings>", 1},
    };
    for (const Case& c : cases) {
        CSentrelEngine::setRuleSource(7);
        CXTree output;
        EXPECT_TRUE(parser::CSentrelProcessor::configure(tree(c.global), tree(c.scan), output));
        EXPECT_EQ(CSentrelEngine::ruleSource(), c.source) << testing::PrintToString(std::wstring(c.scan));
        EXPECT_EQ(output.begin(), output.end());
    }
    CSentrelEngine::setRuleSource(0);
}

TEST(SentrelProcessor, TakesTheRulesSlotOfTheBuiltInParsers)
{
    const ParserStatics& statics = parser::BuiltInParsers()[4];
    EXPECT_STREQ(statics.getGuid(), L"7EBF8036-0491-4838-AEE7-0302FF6BC975");
    EXPECT_EQ(statics.configure, &parser::CSentrelProcessor::configure);
    EXPECT_EQ(statics.clearCache, nullptr);
    std::unique_ptr<parser::CDataParser> made(statics.create(nullptr));
    EXPECT_NE(dynamic_cast<parser::CSentrelProcessor*>(made.get()), nullptr);
}
