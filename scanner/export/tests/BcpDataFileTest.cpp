#include "scanner/export/BcpDataFile.h"

#include "ExportDbFixture.h"
#include "common/db/BulkExec.h"
#include "platform/core/TextConv.h"
#include "scanner/record/BcpRows.h"
#include "testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using export_tests::ExportDbTest;
using kirva::testing::LogCapture;

class BcpDataFileLoad : public ExportDbTest
{
protected:
    CStdStr folder() const { return kirva::AnsiToWide(m_home.path()); }
};

TEST_P(BcpDataFileLoad, RowsLoadAndTheFileGoes)
{
    fs::path path;
    {
        BcpDataFile data(folder(), L"\\\\host\\share", false, L"Memtrack.dat");
        path = kirva::WideToUtf8(data.localPath());
        const std::string row = kirva::WideToUtf16LE(L"7\t1\t2\t3\t4\r\n8\t5\t6\t7\t8\r\n");
        data.file().write(row.data(), 1, row.size());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        LogCapture log;
        CBulkExec executor(false);
        ASSERT_TRUE(data.populateTable(L"Memtrack", executor));
        executor.commit();
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable succeeded for table Memtrack"));
        EXPECT_TRUE(log.contains(kirva::log::TRACE,
                                 L"Database Query: BULK INSERT Memtrack FROM '\\\\host\\share\\Memtrack.dat' WITH ( "
                                 L"DATAFILETYPE = 'widechar', FIELDTERMINATOR = '\\t', MAXERRORS = 0,ROWTERMINATOR = "
                                 L"'\\n' ) "));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(number(L"SELECT SUM(snapshots) FROM Memtrack"), 12);
}

TEST_P(BcpDataFileLoad, EmptyFileIsSkippedAndKeptWhenAsked)
{
    fs::path path;
    {
        BcpDataFile data(folder(), L"\\\\host\\share", true, L"Anchors.dat");
        path = kirva::WideToUtf8(data.localPath());
        LogCapture log;
        CBulkExec executor(false);
        EXPECT_TRUE(data.populateTable(L"Anchors", executor));
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable skipped for empty file, table Anchors"));
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 2u) << "the byte-order mark alone";
}

// Rows loaded while they are written reach the table in either case; the
// file holds them only when it is kept (nothing else reads it back).
TEST_P(BcpDataFileLoad, RowsLoadedWhileWrittenReachTheFileOnlyWhenKept)
{
    const std::u16string rows = kirva::WideToUtf16(L"7\t1\t2\t3\t4\r\n8\t5\t6\t7\t8\r\n");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        execute(L"DELETE FROM Memtrack");
        BcpDataFile data(folder(), L"\\\\host\\share", keep, L"Memtrack.dat");
        const fs::path path = kirva::WideToUtf8(data.localPath());
        {
            CBulkExec executor(false);
            data.loadWhileWriting(L"Memtrack", executor);
            ASSERT_TRUE(data.write(rows));
            ASSERT_TRUE(data.populateTable(L"Memtrack", executor));
            executor.commit();
        }
        EXPECT_EQ(number(L"SELECT SUM(snapshots) FROM Memtrack"), 12);
        EXPECT_EQ(fs::file_size(path), keep ? 2 + 2 * rows.size() : 2u);
    }
}

// Rows written with their running numbers, many records' worth (several
// blocks of the load, each used again once loaded; a few records with more
// rows than a block holds): the numbers run on from record to record, the
// table gets every row and a kept file the same bytes as the rows' text.
TEST_P(BcpDataFileLoad, NumberedRowsRunOnThroughTheLoadAndTheFile)
{
    constexpr LONG kRecords = 4000;
    const auto rowsOf = [](LONG record) -> LONG { return record % 1000 == 7 ? 12000 : 5; };
    constexpr LONG kFirst = 100;  // rows written before, as by earlier records
    LONG total = 0;
    for (LONG r = 0; r < kRecords; ++r)
        total += rowsOf(r);
    std::wstring expected;
    for (LONG n = kFirst + 1; n <= kFirst + total; ++n)
        expected += std::to_wstring(n) + L"\r\n";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        execute(L"DELETE FROM Tidy");
        BcpDataFile data(folder(), L"\\\\host\\share", keep, BcpDataFile::Subtable{L"Tidy"});
        const fs::path path = kirva::WideToUtf8(data.localPath());
        LONG counter = kFirst;
        {
            CBulkExec executor(false);
            data.loadWhileWriting(L"Tidy", executor);
            CBcpRows rows;
            for (LONG r = 0; r < kRecords; ++r) {
                rows.clear();
                for (LONG i = 0; i < rowsOf(r); ++i) {
                    rows.beginRow();
                    rows.rowNumber();
                    rows.endRow();
                }
                ASSERT_TRUE(data.write(rows, counter));
            }
            ASSERT_TRUE(data.populateTable(L"Tidy", executor));
            executor.commit();
        }
        EXPECT_EQ(counter, kFirst + total);
        EXPECT_EQ(number(L"SELECT COUNT(*) FROM Tidy"), total);
        EXPECT_EQ(number(L"SELECT COUNT(DISTINCT ResourceID) FROM Tidy"), total);
        EXPECT_EQ(number(L"SELECT MIN(ResourceID) FROM Tidy"), kFirst + 1);
        EXPECT_EQ(number(L"SELECT MAX(ResourceID) FROM Tidy"), kFirst + total);
        if (keep) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(bytes, "\xFF\xFE" + kirva::WideToUtf16LE(expected));
        } else {
            EXPECT_EQ(fs::file_size(path), 2u);
        }
    }
}

// A load that fails at its first row while far more rows than it reads
// ahead are still written: the writer is not held up and nothing is loaded.
TEST_P(BcpDataFileLoad, RowsLoadedWhileWrittenFailEarlyAndLoadNothing)
{
    std::u16string block;
    for (int i = 0; i < 10000; ++i)
        block += u"5\r\n";
    BcpDataFile data(folder(), L"\\\\host\\share", false, BcpDataFile::Subtable{L"Tidy"});
    LogCapture log;
    {
        CBulkExec executor(false);
        data.loadWhileWriting(L"Tidy", executor);
        ASSERT_TRUE(data.write(u"five\r\n"));
        for (int i = 0; i < 200; ++i)  // some 12 MB
            ASSERT_TRUE(data.write(block));
        EXPECT_FALSE(data.populateTable(L"Tidy", executor));
        executor.commit();
    }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable failed for table Tidy."));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM Tidy"), 0);
}

// Rows loaded from the file behind a writer slower than the load (it
// pauses now and then, so the load catches up and waits): every row is
// loaded once, none lost or split where a read or a said size ends, and the
// file keeps every byte when kept.
TEST_P(BcpDataFileLoad, RowsLoadedBehindASlowerWriterLoadEachOnce)
{
    constexpr LONG kRecords = 3000;
    constexpr LONG kRowsEach = 40;
    constexpr LONG kTotal = kRecords * kRowsEach;
    std::wstring expected;
    for (LONG n = 1; n <= kTotal; ++n)
        expected += std::to_wstring(n) + L"\r\n";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        execute(L"DELETE FROM Tidy");
        fs::path path;
        {
            BcpDataFile data(folder(), L"\\\\host\\share", keep, BcpDataFile::Subtable{L"Tidy"});
            path = kirva::WideToUtf8(data.localPath());
            LONG counter = 0;
            CBulkExec executor(false);
            data.loadBehindWriting(L"Tidy", executor);
            CBcpRows rows;
            for (LONG r = 0; r < kRecords; ++r) {
                rows.clear();
                for (LONG i = 0; i < kRowsEach; ++i) {
                    rows.beginRow();
                    rows.rowNumber();
                    rows.endRow();
                }
                ASSERT_TRUE(data.write(rows, counter));
                if (r % 100 == 99)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (keep) {
                ASSERT_TRUE(data.populateTable(L"Tidy", executor));
                std::ifstream in(path, std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                EXPECT_EQ(bytes, "\xFF\xFE" + kirva::WideToUtf16LE(expected));
            } else {
                ASSERT_TRUE(data.populateTable(L"Tidy", executor));
            }
            executor.commit();
        }
        EXPECT_EQ(fs::exists(path), keep);
        EXPECT_EQ(number(L"SELECT COUNT(*) FROM Tidy"), kTotal);
        EXPECT_EQ(number(L"SELECT COUNT(DISTINCT ResourceID) FROM Tidy"), kTotal);
        EXPECT_EQ(number(L"SELECT MIN(ResourceID) FROM Tidy"), 1);
        EXPECT_EQ(number(L"SELECT MAX(ResourceID) FROM Tidy"), kTotal);
        EXPECT_EQ(number(L"SELECT SUM(ResourceID) FROM Tidy"), static_cast<long long>(kTotal) * (kTotal + 1) / 2);
    }
}

// A load behind the file that fails at its first row, or that goes without
// its end (the export given up), loads nothing and never holds the writer up.
TEST_P(BcpDataFileLoad, RowsLoadedBehindTheFileFailOrGoWithoutLoading)
{
    std::u16string block;
    for (int i = 0; i < 10000; ++i)
        block += u"5\r\n";
    for (const bool badFirst : {true, false}) {
        SCOPED_TRACE(badFirst ? "a bad first row" : "never ended");
        LogCapture log;
        {
            CBulkExec executor(false);  // goes after the file's load
            BcpDataFile data(folder(), L"\\\\host\\share", false, BcpDataFile::Subtable{L"Tidy"});
            data.loadBehindWriting(L"Tidy", executor);
            ASSERT_TRUE(data.write(badFirst ? u"five\r\n" : u"6\r\n"));
            for (int i = 0; i < 100; ++i)  // some 6 MB
                ASSERT_TRUE(data.write(block));
            if (badFirst) {
                EXPECT_FALSE(data.populateTable(L"Tidy", executor));
                EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable failed for table Tidy."));
                executor.commit();
            }
        }
        EXPECT_EQ(number(L"SELECT COUNT(*) FROM Tidy"), 0);
    }
}

TEST_P(BcpDataFileLoad, BadRowFailsAndLoadsNothing)
{
    BcpDataFile data(folder(), L"\\\\host\\share", false, BcpDataFile::Subtable{L"Tidy"});
    EXPECT_EQ(data.tableName(), L"Tidy");
    EXPECT_EQ(data.uncPath(), L"\\\\host\\share\\Tidy.dat");
    const std::string rows = kirva::WideToUtf16LE(L"5\r\nfive\r\n");
    data.file().write(rows.data(), 1, rows.size());
    LogCapture log;
    {
        CBulkExec executor(false);
        EXPECT_FALSE(data.populateTable(L"Tidy", executor));
        executor.commit();
    }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable failed for table Tidy."));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM Tidy"), 0);
    // Without an executor the load has its own transaction.
    EXPECT_FALSE(bcpPopulateTable(L"Tidy", data.localPath(), data.uncPath(), L"\\t", L"\\n", nullptr));
    EXPECT_EQ(fileSize(L""), 0u);
    EXPECT_EQ(fileSize(folder() + L"/none.dat"), 0u);
}

KIRVA_DB_BACKENDS(BcpDataFileLoad);

}  // namespace
