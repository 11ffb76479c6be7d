#include "common/db/AdoDatabase.h"
#include "common/db/BulkLoad.h"
#include "common/db/tests/DbTestCatalog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using kirva::testing::LogCapture;
using kvtdb::testing::BackEndTest;

class AdoDatabase : public BackEndTest
{
protected:
    // Opens a connection on the test catalog (closed on destruction).
    std::unique_ptr<CAdoDatabase> open()
    {
        auto db = std::make_unique<CAdoDatabase>(m_connString);
        EXPECT_TRUE(db->OpenConnection(30));
        return db;
    }
    long count(CAdoDatabase& db, const wchar_t* table)
    {
        const auto rows = db.connection()->driver().query(CStdStr(L"SELECT COUNT(*) FROM ") + table, {}, 0);
        return static_cast<long>(kvtdb::ValueInteger(rows.rows.at(0).at(0)));
    }
    CConnString m_connString{true};
};

TEST_P(AdoDatabase, OpensOnlyWhenClosed)
{
    auto db = open();
    EXPECT_EQ(db->state(), CAdoDatabase::stateOpen);
    EXPECT_FALSE(db->OpenConnection(30));
    EXPECT_EQ(db->state(), CAdoDatabase::stateOpen);
    db->CloseConnection();
    EXPECT_EQ(db->state(), CAdoDatabase::stateClosed);
    EXPECT_TRUE(db->OpenConnection(30));
}

TEST_P(AdoDatabase, OpeningWithoutTimeOutWarns)
{
    LogCapture log;
    CAdoDatabase db(m_connString);
    EXPECT_TRUE(db.OpenConnection(0));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Calling OpenConnection() without timeout..."));
}

TEST_P(AdoDatabase, ExecuteSqlResults)
{
    auto db = open();
    long rows = 99;
    EXPECT_FALSE(db->ExecuteSql(L"", &rows, 0));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(
        db->ExecuteSql(L"INSERT INTO ValidIndicies (TableName, NextValidIndice) VALUES ('A', 1), ('B', 2)", &rows, 30));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(db->ExecuteSql(L"UPDATE ValidIndicies SET NextValidIndice = 5 WHERE TableName = 'none'", &rows, 30));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(
        db->ExecuteSql(L"UPDATE ValidIndicies SET NextValidIndice = ? WHERE TableName = ?", {7LL, L"B"}, &rows, 30));
    EXPECT_EQ(rows, 1);
}

TEST_P(AdoDatabase, FailingStatementTrapsTheBackEndError)
{
    auto db = open();
    LogCapture log;
    long rows = 5;
    EXPECT_FALSE(db->ExecuteSql(L"UPDATE NoSuchTable SET x = 1", &rows, 30));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(db->state(), CAdoDatabase::stateOpen);
    EXPECT_TRUE(FAILED(db->lastError()));
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    const CStdStr& text = records.back().text;
    EXPECT_EQ(records.back().level, kirva::log::ERROR);
    EXPECT_EQ(text.find(L"Trapped COM error [Code = "), 0u) << kirva::WideToUtf8(text);
    EXPECT_NE(text.find(L"[Code meaning = "), std::wstring::npos);
    EXPECT_NE(text.find(GetParam() == kvtdb::DbBackEnd::Postgres ? L"[Source = PostgreSQL] " : L"[Source = SQLite] "),
        std::wstring::npos);
    EXPECT_NE(CStdStr(text).MakeLower().find(L"[description = "), std::wstring::npos);
    EXPECT_NE(CStdStr(text).MakeLower().find(L"nosuchtable"), std::wstring::npos)
        << "the back end's message is the description";
    EXPECT_EQ(text.back(), L'\n');
}

TEST_P(AdoDatabase, ClosedObjectRaisesAbort)
{
    CAdoDatabase db(m_connString);
    long rows = 0;
    try {
        db.ExecuteSql(L"DELETE FROM Preferences", &rows, 0);
        FAIL() << "no error raised";
    } catch (const kvtdb::CDbError& e) {
        EXPECT_EQ(e.code(), E_ABORT);
    }
}

TEST_P(AdoDatabase, ValuesWithQuotesAndKeywordsAreOnlyData)
{
    auto db = open();
    const std::wstring nasty[] = {L"O'Brien", L"x'); DROP TABLE Preferences; --", L"a;b;c", L"\"quoted\" ? $1 %s",
        L"SELECT * FROM Preferences", L"tab\tline\nend\\"};
    long rows = 0;
    long long id = 1;
    for (const auto& value : nasty)
        EXPECT_TRUE(db->ExecuteSql(L"INSERT INTO Preferences (PreferenceId, MachineName, Preferences) VALUES (?, ?, ?)",
            {id++, value, value}, &rows, 30));
    const auto result = db->connection()->driver().query(
        L"SELECT MachineName, Preferences FROM Preferences ORDER BY PreferenceId", {}, 0);
    ASSERT_EQ(result.rows.size(), std::size(nasty));
    for (std::size_t i = 0; i < std::size(nasty); ++i) {
        EXPECT_EQ(kvtdb::ValueText(result.rows[i][0]), nasty[i]);
        EXPECT_EQ(kvtdb::ValueText(result.rows[i][1]), nasty[i]);
    }
    EXPECT_EQ(count(*db, L"Preferences"), static_cast<long>(std::size(nasty)));
}

TEST_P(AdoDatabase, NewConnectionTracesAndFailsCleanly)
{
    LogCapture log;
    kvtdb::ConnectionPtr db(kvtdb::NewConnection(m_connString));
    ASSERT_TRUE(db);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"NewConnection attempting to connect"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CAdoDatabase::OpenConnection completed successfully."));

    CRegistry key(kvtdb::kDefaultConnectionKey);
    key.setString(L"DbCatalogName", GetParam() == kvtdb::DbBackEnd::Postgres ? L"kirva_no_such_catalog" : L"bad/name");
    log.clear();
    kvtdb::ConnectionPtr none(kvtdb::NewDefaultConnection());
    EXPECT_FALSE(none);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CAdoDatabase::OpenConnection failed. Deleting connection."));
    EXPECT_TRUE(log.containsError(L"Trapped COM error "));
}

KIRVA_DB_BACKENDS(AdoDatabase);

TEST(AdoDatabaseSqlite, NewCatalogIsCreatedWithTheSchema)
{
    kirva::testing::TempHome home;
    CConnString cs(true);
    kvtdb::ConnectionPtr db(kvtdb::NewConnection(cs));
    ASSERT_TRUE(db);
    for (const wchar_t* table : {L"Preferences", L"StartupParameters", L"Sentrels", L"SentrelTests", L"ScriptTasks",
             L"TaskConfiguration", L"ValidIndicies"})
        EXPECT_FALSE(db->connection()->driver().tableColumns(table).empty()) << kirva::WideToUtf8(table);
    EXPECT_EQ(db->connection()->driver().tableColumns(L"StartupParameters").size(), 55u);
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/db/NVXCentral.sqlite"));
}

// A catalog made by the driver gets its large pages; one made before keeps the
// size it has, and both take a bulk load beside a reader in write-ahead mode.
TEST(AdoDatabaseSqlite, PageSizeIsChosenOnlyWhenTheCatalogIsCreated)
{
    kirva::testing::TempHome home;
    std::filesystem::create_directories(kvtdb::CatalogFolder());
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open((kvtdb::CatalogFolder() + "/old.sqlite").c_str(), &old), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(old, "PRAGMA page_size = 1024; CREATE TABLE InboundLinks (ResourceID INTEGER, "
                                    "ReferrerID INTEGER); CREATE INDEX IX_InboundLinks_ReferrerID ON InboundLinks "
                                    "(ReferrerID)",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(old);
    }
    const struct
    {
        const wchar_t* catalog;
        long long pageSize;
    } cases[] = {{L"fresh", 16384}, {L"old", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.catalog));
        kvtdb::DbConnectParams params;
        params.catalog = c.catalog;
        const auto writer = kvtdb::OpenDriver(params);
        const auto reader = kvtdb::OpenDriver(params);
        const auto pragma = [&](kvtdb::IDbDriver& driver, const wchar_t* sql) {
            return driver.query(sql, {}, 0).rows.at(0).at(0);
        };
        EXPECT_EQ(kvtdb::ValueInteger(pragma(*writer, L"PRAGMA page_size")), c.pageSize);
        EXPECT_EQ(kvtdb::ValueText(pragma(*writer, L"PRAGMA journal_mode")), L"wal");
        std::string data = "\xFF\xFE";
        for (int n = 1; n <= 3000; ++n)
            data += kirva::WideToUtf16LE(std::to_wstring(n % 97) + L"\t" + std::to_wstring(n) + L"\r\n");
        writer->execute(L"BEGIN", {}, 0);
        std::size_t at = 0;
        EXPECT_EQ(kvtdb::LoadDataStream(*writer, L"InboundLinks",
                      [&](char* buffer, std::size_t size) {
                          const std::size_t n = std::min(size, data.size() - at);
                          std::memcpy(buffer, data.data() + at, n);
                          at += n;
                          return n;
                      }),
            3000);
        EXPECT_EQ(kvtdb::ValueInteger(pragma(*reader, L"SELECT COUNT(*) FROM InboundLinks")), 0)
            << "a reader sees the catalog as it was until the commit";
        writer->execute(L"COMMIT", {}, 0);
        EXPECT_EQ(kvtdb::ValueInteger(pragma(*reader, L"SELECT COUNT(*) FROM InboundLinks WHERE ReferrerID > 2990")), 10);
        EXPECT_EQ(kvtdb::ValueText(pragma(*reader, L"PRAGMA integrity_check")), L"ok");
    }
}

}  // namespace
