#include "platform/kernel/Clock.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/Mailslot.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/ThreadName.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace kirva::kernel;

namespace {

TEST(Event, ManualResetStaysSetAndReleasesEveryWaiter)
{
    Event event(true);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    event.Set();
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    event.Reset();
    EXPECT_EQ(event.Wait(5), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWaiter)
{
    Event event(false, true);
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.Set();
    });
    EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_FALSE(event.IsSet());
}

struct WaitCase
{
    bool waitAll;
    bool set[3];
    DWORD expected;
    bool leftSet[3];  // event 0 manual, 1 and 2 auto-reset
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << (c.waitAll ? "all" : "any") << c.set[0] << c.set[1] << c.set[2];
}

class WaitSets : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P(WaitSets, AnyOrAllWithIndexAndTimeOut)
{
    const WaitCase& c = GetParam();
    Event manual(true, c.set[0]), autoA(false, c.set[1]), autoB(false, c.set[2]);
    WaitSet set;
    EXPECT_EQ(set.Add(manual), 0u);
    EXPECT_EQ(set.Add(autoA), 1u);
    EXPECT_EQ(set.Add(autoB), 2u);
    EXPECT_EQ(set.Wait(c.waitAll, 5), c.expected);
    EXPECT_EQ(manual.IsSet(), c.leftSet[0]);
    EXPECT_EQ(autoA.IsSet(), c.leftSet[1]);
    EXPECT_EQ(autoB.IsSet(), c.leftSet[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitSets,
    ::testing::Values(WaitCase{false, {false, false, false}, WAIT_TIMEOUT, {false, false, false}},
                      WaitCase{false, {false, false, true}, WAIT_OBJECT_0 + 2, {false, false, false}},
                      WaitCase{false, {false, true, true}, WAIT_OBJECT_0 + 1, {false, false, true}},
                      WaitCase{false, {true, true, false}, WAIT_OBJECT_0, {true, true, false}},
                      WaitCase{true, {true, true, false}, WAIT_TIMEOUT, {true, true, false}},
                      WaitCase{true, {true, true, true}, WAIT_OBJECT_0, {true, false, false}}));

TEST(WaitSet, EmptySetFailsAndALateEventEndsTheWait)
{
    EXPECT_EQ(WaitSet().Wait(false, 0), WAIT_FAILED);
    Event a(false), b(false);
    WaitSet set;
    set.Add(a);
    set.Add(b);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Set();
    });
    EXPECT_EQ(set.Wait(false, 5000), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST(NamedMutex, RecursiveForTheOwnerOnly)
{
    kirva::testing::TempHome home;
    bool existed = true;
    DWORD error = 1;
    auto mutex = NamedMutex::Create(L"a\\b:c", existed, error);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(existed);
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_EQ(mutex->Lock(0), WAIT_OBJECT_0);
    EXPECT_EQ(mutex->Lock(0), WAIT_OBJECT_0);
    bool unlocked = true;
    std::thread([&] { unlocked = mutex->Unlock(); }).join();
    EXPECT_FALSE(unlocked);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->Unlock());
    auto again = NamedMutex::Create(L"a\\b:c", existed, error);
    EXPECT_TRUE(existed);
}

TEST(Mailslot, OneOwnerAtATime)
{
    kirva::testing::TempHome home;
    auto first = Mailslot::Create(L"\\\\.\\mailslot\\runtime\\app");
    ASSERT_TRUE(first);
    EXPECT_FALSE(Mailslot::Create(L"\\\\.\\mailslot\\runtime\\app"));
    EXPECT_TRUE(Mailslot::Create(L"\\\\.\\mailslot\\runtime\\other"));
    first.reset();
    EXPECT_TRUE(Mailslot::Create(L"\\\\.\\mailslot\\runtime\\app"));
}

TEST(Clock, ManualClockDrivesTheProcessClock)
{
    ManualClock clock(FromLocalTime({2026, 12, 17, 2, 13, 1, 250}), 1000);
    SetProcessClock(&clock);
    clock.Advance(800);
    EXPECT_EQ(ProcessClock().TickMs(), 1800u);
    const LocalTime t = ToLocalTime(ProcessClock().EpochMs());
    SetProcessClock(nullptr);
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
              (std::array{2026, 12, 17, 2, 13, 2, 50}));
    EXPECT_NE(&ProcessClock(), &clock);
}

TEST(Folders, DataFolderFollowsKirvaHomeThenXdg)
{
    {
        kirva::testing::TempHome home;
        EXPECT_EQ(DataFolder(), home.path());
        EXPECT_EQ(RuntimeFolder(), home.path() + "/run");
    }
    kirva::testing::TempHome scratch;  // puts the KIRVA_HOME of the run back at the end
    ::unsetenv("KIRVA_HOME");
    for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const char* old = std::getenv(name);
        const std::string saved = old ? old : "";
        ::setenv(name, scratch.path().c_str(), 1);
        EXPECT_EQ(std::string(name) == "XDG_DATA_HOME" ? DataFolder() : RuntimeFolder(), scratch.path() + "/kirva");
        if (old)
            ::setenv(name, saved.c_str(), 1);
        else
            ::unsetenv(name);
    }
    ::setenv("KIRVA_HOME", scratch.path().c_str(), 1);
}

TEST(ThreadName, CutTo15Bytes)
{
    std::thread([] {
        SetCurrentThreadName(L"KIRVA worker thread 12");
        EXPECT_EQ(CurrentThreadName(), L"KIRVA worker th");
    }).join();
}

}  // namespace
