#include "sentrels/SentrelTestWorker.h"

#include <system_error>

SentrelTestWorker::Outcome SentrelTestWorker::Run(std::function<void()> work, std::chrono::milliseconds limit)
{
    thread_local std::unique_ptr<SentrelTestWorker> worker;
    if (!worker) {
        try {
            worker = std::make_unique<SentrelTestWorker>();
        } catch (const std::system_error&) {
            return Outcome::NotStarted;
        }
    }
    const Outcome outcome = worker->run(std::move(work), limit);
    if (outcome == Outcome::TimedOut)
        worker.reset();
    return outcome;
}

SentrelTestWorker::SentrelTestWorker() : m_state(std::make_shared<State>())
{
    m_thread = std::thread(&SentrelTestWorker::Loop, m_state);
}

SentrelTestWorker::~SentrelTestWorker()
{
    if (!m_thread.joinable())
        return;  // abandoned: it ends by itself
    {
        std::lock_guard lock(m_state->lock);
        m_state->stop = true;
    }
    m_state->wake.notify_one();
    m_thread.join();
}

void SentrelTestWorker::Loop(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->lock);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || state->work; });
        if (!state->work)
            return;
        std::function<void()> work = std::move(state->work);
        state->work = nullptr;
        lock.unlock();
        work();
        work = nullptr;  // let go of what it owns before the caller is told
        lock.lock();
        state->busy = false;
        state->done.notify_all();
        if (state->stop)
            return;
    }
}

SentrelTestWorker::Outcome SentrelTestWorker::run(std::function<void()> work, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->lock);
    m_state->work = std::move(work);
    m_state->busy = true;
    m_state->wake.notify_one();
    if (m_state->done.wait_for(lock, limit, [&] { return !m_state->busy; }))
        return Outcome::Finished;
    m_state->stop = true;
    lock.unlock();
    m_thread.detach();
    return Outcome::TimedOut;
}
