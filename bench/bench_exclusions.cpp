// What deciding a link costs: Exclude with 50 exclude patterns (40 wildcard,
// 10 regular expressions), 5 exception patterns and a robots.txt of 200
// rules for the link's host, on 1 and 6 threads (the workers of a scan).
// Most links pass every test, the dearest case. items_per_second is calls
// per second over all threads.
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "scanner/crawl/Exclusions.h"

#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The registry and settings live in a folder of the benchmark's own.
kirva::testing::TempHome g_home;

MatchPattern Pattern(const std::wstring& text, DWORD type)
{
    MatchPattern pattern;
    pattern.pattern = text;
    pattern.type = type;
    return pattern;
}

struct Scan
{
    Scan()
    {
        parameters.start_URI = L"http://127.0.0.1/index.htm";
        parameters.resolveStartLocation();
        CExclusionEvaluator::setStartupParameters(&parameters);
        MatchPatternList excludes;
        for (int i = 0; i < 40; ++i)
            excludes.push_back(Pattern(L"/area" + std::to_wstring(i) + L"/*", 0));
        for (int i = 0; i < 10; ++i)
            excludes.push_back(Pattern(L".*/tmp" + std::to_wstring(i) + L"/.*\\.bak", 1));
        CExclusionEvaluator::setExcludes(excludes);
        MatchPatternList exceptions;
        for (int i = 0; i < 5; ++i)
            exceptions.push_back(Pattern(L"/area" + std::to_wstring(i) + L"/keep/*", 0));
        CExclusionEvaluator::setExceptions(exceptions);
        std::wstring robots = L"# rules\nUser-agent: *\n";
        for (int i = 0; i < 100; ++i)
            robots += L"Disallow: /private" + std::to_wstring(i) + L"/\nAllow: /public" + std::to_wstring(i) + L"/\n";
        const auto robotsUri = createURIObject(L"http://127.0.0.1/robots.txt", {}, true, false, 0);
        CExclusionEvaluator::ProcessRobotsTextFile(*robotsUri, robots, L"Kirva Scanning Engine");
        for (int i = 0; i < 64; ++i) {
            std::wstring path = L"http://127.0.0.1/docs/section" + std::to_wstring(i) + L"/page.htm";
            if (i % 16 == 1)
                path = L"http://127.0.0.1/private" + std::to_wstring(i) + L"/x.htm";
            if (i % 16 == 2)
                path = L"http://127.0.0.1/area" + std::to_wstring(i % 40) + L"/x.htm";
            links.push_back(createURIObject(path, {}, true, false, 0));
        }
    }
    CStartupParms2 parameters;
    std::vector<std::unique_ptr<CUri>> links;
};

Scan& TheScan()
{
    static Scan scan;
    return scan;
}

void BM_Exclude(benchmark::State& state)
{
    Scan& scan = TheScan();
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 7;
    for (auto _ : state) {
        const CUri* link = scan.links[next++ % scan.links.size()].get();
        benchmark::DoNotOptimize(CExclusionEvaluator::Exclude(link, false, L"Kirva Scanning Engine"));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Exclude)->Threads(1)->Threads(6)->UseRealTime();

}  // namespace
