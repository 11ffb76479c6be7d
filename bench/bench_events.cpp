// Hand-offs through the kernel events in the shape of a scan: a dispatching
// thread waits on five control events and the "done" events of its workers,
// and gives each finished worker the next job with its auto-reset "go" event.
// Every worker waits on its own "go" and "exit". Each iteration is one job:
// go, done, the dispatcher's wake-up and reset. Arg: number of workers.
#include "platform/kernel/Event.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kirva::kernel::Event;
using kirva::kernel::WaitSet;

struct Worker
{
    Event go{false};
    Event exit{false};
    Event done{true};
    std::thread thread;

    void run()
    {
        WaitSet waits;
        waits.Add(go);
        waits.Add(exit);
        while (waits.Wait(false, INFINITE) == WAIT_OBJECT_0)
            done.Set();
    }
};

void BM_DispatchHandOff(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::array<Event, 5> control{Event(false), Event(false), Event(false), Event(true), Event(false)};
    std::vector<std::unique_ptr<Worker>> workers;
    WaitSet waits;
    for (Event& event : control)
        waits.Add(event);
    for (std::size_t n = 0; n < count; ++n) {
        workers.push_back(std::make_unique<Worker>());
        Worker& worker = *workers.back();
        waits.Add(worker.done);
        worker.thread = std::thread([&worker] { worker.run(); });
    }
    for (auto& worker : workers)
        worker->go.Set();
    for (auto _ : state) {
        const DWORD result = waits.Wait(false, 10000);
        if (result < WAIT_OBJECT_0 + control.size() || result >= WAIT_OBJECT_0 + control.size() + count) {
            state.SkipWithError("no worker finished");
            break;
        }
        Worker& worker = *workers[result - WAIT_OBJECT_0 - control.size()];
        worker.done.Reset();
        worker.go.Set();
    }
    for (auto& worker : workers) {
        worker->exit.Set();
        worker->thread.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchHandOff)->Arg(1)->Arg(6)->UseRealTime();

}  // namespace
