// Chromium over the DevTools pipe: start-up (spawn to the first local page's
// load event) and one Runtime.evaluate round trip. bench/browser_start.py
// measures the same with the same binary, flags and pipe from Python.
#include "dralcet/browser/Browser.h"
#include "testing/HttpTestServer.h"

#include <benchmark/benchmark.h>

using namespace dralcet::browser;
using namespace std::chrono_literals;

static kirva::testing::HttpTestServer* g_server = nullptr;

static void BM_StartToFirstLoad(benchmark::State& state)
{
    kirva::kernel::ThreadMessageQueue queue;
    const std::string url = g_server->url("/page");
    for (auto _ : state) {
        std::string error;
        auto browser = Browser::Start({}, error);
        if (!browser) {
            state.SkipWithError(error.c_str());
            return;
        }
        browser->client().Call("Page.navigate", {{"url", url}}, browser->firstSession());
        if (!WaitForEvent(queue, [](const Json& e) { return e.value("method", "") == "Page.loadEventFired"; }, 20s))
            state.SkipWithError("no load event");
        state.PauseTiming();
        browser.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EvaluateRoundTrip(benchmark::State& state)
{
    kirva::kernel::ThreadMessageQueue queue;
    std::string error;
    auto browser = Browser::Start({}, error);
    if (!browser) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto answer = browser->client().Call("Runtime.evaluate", {{"expression", "1+1"}, {"returnByValue", true}},
                                             browser->firstSession());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_EvaluateRoundTrip)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    kirva::testing::HttpTestServer server;
    server.handle("/page", [](const auto&) {
        return kirva::testing::HttpResponse::text(200, "<html><head><title>t</title></head><body>x</body></html>");
    });
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
