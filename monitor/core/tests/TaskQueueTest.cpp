// The task queue: which events become tasks, the admission rules with the
// scan lock (also held by a second process), postponement and its row text,
// the events that follow a finished task, the time limit, the status file
// and the dial-up admission.
#include "TaskTestSupport.h"

#include "monitor/core/EventLog.h"
#include "monitor/core/Schedule.h"
#include "common/util/DateTime.h"
#include "platform/core/TextConv.h"

#include <fstream>
#include <sstream>

using namespace kirva::monitor;
using namespace kirva::monitor::testing;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TaskQueue : public TaskTest
{
};

class FakeDialup final : public DialupSessionPort
{
public:
    void StartSession(CActiveTaskArray& tasks, CEventInfo& pseudoEvent) override
    {
        ++sessions;
        task = new FakeTask(pseudoEvent, 1, 0);
        (void)tasks;
    }
    void HangUp() override { ++hangUps; }
    int sessions = 0;
    int hangUps = 0;
    FakeTask* task = nullptr;
};

}  // namespace

TEST_F(TaskQueue, OnlyCheckScanCompareAndLaunchEventsBecomeTasks)
{
    struct Case
    {
        int type;
        bool task;
    };
    const Case cases[] = {{CEventInfo::typeNotSet, false},     {CEventInfo::typeAnalyzeSite, true},
                          {CEventInfo::typeCompareSites, true}, {CEventInfo::typeAnalyzeLogs, false},
                          {CEventInfo::typeLaunch, true},       {CEventInfo::typeCrashRecovery, false},
                          {42, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CEventInfo& event = c.type == CEventInfo::typeLaunch ? AddLaunch("e") : Add(c.type, "e");
        CActiveTask* task = ActiveTasks().activate(event, nullptr);
        EXPECT_EQ(task != nullptr, c.task);
        EXPECT_EQ(ActiveTasks().findTaskIndex(event.id), c.task ? 0 : -1);
        delete task;
        EXPECT_EQ(ActiveTasks().GetSize(), 0);
    }
    EXPECT_THROW(ActiveTasks().GetAt(0), std::out_of_range);
}

TEST_F(TaskQueue, AScanThatGetsNoTaskGivesTheScanLockBack)
{
    struct Case
    {
        const char* name;
        std::function<CActiveTask*(CEventInfo&, CEventListCtrl*)> factory;
        bool exceptionTraced;
    };
    const Case cases[] = {
        {"no task", [](CEventInfo&, CEventListCtrl*) -> CActiveTask* { return nullptr; }, false},
        {"throws", [](CEventInfo&, CEventListCtrl*) -> CActiveTask* { throw std::runtime_error("no engine"); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ActiveTasks().ports.scanTasks = c.factory;
        CEventInfo& scan = Add(CEventInfo::typeAnalyzeSite, "Nightly");
        ASSERT_TRUE(ActiveTasks().mayStart(scan));
        ASSERT_TRUE(scanLock.owned());
        EXPECT_EQ(ActiveTasks().activate(scan, &list), nullptr);
        EXPECT_FALSE(scanLock.owned());
        EXPECT_EQ(Traced(L"CActiveTaskArray::activate--Exception Thrown"), c.exceptionTraced);
        // So the next scan can start.
        EXPECT_TRUE(ActiveTasks().mayStart(scan));
        scanLock.unlock();
    }
}

TEST_F(TaskQueue, AnEventWhosePreviousRunLivesIsPutBackAMinuteAndMarkedInQueue)
{
    CEventInfo& first = AddLaunch("Other");
    CEventInfo& event = Add(CEventInfo::typeCheckServer, "Ping");
    event.scheduleKind = 1;
    (void)first;
    std::string schedule;
    event.GetScheduleText(schedule);
    new FakeTask(event);
    ActiveTasks().admitFollower(event, &list);
    EXPECT_EQ(ActiveTasks().GetSize(), 1);
    EXPECT_EQ(event.nextRun, kStart + 60);
    EXPECT_EQ(list.cells[std::make_pair(1, 3)], schedule + " - In Queue");
    EXPECT_FALSE(Traced(L"Unsafe to launch scan"));
    EXPECT_TRUE(Traced(L"Task " + std::to_wstring(event.id) +
                       L" (Ping)(1) not started because previous instance is still running or scanner already "
                       L"busy\nRescheduling to " +
                       std::to_wstring(kStart + 60)));
}

TEST_F(TaskQueue, AScanWaitsForTheScanTaskButACheckDoesNot)
{
    CEventInfo& comparison = Add(CEventInfo::typeCompareSites, "Compare");
    ASSERT_TRUE(ActiveTasks().mayStart(comparison));
    ASSERT_NE(ActiveTasks().activate(comparison, &list), nullptr);
    CEventInfo& scan = Add(CEventInfo::typeAnalyzeSite, "Scan");
    CEventInfo& launch = AddLaunch("Launch");
    ActiveTasks().admitFollower(scan, &list);
    EXPECT_EQ(ActiveTasks().findTaskIndex(scan.id), -1);
    EXPECT_TRUE(Traced(L"Unsafe to launch scan (Scan task ID = " + std::to_wstring(comparison.id) + L")"));
    EXPECT_EQ(scan.nextRun, kStart + 60);
    ActiveTasks().admitFollower(launch, &list);
    EXPECT_TRUE(Traced(L"Running task " + std::to_wstring(launch.id) + L" (Launch) at index 2"));
    EXPECT_NE(ActiveTasks().findTaskIndex(launch.id), -1);
}

TEST_F(TaskQueue, TheScanLockOfAnotherProcessHoldsScansBackUntilThatProcessDies)
{
    const pid_t holder = HoldScanLockElsewhere();
    ASSERT_GT(holder, 0);
    CEventInfo& scan = Add(CEventInfo::typeAnalyzeSite, "Scan");
    CEventInfo& launch = AddLaunch("Launch");
    ActiveTasks().admitFollower(scan, &list);
    EXPECT_EQ(ActiveTasks().findTaskIndex(scan.id), -1);
    EXPECT_TRUE(Traced(L"Unsafe to launch scan (Scan task ID = -1)"));
    const std::string cell = list.cells[std::make_pair(0, 3)];
    ASSERT_GT(cell.size(), 11u);
    EXPECT_EQ(cell.substr(cell.size() - 11), " - In Queue");
    ActiveTasks().admitFollower(launch, &list);
    EXPECT_NE(ActiveTasks().findTaskIndex(launch.id), -1);

    KillChild(holder);
    ActiveTasks().admitFollower(scan, &list);
    EXPECT_NE(ActiveTasks().findTaskIndex(scan.id), -1);
    EXPECT_TRUE(scanLock.owned());
}

TEST_F(TaskQueue, FollowersStartWhenTheTaskOrItsResultMailEnds)
{
    struct Case
    {
        const char* name;
        int mailRule;
        bool closing;
        bool startsWithTask;
        bool startsWithMail;
    };
    const Case cases[] = {
        {"no mail", 0, false, true, false},
        {"result mail", 3, false, false, true},
        {"closing", 3, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventList().clear();
        mailed.clear();
        CEventInfo& first = AddLaunch("First");
        first.mailRule = c.mailRule;
        CEventInfo& follower = AddLaunch("Follower");
        follower.scheduleKind = 4;
        follower.scheduleTime = first.id;
        CEventInfo& other = AddLaunch("Other");
        other.scheduleKind = 4;
        other.scheduleTime = first.id + 1000;
        ActiveTasks().applicationClosing = c.closing;
        ASSERT_NE(ActiveTasks().activate(first, &list), nullptr);
        CActiveTask* firstTask = ActiveTasks().GetAt(0);
        EXPECT_EQ(firstTask->state, TASK_DONE);
        // Ends the launch; its destructor starts the result mail task.
        delete firstTask;
        EXPECT_EQ(ActiveTasks().findTaskIndex(follower.id) != -1, c.startsWithTask);
        EXPECT_EQ(mailed.size(), c.mailRule == 3 ? 1u : 0u);
        const int mailTask = ActiveTasks().findTaskIndex(first.id);
        EXPECT_EQ(mailTask != -1, c.mailRule == 3);
        if (mailTask != -1) {
            EXPECT_EQ(ActiveTasks().GetAt(mailTask)->runKind, 2);
            reapTasks();  // deletes the mail task and the follower's launch
            EXPECT_EQ(ActiveTasks().findTaskIndex(first.id), -1);
            EXPECT_EQ(Traced(L"Running task " + std::to_wstring(follower.id)), c.startsWithMail);
        }
        EXPECT_FALSE(Traced(L"Running task " + std::to_wstring(other.id)));
        reapTasks();
        EXPECT_EQ(ActiveTasks().GetSize(), 0);
        ActiveTasks().applicationClosing = false;
        log.clear();
    }
}

TEST_F(TaskQueue, ARunningTaskOverItsTimeLimitIsDeletedAtTheNextTick)
{
    CEventInfo& limited = Add(CEventInfo::typeCheckServer, "Limited");
    limited.stopIfLonger = 1;
    limited.timeLimit = 60;
    CEventInfo& unlimited = Add(CEventInfo::typeCheckServer, "Unlimited");
    new FakeTask(limited);
    new FakeTask(unlimited);
    testClock.Advance(60 * 1000);
    reapTasks();
    EXPECT_EQ(ActiveTasks().GetSize(), 2);
    testClock.Advance(1000);
    reapTasks();
    EXPECT_EQ(ActiveTasks().findTaskIndex(limited.id), -1);
    EXPECT_EQ(ActiveTasks().findTaskIndex(unlimited.id), 0);
}

TEST_F(TaskQueue, TheStatusFileIsReplacedOnEachWrite)
{
    CEventInfo event;
    event.id = 12;
    std::string path;
    event.GetStatusFilePath(path);
    EXPECT_EQ(path, EventsFolder() + "~t12.txt");
    CActiveTask::writeTaskStatus(path, "The first reason is a long one");
    testClock.Advance(61 * 1000);
    CActiveTask::writeTaskStatus(path, "Short");
    CStdStr date;
    FormatDbDate(date, MonitorNow());
    EXPECT_EQ(ReadFile(path), "Task Status: " + kirva::WideToAnsi(date) + "\r\n\tResult: Failed\r\n\tReason: Short");
}

TEST_F(TaskQueue, RunsLeaveStartingAndDoneLinesInTheEventLog)
{
    CEventInfo& event = AddLaunch("Tool");
    delete ActiveTasks().activate(event, nullptr);
    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> lines;
    std::string text;
    while (ReadEventLogRecord(file, text, true) != -1)
        lines.push_back(text);
    std::fclose(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(",Starting,"), std::string::npos);
    EXPECT_EQ(lines[1].find(",Starting,"), std::string::npos);
    EXPECT_EQ(event.lastStart, kStart);
    EXPECT_EQ(event.lastEnd, kStart);
}

TEST_F(TaskQueue, DialupHoldsEventsUntilConnectedAndHangsUpAfterTheLast)
{
    FakeDialup dialup;
    ActiveTasks().ports.dialup = &dialup;
    Settings().useDialup = 1;
    CEventInfo& a = AddLaunch("A");
    CEventInfo& b = AddLaunch("B");
    ActiveTasks().activateOrQueue(a, &list);
    ActiveTasks().activateOrQueue(b, &list);
    EXPECT_EQ(dialup.sessions, 1);
    EXPECT_TRUE(Traced(L"Starting dialup session\n"));
    EXPECT_TRUE(ActiveTasks().isWaitingForDialup(a.id));
    EXPECT_TRUE(ActiveTasks().isWaitingForDialup(b.id));
    EXPECT_EQ(ActiveTasks().dialupRefs(), 2);

    // The dial-up worker connects and reports; the next tick starts both.
    ActiveTasks().setConnected(true);
    ActiveTasks().flushPending(true);
    dialup.task->running = false;
    reapTasks();
    EXPECT_FALSE(ActiveTasks().isWaitingForDialup(a.id));
    EXPECT_EQ(a.successes, 1);
    EXPECT_EQ(b.successes, 1);
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    EXPECT_EQ(ActiveTasks().dialupRefs(), 0);
    EXPECT_EQ(dialup.hangUps, 1);
}

TEST_F(TaskQueue, AFailedDialDropsTheWaitingEventsAndTheirScanLock)
{
    FakeDialup dialup;
    ActiveTasks().ports.dialup = &dialup;
    Settings().useDialup = 1;
    CEventInfo& scan = Add(CEventInfo::typeAnalyzeSite, "Scan");
    CEventInfo& launch = AddLaunch("Launch");
    ASSERT_TRUE(ActiveTasks().mayStart(scan));
    ActiveTasks().activateOrQueue(scan, &list);
    ActiveTasks().activateOrQueue(launch, &list);
    ASSERT_TRUE(scanLock.owned());
    ActiveTasks().flushPending(false);
    dialup.task->running = false;
    reapTasks();
    EXPECT_FALSE(scanLock.owned());
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    EXPECT_EQ(launch.successes, 0);
    EXPECT_EQ(dialup.hangUps, 1);
    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    int dropped = 0;
    std::string text;
    while (ReadEventLogRecord(file, text, true) != -1)
        dropped += text.find(",Task execution was not completed,") != std::string::npos;
    std::fclose(file);
    EXPECT_EQ(dropped, 2);
}
