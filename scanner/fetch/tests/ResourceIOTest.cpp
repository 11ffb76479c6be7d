// The fetch of one resource: the request ladder against a scripted server,
// and the local road against a temporary site folder.
#include "scanner/fetch/ResourceIO.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/crypt/MD5.h"
#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "testing/EndlessResponse.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kirva::testing::EndlessResponse;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using kirva::testing::LogCapture;
namespace fs = std::filesystem;

struct Row
{
    LONG type;
    LONG code;
    LONG error;
    std::wstring text;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.type << ", " << row.code << ", " << row.error << ", " << kirva::WideToUtf8(row.text)
               << "}";
}

std::vector<Row> Rows(CDataCaddy& record)
{
    std::vector<Row> rows;
    CXTreeNode* requests = record.getTree().findFirst(L"requests");
    for (CXTreeNode* row = requests ? requests->firstChild() : nullptr; row; row = row->nextSibling()) {
        auto child = [&](const wchar_t* name) { return CXTree::findChild(row, name, nullptr, nullptr, nullptr, true); };
        rows.push_back({child(L"request_type")->asLong(), child(L"http_ret_code")->asLong(),
                        child(L"request_error_code")->asLong(), child(L"request_error")->text()});
    }
    return rows;
}

CStdStr Text(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    EXPECT_TRUE(record.getField(name, &text, kFieldString)) << kirva::WideToUtf8(name);
    return text;
}

std::string Content(CDataCaddy& record)
{
    const CDynBinBuffer* content = record.getContent();
    return content && content->size() ? std::string(reinterpret_cast<const char*>(content->data()), content->size())
                                      : std::string();
}

std::vector<std::string> Methods(const HttpTestServer& server)
{
    std::vector<std::string> methods;
    for (const auto& request : server.requests())
        methods.push_back(request.method);
    return methods;
}

// A scan of the site at the server (or at a file folder), with short web time-outs.
class FetchTest : public ::testing::Test
{
protected:
    FetchTest()
    {
        CKirvaRunTime::StartRuntime(L"KirvaFetchTest", L"desktop");
        kvtprefs::setNoDatabase();
        CWebIO::closeAllConnections();
        CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
        CWebIO::setCookieJar(nullptr);
        startAt(kirva::AnsiToWide(m_server.url("/index.html")));
        CWebIOSettings settings;
        // Only addresses and the listed name reach a server: nothing is looked up.
        settings.resolve_list = {kirva::AnsiToWide("site.test:" + std::to_string(m_server.port()) + ":127.0.0.1")};
        settings.resolve_listed_only = true;
        settings.max_download_size = 4096;
        CWebIO::init(settings, 1000, 1000, 1000, 1);
    }
    ~FetchTest() override
    {
        CWebIO::closeAllConnections();
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        CKirvaRunTime::StopRuntime();
    }

    void startAt(const CStdStr& start)
    {
        m_parameters.start_URI = start;
        m_parameters.max_download_size = 4096;
        m_parameters.resolveStartLocation();
        // Pages are parsed; images are not.
        m_parameters.extended_settings.parse(
            L"<extended_settings><plugin_scripts><mime_type name=\"text/html\"/></plugin_scripts></extended_settings>");
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
    }

    // A record as the master thread hands it over: a link found on page 1.
    std::unique_ptr<CDataCaddy> record(const CStdStr& url, LONG requestType, LONG parent = 1,
                                       LONG outboundType = CDataCaddy::kOutInternal, LONG kind = 0)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(url, {}, true, false, 0);
        link.m_nOutboundType = outboundType;
        link.m_nRequestType = requestType;
        link.m_nParentId = parent;
        link.m_nKind = kind;
        return std::make_unique<CDataCaddy>(link);
    }
    std::unique_ptr<CDataCaddy> fetch(const std::string& path, LONG requestType, LONG parent = 1,
                                      LONG outboundType = CDataCaddy::kOutInternal)
    {
        auto caddy = record(kirva::AnsiToWide(m_server.url(path)), requestType, parent, outboundType);
        m_io.fetch(*caddy);
        return caddy;
    }

    kirva::testing::TempHome m_home;
    HttpTestServer m_server;
    CStartupParms2 m_parameters;
    CResourceIO m_io{&m_parameters};
};

constexpr const wchar_t* kRetryText = L"'HEAD' request returned dubious result. Retrying with 'GET' request.";

TEST_F(FetchTest, RequestLadder)
{
    std::atomic<int> unavailable{0};
    m_server.handle("/missing", [](const HttpRequest&) { return HttpResponse::text(404, "no"); });
    m_server.handle("/page", [](const HttpRequest&) { return HttpResponse::text(200, "<html>page</html>"); });
    m_server.handle("/moved", [](const HttpRequest&) { return HttpResponse::redirect(301, "/elsewhere.html"); });
    m_server.handle("/busy", [&](const HttpRequest&) { return ++unavailable, HttpResponse::text(503, "busy"); });
    m_server.handle("/gone", [](const HttpRequest&) { return HttpResponse::text(410, "gone"); });
    m_server.handle("/picture", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
    m_server.handle("/post", [](const HttpRequest& r) {
        return HttpResponse::text(r.method == "POST" ? 200 : 405, "<p>form</p>");
    });

    struct Case
    {
        const char* path;
        LONG requestType;
        LONG parent;
        std::vector<std::string> methods;
        std::vector<Row> rows;
        int status;
        LONG kind;
        std::string content;
    };
    const Case cases[] = {
        // HEAD answered 404: text 252, then the GET's own row.
        {"/missing", CDataCaddy::kHead, 1, {"HEAD", "GET"},
         {{1, 404, 0, kRetryText}, {2, 404, 0, L"Not found."}}, 0, 0, ""},
        // HEAD 200 naming a parsed kind: the GET is the only row.
        {"/page", CDataCaddy::kHead, 1, {"HEAD", "GET"}, {{2, 200, 0, L"Ok."}}, 1, 1, "<html>page</html>"},
        // The scan's first page is always a GET.
        {"/page", CDataCaddy::kHead, 0, {"GET"}, {{2, 200, 0, L"Ok."}}, 1, 1, "<html>page</html>"},
        // A HEAD 200 of a kind nobody parses is enough.
        {"/picture", CDataCaddy::kHead, 1, {"HEAD"}, {{1, 200, 0, L"Ok."}}, 1, 3, ""},
        {"/moved", CDataCaddy::kGet, 1, {"GET"}, {{2, 301, 0, L"Moved permanently."}}, 1, 53, ""},
        {"/busy", CDataCaddy::kGet, 1, {"GET", "GET", "GET"},
         {{2, 503, 0, L"Service unavailable."}, {2, 503, 0, L"Service unavailable."},
          {2, 503, 0, L"Service unavailable."}}, 0, 0, ""},
        {"/gone", CDataCaddy::kGet, 1, {"GET"}, {{2, 410, 0, L"Gone."}}, 0, 0, ""},
        // 405 moves on to the next method.
        {"/post", CDataCaddy::kGet, 1, {"GET", "POST"},
         {{2, 405, 0, L"Method not allowed."}, {3, 200, 0, L"Ok."}}, 1, 1, "<p>form</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " parent " + std::to_string(c.parent));
        m_server.clearRequests();
        auto caddy = fetch(c.path, c.requestType, c.parent);
        EXPECT_EQ(Methods(m_server), c.methods);
        EXPECT_EQ(Rows(*caddy), c.rows);
        EXPECT_EQ(caddy->getStatus(), c.status);
        EXPECT_EQ(caddy->getKind(), c.kind);
        EXPECT_EQ(Content(*caddy), c.content);
        const CStdStr url = kirva::AnsiToWide(m_server.url(c.path));
        const CStdStr md5 = c.content.empty() ? MD5HexOfText(url.c_str()) : MD5HexOfBuffer(*caddy->getContent());
        EXPECT_EQ(caddy->getMd5(), md5);
    }
    EXPECT_EQ(unavailable.load(), 3);

    auto moved = fetch("/moved", CDataCaddy::kGet);
    EXPECT_EQ(moved->getRedirectedTo(), kirva::AnsiToWide(m_server.url("/elsewhere.html")));
    EXPECT_NE(Text(*moved, L"response_header").find(L" 301 "), std::wstring::npos);
}

TEST_F(FetchTest, RowsAlreadyInTheRecordCountAgainstTheThree)
{
    m_server.handle("/busy", [](const HttpRequest&) { return HttpResponse::text(503, "busy"); });
    auto caddy = record(kirva::AnsiToWide(m_server.url("/busy")), CDataCaddy::kGet);
    m_io.fetch(*caddy);
    ASSERT_EQ(caddy->getRequestCount(), 3u);
    m_server.clearRequests();
    m_io.fetch(*caddy);
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_EQ(Rows(*caddy).size(), 3u);
}

TEST_F(FetchTest, NetworkFailuresGiveWinInetCodes)
{
    int closedPort = 0;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    m_server.handle("/slow", [](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, "late");
        // Four times the client's time-out, so a busy machine cannot let the answer in first.
        response.headerDelay = std::chrono::milliseconds(4000);
        return response;
    });
    m_server.handle("/cut", [](const HttpRequest&) { return HttpResponse::broken(HttpResponse::Break::CloseBeforeResponse); });

    struct Case
    {
        std::string url;
        DWORD error;
        std::size_t rows;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/a.html", 12029, 3},
        {m_server.url("/slow"), 12002, 3},
        {"http://nowhere.test/a.html", 12007, 3},
        // Any other failure is not tried again.
        {m_server.url("/cut"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto caddy = record(kirva::AnsiToWide(c.url), CDataCaddy::kGet);
        m_io.fetch(*caddy);
        const std::vector<Row> rows = Rows(*caddy);
        ASSERT_EQ(rows.size(), c.rows);
        for (const Row& row : rows) {
            EXPECT_EQ(row.code, 0);
            if (c.error != 0) {
                EXPECT_EQ(row.error, static_cast<LONG>(c.error));
            } else {
                EXPECT_NE(row.error, 0);
            }
            EXPECT_FALSE(row.text.empty());
        }
        EXPECT_EQ(caddy->getStatus(), 0);
        EXPECT_EQ(caddy->getMd5(), MD5HexOfText(kirva::AnsiToWide(c.url).c_str()));
    }
}

// A body that never ends or trickles fails the fetch as a time-out, once:
// its answer came, so it is not asked again.
TEST_F(FetchTest, EndlessAndTricklingBodiesFailAsTimeOuts)
{
    m_server.handle("/stream.html", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Chunked, std::string(16, 's'), std::chrono::milliseconds(100));
    });
    m_server.handle("/trickle.html", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Length, "t", std::chrono::milliseconds(200),
                                    std::size_t(10000000000ull));
    });
    // A limit the first window of a body of unknown length does not reach, as in a scan.
    CWebIO::closeAllConnections();
    CWebIOSettings settings;
    settings.max_download_size = 1 << 20;
    ASSERT_TRUE(CWebIO::init(settings, 1000, 1000, 1000, 1));
    for (const char* path : {"/stream.html", "/trickle.html"}) {
        SCOPED_TRACE(path);
        m_server.clearRequests();
        auto caddy = fetch(path, CDataCaddy::kGet);
        EXPECT_EQ(Methods(m_server), std::vector<std::string>{"GET"});
        EXPECT_EQ(Rows(*caddy), (std::vector<Row>{{2, 200, 12002, L"The request has timed out."}}));
        EXPECT_EQ(caddy->getStatus(), 0);
        EXPECT_EQ(caddy->getMd5(), MD5HexOfText(kirva::AnsiToWide(m_server.url(path)).c_str()));
    }
}

TEST_F(FetchTest, ListedNamesReachTheirAddress)
{
    m_server.handle("/a.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>a</p>"); });
    auto caddy = record(kirva::AnsiToWide("http://site.test:" + std::to_string(m_server.port()) + "/a.html"),
                        CDataCaddy::kGet);
    m_io.fetch(*caddy);
    EXPECT_EQ(caddy->getStatus(), 1);
    EXPECT_EQ(Content(*caddy), "<p>a</p>");
    EXPECT_EQ(m_server.lastRequest()->header("Host"), "site.test:" + std::to_string(m_server.port()));
}

TEST_F(FetchTest, ExternalPagesAreNotDownloadedUnlessAsked)
{
    m_server.handle("/ext.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>external</p>"); });
    const CStdStr url = kirva::AnsiToWide(m_server.url("/ext.html"));
    for (bool download : {false, true}) {
        SCOPED_TRACE(download);
        m_parameters.download_external = download;
        auto caddy = record(url, CDataCaddy::kGet, 1, CDataCaddy::kOutExternal);
        m_io.fetch(*caddy);
        EXPECT_EQ(caddy->getStatus(), 1);
        EXPECT_EQ(caddy->getFileSize(), 15);
        EXPECT_EQ(Content(*caddy), download ? "<p>external</p>" : "");
        EXPECT_EQ(caddy->getMd5(), download ? MD5HexOfBuffer(*caddy->getContent()) : MD5HexOfText(url.c_str()));
    }
}

TEST_F(FetchTest, BodiesAreCutAtTheDownloadLimitAndDigestsCompared)
{
    const std::string big(10000, 'x');
    m_server.handle("/big.html", [&](const HttpRequest&) { return HttpResponse::text(200, big); });
    m_server.handle("/signed.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<p>signed</p>").header("Content-MD5", "not-our-digest");
    });
    LogCapture log;
    auto big_ = fetch("/big.html", CDataCaddy::kGet);
    EXPECT_EQ(Content(*big_).size(), 4096u);
    EXPECT_EQ(big_->getStatus(), 1);
    EXPECT_EQ(Rows(*big_).at(0).text, L"Ok. Warning, max download size was reached.");

    auto signed_ = fetch("/signed.html", CDataCaddy::kGet);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"MD5s dont match:\nOurs -> " + signed_->getMd5() +
                                                      L"\nHTTP -> not-our-digest"));
}

TEST_F(FetchTest, KeptPagesGoToDisk)
{
    m_parameters.extended_settings.parse(L"<extended_settings><keep_buffers>true</keep_buffers><plugin_scripts>"
                                         L"<mime_type name=\"text/html\"/></plugin_scripts></extended_settings>");
    UriAnalyzer::reset();
    m_server.handle("/kept.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>kept</p>"); });
    auto caddy = fetch("/kept.html", CDataCaddy::kGet);
    const CStdStr gz = Text(*caddy, L"gzip_file");
    EXPECT_FALSE(gz.empty());
    EXPECT_TRUE(fs::is_regular_file(kirva::WideToUtf8(gz)));
    caddy->dropKeptBuffer();
}

// A temporary site folder read as a local scan.
class LocalFetchTest : public FetchTest
{
protected:
    LocalFetchTest()
    {
        m_site = m_home.path() + "/site";
        fs::create_directories(m_site + "/sub");
        write("index.html", "<html>index</html>");
        write("with space.html", "<p>spaced</p>");
        startAt(url("index.html"));
        m_parameters.check_external_links = false;
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_site + "/" + name, std::ios::binary) << bytes;
    }
    CStdStr url(const std::string& name) const { return kirva::AnsiToWide("file://" + m_site + "/" + name); }
    std::unique_ptr<CDataCaddy> fetchFile(const CStdStr& fileUrl, LONG requestType = CDataCaddy::kGet)
    {
        auto caddy = record(fileUrl, requestType);
        m_io.fetch(*caddy);
        return caddy;
    }

    std::string m_site;
};

TEST_F(LocalFetchTest, FilesOfTheSite)
{
    auto spaced = fetchFile(url("with%20space.html"));
    EXPECT_EQ(spaced->getStatus(), 1);
    EXPECT_EQ(Content(*spaced), "<p>spaced</p>");
    EXPECT_EQ(spaced->getMd5(), MD5HexOfBuffer(*spaced->getContent()));
    ASSERT_EQ(Rows(*spaced).size(), 1u);
    EXPECT_EQ(Rows(*spaced)[0], (Row{4, 0, 0, L"Ok"}));
    EXPECT_EQ(spaced->getFileSize(), 13);

    // HEAD: found, and not read.
    auto head = fetchFile(url("index.html"), CDataCaddy::kHead);
    EXPECT_EQ(head->getStatus(), 1);
    EXPECT_EQ(Content(*head), "");
    EXPECT_EQ(head->getMd5(), MD5HexOfText(head->getUri()->key().c_str()));

    LogCapture log;
    auto missing = fetchFile(url("missing.html"));
    EXPECT_EQ(missing->getStatus(), 0);
    EXPECT_EQ(missing->getMd5(), MD5HexOfText(missing->getUri()->key().c_str()));
    EXPECT_EQ(Rows(*missing).at(0).text, L"No such file or directory");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CResourceIO::localCall() - " + missing->getUri()->key() +
                                                      L": No such file or directory"));
}

TEST_F(LocalFetchTest, OnlyRegularFilesOfTheSiteAreRead)
{
    ASSERT_EQ(::mkfifo((m_site + "/pipe.html").c_str(), 0600), 0);
    fs::create_symlink("loop2.html", m_site + "/loop1.html");
    fs::create_symlink("loop1.html", m_site + "/loop2.html");
    fs::create_symlink("/dev/zero", m_site + "/zero.html");
    write("../outside.html", "<p>not of the site</p>");
    fs::create_symlink(m_home.path() + "/outside.html", m_site + "/escape.html");
    write("large.html", std::string(6000, 'y'));

    struct Case
    {
        const char* name;
        int status;
        std::size_t size;
    };
    const Case cases[] = {
        {"pipe.html", 6, 0},    // a FIFO never blocks
        {"sub", 6, 0},          // a folder
        {"loop1.html", 0, 0},   // a link loop is not found
        {"zero.html", 0, 0},    // a link out of the site
        {"escape.html", 0, 0},
        {"../outside.html", 0, 0},
        {"large.html", 1, 4096},  // cut at the download limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto caddy = fetchFile(url(c.name));
        EXPECT_EQ(caddy->getStatus(), c.status);
        EXPECT_EQ(Content(*caddy).size(), c.size);
        ASSERT_EQ(Rows(*caddy).size(), 1u);
        if (c.status != 1) {
            EXPECT_EQ(caddy->getMd5(), MD5HexOfText(caddy->getUri()->key().c_str()));
        }
    }
    EXPECT_EQ(Rows(*fetchFile(url("large.html"))).at(0).text, L"Ok Warning, max download size was reached.");

    // With external links checked, files outside the site are read too.
    m_parameters.check_external_links = true;
    EXPECT_EQ(Content(*fetchFile(url("escape.html"))), "<p>not of the site</p>");
    EXPECT_EQ(fetchFile(url("pipe.html"))->getStatus(), 6);
}

TEST_F(LocalFetchTest, UnreadableFileHasStatusSix)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the super-user";
    write("secret.html", "<p>secret</p>");
    fs::permissions(m_site + "/secret.html", fs::perms::none);
    auto caddy = fetchFile(url("secret.html"));
    EXPECT_EQ(caddy->getStatus(), 6);
    EXPECT_EQ(Content(*caddy), "");
    EXPECT_EQ(Rows(*caddy).at(0).text, L"Permission denied");
}

}  // namespace
