// Link repair after a rename across a whole site: every page is loaded, its
// links to the renamed file rewritten in file mode and saved atomically,
// beside a floor that makes one plain string replace per page and writes it
// back the same way. The pages of KIRVA_BENCH_SITE are rewritten in place
// (use a copy, for example a site made by
//   python3 /work/shared/bench/gen-site.py /tmp/site --pages 10000);
// each benchmark renames there and back, so the site ends as it began.
#include "desktop/files/FileSystemPort.h"
#include "desktop/files/URLReplacer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kirva::desktop;

std::string SiteRoot()
{
    const char* root = std::getenv("KIRVA_BENCH_SITE");
    return root ? std::filesystem::canonical(root).string() : std::string();
}

std::vector<std::string> Pages(const std::string& root)
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".html")
            pages.push_back(entry.path().string());
    return pages;
}

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// One pass of the rewriter: the links to oldTarget become newLink.
long RewriterPass(const std::vector<std::string>& pages, const std::string& root, const std::string& oldTarget,
                  const std::string& newLink)
{
    long replaced = 0;
    for (const std::string& page : pages) {
        URLReplacer replacer;
        if (!replacer.LoadFile(page))
            continue;
        const int n = replacer.ReplaceLinks(oldTarget, newLink, root, false);
        if (n > 0 && replacer.SaveFile(page))
            replaced += n;
    }
    return replaced;
}

// One plain replace of every occurrence per page, written back atomically.
long FloorPass(const std::vector<std::string>& pages, const std::string& from, const std::string& to)
{
    IFileSystem& fs = SystemFileSystem();
    long replaced = 0;
    for (const std::string& page : pages) {
        std::string text;
        if (!fs.ReadFile(page, text))
            continue;
        long n = 0;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
            ++n;
        }
        if (n > 0 && WriteFileAtomic(fs, page, text))
            replaced += n;
    }
    return replaced;
}

// file: the renamed file below the root ("css/site.css"); renamed: its new name in the same folder.
void Rewriter(benchmark::State& state, const char* file, const char* renamed)
{
    const std::string root = SiteRoot();
    if (root.empty()) {
        state.SkipWithError("KIRVA_BENCH_SITE is not set");
        return;
    }
    const std::vector<std::string> pages = Pages(root);
    const long before = ResidentKilobytes();
    long replaced = 0;
    for (auto _ : state) {
        replaced = RewriterPass(pages, root, root + "/" + file, std::string("/") + renamed);
        replaced += RewriterPass(pages, root, root + "/" + renamed, std::string("/") + file);
    }
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["links"] = static_cast<double>(replaced);
    state.counters["rss_growth_kb"] = static_cast<double>(ResidentKilobytes() - before);
}

void Floor(benchmark::State& state, const char* file, const char* renamed)
{
    const std::string root = SiteRoot();
    if (root.empty()) {
        state.SkipWithError("KIRVA_BENCH_SITE is not set");
        return;
    }
    const std::vector<std::string> pages = Pages(root);
    const std::string from = std::filesystem::path(file).filename().string();
    const std::string to = std::filesystem::path(renamed).filename().string();
    const long before = ResidentKilobytes();
    long replaced = 0;
    for (auto _ : state) {
        replaced = FloorPass(pages, from, to);
        replaced += FloorPass(pages, to, from);
    }
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["links"] = static_cast<double>(replaced);
    state.counters["rss_growth_kb"] = static_cast<double>(ResidentKilobytes() - before);
}

// Read every page once so that neither side pays for a cold page cache.
void WarmCache(benchmark::State& state)
{
    const std::string root = SiteRoot();
    std::size_t bytes = 0;
    for (auto _ : state)
        if (!root.empty())
            for (const std::string& page : Pages(root)) {
                std::string text;
                SystemFileSystem().ReadFile(page, text);
                bytes += text.size();
            }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(WarmCache)->Iterations(1)->Unit(benchmark::kMillisecond);
// The style sheet: its <link rel=... href=...> tags put rel first, which the
// link expression does not take, so the rewriter reads every page and saves none.
BENCHMARK_CAPTURE(Rewriter, StyleSheet, "css/site.css", "css/main.css")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Floor, StyleSheet, "css/site.css", "css/main.css")->Iterations(1)->Unit(benchmark::kMillisecond);
// The script every page loads (<script src=...>): rewritten and saved on every page.
BENCHMARK_CAPTURE(Rewriter, Script, "js/site.js", "js/main.js")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Floor, Script, "js/site.js", "js/main.js")->Iterations(1)->Unit(benchmark::kMillisecond);
