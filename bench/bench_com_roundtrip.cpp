// Calls to the object runtime's test local server: small arguments, strings
// of 64 Ki, 1 Mi and 8 Mi characters going in, coming out and both, and a
// vector of 100,000 LONGs there and back. Bytes are counted as they sit in
// memory (wchar_t is 4 bytes here). Small calls from 1, 8 and 32 threads on
// the one connection of the process are set beside the same threads each
// ping-ponging on a raw socket of its own, the limit of the transport; both
// report calls a second and the 99th percentile of a call's time (the mean
// of the threads' own).
#include "TestInterfaces.h"

#include "platform/com/Com.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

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

// Times of single calls, for the percentile.
class Latencies
{
public:
    explicit Latencies(benchmark::State& state) : m_state(state) { m_times.reserve(1 << 20); }
    template <class F>
    void time(F&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        m_times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ~Latencies()
    {
        m_state.SetItemsProcessed(m_state.iterations());
        if (m_times.empty())
            return;
        const auto at = m_times.begin() + static_cast<std::ptrdiff_t>(m_times.size() * 99 / 100);
        std::nth_element(m_times.begin(), at, m_times.end());
        m_state.counters["p99_us"] = benchmark::Counter(*at, benchmark::Counter::kAvgThreads);
        m_state.SetLabel("calls/s = items_per_second");
    }

private:
    benchmark::State& m_state;
    std::vector<double> m_times;
};

void SharedConnection(benchmark::State& state)
{
    const auto server = Server();
    Latencies latencies(state);
    LONG sum = 0;
    for (auto _ : state) {
        latencies.time([&] {
            if (FAILED(server->Add(1, 2, &sum)))
                state.SkipWithError("call failed");
        });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(SharedConnection)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

// A request and a reply of the sizes of Add's frames, answered by a thread
// of this process at the other end of the thread's own socket pair.
void RawSocketPingPong(benchmark::State& state)
{
    constexpr std::size_t kRequest = 49;
    constexpr std::size_t kReply = 17;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    auto exchange = [](int fd, const char* out, std::size_t outSize, char* in, std::size_t inSize) {
        if (outSize && ::send(fd, out, outSize, MSG_NOSIGNAL) != static_cast<ssize_t>(outSize))
            return false;
        for (std::size_t got = 0; got < inSize;) {
            const ssize_t n = ::recv(fd, in + got, inSize - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    };
    std::thread echo([&] {
        char request[kRequest];
        const char reply[kReply] = {};
        while (exchange(ends[1], nullptr, 0, request, sizeof request) &&
               ::send(ends[1], reply, sizeof reply, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply)) {
        }
    });
    {
        Latencies latencies(state);
        const char request[kRequest] = {};
        char reply[kReply];
        for (auto _ : state) {
            latencies.time([&] {
                if (!exchange(ends[0], request, sizeof request, reply, sizeof reply))
                    state.SkipWithError("exchange failed");
            });
        }
    }
    ::shutdown(ends[0], SHUT_RDWR);
    echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
BENCHMARK(RawSocketPingPong)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

BENCHMARK(StringIn)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(StringOut)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(StringInAndOut)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();
BENCHMARK(NumbersInAndOut)->Arg(100000)->UseRealTime();

}  // namespace
