// 10,000 pages fetched by 6 threads through the web I/O, as the scan engine's
// workers fetch them, side by side with a plain libcurl loop (one reused easy
// handle per thread) and with that loop sending the web I/O's request, on the
// same pages in the same run.
//
// The pages come from a site served by nginx when KIRVA_BENCH_URL names it and
// KIRVA_BENCH_SITE its document root (every .html file below it is a page):
//   python3 /work/shared/bench/gen-site.py /tmp/site --pages 10000
//   /work/shared/bench/netns-run.sh bash -c '/work/shared/bench/serve.sh /tmp/site 18080 &&
//     KIRVA_BENCH_URL=http://127.0.0.1:18080 KIRVA_BENCH_SITE=/tmp/site build/bench/bench_webfetch;
//     /work/shared/bench/stop.sh 18080'
// Without them an in-process test server answers 12.7 KB pages; its own CPU
// time and memory then count in both loops, so only the nginx figures compare
// clients. (Its connection threads allocate the records they keep in their own
// malloc arenas, which later threads do not reuse: over repetitions the peak
// RSS climbs with the in-process server, not with nginx.)
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include "BenchPages.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kPages = 10000;
constexpr int kThreads = 6;


using kirva::bench::Pages;
using kirva::bench::ProcessCpuSeconds;

Pages LoadPages() { return kirva::bench::LoadPages(kPages, ".htm"); }

struct Run
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    std::atomic<long long> bytes{0};
    std::atomic<int> failures{0};
};

// Fetches every page once with kThreads workers; fetch(i) gives the size of page i's body or -1.
void RunWorkers(std::size_t count, const std::function<long long(std::size_t)>& fetch, Run& run)
{
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                const long long size = fetch(i);
                if (size <= 0)
                    ++run.failures;
                else
                    run.bytes += size;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    run.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    run.cpuSeconds += ProcessCpuSeconds() - cpuBefore;
}

long long FetchWithWebIO(CHttpUri& uri)
{
    WebTimeStamp start, end;
    DWORD status = 0, code = 0;
    CStdStr text;
    CWebIO* web = CWebIO::getInstance();
    RequestHandleHolder request(web->requestResource(uri, L"GET", start, end, status, code, text, nullptr));
    CDynBinBuffer body(1024);
    if (status != 200 || web->getResourceBody(request.get(), body, code, text) != 1)
        return -1;
    return body.size();
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The plain loop: one easy handle per thread, reused for every page.
long long FetchWithCurl(const std::string& url)
{
    struct Handle
    {
        CURL* easy = curl_easy_init();
        ~Handle() { curl_easy_cleanup(easy); }
    };
    thread_local Handle handle;
    thread_local std::string body;
    body.clear();
    curl_easy_setopt(handle.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.easy, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.easy, CURLOPT_PROXY, "");
    long status = 0;
    if (curl_easy_perform(handle.easy) != CURLE_OK ||
        curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        return -1;
    return static_cast<long long>(body.size());
}

// The plain loop with the request the web I/O sends: HTTP/1.0, its header
// lines and its time-outs, so that what is left between the two is the web
// I/O's own work.
long long FetchWithCurlAsWebIO(const std::string& url)
{
    struct Handle
    {
        CURL* easy = curl_easy_init();
        curl_slist* headers = nullptr;
        Handle()
        {
            for (const char* line : {"Accept: */*", "Pragma: no-cache", "Connection: Keep-Alive", "Expect:"})
                headers = curl_slist_append(headers, line);
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1024L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 30L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 120000L);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }
        ~Handle()
        {
            curl_easy_cleanup(easy);
            curl_slist_free_all(headers);
        }
    };
    thread_local Handle handle;
    thread_local std::string body;
    body.clear();
    curl_easy_setopt(handle.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.easy, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(handle.easy) != CURLE_OK ||
        curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        return -1;
    return static_cast<long long>(body.size());
}

void FetchPages(benchmark::State& state)
{
    using namespace kirva::testing;
    TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaWebFetchBench", L"server");
    const Pages pages = LoadPages();
    CWebIOSettings settings;
    CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
    CWebIO::init(settings, 30000, 30000, 30000, 5);
    // The engine hands the web I/O parsed URIs; parsing is not part of what is measured.
    std::vector<std::unique_ptr<CUri>> uris;
    std::vector<CHttpUri*> httpUris;
    for (const auto& url : pages.urls) {
        uris.push_back(createURIObject(kirva::AnsiToWide(url), L"", false, false, 0));
        httpUris.push_back(&dynamic_cast<CHttpUri&>(*uris.back()));
    }

    Run web, plain, same;
    auto runWeb = [&] {
        RunWorkers(httpUris.size(), [&](std::size_t i) { return FetchWithWebIO(*httpUris[i]); }, web);
    };
    auto runPlain = [&] { RunWorkers(httpUris.size(), [&](std::size_t i) { return FetchWithCurl(pages.urls[i]); }, plain); };
    auto runSame = [&] {
        RunWorkers(httpUris.size(), [&](std::size_t i) { return FetchWithCurlAsWebIO(pages.urls[i]); }, same);
    };
    const std::function<void()> loops[] = {runWeb, runPlain, runSame};
    std::size_t first = 0;
    for (auto _ : state) {
        // Each goes first in turn, so none always meets the server just after another.
        for (std::size_t i = 0; i < std::size(loops); ++i)
            loops[(first + i) % std::size(loops)]();
        first = (first + 1) % std::size(loops);
        // The test server keeps a record of every request it answered; without
        // this its history, not the clients, would set the peak memory.
        if (pages.server)
            pages.server->clearRequests();
    }
    CWebIO::closeAllConnections();
    CKirvaRunTime::StopRuntime();

    const double fetched = static_cast<double>(pages.urls.size()) * static_cast<double>(state.iterations());
    const double webCpu = web.cpuSeconds / fetched * 1e6;
    const double plainCpu = plain.cpuSeconds / fetched * 1e6;
    const double webRate = fetched / web.wallSeconds;
    const double plainRate = fetched / plain.wallSeconds;
    state.counters["webio_cpu_us"] = webCpu;
    state.counters["curl_cpu_us"] = plainCpu;
    state.counters["cpu_ratio"] = webCpu / plainCpu;
    const double sameCpu = same.cpuSeconds / fetched * 1e6;
    state.counters["curl_as_webio_cpu_us"] = sameCpu;
    state.counters["cpu_ratio_as_webio"] = webCpu / sameCpu;
    state.counters["webio_pages_s"] = webRate;
    state.counters["curl_pages_s"] = plainRate;
    state.counters["rate_ratio"] = webRate / plainRate;
    state.counters["failures"] = web.failures.load() + plain.failures.load() + same.failures.load();
    state.counters["same_bytes"] = web.bytes.load() == plain.bytes.load() && same.bytes.load() == plain.bytes.load();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (pages.server)
        state.counters["connections"] = pages.server->connectionCount();
}

}  // namespace

BENCHMARK(FetchPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
