// The fixture's own checks, through libcurl as a plain client.
#include "testing/HttpTestProxy.h"
#include "testing/HttpTestServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

using namespace kirva::testing;

namespace {

struct Result
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    long verifyResult = 0;
};

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request on `curl` (a reused handle keeps its connection).
Result Fetch(CURL* curl, const std::string& url, const std::function<void(CURL*)>& setup = {})
{
    Result r;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    if (setup)
        setup(curl);
    r.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &r.verifyResult);
    return r;
}

Result Fetch(const std::string& url, const std::function<void(CURL*)>& setup = {})
{
    CURL* curl = curl_easy_init();
    Result r = Fetch(curl, url, setup);
    curl_easy_cleanup(curl);
    return r;
}

ServerOptions Tls(std::vector<std::string> names = {"localhost", "127.0.0.1"})
{
    ServerOptions options;
    options.tls = true;
    options.certificate.names = std::move(names);
    return options;
}

}  // namespace

TEST(HttpTestServer, ScriptedResponsesAndRecordedRequests)
{
    HttpTestServer server;
    server.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, "hello").header("Set-Cookie", "a=1"); });
    server.handle("/dir/*", [](const HttpRequest& r) { return HttpResponse::text(203, r.path); });

    Result r = Fetch(server.url("/page?x=1"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(Fetch(server.url("/dir/a/b")).body, "/dir/a/b");
    EXPECT_EQ(Fetch(server.url("/none")).status, 404);

    Result post = Fetch(server.url("/page"), [](CURL* c) { curl_easy_setopt(c, CURLOPT_POSTFIELDS, "a=1&b=2"); });
    EXPECT_EQ(post.status, 200);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/page");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[0].head.rfind("GET /page?x=1 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[3].body, "a=1&b=2");
}

TEST(HttpTestServer, FramingAndKeepAlive)
{
    HttpTestServer server;
    const std::string big(50000, 'x');
    server.handle("/chunked", [&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, big);
        r.framing = HttpResponse::Framing::Chunked;
        r.pieceSize = 7000;
        return r;
    });
    server.handle("/close", [&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, big);
        r.framing = HttpResponse::Framing::UntilClose;
        return r;
    });
    server.handle("/short", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "abc");
        r.declaredLength = 10;
        return r;
    });
    CURL* curl = curl_easy_init();
    EXPECT_EQ(Fetch(curl, server.url("/chunked")).body, big);
    EXPECT_EQ(Fetch(curl, server.url("/chunked")).body, big);
    EXPECT_EQ(server.connectionCount(), 1);
    Result untilClose = Fetch(curl, server.url("/close"));
    EXPECT_EQ(untilClose.body, big);
    EXPECT_EQ(Fetch(curl, server.url("/short")).code, CURLE_PARTIAL_FILE);
    curl_easy_cleanup(curl);

    // HTTP/1.0 keeps the connection only when asked to.
    CURL* old = curl_easy_init();
    auto v10 = [](CURL* c) { curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0); };
    const int before = server.connectionCount();
    Fetch(old, server.url("/none"), v10);
    Fetch(old, server.url("/none"), v10);
    EXPECT_EQ(server.connectionCount(), before + 2);
    curl_slist* keep = curl_slist_append(nullptr, "Connection: keep-alive");
    auto v10keep = [&](CURL* c) {
        v10(c);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, keep);
    };
    Fetch(old, server.url("/none"), v10keep);
    Fetch(old, server.url("/none"), v10keep);
    EXPECT_EQ(server.connectionCount(), before + 3);
    curl_easy_cleanup(old);
    curl_slist_free_all(keep);
}

TEST(HttpTestServer, SlowAndBrokenResponses)
{
    HttpTestServer server;
    server.handle("/slow", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "late");
        r.headerDelay = std::chrono::milliseconds(400);
        return r;
    });
    server.handle("/drop", [](const HttpRequest&) { return HttpResponse::broken(HttpResponse::Break::CloseBeforeResponse); });
    server.handle("/reset", [](const HttpRequest&) { return HttpResponse::broken(HttpResponse::Break::ResetBeforeResponse); });
    server.handle("/garbage", [](const HttpRequest&) {
        HttpResponse r;
        r.raw = "this is not http\r\n\r\n";
        return r;
    });
    EXPECT_EQ(Fetch(server.url("/slow"), [](CURL* c) { curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 100L); }).code,
              CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(Fetch(server.url("/drop")).code, CURLE_GOT_NOTHING);
    EXPECT_EQ(Fetch(server.url("/reset")).code, CURLE_RECV_ERROR);
    EXPECT_NE(Fetch(server.url("/garbage")).code, CURLE_OK);
}

TEST(HttpTestServer, BasicAndDigestRealms)
{
    HttpTestServer server;
    auto ok = [](const HttpRequest&) { return HttpResponse::text(200, "in"); };
    server.handle("/basic", RequireBasic("b", "ann", "pw", ok));
    server.handle("/digest", RequireDigest("d", "bob", "secret", ok));
    auto login = [](long scheme, const char* user, const char* pass) {
        return [=](CURL* c) {
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, scheme);
            curl_easy_setopt(c, CURLOPT_USERNAME, user);
            curl_easy_setopt(c, CURLOPT_PASSWORD, pass);
        };
    };
    EXPECT_EQ(Fetch(server.url("/basic")).status, 401);
    EXPECT_EQ(Fetch(server.url("/basic"), login(CURLAUTH_BASIC, "ann", "pw")).status, 200);
    EXPECT_EQ(Fetch(server.url("/basic"), login(CURLAUTH_BASIC, "ann", "no")).status, 401);
    EXPECT_EQ(Fetch(server.url("/digest"), login(CURLAUTH_DIGEST, "bob", "secret")).status, 200);
    EXPECT_EQ(Fetch(server.url("/digest?q=1"), login(CURLAUTH_ANY, "bob", "secret")).status, 200);
    EXPECT_EQ(Fetch(server.url("/digest"), login(CURLAUTH_DIGEST, "bob", "wrong")).status, 401);
}

TEST(HttpTestServer, TlsWithCertificateMadeAtStart)
{
    HttpTestServer server(Tls());
    server.handle("/s", [](const HttpRequest&) { return HttpResponse::text(200, "secure"); });
    // Unknown issuer: refused while the peer is verified.
    Result strict = Fetch(server.url("/s"));
    EXPECT_EQ(strict.code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(strict.verifyResult, 0);
    // Trusting the fixture's certificate succeeds.
    const std::string pem = server.certificatePem();
    Result trusted = Fetch(server.url("/s"), [&](CURL* c) {
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    });
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.body, "secure");

    // A certificate for another name: the host check fails even when the issuer is not checked.
    HttpTestServer other(Tls({"other.test"}));
    Result mismatch = Fetch(other.url("/"), [](CURL* c) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    });
    EXPECT_EQ(mismatch.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(HttpTestProxy, ForwardsAndTunnelsToLoopbackOnly)
{
    HttpTestServer site;
    site.handle("/p", [](const HttpRequest& r) { return HttpResponse::text(200, "via " + r.header("Host")); });
    HttpTestServer secure(Tls());
    secure.handle("/t", [](const HttpRequest&) { return HttpResponse::text(200, "tunnelled"); });
    ProxyOptions login;
    login.user = "px";
    login.password = "pw";
    HttpTestProxy proxy(login);
    auto viaProxy = [&](CURL* c) {
        curl_easy_setopt(c, CURLOPT_PROXY, ("http://" + proxy.authority()).c_str());
        curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, "px:pw");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    };
    Result forwarded = Fetch(site.url("/p"), viaProxy);
    EXPECT_EQ(forwarded.status, 200);
    EXPECT_EQ(forwarded.body, "via " + site.authority());
    EXPECT_EQ(Fetch(secure.url("/t"), viaProxy).body, "tunnelled");
    EXPECT_EQ(Fetch("http://192.0.2.1/x", viaProxy).status, 502);
    EXPECT_EQ(Fetch(site.url("/p"), [&](CURL* c) {
                  curl_easy_setopt(c, CURLOPT_PROXY, ("http://" + proxy.authority()).c_str());
              }).status,
              407);
    auto seen = proxy.requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, site.url("/p"));
    EXPECT_EQ(seen[1].method, "CONNECT");
    EXPECT_EQ(site.requestCount(), 1u);
}
