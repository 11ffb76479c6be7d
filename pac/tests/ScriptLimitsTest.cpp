// The limits of a proxy script hold whatever the script does: built-in calls
// that run long inside the interpreter are stopped at the time limit (the
// request goes direct, with a warning) and the next question is answered; the
// script's download ends at its size and time limits and leaves no more on
// disk than the size limit.
#include "PacTestSupport.h"

#include "pac/KirvaAutoProxy.h"
#include "platform/core/TextConv.h"
#include "testing/SocketStream.h"

#include <sys/stat.h>

using namespace pac_test;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::SocketStream;

namespace {

struct Outcome
{
    bool result = false;
    std::wstring proxy = L"keep-proxy";
    std::wstring bypass;
    std::int32_t state = 77;
};

Outcome Ask(const std::wstring& url)
{
    Outcome outcome;
    outcome.result = kirva::pac::GetPac(url.c_str(), outcome.proxy, outcome.bypass, &outcome.state);
    return outcome;
}

long long FileSize(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

class ScriptLimitsTest : public PacTest
{
};

}  // namespace

// Each host makes the script spend its time in one built-in call (or in a
// loop that catches the interpreter's own stops); the heap is large enough
// that none of them runs out of memory first.
TEST_F(ScriptLimitsTest, LongBuiltInCallsAreStoppedAtTheLimit)
{
    kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), 32u << 20});
    SetInternetSettings(0, L"");
    ServeScript(R"(function FindProxyForURL(url, host) {
        var a = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';
        if (host == 'join.test') return Array(1 << 24).join('ab').length + '';
        if (host == 'catch-regex.test')
            for (;;) { try { /(a+)+b/.test(a + a); } catch (e) {} }
        if (host == 'sort.test') {
            var n = []; for (var i = 0; i < 300000; ++i) n.push((i * 7919) % 300007);
            for (;;) n.sort(function (x, y) { return x - y; });
        }
        if (host == 'tostring.test') {
            var o = {toString: function () { for (;;) {} }};
            return [o, o].join();
        }
        return 'DIRECT';
    })");
    const char* hosts[] = {"join.test", "catch-regex.test", "sort.test", "tostring.test"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        m_log.clear();
        const std::wstring url = L"http://" + kirva::AnsiToWide(host) + L"/";
        const Outcome stopped = Ask(url);
        EXPECT_TRUE(stopped.result);
        EXPECT_EQ(stopped.state, PacDirect);
        EXPECT_EQ(stopped.proxy, L"keep-proxy");
        EXPECT_TRUE(m_log.contains(kirva::log::WARNING, L"The proxy script ran past its limit of 300 ms for " + url));
        const Outcome next = Ask(L"http://www.site.test/");
        EXPECT_EQ(next.state, PacScriptProxy);
        EXPECT_EQ(next.proxy, L"DIRECT");
    }
    // One download served every restart of the interpreter.
    EXPECT_EQ(m_server.requestCount(), 1u);
}

// A script whose own first run (outside FindProxyForURL) runs on is refused
// like any script that fails.
TEST_F(ScriptLimitsTest, ScriptThatRunsOnWhenLoadedIsRefused)
{
    kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), 32u << 20});
    SetInternetSettings(0, L"");
    ServeScript("var s = Array(1 << 24).join('ab'); function FindProxyForURL(url, host) { return 'DIRECT'; }");
    const Outcome outcome = Ask(L"http://www.site.test/");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.state, 77);
    EXPECT_TRUE(m_log.containsError(
        L"CKirvaAutoProxy attempted to configure the WPAD PAC file but failed with error code 2F86."));
}

// Bodies that never end, trickle, or pass the size limit: the download stops,
// the script file stays empty and the lookups go on without a script.
TEST_F(ScriptLimitsTest, DownloadsEndAtTheirLimits)
{
    constexpr std::size_t kLimit = 4u << 20;
    const std::string script = "function FindProxyForURL(url, host) { return 'PROXY p:1'; }\n";
    struct Case
    {
        const char* name;
        std::function<HttpResponse(const HttpRequest&)> serve;
    };
    const Case cases[] = {
        {"endless",
         [script](const HttpRequest&) {
             HttpResponse response;
             response.takeOver = [script](SocketStream& stream) {
                 if (!stream.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + script))
                     return;
                 const std::string comment = "//" + std::string(65533, 'x') + "\n";
                 while (stream.write(comment)) {
                 }
             };
             return response;
         }},
        {"over the limit", [script](const HttpRequest&) { return HttpResponse::text(200, script + std::string(kLimit, ' ')); }},
        {"trickle",
         [script](const HttpRequest&) {
             HttpResponse response = HttpResponse::text(200, script + std::string(4096, ' '));
             response.declaredLength = std::size_t{10} << 30;
             response.pieceSize = 16;
             response.pieceDelay = std::chrono::milliseconds(20);
             return response;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kirva::pac::UnloadPac();
        kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), kLimit, std::chrono::milliseconds(1000)});
        SetInternetSettings(0, L"");
        m_log.clear();
        m_server.handle("/wpad.dat", c.serve);
        m_scriptUrl = m_server.url("/wpad.dat");
        const Outcome outcome = Ask(L"http://www.site.test/");
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.state, PacDirect);
        EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"Failed to download the WPAD javascript file."));
        EXPECT_EQ(FileSize(kirva::pac::CJSProxyWrap::instance().scriptFile()), 0);
    }
    // Within the limits the same script is taken.
    kirva::pac::UnloadPac();
    ServeScript(script + std::string(64 * 1024, ' '));
    const Outcome outcome = Ask(L"http://www.site.test/");
    EXPECT_EQ(outcome.state, PacScriptProxy);
    EXPECT_EQ(outcome.proxy, L" p:1");
}
