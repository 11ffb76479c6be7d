#include "scanner/server/ScannerQueue.h"

#include "common/runtime/KirvaRunTime.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// One process-wide queue: the whole life of it in one test, in order.
TEST(ScannerQueue, FirstIdWorksAndTheWatchdogEndsAnIdleProcess)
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

}  // namespace
