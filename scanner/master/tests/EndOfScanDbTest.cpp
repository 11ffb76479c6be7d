// The end of a scan with the scans database: the scan is exported before its
// final event, and a failed export never reads as a completed scan.
#include "ScanFixture.h"

#include "common/db/PreferencesFile.h"
#include "scanner/export/tests/ExportDbFixture.h"
#include "testing/HttpTestServer.h"

#include <filesystem>

using namespace master_tests;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

class EndOfScanDb : public ScanFixtureOn<export_tests::ExportDbTest>
{
protected:
    EndOfScanDb() { m_bNoDatabase = false; }
    void SetUp() override
    {
        ScanFixtureOn::SetUp();
        if (IsSkipped())
            return;
        // The sections a scan reads, as a machine without the database has them.
        CComponentPrefs prefs;
        for (const long id : {2L, 11L}) {
            CStdStr section;
            ASSERT_EQ(kvtprefs::ReadPreferencesFile(id, section), kvtprefs::kOk) << id;
            ASSERT_EQ(prefs.setPreferences(id, L"GLOBAL", section), kvtprefs::kOk) << id;
        }
        ASSERT_EQ(prefs.setPreferences(8, L"GLOBAL",
                                       L"<datastore_metrics><DataShare>" + kirva::AnsiToWide(m_home.path()) +
                                           L"/content</DataShare></datastore_metrics>"),
                  kvtprefs::kOk);
        m_server.handle("/", [](const HttpRequest&) {
            return HttpResponse::text(200, "<html><body><a href=\"/a.html\">a</a></body></html>");
        });
    }
    HttpTestServer m_server;
};

TEST_P(EndOfScanDb, ACompletedScanIsExportedBeforeItsFinalEvent)
{
    m_server.handle("/a.html", [](const HttpRequest&) { return HttpResponse::text(200, "<html>a</html>"); });
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    ASSERT_EQ(Final(), (Event{7, L"Scan completed normally."}));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 2);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM SiteProperties"), 1);
    EXPECT_EQ(Store().count(), 0u);  // closed after the export
}

TEST_P(EndOfScanDb, AFailedExportEndsTheScanFailedWithItsText)
{
    // The table goes while the scan runs: the load at its end fails.
    m_server.handle("/a.html", [this](const HttpRequest&) {
        execute(L"DROP TABLE OutboundLinks");
        return HttpResponse::text(200, "<html>a</html>");
    });
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    EXPECT_EQ(Final(), (Event{8, L"Database scan import failed."}));
    EXPECT_EQ(m_engine->getState(), CMasterControler::kFailed);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 0);
}

// The rows are loaded and the post-scan processing then fails: the scan's
// row, the site map and the engine's copy all say how it ended.
TEST_P(EndOfScanDb, AScanWhosePostProcessingFailsIsStoredFailed)
{
    m_server.handle("/a.html", [this](const HttpRequest&) {
        execute(L"DROP TABLE InboundLinks");
        return HttpResponse::text(200, "<html>a</html>");
    });
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    const std::wstring text = L"The site scan failed to complete the post processing of the data.";
    ASSERT_EQ(Final(), (Event{8, text}));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 2);
    const auto rows = query(L"SELECT scan_status, status_string FROM SiteProperties");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(kvtdb::ValueInteger(rows.rows[0][0]), 8);
    EXPECT_EQ(kvtdb::ValueText(rows.rows[0][1]), text.substr(0, 64));  // the column's width
    SiteProperties stored;
    ASSERT_TRUE(Store().loadSiteProperties(stored));
    EXPECT_EQ(stored.scan_status, 8);
    EXPECT_EQ(kirva::WideToUtf8(stored.status_string), kirva::WideToUtf8(text.substr(0, 63)));  // as read back
    EXPECT_EQ(Site().scan_status, 8);
}

KIRVA_DB_BACKENDS(EndOfScanDb);
