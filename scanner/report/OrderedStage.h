// COrderedStage: a step of a walk that need not hold up the walking thread,
// run on a thread of its own on the items handed to it, one at a time in the
// order handed. The items waiting are bounded by weight (a large item weighs
// more): past the bound, push waits for the stage.
//
// The stage's thread is woken once half the bound waits (or for drain), not
// for every item: each wake costs the walking thread a system call.
//
// A step that throws ends the stage: the items still waiting are dropped and
// the walking thread gets the exception at its next push, drain or finish
// (once). The destructor ends the stage without waiting for its items.
#pragma once

#include "platform/kernel/ThreadName.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt_reports {

template <class Item>
class COrderedStage
{
public:
    COrderedStage(std::size_t bound, std::function<void(Item&)> step, std::wstring name)
        : m_nBound(bound), m_step(std::move(step)), m_thread([this, name = std::move(name)] {
              kirva::kernel::SetCurrentThreadName(name);
              run();
          })
    {
    }
    ~COrderedStage() { stop(); }
    COrderedStage(const COrderedStage&) = delete;
    COrderedStage& operator=(const COrderedStage&) = delete;

    void push(Item item, std::size_t weight = 1)
    {
        std::unique_lock guard(m_lock);
        waitForRoom(guard, [&] { return m_nWeight == 0 || m_nWeight + weight <= m_nBound; });
        if (m_failure)
            return;  // the walk ends with the exception reported
        m_nWeight += weight;
        m_waiting.push_back({std::move(item), weight});
        if (m_bIdle && 2 * m_nWeight >= m_nBound)
            m_work.notify_one();
    }
    // Every item pushed has had its step.
    void drain()
    {
        std::unique_lock guard(m_lock);
        waitForRoom(guard, [this] { return m_nWeight == 0; });
    }
    // drain, then the stage's thread ends.
    void finish()
    {
        drain();
        stop();
    }

private:
    struct Waiting
    {
        Item item;
        std::size_t weight;
    };

    // Under the lock: until enough has gone (or the stage failed), the
    // stage's thread woken to make room; then its exception, once.
    template <class Enough>
    void waitForRoom(std::unique_lock<std::mutex>& guard, Enough enough)
    {
        if (!m_failure && !enough())
        {
            m_work.notify_one();
            m_bWaiting = true;
            m_room.wait(guard, [&] { return m_failure || enough(); });
            m_bWaiting = false;
        }
        if (m_failure && !m_bReported)
        {
            m_bReported = true;
            std::rethrow_exception(m_failure);
        }
    }
    void run()
    {
        std::unique_lock guard(m_lock);
        for (;;)
        {
            m_bIdle = true;
            m_work.wait(guard, [this] { return m_bStop || !m_waiting.empty(); });
            m_bIdle = false;
            if (m_bStop)
                return;
            // Left in the queue while its step runs: drain waits for it.
            Waiting& next = m_waiting.front();
            guard.unlock();
            std::exception_ptr failure;
            try
            {
                m_step(next.item);
            }
            catch (...)
            {
                failure = std::current_exception();
            }
            guard.lock();
            if (failure)
            {
                m_failure = failure;
                m_waiting.clear();
                m_nWeight = 0;
                m_room.notify_one();
                return;
            }
            m_nWeight -= next.weight;
            m_waiting.pop_front();
            if (m_bWaiting)
                m_room.notify_one();
        }
    }
    void stop()
    {
        {
            std::lock_guard guard(m_lock);
            m_bStop = true;
        }
        m_work.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    const std::size_t m_nBound;
    const std::function<void(Item&)> m_step;
    std::mutex m_lock;  // of all below
    std::condition_variable m_work;  // the stage's
    std::condition_variable m_room;  // the walking thread's
    std::deque<Waiting> m_waiting;  // the first while its step runs
    std::size_t m_nWeight = 0;
    std::exception_ptr m_failure;
    bool m_bReported = false;
    bool m_bIdle = false;     // the stage's thread waits for work
    bool m_bWaiting = false;  // the walking thread waits for room
    bool m_bStop = false;
    std::thread m_thread;  // last: it starts once the rest is made
};

// What a stage is done with, handed back to be freed on the thread that made
// it (the walk's reader of its record): a thread that frees what another
// made contends for that thread's memory arena.
template <class T>
class CGiveBack
{
public:
    // On the stage's thread.
    void give(T object)
    {
        std::lock_guard guard(m_lock);
        m_given.push_back(std::move(object));
    }
    // On the thread that made them.
    void freeGiven()
    {
        std::vector<T> given;
        std::lock_guard guard(m_lock);
        given.swap(m_given);
    }

private:
    std::mutex m_lock;
    std::vector<T> m_given;
};

}  // namespace vt_reports
