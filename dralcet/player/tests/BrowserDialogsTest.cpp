// What else happens while a package plays in Chromium: the page's dialogs
// are closed or answered, a browser that dies is noticed and the package
// retried on a fresh one, and without the helper libraries the run goes on.
// The player's object, worker, watcher and interpreter are the real ones,
// with the built-in steps; the waits are shortened.
#include "dralcet/browser/DevToolsClient.h"
#include "dralcet/player/HelperLibraries.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"
#include "dralcet/player/ScriptLogger.h"

#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"
#include "platform/com/InprocServer.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/SocketStream.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

using namespace dralcet;
using interpreter_test::Count;
using kirva::kernel::ThreadMessage;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using player_test::Eventually;
using player_test::Sink;

namespace {

constexpr const char* kClosedAlert =
    "Playback detected a unexpected dialog titled \"Message from webpage\" and successfully closed it.";
constexpr const wchar_t* kMissingDialog = L"Expected a dialog which never appeared so I'm exiting.";
constexpr const char* kMissingDialogEntry = "Expected a dialog which never appeared so I&apos;m exiting.";

class BrowserDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/chromium", X_OK) != 0 && !std::getenv("KIRVA_CHROMIUM"))
            GTEST_SKIP() << "no browser";
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        SetHelperLibraryFolder(KIRVA_PLAYER_LIBRARY_FOLDER);
        // A semaphore of this test's own: runs side by side take no crash of another.
        SetCrashSemaphoreName(L"KIRVADRALCETIECRASHEDMUTEX-test-" + std::to_wstring(::getpid()));
        Waits().secondMs = 100;
        Waits().scriptEndMs = 1;
        Waits().navigationCycleMs = 50;
        Waits().dialogLookMs = 50;
        Waits().watchCycleMs = 500;
        Waits().sleepSliceMs = 20;
        SetStepTable({});
        SetBrowserStarter(nullptr);
        SetProcessExit([this](int code) { m_exitCode = code; });
        SetSystemFailureWatcher([this](const std::wstring& warning) {
            std::lock_guard guard(m_lock);
            m_failures.push_back(warning);
        });
        SetMessageObserver([this](bool watcher, const ThreadMessage& m) {
            if (!watcher || m.message != WM_WATCHINTERNETEXPLORER_MSG)
                return;
            std::lock_guard guard(m_lock);
            m_browsers.push_back(static_cast<int>(m.lParam));
        });
        m_server.handle("/blank", [](const auto&) { return HttpResponse::text(200, "<html><body>x</body></html>"); });
        m_server.handle("/first", [](const auto&) { return HttpResponse::text(200, "<html><body>1</body></html>"); });
        m_server.handle("/answer*", [](const auto&) { return HttpResponse::text(200, "<html><body>a</body></html>"); });
        m_server.handle("/sentrel/*", [](const auto& r) {
            return HttpResponse::text(200, "<html><body>" + std::string(r.path == "/sentrel/good" ? "kirva-ok" : "plain") +
                                               "</body></html>");
        });
        m_server.handle("/alerts*", [](const auto& r) {
            return HttpResponse::text(200, "<html><body><script>for (let i = 0; i < " + r.query +
                                               "; ++i) alert('note ' + i);</script>done</body></html>");
        });
        // A confirm that shows up late: its answer names the next page.
        m_server.handle("/confirm*", [](const auto& r) {
            return HttpResponse::text(200, "<html><body><script>setTimeout(function () { location = '/answer?' + "
                                           "(confirm('sure?') ? 'yes' : 'no'); }, " +
                                               r.query + ");</script>ask</body></html>");
        });
        NewPlayer();
    }
    // A run per object, as the engine has it.
    void NewPlayer() { player_test::MakeAdvisedPlayer(m_player, m_sink); }
    void TearDown() override
    {
        m_stopKilling = true;
        if (m_killer.joinable())
            m_killer.join();
        m_player.reset();
        SetMessageObserver(nullptr);
        SetSystemFailureWatcher(nullptr);
        SetProcessExit(nullptr);
        SetHelperLibraryFolder({});
        SetCrashSemaphoreName({});
        Waits() = PlayerWaits{};
        std::lock_guard guard(ProcessState().lock);
        ProcessState().currentLogName.clear();
    }
    std::wstring Url(const std::string& path) { return kirva::AnsiToWide(m_server.url(path)); }
    std::wstring Browse(const std::string& path, const std::wstring& more = L"")
    {
        return L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + Url(path) + L"\"/>" + more;
    }
    static std::wstring Package(const std::wstring& scripts, const std::wstring& attributes = L"")
    {
        return L"<Package " + attributes + L">" + scripts + L"</Package>";
    }
    static std::wstring Script(const std::wstring& name, const std::wstring& action)
    {
        return L"<SCRIPT NAME=\"" + name + L"\"><ACTION>" + action + L"</ACTION></SCRIPT>";
    }
    LONG Play(const std::wstring& package) { return player_test::PlayToEnd(*m_player, package, 0); }
    // Starting the run and waiting for its end may take longer than one wait.
    LONG PlayLong(const std::wstring& package)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (m_player->Start(package, 0, &ok) != S_OK)
            return -1;
        for (int i = 0; i < 6; ++i)
            if (Eventually([&] { return Status() == 3; }))
                break;
        LONG code = -1;
        m_player->GetReturnCode(&code);
        return Status() == 3 ? code : -2;
    }
    LONG Status()
    {
        LONG status = 0;
        m_player->GetStatus(&status);
        return status;
    }
    std::string Log() { return player_test::ResultsOf(*m_player); }
    bool Fed(const std::wstring& text) { return Eventually([&] { return player_test::Fed(*m_sink, text); }); }
    std::size_t Hits(const std::string& path, const std::string& query = "")
    {
        std::size_t n = 0;
        for (const auto& request : m_server.requests())
            n += request.path == path && (query.empty() || request.query == query);
        return n;
    }
    std::vector<int> Browsers()
    {
        std::lock_guard guard(m_lock);
        return m_browsers;
    }
    std::vector<std::wstring> Failures()
    {
        std::lock_guard guard(m_lock);
        return m_failures;
    }
    int Sleeps()
    {
        int n = 0;
        for (const auto& record : m_sink->records())
            n += record.find(L"Sleeping for") != std::wstring::npos;
        return n;
    }
    // Kills each of the first `times` browsers the watcher is told of, once
    // the package sleeps in it (a crash is seen after the step it happens in).
    void KillBrowsers(int times)
    {
        m_killer = std::thread([this, times] {
            for (int killed = 0; killed < times && !m_stopKilling;) {
                const auto browsers = Browsers();
                if (static_cast<int>(browsers.size()) > killed && browsers[killed] > 0 && Sleeps() > killed) {
                    ::kill(browsers[killed], SIGKILL);
                    ++killed;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

    HttpTestServer m_server;
    kirva::com::ComPtr<CPlayBackMain> m_player;
    kirva::com::ComPtr<Sink> m_sink;
    std::mutex m_lock;
    std::vector<int> m_browsers;
    std::vector<std::wstring> m_failures;
    std::thread m_killer;
    std::atomic<bool> m_stopKilling{false};
    std::atomic<int> m_exitCode{-1};
};

TEST_F(BrowserDialogs, UnexpectedAlertsAreEachClosedAndNoted)
{
    EXPECT_EQ(Play(Package(Script(L"s", Browse("/alerts?2")))), 0);
    const std::string log = Log();
    EXPECT_EQ(Count(log, kClosedAlert), 2u) << log;
    EXPECT_NE(log.find("<PackageResult> Success</PackageResult>"), std::string::npos) << log;
}

// A dialog the page opens around a browse-to (while it loads, on its load,
// when the next browse-to starts) is closed on the first look, and no call
// of the browser is left without its answer.
TEST_F(BrowserDialogs, AlertThatAPageOpensAroundABrowseToIsClosedAndNoCallWaitsOnIt)
{
    struct Case
    {
        const char* path;
        const char* page;
    } cases[] = {
        {"/loading/inline", "<html><head><script>alert('inline');</script></head><body>x</body></html>"},
        {"/loading/onload", "<html><body onload=\"alert('onload')\">x</body></html>"},
        // Still on the page that alerts when the next browse-to starts.
        {"/loading/late", "<html><body>x<script>setTimeout(function () { alert('late'); }, 50);</script></body></html>"},
    };
    Waits().dialogLookMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string page = c.page;
        m_server.handle(c.path, [page](const auto&) { return HttpResponse::text(200, page); });
        NewPlayer();
        kirva::testing::LogCapture capture;
        EXPECT_EQ(PlayLong(Package(Script(L"s", Browse(c.path) + Browse("/blank")))), 0);
        const std::string log = Log();
        EXPECT_EQ(Count(log, kClosedAlert), 1u) << log;
        EXPECT_NE(log.find("<PackageResult> Success</PackageResult>"), std::string::npos) << log;
        for (const auto& record : capture.records())
            EXPECT_EQ(record.text.find(kirva::AnsiToWide(browser::DevToolsClient::kNoAnswer)), std::wstring::npos)
                << kirva::WideToUtf8(record.text);
    }
}

// A page behind HTTP authentication: the log-in challenge is cancelled (the
// browser shows the server's 401 page) and noted as a dialog closed; the run
// goes on. A 401 that asks for no log-in is only a page.
TEST_F(BrowserDialogs, AuthenticationChallengeOfAPageIsCancelledAndNotedAsADialog)
{
    struct Case
    {
        const char* path;
        const char* challenge;
        std::size_t noted;
    } cases[] = {{"/private/basic", "Basic realm=\"staff\"", 1}, {"/private/none", nullptr, 0}};
    constexpr const char* kClosedChallenge = "Playback detected a unexpected dialog titled \"Authentication Required\" "
                                             "and successfully closed it.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string challenge = c.challenge ? c.challenge : "";
        m_server.handle(c.path, [challenge](const auto&) {
            auto response = HttpResponse::text(401, "<html><body>log in first</body></html>");
            if (!challenge.empty())
                response.header("WWW-Authenticate", challenge);
            return response;
        });
        m_server.clearRequests();
        NewPlayer();
        EXPECT_EQ(Play(Package(Script(L"s", Browse(c.path) + Browse("/blank")))), 0);
        const std::string log = Log();
        EXPECT_EQ(Count(log, kClosedChallenge), c.noted) << log;
        EXPECT_EQ(Count(log, "unexpected dialog"), c.noted) << log;
        EXPECT_NE(log.find("<PackageResult> Success</PackageResult>"), std::string::npos) << log;
        EXPECT_EQ(Hits("/blank"), 1u);
        for (const auto& request : m_server.requests())
            EXPECT_EQ(request.header("Authorization"), "") << "no log-in was sent";
    }
}

// A document whose server sends its head at once and its body only after the
// navigation wait looked more often than its idle limit lets it look quiet:
// the request was in flight, so the browse-to succeeds. A body that never
// comes still fails the step once the browser held the request past its time.
TEST_F(BrowserDialogs, DocumentInFlightPastTheIdleLimitIsWaitedForAndOneThatNeverComesFails)
{
    struct Case
    {
        bool sent;
        DWORD reportMs;
        const char* result;
    } cases[] = {{true, PlayerWaits{}.requestReportMs, "Success"}, {false, 1000, "Failed"}};
    const std::string body = "<html><body>late</body></html>";
    kirva::testing::LogCapture capture;
    // The idle limit's 5 quiet looks and the one that ends the wait.
    const auto waitedPastTheIdleLimit = [&capture] {
        int looks = 0;
        for (const auto& record : capture.records())
            looks += record.text.find(L"CInterpreter::WaitForNavigationToComplete() - ") != std::wstring::npos;
        return looks > 6;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Waits().requestReportMs = c.reportMs;
        const bool sent = c.sent;
        m_server.handle("/held", [&body, &waitedPastTheIdleLimit, sent](const auto&) {
            HttpResponse response;
            response.takeOver = [&body, &waitedPastTheIdleLimit, sent](kirva::testing::SocketStream& client) {
                client.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n");
                // The browser's going ends the hold.
                while (!(sent && waitedPastTheIdleLimit()))
                    if (client.waitReadable(std::chrono::milliseconds(20)))
                        return;
                client.write(body);
            };
            return response;
        });
        NewPlayer();
        capture.clear();
        Play(Package(Script(L"s", Browse("/held"))));
        const std::string log = Log();
        EXPECT_NE(log.find("/held </URL></TypeTarget>\n\t\t<Result>" + std::string(c.result) + "</Result>"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("<PackageResult> " + std::string(c.result) + "</PackageResult>"), std::string::npos) << log;
    }
}

TEST_F(BrowserDialogs, AnnouncedConfirmThatComesLateIsAnsweredWithItsButton)
{
    // 12 looks of the 30 go by before the confirm shows.
    struct Case
    {
        const wchar_t* button;
        const char* answer;
    } cases[] = {{L"1", "yes"}, {L"6", "yes"}, {L"2", "no"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.button));
        m_server.clearRequests();
        NewPlayer();
        const std::wstring click =
            L"<DIALOGCLICK WINDOWTITLE=\"Message from webpage\" BUTTONID=\"" + std::wstring(c.button) + L"\"/>";
        EXPECT_EQ(Play(Package(Script(L"s", Browse("/confirm?600", click) + L"<SLEEP SECONDS=\"12\"/>"))), 0);
        EXPECT_EQ(Hits("/answer", c.answer), 1u);
        const std::string log = Log();
        EXPECT_EQ(Count(log, "unexpected dialog"), 0u) << log;
        EXPECT_EQ(Count(log, "never appeared"), 0u) << log;
    }
}

TEST_F(BrowserDialogs, ConfirmThatAClickOpensIsAnsweredAtOnceAndTheClickGoesOn)
{
    // The page's script holds the click until the confirm is answered.
    m_server.handle("/ask", [](const auto&) {
        return HttpResponse::text(200, "<html><head></head><body><a id=\"in\" href=\"#\" onclick=\"location = "
                                       "'/answer?' + (confirm('sure?') ? 'yes' : 'no'); return false;\">in</a>"
                                       "</body></html>");
    });
    // Looks as long as the browser's own time-out: a dialog found on a later
    // look, or a click that waits for its answer, would show in the trace.
    Waits().dialogLookMs = 1000;
    kirva::testing::LogCapture capture;
    const std::wstring click = L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>3</ELEMENTID>"
                               L"</SINGLECLICK><DOCUMENTCOMPLETE TARGETID=\"0\" URL=\"" +
                               Url("/answer?yes") +
                               L"\"/><DIALOGCLICK WINDOWTITLE=\"Message from webpage\" BUTTONID=\"1\"/>";
    EXPECT_EQ(PlayLong(Package(Script(L"s", Browse("/ask", click)))), 0);
    EXPECT_EQ(Hits("/answer", "yes"), 1u);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "unexpected dialog"), 0u) << log;
    EXPECT_EQ(Count(log, "never appeared"), 0u) << log;
    EXPECT_NE(log.find("<PackageResult> Success</PackageResult>"), std::string::npos) << log;
    EXPECT_EQ(Hits("/answer"), 1u) << "the click ran once";
    // Found while the first look waited, and the click's call was answered.
    int looks = 0;
    for (const auto& record : capture.records()) {
        looks += record.text.rfind(L"loop ", 0) == 0;
        EXPECT_EQ(record.text.find(kirva::AnsiToWide(browser::DevToolsClient::kNoAnswer)), std::wstring::npos)
            << kirva::WideToUtf8(record.text);
    }
    EXPECT_LE(looks, 1);
}

TEST_F(BrowserDialogs, AnnouncedDialogThatNeverComesFailsThePackageAndTellsTheClient)
{
    const std::wstring click = L"<DIALOGCLICK WINDOWTITLE=\"Message from webpage\" BUTTONID=\"1\"/>";
    Play(Package(Script(L"s", Browse("/blank", click))));
    const std::string log = Log();
    EXPECT_NE(log.find(kMissingDialogEntry), std::string::npos) << log;
    EXPECT_NE(log.find("<ScriptResult> Failed</ScriptResult>"), std::string::npos) << log;
    EXPECT_NE(log.find("<PackageResult> Failed</PackageResult>"), std::string::npos) << log;
    EXPECT_TRUE(Fed(kMissingDialog));
}

TEST_F(BrowserDialogs, WithoutTheHelperLibrariesThePackageStillPlays)
{
    const std::filesystem::path empty = std::filesystem::temp_directory_path() /
                                        ("kirva-no-helpers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    SetHelperLibraryFolder(empty.string());
    EXPECT_EQ(Play(Package(Script(L"s", Browse("/blank")))), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("KirvaScriptTask was unable to initialize ie dialog detection. KirvaIEDD.dll must be in same "
                       "directory as ksplayback.dll"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<PackageResult> Success</PackageResult>"), std::string::npos) << log;
    const auto failures = Failures();
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0], L"Unable to setup notification mechanism for I.E. crash. Solution: Reboot server.");
    std::filesystem::remove_all(empty);
}

TEST_F(BrowserDialogs, KilledBrowserIsNoticedAndThePackageRetriedOnAFreshOne)
{
    KillBrowsers(1);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(Package(Script(L"s", Browse("/blank") + L"<SLEEP SECONDS=\"6000\"/>")), 0, &ok), S_OK);
    EXPECT_TRUE(Fed(L"Intenet Explorer has crashed, Please wait while Dralcet Resets."));
    ASSERT_TRUE(Eventually([&] { return Browsers().size() >= 2 && Hits("/blank") >= 2; }));
    // A stop during the second sleep ends it within a slice: the server is not ended.
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    EXPECT_TRUE(Eventually([&] { return Status() == 3; }));
    EXPECT_EQ(m_exitCode, -1);
    EXPECT_TRUE(Fed(L"Script Stopped Prematurely."));
}

TEST_F(BrowserDialogs, CrashedPageEndsTheWholeBrowserAndThePackageIsRetried)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(Package(Script(L"s", L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"chrome://crash\"/>" +
                                                        Browse("/blank") + L"<SLEEP SECONDS=\"6000\"/>")),
                              0, &ok),
              S_OK);
    EXPECT_TRUE(Fed(L"Intenet Explorer has crashed, Please wait while Dralcet Resets."));
    ASSERT_TRUE(Eventually([&] { return Browsers().size() >= 2; }));
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    EXPECT_TRUE(Eventually([&] { return Status() == 3; }));
}

TEST_F(BrowserDialogs, FourCrashesGiveThePackageUp)
{
    KillBrowsers(4);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(Package(Script(L"s", Browse("/blank") + L"<SLEEP SECONDS=\"6000\"/>")), 0, &ok), S_OK);
    bool gaveUp = false;
    for (int i = 0; i < 4 && !gaveUp; ++i)
        gaveUp = Fed(L"Retried this package (4) times - Giving up");
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(Browsers().size(), 4u);
    // The run waits for its client then.
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    EXPECT_TRUE(Eventually([&] { return Status() == 3; }));
}

TEST_F(BrowserDialogs, PackageLevelRestartPlaysFromTheFirstScriptAfterACrash)
{
    struct Case
    {
        const wchar_t* attributes;
        std::size_t firstVisits;
    } cases[] = {{L"ierestart=\"Package\"", 2}, {L"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.attributes));
        m_stopKilling = true;
        if (m_killer.joinable())
            m_killer.join();
        m_stopKilling = false;
        m_server.clearRequests();
        {
            std::lock_guard guard(m_lock);
            m_browsers.clear();
        }
        NewPlayer();
        // The browser dies during the second script's sleep, once.
        m_killer = std::thread([this] {
            while (!m_stopKilling && Hits("/blank") == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The crash is seen after the step it happens in: the sleep, not the browse-to.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const auto browsers = Browsers();
            if (!m_stopKilling && !browsers.empty())
                ::kill(browsers.back(), SIGKILL);
        });
        PlayLong(Package(Script(L"one", Browse("/first")) + Script(L"two", Browse("/blank") + L"<SLEEP SECONDS=\"12\"/>"),
                         c.attributes));
        EXPECT_EQ(Hits("/first"), c.firstVisits) << Log();
        EXPECT_EQ(Hits("/blank"), 2u);
    }
}

// The package's rules on the pages it visits, from the preferences of an
// SQLite catalog: rule 1 wants "kirva-ok" on every page under /sentrel/.
TEST_F(BrowserDialogs, SentrelRulesOfThePackageAreCheckedOnEveryPageItVisits)
{
    kvtdb::testing::TestCatalog catalog(kvtdb::DbBackEnd::Sqlite);
    ASSERT_TRUE(catalog.ready());
    ASSERT_EQ(CComponentPrefs().setPreferences(
                  5, L"Sentrels",
                  L"<sentrels_prefs nextRuleID=\"3\" nextTestID=\"12\"><sentrels>"
                  L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>2</sentrel_severity>"
                  L"<sentrel_name>Marked</sentrel_name><sentrel_description>d</sentrel_description>"
                  L"<sentrel_statement>11</sentrel_statement><sentrel_category>c</sentrel_category>"
                  L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
                  L"<sentrel v=\"1\"><sentrel_id>2</sentrel_id><sentrel_severity>2</sentrel_severity>"
                  L"<sentrel_name>Second</sentrel_name><sentrel_description>d</sentrel_description>"
                  L"<sentrel_statement>11</sentrel_statement><sentrel_category>c</sentrel_category>"
                  L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
                  L"</sentrels><sentrel_tests>"
                  L"<sentrel_test><sentrelt_id>11</sentrelt_id><sentrelt_description>Marked</sentrelt_description>"
                  L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">kirva-ok</sentrelt_regex></sentrel_test>"
                  L"</sentrel_tests></sentrels_prefs>"),
              kvtprefs::kOk);
    // The second node for the same path is dropped, rule 9 is unknown.
    const std::wstring sentrels =
        L"<Sentrels><MATCH_PAIR path=\"/sentrel/*\"><SentrelID>1</SentrelID><SentrelID>9</SentrelID>"
        L"<Other>2</Other></MATCH_PAIR></Sentrels>"
        L"<Sentrels><match_pair url=\"/sentrel/*\"><SentrelID>2</SentrelID></match_pair></Sentrels>";
    Play(Package(sentrels + Script(L"one", Browse("/sentrel/bad")) +
                 Script(L"two", Browse("/sentrel/good") + Browse("/sentrel/bad2") + Browse("/blank"))));
    const std::string log = Log();
    EXPECT_EQ(Count(log, "<FailedSentrel>"), 2u) << log;
    EXPECT_NE(log.find("<resourceid>" + m_server.url("/sentrel/bad") + "</resourceid>"), std::string::npos) << log;
    EXPECT_NE(log.find("<resourceid>" + m_server.url("/sentrel/bad2") + "</resourceid>"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "<ruleid>1</ruleid>"), 2u) << log;
    EXPECT_EQ(Count(log, "<testid>11</testid>"), 2u) << log;
    // One rule element, one test element.
    EXPECT_EQ(Count(log, "<SentrelID>1</SentrelID>"), 1u) << log;
    EXPECT_EQ(Count(log, "<SentrelID>2</SentrelID>"), 0u) << log;
    EXPECT_EQ(Count(log, "<SentrelTest>"), 1u) << log;
    const auto sentrelsAt = log.find("<Sentrels>"), testsAt = log.find("<SentrelTests>"),
               failedAt = log.find("<FailedSentrels>");
    EXPECT_LT(log.find("<PackageResult> Failed</PackageResult>"), sentrelsAt) << log;
    EXPECT_LT(sentrelsAt, testsAt);
    EXPECT_LT(testsAt, failedAt);
    // From the first failure on, every script counts as failed.
    EXPECT_EQ(Count(log, "<Severity> Failed</Severity>"), 2u) << log;
    EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
}

TEST_F(BrowserDialogs, MalformedSentrelNodesAreReportedAndThePackageStillPlays)
{
    struct Case
    {
        const wchar_t* node;
        const char* text;
    } cases[] = {
        {L"<Sentrels/>", "Sentrels must have children"},
        {L"<Sentrels><pair path=\"/\"><SentrelID>1</SentrelID></pair></Sentrels>",
         "command token following sentrel must be Match_Pair"},
        {L"<Sentrels><match_pair path=\"/\"/></Sentrels>", "MatchPair must have children"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NewPlayer();
        Play(Package(std::wstring(c.node) + Script(L"one", Browse("/blank"))));
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("<TypeTarget>") + c.text + "</TypeTarget>\n\t\t<Result>Failed</Result>"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(Fed(kirva::AnsiToWide(c.text)));
        EXPECT_EQ(Count(log, "<FailedSentrels>"), 0u);
        EXPECT_NE(log.find("<Severity> Passed</Severity>"), std::string::npos) << log;
    }
}

}  // namespace
