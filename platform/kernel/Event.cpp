#include "platform/kernel/Event.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace kirva::kernel {
namespace {

// One lock for all events: a wait-all must see and consume several events in
// one step. Each blocked wait has its own condition, registered with its
// events, so that a change wakes only the threads that wait for that event
// (one shared condition woke every waiting thread of the process on each
// change, and its broadcast waited for all of them to be scheduled).
std::mutex& EventLock()
{
    static std::mutex* lock = new std::mutex;  // events may outlive static destruction
    return *lock;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    std::vector<std::shared_ptr<std::condition_variable>> waiters;
    {
        std::lock_guard guard(EventLock());
        // Set already: whoever waits for it was woken when it was set.
        if (m_set)
            return;
        m_set = true;
        waiters = m_waiters;
    }
    // Woken after the lock is free, so that a woken thread does not find it held.
    for (const auto& waiter : waiters)
        waiter->notify_one();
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

void WaitSet::takeTurnsFrom(std::size_t first)
{
    m_nTurnsFrom = first;
    m_nNextTurn = 0;
}

std::size_t WaitSet::inTurn(std::size_t place) const
{
    if (place < m_nTurnsFrom || m_nTurnsFrom >= m_events.size())
        return place;
    const std::size_t turns = m_events.size() - m_nTurnsFrom;
    return m_nTurnsFrom + (place - m_nTurnsFrom + m_nNextTurn) % turns;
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
        for (std::size_t place = 0; place < m_events.size(); ++place) {
            index = inTurn(place);
            if (m_events[index]->m_set)
                return true;
        }
        return false;
    };
    if (!ready()) {
        if (timeoutMs == 0)
            return WAIT_TIMEOUT;
        // Registered with every event of the set while it blocks.
        struct Registration
        {
            std::vector<Event*>& events;
            std::shared_ptr<std::condition_variable> changed;
            ~Registration()
            {
                for (Event* e : events)
                    std::erase(e->m_waiters, changed);
            }
        } waiting{m_events, std::make_shared<std::condition_variable>()};
        for (Event* e : m_events)
            e->m_waiters.push_back(waiting.changed);
        bool signalled = true;
        if (timeoutMs == INFINITE)
            waiting.changed->wait(lock, ready);
        else
            signalled = waiting.changed->wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        if (!signalled)
            return WAIT_TIMEOUT;
    }
    if (waitAll) {
        for (Event* e : m_events)
            if (!e->m_manualReset)
                e->m_set = false;
        return WAIT_OBJECT_0;
    }
    if (!m_events[index]->m_manualReset)
        m_events[index]->m_set = false;
    if (index >= m_nTurnsFrom && m_nTurnsFrom < m_events.size())
        m_nNextTurn = (index - m_nTurnsFrom + 1) % (m_events.size() - m_nTurnsFrom);
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

}  // namespace kirva::kernel
