#include "scanner/server/EventQueue.h"

#include "scanner/server/EngineEvents.h"

bool EventQueue::push(int id, const CStdStr& text)
{
    {
        std::lock_guard guard(m_lock);
        if (id >= kFirstOptionalEvent && m_events.size() >= m_progressLimit) {
            ++m_dropped;
            return false;
        }
        m_events.emplace_back(id, text);
    }
    m_queued.notify_one();
    return true;
}

bool EventQueue::pop(Event& event)
{
    std::unique_lock lock(m_lock);
    m_queued.wait(lock, [&] { return m_ending || !m_events.empty(); });
    if (m_events.empty())
        return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

void EventQueue::end()
{
    {
        std::lock_guard guard(m_lock);
        m_ending = true;
    }
    m_queued.notify_all();
}

std::size_t EventQueue::dropped() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}
