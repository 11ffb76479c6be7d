#include "scanner/server/ScannerQueue.h"

#include "common/runtime/KirvaRunTime.h"
#include "testing/LogCapture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::atomic<int> g_exitCode{-1};
void CatchExit(int code) { g_exitCode = code; }

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    return condition();
}

// One process-wide queue: the whole life of it, in order, from a process that
// has never queued an engine object.
void WholeLifeOfTheQueue()
{
    kirva::testing::TempHome home;
    ASSERT_TRUE(CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server"));
    kirva::testing::LogCapture log;
    CScannerQueue::setWatchdog(60, &CatchExit);

    CScannerQueue::do_normal_shutdown_();  // before any engine object
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Calling doNormalShutDown with uninitialized event HANDLE"));

    EXPECT_EQ(CScannerQueue::firstId(), 0u);
    EXPECT_FALSE(CScannerQueue::isFirst(1));
    CScannerQueue::queue(1);
    CScannerQueue::queue(2);
    EXPECT_TRUE(CScannerQueue::isFirst(1));
    EXPECT_FALSE(CScannerQueue::isFirst(2));
    CScannerQueue::unqueue(1);
    EXPECT_TRUE(CScannerQueue::isFirst(2));
    EXPECT_EQ(CScannerQueue::firstId(), 2u);

    // The last object goes and a new one comes within the grace time: no exit.
    CScannerQueue::unqueue(2);
    CScannerQueue::queue(3);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(g_exitCode, -1);

    // The last object goes and nothing ends the process: exit code 2.
    CScannerQueue::unqueue(3);
    ASSERT_TRUE(WaitFor([] { return g_exitCode == 2; }));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Application failed to shutdown within 10 seconds\nForcefully shutting down."));

    // A new first object starts a new watchdog; a normal end lets the process go.
    g_exitCode = -1;
    CScannerQueue::queue(4);
    CScannerQueue::unqueue(4);
    CScannerQueue::do_normal_shutdown_();
    ASSERT_TRUE(WaitFor([&] { return log.contains(kirva::log::TRACE, L"Application shutting down normally."); }));
    EXPECT_EQ(g_exitCode, -1);
    CScannerQueue::setWatchdog(10000, nullptr);
    CKirvaRunTime::StopRuntime();
}

// The life runs in a process of its own (the program started again for this
// test alone), since other tests of this program queue engine objects too.
// The child's failures go to its standard error, which the parent shows.
void WholeLifeInAChild()
{
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        WholeLifeOfTheQueue();
    }
    for (int n = 0; n < failures.size(); ++n) {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(n);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "?", failure.line_number(),
                     failure.summary());
    }
    std::exit(failures.size() == 0 ? 0 : 1);
}

TEST(ScannerQueue, FirstIdWorksAndTheWatchdogEndsAnIdleProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WholeLifeInAChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
