#include "monitor/core/MonitorLoop.h"

namespace kirva::monitor {

void TestMonitorLoop::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(m_lock);
    m_messages.push_back({message, wParam, lParam});
}

void TestMonitorLoop::setTimer(unsigned id, unsigned periodMs)
{
    std::lock_guard lock(m_lock);
    m_timers[id] = {periodMs, m_clock.TickMs() + periodMs};
}

void TestMonitorLoop::killTimer(unsigned id)
{
    std::lock_guard lock(m_lock);
    m_timers.erase(id);
}

bool TestMonitorLoop::timerArmed(unsigned id) const
{
    std::lock_guard lock(m_lock);
    return m_timers.count(id) != 0;
}

long long TestMonitorLoop::timerPeriod(unsigned id) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_timers.find(id);
    return found == m_timers.end() ? -1 : static_cast<long long>(found->second.period);
}

void TestMonitorLoop::runUntilIdle()
{
    for (;;) {
        Message message{};
        {
            std::lock_guard lock(m_lock);
            if (m_messages.empty())
                return;
            message = m_messages.front();
            m_messages.pop_front();
        }
        if (m_sink)
            m_sink->OnMessage(message.number, message.wParam, message.lParam);
    }
}

void TestMonitorLoop::advance(long long ms)
{
    const std::uint64_t end = m_clock.TickMs() + static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
    runUntilIdle();
    for (;;) {
        unsigned id = 0;
        bool found = false;
        std::uint64_t due = 0;
        {
            std::lock_guard lock(m_lock);
            for (const auto& [timerId, timer] : m_timers)
                if (timer.due <= end && (!found || timer.due < due)) {
                    found = true;
                    id = timerId;
                    due = timer.due;
                }
            if (found) {
                auto& timer = m_timers[id];
                // A zero period would fire forever within one step.
                timer.due = due + (timer.period == 0 ? 1 : timer.period);
            }
        }
        if (!found)
            break;
        if (due > m_clock.TickMs())
            m_clock.Advance(static_cast<std::int64_t>(due - m_clock.TickMs()));
        if (m_sink)
            m_sink->OnTimer(id);
        runUntilIdle();
    }
    if (end > m_clock.TickMs())
        m_clock.Advance(static_cast<std::int64_t>(end - m_clock.TickMs()));
}

}  // namespace kirva::monitor
