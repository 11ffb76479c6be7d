// A global find over the 10,000-page site of the benchmark generator (a local
// folder), through the document's run with the real find engine and the
// dialog's rules, beside `grep -rlF` of the same text over the same pages
// (the floor). The engine calls of the run are counted per file. The site is
// KIRVA_BENCH_SITE (default /dev/shm/kirva-bench-site), made with
//   gen-site.py /dev/shm/kirva-bench-site --pages 10000
#include "desktop/VantrelDoc.h"
#include "DesktopTestSupport.h"
#include "FindTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace kirva::desktop;

constexpr const char* kText = "migrate scope";

std::string SiteFolder()
{
    const char* site = std::getenv("KIRVA_BENCH_SITE");
    return site ? site : "/dev/shm/kirva-bench-site";
}

// The document over the site, its global list filled from the engine's report.
struct GlobalRun
{
    GlobalRun()
    {
        box.answer = kIdYes;
        document = std::make_unique<KVTLDoc>(DocumentPorts{&box, &exit, &poster, &factory});
        document->SetupScanner();
        engine = factory.last;
        engine->rowsPerCall = 256;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SiteFolder()))
            if (entry.is_regular_file() && entry.path().extension() == ".html")
                engine->htmlPages.push_back(kirva::AnsiToWide("file://" + entry.path().string()));
        document->params().home_page_type = 2;
        document->params().case_sensitive = true;
        document->SetScanStatus(kSiteMapLoaded);
        document->SetFindWindows(&windows);
        document->OnGlobalFindReplace();
        window = windows.Last(true);
        window->checked[findr::CDlgFindReplace::kIgnoreCase] = false;
        window->find = kText;
    }
    kirva::desktop::testing::RecordingMessageBox box;
    kirva::desktop::testing::RecordingExit exit;
    kirva::desktop::testing::QueuePoster poster;
    kirva::desktop::testing::TestEngineFactory factory;
    kirva::desktop::testing::HeadlessFindWindows windows;
    std::unique_ptr<KVTLDoc> document;
    kirva::desktop::testing::TestEngine* engine = nullptr;
    kirva::desktop::testing::HeadlessFindWindow* window = nullptr;
};

bool HaveSite(benchmark::State& state)
{
    if (std::filesystem::is_directory(SiteFolder()))
        return true;
    state.SkipWithError("no site: run gen-site.py into KIRVA_BENCH_SITE");
    return false;
}

void BM_DocumentGlobalFind(benchmark::State& state)
{
    if (!HaveSite(state))
        return;
    GlobalRun run;
    const int listCalls = run.engine->rowCalls;
    for (auto _ : state)
        run.window->rules().OnFindNext();
    int found = 0;
    for (const auto& e : run.window->rules().list().entries())
        found += e.matches != "Found 0" ? 1 : 0;
    const double files = run.document->FindList().Count();
    state.counters["files"] = files;
    state.counters["pages_found"] = found;
    // The list's report rows and the page texts asked of the engine, per file.
    state.counters["engine_calls_per_file"] =
        (listCalls + 1.0 + static_cast<double>(run.engine->sourcesAsked.size()) / state.iterations()) / files;
}
BENCHMARK(BM_DocumentGlobalFind)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GrepFloor(benchmark::State& state)
{
    if (!HaveSite(state))
        return;
    const std::string command = std::string("grep -rlF --include='*.html' '") + kText + "' '" + SiteFolder() +
                                "' | wc -l > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("grep failed");
}
BENCHMARK(BM_GrepFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
