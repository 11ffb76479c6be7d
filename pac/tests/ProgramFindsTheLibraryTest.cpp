// The programs load libkirva_pac.so from where the build and the install put
// it, and say so when they cannot: kirva-scan, with nothing but a proxy script
// address in the system's settings, sends its requests through the proxy the
// script names.
#include "common/runtime/Registry.h"
#include "common/webio/AutoProxy.h"
#include "common/webio/tests/WebIOTestSupport.h"
#include "testing/HttpTestProxy.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <set>

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

namespace {

class ProgramFindsTheLibrary : public webio_test::WebIOTest
{
protected:
    void InternetSettings(const std::string& scriptUrl)
    {
        CRegistry key(L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", kirva::reg::KEY_ALL_ACCESS,
                      kirva::reg::HKEY_CURRENT_USER);
        ASSERT_TRUE(key.Open());
        key.setDword(L"ProxyEnable", 0);
        key.setString(L"AutoConfigURL", kirva::AnsiToWide(scriptUrl));
    }
};

}  // namespace

TEST_F(ProgramFindsTheLibrary, ScanGoesThroughTheProxyItsScriptNames)
{
    kirva::testing::HttpTestServer site;
    kirva::testing::HttpTestServer scripts;
    kirva::testing::HttpTestProxy proxy;
    site.handle("/", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><body><a href=\"/a.html\">a</a></body></html>");
    });
    site.handle("/a.html", [](const HttpRequest&) { return HttpResponse::text(200, "<html><body>a</body></html>"); });
    const std::string script =
        "function FindProxyForURL(url, host) { return 'PROXY " + proxy.authority() + "; DIRECT'; }";
    scripts.handle("/wpad.dat", [script](const HttpRequest&) {
        return HttpResponse::text(200, script, "application/x-ns-proxy-autoconfig");
    });
    InternetSettings(scripts.url("/wpad.dat"));

    int output = -1;
    const pid_t pid = kirva::testing::Spawn(
        {KIRVA_SCAN_PROGRAM, "--threads", "2", "--site-map", m_home.path() + "/scan.xkvt", site.url("/")}, &output);
    ASSERT_GT(pid, 0);
    const std::string text = kirva::testing::ReadAll(output);
    EXPECT_EQ(kirva::testing::ExitStatus(pid), 0) << text;
    EXPECT_NE(text.find("STATUS 200 " + site.url("/a.html")), std::string::npos) << text;

    std::set<std::string> proxied;
    for (const auto& request : proxy.requests())
        proxied.insert(request.target);
    EXPECT_TRUE(proxied.count(site.url("/")) && proxied.count(site.url("/a.html"))) << text;
    // The script itself is fetched directly.
    EXPECT_EQ(scripts.requestCount(), 1u);
    EXPECT_FALSE(proxied.count(scripts.url("/wpad.dat")));
}

TEST_F(ProgramFindsTheLibrary, ALibraryThatCannotBeLoadedIsAWarning)
{
    kirva::testing::LogCapture log;
    for (const std::string name : {"libkirva_pac_absent.so", "/nowhere/libkirva_pac.so"}) {
        CAutoProxy autoProxy(name);
        CStdStr proxy, bypass;
        EXPECT_FALSE(autoProxy.resolve(L"http://127.0.0.1/", proxy, bypass)) << name;
        EXPECT_EQ(autoProxy.state(), PacFailed) << name;
        EXPECT_TRUE(log.contains(kirva::log::WARNING, kirva::AnsiToWide(name))) << name;
    }
}

