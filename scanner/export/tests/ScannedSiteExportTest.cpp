// The whole way of a scan into the scans database: the scan loop checks a
// small site on the local test server, its store is exported with keys from
// the key table, and SQL reads the scan back.
#include "scanner/export/ScanExport.h"

#include "ExportDbFixture.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/server/ScanEngine.h"
#include "scanner/store/DataStore.h"
#include "testing/HttpTestServer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;
using export_tests::ExportDbTest;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

HttpResponse Page(const std::string& head, const std::string& body)
{
    return HttpResponse::text(200, "<html><head>" + head + "</head><body>" + body + "</body></html>");
}

class ScannedSiteExport : public ExportDbTest
{
protected:
    void SetUp() override
    {
        ExportDbTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server"));
        RegisterEngineStrings();
        // The site: a home page linking two pages (one of them at an anchor),
        // a picture and a page that is missing.
        m_server.handle("/", [](const HttpRequest&) {
            return Page("<title>Home</title>", "<a href=\"/a.html\">a</a><a href=\"/b.html#top\">b</a>"
                                               "<img src=\"/logo.gif\" alt=\"logo\"><a href=\"/missing.html\">gone</a>");
        });
        m_server.handle("/a.html", [](const HttpRequest&) {
            return Page("<title>A</title><meta name=\"keywords\" content=\"alpha\">", "<a href=\"/\">home</a>");
        });
        m_server.handle("/b.html", [](const HttpRequest&) {
            return Page("<title>B</title>", "<a name=\"top\">top</a><a href=\"/a.html\">a</a>");
        });
        // A 32 x 16 picture: its header is all the image plug-in reads.
        m_server.handle("/logo.gif", [](const HttpRequest&) {
            return HttpResponse::text(200, std::string("GIF89a\x20\x00\x10\x00\xF2\x00\x00", 13), "image/gif");
        });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_engine.reset();
            CKirvaRunTime::StopRuntime();
        }
        ExportDbTest::TearDown();
    }

    // Scans the site to its end without the database, as the scan loop's
    // own tests do; the final event's id.
    int scan(const std::function<void(CStartupParms2&)>& adjust = {})
    {
        kvtprefs::setNoDatabase();
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScannedSiteExport::onEvent, this);
        CStartupParms2 parameters;
        parameters.start_URI = kirva::AnsiToWide(m_server.url("/"));
        parameters.num_scanning_threads = 2;
        parameters.site_map = kirva::AnsiToWide(m_home.path() + "/site.xkvt");
        if (adjust)
            adjust(parameters);
        parameters.resolveStartLocation();
        if (!m_engine->start(1, parameters))
            return -1;
        std::unique_lock lock(m_lock);
        m_ended.wait_for(lock, 60s, [this] { return m_final != 0; });
        const int final = m_final;
        lock.unlock();
        // The export finds the scans database again.
        kvtprefs::resetProcessState();
        return final;
    }
    static void onEvent(int id, const CStdStr&, void* self)
    {
        auto& me = *static_cast<ScannedSiteExport*>(self);
        if (id != 4 && id != 7 && id != 8)
            return;
        std::lock_guard guard(me.m_lock);
        me.m_final = id;
        me.m_ended.notify_all();
    }

    CDataStore& store() { return *m_engine->getDataStore(); }
    // The store's id of a page of the site; 0 when it was not stored.
    LONG storeId(const std::string& path)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(m_server.url(path)), L"", true, true, 0);
        ResourceIndexEntry entry;
        return uri && store().getIndexEntryByUri(uri->key(), entry) ? entry.m_nResourceId : 0;
    }

    HttpTestServer m_server;
    std::unique_ptr<CScanEngine> m_engine;
    std::mutex m_lock;
    std::condition_variable m_ended;
    int m_final = 0;
};

TEST_P(ScannedSiteExport, RowsOfTheScanReadBackWithSql)
{
    ASSERT_EQ(scan(), 7);
    const DWORD records = store().count();
    ASSERT_EQ(records, 5u);
    std::map<std::string, LONG> ids;
    for (const char* path : {"/", "/a.html", "/b.html", "/logo.gif", "/missing.html"}) {
        ids[path] = storeId(path);
        ASSERT_GT(ids[path], 0) << path;
    }

    // Keys from the key table: an earlier scan holds the first ten.
    execute(L"INSERT INTO ValidIndicies (TableName, NextValidIndice) VALUES ('ResourceProperties', 11)");
    CScanExport exporter(*m_engine->getDataStore());
    ASSERT_EQ(exporter.exportOpenStore(0, 0, false), records);
    const long long scanId = number(L"SELECT MAX(ScanId) FROM SiteProperties");
    ASSERT_GT(scanId, 0);
    // Store id n became database key 10 + n.
    const auto key = [&ids](const char* path) { return static_cast<long long>(ids[path]) + 10; };

    // The resources, each under its new key.
    std::map<long long, std::wstring> resources;
    for (const auto& row : query(L"SELECT ResourceID, uri, status FROM ResourceProperties WHERE ScanId = ?", {scanId}).rows)
        resources[kvtdb::ValueInteger(row[0])] = kvtdb::ValueText(row[1]);
    ASSERT_EQ(resources.size(), records);
    for (const auto& [path, id] : ids)
        EXPECT_EQ(resources[id + 10], kirva::AnsiToWide(m_server.url(path))) << path;
    const auto status = [&](const char* path) {
        return number(L"SELECT status FROM ResourceProperties WHERE ResourceID = ?", {key(path)});
    };
    EXPECT_EQ(status("/a.html"), 1);
    EXPECT_EQ(status("/missing.html"), 0);
    EXPECT_EQ(number(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'ResourceProperties'"),
              11 + static_cast<long long>(records));

    // The home page's links name their targets by the new keys.
    std::set<long long> targets;
    for (const auto& row : query(L"SELECT OutResourceID FROM OutboundLinks WHERE ResourceID = ?", {key("/")}).rows)
        targets.insert(kvtdb::ValueInteger(row[0]));
    EXPECT_EQ(targets, (std::set<long long>{key("/a.html"), key("/b.html"), key("/logo.gif"), key("/missing.html")}));
    EXPECT_EQ(number(L"SELECT OutResourceID FROM OutboundLinks WHERE ResourceID = ?", {key("/a.html")}), key("/"));
    // No link of the scan is left naming anything but a resource of the scan.
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM OutboundLinks o WHERE o.ResourceID BETWEEN 11 AND 15 AND NOT EXISTS "
                     L"(SELECT 1 FROM ResourceProperties r WHERE r.ResourceID = o.OutResourceID AND r.ScanId = ?)",
                     {scanId}),
              0);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM OutboundLinks WHERE ResourceID BETWEEN 11 AND 15"), 6);

    // What the pages carried.
    EXPECT_EQ(kvtdb::ValueText(
                  query(L"SELECT Title FROM ResourceProperties WHERE ResourceID = ?", {key("/b.html")}).rows.at(0).at(0)),
              L"B");
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM MetaData WHERE ResourceID = ? AND m_name = 'keywords' AND m_content = "
                     L"'alpha'",
                     {key("/a.html")}),
              1);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM Anchors WHERE ResourceID = ? AND label = 'top'", {key("/b.html")}), 1);
    EXPECT_EQ(number(L"SELECT http_ret_code FROM Requests WHERE ResourceID = ?", {key("/missing.html")}), 404);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM StartupParameters WHERE ScanId = ?", {scanId}), 1);

    // The scan's row: its end and the recount of its records.
    const auto site = query(L"SELECT scan_status, status_string, internal_links, broken_links, kkhtml, kkgif "
                            L"FROM SiteProperties WHERE ScanId = ?",
                            {scanId});
    ASSERT_EQ(site.rows.size(), 1u);
    const auto& row = site.rows[0];
    EXPECT_EQ(kvtdb::ValueInteger(row[0]), 7);
    EXPECT_EQ(kvtdb::ValueText(row[1]), L"Scan completed normally.");
    EXPECT_EQ(kvtdb::ValueInteger(row[2]), 5);
    EXPECT_EQ(kvtdb::ValueInteger(row[3]), 1);
    EXPECT_EQ(kvtdb::ValueInteger(row[4]), 4);
    EXPECT_EQ(kvtdb::ValueInteger(row[5]), 1);
}

// With "Read image data" on for the site, the image plug-in's sizes reach
// the picture's row.
TEST_P(ScannedSiteExport, ImageSizesReadBackWithSql)
{
    ::setenv("KIRVA_PARSER_PLUGINS", KIRVA_PARSER_PLUGIN_FOLDER, 1);
    const int final = scan([](CStartupParms2& parameters) {
        parameters.extended_settings.parse(L"<extended_settings><plugin_scripts><mime_type name=\"text/html\">"
                                           L"<plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" "
                                           L"name=\"Process HTML\" enabled=\"true\"/></mime_type>"
                                           L"<mime_type name=\"image/gif\">"
                                           L"<plugin GUID=\"E513710C-2E57-4884-81A6-D62299591E25\" "
                                           L"name=\"Read image data\" enabled=\"true\"/></mime_type>"
                                           L"</plugin_scripts></extended_settings>");
    });
    ::unsetenv("KIRVA_PARSER_PLUGINS");
    ASSERT_EQ(final, 7);
    const LONG logo = storeId("/logo.gif");
    ASSERT_GT(logo, 0);
    CScanExport exporter(*m_engine->getDataStore());
    ASSERT_EQ(exporter.exportOpenStore(0, 0, false), store().count());
    const auto sizes = query(L"SELECT i_width, i_height FROM ResourceProperties WHERE uri = ?",
                             {kirva::AnsiToWide(m_server.url("/logo.gif"))});
    ASSERT_EQ(sizes.rows.size(), 1u);
    EXPECT_EQ(kvtdb::ValueInteger(sizes.rows[0][0]), 32);
    EXPECT_EQ(kvtdb::ValueInteger(sizes.rows[0][1]), 16);
}

KIRVA_DB_BACKENDS(ScannedSiteExport);

}  // namespace
