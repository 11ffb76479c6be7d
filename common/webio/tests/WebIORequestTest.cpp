#include "WebIOTestSupport.h"

#include "common/cookie/CookieManager.h"
#include "common/runtime/KirvaRunTime.h"
#include "testing/LogCapture.h"

using namespace kirva::testing;
using namespace webio_test;

namespace {

HttpResponse Page(const HttpRequest&)
{
    return HttpResponse::text(200, "page");
}

}  // namespace

TEST_F(WebIOTest, RequestLinesHeadersAndBodies)
{
    HttpTestServer server;
    server.handle("/path", Page);
    ASSERT_TRUE(Init());
    const std::string url = server.url("/path?a=1");

    EXPECT_EQ(Send(url, L"GET")->status, 200u);
    EXPECT_EQ(Send(url, L"POST")->status, 200u);
    EXPECT_EQ(Send(server.url("/path"), L"POST")->status, 200u);
    EXPECT_EQ(Send(url, L"HEAD")->status, 200u);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].head.rfind("GET /path?a=1 HTTP/1.0\r\n", 0), 0u) << requests[0].head;
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("User-Agent"),
              "KIRVA scan engine/7.0 (" + kirva::WideToUtf8(CKirvaRunTime::GetOSVersionString()) + ")");
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));

    EXPECT_EQ(requests[1].head.rfind("POST /path HTTP/1.0\r\n", 0), 0u) << requests[1].head;
    EXPECT_EQ(requests[1].body, "a=1");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");

    EXPECT_EQ(requests[2].head.rfind("POST /path HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(requests[2].body, "");
    EXPECT_FALSE(requests[2].hasHeader("Content-Type"));

    EXPECT_EQ(requests[3].method, "HEAD");
    // Requests one after the other keep one connection, unread bodies included.
    EXPECT_EQ(server.connectionCount(), 1);
    // Two requests open at once need two.
    auto first = Send(url, L"GET");
    auto second = Send(url, L"GET");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(WebIOTest, ReusedConnectionCarriesNothingOverFromTheRequestBefore)
{
    HttpTestServer server;
    server.handle("/path", Page);
    ASSERT_TRUE(Init());
    const std::string url = server.url("/path?a=1");
    struct Step
    {
        const wchar_t* method;
        std::string line;  // request line as received
        std::string body;  // request body
        std::string response;
    };
    const Step steps[] = {
        {L"HEAD", "HEAD /path?a=1 HTTP/1.0", "", ""},
        {L"GET", "GET /path?a=1 HTTP/1.0", "", "page"},
        {L"POST", "POST /path HTTP/1.0", "a=1", "page"},
        {L"OPTIONS", "OPTIONS /path?a=1 HTTP/1.0", "", "page"},
        {L"GET", "GET /path?a=1 HTTP/1.0", "", "page"},
    };
    for (const auto& step : steps) {
        server.clearRequests();
        auto sent = Send(url, step.method);
        ASSERT_EQ(sent->status, 200u) << step.line;
        if (std::wstring(step.method) != L"HEAD") {
            EXPECT_EQ(ReadBody(sent->get()).bytes, step.response) << step.line;
        }
        const auto seen = server.lastRequest();
        ASSERT_TRUE(seen) << step.line;
        EXPECT_EQ(seen->head.substr(0, seen->head.find("\r\n")), step.line);
        EXPECT_EQ(seen->body, step.body) << step.line;
        EXPECT_EQ(seen->hasHeader("Content-Length"), !step.body.empty()) << step.line;
    }
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(WebIOTest, RefererIsTheCleanedReferringAddress)
{
    HttpTestServer server;
    server.handle("/p", Page);
    ASSERT_TRUE(Init());
    auto target = HttpUri(server.url("/p"));
    auto from = HttpUri(server.url("/from.htm?a=1&amp;b=2"));
    Send(*target, L"GET", from.get());
    EXPECT_EQ(server.lastRequest()->header("Referer"), server.url("/from.htm?a=1&b=2"));
}

TEST_F(WebIOTest, HeadersOfOneRequestDoNotFollowTheNextOnTheSameConnection)
{
    HttpTestServer server;
    server.handle("/p", Page);
    ASSERT_TRUE(Init());
    auto target = HttpUri(server.url("/p"));
    auto from = HttpUri(server.url("/from.htm"));
    const struct
    {
        const wchar_t* method;
        const CUri* referrer;
        std::string line;
    } steps[] = {
        {L"GET", from.get(), "GET /p HTTP/1.0"},
        {L"HEAD", nullptr, "HEAD /p HTTP/1.0"},
        {L"POST", from.get(), "POST /p HTTP/1.0"},
        {L"GET", nullptr, "GET /p HTTP/1.0"},
    };
    for (const auto& step : steps) {
        server.clearRequests();
        auto sent = Send(*target, step.method, step.referrer);
        ASSERT_EQ(sent->status, 200u) << step.line;
        const auto seen = server.lastRequest();
        ASSERT_TRUE(seen) << step.line;
        EXPECT_EQ(seen->head.substr(0, seen->head.find("\r\n")), step.line);
        EXPECT_EQ(seen->hasHeader("Referer"), step.referrer != nullptr) << step.line;
        EXPECT_EQ(seen->header("Accept"), "*/*") << step.line;
        // What the engine reads back as the request's headers is this request's.
        CStdStr headers;
        CWebIO::getInstance()->queryHeaders(sent->get(), true, headers);
        EXPECT_EQ(kirva::WideToUtf8(headers).rfind(step.line + "\r\n", 0), 0u) << step.line;
        EXPECT_EQ(headers.find(L"Referer:") != std::wstring::npos, step.referrer != nullptr) << step.line;
    }
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(WebIOTest, UserAgentFollowsTheAgentSetting)
{
    HttpTestServer server;
    server.handle("/p", Page);
    const std::string os = kirva::WideToUtf8(CKirvaRunTime::GetOSVersionString());
    const std::pair<int, std::string> cases[] = {
        {7, "Mozilla/4.0 (compatible; MSIE 6.0; " + os + ")"},
        {5, "Mozilla/4.0 (" + os + "; I)"},
        {2, ""},
    };
    for (const auto& [agent, expected] : cases) {
        CWebIO::closeAllConnections();
        CWebIOSettings settings;
        settings.agent = agent;
        ASSERT_TRUE(Init(settings));
        Send(server.url("/p"));
        EXPECT_EQ(server.lastRequest()->header("User-Agent"), expected) << agent;
    }
}

TEST_F(WebIOTest, SecondInitKeepsTheFirstSettings)
{
    HttpTestServer server;
    server.handle("/p", Page);
    CWebIOSettings first;
    first.agent = 5;
    ASSERT_TRUE(Init(first));
    CWebIOSettings second;
    second.agent = 0;
    EXPECT_TRUE(Init(second));
    Send(server.url("/p"));
    EXPECT_NE(server.lastRequest()->header("User-Agent").find("; I)"), std::string::npos);
}

TEST_F(WebIOTest, StatusHeadersAndSingleHeaders)
{
    HttpTestServer server;
    server.handle("/full", [](const HttpRequest&) {
        return HttpResponse::text(203, "x", "Text/HTML; charset=utf-8")
            .header("Server", "TestServer/1.0")
            .header("Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT")
            .header("Content-Location", "/full.htm")
            .header("X-Test", "1");
    });
    server.handle("/bare", [](const HttpRequest&) { return HttpResponse::text(404, "", ""); });
    ASSERT_TRUE(Init());
    CWebIO* web = CWebIO::getInstance();

    auto full = Send(server.url("/full"));
    EXPECT_EQ(full->status, 203u);
    CStdStr headers;
    web->queryHeaders(full->get(), false, headers);
    EXPECT_EQ(headers.find(L"HTTP/1.1 203 "), 0u);
    EXPECT_NE(headers.find(L"\r\nX-Test: 1\r\n"), std::wstring::npos);
    EXPECT_EQ(headers.substr(headers.size() - 4), L"\r\n\r\n");
    web->queryHeaders(full->get(), true, headers);
    EXPECT_EQ(headers.find(L"GET /full HTTP/1.0\r\n"), 0u);

    CStdStr text;
    EXPECT_TRUE(web->getServerHeader(full->get(), text));
    EXPECT_EQ(text, L"TestServer/1.0");
    EXPECT_TRUE(web->getContentType(full->get(), text));
    EXPECT_EQ(text, L"Text/HTML; charset=utf-8");
    EXPECT_TRUE(web->getContentLocation(full->get(), text));
    EXPECT_EQ(text, L"/full.htm");
    DWORD length = 0;
    EXPECT_TRUE(web->getContentLength(full->get(), length));
    EXPECT_EQ(length, 1u);
    std::int64_t modified = 0;
    EXPECT_TRUE(web->getLastModified(full->get(), modified));
    time_t utc = 784887151;
    std::tm local{};
    localtime_r(&utc, &local);
    EXPECT_EQ(modified, static_cast<std::int64_t>(timegm(&local)));

    auto bare = Send(server.url("/bare"));
    EXPECT_EQ(bare->status, 404u);
    EXPECT_FALSE(web->getServerHeader(bare->get(), text));
    EXPECT_EQ(text, L"server");
    modified = 42;
    EXPECT_FALSE(web->getLastModified(bare->get(), modified));
    EXPECT_EQ(modified, 42);
    EXPECT_FALSE(web->getContentType(bare->get(), text));
    EXPECT_EQ(text, L"");
}

TEST_F(WebIOTest, RedirectLocations)
{
    HttpTestServer server;
    const std::pair<std::string, std::wstring> cases[] = {
        {"http://127.0.0.1/r?x", L"http://127.0.0.1/r?x"},
        {"http://127.0.0.1/go/https://127.0.0.2/p?q=1", L"https://127.0.0.2/p?q=1"},
        {"http://127.0.0.1/go?to=https://127.0.0.2/p", L"http://127.0.0.1/go?to=https://127.0.0.2/p"},
        {"/relative.htm", L"/relative.htm"},
    };
    int n = 0;
    for (const auto& entry : cases)
        server.handle("/r" + std::to_string(n++),
                      [location = entry.first](const HttpRequest&) { return HttpResponse::redirect(302, location); });
    server.handle("/none", Page);
    ASSERT_TRUE(Init());
    for (int i = 0; i < n; ++i) {
        auto sent = Send(server.url("/r" + std::to_string(i)));
        CStdStr location;
        EXPECT_TRUE(CWebIO::getInstance()->getRedirectLocation(sent->get(), location));
        EXPECT_EQ(location, cases[i].second);
    }
    auto plain = Send(server.url("/none"));
    CStdStr location = L"stale";
    EXPECT_FALSE(CWebIO::getInstance()->getRedirectLocation(plain->get(), location));
    EXPECT_EQ(location, L"");
}

TEST_F(WebIOTest, NotInitialisedGivesNoRequest)
{
    LogCapture log;
    auto uri = HttpUri("http://127.0.0.1:1/");
    auto sent = Send(*uri);
    EXPECT_EQ(sent->get(), nullptr);
    EXPECT_TRUE(log.containsError(L"Wininet not initialized"));
}

TEST_F(WebIOTest, SecretsAreWithheldFromLogRecords)
{
    HttpTestServer server;
    server.handle("/secure/*", RequireBasic("s", "ann", "pass-word", [](const HttpRequest&) {
                      return HttpResponse::text(200, "in").header("Set-Cookie", "sid=SECRETCOOKIE; path=/");
                  }));
    CWebIOSettings settings;
    settings.realms.push_back({kirva::AnsiToWide(server.authority() + "/secure"), L"ann", L"pass-word"});
    LogCapture log;
    ASSERT_TRUE(Init(settings));
    auto sent = Send(server.url("/secure/a"));
    EXPECT_EQ(sent->status, 200u);
    const std::wstring basic = L"YW5uOnBhc3Mtd29yZA==";  // ann:pass-word
    bool sawRequestHeaders = false;
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.text.find(basic), std::wstring::npos) << kirva::WideToUtf8(record.text);
        EXPECT_EQ(record.text.find(L"SECRETCOOKIE"), std::wstring::npos) << kirva::WideToUtf8(record.text);
        sawRequestHeaders |= record.text.find(L"Authorization: Basic <withheld>") != std::wstring::npos;
    }
    EXPECT_TRUE(sawRequestHeaders);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Set-Cookie: <withheld>"));
}

namespace {

// Stands in for the cookie manager: one cookie out, the response's headers kept.
class FakeJar : public IWebCookieJar
{
public:
    CStdStr cookieHeader(const CHttpUri&) override { return L"Cookie: a=1"; }
    void applyResponseCookies(CHttpUri& uri, const CStdStr& headers) override
    {
        seen = headers;
        uri.setCookieContext(uri.requestSetId(), 7, 8);
    }
    CStdStr describeSetForLog(std::uint32_t id) override { return kirva::fmt::Wide(L"set %u\n", id); }
    CStdStr seen;
};

}  // namespace

TEST_F(WebIOTest, CookiesGoThroughTheJarWhileSessionHandlingIsOn)
{
    HttpTestServer server;
    server.handle("/c", [](const HttpRequest&) { return HttpResponse::text(200, "c").header("Set-Cookie", "b=2"); });
    FakeJar jar;
    CWebIO::setCookieJar(&jar);
    ASSERT_TRUE(Init());
    auto uri = HttpUri(server.url("/c"));

    CHttpUri::enableSessionHandling(false);
    Send(*uri);
    EXPECT_FALSE(server.lastRequest()->hasHeader("Cookie"));

    CHttpUri::enableSessionHandling(true);
    LogCapture log;
    Send(*uri);
    CHttpUri::enableSessionHandling(false);
    EXPECT_EQ(server.lastRequest()->header("Cookie"), "a=1");
    EXPECT_NE(jar.seen.find(L"Set-Cookie: b=2\r\n"), std::wstring::npos);
    EXPECT_EQ(uri->responseSetId(), 7u);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Cookie for outbounds:\nset 8\n"));
}

TEST_F(WebIOTest, TheCookieManagerKeepsTheSessionWhenNoJarIsSet)
{
    HttpTestServer server;
    server.handle("/login", [](const HttpRequest&) {
        return HttpResponse::text(200, "in").header("Set-Cookie", "session=s3cr3t; path=/");
    });
    server.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, "page"); });
    ASSERT_TRUE(Init());
    TCookieManager::getInstance().clear();
    CHttpUri::enableSessionHandling(true);
    LogCapture log;
    auto login = HttpUri(server.url("/login"));
    Send(*login);
    ASSERT_NE(login->responseSetId(), 0u);
    // A link found on the login page carries the page's outbound set.
    auto page = HttpUri(server.url("/page"));
    page->setCookieContext(login->getCookieSetId(), 0, 0);
    Send(*page);
    CHttpUri::enableSessionHandling(false);
    EXPECT_EQ(server.lastRequest()->header("Cookie"), "session=s3cr3t");
    for (const auto& record : log.records())
        EXPECT_EQ(record.text.find(L"s3cr3t"), std::wstring::npos) << kirva::WideToUtf8(record.text);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Set cookie:\nNetscape; session=<hidden>"));
    TCookieManager::getInstance().clear();
}
