// The real program Tarnoc on the offscreen platform: an event made in the
// registry store runs at its time and its row shows the run; a second start
// hands its request to the running monitor and ends.
#include "monitor/core/EventInfo.h"
#include "monitor/core/EventStore.h"
#include "monitor/core/Schedule.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kirva::monitor {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

class TarnocProgramTest : public ::testing::Test
{
protected:
    TarnocProgramTest()
    {
        rowLog = home.path() + "/rows.txt";
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("KIRVA_TARNOC_ROW_LOG", rowLog.c_str(), 1);
    }
    ~TarnocProgramTest() override
    {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::unsetenv("KIRVA_TARNOC_ROW_LOG");
    }
    pid_t Start(const std::vector<std::string>& switches = {})
    {
        std::vector<std::string> args{KIRVA_TARNOC_EXE};
        args.insert(args.end(), switches.begin(), switches.end());
        const pid_t pid = kirva::testing::Spawn(args);
        if (pid > 0)
            running.push_back(pid);
        return pid;
    }
    // The window line and the rows, once `done` holds for them (20 s at most).
    std::vector<std::vector<std::string>> WaitForRows(
        const std::function<bool(const std::vector<std::vector<std::string>>&)>& done)
    {
        std::vector<std::vector<std::string>> rows;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(rowLog);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            rows.clear();
            for (const std::string& line : Split(text, '\n'))
                rows.push_back(Split(line + "\t", '\t'));
            if (!rows.empty() && done(rows))
                return rows;
            std::this_thread::sleep_for(50ms);
        }
        return rows;
    }
    // A start that is to end by itself (a second instance): its exit status.
    int RunToEnd(const std::vector<std::string>& switches)
    {
        const pid_t pid = Start(switches);
        if (pid <= 0)
            return -1;
        std::erase(running, pid);
        return kirva::testing::ExitStatus(pid);
    }
    static void Store(CEventInfoList& list) { ASSERT_TRUE(SaveTasks(list, nullptr)); }

    kirva::testing::TempHome home;
    std::string rowLog;
    std::vector<pid_t> running;
};

TEST_F(TarnocProgramTest, AnEventOfTheStoreRunsAtItsTimeAndItsRowShowsTheRun)
{
    CEventInfoList list;
    CEventInfo event;
    event.type = CEventInfo::typeLaunch;
    event.name = "Touch a file";
    event.launchCommand.programPath = "/usr/bin/touch";
    event.launchCommand.arguments = home.path() + "/ran";
    event.scheduleKind = 3;
    event.scheduleTime = MonitorNow() + 2;
    list.AddTail(event);
    Store(list);
    ASSERT_GT(Start(), 0);
    // First the row as loaded: never run.
    auto rows = WaitForRows([](const auto& r) { return r.size() >= 2 && r[1].size() >= 7; });
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "Touch a file");
    EXPECT_EQ(rows[1][1], "/usr/bin/touch");
    EXPECT_EQ(rows[1][3], FormatEventTime(event.scheduleTime));
    // Then the run: its start and end in the row, its result in the store.
    rows = WaitForRows([](const auto& r) { return r.size() >= 2 && r[1].size() >= 7 && r[1][5] != "Never"; });
    ASSERT_GE(rows.size(), 2u);
    EXPECT_TRUE(std::ifstream(home.path() + "/ran").good());
    CEventInfoList stored;
    LoadTasks(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored.front().lastStart, 0);
    EXPECT_EQ(rows[1][4], FormatEventTime(stored.front().lastStart));
    EXPECT_EQ(rows[1][5], FormatEventTime(stored.front().lastEnd));
    EXPECT_NE(rows[1][6], "0") << "the row's image follows the result " << stored.front().lastResult;
}

TEST_F(TarnocProgramTest, ASecondStartForwardsRunLogEventToTheRunningMonitor)
{
    CEventInfoList list;
    CEventInfo check;
    check.type = CEventInfo::typeCheckServer;
    check.name = "Check";
    check.site.site = "http://127.0.0.1:1/";
    list.AddTail(check);
    CEventInfo logs;
    logs.type = CEventInfo::typeAnalyzeLogs;
    logs.name = "Logs";
    logs.site.site = "/var/log/site";
    list.AddTail(logs);
    Store(list);
    ASSERT_GT(Start({"/hide"}), 0);
    // Offscreen there is no tray: the hidden start is a minimised window.
    auto rows = WaitForRows([](const auto& r) { return r.size() >= 3 && r[0][1] == "minimised"; });
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "minimised");
    EXPECT_EQ(rows[2][7], "");
    // A second start with "/hide" ends and changes nothing.
    EXPECT_EQ(RunToEnd({"/hide"}), 0);
    EXPECT_EQ(RunToEnd({"/runlogevent"}), 0);
    rows = WaitForRows(
        [](const auto& r) { return r.size() >= 3 && r[0][1] == "normal" && r[2].size() >= 8 && r[2][7] == "selected"; });
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "normal");
    EXPECT_EQ(rows[1][7], "");
    EXPECT_EQ(rows[2][7], "selected");
}

TEST_F(TarnocProgramTest, ASecondStartWithSetupLogEventOpensTheEventEditor)
{
    ASSERT_GT(Start(), 0);
    auto rows = WaitForRows([](const auto& r) { return !r.empty() && r[0][0] == "window"; });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(RunToEnd({"/SetupLogEvent"}), 0);
    rows = WaitForRows([](const auto& r) { return r.size() >= 2 && r[1][0] == "modal"; });
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "modal");
    EXPECT_EQ(rows[1][1], "Preferences") << "the event editor's caption";
}

}  // namespace
}  // namespace kirva::monitor
