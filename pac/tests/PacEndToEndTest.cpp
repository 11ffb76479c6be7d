// The web access loads the built libkirva_pac.so and sends its requests
// through the proxy the library names: first a static proxy of the registry,
// then the answer of a proxy script that the web access never saw itself.
#include "common/runtime/Registry.h"
#include "common/webio/tests/WebIOTestSupport.h"
#include "testing/HttpTestProxy.h"

#include <dlfcn.h>

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

namespace {

class PacEndToEndTest : public webio_test::WebIOTest
{
protected:
    static void SetUpTestSuite()
    {
        // Kept loaded for the rest of the program: the library's run time keeps
        // its state for good, and once unloaded the leak check would count it.
        static void* const keep = ::dlopen(KIRVA_PAC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(keep, nullptr) << ::dlerror();
    }
    void SetUp() override
    {
        WebIOTest::SetUp();
        CWebIO::setPacLibraryName(KIRVA_PAC_LIBRARY);
        CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(1); });
        ::setenv("KIRVA_MOZILLA_PROFILES", (m_home.path() + "/no-profiles").c_str(), 1);
        m_site.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, "through the proxy"); });
    }
    void TearDown() override
    {
        WebIOTest::TearDown();
        CWebIO::setPacLibraryName(kPacLibraryName);
        ::unsetenv("KIRVA_MOZILLA_PROFILES");
    }

    void InternetSettings(DWORD proxyEnable, const std::string& server, const std::string& scriptUrl)
    {
        CRegistry key(L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", kirva::reg::KEY_ALL_ACCESS,
                      kirva::reg::HKEY_CURRENT_USER);
        ASSERT_TRUE(key.Open());
        key.setDword(L"ProxyEnable", proxyEnable);
        key.setString(L"ProxyServer", kirva::AnsiToWide(server));
        key.setString(L"AutoConfigURL", kirva::AnsiToWide(scriptUrl));
    }

    // A fresh web access (so a fresh look-up) fetches the page.
    void ExpectPageThroughProxy(std::size_t proxiedBefore)
    {
        CWebIO::closeAllConnections();
        ASSERT_TRUE(Init());
        auto sent = webio_test::Send(m_site.url("/page"));
        ASSERT_EQ(sent->status, 200u) << kirva::WideToAnsi(sent->errorText);
        EXPECT_EQ(webio_test::ReadBody(sent->get()).bytes, "through the proxy");
        ASSERT_EQ(m_proxy.requestCount(), proxiedBefore + 1);
        EXPECT_EQ(m_proxy.requests().back().target, m_site.url("/page"));
    }

    kirva::testing::HttpTestServer m_site;
    kirva::testing::HttpTestProxy m_proxy;
};

}  // namespace

TEST_F(PacEndToEndTest, StaticProxyThenScriptAnswer)
{
    const std::string script = "function FindProxyForURL(url, host) { return 'PROXY " + m_proxy.authority() + "'; }";
    m_site.handle("/wpad.dat", [script](const HttpRequest&) { return HttpResponse::text(200, script); });

    InternetSettings(1, m_proxy.authority(), m_site.url("/wpad.dat"));
    ExpectPageThroughProxy(0);

    InternetSettings(0, "", m_site.url("/wpad.dat"));
    ExpectPageThroughProxy(1);
    // The script came straight from the server, once.
    std::size_t downloads = 0;
    for (const auto& request : m_site.requests())
        downloads += request.path == "/wpad.dat";
    EXPECT_EQ(downloads, 1u);
}
