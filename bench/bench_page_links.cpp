// A worker's road from a fetched page to the links it hands on, without the
// network: the page into a reset record, the HTML parser (with the page's
// text forms) with every link resolved, analysed and stored as a row, and the rows taken
// back as links. Pages come from the folder KIRVA_BENCH_HTML (every *.html
// below it, for example a site made by gen-site.py, at most 2000), each at
// its address below http://127.0.0.1:18080/; without it a small built-in
// page is used.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "parser/html/MsHtmlDataParser.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "testing/LogCapture.h"

#include "HtmlFiles.h"
#include "PageRoad.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr const char* kSite = "http://127.0.0.1:18080/";

struct Page
{
    LinkProperty link;
    CDynBinBuffer content;
};

std::vector<Page> LoadPages()
{
    std::vector<std::pair<std::string, std::string>> found = kirva::bench::HtmlFiles(2000);  // path, bytes
    for (auto& [path, bytes] : found)
        path = kSite + path;
    if (found.empty()) {
        std::string page = "<html><head><title>t</title><meta name=keywords content='a, b'></head><body>";
        for (int i = 0; i < 40; ++i)
            page += "<div id=s" + std::to_string(i) + "><a href=p" + std::to_string(i) +
                    ".html>link</a><img src=/i.gif alt=x></div>";
        found.emplace_back(std::string(kSite) + "docs/index.html", page + "</body></html>");
    }
    std::vector<Page> pages(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        pages[i].link.m_pUri = createURIObject(kirva::AnsiToWide(found[i].first), {}, true, false, 0);
        pages[i].link.m_nRequestType = CDataCaddy::kGet;
        pages[i].link.m_nParentId = 1;
        pages[i].content.append(found[i].second.data(), static_cast<DWORD>(found[i].second.size()));
    }
    return pages;
}

void BM_PageToLinks(benchmark::State& state)
{
    kirva::testing::TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaPageLinksBench", L"server");
    const std::vector<Page> pages = LoadPages();
    CStartupParms2 parameters;
    parameters.start_URI = kirva::AnsiToWide(std::string(kSite) + "index.html");
    parameters.resolveStartLocation();
    CDataCaddy::setStartupParameters(&parameters);
    {
        kirva::bench::CNoJobs jobs;
        CDataCaddy record;
        std::vector<LinkProperty> links;
        long handedOn = 0;
        for (auto _ : state) {
            for (const Page& page : pages) {
                kirva::bench::PageToLinks(record, page.link, page.content, jobs, links);
                handedOn += static_cast<long>(links.size());
            }
        }
        state.counters["links_per_page"] =
            static_cast<double>(handedOn) / static_cast<double>(state.iterations() * pages.size());
        state.SetItemsProcessed(state.iterations() * static_cast<long>(pages.size()));
    }
    CDataCaddy::setStartupParameters(nullptr);
    UriAnalyzer::reset();
    CKirvaRunTime::StopRuntime();
}
BENCHMARK(BM_PageToLinks)->Unit(benchmark::kMillisecond);

}  // namespace
