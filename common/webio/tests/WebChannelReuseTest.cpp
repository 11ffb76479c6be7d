// One channel serving request after request: the handle is given the options
// the requests share once, and each request still goes out with its own
// method, headers, body, credentials and proxy.
#include "common/webio/WebRequest.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>
#include <string>

using namespace kirva::testing;

namespace {

struct CurlUse
{
    CurlUse() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlUse() { curl_global_cleanup(); }
};

struct Step
{
    const char* name;
    WebRequestSpec spec;
    std::string line;            // the request line the server saw
    std::string body;            // the body it saw
    std::string header;          // a header it must see ("" for none)
    std::string value;           // with this value
    std::vector<std::string> absent = {};  // headers it must not see
    std::string response = "page";    // the body that came back
};

WebRequestSpec Spec(const std::string& url, const char* method)
{
    WebRequestSpec spec;
    spec.url = url;
    spec.method = method;
    spec.headers = {"Accept: */*"};
    return spec;
}

}  // namespace

TEST(WebChannelReuse, EveryRequestOfOneChannelCarriesItsOwnMethodHeadersBodyAndLogin)
{
    const CurlUse curl;
    HttpTestServer server;
    const Handler page = [](const HttpRequest&) { return HttpResponse::text(200, "page"); };
    server.handle("/p", page);
    server.handle("/auth", RequireBasic("r", "user", "secret", page));
    server.handle("/x", [](const HttpRequest& request) {
        if (request.header("Proxy-Authorization") == "Basic cHU6cHA=")  // "pu:pp"
            return HttpResponse::text(200, "proxied");
        return HttpResponse::text(407, "who").header("Proxy-Authenticate", "Basic realm=\"p\"");
    });
    const std::string url = server.url("/p?q=1");
    const std::string origin = server.url("");

    std::vector<Step> steps;
    {
        Step s{"GET with a referer", Spec(url, "GET"), "GET /p?q=1 HTTP/1.0", "", "Referer", "http://a/"};
        s.spec.headers.push_back("Referer: http://a/");
        steps.push_back(s);
    }
    {
        Step s{"HEAD without the referer", Spec(url, "HEAD"), "HEAD /p?q=1 HTTP/1.0", "", "Accept", "*/*"};
        s.absent = {"Referer", "Authorization"};
        steps.push_back(s);
    }
    {
        Step s{"POST with a body", Spec(server.url("/p"), "POST"), "POST /p HTTP/1.0", "q=1", "Content-Type",
               "application/x-www-form-urlencoded"};
        s.spec.body = "q=1";
        s.spec.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        steps.push_back(s);
    }
    {
        Step s{"GET after the POST", Spec(url, "GET"), "GET /p?q=1 HTTP/1.0", "", "", ""};
        s.absent = {"Content-Type", "Content-Length"};
        steps.push_back(s);
    }
    {
        // "user:secret" in Base64.
        Step s{"GET with a login", Spec(server.url("/auth"), "GET"), "GET /auth HTTP/1.0", "", "Authorization",
               "Basic dXNlcjpzZWNyZXQ="};
        s.spec.user = "user";
        s.spec.password = "secret";
        steps.push_back(s);
    }
    {
        Step s{"GET without the login", Spec(server.url("/auth"), "GET"), "GET /auth HTTP/1.0", "", "", ""};
        s.absent = {"Authorization"};
        s.response = "denied";
        steps.push_back(s);
    }
    {
        // The server stands in as the proxy: the request line then names the whole address.
        Step s{"GET through a proxy", Spec("http://proxied.invalid/x", "GET"), "GET http://proxied.invalid/x HTTP/1.0",
               "", "Proxy-Authorization", "Basic cHU6cHA="};
        s.spec.proxy = origin;
        s.spec.proxyUser = "pu";
        s.spec.proxyPassword = "pp";
        s.response = "proxied";
        steps.push_back(s);
    }
    {
        Step s{"GET direct again", Spec(url, "GET"), "GET /p?q=1 HTTP/1.0", "", "", ""};
        s.absent = {"Proxy-Authorization"};
        steps.push_back(s);
    }
    {
        Step s{"OPTIONS", Spec(url, "OPTIONS"), "OPTIONS /p?q=1 HTTP/1.0", "", "", ""};
        steps.push_back(s);
    }
    {
        Step s{"GET with other time-outs", Spec(url, "GET"), "GET /p?q=1 HTTP/1.0", "", "", ""};
        s.spec.connectTimeout = std::chrono::milliseconds(5000);
        s.spec.receiveTimeout = std::chrono::milliseconds(7000);
        steps.push_back(s);
    }

    auto channel = std::make_unique<WebChannel>();
    for (const Step& step : steps) {
        server.clearRequests();
        CWebRequest request(nullptr, std::move(channel));
        ASSERT_TRUE(request.send(step.spec)) << step.name;
        const auto seen = server.lastRequest();
        ASSERT_TRUE(seen) << step.name;
        EXPECT_EQ(seen->head.substr(0, seen->head.find("\r\n")), step.line) << step.name;
        EXPECT_EQ(seen->body, step.body) << step.name;
        if (!step.header.empty()) {
            EXPECT_EQ(seen->header(step.header), step.value) << step.name;
        }
        for (const auto& name : step.absent)
            EXPECT_FALSE(seen->hasHeader(name)) << step.name << ": " << name;
        // The request headers as libcurl sent them are those of this request.
        EXPECT_EQ(request.requestHeaders().rfind(step.line + "\r\n", 0), 0u) << step.name;
        if (step.spec.method != "HEAD") {
            char body[64];
            DWORD got = 0;
            std::string read;
            while (request.readFile(body, sizeof body, got) && got > 0)
                read.append(body, got);
            EXPECT_EQ(read, step.response) << step.name;
        }
        channel = request.finish();
        ASSERT_TRUE(channel) << step.name;
    }
}

// A channel outlives its requests: once one ended the channel names none, so
// what libcurl reports while the channel is idle or being closed (a TLS
// connection sends a last record) reaches no request that is gone.
TEST(WebChannelReuse, AChannelClosedAfterItsRequestEndedCallsIntoNoRequest)
{
    const CurlUse curl;
    ServerOptions options;
    options.tls = true;
    HttpTestServer server(options);
    server.handle("/p", [](const HttpRequest&) { return HttpResponse::text(200, "page"); });
    auto channel = std::make_unique<WebChannel>();
    for (int round = 0; round < 2; ++round) {
        auto request = std::make_unique<CWebRequest>(nullptr, std::move(channel));
        WebRequestSpec spec = Spec(server.url("/p"), "GET");
        spec.ignoreUnknownIssuer = true;
        ASSERT_TRUE(request->send(spec)) << round;
        EXPECT_EQ(request->status(), 200u) << round;
        channel = request->finish();
        ASSERT_TRUE(channel);
        EXPECT_EQ(channel->request(), nullptr);
        request.reset();
    }
    channel.reset();  // closes the connection: its notes find no request
}
