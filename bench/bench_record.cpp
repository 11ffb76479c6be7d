// What a resource record costs: heap bytes of a record made from a link with
// empty lists and a 2 KB page (and of the store's copy of it), and the time
// to make, copy, reset and read one. Six workers and the store's cache of
// records hold them at once.
#include "scanner/record/DataCaddy.h"

#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_allocations{0};

// The registry the records' locks read lives in a folder of the benchmark's own.
kirva::testing::TempHome g_home;

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(::malloc_usable_size(p));
    ++g_allocations;
    return p;
}

void Free(void* p) noexcept
{
    if (!p)
        return;
    g_liveBytes -= static_cast<long long>(::malloc_usable_size(p));
    --g_allocations;
    std::free(p);
}

LinkProperty PageLink()
{
    LinkProperty link;
    link.m_pUri = createURIObject(L"http://127.0.0.1/docs/section12/page4711.htm", {}, true, false, 0);
    link.m_pReferrer = createURIObject(L"http://127.0.0.1/docs/section12/index.htm", {}, true, false, 0);
    link.m_nKind = 1;
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_nLevelFound = 3;
    link.m_nParentId = 17;
    return link;
}

CDynBinBuffer Page()
{
    std::string page = "<html><head><title>Page</title></head><body>";
    while (page.size() < 2048 - 14)
        page += "text of the page ";
    page.resize(2048 - 14);
    page += "</body></html>";
    CDynBinBuffer buffer;
    buffer.append(page.data(), static_cast<DWORD>(page.size()));
    return buffer;
}

// Heap bytes and allocations held by one record made from a link, with the
// fetched 2 KB page; then with its wide form; then of the store's copy.
void BM_RecordMemory(benchmark::State& state)
{
    const LinkProperty link = PageLink();
    const CDynBinBuffer page = Page();
    long long empty = 0, record = 0, withWide = 0, copy = 0, allocations = 0, estimate = 0;
    for (auto _ : state) {
        const long long beforeEmpty = g_liveBytes;
        auto bare = std::make_unique<CDataCaddy>();
        empty = g_liveBytes - beforeEmpty;
        bare.reset();
        const long long before = g_liveBytes;
        const long long allocationsBefore = g_allocations;
        auto caddy = std::make_unique<CDataCaddy>(link);
        caddy->resetContent(page);
        record = g_liveBytes - before;
        allocations = g_allocations - allocationsBefore;
        estimate = static_cast<long long>(caddy->getMemorySize());
        IAggregateData::CaddyBuffer* buffer = nullptr;
        caddy->getBuffer(0, buffer);
        benchmark::DoNotOptimize(buffer->content(kWideForm));
        withWide = g_liveBytes - before;
        const long long beforeCopy = g_liveBytes;
        auto cached = std::make_unique<CDataCaddy>(*caddy);
        benchmark::DoNotOptimize(cached->getKind());  // the copy's name index is built on first use
        copy = g_liveBytes - beforeCopy;
        benchmark::DoNotOptimize(cached.get());
    }
    state.counters["empty_record_bytes"] = static_cast<double>(empty);
    state.counters["record_bytes"] = static_cast<double>(record);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["with_wide_form_bytes"] = static_cast<double>(withWide);
    state.counters["copy_bytes"] = static_cast<double>(copy);
    state.counters["getMemorySize"] = static_cast<double>(estimate);
}
BENCHMARK(BM_RecordMemory)->Iterations(20);

void BM_RecordFromLink(benchmark::State& state)
{
    const LinkProperty link = PageLink();
    for (auto _ : state) {
        CDataCaddy caddy(link);
        benchmark::DoNotOptimize(caddy.getUri());
    }
}
BENCHMARK(BM_RecordFromLink);

void BM_RecordCopy(benchmark::State& state)
{
    CDataCaddy caddy(PageLink());
    caddy.resetContent(Page());
    for (auto _ : state) {
        CDataCaddy copy(caddy);
        benchmark::DoNotOptimize(copy.getUri());
    }
}
BENCHMARK(BM_RecordCopy);

// A worker's reuse of its record for the next link.
void BM_ResetFromLink(benchmark::State& state)
{
    const LinkProperty link = PageLink();
    CDataCaddy caddy(link);
    for (auto _ : state) {
        caddy.resetFromLink(link);
        benchmark::DoNotOptimize(caddy.getUri());
    }
}
BENCHMARK(BM_ResetFromLink);

void BM_GetField(benchmark::State& state)
{
    CDataCaddy caddy(PageLink());
    for (auto _ : state) {
        LONG level = 0;
        caddy.getField(L"level_found", &level, kFieldLong);
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_GetField);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
