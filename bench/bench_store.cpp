// The scan store on a site of 100,000 pages with 30 links each: peak memory
// and time to insert, find by digest, key and id (evicting and reloading
// through the default cache of 30), beside the disk store alone holding the
// same records; and the link pipe's throughput beside a plain sequential
// write of the same bytes.
#include "common/diskstore/DiskStore.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/LinkPipe.h"
#include "scanner/store/ResourceListing.h"

#include "EngineBenchHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kirva::bench::PeakRss;
using kirva::bench::ResetPeakRss;
using kirva::bench::Rss;

kirva::bench::EngineBenchHome g_home;


CStdStr PageUri(LONG n) { return kirva::fmt::Wide(L"http://127.0.0.1/docs/section%d/page%d.htm", n % 97, n); }
CStdStr Md5Of(LONG n) { return kirva::fmt::Wide(L"%032x", n * 2654435761u); }

LinkProperty MakeLink(LONG n)
{
    LinkProperty link;
    link.m_pUri = createURIObject(PageUri(n), {}, true, false, 0);
    link.m_pReferrer = createURIObject(PageUri(n / 30), {}, true, false, 0);
    link.m_nResourceId = n;
    link.m_nKind = 1;
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_strTag = L"a";
    return link;
}

CDataCaddy MakeRecord(LONG n)
{
    CDataCaddy record(MakeLink(n));
    record.setResourceId(n);
    record.setMd5(Md5Of(n));
    for (LONG i = 1; i <= 30; ++i)
        record.addOutbound(MakeLink(n * 31 + i));
    return record;
}

// KIRVA_BENCH_PAGES gives a smaller site for profiling runs.
const LONG kPages = [] {
    const char* pages = std::getenv("KIRVA_BENCH_PAGES");
    return pages && std::atol(pages) > 0 ? static_cast<LONG>(std::atol(pages)) : 100000;
}();

void BM_DiskStoreAlone(benchmark::State& state)
{
    for (auto _ : state)
    {
        ResetPeakRss();
        const long before = PeakRss();
        const CStdStr path = CStdStr(g_home.folder.c_str()) + L"/alone.kdb";
        DiskStore disk;
        disk.open(path);
        CDynBinBuffer buffer;
        for (LONG n = 1; n <= kPages; ++n)
        {
            CDataCaddy record = MakeRecord(n);
            buffer.setSize(0);
            record.getTree().getBinary(buffer);
            disk.write(kirva::fmt::Wide(L"%d", n), buffer.data(), buffer.size());
        }
        for (LONG n = 1; n <= kPages; n += 7)
        {
            DWORD size = 0;
            disk.getSize(kirva::fmt::Wide(L"%d", n), size);
            buffer.reserve(size);
            buffer.setSize(size);
            disk.read(kirva::fmt::Wide(L"%d", n), buffer.data(), size);
            CDataCaddy record;
            record.loadBinary(buffer.data(), buffer.size());
        }
        disk.destroy();
        state.counters["peak_rss_MB"] = static_cast<double>(PeakRss()) / 1e6;
        state.counters["peak_growth_MB"] = static_cast<double>(PeakRss() - before) / 1e6;
    }
}
BENCHMARK(BM_DiskStoreAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScanStore(benchmark::State& state)
{
    for (auto _ : state)
    {
        ResetPeakRss();
        const long before = PeakRss();
        CDataStore store;
        store.open(CStdStr(g_home.folder.c_str()) + L"/store.kdb");
        for (LONG n = 1; n <= kPages; ++n)
        {
            CDataCaddy record = MakeRecord(n);
            store.insert(record);
        }
        const double indexPerRecord = static_cast<double>(store.indexMemory()) / kPages;
        LONG found = 0;
        for (LONG n = 1; n <= kPages; n += 7)
        {
            CDataCaddy* record = nullptr;
            found += store.find(Md5Of(n).c_str(), nullptr, record);
            store.releaseCaddy(record);
            const CStdStr key = createURIObject(PageUri(n + 3), {}, true, false, 0)->key();
            found += store.find(nullptr, key.c_str(), record);
            store.releaseCaddy(record);
            found += store.findById(n + 5 <= kPages ? n + 5 : n, record);
            store.releaseCaddy(record);
        }
        store.close();
        state.counters["found"] = found;
        state.counters["index_bytes_per_record"] = indexPerRecord;
        state.counters["peak_rss_MB"] = static_cast<double>(PeakRss()) / 1e6;
        state.counters["peak_growth_MB"] = static_cast<double>(PeakRss() - before) / 1e6;
    }
}
BENCHMARK(BM_ScanStore)->Iterations(1)->Unit(benchmark::kMillisecond);

// The master's share of a crawled page whose links lead to stored pages:
// each link's target looked up by its key, and the page's rows given the
// targets' ids.
void BM_SettlePageLinks(benchmark::State& state)
{
    constexpr LONG kLinks = 30;
    const LONG pages = std::min<LONG>(kPages, 20000);
    CDataStore store;
    store.open(CStdStr(g_home.folder.c_str()) + L"/settle.kdb");
    for (LONG n = 1; n <= pages; ++n)
    {
        CDataCaddy record = MakeRecord(n);
        store.insert(record);
    }
    std::vector<CStdStr> keys;
    for (LONG i = 0; i < kLinks; ++i)
        keys.push_back(createURIObject(PageUri(i * 104729 % pages + 1), {}, true, false, 0)->key());
    LONG settled = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CDataCaddy page(MakeLink(pages + 1));
        page.setResourceId(pages + 1);
        for (LONG i = 0; i < kLinks; ++i)
            page.addOutbound(MakeLink(i * 104729 % pages + 1));
        state.ResumeTiming();
        std::vector<CDataCaddy::Reference> rows;
        for (const CStdStr& key : keys)
        {
            ResourceNumbers target;
            if (store.getResourceNumbersByUri(key, target))
                rows.push_back({key, target.m_nResourceId, {}});
        }
        page.resolveReferences(rows);
        settled += static_cast<LONG>(rows.size());
    }
    store.close();
    state.counters["settled"] = benchmark::Counter(static_cast<double>(settled), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_SettlePageLinks)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The inserts of a crawl as the master sees them: each evicts a record to
// the store's writer thread, which serialises and writes it meanwhile. The
// time of the inserts alone, and that of the writes left at their end.
void BM_InsertWithWriteBehind(benchmark::State& state)
{
    std::vector<CDataCaddy> records;
    for (LONG n = 1; n <= std::min<LONG>(kPages, 20000); ++n)
        records.push_back(MakeRecord(n));
    for (auto _ : state)
    {
        CDataStore store;
        store.open(CStdStr(g_home.folder.c_str()) + L"/behind.kdb");
        store.setWriteBehind(true);
        const auto start = std::chrono::steady_clock::now();
        for (CDataCaddy& record : records)
            store.insert(record);
        const auto inserted = std::chrono::steady_clock::now();
        store.setWriteBehind(false);
        const auto drained = std::chrono::steady_clock::now();
        store.close();
        state.counters["insert_us_per_record"] =
            std::chrono::duration<double, std::micro>(inserted - start).count() / static_cast<double>(records.size());
        state.counters["drain_ms"] = std::chrono::duration<double, std::milli>(drained - inserted).count();
        // The records come back from the cache: the next round inserts them again.
        for (LONG n = 1; n <= static_cast<LONG>(records.size()); ++n)
            records[n - 1] = MakeRecord(n);
    }
}
BENCHMARK(BM_InsertWithWriteBehind)->Iterations(3)->Unit(benchmark::kMillisecond);

// The two walks of a scan's end over a stored site map of pages with 200
// links each (about 50 KB a record, as a crawl's are): the whole records in
// id order with the work spread over the walk's readers, and the listing
// of their heads in file order.
void BM_WalkAndListing(benchmark::State& state)
{
    const LONG pages = std::min<LONG>(kPages, 10000);
    CDataStore store;
    store.open(CStdStr(g_home.folder.c_str()) + L"/walk.kdb");
    for (LONG n = 1; n <= pages; ++n)
    {
        CDataCaddy record = MakeRecord(n);
        for (LONG i = 31; i <= 200; ++i)
            record.addOutbound(MakeLink(n * 211 + i));
        store.insert(record);
    }
    store.releaseCache();
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::atomic<long> records{0};
        store.forEachRecord([&records](CDataCaddy& record, std::any&) { records += record.getResourceId() > 0; },
                            [](CDataCaddy&, std::any*) {});
        const auto walked = std::chrono::steady_clock::now();
        PrintResourceListing(store, false, out);
        const auto listed = std::chrono::steady_clock::now();
        state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walked - start).count();
        state.counters["listing_ms"] = std::chrono::duration<double, std::milli>(listed - walked).count();
        state.counters["records"] = static_cast<double>(records);
    }
    std::fclose(out);
    store.close();
}
BENCHMARK(BM_WalkAndListing)->Iterations(3)->Unit(benchmark::kMillisecond);

// Links through the pipe (all written, then all read) against writing and
// reading the same bytes with plain stdio.
void BM_LinkPipe(benchmark::State& state)
{
    const LONG links = static_cast<LONG>(state.range(0));
    std::vector<LinkProperty> samples;
    for (LONG i = 0; i < 64; ++i)
        samples.push_back(MakeLink(i + 1000));
    for (auto _ : state)
    {
        LinkPipe pipe(7);
        const auto start = std::chrono::steady_clock::now();
        for (LONG i = 0; i < links; ++i)
            pipe.putLink(samples[i % 64], false);
        const std::int64_t bytes = pipe.pipeByteCount();
        LinkProperty link;
        while (pipe.getLink(link))
        {
        }
        const double pipeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        CDynBinBuffer record;
        samples[0].writeBinary(record);
        std::vector<char> chunk(record.size() + 4, 'x');
        const std::string plainPath = g_home.folder + "/plain.bin";
        const auto plainStart = std::chrono::steady_clock::now();
        std::FILE* out = std::fopen(plainPath.c_str(), "wb");
        for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(chunk.size()))
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fclose(out);
        std::FILE* in = std::fopen(plainPath.c_str(), "rb");
        while (std::fread(chunk.data(), 1, chunk.size(), in) == chunk.size())
        {
        }
        std::fclose(in);
        std::filesystem::remove(plainPath);
        const double plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - plainStart).count();
        // The links' own binary form, written and read back in memory: the
        // part of the pipe's cost that is not file I/O.
        const auto codecStart = std::chrono::steady_clock::now();
        CDynBinBuffer codec(1024);
        for (LONG i = 0; i < links; ++i)
        {
            codec.setSize(0);
            samples[i % 64].writeBinary(codec);
            codec.buffer(0);
            link.readBinary(codec);
        }
        const double codecSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - codecStart).count();
        state.counters["codec_only_MB_per_s"] = static_cast<double>(bytes) / 1e6 / codecSeconds;
        state.counters["pipe_MB_per_s"] = static_cast<double>(bytes) / 1e6 / pipeSeconds;
        state.counters["plain_MB_per_s"] = static_cast<double>(bytes) / 1e6 / plainSeconds;
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    }
}
BENCHMARK(BM_LinkPipe)->Arg(5000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
