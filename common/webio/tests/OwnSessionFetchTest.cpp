#include "WebIOTestSupport.h"

#include "common/webio/OwnSessionFetch.h"

using namespace kirva::testing;
using namespace webio_test;
using kirva::webio::FetchOwnSession;
using kirva::webio::OwnSessionRequest;

namespace {

struct Fetched
{
    bool ok = false;
    DWORD status = 0;
    std::string body;
};

Fetched Fetch(const std::string& url, const OwnSessionRequest& request = {})
{
    Fetched f;
    CDynBinBuffer body(1024);
    f.ok = FetchOwnSession(kirva::AnsiToWide(url), request, body, f.status);
    f.body.assign(reinterpret_cast<const char*>(body.data()), body.size());
    return f;
}

}  // namespace

TEST_F(WebIOTest, OwnSessionLeavesTheProcessSessionAndItsConnectionsAlone)
{
    HttpTestServer server;
    server.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, "page"); });
    server.handle("/moved", [](const HttpRequest&) { return HttpResponse::redirect(302, "page"); });

    // Without a process session none is made.
    Fetched f = Fetch(server.url("/moved"));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.body, "page");
    EXPECT_FALSE(CWebIO::isInitialised());
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("User-Agent").rfind("Mozilla/4.0 (compatible; MSIE 6.0; ", 0), 0u);

    // With one, its settings and cached connections stay as they were.
    CWebIOSettings settings;
    settings.agent = 0;
    ASSERT_TRUE(Init(settings));
    auto sent = Send(server.url("/page"));
    ASSERT_EQ(sent->status, 200u);
    sent.reset();
    const std::vector<CStdStr> keys = CWebIO::connectionKeys();
    ASSERT_EQ(keys.size(), 1u);
    OwnSessionRequest post;
    post.method = "POST";
    post.body = "a=1";
    EXPECT_TRUE(Fetch(server.url("/page"), post).ok);
    EXPECT_TRUE(CWebIO::isInitialised());
    EXPECT_EQ(CWebIO::connectionKeys(), keys);
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().body, "a=1");
    EXPECT_EQ(Send(server.url("/page"))->status, 200u);
    EXPECT_EQ(server.requests().back().header("User-Agent").rfind("KIRVA scan engine/7.0 (", 0), 0u);
}

TEST_F(WebIOTest, OwnSessionTriesAgainFollowsRedirectsAndFetchesOnlyWebUrls)
{
    HttpTestServer server;
    for (int i = 0; i < 11; ++i)
        server.handle("/r" + std::to_string(i),
                      [i](const HttpRequest&) { return HttpResponse::redirect(301, "/r" + std::to_string(i + 1)); });
    server.handle("/r11", [](const HttpRequest&) { return HttpResponse::text(200, "end"); });

    const Fetched missing = Fetch(server.url("/missing"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(Fetch(server.url("/r1")).body, "end");  // ten redirections
    EXPECT_FALSE(Fetch(server.url("/r0")).ok);        // eleven
    EXPECT_FALSE(Fetch("file:///etc/hostname").ok);
}
