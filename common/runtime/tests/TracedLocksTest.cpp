#include "ChildProcess.h"
#include "RunTimeFixture.h"

#include "common/runtime/kirvathreads.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kirva::testing;
using kirva::log::ERROR;
using kirva::log::TRACE;
using kirva::log::WARNING;

namespace {

CStdStr Hex(const void* p) { return kirva::fmt::Wide(L"%X", reinterpret_cast<std::uintptr_t>(p)); }

TEST(TracedSection, NamesCarryTheAddress)
{
    TCriticalSection named(L"Store");
    TCriticalSection unnamed;
    EXPECT_EQ(named.name(), L"Store - " + Hex(&named));
    EXPECT_EQ(unnamed.name(), L"Critical section ID  " + Hex(&unnamed));
    EXPECT_FALSE(named.traced());
}

TEST(TracedSection, CountsLevelsAndRefusesAReleaseTooMany)
{
    LogCapture capture;
    TCriticalSection section(L"Counted");
    for (int i = 0; i < 3; ++i)
        section.lock();
    EXPECT_EQ(section.lockCount(), 3);
    EXPECT_EQ(section.owner(), CurrentThreadId());
    section.unlock_();
    section.unlock_();
    EXPECT_EQ(section.owner(), CurrentThreadId());
    section.unlock_();
    EXPECT_EQ(section.owner(), 0u);
    EXPECT_FALSE(capture.containsError(L"refcount"));
    section.unlock_();
    EXPECT_TRUE(capture.containsError(L"unlock_() called on critical section with a refcount of 0!"));
    EXPECT_EQ(section.lockCount(), 0);
    section.unlockAt(L"store.cpp", 12);
    EXPECT_TRUE(capture.containsError(L"File: store.cpp - Line: 12\nunlock_() called on critical section with a refcount of 0!"));
}

TEST(TracedSection, DumpsHeldSections)
{
    EXPECT_EQ(TCriticalSection::dumpAll(), L"None.");
    TCriticalSection section(L"Held");
    EXPECT_EQ(section.dump(false), L"TCriticalSection " + section.name() + L": - Not owned - Locks(0)");
    EXPECT_EQ(section.dump(true), L"");
    TCriticalSectionLock lock(section, __FILE__, __LINE__);
    section.lock();
    const DWORD me = CurrentThreadId();
    const CStdStr line = kirva::fmt::Wide(L"TCriticalSection %s: Thread %u (%X) Locks(2)", section.name(), me, me);
    EXPECT_EQ(section.dump(true), line);
    EXPECT_EQ(TCriticalSection::dumpAll(), line + L"\n");
    section.unlock_();
}

TEST(TracedSection, ReleaseByAnotherThreadIsReportedAndDone)
{
    LogCapture capture;
    TCriticalSection section(L"Shared");
    section.lock();
    const DWORD owner = CurrentThreadId();
    std::thread([&] { section.unlock_(); }).join();
    EXPECT_EQ(section.lockCount(), 0);
    EXPECT_TRUE(capture.contains(WARNING, L"unlocked section \"" + section.name() +
                                              CStdStr(kirva::fmt::Wide(L"\" owned by thread %u", owner))));
}

TEST(TracedSectionLock, ReleasesOnceAndOnEveryExit)
{
    TCriticalSection section(L"Scoped");
    {
        TCriticalSectionLock lock(section);
        EXPECT_EQ(section.lockCount(), 1);
        lock.unlock();
        EXPECT_EQ(section.lockCount(), 0);
        lock.unlock();
    }
    try {
        TCriticalSectionLock lock(section, __FILE__, __LINE__);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(section.lockCount(), 0);
}

TEST_F(RunTimeTest, TraceFlagChangedWhileRunningReachesTheNextSection)
{
    CRegistry flags(L"Software\\KIRVA Software Inc.\\Debug Keys\\CriticalSection");
    EXPECT_FALSE(TCriticalSection(L"recordCs").traced());
    flags.setDword(L"recordCs", 1);
    EXPECT_TRUE(TCriticalSection(L"recordCs").traced());
    EXPECT_TRUE(TCriticalSection(L"recordCs").traced());
    EXPECT_FALSE(TCriticalSection(L"otherCs").traced());
    flags.setDword(L"recordCs", 0);
    EXPECT_FALSE(TCriticalSection(L"recordCs").traced());
}

TEST_F(RunTimeTest, TraceFlagComesFromTheFirst32CharactersOfTheName)
{
    const wchar_t* name = L"0123456789abcdefghijklmnopqrstuvwxyz0123";  // 40 characters
    CRegistry(L"Software\\KIRVA Software Inc.\\Debug Keys\\CriticalSection")
        .setDword(L"0123456789abcdefghijklmnopqrstuv", 1);
    useLogFile(16, 16);
    ASSERT_TRUE(start());
    TCriticalSection section(name);
    ASSERT_TRUE(section.traced());
    LogCapture capture;
    const DWORD me = CurrentThreadId();
    section.lockTraced();
    EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"Thread %u successfully locked 1 time(s) section \"%s\"", me,
                                                         section.name())));
    section.lockAt(L"a.cpp", 7);
    EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"File: a.cpp - Line: 7\nThread %u successfully locked 2 time(s)", me)));
    section.unlockAt(L"a.cpp", 9);
    EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"File: a.cpp - Line: 9\nThread %u Unlocked section \"%s\" owned by thread %u which now has 1 locks on it",
                                                         me, section.name(), me)));
    {
        // A scoped lock names its place in narrow text; the trace shows it all the same.
        TCriticalSectionLock scoped(section, "b.cpp", 5);
        EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"File: b.cpp - Line: 5\nThread %u successfully locked 2 time(s)", me)));
    }
    EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"File: b.cpp - Line: 5\nThread %u Unlocked section \"%s\" owned by thread %u which now has 1 locks on it",
                                                         me, section.name(), me)));
    EXPECT_TRUE(section.tryLockTraced());
    EXPECT_TRUE(capture.contains(TRACE, kirva::fmt::Wide(L"Thread %u tried and successfully locked section \"%s\" - and holds 2 locks on it",
                                                         me, section.name())));

    // Another thread waits: the wait and the delay are reported.
    std::atomic<bool> waiting{false};
    std::thread other([&] {
        waiting = true;
        section.lock();
        section.unlock_();
    });
    while (!waiting)
        std::this_thread::yield();
    while (!capture.contains(WARNING, L"is waiting for section " + section.name() + CStdStr(kirva::fmt::Wide(L" currently owned by %u", me))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    section.unlock_();
    section.unlock_();
    other.join();
    EXPECT_TRUE(capture.contains(WARNING, L" was delayed "));
    TCriticalSection untraced(L"0123456789abcdefghijklmnopqrstu");  // 31 characters
    EXPECT_FALSE(untraced.traced());
}

TEST_F(RunTimeTest, TryLockFailsWhileAnotherThreadHolds)
{
    ASSERT_TRUE(start());
    TCriticalSection section(L"Tried");
    section.lock();
    bool other = true;
    std::thread([&] { other = section.tryLock(); }).join();
    EXPECT_FALSE(other);
    EXPECT_TRUE(section.tryLock());
    EXPECT_EQ(section.lockCount(), 2);
    section.releaseAll();
    EXPECT_EQ(section.lockCount(), 0);
}

struct Held
{
    TCriticalSection* a;
    TCriticalSection* b;
    std::atomic<bool>* go;
};

DWORD HoldTwoSections(void* argument)
{
    auto* held = static_cast<Held*>(argument);
    held->a->lock();
    held->b->lock();
    while (!*held->go)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 42;
}

TEST(Thread, CloseReleasesTheLocksOfAnEndedThread)
{
    LogCapture capture;
    TCriticalSection a(L"First"), b(L"Second");
    std::atomic<bool> go{false};
    Held held{&a, &b, &go};
    TThread thread(HoldTwoSections, &held);
    ASSERT_TRUE(thread.start());
    while (b.lockCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread.isActive());
    EXPECT_FALSE(thread.close());
    EXPECT_TRUE(capture.contains(WARNING, kirva::fmt::Wide(L"Someone tried to close a thread that is still active: %u",
                                                           thread.threadId())));
    EXPECT_EQ(a.lockCount(), 1);
    go = true;
    EXPECT_EQ(thread.waitForThreadToFinish(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(thread.getExitCode(), 42u);
    EXPECT_TRUE(thread.close());
    EXPECT_EQ(a.lockCount(), 0);
    EXPECT_EQ(b.lockCount(), 0);
    for (auto* s : {&a, &b})
        EXPECT_TRUE(capture.contains(WARNING, kirva::fmt::Wide(L"TCriticalSection::releaseLocksOfThread - Releasing CS Lock(%u): %s",
                                                               thread.threadId(), s->name())));
    EXPECT_TRUE(thread.close());
}

DWORD Mark(void* argument)
{
    *static_cast<std::atomic<bool>*>(argument) = true;
    return 0;
}

TEST(Thread, SuspendedStartWaitsForResume)
{
    std::atomic<bool> ran{false};
    TThread thread(Mark, &ran);
    ASSERT_TRUE(thread.start(true));
    EXPECT_TRUE(thread.isSuspended());
    EXPECT_EQ(thread.waitForThreadToFinish(30), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    thread.resume();
    EXPECT_FALSE(thread.isSuspended());
    EXPECT_EQ(thread.waitForThreadToFinish(INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    thread.suspend();  // ended: nothing happens
    EXPECT_FALSE(thread.isSuspended());
    thread.resume();
    EXPECT_FALSE(thread.isSuspended());
}

TEST(Thread, WithoutAThread)
{
    LogCapture capture;
    TThread thread(Mark, nullptr);
    EXPECT_EQ(thread.getExitCode(), 27238u);
    EXPECT_TRUE(capture.contains(WARNING, L"Failed to get thread exit code:\n"));
    EXPECT_EQ(thread.waitForThreadToFinish(10), WAIT_FAILED);
    EXPECT_TRUE(capture.containsError(L"waitForThreadToFinish() failed:\n"));
    EXPECT_TRUE(thread.close());
}

TEST(Mutex, EmptyNameThrowsBeforeAnythingIsMade)
{
    TempHome home;
    LogCapture capture;
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
        try {
            TMutex mutex(name);
            FAIL() << "no exception";
        } catch (const CKirvaRunTime::CRuntimeException& e) {
            EXPECT_EQ(e.message(), L"NULL or empty name passed to TMutex::TMutex()");
        }
    }
    EXPECT_TRUE(capture.containsError(L"NULL or empty name passed to TMutex::TMutex()"));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/run"));
}

TEST(Mutex, ThreadsOfOneProcessExcludeEachOther)
{
    TempHome home;
    TMutex mine(L"KIRVAThreadMutex");
    ASSERT_EQ(mine.lock(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(mine.lock(0), WAIT_OBJECT_0);  // recursive for the owner
    DWORD other = 0;
    std::thread([&] { other = mine.lock(30); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    mine.unlock();
    std::thread([&] {
        TMutex second(L"KIRVAThreadMutex");
        other = second.lock(30);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);  // still held once
}

TEST(Mutex, AcrossProcessesTimesOutThenIsAbandonedWhenTheHolderDies)
{
    TempHome home;
    LogCapture capture;
    ChildProcess holder({"hold-mutex", "KIRVAQueueMutex"}, true);
    ASSERT_EQ(holder.readLine(), "held");
    TMutex mutex(L"KIRVAQueueMutex");
    EXPECT_TRUE(capture.contains(TRACE, L"Mutex named \"KIRVAQueueMutex\" already exists"));
    EXPECT_EQ(mutex.lock(100), WAIT_TIMEOUT);
    EXPECT_TRUE(capture.contains(TRACE, L"Timed out (100 ms) trying to acquire ownership of mutex KIRVAQueueMutex"));
    EXPECT_FALSE(mutex.owned());
    holder.kill();
    holder.wait();
    EXPECT_EQ(mutex.lock(2000), WAIT_ABANDONED);
    EXPECT_TRUE(mutex.owned());
    EXPECT_TRUE(capture.contains(TRACE, L"Acquired ownership of mutex KIRVAQueueMutex"));
    mutex.unlock();
    EXPECT_TRUE(capture.contains(TRACE, L"Released ownership of mutex KIRVAQueueMutex"));
    EXPECT_EQ(mutex.lock(0), WAIT_OBJECT_0);  // released properly this time
}

}  // namespace
