#include "platform/kernel/Clock.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/Mailslot.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/ThreadName.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <vector>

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

// Events that take turns: with all of them set, each wait-any serves the one
// after the last served (manual-reset events stay set), while the events
// before them keep their priority.
TEST(WaitSet, EventsTakingTurnsAreServedInRotation)
{
    Event control(true), w0(true, true), w1(true, true), w2(true, true);
    WaitSet set;
    set.Add(control);
    set.Add(w0);
    set.Add(w1);
    set.Add(w2);
    set.takeTurnsFrom(1);
    std::vector<DWORD> served;
    for (int i = 0; i < 5; ++i)
        served.push_back(set.Wait(false, 0) - WAIT_OBJECT_0);
    EXPECT_EQ(served, (std::vector<DWORD>{1, 2, 3, 1, 2}));
    w0.Reset();
    EXPECT_EQ(set.Wait(false, 0), WAIT_OBJECT_0 + 3);  // w0 quiet: w1 was served last
    EXPECT_EQ(set.Wait(false, 0), WAIT_OBJECT_0 + 2);
    control.Set();
    EXPECT_EQ(set.Wait(false, 0), WAIT_OBJECT_0);
    // Setting an event that is set already changes nothing: one release.
    Event once(false);
    once.Set();
    once.Set();
    EXPECT_EQ(once.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(once.Wait(0), WAIT_TIMEOUT);
}

// Blocked waits on sets that share events: a change reaches every wait that
// blocks on the changed event, and only those.
TEST(WaitSet, BlockedWaitsSeeTheEventsOfTheirOwnSets)
{
    Event shared(true), own1(false), own2(false), autoReset(false);
    std::atomic<int> released{0};
    auto waitOn = [&](Event& own, DWORD& result) {
        WaitSet set;
        set.Add(own);
        set.Add(shared);
        result = set.Wait(false, 5000);
        ++released;
    };
    DWORD first = 0, second = 0;
    std::thread a([&] { waitOn(own1, first); });
    std::thread b([&] { waitOn(own2, second); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    own1.Set();
    a.join();
    EXPECT_EQ(first, WAIT_OBJECT_0);
    EXPECT_EQ(released.load(), 1);
    shared.Set();
    b.join();
    EXPECT_EQ(second, WAIT_OBJECT_0 + 1);

    // Two threads blocked on one auto-reset event: one set releases one.
    std::atomic<int> got{0};
    auto takeOne = [&] {
        if (autoReset.Wait(300) == WAIT_OBJECT_0)
            ++got;
    };
    std::thread c(takeOne), d(takeOne);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    autoReset.Set();
    c.join();
    d.join();
    EXPECT_EQ(got.load(), 1);

    // A blocked wait-all ends when the last of its events comes.
    Event x(false), y(false);
    WaitSet all;
    all.Add(x);
    all.Add(y);
    x.Set();
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        y.Set();
    });
    EXPECT_EQ(all.Wait(true, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_FALSE(x.IsSet());
    EXPECT_FALSE(y.IsSet());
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

// A per-user folder that someone else prepared (or that others may enter) is
// never used: the platform makes a private one beside it and says so.
class PrivateFolderTest : public ::testing::Test
{
protected:
    std::string run() const { return m_home.path() + "/run"; }
    std::string elsewhere() const { return m_home.path() + "/elsewhere"; }

    // The folder `get` returns, and what it wrote to standard error.
    std::pair<std::string, std::string> Observe(std::string (*get)())
    {
        const std::string file = m_home.path() + "/stderr";
        const int saved = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        std::string folder = get();
        ::dup2(saved, 2);
        ::close(saved);
        std::ifstream in(file);
        return {folder, std::string(std::istreambuf_iterator<char>(in), {})};
    }

    // `get` avoids `wanted` for a private folder beside it, says why, keeps
    // to that folder on later calls and puts the named objects there.
    void ExpectFallback(std::string (*get)(), const std::string& wanted, const std::string& fault)
    {
        const auto [used, notice] = Observe(get);
        EXPECT_TRUE(used.starts_with(wanted + "-")) << used;
        EXPECT_TRUE(IsPrivateFolder(used));
        EXPECT_EQ(notice, "kirva: the folder " + wanted + " " + fault + "; using " + used + " instead\n");
        EXPECT_EQ(Observe(get), std::make_pair(used, std::string()));
    }

    void ExpectNamedObjectsStayPrivate()
    {
        bool existed = false;
        DWORD error = 0;
        auto mutex = NamedMutex::Create(L"Probe", existed, error);
        ASSERT_TRUE(mutex);
        const std::string folder = RuntimeFolder();
        EXPECT_TRUE(std::filesystem::exists(folder + "/mutex-Probe")) << folder;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere()));
    }

    kirva::testing::TempHome m_home;
};

TEST_F(PrivateFolderTest, RuntimeFolderInTheWrongStateIsLeftAlone)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> prepare;
        std::string fault;
    };
    const std::vector<Case> cases{
        {"link", [this](const std::string& at) { std::filesystem::create_directory_symlink(elsewhere(), at); },
         "is a link"},
        {"file", [](const std::string& at) { std::ofstream(at) << "x"; }, "is not a folder"},
        {"open to all", [](const std::string& at) { ::mkdir(at.c_str(), 0700), ::chmod(at.c_str(), 0777); },
         "has mode 0777"},
        {"open to the group", [](const std::string& at) { ::mkdir(at.c_str(), 0700), ::chmod(at.c_str(), 0750); },
         "has mode 0750"},
    };
    ASSERT_EQ(::mkdir(elsewhere().c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kirva::testing::TempHome home;  // each case its own KIRVA_HOME
        const std::string wanted = home.path() + "/run";
        c.prepare(wanted);
        ExpectFallback(RuntimeFolder, wanted, c.fault);
    }
    std::filesystem::create_directory_symlink(elsewhere(), run());
    ExpectNamedObjectsStayPrivate();
}

TEST_F(PrivateFolderTest, FolderOfAnotherUserIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder that belongs to another user needs root (chown to nobody)";
    ASSERT_EQ(::mkdir(run().c_str(), 0700), 0);
    ASSERT_EQ(::chown(run().c_str(), 65534, 65534), 0);
    ExpectFallback(RuntimeFolder, run(), "belongs to uid 65534");
    ASSERT_EQ(::mkdir(elsewhere().c_str(), 0700), 0);
    ExpectNamedObjectsStayPrivate();
}

// The data folder and the runtime folder outside KIRVA_HOME are checked the
// same way; the fallback of the data folder also carries the runtime folder.
TEST_F(PrivateFolderTest, EveryPerUserFolderIsChecked)
{
    ASSERT_EQ(::mkdir(elsewhere().c_str(), 0700), 0);
    const std::string link = m_home.path() + "/home";
    std::filesystem::create_directory_symlink(elsewhere(), link);
    ::setenv("KIRVA_HOME", link.c_str(), 1);
    ExpectFallback(DataFolder, link, "is a link");
    EXPECT_TRUE(RuntimeFolder().starts_with(link + "-"));
    ::setenv("KIRVA_HOME", m_home.path().c_str(), 1);

    const auto without = [this](const char* variable, const char* subfolder, std::string (*get)()) {
        SCOPED_TRACE(variable);
        const std::string root = m_home.path() + "/" + variable;
        ::mkdir(root.c_str(), 0700);
        std::filesystem::create_directory_symlink(elsewhere(), root + subfolder);
        ::unsetenv("KIRVA_HOME");
        ::setenv(variable, root.c_str(), 1);
        ExpectFallback(get, root + subfolder, "is a link");
        ::unsetenv(variable);
        ::setenv("KIRVA_HOME", m_home.path().c_str(), 1);
    };
    without("XDG_RUNTIME_DIR", "/kirva", RuntimeFolder);
    without("XDG_DATA_HOME", "/kirva", DataFolder);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere()));
}

TEST_F(PrivateFolderTest, PrivateFolderIsUsedAsItIs)
{
    const auto [used, notice] = Observe(RuntimeFolder);
    EXPECT_EQ(used, run());
    EXPECT_EQ(notice, "");
    EXPECT_TRUE(IsPrivateFolder(run()));
    EXPECT_EQ(Observe(DataFolder), std::make_pair(m_home.path(), std::string()));
}

TEST(ThreadName, CutTo15Bytes)
{
    std::thread([] {
        SetCurrentThreadName(L"KIRVA worker thread 12");
        EXPECT_EQ(CurrentThreadName(), L"KIRVA worker th");
    }).join();
}

}  // namespace
