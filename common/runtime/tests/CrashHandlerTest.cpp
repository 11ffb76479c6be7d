#include "ChildProcess.h"
#include "RunTimeFixture.h"

#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Clock.h"

#include <regex>
#include <thread>

using namespace kirva::testing;

namespace {

class CrashingChild : public RunTimeTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CrashingChild, LeavesTheApplicationStatesAndExitsWith3)
{
    ChildProcess child({"crash", GetParam()});
    EXPECT_EQ(child.wait(), 3);
    const std::string text = ReadFile(m_home.path() + "/runtime_test_helper_ragnarok.log");
    EXPECT_EQ(text.rfind("Application state:\n", 0), 0u) << text;
    const std::regex date(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n)");
    const std::regex worker(R"(\[Fetcher:\d+\]\[stateID:101\]\[CWebIO::requestResource\(\) - Getting connection\], state changed:)");
    const std::regex main(R"(\[Thread:\d+\]\[stateID:1\]\[main waiting\], state changed:)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, worker)) << text;
    EXPECT_TRUE(std::regex_search(m.suffix().first, text.cend(), date)) << text;
    EXPECT_TRUE(std::regex_search(text, main)) << text;
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashingChild, ::testing::Values("terminate", "fault", "abort"));

TEST_F(RunTimeTest, ApplicationStatesOfThreads)
{
    ASSERT_TRUE(start());
    kirva::kernel::ManualClock clock(kirva::kernel::FromLocalTime({2026, 12, 17, 2, 13, 1, 0}),
                                     kirva::kernel::SystemClock().TickMs());
    kirva::kernel::SetProcessClock(&clock);
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = CurrentThreadId();
        EXPECT_EQ(CrashState::getStateId(), -1);
        EXPECT_EQ(CrashState::getStateTicks(), 0u);
        CKirvaRunTime::SetThreadName(workerId, L"Parser");
        SetApplicationState(7, L"Parsing page");
        CrashState::touchThreadState(5000);
    });
    worker.join();
    EXPECT_EQ(CrashState::getStateId(workerId), 7);
    EXPECT_EQ(CrashState::getStateTicks(workerId), GetTickCount() + 5000);
    EXPECT_NE(GetApplicationStateText().find(kirva::fmt::Wide(
                  L"[Parser:%d][stateID:7][Parsing page], state changed:Thu Dec 17 02:13:01 2026\n", workerId)),
              std::wstring::npos);

    // The long step announced keeps the thread recent for about six seconds.
    clock.Advance(5900);
    EXPECT_FALSE(CrashState::allThreadsStaleFor(1000));
    clock.Advance(200);
    EXPECT_TRUE(CrashState::allThreadsStaleFor(1000));
    kirva::kernel::SetProcessClock(nullptr);
}

TEST(Win32Exception, TextsByCode)
{
    EXPECT_STREQ(win32_exception(0xC0000005, nullptr).what(), "Win32 Exception: Access violation");
    EXPECT_STREQ(win32_exception(0xC0000094, nullptr).what(), "Win32 Exception: Division by zero");
    EXPECT_STREQ(win32_exception(0xC000008E, nullptr).what(), "Win32 Exception: Division by zero");
    EXPECT_STREQ(win32_exception(0xC00000FD, nullptr).what(), "Win32 exception");
    const int here = 0;
    EXPECT_EQ(win32_exception(5, &here).where(), &here);
}

TEST_F(RunTimeTest, FilterResultFollowsTheFlags)
{
    settings().setString(L"RunTimeOutput", L"logger");
    ASSERT_TRUE(start());
    LogCapture capture;
    EXPECT_EQ(CrashHandlerExceptionFilter({0xC0000005, 1, nullptr}), EXCEPTION_EXECUTE_HANDLER);
    EXPECT_TRUE(capture.contains(kirva::log::WARNING, L"Calling CrashHandlerExceptionFilter()\nException: 3221225477\nFlag: 1"));
    EXPECT_TRUE(capture.contains(kirva::log::WARNING, L"Application state:\n"));
    EXPECT_EQ(CrashHandlerExceptionFilter({0xC0000005, 0, nullptr}), EXCEPTION_CONTINUE_SEARCH);
}

}  // namespace
