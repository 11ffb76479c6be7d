// The engine's commands and web-service operations through the engine
// executable, on site maps of real scans of fixture sites (a local folder, or
// the test HTTP server).
#include "EngineServerFixture.h"

#include "common/db/AdoDatabase.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/runtime/Registry.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "scanner/server/EngineEvents.h"
#include "scanner/store/DataStore.h"
#include "scanner/vh/StringListXml.h"
#include "testing/HttpTestServer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace kirva::com;
using namespace std::chrono_literals;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

HttpResponse Page(const std::string& body) { return HttpResponse::text(200, "<html><body>" + body + "</body></html>"); }

std::string Link(const std::string& target) { return "<a href=\"" + target + "\">" + target + "</a>\n"; }

// A start page, a page that answers after the delay, and a last page, so
// that a scan of one worker stays running for that long.
void ServeSlowSite(HttpTestServer& server, std::chrono::milliseconds delay)
{
    server.handle("/", [](const HttpRequest&) { return Page(Link("/slow.html") + Link("/next.html")); });
    server.handle("/slow.html", [delay](const HttpRequest&) {
        HttpResponse response = Page("slow");
        response.headerDelay = delay;
        return response;
    });
    server.handle("/next.html", [](const HttpRequest&) { return Page("next"); });
}

int EventId(const BSTR& record)
{
    const auto start = record.find(L"<C>");
    return start == BSTR::npos ? -1 : std::stoi(record.substr(start + 3));
}

std::wstring EventText(const BSTR& record)
{
    const auto start = record.find(L"<D>");
    return start == BSTR::npos ? std::wstring() : record.substr(start + 3, record.rfind(L"</D>") - start - 3);
}

// The codes clients see: 1 running, 3 ended (completed, stopped or failed), 4 paused.
constexpr int kRunning = 1;
constexpr int kEnded = 3;
constexpr int kPaused = 4;
const std::wstring kCompleted = L"Scan completed normally.";

std::vector<const HttpRequest*> RequestsFor(const std::vector<HttpRequest>& requests, const std::string& path)
{
    std::vector<const HttpRequest*> found;
    for (const HttpRequest& request : requests)
        if (request.path == path)
            found.push_back(&request);
    return found;
}

kirva::testing::ServerOptions OnAddress(const char* address)
{
    kirva::testing::ServerOptions options;
    options.address = address;
    return options;
}

// The settings a site-map file holds, read in this process.
bool ReadStoredSettings(const CStdStr& path, CStartupParms2& settings)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"test");
    kvtprefs::setNoDatabase();
    bool read = false;
    {
        CDataStore store;
        if (store.open(path)) {
            store.setKeepFile(true);
            read = store.loadStartupParameters(settings);
        }
    }
    CDataCaddy::setStartupParameters(nullptr);
    CKirvaRunTime::StopRuntime();
    return read;
}

class EngineCommands : public EngineServerFixture
{
protected:
    void SetUp() override
    {
        EngineServerFixture::SetUp();
        LogToFile(0, 0xFFFFFFFF);
        Connect();
    }
    // A new engine object without a database, its commands and an advised sink.
    void Connect()
    {
        m_engine = Create();
        ASSERT_TRUE(m_engine);
        m_sink = Advise(m_engine);
        ASSERT_EQ(m_engine.as(m_views), S_OK);
        ASSERT_EQ(m_views->DontUseDB(), S_OK);
        ASSERT_EQ(m_views->SetSubscribeList(2, {29, 30}), S_OK);
    }

    std::string Path(const std::string& name) const { return m_home.path() + "/" + name; }
    CStdStr WidePath(const std::string& name) const { return kirva::AnsiToWide(Path(name)); }
    std::string FileUrl(const std::string& name) const { return "file://" + Path(name); }
    void WriteFile(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    CStartupParms2 Settings(const std::string& url, const std::string& siteMap)
    {
        CStartupParms2 settings;
        settings.start_URI = kirva::AnsiToWide(url);
        settings.site_map = WidePath(siteMap);
        settings.num_scanning_threads = 1;
        return settings;
    }
    static CStdStr Text(CStartupParms2& settings)
    {
        CStdStr text;
        settings.writeText(text);
        return text;
    }

    // The place of the first record from `after` on with that code; none
    // after 30 seconds.
    std::optional<std::size_t> NextPlace(std::size_t after, int code)
    {
        for (int i = 0; i < 600; ++i) {
            const auto records = m_sink->records();
            for (std::size_t n = after; n < records.size(); ++n)
                if (EventId(records[n]) == code)
                    return n;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // The first record from `after` on with that code; empty after 30 seconds.
    BSTR NextRecord(std::size_t after, int code)
    {
        const std::optional<std::size_t> place = NextPlace(after, code);
        return place ? m_sink->records()[*place] : BSTR();
    }
    int NextEvent(std::size_t after, int code) { return EventId(NextRecord(after, code)); }
    // The text of the next final event.
    std::wstring NextFinal(std::size_t after) { return EventText(NextRecord(after, kEnded)); }
    // The text of the final event of a run begun after `before`. The engine
    // sends its final state again while a command's work (an export) runs
    // after the end of a scan, and those events may reach the client after
    // it has begun the next run: the run's own end follows its first event
    // as a running engine.
    std::wstring RunFinal(std::size_t before)
    {
        const std::optional<std::size_t> running = NextPlace(before, kRunning);
        return running ? NextFinal(*running + 1) : std::wstring();
    }
    std::size_t Seen() { return m_sink->records().size(); }
    BSTR LastRecord() { return m_sink->records().back(); }

    // A scan to its end; true when it completed normally.
    bool Scan(CStartupParms2 settings)
    {
        const std::size_t before = Seen();
        VARIANT_BOOL ok = VARIANT_FALSE;
        const bool done = m_engine->Start(Text(settings), 1, &ok) == S_OK && RunFinal(before) == kCompleted;
        if (!done)
            for (const BSTR& record : m_sink->records())
                ADD_FAILURE() << kirva::WideToUtf8(record);
        return done;
    }
    // A command that starts a run; the text of the run's final event.
    std::wstring RunOf(HRESULT (IVantrel::*command)(const BSTR&), const BSTR& argument)
    {
        const std::size_t before = Seen();
        if ((m_views.get()->*command)(argument) != S_OK)
            return L"refused";
        return RunFinal(before);
    }

    // A local site of two pages, one linking the other.
    void WriteLocalSite()
    {
        WriteFile("site/index.html", "<html><body>" + Link("a.html") + "</body></html>");
        WriteFile("site/a.html", "<html><body>a</body></html>");
    }

    ComPtr<IKIRVAScriptable> m_engine;
    ComPtr<EngineSink> m_sink;
    ComPtr<IVantrel> m_views;
};

TEST_F(EngineCommands, OpenSiteMapLoadsAStoredScanAndReportsFailuresAsEvent30)
{
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "first.xkvt")));
    ASSERT_TRUE(Scan(Settings(FileUrl("site/a.html"), "second.xkvt")));

    std::size_t before = Seen();
    ASSERT_EQ(m_views->OpenSiteMap(WidePath("first.xkvt")), S_OK);
    EXPECT_EQ(NextEvent(before, 29), 29);
    EXPECT_EQ(LastRecord(), L"<E><C>29</C><D>Site map loaded successfully.</D></E>");
    // The loaded scan is the one the commands work on: its first page is known.
    const CStdStr start = kirva::AnsiToWide(FileUrl("site/index.html"));
    EXPECT_EQ(RunOf(&IVantrel::RecheckLinks, WriteStringListXml({start})), kCompleted);

    // Neither a page of the site nor a missing path is opened as a site map;
    // the page stays as it was and no file is made.
    const std::string page = "<html><body>" + Link("a.html") + "</body></html>";
    for (const std::string& name : {std::string("site/index.html"), std::string("missing.xkvt"), std::string("site")}) {
        before = Seen();
        ASSERT_EQ(m_views->OpenSiteMap(WidePath(name)), S_OK) << name;
        EXPECT_EQ(NextEvent(before, 30), 30) << name;
        EXPECT_EQ(LastRecord(), L"<E><C>30</C><D>Site map failed to load.</D></E>");
    }
    std::ifstream in(Path("site/index.html"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), page);
    EXPECT_FALSE(std::filesystem::exists(Path("missing.xkvt")));

    // An opened site map is kept when the next one replaces it.
    before = Seen();
    ASSERT_EQ(m_views->OpenSiteMap(WidePath("second.xkvt")), S_OK);
    EXPECT_EQ(NextEvent(before, 29), 29);
    EXPECT_TRUE(std::filesystem::exists(Path("first.xkvt")));
}

// A running or paused scan keeps its store: the commands that replace or
// change it are refused, with a log text.
TEST_F(EngineCommands, CommandsThatChangeTheStoreAreRefusedWhileAScanRunsOrIsPaused)
{
    HttpTestServer server;
    ServeSlowSite(server, 1500ms);
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "local.xkvt")));

    CStartupParms2 settings = Settings(server.url("/"), "web.xkvt");
    settings.honor_robots = 0;
    std::size_t before = Seen();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_engine->Start(Text(settings), 2, &ok), S_OK);
    ASSERT_EQ(NextEvent(before, kRunning), kRunning);
    const CStdStr list = WriteStringListXml({kirva::AnsiToWide(server.url("/"))});
    EXPECT_EQ(m_views->OpenSiteMap(WidePath("local.xkvt")), E_FAIL);
    EXPECT_EQ(m_engine->Pause(&ok), S_OK);
    ASSERT_EQ(NextEvent(before, kPaused), kPaused);
    EXPECT_EQ(m_views->OpenSiteMap(WidePath("local.xkvt")), E_FAIL);
    EXPECT_EQ(m_views->RecheckLinks(list), E_FAIL);
    EXPECT_EQ(m_views->VerifyExternals(), E_FAIL);
    EXPECT_EQ(m_views->ProcessCorviskLinks(Text(settings)), E_FAIL);
    EXPECT_EQ(m_views->DoSiteComparison(WidePath("local.xkvt"), WidePath("web.xkvt"), WidePath(""), WidePath(""), L""),
              E_FAIL);
    EXPECT_NE(LogText(m_home.path()).find("OpenSiteMap refused: a scan is under way or paused (engine state 6)."),
              std::string::npos);
    EXPECT_EQ(m_engine->Resume(&ok), S_OK);
    EXPECT_EQ(NextFinal(before), kCompleted);
    const auto records = m_sink->records();
    EXPECT_TRUE(std::none_of(records.begin() + static_cast<std::ptrdiff_t>(before), records.end(),
                             [](const BSTR& record) { return EventId(record) == 29 || EventId(record) == 30; }));
}

TEST_F(EngineCommands, RecheckLinksFetchesEachFoundUriOnceAndRefusesAListWithoutAny)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page(Link("/a.html") + Link("/a.html") + Link("/b.html")); });
    server.handle("/a.html", [](const HttpRequest&) { return Page("a"); });
    server.handle("/b.html", [](const HttpRequest&) { return Page("b"); });
    CStartupParms2 settings = Settings(server.url("/"), "site.xkvt");
    ASSERT_TRUE(Scan(settings));
    server.clearRequests();

    const CStdStr a = kirva::AnsiToWide(server.url("/a.html"));
    EXPECT_EQ(RunOf(&IVantrel::RecheckLinks, WriteStringListXml({a, a})), kCompleted);
    const auto requests = server.requests();
    EXPECT_EQ(RequestsFor(requests, "/a.html").size(), 1u);
    EXPECT_EQ(requests.size(), 1u);  // no robots.txt, no start page

    // Nothing of these lists is in the store: no run at all.
    server.clearRequests();
    const std::size_t before = Seen();
    EXPECT_EQ(m_views->RecheckLinks(WriteStringListXml({L"http://127.0.0.9/none.html", L"not a uri"})), E_FAIL);
    EXPECT_EQ(m_views->RecheckLinks(WriteStringListXml({})), E_FAIL);
    EXPECT_EQ(m_views->RecheckLinks(L"<c><n>unclosed"), E_FAIL);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Seen(), before);
    EXPECT_EQ(server.requestCount(), 0u);

    // A site without external links: still a run, with nothing to fetch.
    EXPECT_EQ(m_views->VerifyExternals(), S_OK);
    EXPECT_EQ(NextFinal(before), kCompleted);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(EngineCommands, VerifyExternalsFetchesTheExternalLinksAgain)
{
    HttpTestServer site;
    HttpTestServer other(OnAddress("127.0.0.3"));
    site.handle("/", [&](const HttpRequest&) { return Page(Link(other.url("/x.html")) + Link("mailto:a@b.c")); });
    other.handle("/x.html", [](const HttpRequest&) { return Page("x"); });
    ASSERT_TRUE(Scan(Settings(site.url("/"), "site.xkvt")));
    ASSERT_EQ(RequestsFor(other.requests(), "/x.html").size(), 1u);
    site.clearRequests();
    other.clearRequests();

    const std::size_t before = Seen();
    EXPECT_EQ(m_views->VerifyExternals(), S_OK);
    EXPECT_EQ(NextFinal(before), kCompleted);
    EXPECT_EQ(RequestsFor(other.requests(), "/x.html").size(), 1u);
    EXPECT_EQ(site.requestCount(), 0u);
}

TEST_F(EngineCommands, ActiveContentLinksAreQueuedAsPostOrHead)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page("script"); });
    server.handle("/api/*", [](const HttpRequest&) { return HttpResponse::text(200, "{}", "application/json"); });
    ASSERT_TRUE(Scan(Settings(server.url("/"), "site.xkvt")));
    server.clearRequests();

    CStartupParms2 settings = Settings(server.url("/"), "site.xkvt");
    settings.corvisk[kirva::AnsiToWide(server.url("/"))] = {
        {kirva::AnsiToWide(server.url("/api/send")), L"", L"post"},
        {kirva::AnsiToWide(server.url("/api/look")), L"", L"GET"},
    };
    settings.corvisk[L"http://127.0.0.9/unknown.html"] = {{L"http://127.0.0.9/never", L"", L"POST"}};
    EXPECT_EQ(RunOf(&IVantrel::ProcessCorviskLinks, Text(settings)), kCompleted);
    const auto requests = server.requests();
    const auto send = RequestsFor(requests, "/api/send");
    const auto look = RequestsFor(requests, "/api/look");
    ASSERT_EQ(send.size(), 1u);
    ASSERT_EQ(look.size(), 1u);
    EXPECT_EQ(send[0]->method, "POST");
    EXPECT_EQ(look[0]->method, "HEAD");
}

TEST_F(EngineCommands, DoSiteComparisonWritesThePagesAndKeepsTheEngineStore)
{
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "first.xkvt")));
    WriteFile("site/index.html", "<html><body>" + Link("a.html") + Link("c.html") + "</body></html>");
    WriteFile("site/c.html", "<html><body>c</body></html>");
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "second.xkvt")));
    for (const char* name : {"tplcompare.htm", "tplcompadded.htm", "tplcompmodified.htm"})
        WriteFile(std::string("tpl/") + name, "<html><body>comparison</body></html>");
    std::filesystem::create_directories(Path("out"));

    // The paths are checked before anything is opened or written.
    const struct
    {
        std::string baseline, compared, templates, output;
    } refused[] = {
        {"first.xkvt", "site/index.html", "tpl", "out"},
        {"first.xkvt", "missing.xkvt", "tpl", "out"},
        {"first.xkvt", "second.xkvt", "none", "out"},
        {"first.xkvt", "second.xkvt", "tpl", "none"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(m_views->DoSiteComparison(WidePath(c.baseline), WidePath(c.compared), WidePath(c.templates),
                                            WidePath(c.output), L""),
                  E_FAIL)
            << c.compared << " " << c.templates << " " << c.output;
    EXPECT_FALSE(std::filesystem::exists(Path("missing.xkvt")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/comparison.htm")));

    EXPECT_EQ(m_views->DoSiteComparison(WidePath("first.xkvt"), WidePath("second.xkvt"), WidePath("tpl"),
                                        WidePath("out"), L""),
              S_OK);
    EXPECT_TRUE(std::filesystem::exists(Path("out/comparison.htm")));
    EXPECT_TRUE(std::filesystem::exists(Path("first.xkvt")));
    // The engine's store (the compared scan) is still open.
    const CStdStr added = kirva::AnsiToWide(FileUrl("site/c.html"));
    EXPECT_EQ(RunOf(&IVantrel::RecheckLinks, WriteStringListXml({added})), kCompleted);
}

// A compared site map that cannot be opened is refused with the reason, not
// compared as an empty site; pages that cannot be written fail the call, and
// the log names them.
TEST_F(EngineCommands, DoSiteComparisonReportsADamagedSiteMapAndUnwrittenPages)
{
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "first.xkvt")));
    WriteFile("damaged.xkvt", "KIRVA_Data_Store_v100 and not the rest of a site map");
    for (const char* name : {"tplcompare.htm", "tplcompadded.htm", "tplcompmodified.htm"})
        WriteFile(std::string("tpl/") + name, "<html><body>comparison</body></html>");
    std::filesystem::create_directories(Path("out"));

    EXPECT_EQ(m_views->DoSiteComparison(WidePath("first.xkvt"), WidePath("damaged.xkvt"), WidePath("tpl"),
                                        WidePath("out"), L""),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_FALSE(std::filesystem::exists(Path("out/comparison.htm")));
    EXPECT_NE(LogText(m_home.path()).find("DoSiteComparison() refused: the site map " + Path("damaged.xkvt") +
                                          " could not be opened"),
              std::string::npos);

    // The page of the added resources cannot be made: a folder has its name.
    ASSERT_TRUE(Scan(Settings(FileUrl("site/a.html"), "second.xkvt")));
    std::filesystem::create_directories(Path("out/comparison_a.htm"));
    EXPECT_EQ(m_views->DoSiteComparison(WidePath("first.xkvt"), WidePath("second.xkvt"), WidePath("tpl"),
                                        WidePath("out"), L""),
              HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    EXPECT_TRUE(std::filesystem::exists(Path("out/comparison.htm")));
    EXPECT_NE(LogText(m_home.path()).find("the comparison page " + Path("out/comparison_a.htm") + " could not be written."),
              std::string::npos);

    // The shipped templates bring their header image along.
    std::filesystem::create_directories(Path("shipped"));
    const std::string shipped = kirva::kernel::InstallDataFolder() + "/compare";
    EXPECT_EQ(m_views->DoSiteComparison(WidePath("first.xkvt"), WidePath("second.xkvt"), kirva::AnsiToWide(shipped),
                                        WidePath("shipped"), WidePath("shipped/index.htm")),
              S_OK);
    std::string jpeg(3, '\0');
    std::ifstream(Path("shipped/images/KIRVAHeader.jpg"), std::ios::binary).read(jpeg.data(), 3);
    EXPECT_EQ(jpeg, "\xFF\xD8\xFF");
}

TEST_F(EngineCommands, FileOperationsCheckTheirArgumentsBeforeTheyTouchTheSiteData)
{
    WriteLocalSite();
    WriteFile("site/new.html", "<html><body>new</body></html>");
    WriteFile("outside.html", "<html><body>outside</body></html>");
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "site.xkvt")));

    // Only a file of the scanned folder is read and added.
    EXPECT_EQ(m_views->AddFile1(kirva::AnsiToWide(FileUrl("outside.html"))), E_FAIL);
    EXPECT_EQ(m_views->AddFile1(kirva::AnsiToWide(FileUrl("site/../outside.html"))), E_FAIL);
    EXPECT_EQ(m_views->AddFile1(L"http://127.0.0.9/new.html"), E_FAIL);
    EXPECT_EQ(m_views->AddFile1(kirva::AnsiToWide(FileUrl("site/new.html"))), S_OK);
    EXPECT_EQ(m_views->NewFolder1(WidePath("site/docs")), S_OK);

    // The start page links to a.html: deleting that rechecks the link; nothing
    // links to the start page.
    const CStdStr a = kirva::AnsiToWide(FileUrl("site/a.html"));
    const std::size_t before = Seen();
    INT count = -1;
    EXPECT_EQ(m_views->DeleteFile1(a, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NextFinal(before), kCompleted);
    EXPECT_EQ(m_views->DeleteFile1(kirva::AnsiToWide(FileUrl("site/index.html")), &count), S_OK);
    EXPECT_EQ(count, 0);

    // Lists of different lengths, or a target outside the site, record nothing.
    INT affected = -1;
    BSTR files = L"unset", details = L"unset";
    EXPECT_EQ(m_views->setMoveRenameDelete(WriteStringListXml({a, a}), WriteStringListXml({L""}), &affected, &files,
                                           &details),
              E_FAIL);
    EXPECT_EQ(affected, 0);
    EXPECT_EQ(files, L"unset");
    EXPECT_EQ(m_views->setMoveRenameDelete(WriteStringListXml({a}),
                                           WriteStringListXml({kirva::AnsiToWide(FileUrl("moved.html"))}), &affected,
                                           &files, &details),
              E_FAIL);
    EXPECT_EQ(files, L"unset");
    count = -1;
    EXPECT_EQ(m_views->commitAbortMoveRenameDelete(2, 0, 0, &count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(EngineCommands, ExportToDBWritesTheScanOrFailsWithoutADatabase)
{
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "site.xkvt")));
    // Without the database the scans catalog is the connection key's: a name
    // the back end refuses, then the user's own SQLite catalog.
    CRegistry key(kvtdb::kDefaultConnectionKey);
    key.setString(L"DbCatalogName", L"no such/catalog");
    EXPECT_EQ(m_views->ExportToDB(), E_FAIL);
    key.setString(L"DbCatalogName", L"scans");
    EXPECT_EQ(m_views->ExportToDB(), S_OK);
    EXPECT_TRUE(std::filesystem::exists(m_home.path() + "/db/scans.sqlite"));
}

// The rows of a query on the scans catalog, read in this process.
kvtdb::DbRows ScansQuery(const std::wstring& sql)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"test");
    kvtdb::DbRows rows;
    {
        CConnString connString(true);
        CAdoDatabase database(connString);
        if (database.OpenConnection(30))
            rows = database.connection()->driver().query(sql, {}, 0);
        else
            ADD_FAILURE() << "the scans catalog cannot be opened";
    }
    CKirvaRunTime::StopRuntime();
    return rows;
}

// An export sends the scan's final state with the text of each state it
// enters, once: the post-scan's many batches and the loads' tables do not
// send it again. A second export follows, so that every event of the
// first has come (the engine delivers them in order) when its post-scan's is seen.
TEST_F(EngineCommands, AnExportSendsTheFinalStateOnceForEachStateItEnters)
{
    WriteLocalSite();
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "site.xkvt")));
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"scans");
    const std::size_t before = Seen();
    ASSERT_EQ(m_views->ExportToDB(), S_OK);
    ASSERT_EQ(m_views->ExportToDB(), S_OK);
    const BSTR postScan = MakeEventRecord(7, L"Performing post-scan processing.");
    std::vector<BSTR> ended;
    for (int i = 0; i < 600 && std::count(ended.begin(), ended.end(), postScan) < 2; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto records = m_sink->records();
        ended.clear();
        for (std::size_t n = before; n < records.size(); ++n)
            if (EventId(records[n]) == kEnded)
                ended.push_back(records[n]);
    }
    ASSERT_EQ(std::count(ended.begin(), ended.end(), postScan), 2);
    EXPECT_EQ(std::adjacent_find(ended.begin(), ended.end()), ended.end()) << kirva::WideToUtf8(ended.front());
    EXPECT_FALSE(ScansQuery(L"SELECT ResourceID FROM ResourceProperties").rows.empty());
}

// The tables a scan fills in the scans catalog.
constexpr const wchar_t* kScanTables[] = {
    L"ValidIndicies", L"StartupParameters", L"Sentrels",        L"SentrelTests",   L"SiteProperties",
    L"ResourceProperties", L"MetaData",     L"OutboundLinks",   L"BrokenAnchors",  L"Anchors",
    L"MissingAltTags", L"Requests",         L"FailedSentrels",  L"P3PPolicyFiles", L"P3PReferenceFiles",
    L"SetCookie",     L"ProcessingError",   L"InboundLinks",    L"SiteProperties2"};

// Every row of the scans catalog's scan tables, each table's sorted, the
// columns that hold times or the scan's own moment left out (two scans of
// one site differ in those alone).
std::vector<std::string> ScanCatalogRows()
{
    std::vector<std::string> all;
    for (const wchar_t* table : kScanTables) {
        const kvtdb::DbRows rows = ScansQuery(std::wstring(L"SELECT * FROM ") + table);
        std::vector<std::string> lines;
        for (const auto& row : rows.rows) {
            std::string line = kirva::WideToUtf8(table);
            for (std::size_t n = 0; n < row.size() && n < rows.columns.size(); ++n) {
                const std::string name = kirva::WideToUtf8(kirva::AsciiLower(rows.columns[n].name));
                bool moment = false;
                for (const char* part : {"time", "date", "start", "end", "speed", "duration"})
                    moment = moment || name.find(part) != std::string::npos;
                if (!moment)
                    line += "\t" + name + "=" + kirva::WideToUtf8(kvtdb::ValueText(row[n]));
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

// The export the engine begins at the scan's end when told that one follows
// (as the desktop program tells it) leaves the rows the whole export leaves,
// into a catalog of its own; and so does a scan whose store changed after
// its end walk (a file added), which the export then does whole.
TEST_F(EngineCommands, AnExportBegunByTheScansEndLeavesTheRowsOfTheWholeExport)
{
    WriteLocalSite();
    CRegistry key(kvtdb::kDefaultConnectionKey);
    struct Case
    {
        const char* name;
        bool fileAdded;
    };
    for (const Case c : {Case{"as scanned", false}, Case{"a file added after the scan", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows[2];
        for (int staged = 0; staged < 2; ++staged) {
            const std::wstring catalog = std::wstring(c.fileAdded ? L"added_" : L"scanned_") + (staged ? L"staged" : L"whole");
            key.setString(L"DbCatalogName", catalog);
            ASSERT_EQ(m_views->ExportAfterScans(staged), S_OK);
            std::filesystem::remove(Path("site/b.html"));
            ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "site.xkvt")));
            if (c.fileAdded) {
                WriteFile("site/b.html", "<html><body>b</body></html>");
                EXPECT_EQ(m_views->AddFile1(kirva::AnsiToWide(FileUrl("site/b.html"))), S_OK);
            }
            ASSERT_EQ(m_views->ExportToDB(), S_OK);
            rows[staged] = ScanCatalogRows();
        }
        EXPECT_FALSE(rows[0].empty());
        EXPECT_EQ(rows[0], rows[1]);
    }
    const std::string log = LogText(m_home.path());
    EXPECT_NE(log.find("is staged by the end walk"), std::string::npos);
    EXPECT_NE(log.find("the export will be done whole"), std::string::npos);
}

// A scan whose export is never asked for leaves nothing of it in the
// catalog, whether the next scan or the engine's end comes first, and no
// lock: the next scan's export and other writers go on.
TEST_F(EngineCommands, AScanWhoseExportIsNeverAskedLeavesTheCatalogWithoutIt)
{
    WriteLocalSite();
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"scans");
    ASSERT_EQ(m_views->ExportAfterScans(1), S_OK);
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "first.xkvt")));
    ASSERT_TRUE(Scan(Settings(FileUrl("site/a.html"), "second.xkvt")));
    ASSERT_EQ(m_views->ExportToDB(), S_OK);
    // The scan ids and the keys handed out: the second scan's alone, as if
    // the first had not been.
    const auto exported = [] {
        std::vector<std::string> rows;
        for (const wchar_t* sql : {L"SELECT ScanId FROM SiteProperties", L"SELECT DISTINCT ScanId FROM ResourceProperties",
                                   L"SELECT TableName, NextValidIndice FROM ValidIndicies ORDER BY TableName"})
            for (const auto& row : ScansQuery(sql).rows) {
                std::string line;
                for (const auto& value : row)
                    line += kirva::WideToUtf8(kvtdb::ValueText(value)) + " ";
                rows.push_back(line);
            }
        return rows;
    };
    const std::vector<std::string> second = exported();
    EXPECT_EQ(second.at(0), "1 ");
    EXPECT_EQ(second.at(1), "1 ");
    EXPECT_EQ(second.at(3), "SiteProperties 2 ");

    // The engine ends with a scan's export staged.
    ASSERT_TRUE(Scan(Settings(FileUrl("site/index.html"), "third.xkvt")));
    m_views.reset();
    m_sink.reset();
    m_engine.reset();
    EXPECT_EQ(exported(), second);
    ScansQuery(L"INSERT INTO ValidIndicies (TableName, NextValidIndice) VALUES ('Other', 5)");
    EXPECT_EQ(kvtdb::ValueInteger(ScansQuery(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'Other'")
                                      .rows.at(0)
                                      .at(0)),
              5);
}

// Two scans of a site with a privacy policy in one engine, each exported by
// the command: each scan's rows hold the policy files it fetched itself (the
// policy changed between the scans), and its metrics count them.
TEST_F(EngineCommands, ExportToDBWritesEachScansOwnPolicyFiles)
{
    const std::string ns = "http://www.w3.org/2002/01/P3Pv1";
    std::atomic<int> version{1};
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page(Link("/a.html")); });
    server.handle("/a.html", [](const HttpRequest&) { return Page("a"); });
    server.handle("/w3c/p3p.xml", [ns](const HttpRequest&) {
        return HttpResponse::text(200,
                                  "<META xmlns=\"" + ns + "\"><POLICY-REFERENCES><POLICY-REF about=\"/w3c/policy.xml#p1\">"
                                  "<INCLUDE>/*</INCLUDE></POLICY-REF></POLICY-REFERENCES></META>",
                                  "text/xml");
    });
    server.handle("/w3c/policy.xml", [ns, &version](const HttpRequest&) {
        const std::string discuri = "/privacy" + std::to_string(version.load()) + ".html";
        return HttpResponse::text(
            200,
            "<?xml version=\"1.0\"?>\n<POLICIES xmlns=\"" + ns + "\"><POLICY name=\"p1\" discuri=\"" + discuri +
                "\"><ENTITY><DATA-GROUP><DATA ref=\"#business.name\">Shop</DATA></DATA-GROUP></ENTITY>"
                "<ACCESS><nonident/></ACCESS><STATEMENT><PURPOSE><current/></PURPOSE><RECIPIENT><ours/></RECIPIENT>"
                "<RETENTION><no-retention/></RETENTION><DATA-GROUP><DATA ref=\"#dynamic.clickstream\"/></DATA-GROUP>"
                "</STATEMENT></POLICY></POLICIES>",
            "text/xml");
    });
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"scans");
    for (int scan = 1; scan <= 2; ++scan) {
        version = scan;
        CStartupParms2 settings = Settings(server.url("/"), "site" + std::to_string(scan) + ".xkvt");
        settings.honor_robots = 0;
        ASSERT_TRUE(Scan(settings)) << scan;
        ASSERT_EQ(m_views->ExportToDB(), S_OK) << scan;
    }
    EXPECT_EQ(RequestsFor(server.requests(), "/w3c/policy.xml").size(), 2u) << "fetched again by the second scan";

    const auto policies = ScansQuery(L"SELECT ScanID, policy_id, uri, md5 FROM P3PPolicyFiles ORDER BY ScanID");
    ASSERT_EQ(policies.rows.size(), 2u);
    const auto references = ScansQuery(L"SELECT ScanID, prf_id FROM P3PReferenceFiles ORDER BY ScanID");
    ASSERT_EQ(references.rows.size(), 2u);
    const long long first = kvtdb::ValueInteger(policies.rows[0][0]);
    const long long second = kvtdb::ValueInteger(policies.rows[1][0]);
    EXPECT_NE(first, second);
    EXPECT_NE(kvtdb::ValueText(policies.rows[0][3]), kvtdb::ValueText(policies.rows[1][3])) << "the changed policy";
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(kvtdb::ValueInteger(policies.rows[n][1]), 1) << "ids start again with each scan";
        EXPECT_EQ(kvtdb::ValueInteger(references.rows[n][0]), kvtdb::ValueInteger(policies.rows[n][0]));
        EXPECT_EQ(kvtdb::ValueInteger(references.rows[n][1]), 1);
    }
    // The pages name their scan's policy; the metrics of all policy and
    // reference files (810, 811) count one of each per scan.
    const auto pages = ScansQuery(L"SELECT ScanId, COUNT(*) FROM ResourceProperties WHERE policy_id = 1 AND "
                                  L"kind IN (1, 10, 26) GROUP BY ScanId ORDER BY ScanId");
    ASSERT_EQ(pages.rows.size(), 2u);
    EXPECT_EQ(kvtdb::ValueInteger(pages.rows[0][1]), 2);
    EXPECT_EQ(kvtdb::ValueInteger(pages.rows[1][1]), 2);
    const auto metrics = ScansQuery(L"SELECT ScanID, PropertyID, PropertyValue FROM SiteProperties2 "
                                    L"WHERE PropertyID IN (810, 811) ORDER BY ScanID, PropertyID");
    ASSERT_EQ(metrics.rows.size(), 4u);
    for (const auto& row : metrics.rows)
        EXPECT_EQ(kvtdb::ValueInteger(row[2]), 1) << kvtdb::ValueInteger(row[0]) << " " << kvtdb::ValueInteger(row[1]);
}

class WebServices : public EngineCommands
{
protected:
    void SetUp() override
    {
        EngineCommands::SetUp();
        m_server.handle("/svc.asmx", [](const HttpRequest& request) {
            return HttpResponse::text(200, request.method + " " + request.query + request.body, "text/xml");
        });
        WriteFile("site/index.html", "<html><body>" + Link("svc.asmx") + Link("calc.asmx") + "</body></html>");
        WriteFile("site/svc.asmx", "<%@ WebService Class=\"Svc\" %>");
        WriteFile("site/calc.asmx", "<%@ WebService Class=\"Calc\" %>");
    }
    void ScanLocalSite()
    {
        CStartupParms2 settings = Settings(FileUrl("site/index.html"), "site.xkvt");
        settings.internet_site_root = kirva::AnsiToWide(m_server.url("/"));
        ASSERT_TRUE(Scan(settings));
    }

    // The settings of the site map, read once the engine has closed it.
    bool StoredAfterTheEngineEnds(CStartupParms2& stored)
    {
        const pid_t pid = EnginePid();
        m_views.reset();
        m_sink.reset();
        m_engine.reset();
        // Gone, with its store closed (under the leak checker its exit code
        // tells of the crypto library's per-thread state, no concern here).
        return kirva::testing::WaitForExit(pid, 10s) != -1 && ReadStoredSettings(WidePath("site.xkvt"), stored);
    }

    HttpTestServer m_server;
};

TEST_F(WebServices, EnumWebServicesListsTheServicesOfALocalScanOnly)
{
    ScanLocalSite();
    BSTR services = L"unset";
    EXPECT_EQ(m_views->EnumWebServices(&services), S_OK);
    EXPECT_EQ(services, kirva::AnsiToWide(FileUrl("site/svc.asmx") + ";" + FileUrl("site/calc.asmx") + ";"));

    m_server.handle("/", [](const HttpRequest&) { return Page(Link("/svc.asmx")); });
    ASSERT_TRUE(Scan(Settings(m_server.url("/"), "web.xkvt")));
    services = L"unset";
    EXPECT_EQ(m_views->EnumWebServices(&services), S_OK);
    EXPECT_EQ(services, L"unset");
}

TEST_F(WebServices, WebServiceQueryAsksTheServerThatServesTheFolder)
{
    ScanLocalSite();
    m_server.clearRequests();
    struct Case
    {
        std::string query;
        HRESULT result;
        std::string answer;
    };
    const Case cases[] = {
        {FileUrl("site/svc.asmx") + "?WSDL", S_OK, "GET WSDL"},
        {FileUrl("site/svc.asmx") + "?wsdl", S_OK, "GET wsdl"},
        {FileUrl("site/svc.asmx") + "?op=Add", S_OK, "POST op=Add"},
        {FileUrl("site/calc.asmx") + "?wsdl", E_FAIL, "Failed to open source: /calc.asmx"},
        {m_server.url("/svc.asmx") + "?wsdl", E_FAIL,
         "asmx file is not  CUri::kfile " + m_server.url("/svc.asmx?wsdl")},
    };
    for (const Case& c : cases) {
        BSTR answer;
        EXPECT_EQ(m_views->WebServiceQuery(kirva::AnsiToWide(c.query), &answer), c.result) << c.query;
        EXPECT_EQ(kirva::WideToUtf8(answer), c.answer) << c.query;
    }
    // A refusal is asked three times; the http query never leaves the engine.
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(RequestsFor(requests, "/calc.asmx").size(), 3u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /svc.asmx?WSDL");
    EXPECT_NE(requests[0].header("User-Agent").find("MSIE 6.0"), std::string::npos);
    EXPECT_EQ(requests[2].header("Content-Type"), "application/x-www-form-urlencoded");
}

// The queries use a web session of their own: a scan that runs meanwhile
// keeps its settings (here its user agent) for every request.
TEST_F(WebServices, WebServiceQueryLeavesTheRunningScansWebSessionAlone)
{
    ScanLocalSite();
    HttpTestServer site(OnAddress("127.0.0.4"));
    ServeSlowSite(site, 1000ms);
    CStartupParms2 settings = Settings(site.url("/"), "web.xkvt");
    settings.honor_robots = 0;
    settings.internet_site_root = kirva::AnsiToWide(m_server.url("/"));
    const std::size_t before = Seen();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_engine->Start(Text(settings), 3, &ok), S_OK);
    ASSERT_EQ(NextEvent(before, kRunning), kRunning);
    BSTR answer;
    EXPECT_EQ(m_views->WebServiceQuery(kirva::AnsiToWide(FileUrl("site/svc.asmx") + "?wsdl"), &answer), E_FAIL);
    EXPECT_EQ(m_views->WebServiceQuery(kirva::AnsiToWide(m_server.url("/svc.asmx") + "?wsdl"), &answer), E_FAIL);
    EXPECT_EQ(NextFinal(before), kCompleted);
    ASSERT_GE(m_server.requestCount(), 1u);
    for (const HttpRequest& request : m_server.requests())
        EXPECT_NE(request.header("User-Agent").find("MSIE 6.0"), std::string::npos);
    const auto requests = site.requests();
    for (const char* path : {"/", "/slow.html", "/next.html"})
        EXPECT_EQ(RequestsFor(requests, path).size(), 1u) << path;
    for (const HttpRequest& request : requests)
        EXPECT_NE(request.header("User-Agent").find("KIRVA scan engine"), std::string::npos) << request.path;
}

TEST_F(WebServices, PersistWebTestinSitemapReplacesTheStoredTests)
{
    ScanLocalSite();
    const CStdStr tests = L"<tests><WebServicetest><TestName>t1</TestName><ServiceName>svc</ServiceName>"
                          L"<MethodName>Add</MethodName><Query>a=1</Query><TargetValue>2</TargetValue>"
                          L"<Other>x</Other></WebServicetest>"
                          L"<group><WebServicetest><TestName>old</TestName><TestName>t2</TestName>"
                          L"<servicename>ignored</servicename></WebServicetest></group></tests>";
    EXPECT_EQ(m_views->PersistWebTestinSitemap(tests), S_OK);
    EXPECT_EQ(m_views->PersistWebTestinSitemap(L"<tests/>"), S_OK);
    EXPECT_EQ(m_views->PersistWebTestinSitemap(tests), S_OK);

    CStartupParms2 stored;
    ASSERT_TRUE(StoredAfterTheEngineEnds(stored));
    ASSERT_EQ(stored.dotnet_assertions.size(), 2u);
    const WebServiceTest& first = stored.dotnet_assertions[0];
    EXPECT_EQ(first.testName, L"t1");
    EXPECT_EQ(first.serviceName, L"svc");
    EXPECT_EQ(first.methodName, L"Add");
    EXPECT_EQ(first.query, L"a=1");
    EXPECT_EQ(first.targetValue, L"2");
    EXPECT_EQ(stored.dotnet_assertions[1].testName, L"t2");
    EXPECT_EQ(stored.dotnet_assertions[1].serviceName, L"");

    // A document without tests, in a new engine on the site map opened again.
    Connect();
    const std::size_t before = Seen();
    ASSERT_EQ(m_views->OpenSiteMap(WidePath("site.xkvt")), S_OK);
    ASSERT_EQ(NextEvent(before, 29), 29);
    EXPECT_EQ(m_views->PersistWebTestinSitemap(L"<tests><test>none</test></tests>"), S_OK);
    ASSERT_TRUE(StoredAfterTheEngineEnds(stored));
    EXPECT_TRUE(stored.dotnet_assertions.empty());
}

}  // namespace
