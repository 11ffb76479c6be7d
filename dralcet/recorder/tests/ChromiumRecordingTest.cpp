// Recording in headless Chromium: the session's classes over the DevTools
// browser, with the message trapper blocking a click, and the whole
// KirvaRecorder program started as the scan-parameters sheet starts it, its
// user played by a command file, its package replayed by the player through
// kirva-scan against the same site.
#include "RecorderTestSupport.h"

#include "common/crypt/CCrypto.h"
#include "dralcet/browser/CdpBrowser.h"
#include "platform/com/InprocServer.h"
#include "testing/HttpTestServer.h"
#include "testing/LoginSite.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <filesystem>

namespace dralcet::recorder::testing {
namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Kv7secret";

bool HaveChromium()
{
    const char* named = std::getenv("KIRVA_CHROMIUM");
    return ::access(named && *named ? named : "/usr/bin/chromium", X_OK) == 0;
}

HttpResponse Page(const std::string& body)
{
    return HttpResponse::text(200, "<html><head><title>t</title></head><body>" + body + "</body></html>", "text/html");
}

int Requests(const HttpTestServer& server, const std::string& path)
{
    int n = 0;
    for (const HttpRequest& request : server.requests())
        n += request.path == path;
    return n;
}

class ChromiumSession : public RecorderSessionTest
{
protected:
    void SetUp() override
    {
        if (!HaveChromium())
            GTEST_SKIP() << "no Chromium at /usr/bin/chromium";
        m_server.handle("/trap.html", [](const HttpRequest&) {
            return Page("<a id=\"go\" href=\"/next.html\" onclick=\"fetch('/handler-ran')\" "
                        "style=\"display:block;height:40px\">go</a>"
                        "<a id=\"other\" href=\"/other.html\" style=\"display:block;height:40px\">other</a>");
        });
        for (const char* path : {"/next.html", "/other.html", "/handler-ran", "/popup.html"})
            m_server.handle(path, [](const HttpRequest&) { return Page("there"); });
        m_server.handle("/opener.html", [](const HttpRequest&) {
            return Page("<a id=\"pop\" href=\"/popup.html\" target=\"_blank\" "
                        "style=\"display:block;height:40px\">pop</a>");
        });
        m_server.handle("/form.html", [](const HttpRequest&) {
            return Page("<form method=\"post\" action=\"/login\"><input name=\"user\" value=\"a\">"
                        "<input id=\"send\" type=\"submit\" value=\"in\"></form>");
        });
        m_server.handle("/login", [](const HttpRequest&) { return Page("welcome"); });
        m_server.handle("/confirm.html", [](const HttpRequest&) {
            return Page("<a id=\"ask\" href=\"/asked.html\" onclick=\"return confirm('Go on?')\" "
                        "style=\"display:block;height:40px\">ask</a>"
                        "<a id=\"other\" href=\"/other.html\" style=\"display:block;height:40px\">other</a>");
        });
        m_server.handle("/asked.html", [](const HttpRequest&) { return Page("asked"); });
        m_server.handle("/images.html", [](const HttpRequest&) {
            return Page("<a id=\"go\" href=\"/next.html\" onmouseover=\"window.over = 1\" style=\"display:block\">"
                        "<img id=\"linked\" "
                        "src=\"/linked.gif\" width=\"60\" height=\"60\"></a><div style=\"height:200px\"></div>");
        });
    }
    void StartChromium(const std::string& path, const std::wstring& account = L"host\\user", LONG options = 0)
    {
        RecordingParameters parameters;
        parameters.outputFile = kirva::AnsiToWide(m_output);
        parameters.startUrl = kirva::AnsiToWide(m_server.url(path));
        parameters.packageName = L"Trap";
        parameters.domainUser = account;
        parameters.options = options;
        RecorderPorts ports = TestPorts();
        ports.startBrowser = [](std::string& error) -> std::unique_ptr<browser::BrowserEngine> {
            return browser::CdpBrowser::Start(browser::LaunchOptions{}, error);
        };
        ports.stepDialog = [this](int button, IParser*, const std::wstring& target, const std::wstring& text) {
            steps.emplace_back(button, target + L"|" + text);
        };
        session = std::make_unique<RecordingSession>(parameters, ports);
        session->OnInitDialog();
        ASSERT_TRUE(session->recording()) << (boxes.empty() ? "" : kirva::WideToUtf8(boxes[0]));
    }
    browser::CdpBrowser& Cdp() { return *dynamic_cast<browser::CdpBrowser*>(session->engine()); }
    browser::WindowPtr Top() { return session->table()->FindInIndex(L"0")->browser(); }
    browser::Json Evaluate(const std::string& expression)
    {
        auto answer = Cdp().browser().client().Call(
            "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, Cdp().SessionOf(Top()));
        return answer ? (*answer)["result"].value("value", browser::Json()) : browser::Json();
    }
    // What the user's mouse does: a left click in the element's middle. A
    // click whose handler opens a page dialog is not waited for: the page
    // waits in the dialog.
    void ClickOn(const std::string& selector, bool wait = true)
    {
        const browser::Json at = Evaluate("(function(){var r=document.querySelector('" + selector +
                                          "').getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()");
        ASSERT_TRUE(at.is_array());
        for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
            const browser::Json params = {
                {"type", type}, {"x", at[0]}, {"y", at[1]}, {"button", "left"}, {"clickCount", 1}};
            if (wait)
                Cdp().browser().client().Call("Input.dispatchMouseEvent", params, Cdp().SessionOf(Top()));
            else
                Cdp().browser().client().Send("Input.dispatchMouseEvent", params, Cdp().SessionOf(Top()));
        }
    }
    // The mouse only moved onto the element.
    void MoveOn(const std::string& selector)
    {
        const browser::Json at = Evaluate("(function(){var r=document.querySelector('" + selector +
                                          "').getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()");
        ASSERT_TRUE(at.is_array());
        Cdp().browser().client().Call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", at[0]}, {"y", at[1]}},
                                      Cdp().SessionOf(Top()));
    }
    template <class F>
    bool PumpFor(F done, std::chrono::milliseconds limit = 15s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    // The user presses OK (accept) or Cancel in the page's dialog, once it shows.
    bool AnswerPageDialog(bool accept)
    {
        for (int i = 0; i < 200; ++i) {
            if (Cdp().browser().client().Call("Page.handleJavaScriptDialog", {{"accept", accept}},
                                              Cdp().SessionOf(Top())))
                return true;
            Pump();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    int PageMode() { return Evaluate("window.__kirvaTrapper ? window.__kirvaTrapper.mode() : -1").get<int>(); }

    HttpTestServer m_server;
    std::vector<std::pair<int, std::wstring>> steps;
};

TEST_F(ChromiumSession, AConfirmAcceptedInThePageIsADialogClickAfterItsClick)
{
    StartChromium("/confirm.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1 && InstalledDialogHook() != nullptr; }));
    ClickOn("#ask", false);
    ASSERT_TRUE(AnswerPageDialog(true));
    ASSERT_TRUE(PumpFor([&] { return Package().find(L"asked.html\"/>") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    const std::size_t click = package.find(L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>4</ELEMENTID>");
    ASSERT_NE(click, std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_GT(package.find(L"ButtonId=\"1\" WindowTitle=\"Message from webpage\""), click)
        << kirva::WideToUtf8(package);
    EXPECT_EQ(Count(package, L"<DIALOGCLICK"), 1);
    EXPECT_EQ(Requests(m_server, "/asked.html"), 1);
}

TEST_F(ChromiumSession, AConfirmCancelledInThePageIsStoredUntilTheNextClick)
{
    StartChromium("/confirm.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1 && InstalledDialogHook() != nullptr; }));
    ClickOn("#ask", false);
    ASSERT_TRUE(AnswerPageDialog(false));
    ASSERT_TRUE(PumpFor([&] { return session->table()->dialogButton() == L"2"; }));
    EXPECT_EQ(Package().find(L"<DIALOGCLICK"), std::wstring::npos) << "no click step yet";
    ClickOn("#other");
    ASSERT_TRUE(PumpFor([&] { return Package().find(L"<DIALOGCLICK") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    const std::size_t click = package.find(L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>5</ELEMENTID>");
    ASSERT_NE(click, std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_GT(package.find(L"ButtonId=\"2\""), click) << kirva::WideToUtf8(package);
    EXPECT_EQ(Count(package, L"<SINGLECLICK"), 1) << kirva::WideToUtf8(package);
    EXPECT_EQ(Requests(m_server, "/asked.html"), 0);
}

TEST_F(ChromiumSession, TheTextButtonOffersTheSelectedTextOfThePage)
{
    StartChromium("/trap.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    session->OnCommand(IDC_TEXT);
    Evaluate("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('other'));"
             "getSelection().removeAllRanges();getSelection().addRange(r);})()");
    session->OnCommand(IDC_TEXT);
    EXPECT_EQ(steps, (std::vector<std::pair<int, std::wstring>>{{IDC_TEXT, L"0|"}, {IDC_TEXT, L"0|other"}}));
}

TEST_F(ChromiumSession, AClickWhileTheTrapperBlocksReachesNoHandlerAndRecordsNothing)
{
    StartChromium("/trap.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1 && session->IsEnabled(IDC_TEXT); }))
        << "the page is let through once it completed";
    CSIEobject* top = session->table()->FindInIndex(L"0");
    top->ToggleIOForExplorer_Server(kTrapperDisable);
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 2; }));
    EXPECT_EQ(Evaluate("getComputedStyle(document.body).cursor").get<std::string>(), "wait");
    ClickOn("#go");
    top->ToggleIOForExplorer_Server(kTrapperEnable);
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    ClickOn("#other");
    ASSERT_TRUE(PumpFor([&] { return Requests(m_server, "/other.html") == 1 && Package().find(L"other.html\"/>") !=
                                                                                  std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    EXPECT_EQ(Requests(m_server, "/handler-ran"), 0);
    EXPECT_EQ(Requests(m_server, "/next.html"), 0);
    EXPECT_EQ(Count(package, L"<SINGLECLICK"), 1) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>5</ELEMENTID>"), std::wstring::npos)
        << "the second link: HTML, HEAD, TITLE, BODY, A, A\n"
        << kirva::WideToUtf8(package);
    EXPECT_TRUE(boxes.empty()) << kirva::WideToUtf8(boxes[0]);
}

TEST_F(ChromiumSession, WithTheirOptionMouseOversAreStepsOfTheirWindow)
{
    StartChromium("/images.html", L"host\\user", kOptionMouseOvers);
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    MoveOn("#linked");
    ASSERT_TRUE(PumpFor([&] { return Package().find(L"<MOUSEOVER") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    EXPECT_NE(package.find(L"<ElementType>IMG</ElementType><ElementID>5</ElementID>"), std::wstring::npos)
        << "HTML, HEAD, TITLE, BODY, A, IMG\n"
        << kirva::WideToUtf8(package);
    EXPECT_EQ(Count(package, L"<SINGLECLICK"), 0);
}

TEST_F(ChromiumSession, WithoutTheirOptionMouseOversAreNoSteps)
{
    StartChromium("/images.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    MoveOn("#linked");
    ClickOn("#go");
    ASSERT_TRUE(PumpFor([&] { return Package().find(L"next.html\"/>") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    EXPECT_EQ(Package().find(L"<MOUSEOVER"), std::wstring::npos) << kirva::WideToUtf8(Package());
}

TEST_F(ChromiumSession, TheImageButtonTurnsTheNextImageClickIntoAnImageTestAndKeepsThePage)
{
    StartChromium("/images.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    session->OnCommand(IDC_IMAGE);
    ASSERT_TRUE(session->capture()->ImageTestArmed());
    ClickOn("#linked");
    const std::wstring image = kirva::AnsiToWide(m_server.url("/linked.gif"));
    ASSERT_TRUE(PumpFor([&] { return Package().find(image + L"</Image>") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    EXPECT_EQ(questions, std::vector<std::wstring>{image});
    EXPECT_EQ(Count(Package(), L"<SINGLECLICK"), 0) << "the image asked about is no click";
    EXPECT_EQ(Evaluate("location.pathname").get<std::string>(), "/images.html");
    EXPECT_EQ(Requests(m_server, "/next.html"), 0);
}

// The program as the sheet starts it: its three arguments, the done event
// it shares with its caller, a command file for the user.
class RecorderProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveChromium())
            GTEST_SKIP() << "no Chromium at /usr/bin/chromium";
        m_home = kirva::kernel::DataFolder();
        m_event = L"RECORDINGDONE-PROGRAM-" + std::to_wstring(::getpid());
        m_control = m_home + "/recorder-control";
        m_output = m_home + "/KIRVARECORDER_1_1.XML";
        m_env.set("KIRVA_RECORDER_EVENT", kirva::WideToUtf8(m_event).c_str());
        m_env.set("KIRVA_RECORDER_CONTROL", m_control.c_str());
        m_env.set("KIRVA_RECORDER_HEADLESS", "1");
        m_env.set("QT_QPA_PLATFORM", "offscreen");
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        std::ofstream(m_control).flush();
        m_done = kirva::kernel::NamedEvent::CreateAutoReset(m_event);
        ServeLoginSite();
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            if (kirva::testing::WaitForExit(m_pid, 10s) < 0) {
                ::kill(m_pid, SIGKILL);
                kirva::testing::WaitForExit(m_pid, 5s);
            }
        }
    }
    // The login site of the player's tests (testing/LoginSite.h), with the
    // form that sends the password and the pages that lead to the log-in.
    void ServeLoginSite()
    {
        m_server.handle("/", [](const HttpRequest&) { return Page("<a href=\"/login?user=a\">in</a>"); });
        m_server.handle("/to-form.html", [](const HttpRequest&) { return Page("<a href=\"/form.html\">log in</a>"); });
        m_server.handle("/form.html", [](const HttpRequest&) {
            return Page("<form method=\"post\" action=\"/login\"><input id=\"user\" name=\"user\">"
                        "<input id=\"pw\" type=\"password\" name=\"pw\">"
                        "<input id=\"send\" type=\"submit\" value=\"in\"></form>");
        });
        kirva::testing::LoginSite{Page,
                                  {{"/members.html", "<a id=\"deep\" href=\"/members/deep.html\">deep</a>"},
                                   {"/members/deep.html", "the end"}},
                                  kPassword}
            .serve(m_server);
        // A log-in that only a confirm answered with OK leads to: the crawler
        // finds no link to it.
        m_server.handle("/to-ask.html", [](const HttpRequest&) { return Page("<a href=\"/ask.html\">ask</a>"); });
        m_server.handle("/ask.html", [](const HttpRequest&) {
            return Page("<a id=\"in\" href=\"#\" onclick=\"if (confirm('Log in?')) location = '/lo' + 'gin?user=a'; "
                        "return false;\" style=\"display:block;height:40px\">in</a>");
        });
    }
    void Launch(const std::string& startUrl, const std::string& options = "4")
    {
        m_pid = kirva::testing::Spawn(
            {KIRVA_RECORDER_PROGRAM, m_output, options, startUrl + "\n\"Members\"\nhost\\user\n"});
        ASSERT_GT(m_pid, 0);
    }
    // A command for the user stand-in; true once the program did it.
    bool Command(const std::string& line, std::chrono::milliseconds limit = 20s)
    {
        std::ofstream(m_control, std::ios::app) << line << "\n";
        ++m_commands;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream done(m_control + ".done");
            std::string last, n;
            while (std::getline(done, n))
                last = n;
            if (!last.empty() && std::stoi(last) >= m_commands)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The user clicks until the page follows: a page still loading is
    // blocked by the trapper, and a click it swallowed records nothing.
    bool ClickUntil(const std::string& selector, const std::string& path)
    {
        for (int i = 0; i < 20; ++i) {
            if (!Command("click 0 " + selector))
                return false;
            if (WaitFor([&] { return Requests(m_server, path) == 1; }, 1s))
                return true;
        }
        return false;
    }
    // Stop, pressed again while the tool bar keeps it disabled for a page
    // that still loads; true once the event was set.
    bool Stop()
    {
        for (int i = 0; i < 20; ++i) {
            if (!Command("button 210"))
                return false;
            if (m_done->Wait(1000) == WAIT_OBJECT_0)
                return true;
        }
        return false;
    }
    template <class F>
    bool WaitFor(F done, std::chrono::milliseconds limit = 20s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return done();
    }
    // kirva-scan from the start page, with the recording as its script: the
    // deep members' page answers only to the session the replay made.
    void ExpectReplayReachesTheMembers(const std::wstring& package, const std::string& start)
    {
        ASSERT_EQ(kirva::testing::ExitWithin(kirva::testing::Spawn({KIRVA_SCRIPT_TASK, "-RegServer"}), 60s), 0);
        const std::string scripts = m_home + "/scripts.xml";
        std::ofstream(scripts) << "<CCorviskScripts>" << kirva::WideToUtf8(package) << "</CCorviskScripts>";
        int output = -1;
        const pid_t scan = kirva::testing::Spawn({KIRVA_SCAN_PROGRAM, "--threads", "2", "--site-map",
                                                  m_home + "/replay.xkvt", "--scripts", scripts, m_server.url(start)},
                                                 &output);
        const std::string listing = kirva::testing::ReadAllWithin(output, 240s);
        EXPECT_EQ(kirva::testing::ExitWithin(scan, 20s), 0) << listing;
        EXPECT_NE(listing.find("STATUS 200 " + m_server.url("/members/deep.html") + "\n"), std::string::npos)
            << "reached only with the session the replay made\n"
            << listing;
    }
    std::wstring Recorded() const
    {
        const std::string bytes = ReadBytes(m_output);
        return kirva::Utf16LEToWide(bytes.data(), bytes.size());
    }

    // The program's output, crash file and registered parser are this test's
    // alone: an earlier test of the process leaves its own in its home.
    kirva::testing::TempHome m_ownHome;
    std::string m_home, m_control, m_output;
    std::wstring m_event;
    std::unique_ptr<kirva::kernel::NamedEvent> m_done;
    kirva::testing::ScopedEnvironment m_env;
    HttpTestServer m_server;
    pid_t m_pid = -1;
    int m_commands = 0;
};

TEST_F(RecorderProgram, StopWritesTheRecordingAndTheEventFollowsIt)
{
    Launch(m_server.url("/"));
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/") == 1; })) << "the browser opened the start page";
    ASSERT_TRUE(ClickUntil("a", "/members.html"));
    ASSERT_TRUE(ClickUntil("#deep", "/members/deep.html"));
    EXPECT_FALSE(m_done->Wait(0) == WAIT_OBJECT_0);
    ASSERT_TRUE(Stop());
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 0);
    m_pid = -1;
    const std::string bytes = ReadBytes(m_output);
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const std::wstring package = Recorded();
    const std::wstring start = kirva::AnsiToWide(m_server.url("/"));
    EXPECT_NE(package.find(L"<PackageName>Members</PackageName>"), std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + start + L"\"/>"), std::wstring::npos);
    EXPECT_EQ(RecorderSessionTest::Count(package, L"<SINGLECLICK"), 2) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<ELEMENTHASH>"), std::wstring::npos) << "option bit 4 hashes the clicks";
    EXPECT_NE(package.find(L"url=\"" + kirva::AnsiToWide(m_server.url("/members/deep.html")) + L"\""),
              std::wstring::npos)
        << kirva::WideToUtf8(package);
}

TEST_F(RecorderProgram, ClosingTheToolBarLeavesNoFileAndNoEvent)
{
    Launch(m_server.url("/"));
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/") == 1; }));
    ASSERT_TRUE(Command("close"));
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 0);
    m_pid = -1;
    EXPECT_NE(m_done->Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_NE(::access(m_output.c_str(), F_OK), 0);
}

TEST_F(RecorderProgram, ACrashEndsTheProgramThroughItsCrashFileWithoutFileOrEvent)
{
    Launch(m_server.url("/"));
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/") == 1; }));
    ::kill(m_pid, SIGSEGV);
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 3);
    m_pid = -1;
    EXPECT_TRUE(std::filesystem::exists(m_home + "/KirvaRecorder_ragnarok.log"));
    EXPECT_NE(m_done->Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_NE(::access(m_output.c_str(), F_OK), 0);
}

TEST_F(RecorderProgram, TheRecordedLoginReplaysInTheScan)
{
    Launch(m_server.url("/login?user=a"), "0");
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/members.html") == 1; }));
    ASSERT_TRUE(Stop());
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 0);
    m_pid = -1;
    const std::wstring package = Recorded();
    ASSERT_NE(package.find(L"<DOCUMENTCOMPLETE"), std::wstring::npos) << kirva::WideToUtf8(package);

    // The scan meets /login?user=a and plays the recording for it in the player.
    ExpectReplayReachesTheMembers(package, "/");
}

TEST_F(RecorderProgram, AConfirmAnsweredWhileRecordingIsReplayedInTheScan)
{
    Launch(m_server.url("/ask.html"), "0");
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/ask.html") == 1; }));
    // A click the trapper swallowed while the page loaded opens no dialog: again.
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        ASSERT_TRUE(Command("clickdialog 0 #in"));
        ASSERT_TRUE(Command("dialog accept"));
        answered = WaitFor([&] { return Requests(m_server, "/members.html") == 1; }, 1s);
    }
    ASSERT_TRUE(answered) << "the page went on once the confirm was answered";
    ASSERT_TRUE(Stop());
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 0);
    m_pid = -1;
    const std::wstring package = Recorded();
    const std::size_t click = package.find(L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE>");
    ASSERT_NE(click, std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_GT(package.find(L"<DIALOGCLICK ButtonId=\"1\" WindowTitle=\"Message from webpage\"/>"), click)
        << kirva::WideToUtf8(package);
    EXPECT_EQ(RecorderSessionTest::Count(package, L"<DIALOGCLICK"), 1) << kirva::WideToUtf8(package);

    // The player clicks, answers the confirm with OK and so logs in.
    ExpectReplayReachesTheMembers(package, "/to-ask.html");
}

// The clear password in a file, as the system's narrow text or UTF-16.
bool HoldsPassword(const std::string& bytes)
{
    const std::string wide = kirva::WideToUtf16LE(kirva::AnsiToWide(kPassword));
    return bytes.find(kPassword) != std::string::npos || bytes.find(wide) != std::string::npos;
}

TEST_F(RecorderProgram, ALoginTypedIntoTheFormIsRecordedWithItsPasswordEnciphered)
{
    Launch(m_server.url("/form.html"));
    ASSERT_TRUE(WaitFor([&] { return Requests(m_server, "/form.html") == 1; }));
    ASSERT_TRUE(Command("type 0 #user a"));
    ASSERT_TRUE(Command(std::string("type 0 #pw ") + kPassword));
    ASSERT_TRUE(ClickUntil("#send", "/members.html")) << "the form was sent with what was typed";
    ASSERT_TRUE(Stop());
    EXPECT_EQ(kirva::testing::WaitForExit(m_pid, 20s), 0);
    m_pid = -1;
    const std::wstring package = Recorded();
    const std::string text = kirva::WideToUtf8(package);
    EXPECT_EQ(RecorderSessionTest::Count(package, L"<SINGLECLICK"), 1) << text;
    EXPECT_NE(package.find(L"<ELEMENTTYPE>INPUT</ELEMENTTYPE>"), std::wstring::npos) << text;
    const std::size_t form = package.find(L"<Form");
    ASSERT_NE(form, std::wstring::npos) << text;
    EXPECT_LT(form, package.find(L"<SINGLECLICK")) << "the form is filled before its button is clicked\n" << text;
    EXPECT_NE(package.find(L">a</TextInput>"), std::wstring::npos) << text;
    const std::size_t marker = package.find(L">UCPSD_FU");
    ASSERT_NE(marker, std::wstring::npos) << text;
    const std::size_t start = marker + 9, end = package.find(L'<', start);
    CStdStr clear;
    kirva::crypt::CCrypto crypto;
    ASSERT_TRUE(crypto.decryptString(package.substr(start, end - start), clear));
    EXPECT_EQ(clear, kirva::AnsiToWide(kPassword));
    // Only the user's own typing (the command file of the stand-in) holds it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home)) {
        if (entry.is_regular_file() && entry.path().string().rfind(m_control, 0) != 0) {
            EXPECT_FALSE(HoldsPassword(ReadBytes(entry.path().string()))) << entry.path();
        }
    }
    // The player fills the form with the deciphered password and sends it: a
    // start page that links only to the form leaves the session to the replay.
    ExpectReplayReachesTheMembers(package, "/to-form.html");
}

TEST_F(ChromiumSession, AClickThatOpensAWindowIsFollowedByThatWindowsSteps)
{
    StartChromium("/opener.html");
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    ClickOn("#pop");
    ASSERT_TRUE(PumpFor([&] {
        return Package().find(L"<DOCUMENTCOMPLETE TargetID=\"1\"") != std::wstring::npos;
    })) << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    const std::size_t click = package.find(L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE>");
    ASSERT_NE(click, std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_GT(package.find(L"<DOCUMENTCOMPLETE TargetID=\"1\" url=\"" + kirva::AnsiToWide(m_server.url("/popup.html"))),
              click);
    ASSERT_NE(session->table()->FindInIndex(L"1"), nullptr);
    EXPECT_EQ(session->table()->FindInIndex(L"2"), nullptr);
}

TEST_F(ChromiumSession, ACorviskRecordingWritesThePostedFormAsTarget)
{
    StartChromium("/form.html", kCorviskAccount);
    ASSERT_TRUE(PumpFor([&] { return PageMode() == 1; }));
    ClickOn("#send");
    ASSERT_TRUE(PumpFor([&] { return Requests(m_server, "/login") == 1 && Package().find(L"<TARGETURL>") != std::wstring::npos; }))
        << kirva::WideToUtf8(Package());
    const std::wstring package = Package();
    EXPECT_NE(package.find(L"<TARGETURL>" + kirva::AnsiToWide(m_server.url("/login")) + L"?user=a</TARGETURL>"),
              std::wstring::npos)
        << kirva::WideToUtf8(package);
    EXPECT_EQ(Count(package, L"<TARGETURL>"), 1);
}

}  // namespace
}  // namespace dralcet::recorder::testing
