// The monitor window's message and timer loop without a window: messages
// posted by number, timers by id that repeat until killed. The window half
// plugs a Qt adapter in; tests drive TestMonitorLoop on a manual clock, so
// the 200 ms tick and minute-long postponements run at once.
#pragma once

#include "platform/kernel/Clock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace kirva::monitor {

class MonitorLoopSink
{
public:
    virtual ~MonitorLoopSink() = default;
    virtual void OnTimer(unsigned id) = 0;
    virtual void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

class MonitorLoop
{
public:
    virtual ~MonitorLoop() = default;
    void setSink(MonitorLoopSink* sink) { m_sink = sink; }
    // Any thread may post; the message is handled on the loop's thread.
    virtual void post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Arming an armed id again restarts it with the new period.
    virtual void setTimer(unsigned id, unsigned periodMs) = 0;
    virtual void killTimer(unsigned id) = 0;
    virtual bool timerArmed(unsigned id) const = 0;

protected:
    MonitorLoopSink* m_sink = nullptr;
};

class TestMonitorLoop final : public MonitorLoop
{
public:
    explicit TestMonitorLoop(kernel::ManualClock& clock) : m_clock(clock) {}

    void post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void setTimer(unsigned id, unsigned periodMs) override;
    void killTimer(unsigned id) override;
    bool timerArmed(unsigned id) const override;
    // The period of an armed timer, or -1.
    long long timerPeriod(unsigned id) const;

    // Handles the posted messages, also those posted meanwhile; the clock stands.
    void runUntilIdle();
    // Moves the clock on by `ms`, firing each timer when its time comes (the
    // earlier due first, the lower id on a tie) and handling the messages
    // between firings.
    void advance(long long ms);

private:
    struct Timer
    {
        unsigned period = 0;
        std::uint64_t due = 0;
    };
    struct Message
    {
        unsigned number;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    kernel::ManualClock& m_clock;
    mutable std::mutex m_lock;
    std::deque<Message> m_messages;
    std::map<unsigned, Timer> m_timers;
};

}  // namespace kirva::monitor
