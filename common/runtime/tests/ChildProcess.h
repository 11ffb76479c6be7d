// Starts the run-time test helper in a child process (argument vector, no
// shell) and waits for it.
#pragma once

#include "testing/Process.h"

#include <string>
#include <vector>

namespace kirva::testing {

class ChildProcess
{
public:
    // With `readOutput` the child's standard output comes through readLine.
    explicit ChildProcess(std::vector<std::string> args, bool readOutput = false)
    {
        args.insert(args.begin(), KIRVA_RUNTIME_HELPER);
        m_pid = Spawn(std::move(args), readOutput ? &m_out : nullptr);
    }
    ~ChildProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string readLine()
    {
        std::string line;
        char c;
        while (m_out >= 0 && ::read(m_out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    void kill() { ::kill(m_pid, SIGKILL); }
    // The exit code, or -signal when a signal ended the child.
    int wait()
    {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return -1000;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
};

}  // namespace kirva::testing
