#include "ChildProcess.h"
#include "RunTimeFixture.h"

#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Folders.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kirva::testing;
namespace fs = std::filesystem;

namespace {

struct FilterCase
{
    const wchar_t* output;
    DWORD category;
    int level;
    DWORD warnings;
    DWORD trace;
    bool enabled;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << kirva::WideToUtf8(c.output) << " cat " << c.category << " level " << c.level << " masks " << c.warnings << "," << c.trace;
}

class RunTimeFilter : public RunTimeTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(RunTimeFilter, FollowsOutputLevelCategoryAndMasks)
{
    const FilterCase& c = GetParam();
    settings().setString(L"RunTimeOutput", c.output);
    settings().setString(L"RunTimeLogFile", CStdStr(logBase().c_str()));
    settings().setDword(L"RunTimeCatWarnings", c.warnings);
    settings().setDword(L"RunTimeCatTrace", c.trace);
    ASSERT_TRUE(start());
    EXPECT_EQ(CKirvaRunTime::IsEnabled(c.category, c.level), c.enabled);
    // Only a file output with an enabled record creates a file.
    CKirvaRunTime::WriteText(c.level, c.category, L"record");
    const bool fileOutput = kirva::EqualsNoCase(c.output, L"logfile");
    EXPECT_EQ(!currentLog().empty() && fs::exists(currentLog()), fileOutput && c.enabled);
}

using namespace kirva::log;
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeFilter,
    ::testing::Values(FilterCase{L"logfile", 16, TRACE, 0, 0x10, true}, FilterCase{L"logfile", 16, TRACE, 0, 0, false},
                      FilterCase{L"logfile", 16, TRACE, 0x10, 0x20, false},
                      FilterCase{L"logfile", CAT_ALL, TRACE, 0, 0, true},
                      FilterCase{L"logfile", 16, WARNING, 0x10, 0, true},
                      FilterCase{L"logfile", 16, WARNING, 0, 0x10, false},
                      FilterCase{L"logfile", 4096, ERROR, 0, 0, true}, FilterCase{L"logfile", 2, FATAL, 0, 0, true},
                      FilterCase{L"logfile", 16, 4, CAT_ALL, CAT_ALL, false},
                      FilterCase{L"LogFile", 16, TRACE, 0, 0x10, true},
                      FilterCase{L"debugger", 1, ERROR, 0, 0, true}, FilterCase{L"logger", 1, ERROR, 0, 0, true},
                      FilterCase{L"mailslot", CAT_ALL, TRACE, 0, 0, true},
                      FilterCase{L"", CAT_ALL, FATAL, CAT_ALL, CAT_ALL, false},
                      FilterCase{L"nonsense", CAT_ALL, FATAL, 0, 0, false},
                      FilterCase{L"logfile123", CAT_ALL, FATAL, 0, 0, false}));

TEST_F(RunTimeTest, MaskOfAnotherTypeCountsAsMissing)
{
    useLogFile();
    settings().setString(L"RunTimeCatTrace", L"16");
    ASSERT_TRUE(start());
    EXPECT_EQ(CKirvaRunTime::TraceMask(), 0u);
    EXPECT_FALSE(CKirvaRunTime::IsEnabled(16, TRACE));
}

struct HeaderCase
{
    DWORD category;
    int level;
    const char* expected;  // the header's level and category fields
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.expected; }

class RunTimeHeader : public RunTimeTest, public ::testing::WithParamInterface<HeaderCase>
{
};

TEST_P(RunTimeHeader, ShowsLevelCategoryModuleAndLocalTime)
{
    const HeaderCase& c = GetParam();
    useClock(kirva::kernel::FromLocalTime({2026, 12, 17, 2, 13, 1, 7}));
    useLogFile();
    ASSERT_TRUE(start(L"server", "/opt/kirva/bin/KirvaScanTaskWithALongName.bin"));  // 34 characters
    CKirvaRunTime::GetRunTime().ReportErrorCode(c.level, c.category, ERROR_ACCESS_DENIED);

    const std::string expected = std::string("\n[KirvaScanTaskWithALongNam]  ") + c.expected +
                                 "]  17-12-2026 02:13:01.007  T: " + std::to_string(CurrentThreadId()) +
                                 "[unnamed]  P: " + std::to_string(::getpid()) +
                                 "[unnamed]\nError code: 5\nAccess is denied.\n";
    EXPECT_EQ(ReadFile(currentLog()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTimeHeader,
                         ::testing::Values(HeaderCase{16, TRACE, "TRACE   [G-05"}, HeaderCase{1, WARNING, "WARNING [G-01"},
                                           HeaderCase{0x80000000, ERROR, "ERROR   [G-32"},
                                           HeaderCase{0, FATAL, "FATAL   [G-32"},
                                           HeaderCase{4096, TRACE, "TRACE   [G-13"},
                                           HeaderCase{CAT_ALL, ERROR, "ERROR   [ALL "}));

TEST_F(RunTimeTest, ShortModuleNameIsPaddedAndNamesAreShown)
{
    useLogFile();
    ASSERT_TRUE(start(L"server", "/usr/bin/scan"));
    // The names are the process's: the tests after this one log unnamed again.
    const struct Unnamed
    {
        ~Unnamed()
        {
            CKirvaRunTime::RemoveThreadName(CurrentThreadId());
            CKirvaRunTime::SetProcessName(L"unnamed");
        }
    } unnamed;
    CKirvaRunTime::SetThreadName(CurrentThreadId(), L"Master");
    CKirvaRunTime::SetProcessName(L"site 7");
    CKirvaRunTime::Error(L"x");
    const std::string text = ReadFile(currentLog());
    EXPECT_EQ(text.rfind("\n[scan                     ]  ERROR   [ALL ]  ", 0), 0u) << text;
    EXPECT_NE(text.find("[Master]  P: " + std::to_string(::getpid()) + "[site 7]\nx\n"), std::string::npos) << text;
}

TEST_F(RunTimeTest, TreatErrorAsWarningChangesErrorButNotFatal)
{
    useLogFile();
    settings().setDword(L"TreatErrorAsWarning", 1);
    ASSERT_TRUE(start());
    CKirvaRunTime::Error(L"first");
    CKirvaRunTime::Fatal(L"second");
    const std::string text = ReadFile(currentLog());
    EXPECT_NE(text.find("WARNING [ALL ]"), std::string::npos);
    EXPECT_EQ(text.find("ERROR"), std::string::npos);
    EXPECT_NE(text.find("FATAL   [ALL ]"), std::string::npos);
}

TEST_F(RunTimeTest, FileNameCarriesTimeOfFirstRecordAndRollsOverAbove2MiB)
{
    kirva::kernel::ManualClock& clock = useClock(kirva::kernel::FromLocalTime({2026, 12, 17, 2, 13, 1, 0}));
    useLogFile();
    ASSERT_TRUE(start());
    clock.Advance(1500);  // the name carries the first record's time, not the start's
    const std::string first = m_home.path() + "/KIRVARunTimeLog_2026-12-17_02.13.02.500.log";
    std::ofstream(first).close();
    fs::resize_file(first, 2097152);  // exactly 2 MiB still takes the record
    CKirvaRunTime::Error(L"one");
    kirva::kernel::SetProcessClock(nullptr);
    ASSERT_EQ(currentLog(), first);
    EXPECT_GT(fs::file_size(first), 2097152u);

    CKirvaRunTime::Error(L"two");
    const std::string second = m_home.path() + "/KIRVARunTimeLog_2026-12-17_02.13.02.500_1.log";
    EXPECT_EQ(currentLog(), second);
    EXPECT_NE(ReadFile(second).find("\ntwo\n"), std::string::npos);
    CKirvaRunTime::Error(L"three");
    EXPECT_EQ(currentLog(), second);
}

TEST_F(RunTimeTest, ProcessOwnRecordsRollTheFileOverOnceItIsLargerThan2MiB)
{
    useLogFile();
    ASSERT_TRUE(start());
    const CStdStr text(3000, L'r');
    CKirvaRunTime::Error(L"%s", text);
    const std::string first = currentLog();
    ASSERT_TRUE(fs::exists(first));
    std::uintmax_t beforeLast = 0;  // the file's size before the last record it took
    for (int i = 0; i < 1000; ++i) {
        const auto size = fs::file_size(first);
        CKirvaRunTime::Error(L"%s", text);
        if (currentLog() != first)
            break;
        beforeLast = size;
    }
    EXPECT_LE(beforeLast, 2097152u);
    EXPECT_GT(fs::file_size(first), 2097152u);
    EXPECT_EQ(currentLog(), first.substr(0, first.size() - 4) + "_1.log");
    EXPECT_NE(ReadFile(currentLog()).find(kirva::WideToUtf8(text)), std::string::npos);
}

TEST_F(RunTimeTest, RecordsOfManyThreadsStayWhole)
{
    useLogFile();
    ASSERT_TRUE(start());
    constexpr int kThreads = 6, kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                CKirvaRunTime::Error(L"thread %d record %d %s", t, i, CStdStr(200, static_cast<wchar_t>(L'a' + t)));
        });
    for (auto& thread : threads)
        thread.join();
    const std::string text = ReadFile(currentLog());
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRecords; i += 37) {
            const std::string record = "thread " + std::to_string(t) + " record " + std::to_string(i) + " " +
                                       std::string(200, static_cast<char>('a' + t)) + "\n";
            EXPECT_NE(text.find("\n" + record), std::string::npos) << record;
        }
    std::size_t headers = 0;
    for (auto at = text.find("\n[", 0); at != std::string::npos; at = text.find("\n[", at + 1))
        ++headers;
    EXPECT_EQ(headers, static_cast<std::size_t>(kThreads * kRecords));
}

TEST_F(RunTimeTest, ProgramStartsLeaveNoLockFilesOfTheirOwn)
{
    useLogFile();
    ASSERT_TRUE(start());
    const auto lockFiles = [] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(kirva::kernel::RuntimeFolder()))
            names.insert(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(ChildProcess({"second-runtime"}).wait(), 0);
    const auto afterOne = lockFiles();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ChildProcess({"second-runtime"}).wait(), 0);
    EXPECT_EQ(lockFiles(), afterOne);
}

TEST_F(RunTimeTest, ReloadWithSameNameKeepsTheCurrentFile)
{
    useLogFile();
    ASSERT_TRUE(start());
    CKirvaRunTime::Error(L"one");
    const std::string first = currentLog();
    CKirvaRunTime::LoadSettings();
    CKirvaRunTime::Error(L"two");
    EXPECT_EQ(currentLog(), first);

    // A log file removed while the program runs comes back after a reload.
    fs::remove(first);
    CKirvaRunTime::LoadSettings();
    CKirvaRunTime::Error(L"three");
    EXPECT_EQ(currentLog(), first);
    EXPECT_NE(ReadFile(first).find("\nthree\n"), std::string::npos);
}

struct CutCase
{
    const wchar_t* environment;
    std::size_t limit;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << kirva::WideToUtf8(c.environment); }

class RunTimeRecordCut : public RunTimeTest, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P(RunTimeRecordCut, RecordWithHeaderIsCutToTheEnvironmentsLimit)
{
    useLogFile();
    ASSERT_TRUE(start(GetParam().environment));
    CKirvaRunTime::Error(L"%s", CStdStr(5000, L'x'));
    const std::string text = ReadFile(currentLog());
    EXPECT_EQ(text.size(), GetParam().limit);
    EXPECT_EQ(text.back(), 'x');
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTimeRecordCut,
                         ::testing::Values(CutCase{L"server", 4095}, CutCase{L"SERVER", 4095},
                                           CutCase{L"desktop", 4351}, CutCase{L"service", 4351}));

TEST_F(RunTimeTest, StartWritesTheEnvironment)
{
    ASSERT_TRUE(start(L"Desktop"));
    CStdStr value;
    ASSERT_TRUE(settings().queryString(L"RunTimeEnvironment", value));
    EXPECT_EQ(value, L"desktop");
    EXPECT_FALSE(CKirvaRunTime::IsServer());
}

TEST_F(RunTimeTest, StartAndStopAreReferenceCounted)
{
    EXPECT_FALSE(CKirvaRunTime::StartRuntime(L"", L"server"));
    EXPECT_FALSE(CKirvaRunTime::StartRuntime(nullptr, L"server"));
    EXPECT_FALSE(CKirvaRunTime::HasRunTime());
    try {
        CKirvaRunTime::GetRunTime();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "StartRuntime() was not called!");
    }
    ASSERT_TRUE(start());
    ASSERT_TRUE(start());
    CKirvaRunTime::StopRuntime();
    EXPECT_TRUE(CKirvaRunTime::HasRunTime());
    CKirvaRunTime::StopRuntime();
    EXPECT_FALSE(CKirvaRunTime::HasRunTime());
    EXPECT_THROW(CKirvaRunTime::GetRunTime(), std::runtime_error);
    EXPECT_TRUE(CKirvaRunTime::IsServer());
}

// Engine objects take and drop their reference on any thread of the server.
TEST_F(RunTimeTest, StartAndStopFromManyThreadsKeepTheCount)
{
    ASSERT_TRUE(start());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) {
                EXPECT_TRUE(start());
                CKirvaRunTime::Trace(1, L"working");
                CKirvaRunTime::StopRuntime();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(CKirvaRunTime::HasRunTime());
    CKirvaRunTime::StopRuntime();
    EXPECT_FALSE(CKirvaRunTime::HasRunTime());
}

// A capture that ends while other threads log must not receive their records afterwards.
TEST_F(RunTimeTest, CaptureEndsSafelyWhileOtherThreadsLog)
{
    ASSERT_TRUE(start());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&stop] {
            while (!stop)
                CKirvaRunTime::Error(L"background record");
        });
    for (int i = 0; i < 50; ++i) {
        LogCapture capture;
        while (capture.records().empty())
            std::this_thread::yield();
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
}

TEST_F(RunTimeTest, NullFormatIsReportedNotThrown)
{
    LogCapture capture;
    CKirvaRunTime::Trace(4, nullptr);
    CKirvaRunTime::Warning(4, nullptr);
    EXPECT_TRUE(capture.containsError(L"CKirvaRunTime::Trace Threw!  Called with NULL format pointer."));
    EXPECT_TRUE(capture.containsError(L"CKirvaRunTime::Warning Threw!  Called with NULL format pointer."));
}

TEST_F(RunTimeTest, ErrorTextFitsOrTellsTheSize)
{
    wchar_t buffer[64];
    DWORD size = 64;
    EXPECT_TRUE(CKirvaRunTime::GetErrorText(ERROR_ACCESS_DENIED, buffer, size));
    EXPECT_STREQ(buffer, L"Access is denied.");
    size = 7;
    EXPECT_FALSE(CKirvaRunTime::GetErrorText(ERROR_ACCESS_DENIED, buffer, size));
    EXPECT_STREQ(buffer, L"Access");
    EXPECT_EQ(size, 18u);
    size = 64;
    LogCapture capture;
    EXPECT_TRUE(CKirvaRunTime::GetErrorText(123456, buffer, size));
    EXPECT_STREQ(buffer, L"Error (No name): 123456");
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(capture.contains(WARNING, L"FormatMessage() failed: "));
}

TEST_F(RunTimeTest, CrashLogIsDeletedAtStartUnlessKept)
{
    for (DWORD keep : {0u, 1u}) {
        CRegistry(L"Software\\KIRVA Software Inc.\\Debug Keys").setDword(L"delete_qcrlog", keep);
        const std::string crashLog = m_home.path() + "/scan.log";
        std::ofstream(crashLog) << "old";
        ASSERT_TRUE(start(L"server", "/usr/bin/scan.bin"));
        EXPECT_EQ(kirva::WideToUtf8(CKirvaRunTime::CrashLogPath()), crashLog);
        EXPECT_EQ(fs::exists(crashLog), keep != 0);
        CKirvaRunTime::GetRunTime().WriteCrashLog(L"crash text");
        EXPECT_NE(ReadFile(crashLog).find("ERROR   [ALL ]"), std::string::npos);
        EXPECT_NE(ReadFile(crashLog).find("]\ncrash text"), std::string::npos);
        CKirvaRunTime::StopRuntime();
    }
}

TEST_F(RunTimeTest, ScopeTracerWritesEntryAndExit)
{
    useLogFile(0, 4);
    ASSERT_TRUE(start());
    {
        CRunTimeScope scope(4, L"Crawl");
    }
    {
        CRunTimeScope ignored(8, L"Hidden");
    }
    const std::string text = ReadFile(currentLog());
    EXPECT_NE(text.find("\nEntering: Crawl\n"), std::string::npos);
    EXPECT_NE(text.find("\nExiting: Crawl\n\tRuntime: "), std::string::npos);
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
}

TEST(RuntimeException, PlaceAndCuts)
{
    CKirvaRunTime::CRuntimeException e(CStdStr(5000, L'y'), "c:\\src\\lib\\binaryfile", 28, 7);
    EXPECT_EQ(e.place(), L"Exception in file binaryfile at line: 28");
    EXPECT_EQ(e.message().size(), 4095u);
    EXPECT_EQ(std::string(e.what()), std::string(4095, 'y'));
    EXPECT_EQ(e.code(), 7u);
    CKirvaRunTime::CRuntimeException unix(CStdStr(L"x"), "/src/common/xtree.cpp", 3);
    EXPECT_EQ(unix.place(), L"Exception in file xtree.cpp at line: 3");
}

}  // namespace
