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
#include <vector>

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


// A page of the 10,000-page site as a worker leaves its record: 46 links
// (pages, folders, images, style sheets, a script, off-site and mail links),
// its request, headers and a cookie. The record's own cost a page is making
// these rows, writing the stored form once and tearing the tree down again.
std::vector<LinkProperty> PageLinks()
{
    std::vector<LinkProperty> links;
    const std::wstring base = L"http://127.0.0.1:18080/about/asset-email-72/analysis-migrate-584/";
    for (int i = 0; i < 46; ++i) {
        LinkProperty link;
        std::wstring text;
        LONG type = CDataCaddy::kOutInternal;
        switch (i % 8) {
        case 0: text = base + L"table-read-" + std::to_wstring(4000 + i) + L".html"; break;
        case 1: text = L"http://127.0.0.1:18080/news/share-44/metric-" + std::to_wstring(300 + i) + L"/word-after-2879.html#sec-2"; break;
        case 2: text = L"http://127.0.0.1:18080/images/photos/report-" + std::to_wstring(100 + i) + L".png"; type = CDataCaddy::kOutContained; break;
        case 3: text = L"http://127.0.0.1:18080/docs/section-" + std::to_wstring(i) + L"/"; break;
        case 4: text = L"https://shop" + std::to_wstring(i) + L".mirror.invalid/form/light.html"; type = CDataCaddy::kOutExternal; break;
        case 5: text = L"http://127.0.0.1:18080/css/site-" + std::to_wstring(i) + L".css"; type = CDataCaddy::kOutContained; break;
        case 6: text = L"http://127.0.0.1:18080/products/drive-9/host-name-73/list-save-" + std::to_wstring(4600 + i) + L".html"; break;
        default: text = L"http://127.0.0.1:18080/guides/page-" + std::to_wstring(i) + L".html"; break;
        }
        link.m_pUri = createURIObject(CStdStr(text), {}, true, false, 0);
        link.m_nOutboundType = type;
        link.m_nKind = type == CDataCaddy::kOutContained ? 3 : 1;
        link.m_nLevelFound = 4;
        link.m_nParentId = 4711;
        link.m_strOutUri = link.m_pUri->key();
        link.m_strTag = type == CDataCaddy::kOutContained ? L"img" : L"a";
        link.m_strPlugin = L"html";
        link.m_pReferrer = createURIObject(CStdStr(base + L"table-read-4680.html"), {}, true, false, 0);
        links.push_back(std::move(link));
    }
    return links;
}

void FillPage(CDataCaddy& record, const std::vector<LinkProperty>& links)
{
    record.setResourceId(4711);
    record.setStatus(1);
    record.setFileSize(11728);
    record.setMd5(L"0123456789abcdef0123456789abcdef");
    record.setTitle(L"Table read 4680");
    record.setHasCssContent();
    record.setHasJavascriptContent();
    record.addMetaTag(L"viewport", L"width=device-width, initial-scale=1");
    record.addMetaTag(L"description", L"A page of the generated site");
    for (const wchar_t* text : {L"content", L"sec-1", L"sec-2", L"sec-3"}) {
        CStdStr anchor = text;
        record.addAnchor(anchor);
    }
    record.setHeaders(L"GET /about/asset-email-72/analysis-migrate-584/table-read-4680.html HTTP/1.1\r\nHost: 127.0.0.1:18080\r\n",
                      L"HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\nContent-Length: 11728\r\n");
    record.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", WebTimeStamp{1000000000, 900}, WebTimeStamp{1000000000, 950},
                            WebTimeStamp{1000000000, 950}, WebTimeStamp{1000000001, 10});
    for (const LinkProperty& link : links)
        record.addOutbound(link);
}

// A worker's page: its record reset from the link with a blank one swapped
// in, the page's fields and rows added; the blank then made blank again, as
// the record sweeper does.
void BM_PageRecordFill(benchmark::State& state)
{
    const LinkProperty link = PageLink();
    const std::vector<LinkProperty> links = PageLinks();
    CDataCaddy record(link), blank;
    FillPage(record, links);
    for (auto _ : state) {
        record.resetFromLink(link, blank);
        FillPage(record, links);
        blank.reset();
    }
    state.counters["elements"] = static_cast<double>(record.getTree().count());
}
BENCHMARK(BM_PageRecordFill)->Unit(benchmark::kMicrosecond);

// The page's stored form, written once when the record is final.
void BM_PageRecordBinary(benchmark::State& state)
{
    CDataCaddy record(PageLink());
    FillPage(record, PageLinks());
    CDynBinBuffer bytes;
    for (auto _ : state) {
        bytes.setSize(0);
        record.getTree().getBinary(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["stored_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PageRecordBinary)->Unit(benchmark::kMicrosecond);

// The sweeper's part alone: a filled record's tree torn down and built blank.
void BM_PageRecordReset(benchmark::State& state)
{
    const std::vector<LinkProperty> links = PageLinks();
    CDataCaddy record(PageLink());
    for (auto _ : state) {
        state.PauseTiming();
        FillPage(record, links);
        state.ResumeTiming();
        record.reset();
    }
}
BENCHMARK(BM_PageRecordReset)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
