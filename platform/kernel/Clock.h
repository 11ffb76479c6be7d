// The clocks of the process. Everything that reads the time (log headers and
// file names, tick counts of application states, time-outs measured in ticks)
// goes through the process clock, so tests can put a manual clock in its place.
#pragma once

#include <atomic>
#include <cstdint>

namespace kirva::kernel {

// Local calendar time with milliseconds.
struct LocalTime
{
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t TickMs() = 0;
    // Wall time: milliseconds since 1970-01-01 UTC.
    virtual std::int64_t EpochMs() = 0;
};

// Real time.
class SystemClock final : public Clock
{
public:
    std::uint64_t TickMs() override;
    std::int64_t EpochMs() override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(std::int64_t epochMs = 0, std::uint64_t tickMs = 0) : m_epoch(epochMs), m_tick(tickMs) {}
    std::uint64_t TickMs() override { return m_tick.load(); }
    std::int64_t EpochMs() override { return m_epoch.load(); }
    void Advance(std::int64_t ms)
    {
        m_tick += static_cast<std::uint64_t>(ms);
        m_epoch += ms;
    }
    void SetEpochMs(std::int64_t ms) { m_epoch = ms; }

private:
    std::atomic<std::int64_t> m_epoch;
    std::atomic<std::uint64_t> m_tick;
};

// The process clock (the system clock unless one was set).
Clock& ProcessClock();
// Null puts the system clock back. The clock must outlive its use.
void SetProcessClock(Clock* clock);

// Local time of an epoch time (milliseconds since 1970 UTC).
LocalTime ToLocalTime(std::int64_t epochMs);
// Epoch milliseconds of a local time (for tests that want a fixed local date).
std::int64_t FromLocalTime(const LocalTime& local);

}  // namespace kirva::kernel
