#include "platform/kernel/Clock.h"

#include <chrono>
#include <ctime>

namespace kirva::kernel {
namespace {

SystemClock g_systemClock;
std::atomic<Clock*> g_processClock{nullptr};

}  // namespace

std::uint64_t SystemClock::TickMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t SystemClock::EpochMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Clock& ProcessClock()
{
    Clock* clock = g_processClock.load(std::memory_order_acquire);
    return clock ? *clock : g_systemClock;
}

void SetProcessClock(Clock* clock) { g_processClock.store(clock, std::memory_order_release); }

LocalTime ToLocalTime(std::int64_t epochMs)
{
    std::int64_t seconds = epochMs / 1000;
    int millis = static_cast<int>(epochMs % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis};
}

std::int64_t FromLocalTime(const LocalTime& local)
{
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(::mktime(&tm)) * 1000 + local.millisecond;
}

}  // namespace kirva::kernel
