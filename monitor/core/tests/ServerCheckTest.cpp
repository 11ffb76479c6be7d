// The server-response check against the loopback HTTP server and proxy: what
// it asks, which answers count as alive, HTTPS with good and wrong
// certificates, URLs it cannot split, and the main program's proxy.
#include "monitor/core/ServerCheck.h"
#include "monitor/shared/ProxySettings.h"

#include "testing/HttpTestProxy.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kirva::monitor;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

kirva::testing::ServerOptions Tls()
{
    kirva::testing::ServerOptions options;
    options.tls = true;
    return options;
}

// A fresh profile and root handle per test, and no waiting between attempts.
class ServerCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloseInternet();
        ServerCheckEnvironment() = CheckEnvironment();
        ServerCheckEnvironment().pause = [this](std::chrono::milliseconds wait) { pauses.push_back(wait); };
    }
    void TearDown() override
    {
        CloseInternet();
        ServerCheckEnvironment() = CheckEnvironment();
    }

    kirva::testing::TempHome home;
    std::vector<std::chrono::milliseconds> pauses;
};

}  // namespace

TEST(ServerCheckSplit, SiteUrlsAndPorts)
{
    struct Row
    {
        const char* url;
        bool split;
        const char* host;
        const char* path;
        int port;
    };
    const Row rows[] = {
        {"http://www.example.com:8080/a/b/index.htm", true, "www.example.com", "/a/b/index.htm", 8080},
        {"HTTPS://secure.example.com/", true, "secure.example.com", "/", 0},
        {"ftp://ftp.example.com/pub", true, "ftp.example.com", "/pub", 0},
        {"file://host/x", true, "host", "/x", 0},
        {"http:\\\\server\\share\\page.htm", true, "server", "\\share\\page.htm", 0},
        {"http://host\\dir/page.htm", true, "host", "\\dir/page.htm", 0},
        {"http://host:port/", true, "host", "/", 0},
        {"www.example.com/index.htm", false, "", "", 0},
        {"gopher://gopher.example.com/", false, "", "", 0},
        {"httpx://host/", true, "host", "/", 0},
        {"ftps://host/", true, "host", "/", 0},
        {"webcal://host/", false, "", "", 0},
    };
    for (const Row& row : rows) {
        std::string host = "x", path = "y";
        EXPECT_EQ(SplitSiteUrl(row.url, host, path), row.split) << row.url;
        int port = -1;
        SplitHostPort(host, port);
        EXPECT_EQ(host, row.host) << row.url;
        EXPECT_EQ(path, row.path) << row.url;
        EXPECT_EQ(port, row.port) << row.url;
    }
}

TEST_F(ServerCheck, AsksForTheRootOverHttp10AtTheUrlsPort)
{
    HttpTestServer server;
    server.handle("/*", [](const HttpRequest&) { return HttpResponse::text(200, "home").header("Server", "Test/1"); });
    // The site's name and port 8080 reach the loopback server.
    ServerCheckEnvironment().connectTo = {"www.example.test:8080:127.0.0.1:" + std::to_string(server.port())};
    kirva::testing::LogCapture log;
    const std::string url = "http://www.example.test:8080/dept/team/index.htm";
    EXPECT_TRUE(CheckServerResponse(url));
    ASSERT_EQ(server.requestCount(), 1u);
    const HttpRequest request = *server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.header("Host"), "www.example.test:8080");
    EXPECT_EQ(request.header("User-Agent"), "KIRVA Tarnoc (Windows NT)");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HTTP result is 200\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Server type = Test/1\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Site http://www.example.test:8080/dept/team/index.htm is alive\n"));
}

TEST_F(ServerCheck, StatusDecidesAliveOrDead)
{
    struct Row
    {
        int status;
        bool serverHeader;
        bool alive;
    };
    const Row rows[] = {
        {200, true, true},  {200, false, true}, {204, false, true},  {301, false, true},  {302, false, true},
        {401, false, true}, {403, false, true}, {304, false, false}, {307, false, false}, {404, true, false},
        {500, true, false}, {503, false, false},
    };
    HttpTestServer server;
    std::atomic<int> current{0};
    server.handle("/", [&](const HttpRequest&) {
        const Row& row = rows[current.load()];
        HttpResponse response = row.status >= 300 && row.status < 400 && row.status != 304
                                    ? HttpResponse::redirect(row.status, "/elsewhere")
                                    : HttpResponse::text(row.status, "body");
        if (row.serverHeader)
            response.header("Server", "Test/1");
        return response;
    });
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        current = i;
        kirva::testing::LogCapture log;
        EXPECT_EQ(CheckServerResponse(server.url("/")), rows[i].alive) << rows[i].status;
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HTTP result is " + std::to_wstring(rows[i].status) + L"\n"));
        EXPECT_EQ(log.contains(kirva::log::TRACE, L"Server type = Test/1\n"),
                  rows[i].serverHeader && rows[i].status < 300);
    }
    EXPECT_EQ(server.requestCount(), std::size(rows)) << "a redirection is never followed";
}

TEST_F(ServerCheck, SecureWhenTheSchemeSaysHttpsInAnyCase)
{
    HttpTestServer server(Tls());
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "secure"); });
    ServerCheckEnvironment().trustedCertificates = server.certificatePem();
    EXPECT_TRUE(CheckServerResponse("HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/shop/"));
    EXPECT_EQ(server.requestCount(), 1u);

    // The same server asked without TLS gets no valid HTTP answer.
    kirva::testing::LogCapture log;
    EXPECT_FALSE(CheckServerResponse("http://127.0.0.1:" + std::to_string(server.port()) + "/"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HttpSendRequest failed"));
}

TEST_F(ServerCheck, CertificateOfAnotherHostIsDead)
{
    kirva::testing::ServerOptions options = Tls();
    options.certificate.names = {"elsewhere.example"};
    HttpTestServer server(options);
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "secure"); });
    ServerCheckEnvironment().trustedCertificates = server.certificatePem();
    kirva::testing::LogCapture log;
    EXPECT_FALSE(CheckServerResponse("https://127.0.0.1:" + std::to_string(server.port()) + "/"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HttpSendRequest failed, error = 12038 (2f06)\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L" is dead\n"));
    EXPECT_EQ(server.requestCount(), 0u);

    // An issuer nobody trusts is refused as well.
    ServerCheckEnvironment().trustedCertificates.clear();
    log.clear();
    HttpTestServer untrusted(Tls());
    EXPECT_FALSE(CheckServerResponse("https://127.0.0.1:" + std::to_string(untrusted.port()) + "/"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HttpSendRequest failed, error = 12045 (2f0d)\n"));
}

TEST_F(ServerCheck, UrlsWithoutAHostAreDeadBeforeAnyConnection)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "x"); });
    for (const std::string& url : {"127.0.0.1:" + std::to_string(server.port()) + "/index.htm",
                                  std::string("gopher://127.0.0.1/"), std::string("")}) {
        kirva::testing::LogCapture log;
        EXPECT_FALSE(CheckServerResponse(url)) << url;
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"InternetConnect failed\n")) << url;
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L" is dead\n")) << url;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ServerCheck, FtpUrlIsCheckedOverHttpOnTheDefaultPort)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "web"); });
    ServerCheckEnvironment().connectTo = {"ftp.example.test:80:127.0.0.1:" + std::to_string(server.port())};
    EXPECT_TRUE(CheckServerResponse("ftp://ftp.example.test/pub/files/"));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest()->target, "/");
    EXPECT_EQ(server.lastRequest()->header("Host"), "ftp.example.test");
}

TEST_F(ServerCheck, RefusedConnectionIsTriedAgainFiveTimesASecondApart)
{
    int port = 0;
    {
        HttpTestServer gone;
        port = gone.port();
    }
    kirva::testing::LogCapture log;
    EXPECT_FALSE(CheckServerResponse("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"HttpSendRequest failed, error = 12029 (2efd)\n"));
}

TEST_F(ServerCheck, GoesThroughTheMainProgramsProxyUnlessBypassed)
{
    HttpTestServer site;
    site.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "site"); });
    HttpTestServer secureSite(Tls());
    secureSite.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "secure"); });
    ServerCheckEnvironment().trustedCertificates = secureSite.certificatePem();
    kirva::testing::HttpTestProxy proxy;

    ProxySettings settings;
    settings.proxyAddress = proxy.authority();
    settings.proxyExceptions = "*.internal.test";
    ASSERT_TRUE(settings.Write());
    EXPECT_TRUE(CheckServerResponse(site.url("/index.htm")));
    EXPECT_EQ(CheckProxySettings().proxyAddress, proxy.authority());
    ASSERT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, site.url("/"));
    EXPECT_TRUE(CheckServerResponse(secureSite.url("/")));
    ASSERT_EQ(proxy.requestCount(), 2u);
    EXPECT_EQ(proxy.requests()[1].method, "CONNECT");

    // A change takes effect when the root handle is opened again.
    settings.proxyExceptions = "127.0.0.1";
    ASSERT_TRUE(settings.Write());
    EXPECT_TRUE(CheckServerResponse(site.url("/")));
    EXPECT_EQ(proxy.requestCount(), 3u);
    CloseInternet();
    EXPECT_TRUE(CheckServerResponse(site.url("/")));
    EXPECT_EQ(proxy.requestCount(), 3u) << "bypassed: direct";
    EXPECT_EQ(site.requestCount(), 3u);
}

TEST_F(ServerCheck, ChecksOnSeveralThreadsShareOneRootHandle)
{
    HttpTestServer site;
    site.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "site"); });
    kirva::testing::HttpTestProxy proxy;
    ProxySettings settings;
    settings.proxyAddress = proxy.authority();
    ASSERT_TRUE(settings.Write());
    std::atomic<int> alive{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&] { alive += CheckServerResponse(site.url("/")) ? 1 : 0; });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(alive.load(), 8);
    EXPECT_EQ(proxy.requestCount(), 8u) << "every check saw the proxy of the one opening";
}
