// Login and Corvisk scripts during a scan, played by the script player
// KirvaScriptTask in headless Chromium; a fake player (a local server reached
// through the object runtime, as the real one) stands in where a player must
// misbehave.
#include "ScanFixture.h"

#include "common/crypt/CCrypto.h"
#include "common/db/AdoDatabase.h"
#include "common/db/ConnString.h"
#include "dralcet/browser/Browser.h"
#include "dralcet/scriptparser/ParserInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "scanner/PlayerInterfaces.h"
#include "scanner/master/ScanScripts.h"
#include "testing/ComServers.h"
#include "testing/HttpTestServer.h"
#include "testing/LoginSite.h"
#include "testing/Process.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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
        // It is not this process's child: its end is seen by its socket.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (kirva::testing::LocalServerPid(player_identity::kClassId) > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }
    void RegisterPlayer()
    {
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_FAKE_PLAYER, "-RegServer"})), 0);
    }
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

    // The login site of the real player's tests (testing/LoginSite.h).
    // `slowImage`: the members page shows an image whose address answers
    // late, with a redirection.
    void ServeLoginSite(bool slowImage = false)
    {
        m_server.handle("/", [](const HttpRequest&) {
            return Page("<a href=\"/login?user=a\">in</a> <a href=\"/a.html\">a</a>");
        });
        m_server.handle("/a.html", [](const HttpRequest&) { return Page("<a href=\"/login?user=a\">again</a>"); });
        kirva::testing::LoginSite{Page,
                                  {{"/members.html", std::string(slowImage ? "<img src=\"/slow/logo\">" : "") +
                                                         "<a href=\"/members/deep.html\">deep</a>"},
                                   {"/members/deep.html", "<a href=\"/members/deeper.html\">deeper</a>"},
                                   {"/members/deeper.html", "the end"}}}
            .serve(m_server);
        m_server.handle("/slow/logo", [](const HttpRequest&) {
            HttpResponse response = HttpResponse::redirect(302, "/logo.gif");
            response.headerDelay = 1500ms;
            return response;
        });
        m_server.handle("/logo.gif", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
    }
    void RegisterRealPlayer()
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_SCRIPT_TASK, "-RegServer"})), 0);
    }
    // A Corvisk package as the recorder writes it; an idle limit of 0 keeps
    // each browse-to to a few seconds.
    std::wstring LoginPackage(const std::wstring& after = L"", const std::wstring& idleLimit = L"0")
    {
        return L"<CCorviskScripts><Package><metadata><PackageName>login</PackageName><settimeout>" + idleLimit +
               L"</settimeout>"
               L"</metadata><SCRIPT NAME=\"login\"><ACTION><BROWSETO TARGETID=\"0\" URLREFERENCE=\"" +
               kirva::AnsiToWide(m_server.url("/login?user=a")) + L"\"/>" + after +
               L"</ACTION></SCRIPT></Package></CCorviskScripts>";
    }
    CStartupParms2 RealScriptSettings(const std::wstring& package)
    {
        CStartupParms2 parameters = Settings(m_server.url("/"));
        CXTree scripts;
        EXPECT_TRUE(scripts.parse(package));
        CXTree& extended = parameters.extended_settings;
        if (!extended.root() || extended.begin() == extended.end())
            extended.addElement(L"extended_settings", L"", L"", true);
        extended.mergeTree(scripts, extended.begin().node(), true);
        return parameters;
    }
    // The requests of a path that carried the session's cookie, and all of them.
    std::pair<int, int> CookieRequests(const std::string& path)
    {
        int with = 0, all = 0;
        for (const HttpRequest& request : m_server.requests())
            if (request.path == path) {
                ++all;
                with += kirva::testing::CarriesSession(request);
            }
        return {with, all};
    }

    // kirva-scan of the login site with the scripts lists the pages behind
    // the login, which the engine fetched with the session's cookie.
    void ScanFindsTheMembersPages(const std::string& scripts, const std::string& siteMap)
    {
        int output = -1;
        const pid_t scan = kirva::testing::Spawn(
            {KIRVA_SCAN_PROGRAM, "--threads", "2", "--site-map", siteMap, "--scripts", scripts, m_server.url("/")},
            &output);
        const std::string listing = kirva::testing::ReadAll(output);
        EXPECT_EQ(kirva::testing::ExitStatus(scan), 0) << listing;
        for (const char* page : {"/members.html", "/members/deep.html", "/members/deeper.html"})
            EXPECT_NE(listing.find("STATUS 200 " + m_server.url(page) + "\n"), std::string::npos)
                << page << "\n" << listing;
        EXPECT_EQ(CookieRequests("/members/deep.html"), std::make_pair(1, 1));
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
    ServeLoginSite(true);
    RegisterRealPlayer();
    // Two quiet seconds end the wait: the late image is not one of them.
    ASSERT_TRUE(m_engine->start(1, RealScriptSettings(LoginPackage(L"", L"2"))));
    EXPECT_EQ(Final(90s), (Event{7, L"Scan completed normally."}));

    const std::wstring paused = L"Scan paused waiting for script to run for url:" +
                                kirva::AnsiToWide(m_server.url("/login?user=a"));
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 5 && e.text == paused; }, 1s));
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 6 && e.text == paused; }, 1s));
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 11 && e.text == L"scan resumed..login script executed"; }, 1s));

    // The scripted link went to the browser, not to the engine: one request,
    // whose redirection entered the scan.
    EXPECT_EQ(Requests("/login"), 1);
    EXPECT_EQ(Field(m_server.url("/login?user=a"), L"status"), 1);
    // The page the browser was sent on to is ready with its HTML: the engine
    // never fetched it, and followed its links.
    EXPECT_EQ(CookieRequests("/members.html"), std::make_pair(1, 1));
    EXPECT_EQ(Field(m_server.url("/members.html"), L"status"), 1);
    const CStdStr headers = Header(m_server.url("/members.html"), false);
    EXPECT_TRUE(headers.starts_with(L"scripter - GET /members.html HTTP/1.1\r\n")) << kirva::WideToUtf8(headers);
    EXPECT_GT(UriAttribute(m_server.url("/members.html"), L"ckRequest"), 0) << "the page's cookie context";
    // Pages reachable only with the session: the engine's requests carry its cookie.
    EXPECT_EQ(Field(m_server.url("/members/deep.html"), L"status"), 1);
    EXPECT_EQ(Field(m_server.url("/members/deeper.html"), L"status"), 1);
    EXPECT_EQ(CookieRequests("/members/deep.html"), std::make_pair(1, 1));
    EXPECT_EQ(CookieRequests("/members/deeper.html"), std::make_pair(1, 1));
    // The browser's late request was over before the results went: its
    // redirection is in the scan, and the engine never asked for it.
    EXPECT_EQ(Field(m_server.url("/slow/logo"), L"status"), 1);
    EXPECT_EQ(Requests("/slow/logo"), 1);
}

TEST_F(Scripts, KirvaScanListsTheMembersPagesOfALoginScript)
{
    ServeLoginSite();
    RegisterRealPlayer();
    const std::string scripts = m_home.path() + "/scripts.xml";
    std::ofstream(scripts) << kirva::WideToUtf8(LoginPackage());
    ScanFindsTheMembersPages(scripts, m_home.path() + "/cli.xkvt");
    EXPECT_EQ(CookieRequests("/members/deeper.html"), std::make_pair(1, 1));
}

// A script that meets an HTTP log-in challenge on its way: the browser has
// cancelled it, the player notes it as a dialog it closed and goes on, so
// the login after it still opens the members' pages to the scan.
TEST_F(Scripts, KirvaScanGoesOnPastAnHttpLogInChallengeOfItsScript)
{
    ServeLoginSite();
    m_server.handle("/staff.html", [](const HttpRequest&) {
        return HttpResponse::text(401, "<html><body>staff only</body></html>").header("WWW-Authenticate",
                                                                                       "Basic realm=\"staff\"");
    });
    RegisterRealPlayer();
    const std::wstring staff = L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" +
                               kirva::AnsiToWide(m_server.url("/staff.html")) + L"\"/>";
    std::wstring package = LoginPackage();
    package.insert(package.find(L"<BROWSETO"), staff);
    const std::string scripts = m_home.path() + "/scripts.xml";
    std::ofstream(scripts) << kirva::WideToUtf8(package);
    ScanFindsTheMembersPages(scripts, m_home.path() + "/cli.xkvt");
    EXPECT_GE(Requests("/staff.html"), 1);
    for (const HttpRequest& request : m_server.requests())
        EXPECT_EQ(request.header("Authorization"), "") << request.path << ": no log-in was sent";
}

// The site of the form login test.
std::string g_loginSite;

// Every file under the folder holding the text, as UTF-8 or UTF-16LE bytes.
std::vector<std::string> FilesHolding(const std::string& folder, const std::wstring& text)
{
    const std::string narrow = kirva::WideToUtf8(text);
    const std::string wide = kirva::WideToUtf16LE(text);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string content = bytes.str();
        if (content.find(narrow) != std::string::npos || content.find(wide) != std::string::npos)
            files.push_back(entry.path().string());
    }
    return files;
}

// The page behind the login as a browser shows it, saved as a PNG when
// KIRVA_TEST_SCREENSHOTS names a folder.
void ShootTheMembersPage(const HttpTestServer& server, const std::string& password)
{
    const char* folder = std::getenv("KIRVA_TEST_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    using namespace dralcet::browser;
    kirva::kernel::ThreadMessageQueue queue;
    std::string error;
    auto browser = Browser::Start({}, error);
    ASSERT_TRUE(browser) << error;
    const std::string session = browser->firstSession();
    const auto loaded = [&] {
        return WaitForEvent(queue, [](const Json& e) { return e.value("method", "") == "Page.loadEventFired"; }, 20s);
    };
    browser->client().Call("Page.enable", Json::object(), session);
    browser->client().Call("Page.navigate", {{"url", server.url("/login.html")}}, session);
    ASSERT_TRUE(loaded());
    const std::string fill = "document.all[4].value = 'ann'; document.all[5].value = " + Json(password).dump() +
                             "; document.all[6].selectedIndex = 1; document.all[9].click();";
    browser->client().Call("Runtime.evaluate", {{"expression", fill}}, session);
    ASSERT_TRUE(loaded());
    const auto shown = browser->client().Call(
        "Runtime.evaluate", {{"expression", "document.URL + ' ' + document.body.innerText"}, {"returnByValue", true}},
        session);
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["result"].value("value", ""), server.url("/members.html") + " deep");
    const auto shot = browser->client().Call("Page.captureScreenshot", {{"format", "png"}}, session);
    ASSERT_TRUE(shot && shot->contains("data"));
    const std::string data = (*shot)["data"].get<std::string>();
    std::string png(data.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    ASSERT_GT(length, 0);
    // The decoder counts the padding as bytes.
    png.resize(static_cast<std::size_t>(length) - (data.ends_with("==") ? 2 : data.ends_with("=") ? 1 : 0));
    std::ofstream(std::string(folder) + "/player-members-page.png", std::ios::binary) << png;
    browser->Shut();
}

// A login package as the recorder writes it through the package parser: the
// menu's mouse-over, the form (user, password, list) and the click on its
// submit button, then a text test of the page behind the login. The idle
// limit of the waits is set to 1 in its metadata, as a user may set it (one
// quiet second; a loaded machine may need more than none).
std::wstring RecordedLoginPackage(const std::string& password)
{
    struct Apartment
    {
        Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
        ~Apartment() { CoUninitialize(); }
    } apartment;
    CLSID clsid{};
    kirva::com::ComPtr<IParser> parser;
    if (FAILED(CLSIDFromProgID(scriptparser_identity::kProgId, &clsid)) ||
        FAILED(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, parser)) || !parser)
        return {};
    const std::wstring login = kirva::AnsiToWide(g_loginSite) + L"/login.html";
    const std::wstring members = kirva::AnsiToWide(g_loginSite) + L"/members.html";
    BSTR text;
    if (parser->InitializeForOutput(L"login", L"tester", 0, 0, L"") != S_OK ||
        parser->CreateBrowseToNode(login, L"0") != S_OK || parser->CreateMouseOverNode(L"SPAN", 10, L"0") != S_OK ||
        parser->StartForm(L"0", 0) != S_OK || parser->FormInput(0, 4, L"ann", L"") != S_OK ||
        parser->FormInput(6, 5, kirva::AnsiToWide(password), L"") != S_OK ||
        parser->FormInput(2, 6, L"1", L"") != S_OK || parser->CloseForm() != S_OK ||
        parser->CreateSingleClickNode(L"INPUT", 9, L"0", 0, L"", L"") != S_OK ||
        parser->DocumentComplete(members, L"0") != S_OK || parser->TextTest(L"deep", L"0", 0, 1) != S_OK ||
        parser->SaveXMLFile(&text) != S_OK)
        return {};
    std::wstring package = text;
    const auto declaration = package.find(L"?>");
    if (declaration != std::wstring::npos)
        package.erase(0, declaration + 2);
    const auto metadataEnd = package.find(L"</metadata>");
    if (metadataEnd == std::wstring::npos)
        return {};
    package.insert(metadataEnd, L"<settimeout>1</settimeout>");
    return L"<CCorviskScripts>" + package + L"</CCorviskScripts>";
}

TEST_F(Scripts, KirvaScanLogsInThroughAFormWithAnEncipheredPassword)
{
    const std::string password = "S3cret-Pass_7";
    ServeLoginSite();
    g_loginSite = m_server.url("");
    // The login page: user 4, password 5, list 6 (items 7, 8), submit 9,
    // menu 10. Its handlers report to the server.
    m_server.handle("/", [](const HttpRequest&) {
        return Page("<a href=\"/login.html\">in</a> <a href=\"/a.html\">a</a>");
    });
    m_server.handle("/login.html", [](const HttpRequest&) {
        return Page("<form method=\"post\" action=\"/login\"><input type=\"text\" name=\"user\">"
                    "<input type=\"password\" name=\"pw\"><select name=\"lang\" onchange=\"ping('changed')\">"
                    "<option>en</option><option>de</option></select><input type=\"submit\" value=\"Sign in\"></form>"
                    "<span onmouseover=\"ping('hover')\">menu</span>"
                    "<script>function ping(what) { new Image().src = '/ping/' + what; }</script>");
    });
    m_server.handle("/ping/*", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
    m_server.handle("/login", [password](const HttpRequest& request) {
        if (request.method != "POST" || request.body != "user=ann&pw=" + password + "&lang=de")
            return HttpResponse::text(403, "who?");
        return HttpResponse::redirect(302, "/members.html").header("Set-Cookie", "session=s1; Path=/");
    });
    RegisterRealPlayer();
    const std::wstring package = RecordedLoginPackage(password);
    ASSERT_FALSE(package.empty());
    // The parser enciphered the password under this installation's key.
    std::wsmatch stored;
    ASSERT_TRUE(std::regex_search(package, stored, std::wregex(L">UCPSD_FU([0-9A-F]+)<"))) << kirva::WideToUtf8(package);
    const CStdStr cipher = stored[1].str();
    kirva::crypt::CCrypto crypto;
    CStdStr deciphered;
    ASSERT_TRUE(crypto.init() && crypto.decryptString(cipher, deciphered));
    EXPECT_EQ(kirva::WideToUtf8(deciphered), password);
    // The package and the site map (whose scan settings keep the package as
    // it is stored) live outside the run's home, as a user's would.
    kirva::testing::ScratchFolder outside;
    const std::string scripts = outside.path() + "/scripts.xml";
    std::ofstream(scripts) << kirva::WideToUtf8(package);
    ScanFindsTheMembersPages(scripts, outside.path() + "/cli.xkvt");
    // The browser sent the form once; the mouse-over and the list's change ran their handlers.
    int posts = 0;
    for (const HttpRequest& request : m_server.requests())
        posts += request.method == "POST";
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(Requests("/ping/hover"), 1);
    EXPECT_EQ(Requests("/ping/changed"), 1);
    EXPECT_EQ(FilesHolding(m_home.path(), kirva::AnsiToWide(password)), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(m_home.path(), cipher), std::vector<std::string>{});
    ShootTheMembersPage(m_server, password);
}

TEST_F(Scripts, AFailedScriptFailsTheScan)
{
    ServeLoginSite();
    RegisterRealPlayer();
    // The browser does not stay where the script expects it.
    const std::wstring expected =
        L"<DOCUMENTCOMPLETE TARGETID=\"0\" URL=\"" + kirva::AnsiToWide(m_server.url("/elsewhere.html")) + L"\"/>";
    ASSERT_TRUE(m_engine->start(1, RealScriptSettings(LoginPackage(expected))));
    const Event failed{8, L"Scan failed as Corvisk script completed abnormally"};
    EXPECT_EQ(Final(90s), failed);
    EXPECT_TRUE(WaitFor([&](const Event& e) { return e.id == 11 && e.text == failed.text; }, 1s));
    EXPECT_FALSE(Stored(m_server.url("/members/deep.html")));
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
