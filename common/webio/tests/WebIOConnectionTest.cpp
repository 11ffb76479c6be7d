#include "WebIOTestSupport.h"

#include "common/webio/InternetError.h"
#include "testing/HttpTestProxy.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

using namespace kirva::testing;
using namespace webio_test;

namespace {

HttpResponse WhoAmI(const HttpRequest& r)
{
    return HttpResponse::text(200, r.header("Authorization"));
}

CStdStr Wide(const std::string& s)
{
    return kirva::AnsiToWide(s);
}

}  // namespace

TEST_F(WebIOTest, ConnectionsPerServerPortAndRealm)
{
    HttpTestServer server;
    server.handle("*", WhoAmI);
    server.handle("/secure/*", RequireBasic("s", "ann", "pw", WhoAmI));
    CWebIOSettings settings;
    const CStdStr secure = Wide(server.authority() + "/secure");
    settings.realms.push_back({secure, L"ann", L"pw"});
    ASSERT_TRUE(Init(settings));

    EXPECT_EQ(Send(server.url("/secure/a.htm"))->status, 200u);
    EXPECT_EQ(Send(server.url("/open.htm"))->status, 200u);
    EXPECT_EQ(Send(server.url("/secure/b.htm"))->status, 200u);
    const std::vector<CStdStr> keys = CWebIO::connectionKeys();
    const CStdStr plain = L"http://" + Wide(server.authority());
    EXPECT_EQ(keys, (std::vector<CStdStr>{plain, plain + secure}));
    EXPECT_EQ(server.connectionCount(), 2);

    // The realm's credentials go only below its path (once the server asked for them).
    for (const auto& r : server.requests()) {
        if (r.path.rfind("/secure/", 0) != 0) {
            EXPECT_FALSE(r.hasHeader("Authorization")) << r.path;
        }
    }
}

TEST_F(WebIOTest, RealmsApplyAsTheyAreListedAndBasicOrDigestAnswersTheServer)
{
    HttpTestServer server;
    auto ok = [](const HttpRequest&) { return HttpResponse::text(200, "in"); };
    server.handle("/a/*", RequireDigest("d", "first", "one", ok));
    server.handle("/b/*", RequireBasic("b", "first", "one", ok));
    CWebIOSettings settings;
    settings.realms.push_back({Wide(server.authority()), L"first", L"one"});
    settings.realms.push_back({Wide(server.authority() + "/a"), L"second", L"two"});
    ASSERT_TRUE(Init(settings));
    EXPECT_EQ(Send(server.url("/a/x.htm"))->status, 200u);
    EXPECT_EQ(Send(server.url("/b/x.htm?q=1"))->status, 200u);
    EXPECT_EQ(CWebIO::connectionKeys().size(), 1u);
}

TEST_F(WebIOTest, RequestHeadersAreThoseOfTheRequestThatWasAnswered)
{
    HttpTestServer site;
    auto ok = [](const HttpRequest&) { return HttpResponse::text(200, "in"); };
    site.handle("/open/*", ok);
    site.handle("/digest/*", RequireDigest("d", "ann", "pw", ok));
    site.handle("/basic/*", RequireBasic("b", "ann", "pw", ok));
    HttpTestProxy proxy;
    CWebIOSettings settings;
    settings.realms.push_back({Wide(site.authority()), L"ann", L"pw"});
    settings.proxy_address = Wide(proxy.authority());
    settings.proxy_exceptions = L"127.0.0.1*";  // the site direct, 127.0.0.2 through the proxy
    ASSERT_TRUE(Init(settings));
    ServerOptions elsewhere;
    elsewhere.address = "127.0.0.2";
    HttpTestServer proxied(elsewhere);
    proxied.handle("*", ok);

    const struct
    {
        std::string url;
        const wchar_t* method;
        std::wstring firstLine;
        const wchar_t* carries;  // a line the request headers hold too
    } cases[] = {
        {site.url("/open/a.htm"), L"GET", L"GET /open/a.htm HTTP/1.0\r\n", L"\r\nUser-Agent: "},
        // The next request on the same connection shows its own lines.
        {site.url("/open/b.htm?q=1"), L"HEAD", L"HEAD /open/b.htm?q=1 HTTP/1.0\r\n", L"\r\nAccept: */*\r\n"},
        {site.url("/open/c.htm?q=2"), L"POST", L"POST /open/c.htm HTTP/1.0\r\n", L"\r\nContent-Length: 3\r\n"},
        // The server asked for credentials: the second request of the transfer is the one answered.
        {site.url("/digest/d.htm"), L"GET", L"GET /digest/d.htm HTTP/1.0\r\n", L"\r\nAuthorization: Digest "},
        {site.url("/basic/e.htm"), L"GET", L"GET /basic/e.htm HTTP/1.0\r\n", L"\r\nAuthorization: Basic "},
        {proxied.url("/f.htm"), L"GET", L"GET " + Wide(proxied.url("/f.htm")) + L" HTTP/1.0\r\n", L"\r\nHost: "},
    };
    CWebIO* web = CWebIO::getInstance();
    for (const auto& c : cases) {
        auto sent = Send(c.url, c.method);
        EXPECT_EQ(sent->status, 200u) << c.url;
        CStdStr headers;
        web->queryHeaders(sent->get(), true, headers);
        EXPECT_EQ(headers.find(c.firstLine), 0u) << c.url << "\n" << kirva::WideToUtf8(headers);
        EXPECT_NE(headers.find(c.carries), std::wstring::npos) << c.url << "\n" << kirva::WideToUtf8(headers);
        EXPECT_TRUE(headers.ends_with(L"\r\n\r\n")) << c.url;
        web->queryHeaders(sent->get(), false, headers);
        EXPECT_EQ(headers.find(L"HTTP/1.1 200 "), 0u) << c.url;
    }
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST_F(WebIOTest, RootRealmOnlyForTheSitesOwnHosts)
{
    HttpTestServer site;
    ServerOptions elsewhere;
    elsewhere.address = "127.0.0.2";
    HttpTestServer outside(elsewhere);
    ServerOptions alias;
    alias.address = "127.0.0.3";
    HttpTestServer second(alias);
    for (auto* s : {&site, &outside, &second})
        s->handle("*", RequireBasic("root", "root", "pw", WhoAmI));
    CWebIOSettings settings;
    settings.realms.push_back({L"ROOT", L"root", L"pw"});
    settings.site_root = Wide(site.url("/"));
    settings.server_names2.push_back({Wide(second.url("/*")), 0, 0});
    ASSERT_TRUE(Init(settings));

    EXPECT_EQ(Send(site.url("/p.htm"))->status, 200u);
    EXPECT_EQ(Send(second.url("/p.htm"))->status, 200u);
    EXPECT_EQ(Send(outside.url("/p.htm"))->status, 401u);
    for (const auto& r : outside.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST_F(WebIOTest, SeventeenthBusyServerGrowsTheCacheAndIdleOnesAreEvicted)
{
    std::vector<std::unique_ptr<HttpTestServer>> servers;
    for (int i = 0; i < 18; ++i) {
        servers.push_back(std::make_unique<HttpTestServer>());
        servers.back()->handle("*", WhoAmI);
    }
    ASSERT_TRUE(Init());
    std::vector<std::unique_ptr<Sent>> busy;
    for (int i = 0; i < 17; ++i)
        busy.push_back(Send(servers[i]->url("/")));
    EXPECT_EQ(CWebIO::connectionKeys().size(), 17u);
    busy.clear();
    // Above 16 nothing is evicted, even with idle entries.
    Send(servers[17]->url("/"));
    EXPECT_EQ(CWebIO::connectionKeys().size(), 18u);

    CWebIO::closeAllConnections();
    ASSERT_TRUE(Init());
    // Ticks apart, so the least recently used entry is unambiguous.
    for (int i = 0; i < 16; ++i) {
        Send(servers[i]->url("/"));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    Send(servers[0]->url("/again"));  // server 1 is now the least recently used
    Send(servers[16]->url("/"));
    const auto keys = CWebIO::connectionKeys();
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), L"http://" + Wide(servers[1]->authority())), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), L"http://" + Wide(servers[0]->authority())), 1);
}

TEST_F(WebIOTest, ThreadsShareConnectionsWhileIdleOnesAreEvicted)
{
    constexpr int kServers = 20;
    constexpr int kThreads = 6;
    constexpr int kRequests = 120;
    std::vector<std::unique_ptr<HttpTestServer>> servers;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<HttpTestServer>());
        servers.back()->handle("*", [i](const HttpRequest& r) { return HttpResponse::text(200, std::to_string(i) + r.path); });
    }
    ASSERT_TRUE(Init());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread keeps to a few servers for a while, then moves on, so entries are reused and evicted.
            for (int n = 0; n < kRequests; ++n) {
                const int server = (t * 3 + n / 8 + n % 3) % kServers;
                const std::string path = "/" + std::to_string(t) + "-" + std::to_string(n);
                auto sent = Send(servers[server]->url(path));
                if (sent->status != 200 || ReadBody(sent->get()).bytes != std::to_string(server) + path)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // At most six requests are open at once, so an idle entry is always there to give way.
    EXPECT_LE(CWebIO::connectionKeys().size(), 16u);
}

TEST_F(WebIOTest, ConfiguredProxyAndItsBypassList)
{
    HttpTestServer site;
    site.handle("*", WhoAmI);
    ServerOptions elsewhere;
    elsewhere.address = "127.0.0.2";
    HttpTestServer direct(elsewhere);
    direct.handle("*", WhoAmI);
    ProxyOptions login;
    login.user = "pu";
    login.password = "pp";
    HttpTestProxy proxy(login);

    CWebIOSettings settings;
    settings.proxy_address = Wide(proxy.authority());
    settings.proxy_exceptions = L"<local>; 127.0.0.2*";
    settings.proxy_username = L"pu";
    settings.proxy_password = L"pp";
    ASSERT_TRUE(Init(settings));
    EXPECT_EQ(Send(site.url("/via"))->status, 200u);
    EXPECT_EQ(Send(direct.url("/direct"))->status, 200u);

    auto seen = proxy.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().target, site.url("/via"));
    EXPECT_EQ(site.requestCount(), 1u);
    EXPECT_EQ(direct.requestCount(), 1u);
    for (const auto& r : seen)
        EXPECT_NE(r.target.find(site.authority()), std::string::npos);
}

namespace {

struct PacStub
{
    PacStub() : handle(::dlopen(KIRVA_PAC_STUB, RTLD_NOW))
    {
        script = reinterpret_cast<decltype(script)>(::dlsym(handle, "pac_stub_script"));
        calls = reinterpret_cast<decltype(calls)>(::dlsym(handle, "pac_stub_calls"));
        CWebIO::setPacLibraryName(KIRVA_PAC_STUB);
    }
    ~PacStub()
    {
        CWebIO::setPacLibraryName(kPacLibraryName);
        ::dlclose(handle);
    }
    void* handle;
    void (*script)(bool, std::int32_t, const wchar_t*, const wchar_t*) = nullptr;
    int (*calls)() = nullptr;
};

}  // namespace

TEST_F(WebIOTest, DetectedProxyFromTheResolver)
{
    HttpTestServer site;
    site.handle("*", WhoAmI);
    HttpTestProxy proxy;
    PacStub stub;
    stub.script(true, PacStaticProxy, Wide(proxy.authority()).c_str(), L"");

    struct Case
    {
        int level;
        bool configured;
        int calls;
        std::size_t viaProxy;
    };
    const Case cases[] = {
        {0, false, 0, 0},  // level 0 never asks
        {1, false, 1, 2},  // level 1 asks once; the static proxy then serves every request
        {2, false, 1, 2},  // state 3 is kept by the resolver: asked once too
        {1, true, 0, 2},   // a configured proxy switches detection off
    };
    for (const auto& c : cases) {
        CWebIO::closeAllConnections();
        stub.script(true, PacStaticProxy, Wide(proxy.authority()).c_str(), L"");
        const std::size_t before = proxy.requestCount();
        CWebIO::setProxyDetectLevelReader([level = c.level] { return std::optional<int>(level); });
        CWebIOSettings settings;
        if (c.configured)
            settings.proxy_address = Wide(proxy.authority());
        ASSERT_TRUE(Init(settings));
        EXPECT_EQ(Send(site.url("/1"))->status, 200u);
        EXPECT_EQ(Send(site.url("/2"))->status, 200u);
        EXPECT_EQ(stub.calls(), c.calls) << c.level << c.configured;
        EXPECT_EQ(proxy.requestCount() - before, c.viaProxy) << c.level << c.configured;
    }
}

TEST_F(WebIOTest, ScriptAnswerServesItsFirstEntryAndDirectMeansNoProxy)
{
    HttpTestServer site;
    site.handle("*", WhoAmI);
    HttpTestProxy proxy;
    PacStub stub;
    const std::wstring viaProxy = L" " + Wide(proxy.authority());
    const struct
    {
        std::wstring answer;
        std::size_t viaProxy;
    } cases[] = {
        {viaProxy, 1},
        {viaProxy + L"; PROXY 127.0.0.1:1; DIRECT", 1},
        {L"PROXY " + Wide(proxy.authority()) + L";", 1},
        {L"DIRECT", 0},
        {L" direct; PROXY 127.0.0.1:1", 0},
    };
    for (const auto& c : cases) {
        CWebIO::closeAllConnections();
        stub.script(true, PacScriptProxy, c.answer.c_str(), L"");
        CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(1); });
        const std::size_t before = proxy.requestCount();
        ASSERT_TRUE(Init());
        EXPECT_EQ(Send(site.url("/1"))->status, 200u) << kirva::WideToUtf8(c.answer);
        EXPECT_EQ(proxy.requestCount() - before, c.viaProxy) << kirva::WideToUtf8(c.answer);
    }
}

TEST_F(WebIOTest, LevelTwoAsksOnEveryConnectionWhileTheAnswerIsDirect)
{
    HttpTestServer site;
    site.handle("*", WhoAmI);
    PacStub stub;
    stub.script(true, PacDirect, L"", L"");
    CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(2); });
    ASSERT_TRUE(Init());
    EXPECT_EQ(Send(site.url("/1"))->status, 200u);
    EXPECT_EQ(Send(site.url("/2"))->status, 200u);
    EXPECT_EQ(stub.calls(), 2);
}

TEST_F(WebIOTest, UnreadableDetectionLevelIsReadAgain)
{
    HttpTestServer site;
    site.handle("*", WhoAmI);
    int reads = 0;
    CWebIO::setProxyDetectLevelReader([&reads]() -> std::optional<int> {
        ++reads;
        return std::nullopt;
    });
    ASSERT_TRUE(Init());
    Send(site.url("/1"));
    Send(site.url("/2"));
    EXPECT_EQ(reads, 2);
}

TEST_F(WebIOTest, KeptAliveConnectionServesRequestsUntilTheServerClosesIt)
{
    ServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(300);
    HttpTestServer server(options);
    server.handle("*", [](const HttpRequest& r) { return HttpResponse::text(200, r.path); });
    server.handle("/missing", [](const HttpRequest&) { return HttpResponse::text(404, "none"); });
    server.handle("/last", [](const HttpRequest& r) {
        HttpResponse response = HttpResponse::text(200, r.path);
        response.closeAfter = true;
        return response;
    });
    ASSERT_TRUE(Init());
    struct Step
    {
        std::string path;
        DWORD status;
        bool read;       // the body is read (else it is left for the release to read away)
        int connection;  // the server's number of the connection that carried it
        std::chrono::milliseconds pause{0};
    };
    const Step steps[] = {
        {"/a", 200, true, 1},
        {"/b", 200, false, 1},
        {"/missing", 404, true, 1},
        {"/last", 200, true, 1},  // answered with "Connection: close"
        {"/c", 200, true, 2},
        {"/d", 200, false, 2},
        {"/e", 200, true, 3, std::chrono::milliseconds(700)},  // the server closed the idle connection
        {"/f", 200, true, 3},
    };
    for (const auto& step : steps) {
        std::this_thread::sleep_for(step.pause);
        auto sent = Send(server.url(step.path));
        ASSERT_EQ(sent->status, step.status) << step.path;
        if (step.read) {
            EXPECT_EQ(ReadBody(sent->get()).bytes, step.status == 404 ? "none" : step.path);
        }
        const auto seen = server.lastRequest();
        ASSERT_TRUE(seen) << step.path;
        EXPECT_EQ(seen->path, step.path);
        EXPECT_EQ(seen->version, "HTTP/1.0");
        EXPECT_EQ(seen->header("Connection"), "Keep-Alive");
        EXPECT_EQ(seen->connection, step.connection) << step.path;
    }
    EXPECT_EQ(server.connectionCount(), 3);
    EXPECT_EQ(server.requestCount(), std::size(steps));
}

TEST_F(WebIOTest, NamesAreLookedUpOncePerSessionAndAddressesNever)
{
    HttpTestServer server;
    server.handle("*", [](const HttpRequest& r) { return HttpResponse::text(200, r.path); });
    ASSERT_TRUE(Init());
    const std::string named = "http://localhost:" + std::to_string(server.port());
    // Looked up here first: threads that met an uncached name at the same moment would each look it up.
    ASSERT_EQ(Send(named + "/first")->status, 200u);
    constexpr int kThreads = 4;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Two requests open at once on each thread: every thread works over channels of its own.
            for (int n = 0; n < 5; ++n) {
                const std::string path = "/" + std::to_string(t) + "-" + std::to_string(n);
                auto first = Send(named + path + "a");
                auto second = Send(named + path + "b");
                auto address = Send(server.url(path + "c"));
                for (auto* sent : {first.get(), second.get(), address.get()})
                    if (sent->status != 200)
                        ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.requestCount(), 1u + 3u * 5u * kThreads);
    EXPECT_EQ(CWebIO::nameLookups(), 1);
}

TEST_F(WebIOTest, NameThatDidNotResolveFailsAgainWithoutALookup)
{
    HttpTestServer server;
    server.handle("*", [](const HttpRequest& r) { return HttpResponse::text(200, r.path); });
    const std::string port = std::to_string(server.port());
    CWebIOSettings settings;
    settings.resolve_list = {kirva::AnsiToWide("listed.test:" + port + ":127.0.0.1")};
    settings.resolve_listed_only = true;  // an unlisted name fails as its look-up starts
    ASSERT_TRUE(Init(settings));
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto gone = Send("http://gone.test:" + port + "/a");
        EXPECT_EQ(gone->status, 0u);
        EXPECT_EQ(gone->error, ERROR_INTERNET_NAME_NOT_RESOLVED);
        EXPECT_EQ(gone->errorText, L"The server name could not be resolved.");
    }
    EXPECT_EQ(CWebIO::nameLookups(), 1);
    // Other names of the same server are not held back.
    EXPECT_EQ(Send("http://listed.test:" + port + "/b")->status, 200u);
    EXPECT_EQ(Send(server.url("/c"))->status, 200u);
    EXPECT_EQ(CWebIO::nameLookups(), 1);
    EXPECT_EQ(server.requestCount(), 2u);
}
