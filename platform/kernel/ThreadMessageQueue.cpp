#include "platform/kernel/ThreadMessageQueue.h"

#include <algorithm>
#include <map>

#include <sys/syscall.h>
#include <unistd.h>

namespace kirva::kernel {
namespace {

std::mutex& RegistryLock()
{
    static std::mutex* lock = new std::mutex;  // queues may outlive static destruction
    return *lock;
}

std::map<DWORD, ThreadMessageQueue*>& Registry()
{
    static auto* queues = new std::map<DWORD, ThreadMessageQueue*>;
    return *queues;
}

thread_local ThreadMessageQueue* t_current = nullptr;

}  // namespace

DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

ThreadMessageQueue::ThreadMessageQueue() : m_threadId(CurrentThreadId())
{
    std::lock_guard guard(RegistryLock());
    Registry()[m_threadId] = this;
    t_current = this;
}

ThreadMessageQueue::~ThreadMessageQueue()
{
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(m_threadId);
    if (it != Registry().end() && it->second == this)
        Registry().erase(it);
    if (t_current == this)
        t_current = nullptr;
}

ThreadMessageQueue* ThreadMessageQueue::Current() { return t_current; }

bool PostThreadMessage(DWORD threadId, ThreadMessage message)
{
    // The registry lock stays held while posting, so the queue cannot be
    // destroyed between the look-up and the post.
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(threadId);
    if (it == Registry().end())
        return false;
    it->second->Post(std::move(message));
    return true;
}

void ThreadMessageQueue::Post(ThreadMessage message)
{
    // Set under the queue's lock, so that a reader emptying the queue cannot
    // reset the input before this message's set and leave it set with nothing queued.
    std::lock_guard guard(m_lock);
    m_messages.push_back(std::move(message));
    m_input.Set();
}

std::chrono::steady_clock::duration ThreadMessageQueue::QueueDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::duration::max();
    bool queued = false;
    std::lock_guard guard(m_lock);
    for (Timer& timer : m_timers) {
        if (!timer.pending && timer.due <= now) {
            // Like the system's timer: one WM_TIMER at a time, however late.
            m_messages.push_back(ThreadMessage{kWmTimer, timer.id, 0, {}, {}});
            timer.pending = true;
            timer.due = now + timer.period;
            queued = true;
        }
        if (!timer.pending)
            next = std::min(next, timer.due - now);
    }
    if (queued)
        m_input.Set();
    return next;
}

DWORD ThreadMessageQueue::MsgWaitForMultipleObjects(const std::vector<Event*>& events, DWORD timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto untilTimer = QueueDueTimers();
        WaitSet set;
        for (Event* e : events)
            set.Add(*e);
        set.Add(m_input);
        DWORD wait = timeoutMs;
        if (timeoutMs != INFINITE) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            wait = spent.count() >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent.count());
        }
        bool timerCut = false;
        if (untilTimer != std::chrono::steady_clock::duration::max()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(untilTimer).count();
            if (wait == INFINITE || static_cast<std::int64_t>(wait) > ms) {
                wait = static_cast<DWORD>(std::max<std::int64_t>(ms, 0));
                timerCut = true;
            }
        }
        const DWORD result = set.Wait(false, wait);
        if (result != WAIT_TIMEOUT) {
            // The input event is manual-reset: it stays set while messages wait.
            return result;
        }
        if (!timerCut)
            return WAIT_TIMEOUT;
    }
}

bool ThreadMessageQueue::PeekMessage(ThreadMessage& message)
{
    QueueDueTimers();
    std::lock_guard guard(m_lock);
    if (m_messages.empty())
        return false;
    message = std::move(m_messages.front());
    m_messages.pop_front();
    if (message.message == kWmTimer)
        for (Timer& timer : m_timers)
            if (timer.id == message.wParam)
                timer.pending = false;
    if (m_messages.empty())
        m_input.Reset();
    return true;
}

bool ThreadMessageQueue::GetMessage(ThreadMessage& message)
{
    while (!PeekMessage(message))
        MsgWaitForMultipleObjects({}, INFINITE);
    return message.message != kWmQuit;
}

void ThreadMessageQueue::DispatchMessage(const ThreadMessage& message)
{
    if (message.message != kWmTimer)
        return;
    TimerProc proc;
    {
        std::lock_guard guard(m_lock);
        for (const Timer& timer : m_timers)
            if (timer.id == message.wParam)
                proc = timer.proc;
    }
    if (proc)
        proc(message.wParam);
}

MessageParam ThreadMessageQueue::SetTimer(UINT elapseMs, TimerProc proc)
{
    std::lock_guard guard(m_lock);
    const MessageParam id = m_nextTimerId++;
    const auto period = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
    m_timers.push_back(Timer{id, period, std::chrono::steady_clock::now() + period, false, std::move(proc)});
    return id;
}

bool ThreadMessageQueue::KillTimer(MessageParam timerId)
{
    std::lock_guard guard(m_lock);
    const auto before = m_timers.size();
    std::erase_if(m_timers, [&](const Timer& t) { return t.id == timerId; });
    if (m_timers.size() == before)
        return false;
    // A WM_TIMER already queued for it is dropped as well.
    std::erase_if(m_messages, [&](const ThreadMessage& m) { return m.message == kWmTimer && m.wParam == timerId; });
    if (m_messages.empty())
        m_input.Reset();
    return true;
}

}  // namespace kirva::kernel
