// The engine's events on their way to its client, in the order they were
// raised. A client that reads slower than a scan raises them would make the
// progress events (the optional ids, one or more per link) pile up without
// end: past a limit of waiting events those are dropped, while every other
// event is always kept.
#pragma once

#include "platform/core/StdStr.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

class EventQueue
{
public:
    using Event = std::pair<int, CStdStr>;
    // Events of a few hundred bytes each: a few megabytes at the most.
    static constexpr std::size_t kDefaultProgressLimit = 16384;

    explicit EventQueue(std::size_t progressLimit = kDefaultProgressLimit) : m_progressLimit(progressLimit) {}

    // False when the event was dropped.
    bool push(int id, const CStdStr& text);
    // Waits for the next event; false once the queue has ended and is empty.
    bool pop(Event& event);
    // The waiting events are still handed out, then pop answers false.
    void end();
    std::size_t dropped() const;

private:
    const std::size_t m_progressLimit;
    mutable std::mutex m_lock;
    std::condition_variable m_queued;
    std::deque<Event> m_events;
    std::size_t m_dropped = 0;
    bool m_ending = false;
};
