// The Details dialog, its most recent results page and the two views of the
// event log, on the offscreen platform: which buttons an event's results
// allow, the scan-lock probe against a second process and against the
// monitor's own scan, the main program started with its arguments, the
// report cleared, and the dialogs reached through the window's commands.
#include "MonitorUiTestSupport.h"

#include "monitor/core/ActiveTasks.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/tests/TaskTestSupport.h"
#include "monitor/ui/DetailsDialog.h"
#include "monitor/ui/EventHistoryDlg.h"
#include "testing/Process.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>

namespace kirva::monitor::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DetailsTest : public testing::MonitorWindowTest
{
protected:
    DetailsTest()
    {
        programFolder = home.path() + "/program folder/";
        fs::create_directories(programFolder);
        reportFolder = home.path() + "/reports";
        fs::create_directories(reportFolder);
        ActiveTasks().setScanTaskID(-1);
    }
    ~DetailsTest() override
    {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ActiveTasks().setScanTaskID(-1);
    }
    // The main program: a script that writes its arguments, one a line.
    void InstallMainProgram()
    {
        const std::string path = programFolder + kMainProgramName;
        std::ofstream script(path);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << home.path() << "/args.tmp'\n"
               << "mv '" << home.path() << "/args.tmp' '" << home.path() << "/args'\n";
        script.close();
        fs::permissions(path, fs::perms::owner_all);
    }
    std::vector<std::string> StartedArguments()
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(home.path() + "/args") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return Lines(home.path() + "/args");
    }
    CEventInfo& Scanned(int result = 0)
    {
        CEventInfo& event = Add(CEventInfo::typeAnalyzeSite, "Nightly scan", "http://www.example.com/");
        event.lastResult = result;
        event.successes = 3;
        event.warnings = 2;
        event.failures = 1;
        event.alert = 1;
        event.htmlReports = 1;
        event.reportFolderCopy = reportFolder;
        return event;
    }
    void WriteSiteMap(const CEventInfo& event)
    {
        std::string path;
        event.GetSiteMapPath(path);
        std::ofstream(path) << "map";
    }
    DetailsOptions Options()
    {
        DetailsOptions options;
        options.programFolder = programFolder;
        return options;
    }
    pid_t HoldScanLockElsewhere() { return monitor::testing::SpawnScanLockHolder(children); }
    void Release(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::erase(children, pid);
    }

    std::string programFolder;
    std::string reportFolder;
    std::vector<pid_t> children;
    kirva::testing::LogCapture log;
};

struct ButtonCase
{
    const char* name;
    int type;
    int result;
    bool counts;
    bool htmlReports;
    const char* page;  // written into the report folder, "" for none
    bool siteMap;
    bool mainProgram;
    bool analyzeShown, analyzeEnabled, viewShown, viewEnabled;
};

class DetailsButtons : public DetailsTest, public ::testing::WithParamInterface<ButtonCase>
{
};

TEST_P(DetailsButtons, FollowTheEventsResults)
{
    const ButtonCase& c = GetParam();
    CEventInfo& event = Scanned(c.result);
    event.type = c.type;
    event.htmlReports = c.htmlReports;
    if (!c.counts)
        event.successes = event.warnings = event.failures = 0;
    if (*c.page)
        std::ofstream(reportFolder + "/" + c.page) << "<html></html>";
    if (c.siteMap)
        WriteSiteMap(event);
    if (c.mainProgram)
        InstallMainProgram();
    CDetailsDialog dialog(event, Options());
    EXPECT_EQ(!dialog.analyzeButton()->isHidden(), c.analyzeShown);
    EXPECT_EQ(dialog.analyzeButton()->isEnabled(), c.analyzeEnabled);
    EXPECT_EQ(!dialog.viewButton()->isHidden(), c.viewShown);
    EXPECT_EQ(dialog.viewButton()->isEnabled(), c.viewEnabled);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, c.analyzeShown ? L"Can Analyze: true" : L"Can Analyze: false"));
    if (c.analyzeShown && !c.siteMap) {
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Unable to find sitemap: "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Details, DetailsButtons,
    ::testing::Values(
        ButtonCase{"ServerCheckNeverViews", 1, 0, true, true, "summary.html", true, true, false, false, false, false},
        ButtonCase{"ScanWithResult18ViewsDisabled", 2, 18, true, true, "summary.html", true, true, true, true, true, false},
        ButtonCase{"ScanWithItsReport", 2, 0, true, true, "summary.html", true, true, true, true, true, true},
        ButtonCase{"ScanWithoutResultData", 2, 7, false, true, "summary.html", true, true, false, false, false, false},
        ButtonCase{"ScanWithoutItsSiteMap", 2, 1, true, true, "summary.html", false, true, true, false, true, true},
        ButtonCase{"ScanWithoutTheMainProgram", 2, 0, true, true, "", true, false, true, false, true, false},
        ButtonCase{"ScanWithoutHtmlReports", 2, 0, true, false, "summary.html", true, true, true, true, true, false},
        ButtonCase{"ComparisonWithItsPage", 3, 0, true, false, "comparison.html", false, true, false, false, true, true},
        ButtonCase{"ComparisonWithAFailure", 3, 4, true, false, "comparison.html", false, true, false, false, false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailsTest, TheCountsAreShownAndTheFailureFlagCleared)
{
    CEventInfo& event = Scanned();
    CDetailsDialog dialog(event, Options());
    EXPECT_EQ(dialog.rules().Load().counts,
              "Total checks completed: 6\r\nSuccesses: 3\r\nWarnings: 2\r\nFailures: 1\r\n");
    EXPECT_EQ(dialog.countsLabel()->text().toStdString(),
              "Total checks completed: 6\nSuccesses: 3\nWarnings: 2\nFailures: 1");
    EXPECT_EQ(event.alert, 0);
    EXPECT_EQ(dialog.sheet()->tabText(0).toStdString(), "Most Recent Results");
    EXPECT_EQ(dialog.sheet()->tabText(1).toStdString(), "Event History");
}

TEST_F(DetailsTest, AnalyzeIsDisabledWhileAnotherProcessHoldsTheLockThenStartsTheMainProgram)
{
    CEventInfo& event = Scanned();
    WriteSiteMap(event);
    InstallMainProgram();
    const pid_t holder = HoldScanLockElsewhere();
    ASSERT_GT(holder, 0);
    {
        CDetailsDialog dialog(event, Options());
        EXPECT_FALSE(dialog.analyzeButton()->isHidden());
        EXPECT_FALSE(dialog.analyzeButton()->isEnabled());
        EXPECT_FALSE(dialog.rules().Analyze());
    }
    Release(holder);
    CDetailsDialog dialog(event, Options());
    ASSERT_TRUE(dialog.analyzeButton()->isEnabled());
    dialog.OnAnalyze();
    EXPECT_EQ(dialog.result(), 0);
    std::string siteMap;
    event.GetSiteMapPath(siteMap);
    EXPECT_EQ(StartedArguments(), (std::vector<std::string>{"/nodialog", "/showproblems", siteMap}));
    // The probe kept nothing: another process takes the lock at once.
    const pid_t after = HoldScanLockElsewhere();
    EXPECT_GT(after, 0);
}

TEST_F(DetailsTest, TheProbeDuringTheMonitorsScanLeavesTheLockFreeAfterIt)
{
    CEventInfo& event = Scanned();
    WriteSiteMap(event);
    InstallMainProgram();
    // The monitor's scan: its lock taken on this thread, its task the scan task.
    TMutex monitorLock(L"KIRVAMasterMonitorMutex");
    ASSERT_EQ(monitorLock.lock(0), WAIT_OBJECT_0);
    ActiveTasks().setScanTaskID(static_cast<int>(event.id));
    CDetailsDialog dialog(event, Options());
    EXPECT_FALSE(dialog.analyzeButton()->isEnabled());
    dialog.OnAnalyze();
    EXPECT_FALSE(dialog.analyzeButton()->isEnabled());
    EXPECT_FALSE(fs::exists(home.path() + "/args"));
    // The scan ends and gives the lock back while Details stays open: the
    // main program can scan.
    ActiveTasks().setScanTaskID(-1);
    monitorLock.unlock();
    const pid_t desktop = HoldScanLockElsewhere();
    EXPECT_GT(desktop, 0) << "the lock stayed owned after the monitor's scan";
}

TEST_F(DetailsTest, AFailedStartOfTheMainProgramIsLogged)
{
    CEventInfo& event = Scanned();
    WriteSiteMap(event);
    DetailsOptions options = Options();
    options.start = [](const std::vector<std::string>&, const std::string&, int& error) {
        error = 2;
        return false;
    };
    DetailsRules rules(event, options);
    rules.Load();
    ASSERT_TRUE(rules.Analyze());
    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    std::string text;
    EXPECT_EQ(ReadEventLogRecord(file, text, true), event.id);
    std::fclose(file);
    EXPECT_EQ(text, FormatEventTime(MonitorNow()) + ",Unable to spawn process. Error code is 2, ");
}

TEST_F(DetailsTest, ClearReportZeroesTheCountsAndHidesTheHistoryLines)
{
    CEventInfo& event = Scanned(1);
    CEventInfo& other = Add(CEventInfo::typeCheckServer, "Other");
    AppendEventLog(event.id, "12:00 07/01/26,Starting,Analyze site,Nightly scan");
    AppendEventLog(other.id, "12:01 07/01/26,Starting,Check server,Other");
    AppendEventLog(event.id, "12:05 07/01/26,Completed with failures,Analyze site,Nightly scan");
    {
        CDetailsDialog dialog(event, Options());
        QTreeWidget* rows = dialog.historyPage()->list();
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        EXPECT_EQ(rows->topLevelItem(0)->text(0).toStdString(), "12:05 07/01/26");
        EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdString(), "Completed with failures");
        EXPECT_EQ(rows->topLevelItem(1)->text(1).toStdString(), "Starting");
        dialog.OnClearReport();
        EXPECT_EQ(dialog.result(), 1);
    }
    EXPECT_EQ(event.successes + event.warnings + event.failures + event.alert, 0);
    EXPECT_EQ(event.lastResult, 7);
    EXPECT_EQ(event.previousResult, 1);
    CDetailsDialog again(event, Options());
    EXPECT_EQ(again.historyPage()->list()->topLevelItemCount(), 0);
    // The history of every event still lists the lines.
    CEventHistoryDlg history;
    ASSERT_EQ(history.list()->topLevelItemCount(), 3);
    EXPECT_EQ(history.list()->topLevelItem(0)->text(3).toStdString(), "Nightly scan");
    EXPECT_EQ(history.list()->topLevelItem(1)->text(2).toStdString(), "Check server");
}

TEST_F(DetailsTest, TheResultsPageShowsTheStatusFileOrTheCentredMessage)
{
    CEventInfo& scan = Scanned();
    std::string status;
    scan.GetStatusFilePath(status);
    std::ofstream(status) << "Task Status: 2026-07-01 12:00:00\r\n\tResult: Completed";
    CEventInfo& check = Add(CEventInfo::typeCheckServer, "Check");
    check.lastResult = 1;
    check.lastEnd = MonitorNow();
    EXPECT_EQ(ResultOf(scan).text, "Task Status: 2026-07-01 12:00:00\r\n\tResult: Completed");
    EXPECT_TRUE(ResultOf(scan).statusFile);
    EXPECT_EQ(ResultOf(check).text, "Task completed at " + FormatEventTime(MonitorNow()) + ".\r\nResult: warning.");

    CDetailsDialog dialog(check, Options());
    dialog.show();
    QTest::qWait(50);
    QTextEdit* message = dialog.resultsPage()->messageEdit();
    EXPECT_FALSE(message->isHidden());
    EXPECT_TRUE(dialog.resultsPage()->statusEdit()->isHidden());
    EXPECT_EQ(message->font().family().toStdString(), "Arial");
    const QString shown = message->toPlainText();
    EXPECT_TRUE(shown.startsWith("\n")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("Result: warning.")) << shown.toStdString();
    EXPECT_EQ(message->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    dialog.close();

    CDetailsDialog scanDialog(scan, Options());
    scanDialog.show();
    QTest::qWait(50);
    EXPECT_FALSE(scanDialog.resultsPage()->statusEdit()->isHidden());
    EXPECT_EQ(scanDialog.resultsPage()->statusEdit()->toPlainText().toStdString(),
              "Task Status: 2026-07-01 12:00:00\n\tResult: Completed");
}

TEST(RecentResults, CentringLines)
{
    struct Case
    {
        int lines, height, lineHeight, padding;
    };
    for (const Case& c : {Case{2, 200, 20, 4}, Case{2, 210, 20, 4}, Case{3, 200, 20, 3}, Case{1, 200, 20, 0},
                          Case{0, 200, 20, 0}, Case{10, 200, 20, 0}, Case{12, 200, 20, 0}, Case{2, 200, 0, 0}})
        EXPECT_EQ(CentringLines(c.lines, c.height, c.lineHeight), c.padding)
            << c.lines << " lines in " << c.height << " by " << c.lineHeight;
}

TEST(RecentResults, TheReportPageOfEachType)
{
    CEventInfo event;
    for (const char* folder : {"/srv/reports", "/srv/reports/"}) {
        event.reportFolderCopy = folder;
        event.type = CEventInfo::typeAnalyzeSite;
        EXPECT_EQ(ReportPagePath(event), "/srv/reports/summary.html");
        event.type = CEventInfo::typeCompareSites;
        EXPECT_EQ(ReportPagePath(event), "/srv/reports/comparison.html");
        event.type = CEventInfo::typeCheckServer;
        EXPECT_EQ(ReportPagePath(event), "/srv/reports/");
    }
}

TEST_F(DetailsTest, ViewAsHtmlOpensThePageOrFallsBackToTheBrowser)
{
    CEventInfo& event = Scanned();
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> started;
    bool opens = true;
    std::string browser;
    DetailsOptions options = Options();
    options.openPage = [&](const std::string& page) {
        opened.push_back(page);
        return opens;
    };
    options.browserCommand = [&] { return browser; };
    options.start = [&](const std::vector<std::string>& argv, const std::string&, int&) {
        started.push_back(argv);
        return true;
    };
    ViewAsHtml(event, options);
    EXPECT_EQ(opened, std::vector<std::string>{reportFolder + "/summary.html"});
    EXPECT_TRUE(started.empty());
    opens = false;
    ViewAsHtml(event, options);
    EXPECT_TRUE(started.empty()) << "no handler known: nothing more";
    browser = "/usr/bin/a-browser";
    ViewAsHtml(event, options);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{browser, reportFolder + "/summary.html"}));
    // A log analysis has the main program show its log report.
    event.type = CEventInfo::typeAnalyzeLogs;
    ViewAsHtml(event, options);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], (std::vector<std::string>{programFolder + kMainProgramName, "/viewlogreport"}));
}

TEST_F(DetailsTest, TheReportCommandOpensTheDetailsOfTheSelectedEvent)
{
    CEventInfo& event = Scanned();
    DetailsDialogs details(Options());
    MonitorDialogs dialogs;
    dialogs.details = &details;
    OpenWith(dialogs);
    Select(0);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        CDetailsDialog* open = DetailsDialogs::Open();
        ASSERT_NE(open, nullptr);
        seen = true;
        EXPECT_EQ(open->windowTitle().toStdString(), "Details");
        open->clearButton()->click();
    });
    window->dialog().OnCommand(ID_REPORT);
    EXPECT_TRUE(seen);
    EXPECT_EQ(event.lastResult, 7);
    EXPECT_EQ(event.successes, 0);
}

// The "Event History" dialog.
class HistoryTest : public DetailsTest
{
};

TEST_F(HistoryTest, AnEmptyLogGivesAnEmptyListAndNoClear)
{
    CEventHistoryDlg dialog;
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.clearButton()->isEnabled());
    const HistoryLayout layout = LoadHistoryLayout();
    EXPECT_EQ(layout.widths, (std::array<int, 4>{150, 220, 140, 250}));
    EXPECT_EQ(layout.order, (std::array<int, 4>{0, 1, 2, 3}));
    QHeaderView* header = dialog.list()->header();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(header->visualIndex(k), k);
        EXPECT_EQ(header->sectionSize(k), layout.widths[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(dialog.list()->headerItem()->text(3).toStdString(), "Name");
}

TEST_F(HistoryTest, TheColumnsComeBackAsTheUserLeftThem)
{
    WriteProfileString("MonitorSettings", "LogColumnOrder", "3,2,1,0");
    WriteProfileString("MonitorSettings", "LogColumnWidth", "100,0,120,130");
    AppendEventLog(31, "12:00 07/01/26,\"Done, with warnings\",Analyze site,Nightly, full");
    {
        CEventHistoryDlg dialog;
        QHeaderView* header = dialog.list()->header();
        EXPECT_EQ(header->visualIndex(0), 3);
        EXPECT_EQ(header->visualIndex(3), 0);
        ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = dialog.list()->topLevelItem(0);
        EXPECT_EQ(row->text(0).toStdString(), "12:00 07/01/26");
        EXPECT_EQ(row->text(1).toStdString(), "Done, with warnings");
        EXPECT_EQ(row->text(2).toStdString(), "Analyze site");
        EXPECT_EQ(row->text(3).toStdString(), "Nightly, full");
        EXPECT_TRUE(dialog.clearButton()->isEnabled());
        header->moveSection(header->visualIndex(1), 0);
        dialog.reject();
    }
    EXPECT_EQ(GetProfileString("MonitorSettings", "LogColumnWidth", ""), "100,5,120,130");
    EXPECT_EQ(GetProfileString("MonitorSettings", "LogColumnOrder", ""), "3,0,2,1");
    // Positions that are not 0 to 3 once each are the default.
    WriteProfileString("MonitorSettings", "LogColumnOrder", "0,0,7,1");
    EXPECT_EQ(LoadHistoryLayout().order, (std::array<int, 4>{0, 1, 2, 3}));
}

TEST_F(HistoryTest, ClearThroughTheToolsCommandDeletesTheLog)
{
    AppendEventLog(31, "12:00 07/01/26,Starting,Check server,Check");
    EventHistoryDialogs history;
    MonitorDialogs dialogs;
    dialogs.history = &history;
    OpenWith(dialogs);
    int clearedWith = 0;
    QTimer::singleShot(0, [&] {
        CEventHistoryDlg* open = EventHistoryDialogs::Open();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->windowTitle().toStdString(), "Event History");
        open->clearButton()->click();
        clearedWith = open->result();
    });
    window->dialog().OnCommand(ID_EVENT_HISTORY);
    EXPECT_EQ(clearedWith, kHistoryClearLog);
    EXPECT_FALSE(fs::exists(EventLogPath()));
}

}  // namespace
}  // namespace kirva::monitor::ui
