// The monitor's main window offscreen, through the commands, keys and
// messages a user and a second instance send it: the ten-event bound, edits
// that rename or move an event, closing and exiting, the stored window
// values, the list's keys and clicks, forwarded requests and the histories.
#include "MonitorUiTestSupport.h"

#include "monitor/core/EventLog.h"
#include "monitor/core/EventStore.h"
#include "monitor/core/MonitorApp.h"
#include "platform/registry/Registry.h"

#include <QMenu>
#include <QTest>

#include <fstream>

#include <signal.h>

namespace kirva::monitor::ui {
namespace {

using testing::MonitorWindowTest;

int StoredCount()
{
    CEventInfoList stored;
    LoadTasks(stored);
    return static_cast<int>(stored.size());
}

TEST_F(MonitorWindowTest, RowsShowTheEventsColumnsInListOrder)
{
    Add(CEventInfo::typeCheckServer, "Home page", "http://127.0.0.1:1/");
    CEventInfo& launch = Add(CEventInfo::typeLaunch, "Backup");
    launch.launchCommand.programPath = "/usr/bin/backup";
    Open();
    ASSERT_EQ(window->list().GetItemCount(), 2);
    EXPECT_EQ(window->list().headerItem()->text(1).toStdString(), "URL/Application path");
    EXPECT_EQ(Cell(0, 0), "Home page");
    EXPECT_EQ(Cell(0, 1), "http://127.0.0.1:1/");
    EXPECT_EQ(Cell(0, 2), EventList().front().GetTypeName());
    EXPECT_EQ(Cell(0, 3), FormatEventTime(EventList().front().scheduleTime));
    EXPECT_EQ(Cell(1, 1), "/usr/bin/backup");
    // The status tick fills the run columns.
    QTest::qWait(450);
    EXPECT_EQ(Cell(0, 4), "Never");
    EXPECT_EQ(Cell(1, 5), "Never");
}

TEST_F(MonitorWindowTest, AddWithTenEventsShowsTheBoundAndChangesNothing)
{
    for (int i = 0; i < 10; ++i)
        Add(CEventInfo::typeCheckServer, "Event " + std::to_string(i));
    Open();
    window->dialog().OnCommand(ID_ADD_EVENT);
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextTooManyEvents});
    EXPECT_TRUE(editor.requests.empty());
    EXPECT_EQ(window->list().GetItemCount(), 10);
}

TEST_F(MonitorWindowTest, AddFinishedAddsARowSelectsItAndStoresTheEvents)
{
    Add(CEventInfo::typeCheckServer, "First");
    Open();
    editor.script.push_back([](CEventInfo& event, const EventEditorRequest& request) {
        EXPECT_FALSE(request.logSetup);
        EXPECT_TRUE(request.offerLogType);
        event.type = CEventInfo::typeCheckServer;
        event.name = "Second";
        event.site.site = "http://127.0.0.1:2/";
        return true;
    });
    window->dialog().OnCommand(ID_ADD_EVENT);
    ASSERT_EQ(window->list().GetItemCount(), 2);
    EXPECT_EQ(Cell(1, 0), "Second");
    EXPECT_EQ(window->dialog().selectedRow(), 1);
    EXPECT_TRUE(window->list().topLevelItem(1)->isSelected());
    EXPECT_EQ(StoredCount(), 2);
}

TEST_F(MonitorWindowTest, EditAndStartNowBeyondTheTenthRowAreRefused)
{
    for (int i = 0; i < 11; ++i)
        Add(CEventInfo::typeLaunch, "Event " + std::to_string(i));
    Open();
    Select(10);
    for (int command : {ID_EDIT_EVENT, ID_START_NOW}) {
        box.shown.clear();
        window->dialog().OnCommand(command);
        EXPECT_EQ(box.shown, std::vector<std::string>{kTextOnlyFirstTen}) << command;
    }
    EXPECT_TRUE(editor.requests.empty());
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    // Row 9 is still the user's to edit.
    Select(9);
    window->dialog().OnCommand(ID_EDIT_EVENT);
    EXPECT_EQ(editor.requests.size(), 1u);
}

TEST_F(MonitorWindowTest, ARenameRewritesTheFollowersScheduleText)
{
    CEventInfo& first = Add(CEventInfo::typeCheckServer, "Nightly");
    CEventInfo& follower = Add(CEventInfo::typeCheckServer, "Follower");
    follower.scheduleKind = 4;
    follower.scheduleTime = first.id;
    Open();
    EXPECT_EQ(Cell(1, 3), "After event \"Nightly\"");
    Select(0);
    editor.script.push_back([](CEventInfo& event, const EventEditorRequest&) {
        event.name = "Every night";
        return true;
    });
    window->dialog().OnCommand(ID_EDIT_EVENT);
    EXPECT_EQ(Cell(0, 0), "Every night");
    EXPECT_EQ(Cell(1, 3), "After event \"Every night\"");
    EXPECT_EQ(EventList().front().name, "Every night");
}

struct EditCase
{
    const char* what;
    std::function<void(CEventInfo&)> change;
    bool resets;
    friend void PrintTo(const EditCase& c, std::ostream* out) { *out << c.what; }
};

class EditResets : public MonitorWindowTest, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(EditResets, TheHistoryIsResetOnlyWhenTheEventsWorkChanged)
{
    CEventInfo& event = Add(CEventInfo::typeCheckServer, "Site check", "http://127.0.0.1:1/a/");
    event.successes = 4;
    event.failures = 2;
    event.warnings = 1;
    event.alert = 1;
    event.lastResult = 0;
    event.previousResult = 0;
    event.lastStart = MonitorNow() - 100;
    event.lastEnd = MonitorNow() - 90;
    std::string status;
    event.GetStatusFilePath(status);
    std::ofstream(status) << "Task Status";
    AppendEventLog(event.id, "time,status,action,Site check");
    Open();
    Select(0);
    editor.script.push_back([](CEventInfo& edited, const EventEditorRequest&) {
        GetParam().change(edited);
        return true;
    });
    window->dialog().OnCommand(ID_EDIT_EVENT);
    const CEventInfo& stored = EventList().front();
    std::FILE* log = OpenEventLog(0);
    ASSERT_NE(log, nullptr);
    std::string line;
    const std::int64_t unmarked = ReadEventLogRecord(log, line, true);
    std::fclose(log);
    if (GetParam().resets) {
        EXPECT_EQ(stored.lastResult, 7);
        EXPECT_EQ(stored.previousResult, 1);
        EXPECT_EQ(stored.successes + stored.failures + stored.warnings + stored.alert, 0);
        EXPECT_EQ(stored.lastStart, 0);
        EXPECT_EQ(Cell(0, 4), "Never");
        EXPECT_FALSE(std::filesystem::exists(status));
        EXPECT_EQ(unmarked, -1) << "the event's log line is marked deleted";
    } else {
        EXPECT_EQ(stored.lastResult, 0);
        EXPECT_EQ(stored.successes, 4);
        EXPECT_TRUE(std::filesystem::exists(status));
        EXPECT_EQ(unmarked, static_cast<std::int64_t>(stored.id));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EditResets,
    ::testing::Values(EditCase{"name", [](CEventInfo& e) { e.name = "Renamed"; }, false},
                      EditCase{"schedule", [](CEventInfo& e) { e.scheduleTime += 60; }, false},
                      EditCase{"site", [](CEventInfo& e) { e.site.site = "http://127.0.0.1:1/b/"; }, true},
                      EditCase{"type", [](CEventInfo& e) { e.type = CEventInfo::typeAnalyzeLogs; }, true},
                      EditCase{"program", [](CEventInfo& e) { e.launchCommand.arguments = "-x"; }, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MonitorWindowTest, DeleteAsksRemovesTheRowAndSelectsTheOneBefore)
{
    Add(CEventInfo::typeCheckServer, "One");
    CEventInfo& two = Add(CEventInfo::typeCheckServer, "Two");
    std::string status;
    two.GetStatusFilePath(status);
    std::ofstream(status) << "x";
    Open();
    Select(1);
    window->dialog().OnCommand(ID_DELETE_EVENT);  // answered No
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextConfirmDelete});
    EXPECT_EQ(window->list().GetItemCount(), 2);
    box.answers.push_back(desktop::kIdYes);
    window->dialog().OnCommand(ID_DELETE_EVENT);
    ASSERT_EQ(window->list().GetItemCount(), 1);
    EXPECT_EQ(EventList().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(status));
    EXPECT_EQ(window->dialog().selectedRow(), 0);
    EXPECT_EQ(StoredCount(), 1);
}

TEST_F(MonitorWindowTest, ClosingHidesAndStoresOnlyTheExitCommandsEnd)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open(1);
    ASSERT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(StoredCount(), 1);
    // The tray's Open Window brings it back.
    window->dialog().OnCommand(ID_OPEN_CLOSE_WINDOW);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MonitorWindowTest, WithoutATrayClosingMinimisesSoTheWindowStaysReachable)
{
    Open(0);
    EXPECT_EQ(window->trayIcon(), nullptr);
    window->close();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(ended, 0);
}

TEST_F(MonitorWindowTest, ExitWithScheduledEventsAsksWithTheirNumber)
{
    for (const char* name : {"A", "B", "C"})
        Add(CEventInfo::typeCheckServer, name);
    CEventInfo& unscheduled = Add(CEventInfo::typeCheckServer, "D");
    unscheduled.scheduleKind = 0;
    Open();
    window->dialog().OnCommand(ID_EXIT);  // No
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0],
              "You have 3 scheduled event(s)\nKIRVA Tarnoc will not be able to run these events if you exit the "
              "program.\nAre you sure you want to exit anyway?");
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    box.answers.push_back(desktop::kIdYes);
    window->dialog().OnCommand(ID_EXIT);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    WindowPlacement stored;
    EXPECT_TRUE(ParseWindowPlacement(GetProfileString("Settings", "MonitorWindowPos", ""), stored));
    EXPECT_EQ(GetProfileString("MonitorSettings", "MonitorColumnWidth", "").empty(), false);
}

TEST_F(MonitorWindowTest, ExitWithoutScheduledEventsEndsAtOnce)
{
    Open();
    window->dialog().OnCommand(ID_EXIT);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(ended, 1);
}

TEST_F(MonitorWindowTest, AZeroColumnWidthIsStoredAsFive)
{
    Open();
    window->list().setColumnWidth(2, 0);
    window->list().setColumnWidth(0, 111);
    window->dialog().OnExitNoWarning();
    QCoreApplication::processEvents();
    ASSERT_EQ(ended, 1);
    const std::string stored = GetProfileString("MonitorSettings", "MonitorColumnWidth", "");
    EXPECT_EQ(stored, "160," + std::to_string(window->list().columnWidth(2) == 0 ? 5 : window->list().columnWidth(2)) +
                          ",200,150,150,111");
    EXPECT_EQ(ParseColumnWidths(stored)[0], 111);
}

TEST(MonitorWindowValues, ColumnWidthsAndPlacementAsStored)
{
    EXPECT_EQ(ParseColumnWidths(""), (std::array<int, 6>{150, 160, 120, 200, 150, 150}));
    EXPECT_EQ(ParseColumnWidths(kDefaultColumnWidths), (std::array<int, 6>{150, 160, 120, 200, 150, 150}));
    EXPECT_EQ(ParseColumnWidths("1,2,3,4,5,0"), (std::array<int, 6>{150, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ParseColumnWidths("70,80"), (std::array<int, 6>{150, 70, 80, 200, 150, 150}));
    EXPECT_EQ(FormatColumnWidths({0, 10, 0, 30, 40, 50}), "10,5,30,40,50,5");
    struct
    {
        const char* text;
        bool used;
    } cases[] = {
        {"0,1,-1,-1,-1,-1,10,20,510,320", true},
        {"0,1,-1,-1,-1,-1,10,20,510", false},
        {"0,1,-1,-1,-1,-1,10,20,510,320,7", false},
        {"0,1,-1,-1,-1,-1,10,20,510,x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        WindowPlacement p;
        EXPECT_EQ(ParseWindowPlacement(c.text, p), c.used) << c.text;
    }
    WindowPlacement p;
    p.flags = 2;
    p.showCommand = 3;
    p.left = 5;
    p.bottom = 9;
    WindowPlacement back;
    ASSERT_TRUE(ParseWindowPlacement(FormatWindowPlacement(p), back));
    EXPECT_EQ(FormatWindowPlacement(back), "2,3,-1,-1,-1,-1,5,0,0,9");
}

TEST_F(MonitorWindowTest, AStoredPlacementOfNineNumbersIsIgnored)
{
    WriteProfileString("Settings", "MonitorWindowPos", "0,1,-1,-1,-1,-1,40,50,740,450");
    Open();
    EXPECT_EQ(window->geometry().width(), 700);
    EXPECT_EQ(window->geometry().height(), 400);
    window.reset();
    WriteProfileString("Settings", "MonitorWindowPos", "0,1,-1,-1,-1,40,50,740,450");
    Open();
    EXPECT_EQ(window->geometry().width(), 900);
    EXPECT_EQ(window->geometry().height(), 360);
}

struct KeyCase
{
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<unsigned> posted;
    friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }
};

class ListKeys : public MonitorWindowTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(ListKeys, PostTheirMessagesToTheWindow)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open();
    std::vector<unsigned> posted;
    window->list().postToParent = [&posted](unsigned message) { posted.push_back(message); };
    window->list().setFocus();
    QTest::keyClick(&window->list(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(posted, GetParam().posted);
}

INSTANTIATE_TEST_SUITE_P(Keys, ListKeys,
                         ::testing::Values(KeyCase{"Delete", Qt::Key_Delete, Qt::NoModifier, {TARNOC_MSG_DELETE}},
                                           KeyCase{"AltA", Qt::Key_A, Qt::AltModifier, {TARNOC_MSG_ADD}},
                                           KeyCase{"A", Qt::Key_A, Qt::NoModifier, {}},
                                           KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, {}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(MonitorWindowTest, TheListsMessagesRunDeleteAndAddOnce)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open();
    Select(0);
    QTest::keyClick(&window->list(), Qt::Key_Delete);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextConfirmDelete});
    QTest::keyClick(&window->list(), Qt::Key_A, Qt::AltModifier);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(editor.requests.size(), 1u);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MonitorWindowTest, ARightClickBelowTheLastRowOpensNoMenu)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open();
    int menus = 0;
    window->list().openEventMenu = [&menus](const QPoint&) { ++menus; };
    QWidget* area = window->list().viewport();
    const QRect first = window->list().visualItemRect(window->list().topLevelItem(0));
    QTest::mouseClick(area, Qt::LeftButton, {}, first.center());
    EXPECT_EQ(window->list().ClickedRow(), 0);
    QTest::mouseClick(area, Qt::RightButton, {}, QPoint(first.center().x(), first.bottom() + 40));
    EXPECT_EQ(window->list().ClickedRow(), -1);
    EXPECT_EQ(menus, 0);
    QTest::mouseClick(area, Qt::RightButton, {}, first.center());
    EXPECT_EQ(window->list().ClickedRow(), 0);
    EXPECT_EQ(menus, 1);
}

TEST_F(MonitorWindowTest, ADoubleClickOnARowWithResultsOpensTheDetails)
{
    Add(CEventInfo::typeCheckServer, "Never run");
    CEventInfo& checked = Add(CEventInfo::typeCheckServer, "Checked");
    checked.successes = 1;
    Open();
    QWidget* area = window->list().viewport();
    for (int row : {0, 1}) {
        const QRect rect = window->list().visualItemRect(window->list().topLevelItem(row));
        QTest::mouseDClick(area, Qt::LeftButton, {}, rect.center());
    }
    EXPECT_EQ(details.shown, std::vector<std::uint32_t>{checked.id});
}

struct StateCase
{
    const char* what;
    std::function<void(CEventInfo&)> prepare;
    int command;
    bool enabled;
    std::string text;
    friend void PrintTo(const StateCase& c, std::ostream* out) { *out << c.what; }
};

class CommandRules : public MonitorWindowTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(CommandRules, FollowTheSelectedEvent)
{
    CEventInfo& event = Add(CEventInfo::typeCheckServer, "One");
    GetParam().prepare(event);
    Open();
    Select(0);
    const CommandState state = window->dialog().StateOf(GetParam().command, true);
    EXPECT_EQ(state.enabled, GetParam().enabled);
    if (!GetParam().text.empty()) {
        EXPECT_EQ(state.text, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, CommandRules,
    ::testing::Values(StateCase{"ReportWithoutResults", [](CEventInfo&) {}, ID_REPORT, false, ""},
                      StateCase{"ReportWithFailures", [](CEventInfo& e) { e.failures = 1; }, ID_REPORT, true, ""},
                      StateCase{"ReportWithResult12", [](CEventInfo& e) { e.lastResult = 12; }, ID_REPORT, true, ""},
                      StateCase{"ReportWithResult0", [](CEventInfo& e) { e.lastResult = 0; }, ID_REPORT, false, ""},
                      StateCase{"DisableScheduled", [](CEventInfo&) {}, ID_ENABLE_EVENT, true, "Disa&ble"},
                      StateCase{"EnableDisabled", [](CEventInfo& e) { e.scheduleKind = -3; }, ID_ENABLE_EVENT, true,
                                "Ena&ble"},
                      StateCase{"EnableNotSet", [](CEventInfo& e) { e.scheduleKind = 0; }, ID_ENABLE_EVENT, false,
                                ""},
                      StateCase{"StartIdle", [](CEventInfo&) {}, ID_START_NOW, true, "Start &Now"},
                      StateCase{"DialupWithoutProvider", [](CEventInfo&) {}, ID_DIALUP, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MonitorWindowTest, EnableTogglesTheScheduleAndItsText)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open();
    Select(0);
    window->dialog().OnCommand(ID_ENABLE_EVENT);
    EXPECT_EQ(EventList().front().scheduleKind, -3);
    EXPECT_EQ(EventList().front().nextRun, 0);
    EXPECT_EQ(Cell(0, 3), "Disabled");
    EXPECT_FALSE(window->controller().loop().timerArmed(START_NOW_EVENT_ID));
    window->dialog().OnCommand(ID_ENABLE_EVENT);
    EXPECT_EQ(EventList().front().scheduleKind, 3);
    EXPECT_TRUE(window->controller().loop().timerArmed(START_NOW_EVENT_ID));
}

TEST_F(MonitorWindowTest, StartNowRunsALaunchAndTheMenuOffersStop)
{
    CEventInfo& event = Add(CEventInfo::typeLaunch, "Sleeper");
    event.launchCommand.programPath = "/bin/sleep";
    event.launchCommand.arguments = "30";
    Open();
    Select(0);
    window->dialog().OnCommand(ID_START_NOW);
    ASSERT_EQ(ActiveTasks().GetSize(), 1);
    auto* task = dynamic_cast<CProcessTask*>(ActiveTasks().GetAt(0));
    ASSERT_NE(task, nullptr);
    const pid_t pid = task->processId();
    CommandState menu = window->dialog().StateOf(ID_START_NOW, true);
    EXPECT_EQ(menu.id, ID_STOP_NOW);
    EXPECT_EQ(menu.text, "Stop &Now");
    EXPECT_TRUE(window->dialog().StateOf(ID_STOP_NOW, false).enabled);
    window->dialog().OnCommand(ID_STOP_NOW);
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    EXPECT_FALSE(window->dialog().StateOf(ID_STOP_NOW, false).enabled);
    if (pid > 0)
        ::kill(pid, SIGKILL);
}

TEST_F(MonitorWindowTest, TheMainProgramStartsBesideTheMonitorOrSaysWhyNot)
{
    Open();
    window->dialog().OnCommand(ID_LAUNCH_MAIN_APP);
    EXPECT_EQ(starter.started, std::vector<std::string>{home.path() + "/KIRVAVantrel701"});
    EXPECT_TRUE(box.shown.empty());
    starter.starts = false;
    window->dialog().OnCommand(ID_LAUNCH_MAIN_APP);
    EXPECT_EQ(box.shown, std::vector<std::string>{"Unable to run \"KIRVAVantrel701\""});
    starter.exists = false;
    EXPECT_FALSE(window->dialog().StateOf(ID_LAUNCH_MAIN_APP, true).enabled);
}

TEST_F(MonitorWindowTest, TheDialogsOpenThroughTheirPorts)
{
    Open();
    window->dialog().OnCommand(ID_PREFERENCES);
    EXPECT_EQ(preferences.shown, 1);
    window->dialog().OnCommand(ID_DIALUP);
    EXPECT_EQ(dialup.shown, 0) << "no provider: disabled";
    dialup.available = true;
    window->dialog().OnCommand(ID_DIALUP);
    EXPECT_EQ(dialup.shown, 1);
    AppendEventLog(1, "line");
    window->dialog().OnCommand(ID_EVENT_HISTORY);
    EXPECT_EQ(history.shown, 1);
    EXPECT_TRUE(std::filesystem::exists(EventLogPath()));
    history.answer = kHistoryClearLog;
    window->dialog().OnCommand(ID_EVENT_HISTORY);
    EXPECT_FALSE(std::filesystem::exists(EventLogPath()));
}

TEST_F(MonitorWindowTest, AForwardedRunLogEventShowsTheWindowAndRunsTheLogEvent)
{
    Add(CEventInfo::typeCheckServer, "Check");
    CEventInfo& logs = Add(CEventInfo::typeAnalyzeLogs, "Logs", "/var/log/site");
    logs.scheduleKind = 1;
    logs.intervalCount = 1;
    logs.intervalUnit = 2;
    logs.scheduleTime = MonitorNow() - 10;
    Open();
    Select(0);
    window->hide();
    window->dialog().OnInstanceMessage(kMsgRunLogEvent);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->dialog().selectedRow(), 1);
    EXPECT_EQ(window->list().selectedItems().size(), 1);
    EXPECT_TRUE(window->list().topLevelItem(1)->isSelected());
    EXPECT_GT(logs.nextRun, MonitorNow());
    EXPECT_EQ(ActiveTasks().GetSize(), 0) << "a log analysis makes no task";
}

TEST_F(MonitorWindowTest, AForwardedSetupLogEventOpensTheEditorOnTheLogType)
{
    Open();
    window->hide();
    editor.script.push_back([](CEventInfo& event, const EventEditorRequest& request) {
        EXPECT_TRUE(request.logSetup);
        EXPECT_EQ(event.type, CEventInfo::typeAnalyzeLogs);
        event.name = "Logs";
        event.site.site = "C:\\logs\\site";
        return true;
    });
    window->dialog().OnInstanceMessage(kMsgSetupLogEvent);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->list().GetItemCount(), 1);
    EXPECT_EQ(StoredCount(), 1);
    EXPECT_EQ(GetProfileString("Settings", "StatsHistory-0", ""), "C:/logs/site");
    // A second one asks first; No changes nothing.
    window->dialog().OnInstanceMessage(kMsgSetupLogEvent);
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextLogEventExists});
    EXPECT_EQ(editor.requests.size(), 1u);
    // Yes edits the one there is; the log type stays offered to it.
    box.answers.push_back(desktop::kIdYes);
    window->dialog().OnInstanceMessage(kMsgSetupLogEvent);
    ASSERT_EQ(editor.requests.size(), 2u);
    EXPECT_TRUE(editor.requests[1].offerLogType);
}

TEST_F(MonitorWindowTest, AnEleventhEventIsNotMadeByTheLogSetup)
{
    for (int i = 0; i < 10; ++i)
        Add(CEventInfo::typeCheckServer, "Event " + std::to_string(i));
    Open();
    window->dialog().SetupLogEvent();
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextTooManyEvents});
    EXPECT_TRUE(editor.requests.empty());
    EXPECT_EQ(EventList().size(), 10u);
}

TEST_F(MonitorWindowTest, TheLogTypeIsOfferedOnlyWhileThereIsNoLogEvent)
{
    Add(CEventInfo::typeAnalyzeLogs, "Logs");
    Add(CEventInfo::typeCheckServer, "Check");
    Open();
    Select(1);
    window->dialog().OnCommand(ID_EDIT_EVENT);
    Select(0);
    window->dialog().OnCommand(ID_EDIT_EVENT);
    ASSERT_EQ(editor.requests.size(), 2u);
    EXPECT_FALSE(editor.requests[0].offerLogType);
    EXPECT_TRUE(editor.requests[1].offerLogType);
}

TEST_F(MonitorWindowTest, SitesGoToTheFrontOfTheHistoriesWithSlashes)
{
    WriteProfileString("Settings", "History-0", "http://older/");
    WriteProfileString("Settings", "History-1", "C:/sites/old");
    Open();
    const struct
    {
        int type;
        const char* site;
        const char* second;
    } edits[] = {
        {CEventInfo::typeCompareSites, "C:\\sites\\a", "C:\\sites\\b"},
        {CEventInfo::typeCheckServer, "http://new/", ""},
        {CEventInfo::typeLaunch, "ignored", ""},
    };
    for (const auto& edit : edits) {
        editor.script.push_back([&edit](CEventInfo& event, const EventEditorRequest&) {
            event.type = edit.type;
            event.name = std::string("E") + std::to_string(edit.type);
            event.site.site = edit.site;
            event.comparisonSite.site = edit.second;
            return true;
        });
        window->dialog().OnCommand(ID_ADD_EVENT);
    }
    std::vector<std::string> stored;
    for (int i = 0; i < 6; ++i)
        stored.push_back(GetProfileString("Settings", "History-" + std::to_string(i), ""));
    EXPECT_EQ(stored, (std::vector<std::string>{"http://new/", "C:/sites/b", "C:/sites/a", "http://older/", "C:/sites/old", ""}));
}

TEST(SiteHistoryTest, KeepsTwentyEntriesAndOneOfEach)
{
    kirva::testing::TempHome home;
    SiteHistory history("StatsHistory-");
    for (int i = 0; i < 25; ++i)
        history.Add("site" + std::to_string(i));
    history.Add("site24");
    history.Add("site3");
    EXPECT_EQ(history.entries().front(), "site3");
    EXPECT_EQ(history.entries().size(), 25u);
    history.Save();
    EXPECT_EQ(GetProfileString("Settings", "StatsHistory-19", ""), "site6");
    EXPECT_EQ(GetProfileString("Settings", "StatsHistory-20", ""), "");
    SiteHistory loaded("StatsHistory-");
    loaded.Load();
    EXPECT_EQ(loaded.entries().size(), 20u);
}

TEST_F(MonitorWindowTest, ThePreviousVersionsEventsAreTakenOverOnYes)
{
    CEventInfo old;
    old.type = CEventInfo::typeCheckServer;
    old.name = "From before";
    old.site.site = "http://127.0.0.1:1/";
    CEventInfoList list;
    list.AddTail(old);
    ASSERT_TRUE(SaveTasks(list, nullptr));
    ASSERT_EQ(reg::RegRenameKey(reg::HKEY_CURRENT_USER, kStoreKey, kOldStoreKey), ERROR_SUCCESS);
    ASSERT_TRUE(HasOldSchedulingKey());
    Open();
    EXPECT_TRUE(window->controller().loop().timerArmed(UPDATE_REGISTRY_EVENT_ID));
    box.answers.push_back(desktop::kIdYes);
    window->controller().OnTimer(UPDATE_REGISTRY_EVENT_ID);
    EXPECT_EQ(box.shown, std::vector<std::string>{kTextCopyOldEvents});
    ASSERT_EQ(window->list().GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "From before");
    EXPECT_FALSE(window->controller().loop().timerArmed(UPDATE_REGISTRY_EVENT_ID));
    EXPECT_EQ(StoredCount(), 1);
}

TEST_F(MonitorWindowTest, ToolBarButtonsCarryTheirLabelsAndFollowTheRules)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open();
    CoolToolBar& bar = window->toolBar();
    QStringList labels;
    for (int id : {ID_ADD_EVENT, ID_EDIT_EVENT, ID_DELETE_EVENT, ID_REPORT, ID_STOP_NOW, ID_HELP_TOPICS})
        labels << bar.ActionOf(id)->text();
    EXPECT_EQ(labels.join(','), "Add,Edit,Delete,Report,Stop,Help");
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QTest::qWait(450);
    EXPECT_FALSE(bar.ActionOf(ID_EDIT_EVENT)->isEnabled());
    EXPECT_FALSE(bar.ActionOf(ID_STOP_NOW)->isEnabled());
    Select(0);
    QTest::qWait(450);
    EXPECT_TRUE(bar.ActionOf(ID_EDIT_EVENT)->isEnabled());
    EXPECT_TRUE(bar.ActionOf(ID_ADD_EVENT)->isEnabled());
}

TEST_F(MonitorWindowTest, TheTrayMenuOffersOpenWindowWhileHidden)
{
    Open(1);
    ASSERT_NE(window->trayMenu(), nullptr);
    window->hide();
    window->UpdateMenu(window->trayMenu());
    QAction* open = window->trayMenu()->defaultAction();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "&Open Window");
    open->trigger();
    EXPECT_TRUE(window->isVisible());
    window->UpdateMenu(window->trayMenu());
    EXPECT_EQ(window->menuAction(ID_OPEN_CLOSE_WINDOW)->text(), "&Close Window");
}

TEST_F(MonitorWindowTest, AHiddenStartInitialisesAndKeepsTheWindowOutOfSight)
{
    Add(CEventInfo::typeCheckServer, "One");
    Open(1, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->list().GetItemCount(), 1);
    EXPECT_TRUE(window->controller().loop().timerArmed(UPDATE_STATUS_EVENT_ID));
    window.reset();
    Open(0, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isMinimized());
}

}  // namespace
}  // namespace kirva::monitor::ui
