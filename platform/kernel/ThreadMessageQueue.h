// Thread message queues with the Windows rules the player's threads rely on:
// a thread has a queue once it made one, PostThreadMessage to an unknown or
// ended thread fails, a wait covers several events and the queue at once, and
// a thread timer puts WM_TIMER into its own thread's queue.
//
// A message owns its text and its record: whatever the sender puts there is
// moved into the queue and freed with the message by the receiver, so a
// sender never has to keep a buffer alive until the message is read.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/kernel/Event.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kirva::kernel {

using MessageParam = std::uintptr_t;

inline constexpr UINT kWmQuit = 0x0012;
inline constexpr UINT kWmTimer = 0x0113;
inline constexpr UINT kWmUser = 0x0400;

struct ThreadMessage
{
    UINT message = 0;
    MessageParam wParam = 0;
    MessageParam lParam = 0;
    std::wstring text;             // owned by the message
    std::shared_ptr<void> record;  // owned by the message
};

// The calling thread's id as the queues know it (the kernel's thread id).
DWORD CurrentThreadId();

class ThreadMessageQueue;
// Called on the timer's thread, from DispatchMessage of its WM_TIMER.
using TimerProc = std::function<void(MessageParam timerId)>;

// One thread's queue. Made by the thread itself and alive while the object is:
// posts to its id fail once it is gone.
class ThreadMessageQueue
{
public:
    ThreadMessageQueue();
    ~ThreadMessageQueue();
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    DWORD threadId() const { return m_threadId; }
    // The queue of the calling thread, or null when it made none.
    static ThreadMessageQueue* Current();

    // Blocks for the next message; false for WM_QUIT.
    bool GetMessage(ThreadMessage& message);
    // Takes the next message when there is one.
    bool PeekMessage(ThreadMessage& message);
    // WM_TIMER of a timer with a procedure runs it; every other message is left
    // to the caller (there are no windows to send it to).
    void DispatchMessage(const ThreadMessage& message);

    // Waits until one of `events` is set (WAIT_OBJECT_0 + its index) or the
    // queue holds a message, also one that was there before the call
    // (WAIT_OBJECT_0 + events.size()); WAIT_TIMEOUT when the time ran out.
    DWORD MsgWaitForMultipleObjects(const std::vector<Event*>& events, DWORD timeoutMs);

    // A timer of this thread that queues WM_TIMER (wParam = its id) every
    // `elapseMs` until killed. 0 when it could not be made.
    MessageParam SetTimer(UINT elapseMs, TimerProc proc);
    bool KillTimer(MessageParam timerId);

private:
    friend bool PostThreadMessage(DWORD threadId, ThreadMessage message);
    void Post(ThreadMessage message);
    // Queues WM_TIMER for every due timer; the time until the next one is due.
    std::chrono::steady_clock::duration QueueDueTimers();

    struct Timer
    {
        MessageParam id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
        bool pending;  // its WM_TIMER is queued and not yet taken
        TimerProc proc;
    };

    const DWORD m_threadId;
    std::mutex m_lock;
    std::deque<ThreadMessage> m_messages;
    Event m_input{true};  // set while m_messages is not empty
    std::vector<Timer> m_timers;
    MessageParam m_nextTimerId = 1;
};

// False when the thread has no queue (unknown or ended); the message is then dropped.
bool PostThreadMessage(DWORD threadId, ThreadMessage message);
inline bool PostThreadMessage(DWORD threadId, UINT message, MessageParam wParam = 0, MessageParam lParam = 0)
{
    return PostThreadMessage(threadId, ThreadMessage{message, wParam, lParam, {}, {}});
}

}  // namespace kirva::kernel
