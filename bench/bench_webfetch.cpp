// 10,000 small pages fetched from the loopback test server by 6 threads
// through the web I/O, as the scan engine's workers fetch them.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kPages = 10000;
constexpr int kThreads = 6;

void FetchPages(benchmark::State& state)
{
    using namespace kirva::testing;
    TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaWebFetchBench", L"server");
    HttpTestServer server;
    const std::string page = "<html><head><title>p</title></head><body>" + std::string(2000, 'x') + "</body></html>";
    server.handle("*", [&](const HttpRequest&) { return HttpResponse::text(200, page); });
    CWebIOSettings settings;
    CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
    CWebIO::init(settings, 30000, 30000, 30000, 5);

    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&] {
                CWebIO* web = CWebIO::getInstance();
                for (int i = next++; i < kPages; i = next++) {
                    std::unique_ptr<CUri> uri = createURIObject(
                        kirva::AnsiToWide(server.url("/page" + std::to_string(i) + ".htm")), L"", false, false, 0);
                    auto* http = dynamic_cast<CHttpUri*>(uri.get());
                    WebTimeStamp start, end;
                    DWORD status = 0, code = 0;
                    CStdStr text;
                    RequestHandleHolder request(web->requestResource(*http, L"GET", start, end, status, code, text, nullptr));
                    CDynBinBuffer body(1024);
                    if (status != 200 || web->getResourceBody(request.get(), body, code, text) != 1 ||
                        body.size() != page.size())
                        ++failures;
                }
            });
        }
        for (auto& w : workers)
            w.join();
    }
    CWebIO::closeAllConnections();
    CKirvaRunTime::StopRuntime();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["failures"] = failures.load();
    state.counters["connections"] = server.connectionCount();
}

}  // namespace

BENCHMARK(FetchPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
