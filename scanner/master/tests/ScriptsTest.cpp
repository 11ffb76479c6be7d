// Login and Corvisk scripts during a scan, played by a fake script player
// (a local server reached through the object runtime, as the real one).
#include "ScanFixture.h"

#include "common/db/AdoDatabase.h"
#include "common/db/ConnString.h"
#include "scanner/PlayerInterfaces.h"
#include "scanner/master/ScanScripts.h"
#include "testing/ComServers.h"
#include "testing/HttpTestServer.h"
#include "testing/Process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace master_tests;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using kirva::testing::LogCapture;

namespace {

HttpResponse Page(const std::string& body) { return HttpResponse::text(200, "<html><body>" + body + "</body></html>"); }

class Scripts : public ScanFixture
{
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        m_plan = m_home.path() + "/player";
        std::filesystem::create_directory(m_plan);
        ::setenv("KIRVA_FAKE_PLAYER", m_plan.c_str(), 1);
        SetScriptResultsTimeout(30000);
        m_server.handle("/", [](const HttpRequest&) {
            return Page("<a href=\"/login.html\">in</a> <a href=\"/a.html\">a</a>");
        });
        m_server.handle("/a.html", [](const HttpRequest&) { return Page("<a href=\"/login.html\">again</a>"); });
        m_server.handle("/login.html", [](const HttpRequest&) { return Page("login form"); });
        m_server.handle("/deep.html", [](const HttpRequest&) { return Page("deep"); });
        m_server.handle("/target.html", [](const HttpRequest&) { return Page("target"); });
    }
    void TearDown() override
    {
        ::unsetenv("KIRVA_FAKE_PLAYER");
        SetScriptResultsTimeout(600000);
        ScanFixture::TearDown();
        // The player ends with its last object; the next test starts its own.
        const pid_t pid = kirva::testing::LocalServerPid(player_identity::kClassId);
        if (pid > 0)
            kirva::testing::WaitForExit(pid, 10s);
    }
    void RegisterPlayer()
    {
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_FAKE_PLAYER, "-RegServer"})), 0);
    }
    void Plan(const char* name, const std::string& text) { std::ofstream(m_plan + "/" + name) << text; }
    std::string Calls()
    {
        std::ifstream file(m_plan + "/calls.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Settings whose Corvisk scripts play for /login.html.
    CStartupParms2 ScriptedSettings()
    {
        CStartupParms2 parameters = Settings(m_server.url("/"));
        CXTree& extended = parameters.extended_settings;
        if (!extended.root() || extended.begin() == extended.end())
            extended.addElement(L"extended_settings", L"", L"", true);
        extended.addElement(L"CCorviskScripts", L"", L"extended_settings", true);
        extended.addElement(L"Package", L"", L"CCorviskScripts", true);
        extended.addElement(L"PackageName", L"login", L"Package", true);
        extended.addElement(L"BROWSETO", L"", L"Package", true,
                            {{L"URLREFERENCE", kirva::AnsiToWide(m_server.url("/login.html"))}});
        return parameters;
    }
    std::string Transaction(const std::string& path, int code, const std::string& extra,
                            const std::string& attributes = "")
    {
        return "<transaction url=\"" + m_server.url(path) + "\"><request Method=\"GET\">Accept: */*</request>"
               "<response code=\"" + std::to_string(code) + "\" statusMsg=\"OK\"" + attributes +
               ">Server: fake</response>" + extra + "</transaction>";
    }
    std::string Results()
    {
        return "<nodes>" +
               Transaction("/members.html", 200,
                           "<HTMLBuffer>&lt;html&gt;&lt;body&gt;&lt;a href=\"/deep.html\"&gt;d&lt;/a&gt;&lt;/body&gt;"
                           "&lt;/html&gt;</HTMLBuffer>"
                           "<cookie_set ID=\"7\"><cookie type=\"0\"><name>session</name><value>abc</value>"
                           "<state>2</state><domain>127.0.0.1</domain><path>/</path></cookie></cookie_set>") +
               Transaction("/moved.html", 302, "", " redirecturl=\"" + m_server.url("/target.html") + "\"") +
               Transaction("/plain.html", 200, "") + "</nodes>";
    }
    int Requests(const std::string& path)
    {
        int count = 0;
        for (const HttpRequest& request : m_server.requests())
            count += request.path == path;
        return count;
    }
    CStdStr Header(const std::string& url, bool response)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return L"none";
        const CXTreeNode* field = record->getTree().findFirst(response ? L"response_header" : L"request_header");
        const CStdStr text = field ? field->text() : CStdStr(L"none");
        Store().releaseCaddy(record);
        return text;
    }

    LONG UriAttribute(const std::string& url, const wchar_t* name)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return -1;
        LONG value = -1;
        record->getTree().getElement(L"uri")->getAttributeLong(name, value);
        Store().releaseCaddy(record);
        return value;
    }

    std::string m_plan;
    HttpTestServer m_server;
};

TEST_F(Scripts, WithoutScriptsNoPlayerIsStarted)
{
    RegisterPlayer();
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(kirva::testing::LocalServerPid(player_identity::kClassId), -1);
    EXPECT_EQ(Requests("/login.html"), 1);
    for (const Event& e : Events())
        EXPECT_NE(e.id, 5) << "never paused";
}

TEST_F(Scripts, TheFirstLinkPlaysTheScriptAndItsTransactionsEnterTheScan)
{
    RegisterPlayer();
    Plan("results.xml", Results());
    LogCapture log;
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));
    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));

    const std::wstring paused = L"Scan paused waiting for script to run for url:" +
                                kirva::AnsiToWide(m_server.url("/login.html"));
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 5 && e.text == paused; }, 1s));
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 6 && e.text == paused; }, 1s));
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 11 && e.text == L"scan resumed..login script executed"; }, 1s));

    // The player got the whole package once, and its session ended with the scan.
    const std::string calls = Calls();
    EXPECT_EQ(calls.rfind("Start -2 <CCorviskScripts><Package><PackageName>login</PackageName><BROWSETO", 0), 0u)
        << calls;
    EXPECT_EQ(calls.find("Start", 1), std::string::npos) << calls;
    EXPECT_TRUE(calls.ends_with("Run \n")) << calls;

    // The first link to the scripted page went; the second was fetched.
    EXPECT_EQ(Requests("/login.html"), 1);
    EXPECT_EQ(Field(m_server.url("/login.html"), L"status"), 1);

    // A page from the script is ready: never fetched, its links followed.
    EXPECT_EQ(Field(m_server.url("/members.html"), L"status"), 1);
    EXPECT_EQ(Requests("/members.html"), 0);
    EXPECT_EQ(Field(m_server.url("/deep.html"), L"status"), 1);
    EXPECT_EQ(Header(m_server.url("/members.html"), false), L"scripter - Accept: */*");
    EXPECT_EQ(Header(m_server.url("/members.html"), true), L"scripter - Server: fake");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"session=abc")) << "the cookie set was read";
    EXPECT_FALSE(log.contains(kirva::log::TRACE, L"Cookie header for cookie set 0:"));
    EXPECT_GT(UriAttribute(m_server.url("/members.html"), L"ckRequest"), 0) << "the page's cookie context";
    EXPECT_EQ(UriAttribute(m_server.url("/members.html"), L"ckSet"),
              UriAttribute(m_server.url("/members.html"), L"ckRequest"));

    // A redirection without a page enters the scan; a page without its text does not.
    EXPECT_EQ(Field(m_server.url("/moved.html"), L"status"), 1);
    EXPECT_EQ(Requests("/moved.html"), 0);
    EXPECT_EQ(Field(m_server.url("/target.html"), L"status"), 1);
    EXPECT_FALSE(Stored(m_server.url("/plain.html")));
}

TEST_F(Scripts, TheRealPlayerHandsTheScriptsTransactionsToTheScan)
{
    // The player's own server, its interpreter scripted to hand these results over.
    Plan("handover.xml", Results());
    ::setenv("KIRVA_SCRIPTED_PLAYER", "handover-file", 1);
    ::setenv("KIRVA_SCRIPTED_HANDOVER", (m_plan + "/handover.xml").c_str(), 1);
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_SCRIPTED_PLAYER, "-RegServer"})), 0);
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));
    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));
    ::unsetenv("KIRVA_SCRIPTED_PLAYER");
    ::unsetenv("KIRVA_SCRIPTED_HANDOVER");
    EXPECT_EQ(Field(m_server.url("/members.html"), L"status"), 1);
    EXPECT_EQ(Requests("/members.html"), 0);
    EXPECT_EQ(Field(m_server.url("/deep.html"), L"status"), 1);
    EXPECT_EQ(Field(m_server.url("/target.html"), L"status"), 1);
}

TEST_F(Scripts, AFailedScriptFailsTheScan)
{
    RegisterPlayer();
    Plan("results.xml", Results());
    Plan("code", "2");
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));
    const Event expected{8, L"Scan failed as Corvisk script completed abnormally"};
    EXPECT_EQ(Final(), expected);
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 11 && e.text == expected.text; }, 1s));
    EXPECT_FALSE(Stored(m_server.url("/members.html")));
}

TEST_F(Scripts, APlayerThatNeverAnswersIsTimedOut)
{
    RegisterPlayer();  // no results.xml: the script never ends
    SetScriptResultsTimeout(300);
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));
    EXPECT_EQ(Final(), (Event{8, L"Scan failed as Corvisk script completed abnormally"}));
    EXPECT_NE(Calls().find("Stop 6000"), std::string::npos) << Calls();
}

TEST_F(Scripts, AStopEndsTheWaitForAPlayer)
{
    RegisterPlayer();
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));
    ASSERT_TRUE(WaitForEvent(6));
    std::this_thread::sleep_for(100ms);
    m_engine->stop(10000);
    EXPECT_EQ(Final(10s).id, 4) << "stopped, not failed";
}

TEST_F(Scripts, APlayerThatCannotBeStartedFailsTheScan)
{
    ASSERT_TRUE(m_engine->start(1, ScriptedSettings()));  // not registered
    EXPECT_EQ(Final(), (Event{8, L"Scan failed as KirvaScriptTask could not be started"}));
    EXPECT_EQ(Requests("/"), 0);
}

}  // namespace

namespace {

// The scripts of the scans database: each configID is read once per process.
TEST(CompanionScriptTexts, ReadOnceThenFromTheCache)
{
    kirva::testing::TempHome home;
    ASSERT_TRUE(CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server"));
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"scripts");
    const auto exec = [](const CStdStr& sql) {
        std::unique_ptr<CAdoDatabase> database(kvtdb::NewDefaultConnection());
        ASSERT_TRUE(database);
        long rows = 0;
        ASSERT_TRUE(database->ExecuteSql(sql, {}, &rows, 30)) << kirva::WideToUtf8(sql);
    };
    exec(L"INSERT INTO TaskConfiguration VALUES (41, 'login', 60, NULL)");
    exec(L"INSERT INTO ScriptTasks (TaskConfigId, XMLScript) VALUES (41, '<Package n=\"41\"/>')");

    EXPECT_EQ(CompanionScriptText(41), L"<Package n=\"41\"/>");
    exec(L"DELETE FROM ScriptTasks");
    EXPECT_EQ(CompanionScriptText(41), L"<Package n=\"41\"/>") << "a second scan reads no row";
    try {
        CompanionScriptText(42);
        ADD_FAILURE() << "a configID without a row";
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        EXPECT_EQ(e.message(), L"Failed to retrieve script task from database.");
    }
    CKirvaRunTime::StopRuntime();
}

}  // namespace
