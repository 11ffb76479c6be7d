#include "WebIOTestSupport.h"

#include "common/webio/CallTiming.h"
#include "common/webio/WebFile.h"

#include <atomic>

using namespace kirva::testing;
using namespace webio_test;

namespace {

struct Fetch
{
    bool ok = false;
    HRESULT result = S_OK;
    std::string body;
};

Fetch ReadFromWeb(const std::string& url, int attempts = 3, int redirects = 10)
{
    Fetch f;
    auto uri = HttpUri(url);
    CWebFile file(1024);
    f.ok = file.readFromWeb(*uri, f.result, attempts, redirects, true);
    f.body.assign(reinterpret_cast<const char*>(file.data()), file.size());
    return f;
}

// Answers `failures` times with the status, then with `then`.
Handler FailingFirst(int failures, int status, Handler then)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    return [=](const HttpRequest& r) {
        if ((*count)++ < failures)
            return HttpResponse::text(status, "not yet");
        return then(r);
    };
}

}  // namespace

TEST_F(WebIOTest, WebFileAsksThreeTimesThenFails)
{
    HttpTestServer server;
    ASSERT_TRUE(Init());
    Fetch f = ReadFromWeb(server.url("/missing"));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.result, E_FAIL);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_NE(CCallTiming::statisticsText().find(L"-- CWebFile::readFromWeb\n"), std::wstring::npos);
}

TEST_F(WebIOTest, WebFileFollowsRedirectsWithFreshAttempts)
{
    HttpTestServer server;
    server.handle("/start", FailingFirst(2, 503, [](const HttpRequest&) { return HttpResponse::redirect(301, "next.htm"); }));
    server.handle("/next.htm", FailingFirst(2, 500, [](const HttpRequest&) { return HttpResponse::text(200, "arrived"); }));
    ASSERT_TRUE(Init());
    Fetch f = ReadFromWeb(server.url("/start"));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.result, S_OK);
    EXPECT_EQ(f.body, "arrived");
    EXPECT_EQ(server.requestCount(), 6u);
}

TEST_F(WebIOTest, WebFileRedirectLimit)
{
    HttpTestServer server;
    // /r0 -> /r1 -> ... -> /r11 (page)
    for (int i = 0; i < 11; ++i)
        server.handle("/r" + std::to_string(i), [i](const HttpRequest&) {
            return HttpResponse::redirect(i % 2 ? 302 : 301, "/r" + std::to_string(i + 1));
        });
    server.handle("/r11", [](const HttpRequest&) { return HttpResponse::text(200, "end"); });
    ASSERT_TRUE(Init());
    EXPECT_TRUE(ReadFromWeb(server.url("/r1")).ok);  // ten redirects
    Fetch tooMany = ReadFromWeb(server.url("/r0"));   // eleven
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.result, E_FAIL);
}

TEST_F(WebIOTest, WebFileRedirectWithoutLocationOrToAnotherScheme)
{
    HttpTestServer server;
    server.handle("/nowhere", [](const HttpRequest&) { return HttpResponse::text(302, "no location"); });
    server.handle("/file", [](const HttpRequest&) { return HttpResponse::redirect(302, "file:///etc/passwd"); });
    ASSERT_TRUE(Init());
    Fetch nowhere = ReadFromWeb(server.url("/nowhere"));
    EXPECT_FALSE(nowhere.ok);
    EXPECT_EQ(nowhere.result, E_FAIL);
    EXPECT_EQ(server.requestCount(), 1u);
    Fetch file = ReadFromWeb(server.url("/file"));
    EXPECT_FALSE(file.ok);
    EXPECT_EQ(file.result, E_FAIL);
    EXPECT_EQ(file.body, "");
}

TEST_F(WebIOTest, WebFileRetriesTimeOuts)
{
    HttpTestServer server;
    auto count = std::make_shared<std::atomic<int>>(0);
    server.handle("/late", [count](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, "third time");
        if ((*count)++ < 2)
            r.headerDelay = std::chrono::milliseconds(400);
        return r;
    });
    ASSERT_TRUE(Init({}, 100));
    Fetch f = ReadFromWeb(server.url("/late"));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.body, "third time");
}
