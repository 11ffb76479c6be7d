// Replace-all in the engine of Find and Replace: a 1 MB page with N matches,
// iterateReplace with the all-flag and the buffer written back atomically,
// beside a floor of one boost::regex_replace pass over the same text written
// back the same way. The search itself is outside the timing. The file goes
// to KIRVA_BENCH_DIR (default /dev/shm).
#include "desktop/files/FileSystemPort.h"
#include "desktop/find/FindReplace.h"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kTextSize = 1000000;

// N matches of "needle" spread over about a megabyte of page text.
std::string Page(std::size_t matches)
{
    const std::string filler = "<p class=\"x\">some text of the page</p>\n";
    std::string text;
    text.reserve(kTextSize + 64);
    const std::size_t gap = kTextSize / matches;
    while (text.size() < kTextSize) {
        const std::size_t target = text.size() + gap;
        text += "needle";
        while (text.size() + 1 < target)
            text += filler.substr(0, std::min(filler.size(), target - text.size() - 1));
        text += ' ';
    }
    return text;
}

std::string OutputPath()
{
    const char* dir = std::getenv("KIRVA_BENCH_DIR");
    return std::string(dir ? dir : "/dev/shm") + "/kirva-bench-find-" + std::to_string(::getpid()) + ".html";
}

void BM_EngineReplaceAll(benchmark::State& state)
{
    const std::string page = Page(static_cast<std::size_t>(state.range(0)));
    const std::string path = OutputPath();
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        findr::CFindReplace engine(findr::kLocalFile, path, false, false, false, false);
        kirva::desktop::WriteFileAtomic(kirva::desktop::SystemFileSystem(), path, page);
        engine.setFindString("needle");
        engine.setReplaceString("thread");
        engine.operate();
        found = engine.getMatchCount();
        state.ResumeTiming();
        findr::MatchRange range;
        engine.iterateReplace(range, true);
        engine.putbuffertolocalfile();
    }
    state.counters["matches"] = found;
    ::unlink(path.c_str());
}
BENCHMARK(BM_EngineReplaceAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RegexReplaceFloor(benchmark::State& state)
{
    const std::string page = Page(static_cast<std::size_t>(state.range(0)));
    const std::string path = OutputPath();
    const boost::regex expression("needle");
    for (auto _ : state) {
        const std::string out = boost::regex_replace(page, expression, "thread", boost::regex_constants::format_literal);
        kirva::desktop::WriteFileAtomic(kirva::desktop::SystemFileSystem(), path, out);
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_RegexReplaceFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
