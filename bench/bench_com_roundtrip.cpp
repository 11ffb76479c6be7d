// Round trips to the object runtime's test local server: one Echo call per
// iteration with a small and a 1 MiB string (it goes there and back).
#include "TestInterfaces.h"

#include "platform/com/Com.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace {

// A registry and runtime folder of our own, and the test server registered in it.
kirva::com::ComPtr<ITestServer> Server()
{
    static kirva::com::ComPtr<ITestServer> server = [] {
        static char home[] = "/tmp/kirva-bench-XXXXXX";
        ::setenv("KIRVA_HOME", ::mkdtemp(home), 1);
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

void EchoRoundTrip(benchmark::State& state)
{
    const auto server = Server();
    const BSTR text(static_cast<std::size_t>(state.range(0)), L'x');
    BSTR answer;
    for (auto _ : state) {
        if (FAILED(server->Echo(text, &answer)))
            state.SkipWithError("call failed");
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("calls/s = items_per_second");
}
BENCHMARK(EchoRoundTrip)->Arg(16)->Arg(1 << 20)->UseRealTime();

}  // namespace
