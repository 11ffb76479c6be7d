// The site's folder tree at the size of a large site: 100,000 pages in
// 1,000 folders of 10 levels. Building it from the pages' URIs (end of a
// scan), writing and reading its "KIRVA_VH" entry (site-map save and open),
// and counting everything below the top (properties of the root).
#include "platform/core/Format.h"
#include "scanner/vh/VirtualHierarchy.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = 100000;

std::vector<std::unique_ptr<CUri>> Pages()
{
    std::vector<std::unique_ptr<CUri>> pages;
    pages.reserve(kPages);
    for (int n = 0; n < kPages; ++n)
    {
        const int folder = n / 100;
        pages.push_back(createURIObject(kirva::fmt::Wide(L"http://h.test/l%d/m%d/n%d/o%d/p%d/q%d/r%d/s%d/t%d/Page%d.htm",
                                                         folder % 2, folder % 3, folder % 5, folder % 7, folder % 11,
                                                         folder % 13, folder % 17, folder % 19, folder, n),
                                        {}, true, false, 0));
    }
    return pages;
}

const std::vector<std::unique_ptr<CUri>>& SharedPages()
{
    static const auto pages = Pages();
    return pages;
}

void Build(CVirtualHierarchy& tree)
{
    tree.clear();
    tree.setRootFromUri(L"http://h.test/");
    for (const auto& page : SharedPages())
        tree.addItem(CStdStr(), page.get());
}

void BM_BuildFromPages(benchmark::State& state)
{
    CVirtualHierarchy tree;
    for (auto _ : state)
        Build(tree);
    state.counters["items"] = static_cast<double>(tree.size());
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_BuildFromPages)->Unit(benchmark::kMillisecond);

void BM_WriteEntry(benchmark::State& state)
{
    CVirtualHierarchy tree;
    Build(tree);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        CDynBinBuffer buffer(1024);
        tree.writeToBuffer(buffer);
        bytes = buffer.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteEntry)->Unit(benchmark::kMillisecond);

void BM_ReadEntry(benchmark::State& state)
{
    CVirtualHierarchy tree;
    Build(tree);
    CDynBinBuffer buffer(1024);
    tree.writeToBuffer(buffer);
    CVirtualHierarchy copy;
    copy.setRootFromUri(L"http://h.test/");
    for (auto _ : state)
    {
        buffer.buffer(0);
        benchmark::DoNotOptimize(copy.readFromBuffer(buffer));
    }
    state.counters["items"] = static_cast<double>(copy.size());
}
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kMillisecond);

void BM_CountBelowTop(benchmark::State& state)
{
    CVirtualHierarchy tree;
    Build(tree);
    for (auto _ : state)
    {
        LONG folders = 0, files = 0;
        tree.countItems(L"/", folders, files);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_CountBelowTop)->Unit(benchmark::kMillisecond);

}  // namespace
