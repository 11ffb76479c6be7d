// Runs the tests of one calling thread on a helper thread that it keeps and
// reuses, so that the caller can stop waiting at a deadline. A search cannot
// be stopped safely from outside, so a helper that overstays is left to finish
// on its own (its result is dropped) and the caller gets a fresh helper.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SentrelTestWorker
{
public:
    enum class Outcome { Finished, TimedOut, NotStarted };

    // Runs `work` on the calling thread's helper and waits at most `limit`.
    // Whatever `work` uses must be owned by it: after a time-out it runs on.
    static Outcome Run(std::function<void()> work, std::chrono::milliseconds limit);

    SentrelTestWorker();
    ~SentrelTestWorker();
    SentrelTestWorker(const SentrelTestWorker&) = delete;
    SentrelTestWorker& operator=(const SentrelTestWorker&) = delete;

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable done;
        std::function<void()> work;
        bool busy = false;
        bool stop = false;
    };
    static void Loop(std::shared_ptr<State> state);
    Outcome run(std::function<void()> work, std::chrono::milliseconds limit);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
