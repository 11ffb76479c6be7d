#include "WebIOTestSupport.h"

#include "common/webio/CurlErrors.h"
#include "common/webio/InternetError.h"

using namespace kirva::testing;
using namespace webio_test;

namespace {

ServerOptions Tls(std::vector<std::string> names = {"localhost", "127.0.0.1"}, bool expired = false)
{
    ServerOptions options;
    options.tls = true;
    options.certificate.names = std::move(names);
    options.certificate.expired = expired;
    return options;
}

HttpResponse Page(const HttpRequest&)
{
    return HttpResponse::text(200, "page");
}

}  // namespace

TEST_F(WebIOTest, TimeOutRefusedAndBrokenConnections)
{
    HttpTestServer server;
    server.handle("/slow", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "late");
        // Ten times the client's time-out: a busy machine cannot let the answer in first.
        r.headerDelay = std::chrono::milliseconds(1000);
        return r;
    });
    server.handle("/drop", [](const HttpRequest&) { return HttpResponse::broken(HttpResponse::Break::CloseBeforeResponse); });
    int closedPort;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    struct Case
    {
        std::string url;
        DWORD receiveTimeout;  // the refused and the dropped connection are not waited for
        DWORD code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {server.url("/slow"), 100, 12002, L"The request has timed out."},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 30000, 12029,
         L"The attempt to connect to the server failed."},
        {server.url("/drop"), 30000, 12152, L"The server response could not be parsed."},
    };
    for (const auto& c : cases) {
        CWebIO::closeAllConnections();
        ASSERT_TRUE(Init({}, c.receiveTimeout));
        auto sent = Send(c.url);
        EXPECT_NE(sent->get(), nullptr) << c.url;  // a failed send still gives a handle
        EXPECT_EQ(sent->status, 0u) << c.url;
        EXPECT_EQ(sent->error, c.code) << c.url;
        EXPECT_EQ(sent->errorText, c.text) << c.url;
    }
}

TEST_F(WebIOTest, CertificatesIssuerAndHostName)
{
    HttpTestServer good(Tls());
    HttpTestServer wrongName(Tls({"other.test"}));
    HttpTestServer expired(Tls({"localhost", "127.0.0.1"}, true));
    for (auto* s : {&good, &wrongName, &expired})
        s->handle("*", Page);

    ASSERT_TRUE(Init());
    {
        auto unknown = Send(good.url("/"));
        EXPECT_EQ(unknown->status, 0u);
        EXPECT_EQ(unknown->error, 12045u);
        EXPECT_EQ(unknown->errorText,
                  L"KIRVA Quellon is unfamiliar with the Certificate Authority that generated the server's certificate.");
    }

    // Accepting unknown issuers leaves the host name and the dates checked.
    CWebIO::closeAllConnections();
    CWebIOSettings relaxed;
    relaxed.ignore_unknown_certificate = true;
    ASSERT_TRUE(Init(relaxed));
    auto accepted = Send(good.url("/"));
    EXPECT_EQ(accepted->status, 200u);
    EXPECT_EQ(ReadBody(accepted->get()).bytes, "page");
    auto mismatch = Send(wrongName.url("/"));
    EXPECT_EQ(mismatch->status, 0u);
    EXPECT_EQ(mismatch->error, 12038u);
    EXPECT_EQ(mismatch->errorText.find(L"SSL certificate common name (host name field) is incorrect."), 0u);
    auto old = Send(expired.url("/"));
    EXPECT_EQ(old->status, 0u);
    EXPECT_EQ(old->error, 12037u);
}

TEST(InternetErrorFromCurl, FailuresTheHostsCannotShowHere)
{
    using kirva::webio::InternetErrorFromCurl;
    EXPECT_EQ(InternetErrorFromCurl(CURLE_COULDNT_RESOLVE_HOST), 12007u);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_COULDNT_RESOLVE_PROXY), 12007u);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_RECV_ERROR), 12031u);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, 10), 12037u);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, 0,
                                    "SSL: no alternative certificate subject name matches target host name 'x'"),
              12038u);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, 18, "SSL certificate problem: self-signed"), 12045u);
}

TEST(CWebIOGetErrorText, LastErrorCodesAndExtendedErrors)
{
    CStdStr text;
    DWORD code = 1;
    kirva::webio::SetInternetLastError(0);
    CWebIO::getErrorText(code, text);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(text, L"Wininet unknown error (0).");

    kirva::webio::SetInternetLastError(12003);
    CWebIO::getErrorText(code, text);
    EXPECT_EQ(code, 12003u);
    EXPECT_EQ(text, L"Failed to get extended error info.");

    kirva::webio::SetInternetLastResponseInfo(550, L"550 No such file");
    kirva::webio::SetInternetLastError(12003);
    CWebIO::getErrorText(code, text);
    EXPECT_EQ(code, 550u);
    EXPECT_EQ(text, L"550 No such file");
}

TEST_F(WebIOTest, ResolveListServesNamesWithoutLookups)
{
    HttpTestServer server;
    server.handle("/a", Page);
    const std::string port = std::to_string(server.port());
    CWebIOSettings settings;
    settings.resolve_list = {kirva::AnsiToWide("listed.test:" + port + ":127.0.0.1")};
    settings.resolve_listed_only = true;
    ASSERT_TRUE(Init(settings));

    auto listed = Send("http://listed.test:" + port + "/a");
    EXPECT_EQ(listed->status, 200u);
    EXPECT_EQ(server.lastRequest()->header("Host"), "listed.test:" + port);
    // An address needs no name service.
    EXPECT_EQ(Send(server.url("/a"))->status, 200u);
    auto unlisted = Send("http://unlisted.test:" + port + "/a");
    EXPECT_EQ(unlisted->status, 0u);
    EXPECT_EQ(unlisted->error, ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_EQ(server.requestCount(), 2u);
}
