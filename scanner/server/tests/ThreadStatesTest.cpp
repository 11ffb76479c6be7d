#include "scanner/server/ThreadStates.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/runtime/kirvathreads.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

double g_now = 0;
double FakeClock() { return g_now; }

// Runs `body` on a fresh thread so its records stand apart from other tests'.
DWORD OnFreshThread(const std::function<void()>& body)
{
    DWORD id = 0;
    std::thread([&] {
        id = CurrentThreadId();
        body();
    }).join();
    return id;
}

DWORD Key(int state, DWORD thread) { return (static_cast<DWORD>(state) << 16) | (thread & 0xFFFF); }

class ClockedStates : public ::testing::Test
{
protected:
    void SetUp() override { SetThreadStateClock(&FakeClock); }
    void TearDown() override { SetThreadStateClock(nullptr); }
};

TEST(ThreadStateTable, HoldsTheFortySevenTextsInStateOrder)
{
    const wchar_t* expected[kThreadStateCount] = {
        L"Initializing Master Controler.",
        L"Caching resource.",
        L"Handling duplicate resource.",
        L"Inserting resource in datastore.",
        L"Inserting resource in datastore - private stage.",
        L"Closing the data store.",
        L"Storing the unknown links.",
        L"Exporting to database.",
        L"Retrieving site properties BCP data.",
        L"Retrieving startup parameters BCP data.",
        L"Retrieving resources' BCP data.",
        L"Retrieving Sentrel BCP data.",
        L"Performing bulk import.",
        L"Closing disk based cache.",
        L"Scanner is running.",
        L"Scanner is pausing.",
        L"Scanner is paused.",
        L"Scanner is stopping.",
        L"Master Controler thread is exiting.",
        L"Fetching and processing the initial robots.txt file.",
        L"Initializing the excludes lists.",
        L"Initializing the script playback system.",
        L"Master Controler is initializing workflow threads.",
        L"Master Controler timed out waiting on worker threads.",
        L"Making remote HTTP call.",
        L"Requesting resource.",
        L"Handling a Wininet error.",
        L"Handling HTTP 200+ return code.",
        L"Handling HTTP 300+ return code.",
        L"Handling HTTP 400+ return code.",
        L"Handling HTTP 500+ return code.",
        L"Handling unknow HTTP return code.",
        L"Downloading resource.",
        L"Workflow is waiting for next resource to process.",
        L"Workflow is analyzing link for exclusion.",
        L"Workflow is requesting and maybe downloading the resource.",
        L"Workflow is doing a post-fetch lookup.",
        L"Workflow is parsing resource.",
        L"Workflow is applying Sentrels.",
        L"Workflow is testing fpr P3P compliance.",
        L"Master Controler thread is in a wait state.",
        L"Performing post-scan processing.",
        L"Moving data files to reporting server.",
        L"Master Controller is assigning a redirection",
        L"Master Controller is assigning an Unknown Link",
        L"Master Controller is dealing with a script buffer",
        L"Master Controller is analyzing workflow states",
    };
    const auto& table = ThreadStateTable();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kThreadStateCount));
    for (int i = 0; i < kThreadStateCount; ++i) {
        EXPECT_EQ(table[i].code, i);
        EXPECT_EQ(table[i].text, expected[i]) << i;
    }
    EXPECT_EQ(ResourceTString(117).str(), L"Initializing Master Controler.");
    EXPECT_EQ(ResourceTString(228).str(), L"Site map loaded successfully.");
}

TEST_F(ClockedStates, RepeatedStateCountsTwiceAndFirstCallAddsNoTime)
{
    const DWORD thread = OnFreshThread([] {
        g_now = 10.0;
        SetThreadState(14, false);
        g_now = 12.5;
        SetThreadState(14, false);
        g_now = 13.0;
        SetThreadState(33, false);
    });
    const auto times = ThreadStateTimes();
    const ThreadStateTime& running = times.at(Key(14, thread));
    EXPECT_EQ(running.entries, 2u);
    EXPECT_DOUBLE_EQ(running.seconds, 3.0);  // 10.0 to 12.5, then 12.5 to 13.0
    EXPECT_DOUBLE_EQ(running.lastEntry, 12.5);
    const ThreadStateTime& waiting = times.at(Key(33, thread));
    EXPECT_EQ(waiting.entries, 1u);
    EXPECT_DOUBLE_EQ(waiting.seconds, 0.0);
}

TEST_F(ClockedStates, RunningThreadsShowTheirOwnStatesOnly)
{
    // Two threads still running: each one's times under its own id, and no
    // state it never entered.
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    bool read = false;
    DWORD ids[2] = {};
    auto work = [&](int index, int first, int second) {
        ids[index] = CurrentThreadId();
        SetThreadState(first, false);
        SetThreadState(second, false);
        std::unique_lock guard(lock);
        ++entered;
        changed.notify_all();
        changed.wait(guard, [&] { return read; });
    };
    g_now = 1.0;
    std::thread one(work, 0, 24, 25);
    std::thread two(work, 1, 25, 46);
    ThreadStateTimeMap times;
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered == 2; });
        times = ThreadStateTimes();
        read = true;
    }
    changed.notify_all();
    one.join();
    two.join();
    const struct
    {
        int state;
        int thread;
        bool entered;
    } cases[] = {{24, 0, true}, {25, 0, true}, {46, 0, false}, {24, 1, false}, {25, 1, true}, {46, 1, true}};
    for (const auto& c : cases) {
        const auto found = times.find(Key(c.state, ids[c.thread]));
        ASSERT_EQ(found != times.end(), c.entered) << c.state << " " << c.thread;
        if (c.entered) {
            EXPECT_EQ(found->second.entries, 1u) << c.state << " " << c.thread;
        }
    }
}

class RecordingController final : public ThreadStateController
{
public:
    int getState() override { return state; }
    void fireEvent(int id, const CStdStr& text) override { events.emplace_back(id, text); }
    int state = 2;
    std::vector<std::pair<int, CStdStr>> events;
};

TEST(ThreadStateNotify, ReachesOnlyARegisteredController)
{
    RecordingController controller;
    OnFreshThread([] { SetThreadState(0, true); });  // no controller yet: nothing fires
    SetThreadStateController(&controller);
    OnFreshThread([] {
        SetThreadState(0, true);
        SetThreadState(14, false);
    });
    ClearThreadStateController(&controller);
    OnFreshThread([] { SetThreadState(18, true); });
    ASSERT_EQ(controller.events.size(), 1u);
    EXPECT_EQ(controller.events[0].first, 2);
    EXPECT_EQ(controller.events[0].second, L"Initializing Master Controler.");
}

TEST(ThreadStateNotify, AThreadsRepeatOfItsLastEventIsNotSent)
{
    // Steps on one thread: a thread state notified, or the engine's state
    // changed (state < 0: -state the new one); the events that reach the controller.
    struct Case
    {
        const char* name;
        std::vector<int> steps;
        std::vector<std::pair<int, int>> events;  // engine state, thread state
    };
    const Case cases[] = {
        {"the same state again", {12, 12, 12}, {{2, 12}}},
        {"another state between", {12, 7, 12}, {{2, 12}, {2, 7}, {2, 12}}},
        {"the engine's state changed between", {12, -7, 12, 12}, {{2, 12}, {7, 12}}},
    };
    for (const Case& c : cases) {
        RecordingController controller;
        SetThreadStateController(&controller);
        OnFreshThread([&] {
            for (const int step : c.steps)
                if (step < 0)
                    controller.state = -step;
                else
                    SetThreadState(step, true);
        });
        ClearThreadStateController(&controller);
        std::vector<std::pair<int, CStdStr>> expected;
        for (const auto& [id, state] : c.events)
            expected.emplace_back(id, ThreadStateTable()[static_cast<std::size_t>(state)].text);
        EXPECT_EQ(controller.events, expected) << c.name;
    }
    // Another thread's first event is sent, whatever this one sent last.
    RecordingController controller;
    SetThreadStateController(&controller);
    OnFreshThread([] { SetThreadState(12, true); });
    OnFreshThread([] { SetThreadState(12, true); });
    ClearThreadStateController(&controller);
    EXPECT_EQ(controller.events.size(), 2u);
    // A thread that outlives its controller sends the next one (here the same
    // object, at the same address, set again) its first event.
    RecordingController again;
    for (int registration = 0; registration < 2; ++registration) {
        SetThreadStateController(&again);
        SetThreadState(12, true);
        ClearThreadStateController(&again);
    }
    EXPECT_EQ(again.events.size(), 2u);
}

TEST(ThreadStateDump, GroupsByStateWithTotalsBeforeTheNextHeader)
{
    ThreadStateTimeMap times;
    times[Key(14, 7)] = {2, 0, 3.0};
    times[Key(14, 9)] = {1, 0, 1.0};
    times[Key(33, 7)] = {4, 0, 2.0};
    times[Key(60, 7)] = {1, 0, 0.25};
    EXPECT_EQ(FormatThreadStateTimes(times),
              L"\nThread --Calls --Time(s) Time/call    -- Scanner is running.\n"
              L"     7       2     3.000     1.500\n"
              L"     9       1     1.000     1.000\n"
              L"total:       3     4.000     1.333\n"
              L"\nThread --Calls --Time(s) Time/call    -- Workflow is waiting for next resource to process.\n"
              L"     7       4     2.000     0.500\n"
              L"\nThread --Calls --Time(s) Time/call    -- Unknown State (60)\n"
              L"     7       1     0.250     0.250\n");
}

TEST(ThreadStateDump, WritesWarningSlicesOfAtMost3500Characters)
{
    kirva::testing::TempHome home;
    ASSERT_TRUE(CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server"));
    for (int i = 0; i < 120; ++i)
        OnFreshThread([i] { SetThreadState(i % kThreadStateCount, false); });
    const CStdStr whole = FormatThreadStateTimes(ThreadStateTimes());
    ASSERT_GT(whole.size(), 3500u);
    kirva::testing::LogCapture log;
    DumpThreadStateTimes();
    CStdStr joined;
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.level, kirva::log::WARNING);
        EXPECT_LE(record.text.size(), 3500u);
        joined += record.text;
    }
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_EQ(log.records().size(), (whole.size() + 3499) / 3500);
    CKirvaRunTime::StopRuntime();
}

}  // namespace
