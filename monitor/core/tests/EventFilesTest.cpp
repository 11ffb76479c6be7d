// The files of an event in the Events folder, the result of a run with its
// counters and texts, and the lines a run leaves in the event log.
#include "monitor/core/EventFiles.h"
#include "monitor/core/EventInfo.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/core/Schedule.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kirva::monitor;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class EventFilesTest : public ::testing::Test
{
protected:
    EventFilesTest()
    {
        SetEventsFolder(m_home.path() + "/Events/");
        fs::create_directories(EventsFolder());
        m_event.id = 26;
        m_event.type = CEventInfo::typeAnalyzeSite;
        m_event.name = "Nightly";
    }
    ~EventFilesTest() override { SetEventsFolder(""); }
    fs::path Events(const std::string& name) const { return fs::path(EventsFolder()) / name; }

    kirva::testing::TempHome m_home;
    CEventInfo m_event;
};

}  // namespace

TEST_F(EventFilesTest, OutcomesBecomeResultCodesAndCounters)
{
    const struct
    {
        unsigned outcome;
        int result;
        int successes, warnings, failures;
    } cases[] = {
        {0, 0, 1, 0, 0},    {103, 0, 1, 0, 0},  {104, 1, 0, 1, 0},   {100, 4, 0, 0, 1},  {101, 5, 0, 0, 1},
        {102, 6, 0, 0, 1},  {105, 11, 0, 0, 1}, {106, 10, 0, 0, 1},  {107, 13, 0, 0, 1}, {108, 15, 0, 0, 1},
        {109, 16, 0, 0, 1}, {110, 17, 0, 0, 1}, {111, 18, 0, 0, 1},  {112, 7, 0, 0, 0},  {999, 7, 0, 0, 0},
        {static_cast<unsigned>(-1), 7, 0, 0, 0}, {static_cast<unsigned>(-104), 7, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        CEventInfo e;
        e.type = CEventInfo::typeCheckServer;
        e.RecordOutcome(c.outcome);
        EXPECT_EQ(e.lastResult, c.result);
        EXPECT_EQ(e.successes, c.successes);
        EXPECT_EQ(e.warnings, c.warnings);
        EXPECT_EQ(e.failures, c.failures);
        EXPECT_EQ(e.alert, c.failures);
    }
}

TEST_F(EventFilesTest, AnalysisResultsSumTheStatusFileAfterItsFirstLine)
{
    const struct
    {
        const char* what;
        const char* status;  // null: no status file
        unsigned outcome;
        std::uint32_t sum;
    } cases[] = {
        {"a warning", "Site analysis\nAB\nC", 104, 'A' + 'B' + '\n' + 'C'},
        {"line ends of two characters count as one", "Site analysis\r\nA\r\nB", 104, 'A' + '\n' + 'B'},
        {"a first line only", "Site analysis\n", 104, 0},
        {"a first line without its end", "Site analysis", 104, 0},
        {"bytes above 127", "x\n\xff\x80", 100, 0xff + 0x80},
        {"no status file", nullptr, 104, 0},
        {"success resets", "Site analysis\nAB", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Events("~t26.txt"));
        if (c.status)
            Write(Events("~t26.txt"), c.status);
        m_event.resultSum = 500;
        m_event.previousResultSum = 400;
        m_event.RecordOutcome(c.outcome);
        EXPECT_EQ(m_event.resultSum, c.sum);
        EXPECT_EQ(m_event.previousResultSum, c.outcome == 0 ? 0u : 500u);
    }
    // Other types keep no sums.
    Write(Events("~t26.txt"), "Check\nAB");
    m_event.type = CEventInfo::typeCheckServer;
    m_event.resultSum = 500;
    m_event.RecordOutcome(104);
    EXPECT_EQ(m_event.resultSum, 0u);
    EXPECT_EQ(m_event.previousResultSum, 0u);
}

TEST_F(EventFilesTest, FileNamesUseHexIdsButTheStatusFileTheDecimalOne)
{
    std::string path;
    m_event.GetSiteMapPath(path);
    EXPECT_EQ(path, Events("~t1a.xkvt").string());
    m_event.GetStatusFilePath(path);
    EXPECT_EQ(path, Events("~t26.txt").string());
    EXPECT_TRUE(m_event.GetReportPage(path));
    EXPECT_EQ(path, Events("~t1a.htm").string());

    m_event.htmlReports = 1;
    m_event.reportFolder = "/srv/reports/";
    EXPECT_FALSE(m_event.GetReportPage(path));
    EXPECT_EQ(path, "/srv/reports/summary.html");
    m_event.type = CEventInfo::typeCompareSites;
    m_event.reportFolder = "/srv/compare";
    EXPECT_FALSE(m_event.GetReportPage(path));
    EXPECT_EQ(path, "/srv/compare/comparison.html");
}

TEST_F(EventFilesTest, DeletingAnEventLeavesOtherEventsAndTheUsersReportFolder)
{
    const char* own[] = {"~t1a.xkvt", "~t26.txt", "~t1a.htm", "~t1a_a.htm", "~t1a_d.htm", "~t1a_m.htm", "~t1a.vtl"};
    for (const char* name : own)
        Write(Events(name), "x");
    Write(Events("~t1b.htm"), "other event");
    Write(Events("~t27.txt"), "other event");
    const fs::path reports = fs::path(m_home.path()) / "reports";
    Write(reports / "summary.html", "the user's");
    Write(Events("kept.txt"), "named in the list");
    Write(Events("~t1a.vtl"), Events("kept.txt").string() + "\n");

    m_event.DeleteEventFiles();
    for (const char* name : own)
        EXPECT_FALSE(fs::exists(Events(name))) << name;
    EXPECT_TRUE(fs::exists(Events("~t1b.htm")));
    EXPECT_TRUE(fs::exists(Events("~t27.txt")));
    EXPECT_TRUE(fs::exists(Events("kept.txt")));  // the list goes, not what it names

    // With reports in a folder of the user's, the pages there stay, and so
    // does a page of the Events folder's own name.
    Write(Events("~t1a.htm"), "x");
    m_event.htmlReports = 1;
    m_event.reportFolder = reports.string() + "/";
    m_event.DeleteEventFiles();
    EXPECT_TRUE(fs::exists(reports / "summary.html"));
    EXPECT_TRUE(fs::exists(Events("~t1a.htm")));
    // Nothing to delete is no fault.
    m_event.DeleteEventFiles();
}

TEST_F(EventFilesTest, TemporaryFilesAreDeletedOnlyInsideTheMonitorsFolders)
{
    const fs::path work = GetTempWorkFolder();
    fs::create_directories(work);
    const fs::path outside = fs::path(m_home.path()) / "documents";
    Write(outside / "letter.txt", "keep me");
    Write(outside / "notes.txt", "keep me too");
    Write(work / "scan.tmp", "x");
    Write(Events("part.tmp"), "x");
    fs::create_directories(work / "folder");
    fs::create_symlink(outside / "letter.txt", work / "link.tmp");
    const std::string list = (outside / "letter.txt").string() + "\n" + (work / "scan.tmp").string() + "\r\n" +
                             Events("part.tmp").string() + "\n" + (work / "link.tmp").string() + "\n" +
                             EventsFolder() + "../documents/notes.txt\n" + (work / "folder").string() + "\n" +
                             (work / "gone.tmp").string() + "\n\n";
    Write(Events("~t1a.vtl"), list);

    kirva::testing::LogCapture log;
    m_event.DeleteTempFiles();
    EXPECT_FALSE(fs::exists(work / "scan.tmp"));
    EXPECT_FALSE(fs::exists(Events("part.tmp")));
    EXPECT_FALSE(fs::exists(Events("~t1a.vtl")));
    EXPECT_EQ(std::ifstream(outside / "letter.txt").get(), 'k');
    EXPECT_TRUE(fs::exists(outside / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(work / "link.tmp"));
    EXPECT_TRUE(fs::is_directory(work / "folder"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"letter.txt"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"notes.txt"));

    // A list that names only files elsewhere deletes nothing but itself.
    Write(Events("~t1a.vtl"), (outside / "letter.txt").string() + "\n" + (outside / "notes.txt").string() + "\n");
    m_event.DeleteTempFiles();
    EXPECT_TRUE(fs::exists(outside / "letter.txt"));
    EXPECT_TRUE(fs::exists(outside / "notes.txt"));
    EXPECT_FALSE(fs::exists(Events("~t1a.vtl")));
    m_event.DeleteTempFiles();  // no list: nothing happens
}

TEST_F(EventFilesTest, StatusTextsAndResultMessages)
{
    m_event.lastEnd = 1300000000;
    const std::string at = FormatEventTime(m_event.lastEnd);
    const struct
    {
        int result;
        const char* site;
        const char* logServer;
        std::string status;
        std::string message;
    } cases[] = {
        {0, "", "", "Success", "Task completed at " + at + ".\r\nResult: success."},
        {1, "", "", "Warning", "Task completed at " + at + ".\r\nResult: warning."},
        {2, "", "", "Task execution stopped by user", "Task execution was not completed.\r\nOperation stopped by user."},
        {4, "http://www.example.com/", "ftp.example.com", "Unable to retrieve the log file(s).",
         "Task completed at " + at + ".\r\nResult: Failed to retrieve the log file(s)."},
        {4, "https://www.example.com/", "", "Failed to connect to site",
         "Task failed at " + at + ".\r\nResult: Failed to connect to site."},
        {4, "/srv/site/", "", "Unable to locate the home page",
         "Task failed at " + at + ".\r\nResult: Unable to locate the home page."},
        {7, "", "", "Task execution was not completed", "Task execution was not completed"},
        {9, "", "", "Task execution was not completed",
         "Task Execution was not completed\r\nThe specified reports directory does not exist."},
        {13, "", "", "Analysis successful, but the following log files were not retrieved:\r\n\r\nex1.log; ex2.log",
         "Task completed at " + at +
             ": Result: Analysis successful, but the following log files could not be downloaded:\r\n\r\n"
             "ex1.log; ex2.log"},
        {14, "", "", "The application failed to start.",
         "Task execution was not completed. The application failed to start."},
        {18, "", "",
         "The connection to the server was lost during the scan. The saved sitemap is the results to the point of "
         "failure.",
         "The connection to the server was lost during the scan. The saved sitemap is the results to the point of "
         "failure."},
        {19, "", "", "Task execution was not completed", "(as it was)"},
        {-3, "", "", "Task execution was not completed", "(as it was)"},
    };
    m_event.missingLogs = "ex1.log; ex2.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        m_event.lastResult = c.result;
        m_event.site.site = c.site;
        m_event.logServer.server = c.logServer;
        std::string status, message = "(as it was)";
        m_event.GetStatusText(status);
        m_event.GetResultMessage(message);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(EventFilesTest, ResultDetailsAreTheStatusFileUpToItsFirstZero)
{
    Write(Events("~t26.txt"), std::string("Site analysis\nBroken links: 3\0rest", 35));
    std::string details;
    m_event.lastResult = 1;
    EXPECT_TRUE(m_event.GetResultDetails(details));
    EXPECT_EQ(details, "Site analysis\nBroken links: 3");
    for (const int result : {2, 3, 8, 9}) {
        m_event.lastResult = result;
        EXPECT_FALSE(m_event.GetResultDetails(details));
        EXPECT_EQ(details, "");
    }
    m_event.lastResult = 1;
    m_event.type = CEventInfo::typeCheckServer;
    EXPECT_FALSE(m_event.GetResultDetails(details));
    m_event.type = CEventInfo::typeCompareSites;
    fs::remove(Events("~t26.txt"));
    EXPECT_FALSE(m_event.GetResultDetails(details));
}

TEST_F(EventFilesTest, LogLinesCarryTimeStatusTypeAndName)
{
    m_event.WriteLogLine(5015);
    m_event.lastResult = 1;
    m_event.WriteLogLine(5016);
    m_event.WriteLogLine(5028);
    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    std::string text;
    std::vector<std::string> lines;
    for (std::int64_t id; (id = ReadEventLogRecord(file, text, true)) != -1;) {
        EXPECT_EQ(id, 26);
        lines.push_back(text.substr(text.find(',')));
    }
    std::fclose(file);
    EXPECT_EQ(lines, (std::vector<std::string>{",Starting,Analyze site,Nightly", ",Warning,Analyze site,Nightly",
                                               ",Task execution was not completed,Analyze site,Nightly"}));
}

TEST(QuotedFieldTest, FieldsSplitAtSeparatorsOutsideQuotes)
{
    const struct
    {
        const char* text;
        std::vector<std::string> fields;
        const char* rest;  // where the reading stopped
    } cases[] = {
        {"a,,b", {"a", "b"}, ""},
        {"\"10:00 1/2/26, Monday\",Done,x", {"10:00 1/2/26, Monday", "Done", "x"}, ""},
        {"a,\"open,b", {"a"}, "\"open,b"},
        {",a", {}, ",a"},
        {"", {}, ""},
        {"a,,,", {"a"}, ""},
        {"\"\",b", {"", "b"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        std::vector<std::string> fields;
        for (std::string field; ReadQuotedField(cursor, field, ',');)
            fields.push_back(field);
        EXPECT_EQ(fields, c.fields);
        EXPECT_STREQ(cursor, c.rest);
    }
}
