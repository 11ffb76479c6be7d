// What a resource leaves in memory in the scan store's structures, measured
// with jemalloc's count of allocated bytes: 100,000 records inserted into the
// real CDataStore as a scan inserts them (the cache of 30 evicting to the
// site-map file), and the same record keys written into a DiskStore alone.
// The store is filled four times, with records that carry neither an MD5 text
// nor a URI, only an MD5, only a URI, and both, so that the differences give
// each index's share; the anchor index and the link pipe are measured the same
// way, and the copy of the URI index. Each figure is bytes per resource beyond what 30 resources hold; the
// disk store's is also given for the store opened again, and for the keys of
// the report's nodes ("rn(N)").
// KIRVA_BENCH_PAGES gives another number of resources.
#include "common/diskstore/DiskStore.h"
#include "platform/core/TextConv.h"
#include "scanner/master/AnchorIndex.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/LinkPipe.h"

#include "EngineBenchHome.h"

#include <benchmark/benchmark.h>
#include <jemalloc/jemalloc.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

kirva::bench::EngineBenchHome g_home;

const LONG kResources = [] {
    const char* pages = std::getenv("KIRVA_BENCH_PAGES");
    return pages && std::atol(pages) > 0 ? static_cast<LONG>(std::atol(pages)) : 100000;
}();
constexpr LONG kBase = 30;  // the cache's records: held whatever the site's size

std::uint64_t Allocated()
{
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t allocated = 0;
    size = sizeof allocated;
    mallctl("stats.allocated", &allocated, &size, nullptr, 0);
    return allocated;
}

// The address a generated site gives its pages, and a digest text of the
// form the engine writes.
CStdStr PageUri(LONG n)
{
    return kirva::fmt::Wide(L"http://127.0.0.1:18105/guides/topic-%d/section-%d/page-%d.html", n % 13, n % 97, n);
}
CStdStr Md5Of(LONG n) { return kirva::fmt::Wide(L"%08x%08x%08x%08x", n * 2654435761u, n, ~n, n * 40503u); }

// Bytes per resource that `add` leaves in memory, resources kBase+1 to
// kResources (after the first kBase, which fill what does not grow).
double PerResource(const std::function<void(LONG)>& add)
{
    for (LONG n = 1; n <= kBase; ++n)
        add(n);
    const std::uint64_t before = Allocated();
    for (LONG n = kBase + 1; n <= kResources; ++n)
        add(n);
    return static_cast<double>(Allocated() - before) / (kResources - kBase);
}

// With `keyIds`, also the bytes per resource of the copy of the URI index
// that the end of the scan takes.
double StorePerResource(bool md5, bool uri, double* keyIds = nullptr)
{
    CDataStore store;
    store.open(CStdStr(g_home.folder.c_str()) + L"/index-memory.kdb");
    const double bytes = PerResource([&](LONG n) {
        LinkProperty link;
        if (uri)
            link.m_pUri = createURIObject(PageUri(n), {}, true, false, 0);
        CDataCaddy record(link);
        record.setResourceId(store.newResourceId());
        if (md5)
            record.setMd5(Md5Of(n));
        store.insert(record);
    });
    if (keyIds)
    {
        const std::uint64_t before = Allocated();
        const CUriKeyIds ids = store.uriKeyIds();
        *keyIds = static_cast<double>(Allocated() - before) / kResources;
    }
    store.close();
    return bytes;
}

void BM_IndexMemory(benchmark::State& state)
{
    for (auto _ : state)
    {
        DiskStore disk;
        const std::string bytes(600, 'x');
        // The keys of the report's nodes, beside the records'.
        disk.open(CStdStr(g_home.folder.c_str()) + L"/nodes.kdb");
        const double diskNodeKey = PerResource([&](LONG n) { disk.write(kirva::fmt::Wide(L"rn(%d)", n), bytes.data(), 600); });
        disk.destroy();
        disk.open(CStdStr(g_home.folder.c_str()) + L"/alone.kdb");
        const double diskIndex = PerResource([&](LONG n) { disk.write(kirva::fmt::Wide(L"%d", n), bytes.data(), 600); });
        disk.close();
        // Opened again, the index comes in the order of the key texts.
        const std::uint64_t beforeOpen = Allocated();
        disk.open(CStdStr(g_home.folder.c_str()) + L"/alone.kdb");
        const double diskIndexOpened = static_cast<double>(Allocated() - beforeOpen) / kResources;
        disk.destroy();

        const double bare = StorePerResource(false, false);
        const double md5 = StorePerResource(true, false);
        const double uri = StorePerResource(false, true);
        double keyIds = 0;
        const double both = StorePerResource(true, true, &keyIds);

        // Ten anchors a page, as the generated sites have.
        AnchorIndex anchors;
        const double anchorIndex = PerResource([&](LONG n) {
            std::vector<std::uint64_t> labels;
            for (int k = 1; k <= 10; ++k)
                labels.push_back(AnchorIndex::Hash(kirva::fmt::Wide(L"sec-%d", k)));
            anchors.add(n, std::move(labels));
        });

        LinkPipe pipe(11);
        LinkProperty link;
        link.m_pUri = createURIObject(PageUri(1), {}, true, false, 0);
        const double pipeLink = PerResource([&](LONG) { pipe.putLink(link, false); });
        pipe.clearPipeFiles();

        state.counters["disk_index_B"] = diskIndex;
        state.counters["disk_index_opened_B"] = diskIndexOpened;
        state.counters["disk_node_key_B"] = diskNodeKey;
        state.counters["id_map_B"] = bare - diskIndex;
        state.counters["md5_index_B"] = md5 - bare;
        state.counters["uri_index_B"] = uri - bare;
        state.counters["store_total_B"] = both;
        state.counters["uri_key_ids_B"] = keyIds;
        state.counters["anchors_10_B"] = anchorIndex;
        state.counters["pipe_link_B"] = pipeLink;
    }
}
BENCHMARK(BM_IndexMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
