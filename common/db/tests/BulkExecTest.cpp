#include "common/db/BulkExec.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using kirva::testing::LogCapture;
using kvtdb::testing::BackEndTest;

// The GLOBAL section that names the scans catalogs.
CStdStr GlobalSection(const std::wstring& catalog2, const std::wstring& machine)
{
    CStdStr text = L"<NVXCentralTask_Preferences><EFCMode>WinWordCheckEFC</EFCMode>";
    if (!catalog2.empty())
        text +=
            L"<ScanDbCatalogName>first</ScanDbCatalogName><ScanDbCatalogName2>" + catalog2 + L"</ScanDbCatalogName2>";
    if (!machine.empty())
        text += L"<ScanDbMachineName>" + machine + L"</ScanDbMachineName>";
    return text + L"</NVXCentralTask_Preferences>";
}

class BulkExec : public BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (IsSkipped())
            return;
        const auto& p = m_catalog->params();
        ASSERT_EQ(CComponentPrefs().setPreferences(
                      3, L"GLOBAL", GlobalSection(p.catalog, p.machine.empty() ? L"localhost" : p.machine)),
            kvtprefs::kOk);
    }
    long count()
    {
        CConnString cs(true);
        CAdoDatabase db(cs);
        EXPECT_TRUE(db.OpenConnection(30));
        return static_cast<long>(kvtdb::ValueInteger(
            db.connection()->driver().query(L"SELECT COUNT(*) FROM ValidIndicies", {}, 0).rows[0][0]));
    }
};

TEST_P(BulkExec, CommitKeepsTheStatements)
{
    LogCapture log;
    CBulkExec bulk(true);
    ASSERT_TRUE(bulk.isOpen());
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Calling OpenConnection() without timeout..."));
    EXPECT_EQ(bulk.pending(), 1u) << "the BEGIN TRANSACTION counts";
    EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('SiteProperties', 5)"));
    EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('ResourceProperties', 9)"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CBulkExec::exec() elapsed time: "));
    bulk.commit();
    EXPECT_EQ(bulk.pending(), 0u);
    EXPECT_EQ(count(), 2);
}

TEST_P(BulkExec, BatchFailingHalfwayLeavesNothing)
{
    {
        CBulkExec bulk(true);
        ASSERT_TRUE(bulk.isOpen());
        EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('SiteProperties', 5)"));
        EXPECT_FALSE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('SiteProperties', 6)"));  // duplicate key
        EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('Other', 7)")) << "the transaction stays usable";
        EXPECT_EQ(bulk.pending(), 4u);
    }
    EXPECT_EQ(count(), 0);
}

TEST_P(BulkExec, UnusedObjectRollsBackOnDestruction)
{
    LogCapture log;
    {
        CBulkExec bulk(true);
        ASSERT_TRUE(bulk.isOpen());
    }
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"affected zero rows on execution of:\nROLLBACK TRANSACTION"));
}

TEST_P(BulkExec, DeleteOfNothingIsTrueWithTheTrace)
{
    LogCapture log;
    CBulkExec bulk(true);
    EXPECT_TRUE(bulk.exec(L"DELETE FROM ValidIndicies WHERE TableName = 'none'"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
        L"BCP CBulkExec::exec affected zero rows on execution of:\nDELETE FROM "
        L"ValidIndicies WHERE TableName = 'none'"));
}

TEST_P(BulkExec, SecondCommitFailsWithTheException)
{
    CBulkExec bulk(false);
    bulk.commit();
    LogCapture log;
    EXPECT_THROW(bulk.commit(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Database commit operation failed."));
    EXPECT_EQ(bulk.pending(), 1u) << "kept, so a rollback on destruction still happens";
}

// The rows of ValidIndicies in the SQLite catalog's file alone, as a copy of
// it without its write-ahead log reads them; -1 when the copy holds no such table.
long RowsInTheCatalogFileAlone(const CStdStr& catalog)
{
    const std::filesystem::path folder = kvtdb::CatalogFolder();
    std::filesystem::copy_file(folder / (kirva::WideToUtf8(catalog) + ".sqlite"), folder / "file_alone.sqlite",
                               std::filesystem::copy_options::overwrite_existing);
    kvtdb::DbConnectParams params;
    params.catalog = L"file_alone";
    try {
        const auto rows = kvtdb::OpenDriver(params)->query(L"SELECT COUNT(*) FROM ValidIndicies", {}, 0).rows;
        return static_cast<long>(kvtdb::ValueInteger(rows[0][0]));
    } catch (const kvtdb::CDbError&) {
        return -1;
    }
}

TEST_P(BulkExec, DeferredCheckpointCommitsAtOnceAndTheCheckpointCopiesTheRowsIntoTheCatalog)
{
    LogCapture log;
    CBulkExec bulk(true, {}, CBulkExec::Checkpoint::kDeferred);
    ASSERT_TRUE(bulk.isOpen());
    EXPECT_FALSE(log.containsError(L"Trapped COM error")) << "the connection's settings were all taken";
    EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('SiteProperties', 5)"));
    EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('ResourceProperties', 9)"));
    bulk.commit();
    EXPECT_EQ(count(), 2) << "committed: other connections read the rows at once";
    const bool sqlite = GetParam() == kvtdb::DbBackEnd::Sqlite;
    if (sqlite) {
        EXPECT_LT(RowsInTheCatalogFileAlone(bulk.catalog()), 2) << "the rows are still only in the log";
    }
    {
        const CCatalogCheckpoint checkpoint(bulk);
    }
    if (sqlite) {
        EXPECT_GE(RowsInTheCatalogFileAlone(bulk.catalog()), 2) << "copied into the catalog";
    }
    // A checkpoint beside a writer copies what it can without waiting for it
    // (what it leaves stays in the log): only the writer's own work is sure.
    {
        const CCatalogCheckpoint checkpoint(bulk);
        EXPECT_TRUE(bulk.exec(L"INSERT INTO ValidIndicies VALUES ('Other', 1)")) << "the connection works meanwhile";
    }
    EXPECT_EQ(count(), 3);
}

// A data file's rows (tab between fields, CR LF after each row) read from memory.
kvtdb::DataFileReader DataFileOf(const std::wstring& rows)
{
    auto bytes = std::make_shared<const std::string>(kirva::WideToUtf16LE(rows));
    auto at = std::make_shared<std::size_t>(0);
    return [bytes, at](char* buffer, std::size_t size) {
        const std::size_t n = bytes->copy(buffer, size, *at);
        *at += n;
        return n;
    };
}

// A statement or a data file's load that fills a table with indexes: a table
// that held no rows gets its indexes made after the rows (SQLite), one that
// held rows keeps them up row by row. Either way the table ends with the same
// indexes, which find every row; a failed statement or row, or a row its
// unique index refuses, leaves the table and its indexes as they were.
TEST_P(BulkExec, FillingATableKeepsItsIndexesWhole)
{
    const bool sqlite = GetParam() == kvtdb::DbBackEnd::Sqlite;
    CConnString cs(true);
    CAdoDatabase db(cs);
    ASSERT_TRUE(db.OpenConnection(30));
    kvtdb::IDbDriver& driver = db.connection()->driver();
    const auto indexes = [&] {
        std::vector<std::wstring> found;
        for (const auto& row : driver.query(sqlite ? L"SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                                     L"tbl_name = 'InboundLinks' ORDER BY name"
                                                   : L"SELECT indexname, indexdef FROM pg_indexes WHERE tablename = "
                                                     L"'inboundlinks' ORDER BY indexname",
                                            {}, 0)
                                   .rows)
            found.push_back(kvtdb::ValueText(row[0]) + L": " + kvtdb::ValueText(row[1]));
        return found;
    };
    const auto value = [&](const std::wstring& sql) {
        return kvtdb::ValueInteger(driver.query(sql, {}, 0).rows[0][0]);
    };
    // One index led by each column.
    driver.execute(L"CREATE UNIQUE INDEX IX_InboundLinks_Pair ON InboundLinks (ResourceID, ReferrerID); "
                   L"CREATE INDEX IX_InboundLinks_Referrer ON InboundLinks (ReferrerID)",
                   {}, 0);
    const std::vector<std::wstring> schema = indexes();
    ASSERT_EQ(schema.size(), 3u);
    // Links in no order of either column, as a statement and as a data file.
    std::wstring links = L"INSERT INTO InboundLinks (ResourceID, ReferrerID) VALUES (1, 1)";
    std::wstring linkRows = L"1\t1\r\n";
    for (int i = 1; i < 500; ++i) {
        const int resource = (i * 7919) % 499 + 2;
        const int referrer = (i * 104729) % 491 + 2;
        links += kirva::fmt::Wide(L", (%d, %d)", resource, referrer);
        linkRows += kirva::fmt::Wide(L"%d\t%d\r\n", resource, referrer);
    }
    const struct
    {
        const wchar_t* name;
        const wchar_t* before;  // rows the table holds first
        std::wstring sql;
        std::wstring data;
        bool runs;
    } cases[] = {
        {L"into an empty table", nullptr, links, linkRows, true},
        {L"into a table with rows", L"INSERT INTO InboundLinks VALUES (0, 0)", links, linkRows, true},
        {L"failing statement or row", nullptr, L"INSERT INTO InboundLinks SELECT * FROM NoSuchTable",
         linkRows + L"x\t1\r\n", false},
        {L"row the unique index refuses", nullptr, links + L", (1, 1)", linkRows + L"1\t1\r\n", false},
    };
    for (const bool statement : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(kirva::WideToUtf8(c.name) + (statement ? " (statement)" : " (data file)"));
            driver.execute(L"DELETE FROM InboundLinks", {}, 0);
            if (c.before)
                driver.execute(c.before, {}, 0);
            const long long rows = value(L"SELECT COUNT(*) FROM InboundLinks");
            {
                LogCapture log;
                CBulkExec bulk(true);
                ASSERT_TRUE(bulk.isOpen());
                EXPECT_EQ(statement ? bulk.exec(c.sql, L"InboundLinks")
                                    : bulk.loadStream(L"InboundLinks", DataFileOf(c.data)),
                          c.runs);
                bulk.commit();
            }
            EXPECT_EQ(indexes(), schema);
            EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), rows + (c.runs ? 500 : 0));
            if (!sqlite)
                continue;
            EXPECT_EQ(kvtdb::ValueText(driver.query(L"PRAGMA integrity_check", {}, 0).rows[0][0]), L"ok");
            if (c.runs) {
                EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks INDEXED BY IX_InboundLinks_ResourceID "
                                L"WHERE ResourceID BETWEEN 1 AND 1000"),
                          500);
            }
        }
    }
}

// A data file loads into a table that only an attached catalog holds; the
// indexes made after the rows are only those of the connection's own catalog.
TEST_P(BulkExec, DataFileLoadsIntoATableOfAnAttachedCatalog)
{
    if (GetParam() != kvtdb::DbBackEnd::Sqlite)
        GTEST_SKIP() << "a catalog is attached on SQLite only";
    {
        CBulkExec bulk(true, L"kirva_attached");
        ASSERT_TRUE(bulk.isOpen());
        ASSERT_TRUE(bulk.exec(L"CREATE TABLE kirva_attached.Extra (ResourceID INTEGER, name TEXT)"));
        ASSERT_TRUE(bulk.exec(L"CREATE INDEX kirva_attached.IX_Extra_name ON Extra (name)"));
        EXPECT_TRUE(bulk.loadStream(L"Extra", DataFileOf(L"1\tb\r\n2\ta\r\n")));
        bulk.commit();
    }
    kvtdb::DbConnectParams params;
    params.catalog = L"kirva_attached";
    const auto driver = kvtdb::OpenDriver(params);
    EXPECT_EQ(kvtdb::ValueText(driver->query(L"SELECT group_concat(ResourceID) FROM Extra INDEXED BY IX_Extra_name "
                                             L"WHERE name > ''",
                                   {}, 0)
                                   .rows[0][0]),
              L"2,1");
}

TEST_P(BulkExec, UnreachableCatalogOnlyWarns)
{
    ASSERT_EQ(
        CComponentPrefs().setPreferences(3, L"GLOBAL", GlobalSection(L"kirva_no_such_catalog", L"")), kvtprefs::kOk);
    LogCapture log;
    CBulkExec bulk(true);
    EXPECT_FALSE(bulk.isOpen());
    EXPECT_FALSE(bulk.exec(L"DELETE FROM ValidIndicies"));
    EXPECT_NO_THROW(bulk.commit());
    bulk.rollback();
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CBulkExec::exec was called on a none-open connection."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CBulkExec::commit() was called on a none-open connection."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CBulkExec::rollback() was called on a none-open connection."));
}

KIRVA_DB_BACKENDS(BulkExec);

class PrefConnString : public BackEndTest
{};

TEST_P(PrefConnString, CatalogAndMachineFromTheGlobalSection)
{
    ASSERT_EQ(CComponentPrefs().setPreferences(3, L"GLOBAL",
                  L"<NVXCentralTask_Preferences><ScanDbCatalogName>Scans</ScanDbCatalogName><ScanDbCatalogName2>Scans2"
                  L"</ScanDbCatalogName2><PemvoltDbCatalogName>Detect</PemvoltDbCatalogName><ScanDbMachineName>db;host"
                  L"</ScanDbMachineName></NVXCentralTask_Preferences>"),
        kvtprefs::kOk);
    const std::pair<int, std::wstring> cases[] = {{1, L"Scans"}, {2, L"Scans2"}, {3, L"Detect"}};
    for (const auto& [kind, catalog] : cases) {
        CPrefConnString cs(kind);
        const CStdStr& text = cs.getConnectionString();
        EXPECT_EQ(cs.catalog(), catalog);
        EXPECT_EQ(cs.machine(), L"db;host");
        EXPECT_EQ(text, kirva::fmt::Wide(CConnString::kIntegratedTemplate, L"\"db;host\"", catalog));
        EXPECT_EQ(cs.connectParams().machine, L"db;host");
    }
    for (int kind : {0, 4}) {
        CPrefConnString cs(kind);
        EXPECT_EQ(cs.getConnectionString(), L"");
        CAdoDatabase db(cs);
        EXPECT_FALSE(db.OpenConnection(5));
    }
}

TEST_P(PrefConnString, MissingMachineGivesNoConnection)
{
    ASSERT_EQ(CComponentPrefs().setPreferences(3, L"GLOBAL", GlobalSection(L"Scans2", L"")), kvtprefs::kOk);
    CPrefConnString cs(CPrefConnString::kScans2);
    EXPECT_EQ(cs.getConnectionString(), L"");
    EXPECT_EQ(cs.catalog(), L"Scans2");
}

TEST_P(PrefConnString, UnreadablePreferencesKeepTheText)
{
    CPrefConnString cs(CPrefConnString::kScans);
    EXPECT_EQ(cs.getConnectionString(), L"") << "no GLOBAL row";
}

TEST_P(PrefConnString, WithoutTheDatabaseTheConnectionKeyNamesTheScansCatalogs)
{
    // The local file's built-in GLOBAL section names no scans catalog.
    kvtprefs::setNoDatabase();
    const auto& p = m_catalog->params();
    for (int kind : {CPrefConnString::kScans, CPrefConnString::kScans2}) {
        CPrefConnString cs(kind);
        EXPECT_NE(cs.getConnectionString(), L"");
        EXPECT_EQ(cs.catalog(), p.catalog);
        EXPECT_EQ(cs.connectParams().backEnd, p.backEnd);
    }
    CPrefConnString detector(CPrefConnString::kSiteDetector);
    EXPECT_EQ(detector.getConnectionString(), L"");
    CBulkExec bulk(true);
    EXPECT_TRUE(bulk.isOpen());
}

KIRVA_DB_BACKENDS(PrefConnString);

}  // namespace
