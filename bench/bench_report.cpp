// The report data of a scan of 100,000 pages with 30 links each (the scan
// store benchmark's records with a request each, linking to pages of the
// same store, every third link an image the page contains; every 50th page
// is broken): the time and peak memory of building the
// nodes, inbound links and problem lists from the store, then of selecting
// and sorting the all-links report and paging through it; then the
// end-of-scan processing without the database on the same store (recount,
// folder tree, links resolved in the site map, report data and its records).
// KIRVA_BENCH_SITE_MAP names the site map of a real scan: the end-of-scan
// processing without the database is then timed on a copy of it instead.
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/master/PostProcess.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"

#include "EngineBenchHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

using kirva::bench::PeakRss;
using kirva::bench::ResetPeakRss;
using kirva::bench::Rss;

kirva::bench::EngineBenchHome g_home;

// CPU seconds of a clock (the machine is shared: wall times vary with its load).
double CpuSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}


// KIRVA_BENCH_PAGES gives a smaller site for profiling.
const LONG kPages = std::getenv("KIRVA_BENCH_PAGES") ? std::atol(std::getenv("KIRVA_BENCH_PAGES")) : 100000;

CStdStr PageUri(LONG n) { return kirva::fmt::Wide(L"http://127.0.0.1/docs/section%d/page%d.htm", n % 97, n); }
CStdStr Md5Of(LONG n) { return kirva::fmt::Wide(L"%032x", n * 2654435761u); }

LinkProperty MakeLink(LONG n, LONG type)
{
    LinkProperty link;
    link.m_pUri = createURIObject(PageUri(n), {}, true, false, 0);
    link.m_nResourceId = n;
    link.m_nKind = 1;
    link.m_nOutboundType = type;
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_strTag = L"a";
    return link;
}

CDataCaddy MakeRecord(LONG n)
{
    CDataCaddy record(MakeLink(n, CDataCaddy::kOutInternal));
    record.setResourceId(n);
    record.setMd5(Md5Of(n));
    record.setStatus(n % 50 == 0 ? 0 : 1);
    int location = 0;
    record.setField(L"location", &location, kFieldInt);
    record.setFileSize(static_cast<ULONG>(2000 + n % 5000));
    record.setTitle(kirva::fmt::Wide(L"Page %d", n));
    record.addRemoteRequest(CDataCaddy::kGet, n % 50 == 0 ? 404 : 200, 0, {}, {}, {}, {}, {});
    for (LONG i = 1; i <= 30; ++i)
        record.addOutbound(MakeLink((n * 31 + i) % kPages + 1, i % 3 == 0 ? CDataCaddy::kOutContained
                                                                        : CDataCaddy::kOutInternal));
    return record;
}

CDataStore& Store()
{
    static CDataStore* store = [] {
        auto* s = new CDataStore;
        s->open(CStdStr(g_home.folder.c_str()) + L"/report.kdb");
        CStartupParms2 parameters;
        parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        s->storeStartupParameters(parameters);
        for (LONG n = 1; n <= kPages; ++n)
        {
            CDataCaddy record = MakeRecord(n);
            s->insert(record);
        }
        return s;
    }();
    return *store;
}

void BM_BuildReportData(benchmark::State& state)
{
    CDataStore& store = Store();
    for (auto _ : state)
    {
        // The store's own share: every record enumerated once, nothing
        // built (KIRVA_BENCH_NO_WALKS leaves these out).
        if (!std::getenv("KIRVA_BENCH_NO_WALKS"))
        {
        const auto walkStart = std::chrono::steady_clock::now();
        store.beginEnumeration();
        CDataCaddy* record = nullptr;
        while (store.nextCaddy(record))
            store.releaseCaddy(record);
        state.counters["store_walk_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();
        const auto diskStart = std::chrono::steady_clock::now();
        store.beginEnumeration();
        CDataCaddy plain;
        while (store.enumNext(plain))
        {
        }
        state.counters["disk_walk_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - diskStart).count();
        }

        ResetPeakRss();
        const long before = PeakRss();
        const std::size_t heapBefore = mallinfo2().uordblks;
        vt_reports::CVantrelReports reports(&store);
        const auto start = std::chrono::steady_clock::now();
        const double threadStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        reports.buildFromStore();
        const double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["build_s"] = buildSeconds;
        // The walking thread's share, and that of every thread (the store's readers too).
        state.counters["build_cpu_s"] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        state.counters["build_process_cpu_s"] = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        state.counters["nodes"] = static_cast<double>(reports.nodeCount());
        state.counters["peak_rss_MB"] = static_cast<double>(PeakRss()) / 1e6;
        state.counters["peak_growth_MB"] = static_cast<double>(PeakRss() - before) / 1e6;
        state.counters["heap_growth_MB"] = static_cast<double>(mallinfo2().uordblks - heapBefore) / 1e6;
        state.counters["rss_growth_after_build_MB"] = static_cast<double>(Rss() - before) / 1e6;
        // After the memory readings: the list comes as copies of its nodes.
        state.counters["broken_link_rows"] = static_cast<double>(reports.problemNodes(9).size());
        state.counters["shared_texts"] = static_cast<double>(SharedText::poolSize());

        const auto selectStart = std::chrono::steady_clock::now();
        reports.QueryNodes(1, vt_reports::kColPath, 0, L"", vt_reports::kSortAscending);
        state.counters["select_sort_type1_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - selectStart).count();
        const auto sizeStart = std::chrono::steady_clock::now();
        reports.QueryNodes(1, vt_reports::kColSize, 0, L"", vt_reports::kSortDescending);
        state.counters["select_sort_type1_by_size_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sizeStart).count();
        reports.setColumns(vt_reports::AllBuiltInColumns());
        const auto pageStart = std::chrono::steady_clock::now();
        std::vector<CStdStr> row;
        LONG image = 0;
        LONG rows = 0;
        while (reports.enumNext(&row, image))
            ++rows;
        state.counters["enumerate_all_rows_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - pageStart).count();
        state.counters["rows"] = rows;

        // Every report's rows, as a report set reads them: selected, then enumerated.
        const auto everyStart = std::chrono::steady_clock::now();
        LONG reportRows = 0;
        for (LONG type = 1; type <= 40; ++type)
        {
            reports.QueryNodes(type, -1, -1, L"", vt_reports::kSortAscending);
            reports.setColumns(vt_reports::AllBuiltInColumns());
            while (reports.enumNext(&row, image))
                ++reportRows;
        }
        state.counters["enumerate_every_report_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - everyStart).count();
        state.counters["every_report_rows"] = reportRows;
    }
}
BENCHMARK(BM_BuildReportData)->Iterations(1)->Unit(benchmark::kMillisecond);

// The end-of-scan processing without the database of a store, timed.
void TimePostProcess(benchmark::State& state, CDataStore& store)
{
    for (auto _ : state)
    {
        ResetPeakRss();
        const long before = PeakRss();
        const auto start = std::chrono::steady_clock::now();
        const double threadStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        CScanPostProcess(store, {}).DoPostProcess(true);
        state.counters["post_process_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["post_process_cpu_s"] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        state.counters["post_process_process_cpu_s"] = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        state.counters["nodes"] = static_cast<double>(store.getReports()->nodeCount());
        state.counters["peak_rss_MB"] = static_cast<double>(PeakRss()) / 1e6;
        state.counters["peak_growth_MB"] = static_cast<double>(PeakRss() - before) / 1e6;
    }
}

void BM_PostProcessWithoutDatabase(benchmark::State& state)
{
    CDataStore& store = Store();
    store.dontUseDB();
    TimePostProcess(state, store);
}
BENCHMARK(BM_PostProcessWithoutDatabase)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PostProcessSiteMap(benchmark::State& state)
{
    const char* siteMap = std::getenv("KIRVA_BENCH_SITE_MAP");
    if (!siteMap)
    {
        state.SkipWithError("KIRVA_BENCH_SITE_MAP names no site map");
        return;
    }
    const std::string copy = g_home.folder + "/sitemap.kdb";
    std::filesystem::copy_file(siteMap, copy, std::filesystem::copy_options::overwrite_existing);
    CDataStore store;
    store.dontUseDB();
    store.open(CStdStr(copy.c_str()));
    CStartupParms2 parameters;
    store.loadStartupParameters(parameters);
    store.loadIndex();
    TimePostProcess(state, store);
    store.close();
}
BENCHMARK(BM_PostProcessSiteMap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
