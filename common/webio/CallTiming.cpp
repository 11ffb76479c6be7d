#include "common/webio/CallTiming.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/runtime/kirvathreads.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace {

struct Calls
{
    unsigned count = 0;
    double seconds = 0.0;
};

std::mutex g_lock;
std::map<CStdStr, std::map<DWORD, Calls>>& Table()
{
    static std::map<CStdStr, std::map<DWORD, Calls>> table;
    return table;
}

CCallTiming::Stamp SystemClock()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return {now / 1000, static_cast<int>(now % 1000)};
}

std::atomic<CCallTiming::Clock> g_clock{&SystemClock};

}  // namespace

CCallTiming::CCallTiming(const wchar_t* name, bool printOnEnd)
    : m_start(g_clock.load()()), m_name(name ? name : L""), m_printOnEnd(printOnEnd)
{
}

CCallTiming::CCallTiming(unsigned resourceId, bool printOnEnd) : m_start(g_clock.load()()), m_printOnEnd(printOnEnd)
{
    m_name = ResourceTString(resourceId).str();
}

CCallTiming::~CCallTiming()
{
    const Stamp end = g_clock.load()();
    const double elapsed =
        static_cast<double>(end.seconds - m_start.seconds) + (end.milliseconds - m_start.milliseconds) * 0.001;
    {
        std::lock_guard lock(g_lock);
        Calls& calls = Table()[m_name][CurrentThreadId()];
        calls.count += 1;
        calls.seconds += elapsed;
    }
    if (m_printOnEnd)
        dumpStatistics();
}

CStdStr CCallTiming::statisticsText()
{
    std::lock_guard lock(g_lock);
    CStdStr text;
    for (const auto& [name, threads] : Table()) {
        text += kirva::fmt::Wide(L"\nThread Calls-- TimeIn(s) Time/call    -- %s\n", name);
        unsigned allCalls = 0;
        double allSeconds = 0.0;
        for (const auto& [thread, calls] : threads) {
            text += kirva::fmt::Wide(L"%6d %7d %9.3f %9.3f\n", thread, calls.count, calls.seconds,
                                     calls.seconds / calls.count);
            allCalls += calls.count;
            allSeconds += calls.seconds;
        }
        if (threads.size() > 1)
            text += kirva::fmt::Wide(L"total: %7d %9.3f %9.3f\n", allCalls, allSeconds, allSeconds / allCalls);
    }
    return text;
}

void CCallTiming::dumpStatistics()
{
    CKirvaRunTime::WriteText(kirva::log::WARNING, kirva::log::CAT_ALL, statisticsText());
}

void CCallTiming::setClock(Clock clock)
{
    g_clock = clock ? clock : &SystemClock;
}
