// CPacScriptEngine: one proxy auto-configuration script in a JavaScript
// interpreter of its own, run in a child process that serves one thread. The
// script sees the language, the usual proxy-script helper functions and
// nothing else: no files, no network; host names go through the helper table
// it was given, which the calling process answers. Every run of script code
// has a time limit and the heap a memory limit; a run that exceeds them fails.
// The limit holds whatever the script does, a long built-in call included:
// a child that is still busy at the limit is killed, and the next question
// starts a fresh one on the same script.
#pragma once

#include "pac/PacHostCallbacks.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace kirva::pac {

struct ScriptLimits
{
    // Time spent in script code per run (helper calls do not count).
    std::chrono::milliseconds time{3000};
    std::size_t memory = 32u << 20;  // bytes of the heap, and of the script file
    // The whole download of the script (the web access's time-out).
    std::chrono::milliseconds download{30000};
};

constexpr DWORD ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT = 12166;

class CPacScriptEngine
{
public:
    // Null when the interpreter cannot be started.
    static std::unique_ptr<CPacScriptEngine> create(const AutoProxyHelperFunctions& helpers, ScriptLimits limits);
    ~CPacScriptEngine();
    CPacScriptEngine(const CPacScriptEngine&) = delete;
    CPacScriptEngine& operator=(const CPacScriptEngine&) = delete;

    // Runs the script file, which must define FindProxyForURL. 0, else the
    // error code: 2 for a file that cannot be read, 12166 for a script that
    // fails, runs too long, needs too much memory or defines no FindProxyForURL.
    DWORD initialize(const std::string& scriptFile);
    // FindProxyForURL(url, host): true with its answer when it returned a
    // non-empty text.
    bool getProxyInfo(const std::string& url, const std::string& host, std::string& answer);
    // Whether the last run was stopped at the time limit.
    bool overran() const { return m_overran; }

    // The interpreter's side, in the child.
    struct Sandbox;

private:
    enum class Outcome { Done, Failed, Overran };

    CPacScriptEngine(const AutoProxyHelperFunctions& helpers, ScriptLimits limits)
        : m_helpers(helpers), m_limits(limits)
    {
    }
    // A child with the helpers set up; false when it could not be had.
    bool start();
    void stop();
    // Sends one question and serves the child's helper calls until it answers
    // or the time is up (then the child is killed).
    Outcome ask(char type, const std::string& payload, std::string& answer);

    const AutoProxyHelperFunctions& m_helpers;
    const ScriptLimits m_limits;
    pid_t m_child = -1;
    int m_socket = -1;
    std::string m_script;      // the text the child runs again after a restart
    bool m_initialized = false;
    bool m_overran = false;
};

}  // namespace kirva::pac
