// 10,000 pages taken one by one through a workflow worker (go, exclusion,
// fetch with its digest, P3P, a parser chain whose HTML slot does nothing,
// done), as the master thread hands them out, and through the worker's fetch
// alone, each beside a plain libcurl loop (one reused easy handle) that
// transfers the same pages in the same run.
//
// The pages come from a site served by nginx when KIRVA_BENCH_URL names it and
// KIRVA_BENCH_SITE its document root (every .html file below it is a page):
//   python3 /work/shared/bench/gen-site.py /tmp/site --pages 10000
//   /work/shared/bench/netns-run.sh bash -c '/work/shared/bench/serve.sh /tmp/site 18080 &&
//     KIRVA_BENCH_URL=http://127.0.0.1:18080 KIRVA_BENCH_SITE=/tmp/site build/bench/bench_workflow;
//     /work/shared/bench/stop.sh 18080'
// Without them an in-process test server answers 12.7 KB pages; its CPU time
// then counts in both loops, so only the nginx figures compare clients.
#include "common/buffer/DynBinBuffer.h"
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/WebIO.h"
#include "parser/chain/BuiltInParsers.h"
#include "platform/core/TextConv.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/crawl/WorkFlow.h"
#include "scanner/record/UriAnalyzer.h"
#include "testing/LogCapture.h"

#include "BenchPages.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>

namespace {

constexpr std::size_t kPages = 10000;


using kirva::bench::Pages;
using kirva::bench::ProcessCpuSeconds;

Pages LoadPages() { return kirva::bench::LoadPages(kPages, ".html"); }

struct Run
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long long bytes = 0;
    int failures = 0;
};

template <class Fetch>
void Measure(std::size_t count, Fetch fetch, Run& run)
{
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        const long long size = fetch(i);
        if (size <= 0)
            ++run.failures;
        else
            run.bytes += size;
    }
    run.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    run.cpuSeconds += ProcessCpuSeconds() - cpuBefore;
}

// The HTML slot of the chain: takes the page and does nothing with it.
class CIdleParser final : public parser::CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer*, IAggregateData*, const wchar_t*) override
    {
        return parser::kProcessed;
    }
    static parser::CDataParser* create(parser::IJobManagement* jobs) { return new CIdleParser(jobs); }
    static const wchar_t* guid() { return parser::kHtmlParserGuid; }
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void WorkerLoop(benchmark::State& state)
{
    using namespace kirva::testing;
    TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaWorkflowBench", L"server");
    kvtprefs::setNoDatabase();
    parser::setBuiltInParser({CIdleParser::create, nullptr, CIdleParser::guid, nullptr});
    const Pages pages = LoadPages();

    CStartupParms2 parameters;
    parameters.start_URI = kirva::AnsiToWide(pages.start);
    parameters.resolveStartLocation();
    CDataCaddy::setStartupParameters(&parameters);
    CExclusionEvaluator::setStartupParameters(&parameters);
    CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
    CWebIO::init(CWebIOSettings(), 30000, 30000, 30000, 5);
    std::vector<LinkProperty> links(pages.urls.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i].m_pUri = createURIObject(kirva::AnsiToWide(pages.urls[i]), {}, true, false, 0);
        links[i].m_nRequestType = CDataCaddy::kGet;
        links[i].m_nParentId = 1;
    }

    // The size of a page read and hashed, else -1.
    auto readSize = [](CDataCaddy& record) -> long long {
        return record.getStatus() == 1 && !record.getMd5().empty() ? record.getContent()->size() : -1;
    };
    const bool wholeWorker = state.range(0) == 1;
    Run worker, plain;
    {
        WorkFlow workflow(&parameters, nullptr, nullptr, nullptr, nullptr, nullptr);
        CResourceIO fetcher(&parameters);
        CDataCaddy record;
        auto runWorker = [&] {
            Measure(links.size(), [&](std::size_t i) -> long long {
                if (!wholeWorker) {
                    record.resetFromLink(links[i]);
                    fetcher.fetch(record);
                    return readSize(record);
                }
                workflow.getCaddy().resetFromLink(links[i]);
                workflow.go();
                if (workflow.getEvent(WorkFlow::kDoneEvent).Wait(60000) != WAIT_OBJECT_0)
                    return -1;
                const long long size = readSize(workflow.getCaddy());
                workflow.setState(kWorkflowReady);
                workflow.getEvent(WorkFlow::kDoneEvent).Reset();
                return size;
            }, worker);
        };
        CURL* easy = curl_easy_init();
        std::string body;
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        auto runPlain = [&] {
            Measure(pages.urls.size(), [&](std::size_t i) -> long long {
                body.clear();
                curl_easy_setopt(easy, CURLOPT_URL, pages.urls[i].c_str());
                long status = 0;
                if (curl_easy_perform(easy) != CURLE_OK ||
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
                    return -1;
                return static_cast<long long>(body.size());
            }, plain);
        };
        bool workerFirst = true;
        for (auto _ : state) {
            // Each goes first in turn, so neither always meets the server just after the other.
            if (workerFirst) {
                runWorker();
                runPlain();
            } else {
                runPlain();
                runWorker();
            }
            workerFirst = !workerFirst;
            if (pages.server)
                pages.server->clearRequests();
        }
        curl_easy_cleanup(easy);
    }
    CWebIO::closeAllConnections();
    CExclusionEvaluator::setStartupParameters(nullptr);
    CDataCaddy::setStartupParameters(nullptr);
    UriAnalyzer::reset();
    parser::resetBuiltInParsers();
    CKirvaRunTime::StopRuntime();

    const double fetched = static_cast<double>(pages.urls.size()) * static_cast<double>(state.iterations());
    const double workerCpu = worker.cpuSeconds / fetched * 1e6;
    const double plainCpu = plain.cpuSeconds / fetched * 1e6;
    state.counters["worker_cpu_us"] = workerCpu;
    state.counters["curl_cpu_us"] = plainCpu;
    state.counters["cpu_ratio"] = workerCpu / plainCpu;
    state.counters["worker_pages_s"] = fetched / worker.wallSeconds;
    state.counters["curl_pages_s"] = fetched / plain.wallSeconds;
    state.counters["failures"] = worker.failures + plain.failures;
    state.counters["same_bytes"] = worker.bytes == plain.bytes;
}

}  // namespace

// 1: the whole worker; 0: its fetch alone (CResourceIO into a reused record).
BENCHMARK(WorkerLoop)->ArgName("whole_worker")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
