// Records per second of the run-time log writing to its log file, with one and
// with six threads, beside spdlog (when it is installed) writing records of the
// same shape to one file and flushing each record.
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"

#include <benchmark/benchmark.h>

#ifdef KIRVA_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The data folder of the benchmark, removed at the end (kept alive for the
// exit handler).
const std::string& Home()
{
    static const std::string* home = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "kirva-bench-XXXXXX").string();
        auto* made = new std::string(::mkdtemp(templ.data()));
        ::setenv("KIRVA_HOME", made->c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Home(), ec);
        });
        return made;
    }();
    return *home;
}

// The log writes TRACE records of category 1 to a file of the data folder.
void StartLog()
{
    static const bool started = [] {
        const CStdStr folder(Home().c_str());
        CRegistry settings(L"Software\\KIRVA Software Inc.\\Bench\\Runtime");
        settings.setString(L"RunTimeOutput", L"logfile");
        settings.setString(L"RunTimeLogFile", folder + L"/bench.log");
        settings.setDword(L"RunTimeCatTrace", 1);
        return CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Bench", L"server");
    }();
    if (!started)
        std::abort();
}

const CStdStr kUrl = L"http://127.0.0.1:8080/site/folder/page.html?query=1";

void RunTimeLog(benchmark::State& state)
{
    if (state.thread_index() == 0)
        StartLog();
    int n = 0;
    for (auto _ : state)
        CKirvaRunTime::Trace(1, L"Fetched %s with status %d in %d ms", kUrl, 200, ++n);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RunTimeLog)->Threads(1)->Threads(6)->UseRealTime();

#ifdef KIRVA_HAVE_SPDLOG
// The header of a run-time log record, as a pattern.
spdlog::logger& Spdlog()
{
    static const std::shared_ptr<spdlog::logger> logger = [] {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(Home() + "/spdlog.log");
        auto made = std::make_shared<spdlog::logger>("bench_runtimelog", sink);
        made->set_pattern("\n[%-25n]  %-7l [G-01]  %d-%m-%Y %H:%M:%S.%e  T: %t[unnamed]  P: %P[unnamed]\n%v");
        made->set_level(spdlog::level::trace);
        made->flush_on(spdlog::level::trace);
        return made;
    }();
    return *logger;
}

void SpdlogFlushEachRecord(benchmark::State& state)
{
    auto& logger = Spdlog();
    int n = 0;
    for (auto _ : state)
        logger.trace("Fetched {} with status {} in {} ms", "http://127.0.0.1:8080/site/folder/page.html?query=1", 200, ++n);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogFlushEachRecord)->Threads(1)->Threads(6)->UseRealTime();
#endif

}  // namespace
