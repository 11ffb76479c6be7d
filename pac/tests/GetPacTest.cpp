// The outcomes of get_pac: static settings, proxy script answers, missing
// settings, a script engine that is not set up, discovery and download
// failures, hostile scripts, and several threads at once.
#include "PacTestSupport.h"

#include "pac/KirvaAutoProxy.h"
#include "platform/core/TextConv.h"

#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace pac_test;
using kirva::pac::GetPac;

namespace {

// What one call left in the caller's variables; they start with values that
// show what was written (the incoming state is nonsense on purpose).
struct Outcome
{
    bool result = false;
    std::wstring proxy = L"keep-proxy";
    std::wstring bypass = L"keep-bypass";
    std::int32_t state = 77;
};

Outcome Ask(const wchar_t* url = L"http://www.site.test/a/b.html")
{
    Outcome outcome;
    outcome.result = GetPac(url, outcome.proxy, outcome.bypass, &outcome.state);
    return outcome;
}

class GetPacTest : public PacTest
{
protected:
    // Back to no settings and no script, between the cases of a table.
    void Reset()
    {
        kirva::pac::UnloadPac();
        kirva::reg::RegDeleteTree(kirva::reg::HKEY_CURRENT_USER, kInternetSettings);
        std::filesystem::remove_all(m_profiles);
        std::filesystem::create_directories(m_profiles);
        m_scriptUrl.clear();
        m_discoveries = 0;
        m_log.clear();
    }
};

constexpr const char* kPrefs = R"(user_pref("network.proxy.http", " h ");
user_pref("network.proxy.http_port", %PORT%);
user_pref("network.proxy.no_proxies_on", "a,b");
user_pref("network.proxy.type", 1);
)";

std::string UserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "";
}

std::string Prefs(const std::string& port)
{
    std::string text = kPrefs;
    text.replace(text.find("%PORT%"), 6, port);
    return text;
}

}  // namespace

TEST_F(GetPacTest, StaticSettingsGiveStateThree)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::wstring proxy, bypass;
    };
    const Case cases[] = {
        {"registry list", [] { SetInternetSettings(1, L"http=p1:80;https=p2:443", L"<local>"); }, L"p1:80", L"<local>"},
        {"registry plain", [] { SetInternetSettings(1, L"p3:8080"); }, L"p3:8080", L""},
        {"mozilla port", [this] { WriteProfile("x1.default", Prefs("8080")); }, L"h:8080", L"a;b"},
        {"mozilla port 0", [this] { WriteProfile("x1.default", Prefs("0")); }, L"h", L"a;b"},
        {"mozilla profile of the user", [this] { WriteProfile("x2.other", Prefs("1"));
                                                 WriteProfile("x3." + UserName(), Prefs("3128")); },
         L"h:3128", L"a;b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.setUp();
        const Outcome outcome = Ask();
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.state, PacStaticProxy);
        EXPECT_EQ(outcome.proxy, c.proxy);
        EXPECT_EQ(outcome.bypass, c.bypass);
    }
}

TEST_F(GetPacTest, NoReadableSettingsGiveStateZeroAndNoScript)
{
    ServeScript("function FindProxyForURL(url, host) { return 'PROXY p:80'; }");
    const Outcome outcome = Ask();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.state, PacNothingYet);
    EXPECT_EQ(outcome.proxy, L"keep-proxy");
    EXPECT_EQ(outcome.bypass, L"keep-bypass");
}

TEST_F(GetPacTest, DisabledRegistryProxyAsksTheScriptAndSkipsMozilla)
{
    SetInternetSettings(0, L"p9:99", L"x");
    WriteProfile("x1.default", Prefs("8080"));
    ServeScript("function FindProxyForURL(url, host) { return 'PROXY p:80;'; }");
    const Outcome outcome = Ask();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.state, PacScriptProxy);
    EXPECT_EQ(outcome.proxy, L" p:80");
    EXPECT_EQ(outcome.bypass, L"");
    EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"No proxy information found in registry or mozilla prefs.js file."));
    EXPECT_FALSE(m_log.contains(kirva::log::TRACE, L"Entering get_proxy_from_jsfile"));
}

TEST_F(GetPacTest, ScriptAnswers)
{
    struct Case
    {
        const char* body;
        bool answered;
        std::wstring proxy;
    };
    const Case cases[] = {
        {"return 'PROXY p:80;';", true, L" p:80"},
        {"return 'DIRECT';", true, L"DIRECT"},
        {"return 'PROXY a:8080; PROXY b:8080';", true, L" a:8080; PROXY b:8080"},
        {"return ' \\tPROXY ' + host + ':1 ;\\t';", true, L" www.site.test:1"},
        {"return url == 'http://www.site.test/a/b.html' ? 'DIRECT' : 'PROXY wrong:1';", true, L"DIRECT"},
        {"return '';", false, L""},
        {"return undefined;", false, L""},
        {"throw new Error('no');", false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Reset();
        SetInternetSettings(0, L"");
        ServeScript(std::string("function FindProxyForURL(url, host) { ") + c.body + " }");
        const Outcome outcome = Ask();
        EXPECT_TRUE(outcome.result);
        if (c.answered) {
            EXPECT_EQ(outcome.state, PacScriptProxy);
            EXPECT_EQ(outcome.proxy, c.proxy);
            EXPECT_EQ(outcome.bypass, L"");
        } else {
            EXPECT_EQ(outcome.state, PacDirect);
            EXPECT_EQ(outcome.proxy, L"keep-proxy");
            EXPECT_EQ(outcome.bypass, L"keep-bypass");
            EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"No proxy information was returned for the specified URL."));
        }
    }
}

// A script the engine cannot set up leaves the caller's variables alone, on
// every call; the script is downloaded once all the same.
TEST_F(GetPacTest, RejectedScriptWritesNothing)
{
    const char* scripts[] = {
        "function FindProxyForURL(url, host) {",
        "var notTheFunction = 1;",
        "for (;;) {}",
        "var s = 'x'; for (;;) s += s;",
        "for (;;) { try { for (;;) {} } catch (e) {} }",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Reset();
        SetInternetSettings(1, L"p3:8080");
        m_server.clearRequests();
        ServeScript(script);
        for (int call = 0; call < 2; ++call) {
            const Outcome outcome = Ask();
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(outcome.state, 77);
            EXPECT_EQ(outcome.proxy, L"keep-proxy");
            EXPECT_EQ(outcome.bypass, L"keep-bypass");
        }
        EXPECT_TRUE(m_log.containsError(
            L"CKirvaAutoProxy attempted to configure the WPAD PAC file but failed with error code 2F86."));
        EXPECT_EQ(m_server.requestCount(), 1u);
    }
}

// An interpreter that cannot start (here: no room for its own objects) is an
// engine that is not set up: nothing written, no discovery, tried again next time.
TEST_F(GetPacTest, UnavailableEngineWritesNothing)
{
    kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), 16u << 10});
    SetInternetSettings(1, L"p3:8080");
    ServeScript("function FindProxyForURL(url, host) { return 'DIRECT'; }");
    for (int call = 0; call < 2; ++call) {
        const Outcome outcome = Ask();
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.state, 77);
        EXPECT_EQ(outcome.proxy, L"keep-proxy");
        EXPECT_EQ(outcome.bypass, L"keep-bypass");
    }
    EXPECT_EQ(m_discoveries, 0);

    kirva::pac::SetScriptLimits({std::chrono::milliseconds(300), 4u << 20});
    const Outcome outcome = Ask();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.state, PacStaticProxy);
}

// A run that goes past its time or memory is stopped and gives no answer; the
// same engine answers the next question.
TEST_F(GetPacTest, HostileQuestionsAreStopped)
{
    SetInternetSettings(0, L"");
    ServeScript(R"(function FindProxyForURL(url, host) {
        if (host == 'loop.test') for (;;) {}
        if (host == 'catch.test') for (;;) { try { for (;;) {} } catch (e) {} }
        if (host == 'string.test') { var s = 'x'; for (;;) s += s; }
        if (host == 'objects.test') { var a = []; for (;;) a.push({n: a.length}); }
        if (host == 'repeat.test') return 'x'.repeat(1 << 30);
        if (host == 'regex.test') for (;;) /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');
        return 'DIRECT';
    })");
    for (const wchar_t* url : {L"http://loop.test/", L"http://catch.test/", L"http://string.test/",
                               L"http://objects.test/", L"http://repeat.test/", L"http://regex.test/"}) {
        SCOPED_TRACE(kirva::WideToAnsi(url));
        const Outcome stopped = Ask(url);
        EXPECT_TRUE(stopped.result);
        EXPECT_EQ(stopped.state, PacDirect);
        EXPECT_EQ(stopped.proxy, L"keep-proxy");
        const Outcome next = Ask();
        EXPECT_EQ(next.state, PacScriptProxy);
        EXPECT_EQ(next.proxy, L"DIRECT");
    }
}

TEST_F(GetPacTest, FailedDiscoveryLeavesStaticSettingsWorking)
{
    SetInternetSettings(0, L"");
    Outcome outcome = Ask();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.state, PacDirect);
    EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"DetectAutoProxyUrl failed with error code 2F94"));
    // The thread is set up now: no second discovery.
    outcome = Ask();
    EXPECT_EQ(outcome.state, PacDirect);
    EXPECT_EQ(m_discoveries, 1);

    SetInternetSettings(1, L"p3:8080");
    outcome = Ask();
    EXPECT_EQ(outcome.state, PacStaticProxy);
    EXPECT_EQ(outcome.proxy, L"p3:8080");
}

TEST_F(GetPacTest, FailedDownloadGivesNoScript)
{
    SetInternetSettings(0, L"");
    m_scriptUrl = m_server.url("/missing.dat");
    const Outcome outcome = Ask();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.state, PacDirect);
    EXPECT_TRUE(m_log.contains(kirva::log::TRACE,
                               L"Failed to download the WPAD javascript file.  This is a network configuration error."));
}

// Each thread has its own engine; discovery and download happen once.
TEST_F(GetPacTest, ThreadsShareOneDownload)
{
    SetInternetSettings(0, L"");
    ServeScript("function FindProxyForURL(url, host) { return 'PROXY ' + host + ':80'; }");
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&answered, t] {
            for (int i = 0; i < 5; ++i) {
                const std::wstring host = L"h" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L".test";
                Outcome outcome;
                if (GetPac((L"http://" + host + L"/").c_str(), outcome.proxy, outcome.bypass, &outcome.state) &&
                    outcome.state == PacScriptProxy && outcome.proxy == L" " + host + L":80")
                    ++answered;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(m_discoveries, 1);
    EXPECT_EQ(m_server.requestCount(), 1u);
}

// The helper functions a script may call, with the pinned names only.
TEST_F(GetPacTest, ScriptHelpers)
{
    SetInternetSettings(0, L"");
    ServeScript(R"(function FindProxyForURL(url, host) {
        return 'PROXY ' + [
            isPlainHostName('intranet'), isPlainHostName('www.x.test'),
            dnsDomainIs('www.x.test', '.x.test'), dnsDomainIs('www.y.test', '.x.test'),
            localHostOrDomainIs('www', 'www.x.test'), localHostOrDomainIs('ww', 'www.x.test'),
            dnsDomainLevels('a.b.c'), shExpMatch(url, '*/a/*.html'), shExpMatch('a.b', 'a?c'),
            dnsResolve('pac-proxy.test'), dnsResolve('nohost.test'), myIpAddress(),
            isResolvable('pac-proxy.test'), isResolvable('nohost.test'),
            isInNet('pac-proxy.test', '10.1.0.0', '255.255.0.0'), isInNet('10.2.0.1', '10.1.0.0', '255.255.0.0'),
            isInNet('nohost.test', '0.0.0.0', '0.0.0.0'),
            weekdayRange('SUN', 'SAT'), dateRange('JAN', 'DEC'), timeRange(0, 24), typeof Duktape
        ].join(',');
    })");
    const Outcome outcome = Ask();
    EXPECT_EQ(outcome.state, PacScriptProxy);
    EXPECT_EQ(outcome.proxy, L" true,false,true,false,true,false,2,true,false,10.1.2.3,,10.9.9.9,true,false,true,false,"
                             L"false,true,true,true,undefined");
    for (const auto& name : AskedNames())
        EXPECT_TRUE(name == "pac-proxy.test" || name == "nohost.test" || name == "pachost") << name;
}

TEST(TidyProxyAnswer, Rules)
{
    const std::pair<const char*, const char*> cases[] = {
        {"PROXY p:80;", " p:80"},
        {"DIRECT", "DIRECT"},
        {"  \t DIRECT ;; ", "DIRECT"},
        {"PROXY a:8080; PROXY b:8080", " a:8080; PROXY b:8080"},
        {"PROXY\ta:1", "\ta:1"},
        {";;", ""},
        {"", ""},
    };
    for (const auto& [answer, tidied] : cases)
        EXPECT_EQ(kirva::pac::TidyProxyAnswer(answer), tidied) << answer;
}
