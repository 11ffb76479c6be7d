#include "platform/kernel/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kirva::kernel {
namespace {

// One lock and one condition for all events: a wait-all must see and consume
// several events in one step, and the waits of the system are few.
std::mutex& EventLock()
{
    static std::mutex* lock = new std::mutex;  // events may outlive static destruction
    return *lock;
}

std::condition_variable& EventChanged()
{
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}

template <class Ready>
bool WaitUntilReady(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, Ready ready)
{
    if (timeoutMs == INFINITE) {
        EventChanged().wait(lock, ready);
        return true;
    }
    return EventChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    {
        std::lock_guard guard(EventLock());
        m_set = true;
    }
    EventChanged().notify_all();
}

void Event::Reset()
{
    std::lock_guard guard(EventLock());
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard guard(EventLock());
    return m_set;
}

DWORD Event::Wait(DWORD timeoutMs)
{
    WaitSet one;
    one.Add(*this);
    return one.Wait(false, timeoutMs);
}

std::size_t WaitSet::Add(Event& event)
{
    m_events.push_back(&event);
    return m_events.size() - 1;
}

DWORD WaitSet::Wait(bool waitAll, DWORD timeoutMs)
{
    if (m_events.empty())
        return WAIT_FAILED;
    std::unique_lock lock(EventLock());
    std::size_t index = 0;
    auto ready = [&] {
        if (waitAll) {
            for (const Event* e : m_events)
                if (!e->m_set)
                    return false;
            return true;
        }
        for (index = 0; index < m_events.size(); ++index)
            if (m_events[index]->m_set)
                return true;
        return false;
    };
    if (!WaitUntilReady(lock, timeoutMs, ready))
        return WAIT_TIMEOUT;
    if (waitAll) {
        for (Event* e : m_events)
            if (!e->m_manualReset)
                e->m_set = false;
        return WAIT_OBJECT_0;
    }
    if (!m_events[index]->m_manualReset)
        m_events[index]->m_set = false;
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

}  // namespace kirva::kernel
