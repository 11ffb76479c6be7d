// Events of one process with the Windows semantics: a manual-reset event stays
// signalled until reset and releases every waiter; an auto-reset event
// releases one waiter and resets itself. A wait set waits for any or for all
// of several events and reports the index of the one that ended the wait.
#pragma once

#include "platform/core/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <vector>

namespace kirva::kernel {

class Event
{
public:
    explicit Event(bool manualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool manualReset() const { return m_manualReset; }
    // WAIT_OBJECT_0 or WAIT_TIMEOUT (INFINITE waits without limit).
    DWORD Wait(DWORD timeoutMs);

private:
    friend class WaitSet;
    const bool m_manualReset;
    bool m_set;
    // The conditions of the waits now blocked on this event: a change wakes
    // only the threads that wait for it. Shared, so that a condition outlives
    // its wait until a Set that saw it has notified it.
    std::vector<std::shared_ptr<std::condition_variable>> m_waiters;
};

class WaitSet
{
public:
    // Returns the index of the event in the set.
    std::size_t Add(Event& event);
    std::size_t size() const { return m_events.size(); }
    // Wait-any: WAIT_OBJECT_0 + the lowest index of a signalled event.
    // Wait-all: WAIT_OBJECT_0 once every event is signalled at the same time.
    // WAIT_TIMEOUT when the time ran out, WAIT_FAILED for an empty set.
    // Auto-reset events that ended the wait are reset.
    DWORD Wait(bool waitAll, DWORD timeoutMs);
    // From now on the events from index `first` on take turns in a wait-any:
    // the scan for a signalled one starts after the one that ended the last
    // wait, so that an event is not served only while those before it are
    // quiet. The events before `first` keep their priority.
    void takeTurnsFrom(std::size_t first);

private:
    // The index of the event looked at in place `place` of a wait-any.
    std::size_t inTurn(std::size_t place) const;
    std::vector<Event*> m_events;
    std::size_t m_nTurnsFrom = static_cast<std::size_t>(-1);
    std::size_t m_nNextTurn = 0;  // an offset among the events that take turns
};

}  // namespace kirva::kernel
