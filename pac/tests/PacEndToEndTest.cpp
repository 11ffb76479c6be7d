// The web access loads the built libkirva_pac.so and sends its requests
// through the proxy the library names: a static proxy of the registry, and
// the answer of a proxy script that the web access never saw itself.
#include "common/runtime/Registry.h"
#include "common/webio/tests/WebIOTestSupport.h"
#include "testing/HttpTestProxy.h"

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

namespace {

class PacEndToEndTest : public webio_test::WebIOTest
{
protected:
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

    void InternetSettings(const wchar_t* name, const CStdStr& value, DWORD proxyEnable)
    {
        CRegistry key(L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", kirva::reg::KEY_ALL_ACCESS,
                      kirva::reg::HKEY_CURRENT_USER);
        ASSERT_TRUE(key.Open());
        key.setDword(L"ProxyEnable", proxyEnable);
        key.setString(name, value);
    }

    void ExpectPageThroughProxy()
    {
        ASSERT_TRUE(Init());
        auto sent = webio_test::Send(m_site.url("/page"));
        ASSERT_EQ(sent->status, 200u) << kirva::WideToAnsi(sent->errorText);
        EXPECT_EQ(webio_test::ReadBody(sent->get()).bytes, "through the proxy");
        ASSERT_EQ(m_proxy.requestCount(), 1u);
        EXPECT_EQ(m_proxy.requests().at(0).target, m_site.url("/page"));
    }

    kirva::testing::HttpTestServer m_site;
    kirva::testing::HttpTestProxy m_proxy;
};

}  // namespace

TEST_F(PacEndToEndTest, StaticProxyOfTheRegistry)
{
    InternetSettings(L"ProxyServer", kirva::AnsiToWide(m_proxy.authority()), 1);
    ExpectPageThroughProxy();
}

TEST_F(PacEndToEndTest, AnswerOfTheProxyScript)
{
    const std::string script = "function FindProxyForURL(url, host) { return 'PROXY " + m_proxy.authority() + "'; }";
    m_site.handle("/wpad.dat", [script](const HttpRequest&) { return HttpResponse::text(200, script); });
    InternetSettings(L"AutoConfigURL", kirva::AnsiToWide(m_site.url("/wpad.dat")), 0);
    ExpectPageThroughProxy();
    // The script itself came straight from the server.
    EXPECT_EQ(m_site.requests().at(0).path, "/wpad.dat");
}
