#include "common/db/AdoDatabase.h"
#include "common/db/BulkLoad.h"
#include "common/db/tests/DbTestCatalog.h"

#include <fstream>
#include <string>
#include <gtest/gtest.h>

namespace {

using kvtdb::testing::BackEndTest;

TEST(BulkInsertStatement, RecognisedByItsForm)
{
    const auto load = kvtdb::ParseBulkInsert(
        L"BULK INSERT Sentrels FROM '/var/scan_data/Sentrels.dat' WITH ( DATAFILETYPE = 'widechar', FIELDTERMINATOR = "
        L"'\\t', MAXERRORS = 0,ROWTERMINATOR = '\\n' ) ");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->table, L"Sentrels");
    EXPECT_EQ(load->path, L"/var/scan_data/Sentrels.dat");
    EXPECT_EQ(load->fieldTerminator, L"\\t");
    EXPECT_EQ(load->rowTerminator, L"\\n");
    EXPECT_FALSE(kvtdb::ParseBulkInsert(L"INSERT INTO Sentrels VALUES (1)"));
    EXPECT_FALSE(kvtdb::ParseBulkInsert(L"BULK INSERT Sentrels; DROP TABLE x FROM 'f' WITH ( MAXERRORS = 0 )"));
    EXPECT_FALSE(kvtdb::ParseBulkInsert(L"BULK INSERT Sentrels FROM 'f' WITH ( DATAFILETYPE = 'char' )"));
}

class BulkLoad : public BackEndTest
{
protected:
    // A data file as the engine writes it: UTF-16LE with a byte-order mark.
    std::string writeFile(const std::wstring& content)
    {
        const std::string path = m_home.path() + "/Sentrels.dat";
        std::ofstream out(path, std::ios::binary);
        out << "\xFF\xFE" << kirva::WideToUtf16LE(content);
        return path;
    }
    CStdStr statement(const std::string& path, const wchar_t* table = L"Sentrels")
    {
        return kirva::fmt::Wide(L"BULK INSERT %s FROM '%S' WITH ( DATAFILETYPE = 'widechar', FIELDTERMINATOR = '\\t', "
                                L"MAXERRORS = 0,ROWTERMINATOR = '\\n' ) ",
            table, path);
    }
    long count(CAdoDatabase& db)
    {
        return static_cast<long>(
            kvtdb::ValueInteger(db.connection()->driver().query(L"SELECT COUNT(*) FROM Sentrels", {}, 0).rows[0][0]));
    }
    CConnString m_connString{true};
};

TEST_P(BulkLoad, LoadsEveryRowOfTheDataFile)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    const std::wstring odd = L"it's; DROP TABLE Sentrels; -- \\N \\ \u00e9\U0001F600\rsecond line";
    const std::string path = writeFile(L"1\t7\t\t2\tName\tDescription\t1&2\tCategory\r\n"
                                       L"2\t7\t0\t3\t" +
        odd + L"\tpadded\0\0\t1\tx\r\n");
    long rows = 0;
    ASSERT_TRUE(db.ExecuteSql(statement(path), &rows, 0));
    EXPECT_EQ(rows, 2);
    const auto result = db.connection()->driver().query(
        L"SELECT SentrelID, ResourceID, SentrelName, SentrelDescription FROM Sentrels ORDER BY SentrelID", {}, 0);
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_TRUE(kvtdb::IsNull(result.rows[0][1])) << "an empty field is NULL";
    EXPECT_EQ(kvtdb::ValueText(result.rows[1][2]), odd);
    EXPECT_EQ(kvtdb::ValueText(result.rows[1][3]), L"padded") << "padding characters are dropped";
}

TEST_P(BulkLoad, BadRowLoadsNothing)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    const std::string path = writeFile(L"1\t7\t\t2\ta\tb\tc\td\r\nnot a number\t7\t\t2\ta\tb\tc\td\r\n");
    kirva::testing::LogCapture log;
    long rows = 0;
    EXPECT_FALSE(db.ExecuteSql(statement(path), &rows, 0));
    EXPECT_TRUE(log.containsError(L"Trapped COM error "));
    EXPECT_EQ(count(db), 0);
    EXPECT_FALSE(db.ExecuteSql(statement(m_home.path() + "/missing.dat"), &rows, 0));
    EXPECT_FALSE(db.ExecuteSql(statement(path, L"NoSuchTable"), &rows, 0));
}

// A number column takes a number's digits with a sign and leading blanks,
// and nothing else.
TEST_P(BulkLoad, NumberColumnsTakeOnlyWholeNumbers)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    const struct
    {
        const wchar_t* number;
        bool loads;
    } cases[] = {{L"-7", true}, {L" 7", true}, {L"+7", true},
                 {L"7x", false}, {L"+-7", false}, {L"99999999999999999999", false}};
    kirva::testing::LogCapture log;
    for (const auto& c : cases) {
        const std::string path = writeFile(std::wstring(c.number) + L"\t7\t\t2\ta\tb\tc\td\r\n");
        long rows = 0;
        EXPECT_EQ(db.ExecuteSql(statement(path), &rows, 0), c.loads) << kirva::WideToUtf8(c.number);
        db.ExecuteSql(L"DELETE FROM Sentrels", &rows, 0);
    }
}

// A field is read as it was written whatever its units: plain ASCII, the
// first unit past it, a terminator's first unit alone, padding, other
// planes; with the tab and with a field terminator of two units, one of which
// the texts hold.
TEST_P(BulkLoad, FieldsOfEveryShapeLoadAsWritten)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    const struct
    {
        std::wstring written;
        std::wstring read;
    } cases[] = {{L"plain text of thirty-seven characters", L"plain text of thirty-seven characters"},
                 {L"a\x7f", L"a\x7f"},
                 {L"\x80z", L"\x80z"},
                 {L"r\rr", L"r\rr"},
                 {L"\r", L"\r"},
                 {L"a | b|c", L"a | b|c"},
                 {std::wstring(L"pad\0\0", 5), L"pad"},
                 {std::wstring(L"\0x", 2), L"x"},
                 {L"\u00e9t\u00e9 \U0001F600", L"\u00e9t\u00e9 \U0001F600"}};
    auto& driver = db.connection()->driver();
    for (const wchar_t* terminator : {L"\t", L"||"}) {
        std::wstring content;
        int id = 0;
        for (const auto& c : cases) {
            const std::wstring fields[] = {std::to_wstring(++id), L"7", L"", L"2", c.written, L"d", L"c", L"x"};
            for (std::size_t i = 0; i < std::size(fields); ++i)
                content += (i ? terminator : L"") + fields[i];
            content += L"\r\n";
        }
        const CStdStr load = kirva::fmt::Wide(
            L"BULK INSERT Sentrels FROM '%S' WITH ( DATAFILETYPE = 'widechar', FIELDTERMINATOR = '%s', "
            L"MAXERRORS = 0,ROWTERMINATOR = '\\n' ) ",
            writeFile(content), std::wstring(terminator) == L"\t" ? L"\\t" : terminator);
        long rows = 0;
        ASSERT_TRUE(db.ExecuteSql(load, &rows, 0)) << kirva::WideToUtf8(terminator);
        EXPECT_EQ(rows, static_cast<long>(std::size(cases)));
        id = 0;
        for (const auto& c : cases) {
            const auto found = driver.query(L"SELECT SentrelName, ScanID, SentrelCategory FROM Sentrels WHERE "
                                            L"SentrelID = " + std::to_wstring(++id), {}, 0);
            ASSERT_EQ(found.rows.size(), 1u);
            EXPECT_EQ(kvtdb::ValueText(found.rows[0][0]), c.read) << "case " << id << kirva::WideToUtf8(terminator);
            EXPECT_EQ(kvtdb::ValueInteger(found.rows[0][1]), 7);
            EXPECT_EQ(kvtdb::ValueText(found.rows[0][2]), L"x");
        }
        driver.execute(L"DELETE FROM Sentrels", {}, 0);
    }
}

// The file is read in blocks: rows of every length put the block ends inside
// fields, between CR and LF and inside surrogate pairs.
TEST_P(BulkLoad, RowsAcrossTheReadBlocksLoadWhole)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    std::wstring content;
    long long units = 0;
    for (int id = 1; id <= 2000; ++id) {
        const std::wstring name = std::wstring(id % 50, L'n') + L"\U0001F600" + std::to_wstring(id);
        units += static_cast<long long>(kirva::Utf16Length(name));
        content += std::to_wstring(id) + L"\t7\t\t2\t" + name + L"\td\tc\tx\r\n";
    }
    ASSERT_GT(content.size(), 65536u) << "the rows span three blocks of 64 KiB";
    long rows = 0;
    ASSERT_TRUE(db.ExecuteSql(statement(writeFile(content)), &rows, 0));
    EXPECT_EQ(rows, 2000);
    auto& driver = db.connection()->driver();
    const auto last = driver.query(L"SELECT SentrelName, SentrelCategory FROM Sentrels WHERE SentrelID = 2000", {}, 0);
    ASSERT_EQ(last.rows.size(), 1u);
    EXPECT_EQ(kvtdb::ValueText(last.rows[0][0]), std::wstring(2000 % 50, L'n') + L"\U0001F600" L"2000");
    EXPECT_EQ(kvtdb::ValueText(last.rows[0][1]), L"x");
    // Every name whole: the pair is one character, so each name is one unit shorter.
    EXPECT_EQ(kvtdb::ValueInteger(driver.query(L"SELECT SUM(length(SentrelName)) FROM Sentrels", {}, 0).rows[0][0]),
              units - 2000);
}

// A long load goes in many statements and decoded blocks: a row that fails
// anywhere in it, as a number or at its insert, leaves nothing loaded and is
// the one named; a whole load keeps the rows' order.
TEST_P(BulkLoad, LongLoadFailingAnywhereLoadsNothing)
{
    const bool sqlite = GetParam() == kvtdb::DbBackEnd::Sqlite;
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    auto& driver = db.connection()->driver();
    driver.execute(L"CREATE UNIQUE INDEX IX_Sentrels_Unique ON Sentrels (SentrelID)", {}, 0);
    constexpr int kRows = 5000;  // SQLite: 79 statements of 64 rows, decoded 512 at a time
    const struct
    {
        int failing;     // the row, none when 0
        bool badNumber;  // else its key is that of row 1
    } cases[] = {{0, false},   {2, true},    {2, false},    {65, true},    {513, true},
                 {513, false}, {2500, true}, {2500, false}, {kRows, true}, {kRows, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.failing) + (c.badNumber ? ", bad number" : ", refused key"));
        std::wstring content;
        for (int id = 1; id <= kRows; ++id) {
            const std::wstring key = id != c.failing ? std::to_wstring(id) : c.badNumber ? L"x" : L"1";
            content += key + L"\t7\t\t2\tname " + std::to_wstring(id) + L"\td\ts\tc\r\n";
        }
        const std::string bytes = kirva::WideToUtf16LE(content);
        std::size_t at = 0;
        std::wstring error;
        try {
            kvtdb::LoadDataStream(driver, L"Sentrels", [&](char* buffer, std::size_t size) {
                const std::size_t n = bytes.copy(buffer, size, at);
                at += n;
                return n;
            });
        } catch (const kvtdb::CDbError& e) {
            error = e.description();
        }
        if (c.failing == 0) {
            EXPECT_EQ(error, L"");
            EXPECT_EQ(count(db), kRows);
            if (sqlite) {
                EXPECT_EQ(kvtdb::ValueInteger(
                              driver.query(L"SELECT COUNT(*) FROM Sentrels WHERE SentrelID <> rowid", {}, 0).rows[0][0]),
                          0);
            }
            driver.execute(L"DELETE FROM Sentrels", {}, 0);
            continue;
        }
        EXPECT_NE(error, L"");
        EXPECT_EQ(count(db), 0);
        if (sqlite && c.badNumber) {
            EXPECT_NE(error.find(L"for row " + std::to_wstring(c.failing) + L", column 1 (SentrelID)"),
                      std::wstring::npos)
                << kirva::WideToUtf8(error);
        }
    }
}

KIRVA_DB_BACKENDS(BulkLoad);

}  // namespace

// The rows' source may fail while the load runs (a stream that breaks):
// wherever it fails, before the first statement or after many, the load
// raises that failure and leaves nothing loaded, and the connection loads
// whole again afterwards.
TEST_P(BulkLoad, SourceFailingMidLoadLoadsNothing)
{
    CAdoDatabase db(m_connString);
    ASSERT_TRUE(db.OpenConnection(30));
    auto& driver = db.connection()->driver();
    constexpr int kRows = 3000;
    std::wstring content;
    for (int id = 1; id <= kRows; ++id)
        content += std::to_wstring(id) + L"\t7\t\t2\tname " + std::to_wstring(id) + L"\td\ts\tc\r\n";
    const std::string bytes = kirva::WideToUtf16LE(content);
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{100}, bytes.size() / 2, bytes.size() - 10,
                                     bytes.size() + 1}) {
        SCOPED_TRACE("failing at byte " + std::to_string(failAt));
        std::size_t at = 0;
        std::wstring error;
        try {
            kvtdb::LoadDataStream(driver, L"Sentrels", [&](char* buffer, std::size_t size) {
                if (at >= failAt)
                    throw kvtdb::CDbError(E_FAIL, L"test", L"the stream broke");
                const std::size_t n = bytes.copy(buffer, std::min(size, failAt - at), at);
                at += n;
                return n;
            });
        } catch (const kvtdb::CDbError& e) {
            error = e.description();
        }
        if (failAt > bytes.size()) {
            EXPECT_EQ(error, L"");
            EXPECT_EQ(count(db), kRows);
            driver.execute(L"DELETE FROM Sentrels", {}, 0);
            continue;
        }
        EXPECT_EQ(error, L"the stream broke");
        EXPECT_EQ(count(db), 0);
    }
}
