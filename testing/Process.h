// Child processes for tests: started with an argument vector (no shell),
// optionally with their standard output on a pipe, and waited for.
#pragma once

#include "testing/LogCapture.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kirva::testing {

// The argument vector posix_spawn takes, pointing into `args`.
inline std::vector<char*> ArgvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The child's pid (-1 when it cannot start); with `output` (and `errors`), the
// read end of a pipe carrying its standard output (standard error). Without
// `errors`, a descriptor `errorsTo` (a terminal's, say) is the child's
// standard error.
inline pid_t Spawn(std::vector<std::string> args, int* output = nullptr, int* errors = nullptr, int errorsTo = -1)
{
    std::vector<char*> argv = ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipes[2][2] = {{-1, -1}, {-1, -1}};
    int* ends[2] = {output, errors};
    for (int i = 0; i < 2; ++i)
        if (ends[i] && ::pipe(pipes[i]) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipes[i][1], i + 1);
            posix_spawn_file_actions_addclose(&actions, pipes[i][0]);
        }
    if (!errors && errorsTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorsTo, 2);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 2; ++i) {
        if (pipes[i][1] >= 0)
            ::close(pipes[i][1]);
        if (ends[i])
            *ends[i] = pipes[i][0];
    }
    return pid;
}

// Everything left to read from the descriptor, which is then closed.
inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    return text;
}

// What the descriptor carries until its end or until `limit` passed; it is
// then closed.
inline std::string ReadAllWithin(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (fd < 0 || left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0)
        ::close(fd);
    return text;
}

// The exit code after waiting without limit; -1 when a signal ended it.
inline int ExitStatus(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit code (128 + signal when a signal ended it), or -1 while the
// process still runs after `limit`.
inline int WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

// The exit code of a child that ends within `limit`; one that does not is
// killed and reaped, and -1 is answered.
inline int ExitWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const int code = pid > 0 ? WaitForExit(pid, limit) : -1;
    if (pid > 0 && code == -1) {
        ::kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(10));
    }
    return code;
}

// For a test of what a process does once only: the test running now runs
// again, alone, in this program started anew with `marker` set in its
// environment, and must pass there within `limit`.
inline void ExpectPassesInAFreshProcess(const char* marker, std::chrono::milliseconds limit)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ScopedEnvironment environment(marker, "1");
    int output = -1;
    const pid_t pid = Spawn(
        {program, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, &output);
    ASSERT_GT(pid, 0) << program;
    const std::string text = ReadAllWithin(output, limit);
    EXPECT_EQ(ExitWithin(pid, std::chrono::seconds(10)), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << "the test ran there\n" << text;
}

// Reaps the children that end within `limit` (a subreaper's orphaned
// grandchildren among them); true when none is left.
inline bool WaitForChildren(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid < 0)
            return true;  // no child at all
        if (pid == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

// The home of a test whose child processes (engine servers it activated)
// write into it while they end: it goes only after they have ended.
class TempHomeForChildren : public TempHome
{
public:
    ~TempHomeForChildren()
    {
        using namespace std::chrono_literals;
        EXPECT_TRUE(WaitForChildren(20s)) << "a child process outlived its test";
    }
};

}  // namespace kirva::testing
