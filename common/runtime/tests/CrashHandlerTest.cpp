#include "ChildProcess.h"
#include "RunTimeFixture.h"

#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Clock.h"

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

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
    kirva::kernel::ManualClock& clock =
        useClock(kirva::kernel::FromLocalTime({2026, 12, 17, 2, 13, 1, 0}), kirva::kernel::SystemClock().TickMs());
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
    // The dump shows the names the threads have now.
    CKirvaRunTime::SetThreadName(workerId, L"Renamed");
    EXPECT_NE(GetApplicationStateText().find(kirva::fmt::Wide(L"[Renamed:%d][stateID:7]", workerId)), std::wstring::npos);
    CKirvaRunTime::RemoveThreadName(workerId);
    EXPECT_NE(GetApplicationStateText().find(kirva::fmt::Wide(L"[Thread:%d][stateID:7]", workerId)), std::wstring::npos);

    // The long step announced keeps the thread recent for about six seconds.
    clock.Advance(5900);
    EXPECT_FALSE(CrashState::allThreadsStaleFor(1000));
    clock.Advance(200);
    EXPECT_TRUE(CrashState::allThreadsStaleFor(1000));
}

TEST_F(RunTimeTest, OthersReadAStateWhileItsThreadKeepsChangingIt)
{
    ASSERT_TRUE(start());
    std::atomic<DWORD> workerId{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        CKirvaRunTime::SetThreadName(CurrentThreadId(), L"Fetcher");
        SetApplicationState(101, L"Getting connection");
        workerId = CurrentThreadId();
        for (int i = 0; !stop; ++i) {
            SetApplicationState(i % 2 ? 101 : 102, i % 2 ? L"Getting connection" : L"Opening the request");
            CrashState::touchThreadState(i % 2 ? 0 : 60000);
        }
        SetApplicationState(107, L"Retrieving HTTP return codes");
    });
    while (!workerId)
        std::this_thread::yield();
    const std::wregex line(kirva::fmt::Wide(L"\\[Fetcher:%d\\](\\[stateID:101\\]\\[Getting connection\\]|"
                                            L"\\[stateID:102\\]\\[Opening the request\\]), state changed:",
                                            workerId.load()));
    for (int i = 0; i < 200; ++i) {
        const int id = CrashState::getStateId(workerId);
        EXPECT_TRUE(id == 101 || id == 102) << id;
        // Now, or a minute on for the long step announced.
        const DWORD ticks = CrashState::getStateTicks(workerId);
        const auto ahead = static_cast<std::int32_t>(ticks - GetTickCount());
        EXPECT_TRUE(ahead > -10000 && ahead <= 60000) << ahead;
        const std::wstring text = GetApplicationStateText();
        EXPECT_TRUE(std::regex_search(text, line)) << kirva::WideToUtf8(text);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(CrashState::getStateId(workerId), 107);
    EXPECT_NE(GetApplicationStateText().find(
                  kirva::fmt::Wide(L"[Fetcher:%d][stateID:107][Retrieving HTTP return codes], state changed:", workerId.load())),
              std::wstring::npos);
    CKirvaRunTime::RemoveThreadName(workerId);  // a later thread may get its id
}

TEST_F(RunTimeTest, DumpKeepsOneLinePerThreadAfterThreadsCameAndWent)
{
    ASSERT_TRUE(start());
    std::mutex lock;
    std::map<DWORD, int> lastState;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, state = round * 8 + i] {
                SetApplicationState(state, L"Workflow step");
                std::lock_guard guard(lock);
                lastState[CurrentThreadId()] = state;
            });
        }
        for (auto& t : threads)
            t.join();
    }
    CStdStr expected = L"Application state:\n";
    for (const auto& [thread, state] : lastState)
        expected += kirva::fmt::Wide(L"[Thread:%d][stateID:%d][Workflow step], state changed:\n", thread, state);
    const std::wregex date(L"(changed:)[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    EXPECT_EQ(std::regex_replace(GetApplicationStateText(), date, L"$1\n"), expected);
}

TEST_F(RunTimeTest, StatesStartAfreshAfterTheCrashStateWasReleased)
{
    ASSERT_TRUE(start());
    SetApplicationState(5, L"before");
    ReleaseCrashHandler();
    EXPECT_EQ(CrashState::getStateId(), -1);
    SetApplicationState(6, L"after");
    EXPECT_EQ(CrashState::getStateId(), 6);
    const CStdStr text = GetApplicationStateText();
    EXPECT_EQ(text.find(L"before"), std::wstring::npos) << kirva::WideToUtf8(text);
    EXPECT_NE(text.find(kirva::fmt::Wide(L"[Thread:%d][stateID:6][after]", CurrentThreadId())), std::wstring::npos);
}

TEST_F(RunTimeTest, NotesOnTheSystemClockCarryTheTimeAndTickOfTheirChange)
{
    ASSERT_TRUE(start());
    // The requests' eight notes, as a worker makes them one after the other.
    for (int id = 100; id <= 107; ++id)
        SetApplicationState(id, kirva::fmt::Wide(L"CWebIO::requestResource() - step %d", id));
    const DWORD after = GetTickCount();
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(CrashState::getStateId(), 107);
    const DWORD ticks = CrashState::getStateTicks();
    EXPECT_LE(static_cast<std::int32_t>(ticks - after), 0);
    EXPECT_LT(after - ticks, 1000u);
    // Not stale for a hung-thread monitor that waits a few seconds.
    EXPECT_FALSE(CrashState::allThreadsStaleFor(3000));
    const std::string text = kirva::WideToUtf8(GetApplicationStateText());
    const std::regex line(kirva::fmt::Narrow("\\[Thread:%d\\]\\[stateID:107\\]\\[CWebIO::requestResource\\(\\) - step "
                                             "107\\], state changed:(.*)\n",
                                             static_cast<int>(CurrentThreadId())));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, line)) << text;
    // The date is that of the second the note was made in (or the one before, on a boundary).
    auto dateOf = [](std::time_t seconds) {
        std::tm local{};
        localtime_r(&seconds, &local);
        char buffer[32] = {};
        asctime_r(&local, buffer);
        return std::string(buffer, 24);
    };
    EXPECT_TRUE(match[1] == dateOf(now) || match[1] == dateOf(now - 1)) << match[1] << " against " << dateOf(now);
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
