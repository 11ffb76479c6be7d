#include "WebIOTestSupport.h"

#include "testing/EndlessResponse.h"
#include "testing/LogCapture.h"

using namespace kirva::testing;
using namespace webio_test;

namespace {

const std::string kBig(50000, 'b');

Handler Serve(HttpResponse::Framing framing, std::optional<std::size_t> declared = std::nullopt,
             const std::string& body = kBig)
{
    return [=](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(200, body);
        r.framing = framing;
        r.declaredLength = declared;
        r.pieceSize = 3000;
        return r;
    };
}

}  // namespace

TEST_F(WebIOTest, UnknownLengthStopsAtTheWindowOfTheDownloadLimit)
{
    HttpTestServer server;
    server.handle("/open", Serve(HttpResponse::Framing::UntilClose));
    CWebIOSettings settings;
    settings.max_download_size = 20000;
    LogCapture log;
    ASSERT_TRUE(Init(settings));
    auto sent = Send(server.url("/open"));
    Body body = ReadBody(sent->get(), 1024);
    // Windows of 8192, then 16384; the third (24576) reaches the limit.
    EXPECT_EQ(body.result, 2);
    EXPECT_EQ(body.bytes.size(), 16384u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"getResource() stopped downloading because the max number of bytes was reached."));
}

TEST_F(WebIOTest, WithoutLimitBodiesAreReadToTheEnd)
{
    HttpTestServer server;
    server.handle("/open", Serve(HttpResponse::Framing::UntilClose));
    server.handle("/chunked", Serve(HttpResponse::Framing::Chunked));
    server.handle("/length", Serve(HttpResponse::Framing::Length));
    server.handle("/empty", Serve(HttpResponse::Framing::Length, std::nullopt, ""));
    CWebIOSettings settings;
    settings.max_download_size = 0;
    ASSERT_TRUE(Init(settings));
    for (const char* path : {"/open", "/chunked", "/length"}) {
        auto sent = Send(server.url(path));
        Body body = ReadBody(sent->get());
        EXPECT_EQ(body.result, 1) << path;
        EXPECT_EQ(body.bytes, kBig) << path;
    }
    // Content-Length 0 takes the loop and gives an empty, complete body.
    auto empty = Send(server.url("/empty"));
    Body body = ReadBody(empty->get());
    EXPECT_EQ(body.result, 1);
    EXPECT_EQ(body.bytes, "");
}

TEST_F(WebIOTest, DeclaredLengthIsCappedByTheDownloadLimit)
{
    HttpTestServer server;
    server.handle("/length", Serve(HttpResponse::Framing::Length));
    server.handle("/huge", Serve(HttpResponse::Framing::Length, std::size_t(4000000000u), "tiny"));
    CWebIOSettings settings;
    settings.max_download_size = 20000;
    ASSERT_TRUE(Init(settings));
    auto sent = Send(server.url("/length"));
    Body body = ReadBody(sent->get());
    EXPECT_EQ(body.result, 2);
    EXPECT_EQ(body.bytes, kBig.substr(0, 20000));

    // A hostile length costs no more than the limit and is not taken as complete.
    auto huge = Send(server.url("/huge"));
    Body cut = ReadBody(huge->get());
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.bytes, "tiny");
}

TEST_F(WebIOTest, AHostileLengthWithoutALimitReservesOnlyWhatArrives)
{
    HttpTestServer server;
    server.handle("/huge", Serve(HttpResponse::Framing::Length, std::size_t(4000000000u), "tiny"));
    server.handle("/large", Serve(HttpResponse::Framing::Length, std::nullopt, std::string(3000000, 'l')));
    CWebIOSettings settings;
    settings.max_download_size = 0;
    ASSERT_TRUE(Init(settings));
    struct Case
    {
        const char* path;
        int result;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"/huge", 0, 4}, Case{"/large", 1, 3000000}}) {
        SCOPED_TRACE(c.path);
        auto sent = Send(server.url(c.path));
        CDynBinBuffer buffer(1024);
        DWORD length = 0, error = 0;
        CStdStr errorText;
        WebTimeStamp start, end;
        EXPECT_EQ(CWebIO::getInstance()->getResource(sent->get(), buffer, length, start, end, error, errorText),
                  c.result);
        EXPECT_EQ(length, c.bytes);
        EXPECT_EQ(buffer.size(), c.bytes);
        EXPECT_LT(buffer.capacity(), 8u * 1024 * 1024);
    }
}

TEST_F(WebIOTest, ShortBodyIsIncompleteNeverComplete)
{
    HttpTestServer server;
    server.handle("/short", Serve(HttpResponse::Framing::Length, 100, "only ten.."));
    LogCapture log;
    ASSERT_TRUE(Init());
    auto sent = Send(server.url("/short"));
    Body body = ReadBody(sent->get());
    EXPECT_EQ(body.result, 0);
    EXPECT_EQ(body.bytes, "only ten..");
    EXPECT_EQ(body.error, 12030u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"InternetReadFile read too few bytes!"));
}

TEST_F(WebIOTest, BodyLeftUnreadIsNotDownloadedAndTheConnectionRecovers)
{
    HttpTestServer server;
    const std::string large(2000000, 'l');
    server.handle("/large", Serve(HttpResponse::Framing::Length, std::nullopt, large));
    server.handle("/small", Serve(HttpResponse::Framing::Length, std::nullopt, "small"));
    ASSERT_TRUE(Init());
    {
        auto sent = Send(server.url("/large"));
        EXPECT_EQ(sent->status, 200u);
    }
    auto next = Send(server.url("/small"));
    EXPECT_EQ(ReadBody(next->get()).bytes, "small");
}

// The bytes that come with the headers are handed over, the rest read after
// them: every byte lands in its place whether the body came whole, in pieces
// or beyond the staging budget, and a capped body ends at the limit.
TEST_F(WebIOTest, DeclaredBodiesKeepEveryByteInPlace)
{
    struct Case
    {
        std::size_t size;
        std::size_t pieceSize;  // 0: with the headers
        long maxSize;
    };
    const Case cases[] = {
        {13000, 0, 0},       // a page that comes with its headers
        {13000, 0, 5000},    // more of it staged than the limit takes
        {50000, 3000, 0},    // in pieces
        {300000, 0, 0},      // beyond the staging budget
        {300000, 7000, 100000},
    };
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        HttpTestServer server;
        server.handle("/page", [&](const HttpRequest&) {
            HttpResponse r = HttpResponse::text(200, bytes);
            r.pieceSize = c.pieceSize;
            return r;
        });
        CWebIOSettings settings;
        settings.max_download_size = c.maxSize;
        ASSERT_TRUE(Init(settings));
        // The second request goes over the channel whose staging the first handed over.
        for (int round = 0; round < 2; ++round) {
            auto sent = Send(server.url("/page"));
            Body body = ReadBody(sent->get(), 0);
            const std::size_t expected = c.maxSize > 0 ? std::min<std::size_t>(c.size, c.maxSize) : c.size;
            EXPECT_EQ(body.result, expected < c.size ? 2 : 1) << c.size << "/" << c.maxSize;
            EXPECT_TRUE(body.bytes == bytes.substr(0, expected)) << c.size << "/" << c.pieceSize << "/" << c.maxSize;
        }
        CWebIO::closeAllConnections();
    }
}

// A body that never ends or trickles holds the reader no longer than the
// time-outs: too slow for a receive time-out, or longer than the ceiling of
// the whole transfer, it fails as a time-out.
TEST_F(WebIOTest, EndlessAndTricklingBodiesEndAsTimeOuts)
{
    HttpTestServer server;
    // 160 bytes a second, chunked without end.
    server.handle("/stream", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Chunked, std::string(16, 's'), std::chrono::milliseconds(100));
    });
    // 5 bytes a second of a 10 GB body.
    server.handle("/trickle", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Length, "t", std::chrono::milliseconds(200),
                                    std::size_t(10000000000ull));
    });
    // 20 KB a second without end: fast enough, but never done.
    server.handle("/steady", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Chunked, std::string(1000, 'd'), std::chrono::milliseconds(50));
    });
    CWebIOSettings settings;
    settings.max_download_size = 1 << 20;  // far above what the steady body sends before the ceiling
    ASSERT_TRUE(CWebIO::init(settings, 1000, 1000, 1000, 1));
    for (const char* path : {"/stream", "/trickle", "/steady"}) {
        SCOPED_TRACE(path);
        auto sent = Send(server.url(path));
        ASSERT_EQ(sent->status, 200u);
        Body body = ReadBody(sent->get());
        EXPECT_EQ(body.result, 0);
        EXPECT_EQ(body.error, 12002u);
        EXPECT_EQ(body.errorText, L"The request has timed out.");
    }
}
