// Calls to the object runtime's test local server: small arguments, strings
// of 64 Ki, 1 Mi and 8 Mi characters going in, coming out and both, and a
// vector of 100,000 LONGs there and back. Bytes are counted as they sit in
// memory (wchar_t is 4 bytes here).
#include "TestInterfaces.h"

#include "platform/com/Com.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>

extern char** environ;

namespace {

// A registry and runtime folder of our own, and the test server registered in it.
kirva::com::ComPtr<ITestServer> Server()
{
    static kirva::com::ComPtr<ITestServer> server = [] {
        static std::string home = (std::filesystem::temp_directory_path() / "kirva-bench-XXXXXX").string();
        ::setenv("KIRVA_HOME", ::mkdtemp(home.data()), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(home, ec);
        });
        char path[] = KIRVA_TEST_LOCAL_SERVER;
        char word[] = "/RegServer";
        char* argv[] = {path, word, nullptr};
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) < 0 ||
            status != 0)
            std::abort();
        kirva::com::ComPtr<ITestServer> created;
        if (FAILED(kirva::com::CreateInstance(CLSID_TestLocal, CLSCTX_LOCAL_SERVER, created)))
            std::abort();
        return created;
    }();
    return server;
}

void Count(benchmark::State& state, std::size_t bytesPerCall)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerCall));
    state.SetLabel("calls/s = items_per_second");
}

void SmallCall(benchmark::State& state)
{
    const auto server = Server();
    LONG sum = 0;
    for (auto _ : state) {
        if (FAILED(server->Add(1, 2, &sum)))
            state.SkipWithError("call failed");
        benchmark::DoNotOptimize(sum);
    }
    Count(state, 0);
}
BENCHMARK(SmallCall)->UseRealTime();

void StringIn(benchmark::State& state)
{
    const auto server = Server();
    const BSTR text(static_cast<std::size_t>(state.range(0)), L'x');
    LONG length = 0;
    for (auto _ : state) {
        if (FAILED(server->Measure(text, &length)) || length != state.range(0))
            state.SkipWithError("call failed");
    }
    Count(state, text.size() * sizeof(wchar_t));
}

// The out value goes in as well: it starts empty, as a caller's fresh BSTR does.
void StringOut(benchmark::State& state)
{
    const auto server = Server();
    const auto length = static_cast<LONG>(state.range(0));
    BSTR text;
    for (auto _ : state) {
        text.clear();
        if (FAILED(server->Produce(length, &text)) || text.size() != static_cast<std::size_t>(length))
            state.SkipWithError("call failed");
    }
    Count(state, text.size() * sizeof(wchar_t));
}

void StringInAndOut(benchmark::State& state)
{
    const auto server = Server();
    const BSTR text(static_cast<std::size_t>(state.range(0)), L'x');
    BSTR echoed;
    for (auto _ : state) {
        echoed.clear();
        if (FAILED(server->Echo(text, &echoed)) || echoed.size() != text.size())
            state.SkipWithError("call failed");
    }
    Count(state, 2 * text.size() * sizeof(wchar_t));
}

void NumbersInAndOut(benchmark::State& state)
{
    const auto server = Server();
    SafeArray<LONG> numbers(static_cast<std::size_t>(state.range(0)));
    std::iota(numbers.begin(), numbers.end(), 0);
    SafeArray<LONG> reversed;
    for (auto _ : state) {
        reversed.clear();
        if (FAILED(server->Reverse(numbers, &reversed)) || reversed.size() != numbers.size())
            state.SkipWithError("call failed");
    }
    Count(state, 2 * numbers.size() * sizeof(LONG));
}

BENCHMARK(StringIn)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(StringOut)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(StringInAndOut)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(NumbersInAndOut)->Arg(100000)->UseRealTime();

}  // namespace
