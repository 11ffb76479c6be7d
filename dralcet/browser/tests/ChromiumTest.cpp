// Headless Chromium started by the launcher and driven over the pipe, with
// pages from a loopback server. One browser serves the whole fixture.
#include "dralcet/browser/Browser.h"

#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dralcet::browser;
using kirva::kernel::ThreadMessageQueue;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

namespace {

bool Has(const std::vector<std::string>& args, const std::string& arg)
{
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// Waits for the process to end; false when it is still there after `timeout`.
bool Reaped(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

TEST(ChromiumLaunch, FlagsFollowVisibilityDisplayAndUser)
{
    struct Case
    {
        bool visible;
        const char* display;
        bool headless;
    };
    for (const Case& c : {Case{false, nullptr, true}, Case{false, ":5", true}, Case{true, nullptr, true},
                          Case{true, ":5", false}}) {
        kirva::testing::ScopedEnvironment env("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", nullptr);
        LaunchOptions options;
        options.visible = c.visible;
        const auto args = ChromiumProcess::Arguments(options, "/tmp/profile");
        SCOPED_TRACE(std::string("visible ") + (c.visible ? "yes" : "no") + ", display " + (c.display ? c.display : "-"));
        EXPECT_EQ(Has(args, "--headless=new"), c.headless);
        EXPECT_EQ(Has(args, "--no-sandbox"), ::geteuid() == 0);
        for (const char* flag : {"--remote-debugging-pipe", "--user-data-dir=/tmp/profile", "--no-first-run",
                                 "--no-default-browser-check", "--disable-background-networking",
                                 "--disable-site-isolation-trials"})
            EXPECT_TRUE(Has(args, flag)) << flag;
    }
}

TEST(ChromiumLaunch, BinaryComesFromTheOptionsThenTheEnvironment)
{
    kirva::testing::ScopedEnvironment env("KIRVA_CHROMIUM", nullptr);
    EXPECT_EQ(ChromiumProcess::BinaryFor({}), "/usr/bin/chromium");
    env.set("KIRVA_CHROMIUM", "/opt/other/chrome");
    EXPECT_EQ(ChromiumProcess::BinaryFor({}), "/opt/other/chrome");
    LaunchOptions options;
    options.binary = "/x/y";
    EXPECT_EQ(ChromiumProcess::BinaryFor(options), "/x/y");
}

TEST(ChromiumLaunch, MissingOrDyingBinaryFailsAtOnce)
{
    ThreadMessageQueue queue;
    std::string error;
    LaunchOptions missing;
    missing.binary = "/nonexistent/chromium";
    EXPECT_FALSE(Browser::Start(missing, error));
    EXPECT_EQ(error, "no browser program at /nonexistent/chromium");

    // A program that ends at once closes the pipe: the start fails without
    // waiting for its time-out (a minute here).
    LaunchOptions dying;
    dying.binary = "/bin/true";
    EXPECT_FALSE(Browser::Start(dying, error, 60s));
    EXPECT_EQ(error, "Target.setDiscoverTargets: the browser's pipe is closed");
}

TEST(ChromiumLaunch, BrowserDiesWithTheThreadThatStartedIt)
{
    pid_t pid = -1;
    std::string profile;
    std::thread starter([&] {
        std::string error;
        auto process = ChromiumProcess::Launch({}, error);
        ASSERT_TRUE(process) << error;
        pid = process->pid();
        profile = process->profileFolder();
        // The death signal is set by the guard between spawn and exec: wait
        // until the browser itself runs before this thread goes.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe.filename() != "setpriv" && exe.filename() != "dash" && exe.filename() != "bash")
                break;
            std::this_thread::sleep_for(5ms);
        }
        process.release();  // the owner goes without cleaning up, as a killed player would
    });
    starter.join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(Reaped(pid, 10s));
    std::filesystem::remove_all(profile);
}

class Chromium : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_queue = new ThreadMessageQueue;
        std::string error;
        s_browser = Browser::Start({}, error).release();
        ASSERT_TRUE(s_browser) << error;
        s_server = new HttpTestServer;
        s_server->handle("/page", [](const auto&) {
            return HttpResponse::text(200, "<html><head><title>Local page</title></head><body>hi</body></html>");
        });
    }
    static void TearDownTestSuite()
    {
        delete s_browser;
        delete s_server;
        delete s_queue;
    }
    void SetUp() override
    {
        if (!s_browser)
            GTEST_SKIP() << "no browser";
    }
    std::optional<Json> Evaluate(const std::string& expression)
    {
        auto answer = s_browser->client().Call("Runtime.evaluate",
                                               {{"expression", expression}, {"returnByValue", true}},
                                               s_browser->firstSession());
        if (!answer)
            return std::nullopt;
        return (*answer)["result"]["value"];
    }
    static ThreadMessageQueue* s_queue;
    static Browser* s_browser;
    static HttpTestServer* s_server;
};
ThreadMessageQueue* Chromium::s_queue = nullptr;
Browser* Chromium::s_browser = nullptr;
HttpTestServer* Chromium::s_server = nullptr;

TEST_F(Chromium, LocalPageLoadsAndEvaluates)
{
    const std::string url = s_server->url("/page");
    ASSERT_TRUE(s_browser->client().Call("Page.navigate", {{"url", url}}, s_browser->firstSession()));
    EXPECT_TRUE(WaitForEvent(*s_queue,
                             [&](const Json& e) {
                                 return e.value("method", "") == "Page.loadEventFired" &&
                                        e.value("sessionId", "") == s_browser->firstSession();
                             },
                             10s));
    EXPECT_EQ(Evaluate("document.title"), Json("Local page"));
    EXPECT_EQ(Evaluate("location.href"), Json(url));
    const auto requests = s_server->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/page");
}

TEST_F(Chromium, UnknownMethodIsAnErrorNotAHang)
{
    std::string error;
    EXPECT_FALSE(s_browser->client().Call("No.suchMethod", Json::object(), {}, 10s, &error));
    EXPECT_NE(error.find("No.suchMethod"), std::string::npos) << error;
    EXPECT_TRUE(s_browser->client().Call("Browser.getVersion"));
}

TEST(ChromiumShut, ProcessEndsAndProfileIsRemoved)
{
    ThreadMessageQueue queue;
    std::string error;
    auto browser = Browser::Start({}, error);
    ASSERT_TRUE(browser) << error;
    const std::string profile = browser->process().profileFolder();
    const pid_t pid = browser->process().pid();
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    browser->Shut();
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_EQ(::kill(pid, 0), -1);
}
