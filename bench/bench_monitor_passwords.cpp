// What a stored password costs the monitor: the older encoding against the
// sealed form (each seal reads the user's key file), and one event record
// written and read back.
#include "monitor/core/EventInfo.h"
#include "monitor/shared/StoredPassword.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// A key file of its own, away from the user's.
const bool g_home = [] {
    static std::string folder = "/tmp/kirva-bench-XXXXXX";
    ::setenv("KIRVA_HOME", ::mkdtemp(folder.data()), 1);
    return true;
}();

void OlderEncoding(benchmark::State& state)
{
    const std::string key(153, 'k');
    for (auto _ : state) {
        std::string bytes = "a password of 24 bytes!!";
        EncryptPassword(key, bytes);
        DecryptPassword(key, bytes);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(OlderEncoding);

void SealedForm(benchmark::State& state)
{
    for (auto _ : state) {
        std::string stored;
        SealPassword("a password of 24 bytes!!", stored);
        benchmark::DoNotOptimize(OpenPassword(stored, ""));
    }
}
BENCHMARK(SealedForm);

void EventRecordRoundTrip(benchmark::State& state)
{
    kirva::monitor::CEventInfo event;
    event.site.site = "http://www.example.com/shop, north/";
    event.name = "Shop, north";
    event.logServer.password = state.range(0) ? "a password of 24 bytes!!" : "";
    std::string record;
    kirva::monitor::CEventInfo back;
    for (auto _ : state) {
        event.ToRecord(record);
        back.FromRecord(record);
        benchmark::DoNotOptimize(back.name);
    }
}
BENCHMARK(EventRecordRoundTrip)->Arg(0)->Arg(1);

}  // namespace
