// CPacScriptEngine: one proxy auto-configuration script in a JavaScript
// interpreter of its own (one heap, used by one thread at a time). The script
// sees the language, the usual proxy-script helper functions and nothing else:
// no files, no network; host names go through the helper table it was given.
// Every run of script code has a time limit and the heap a memory limit; a
// script that exceeds them fails that run.
#pragma once

#include "pac/PacHostCallbacks.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct duk_hthread;

namespace kirva::pac {

struct ScriptLimits
{
    // Time spent in script code per run (helper calls do not count).
    std::chrono::milliseconds time{3000};
    std::size_t memory = 32u << 20;  // bytes of the heap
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

    // Used by the interpreter's hooks.
    struct Sandbox;

private:
    CPacScriptEngine() = default;
    bool run(int (*body)(duk_hthread*, void*), void* data);

    std::unique_ptr<Sandbox> m_sandbox;
    duk_hthread* m_context = nullptr;
    bool m_initialized = false;
};

}  // namespace kirva::pac
