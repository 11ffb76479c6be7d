// The monitor's scheduling on the test loop: due events run on time or are
// put back a minute, a late timer computes again, ties run in list order, the
// status tick reaps overdue tasks and animates, and the progress messages.
#include "TaskTestSupport.h"

#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorLoop.h"
#include "monitor/core/Schedule.h"
#include "monitor/core/TarnocController.h"
#include "platform/core/TextConv.h"

using namespace kirva::monitor;
using namespace kirva::monitor::testing;

namespace {

class ImageList final : public CEventListCtrl
{
public:
    int FindRow(const std::string&) const override { return -1; }
    void SetCellText(int row, int column, const std::string& text) override { cells[{row, column}] = text; }
    int GetImage(int row) const override { return images.count(row) ? images.at(row) : 0; }
    void SetImage(int row, int image) override { images[row] = image; }
    std::string Cell(int row, int column) { return cells[{row, column}]; }
    std::map<std::pair<int, int>, std::string> cells;
    std::map<int, int> images;
};

class Scheduler : public TaskTest
{
protected:
    Scheduler()
    {
        // The window owns the scan lock; the fixture's own lock stays unused.
        controller.Start();
    }
    // An event that runs once, `inSeconds` from now.
    CEventInfo& Due(int type, const std::string& name, int inSeconds)
    {
        CEventInfo& event = type == CEventInfo::typeLaunch ? AddLaunch(name) : Add(type, name);
        event.scheduleKind = 3;
        event.scheduleTime = MonitorNow() + inSeconds;
        event.nextRun = event.scheduleTime;
        return event;
    }
    std::vector<std::wstring> Started() const
    {
        std::vector<std::wstring> out;
        for (const auto& line : Traces(0x2))
            if (line.rfind(L"TaskID = ", 0) == 0)
                out.push_back(line.substr(0, line.find(L'\n')));
        return out;
    }

    TestMonitorLoop loop{testClock};
    ImageList rows;
    TarnocController controller{loop, &rows};
};

std::wstring TaskIdLine(const CEventInfo& event)
{
    return L"TaskID = " + std::to_wstring(event.id) + L" - name = " + kirva::AnsiToWide(event.name);
}

}  // namespace

TEST_F(Scheduler, TheTimerIsArmedForTheEarliestEvent)
{
    EXPECT_FALSE(loop.timerArmed(START_NOW_EVENT_ID));
    Due(CEventInfo::typeLaunch, "Later", 300);
    CEventInfo& sooner = Due(CEventInfo::typeLaunch, "Sooner", 90);
    controller.ScheduleNextEvent();
    EXPECT_EQ(controller.nextEventId, sooner.id);
    EXPECT_EQ(loop.timerPeriod(START_NOW_EVENT_ID), 90000);
    EXPECT_EQ(loop.timerPeriod(UPDATE_STATUS_EVENT_ID), 200);
    sooner.nextRun = MonitorNow() - 5;
    controller.ScheduleNextEvent();
    EXPECT_EQ(loop.timerPeriod(START_NOW_EVENT_ID), 50);
}

TEST_F(Scheduler, AnEventWhosePreviousRunLivesRetriesEveryMinute)
{
    CEventInfo& event = Due(CEventInfo::typeLaunch, "Tool", 10);
    std::string schedule;
    event.GetScheduleText(schedule);
    auto* previous = new FakeTask(event);
    controller.ScheduleNextEvent();
    loop.advance(10 * 1000);
    EXPECT_EQ(event.nextRun, kStart + 70);
    EXPECT_EQ(rows.Cell(0, 3), schedule + " - In Queue");
    EXPECT_TRUE(Traced(L"Task " + std::to_wstring(event.id) +
                       L" (Tool) not started because previous instance is still running or scanner already "
                       L"busy\nRescheduling to " +
                       std::to_wstring(kStart + 70)));
    EXPECT_EQ(event.successes, 0);
    previous->running = false;
    loop.advance(60 * 1000);
    EXPECT_EQ(event.successes, 1);
}

TEST_F(Scheduler, AScanDueWhileAnotherProcessHoldsTheLockStartsAfterItsRelease)
{
    const pid_t holder = HoldScanLockElsewhere();
    ASSERT_GT(holder, 0);
    CEventInfo& scan = Due(CEventInfo::typeAnalyzeSite, "Scan", 5);
    CEventInfo& launch = Due(CEventInfo::typeLaunch, "Launch", 5);
    controller.ScheduleNextEvent();
    loop.advance(5 * 1000 + 100);
    EXPECT_TRUE(Traced(L"Unsafe to launch scan (Scan task ID = -1)"));
    EXPECT_EQ(ActiveTasks().findTaskIndex(scan.id), -1);
    EXPECT_EQ(launch.successes, 1);
    loop.advance(3 * 60 * 1000);
    EXPECT_EQ(ActiveTasks().findTaskIndex(scan.id), -1);
    const std::int64_t released = MonitorNow();
    KillChild(holder);
    loop.advance(60 * 1000);
    EXPECT_NE(ActiveTasks().findTaskIndex(scan.id), -1);
    EXPECT_LE(scan.lastStart - released, 60);
}

TEST_F(Scheduler, ATimerLongPastItsEventComputesAgainInsteadOfRunningLate)
{
    CEventInfo& event = AddLaunch("Hourly");
    event.scheduleKind = 3;
    event.scheduleTime = MonitorNow() - 2 * 3600;
    event.nextRun = event.scheduleTime;  // due while the computer slept
    controller.ScheduleNextEvent();
    loop.advance(1000);
    EXPECT_EQ(event.successes, 0);
    EXPECT_EQ(event.nextRun, 0);
    EXPECT_FALSE(loop.timerArmed(START_NOW_EVENT_ID));
}

TEST_F(Scheduler, EventsDueInTheSameSecondRunInListOrderButOneScanAtATime)
{
    CEventInfo& a = Due(CEventInfo::typeLaunch, "A", 30);
    CEventInfo& b = Due(CEventInfo::typeLaunch, "B", 30);
    CEventInfo& scan1 = Due(CEventInfo::typeAnalyzeSite, "Scan 1", 30);
    CEventInfo& scan2 = Due(CEventInfo::typeCompareSites, "Scan 2", 30);
    controller.ScheduleNextEvent();
    loop.advance(31 * 1000);
    const std::vector<std::wstring> started = Started();
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ(std::vector<std::wstring>(started.begin(), started.begin() + 4),
              (std::vector<std::wstring>{TaskIdLine(a), TaskIdLine(b), TaskIdLine(scan1), TaskIdLine(scan2)}));
    EXPECT_EQ(a.successes, 1);
    EXPECT_EQ(b.successes, 1);
    EXPECT_NE(ActiveTasks().findTaskIndex(scan1.id), -1);
    EXPECT_EQ(ActiveTasks().findTaskIndex(scan2.id), -1);
    EXPECT_TRUE(Traced(L"Unsafe to launch scan (Scan task ID = " + std::to_wstring(scan1.id) + L")"));
    EXPECT_EQ(scan2.nextRun, kStart + 90);
}

TEST_F(Scheduler, TheStatusTickEndsATaskOverItsTimeLimitAndAnimates)
{
    CEventInfo& event = Add(CEventInfo::typeCheckServer, "Slow");
    event.stopIfLonger = 1;
    event.timeLimit = 2;
    event.lastResult = 0;
    new FakeTask(event);
    loop.advance(200);
    EXPECT_EQ(controller.trayIcon, 5027);
    EXPECT_EQ(rows.images[0], 5);
    loop.advance(400);
    EXPECT_EQ(controller.trayIcon, 5029);
    EXPECT_EQ(rows.images[0], 7);
    loop.advance(400);
    EXPECT_EQ(rows.images[0], 4);  // after 8
    loop.advance(2 * 1000);
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    EXPECT_EQ(event.lastResult, 0);
    EXPECT_EQ(controller.trayIcon, 5021);
    EXPECT_EQ(rows.images[0], 2);
    EXPECT_EQ(rows.Cell(0, 4), FormatEventTime(kStart));
}

TEST_F(Scheduler, RowImagesFollowTheLastResultAndTheAlertShowsInTheTray)
{
    const std::pair<int, int> cases[] = {{0, 2}, {13, 2}, {1, 3},  {3, 3},  {18, 3}, {2, 0},
                                         {7, 0}, {8, 0},  {19, 0}, {4, 1},  {12, 1}};
    for (const auto& [result, image] : cases)
        Add(CEventInfo::typeCheckServer, "e").lastResult = result;
    EventList().back().alert = 1;
    controller.visible = false;
    loop.advance(200);
    EXPECT_EQ(controller.trayIcon, 5066);
    EXPECT_EQ(EventList().back().alert, 1);
    controller.visible = true;
    loop.advance(200);
    int row = 0;
    for (const auto& [result, image] : cases) {
        SCOPED_TRACE(result);
        EXPECT_EQ(rows.images[row++], image);
    }
    EXPECT_EQ(EventList().back().alert, 0);
    loop.advance(200);
    EXPECT_EQ(controller.trayIcon, 5021);
}

TEST_F(Scheduler, AFollowerOfADeletedEventBecomesNotSet)
{
    CEventInfo& follower = AddLaunch("Follower");
    follower.scheduleKind = 4;
    follower.scheduleTime = 0x7777;
    loop.advance(200);
    EXPECT_EQ(follower.scheduleKind, 0);
    std::string text;
    follower.GetScheduleText(text);
    EXPECT_EQ(rows.Cell(0, 3), text);
}

TEST_F(Scheduler, ProgressMessagesChangeTheTaskRecord)
{
    CEventInfo& event = Add(CEventInfo::typeAnalyzeSite, "Scan");
    auto* task = new FakeTask(event);
    const auto id = static_cast<std::uintptr_t>(event.id);
    struct Case
    {
        unsigned message;
        std::intptr_t value;
        std::function<int()> field;
        int expected;
        int changed;
    };
    const Case cases[] = {
        {TARNOC_MSG_FILES_DONE, 17, [&] { return task->filesDone.load(); }, 17, 1},
        {TARNOC_MSG_FILES_DONE, 17, [&] { return task->filesDone.load(); }, 17, 0},
        {TARNOC_MSG_FILES_LEFT, 4, [&] { return task->filesLeft.load(); }, 4, 1},
        {TARNOC_MSG_BYTES_TOTAL, 2048, [&] { return task->bytesTotal.load(); }, 2048, 0},
        {TARNOC_MSG_BYTES_DONE, 512, [&] { return task->bytesDone.load(); }, 512, 1},
        {TARNOC_MSG_LOG_FILE, 3, [&] { return task->bytesDone.load() + task->bytesTotal.load(); }, 0, 1},
        {TARNOC_MSG_TASK_STAGE, 12, [&] { return task->stage.load(); }, 12, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.message << " " << c.value);
        task->changed = 0;
        loop.post(c.message, id, c.value);
        loop.post(c.message, id + 1, 99);  // no task: dropped
        loop.runUntilIdle();
        EXPECT_EQ(c.field(), c.expected);
        EXPECT_EQ(task->changed, c.changed);
    }
    EXPECT_EQ(task->logFileNumber, 3);

    // While a log file arrives, the selected row's status line follows its bytes.
    controller.selectedRow = 0;
    loop.post(TARNOC_MSG_BYTES_TOTAL, id, 4096);
    loop.post(TARNOC_MSG_BYTES_DONE, id, 1024);
    loop.advance(200);
    EXPECT_EQ(controller.statusLine, "Retrieving Log File 3. " + FormatByteSize(1024) + "/" + FormatByteSize(4096) +
                                         " (25%) done.");
    loop.post(TARNOC_MSG_BYTES_TOTAL, id, 0);
    loop.post(TARNOC_MSG_BYTES_DONE, id, 100);
    loop.advance(200);
    EXPECT_EQ(controller.statusLine, "Retrieving Log File 3. " + FormatByteSize(100) + " done.");

    loop.post(TARNOC_MSG_DOCS_LOGIN_FAILED, id, 0);
    loop.post(TARNOC_MSG_MAPI_LOGON, 0, 0);
    loop.runUntilIdle();
    EXPECT_EQ(loop.timerPeriod(MAPI_EVENT_ID), 60000);
    int confirmed = 0;
    controller.confirmProfileChooser = [&] { ++confirmed; };
    loop.advance(60 * 1000);
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(loop.timerArmed(MAPI_EVENT_ID));

    // The final stage records the completion code and ends the task.
    loop.post(TARNOC_MSG_TASK_STAGE, id, static_cast<std::intptr_t>((0u << 16) | 5u));
    loop.runUntilIdle();
    EXPECT_EQ(ActiveTasks().findTaskIndex(event.id), -1);
    EXPECT_EQ(event.lastResult, 0);

    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    std::string text;
    bool docs = false;
    while (ReadEventLogRecord(file, text, true) != -1)
        docs = docs || text == FormatEventTime(kStart) + ",Failed to login to DOCS." ||
               text.find(",Failed to login to DOCS.") != std::string::npos;
    std::fclose(file);
    EXPECT_TRUE(docs);
}
