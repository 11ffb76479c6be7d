// The HTML parser against a bare gumbo parse plus tree walk of the same bytes.
// Pages come from the folder KIRVA_BENCH_HTML (every *.html below it, for
// example a site made by gen-site.py); without it a small built-in page is used.
// The record counts links instead of resolving them, so that the figures are
// the parser's own cost.
#include "common/buffer/DynBinBuffer.h"
#include "common/webio/MimeTypes.h"
#include "parser/html/MsHtmlDataParser.h"
#include "scanner/record/DataCaddy.h"

#include "HtmlFiles.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <vector>

namespace {

class CCountingCaddy : public CDataCaddy
{
public:
    LONG resolveLinkAndInsert(CStdStr&, const CStdStr&, bool, LONG, LONG, LONG, const CStdStr*, const wchar_t*,
                              const wchar_t*) override
    {
        return ++links, 1;
    }
    void addAnchor(CStdStr&) override {}
    void addMetaTag(const CStdStr&, const CStdStr&) override {}
    void addMissingAlt(const CStdStr&) override {}
    long links = 0;
};

class CNoJobs : public parser::IJobManagement
{
public:
    void createJob(parser::CJData&) override {}
    void keepAlive(int) override {}
    int ProcessQueue(IAggregateData*) override { return 2; }
};

const std::vector<std::string>& Pages()
{
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> found;
        for (auto& [path, bytes] : kirva::bench::HtmlFiles(2000))
            found.push_back(std::move(bytes));
        if (found.empty()) {
            std::string page = "<html><head><title>t</title><meta name=keywords content='a, b'></head><body>";
            for (int i = 0; i < 40; ++i)
                page += "<div id=s" + std::to_string(i) + "><a href=p" + std::to_string(i) +
                        ".html>link</a><img src=i.gif alt=x></div>";
            found.push_back(page + "</body></html>");
        }
        return found;
    }();
    return pages;
}

std::size_t TotalBytes()
{
    std::size_t total = 0;
    for (const std::string& page : Pages())
        total += page.size();
    return total;
}

// Fresh buffers of the pages: their text forms are made once per page, as in a scan.
void FillFresh(std::vector<CDataCaddy::CaddyBufferImpl>& buffers)
{
    for (std::size_t i = 0; i < Pages().size(); ++i) {
        CDynBinBuffer content;
        content.append(Pages()[i].data(), static_cast<DWORD>(Pages()[i].size()));
        buffers[i].setKind(kkhtml);
        buffers[i].clear(content);
    }
}

// gumbo alone: parse, visit every element and read its attributes.
void BM_BareGumboWalk(benchmark::State& state)
{
    long elements = 0;
    for (auto _ : state)
        for (const std::string& page : Pages()) {
            GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
            std::vector<const GumboNode*> stack{output->document};
            while (!stack.empty()) {
                const GumboNode* node = stack.back();
                stack.pop_back();
                const GumboVector* children = nullptr;
                if (node->type == GUMBO_NODE_DOCUMENT)
                    children = &node->v.document.children;
                else if (node->type == GUMBO_NODE_ELEMENT) {
                    ++elements;
                    benchmark::DoNotOptimize(gumbo_get_attribute(&node->v.element.attributes, "href"));
                    children = &node->v.element.children;
                }
                if (children)
                    for (unsigned i = 0; i < children->length; ++i)
                        stack.push_back(static_cast<const GumboNode*>(children->data[i]));
            }
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
    benchmark::DoNotOptimize(elements);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Pages().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(TotalBytes()));
}
BENCHMARK(BM_BareGumboWalk)->Unit(benchmark::kMillisecond);

// The whole parser: text forms, META scan, parse, element walk.
void BM_HtmlParser(benchmark::State& state)
{
    CNoJobs jobs;
    CCountingCaddy record;
    std::vector<CDataCaddy::CaddyBufferImpl> buffers(Pages().size());
    for (auto _ : state) {
        state.PauseTiming();
        FillFresh(buffers);
        state.ResumeTiming();
        for (auto& buffer : buffers) {
            parser::CMsHtmlDataParser parser(&jobs);
            parser.processBuffer(&buffer, &record, L"");
        }
    }
    benchmark::DoNotOptimize(record.links);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Pages().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(TotalBytes()));
}
BENCHMARK(BM_HtmlParser)->Unit(benchmark::kMillisecond);

// The text forms alone: the page as UTF-16 text (charset detection and
// decoding) from fresh buffers, as the privacy check and the parser ask for it.
void BM_PageTextForm(benchmark::State& state)
{
    std::vector<CDataCaddy::CaddyBufferImpl> buffers(Pages().size());
    for (auto _ : state) {
        state.PauseTiming();
        FillFresh(buffers);
        state.ResumeTiming();
        for (auto& buffer : buffers)
            benchmark::DoNotOptimize(buffer.content(kWideForm));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(Pages().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(TotalBytes()));
}
BENCHMARK(BM_PageTextForm)->Unit(benchmark::kMillisecond);

}  // namespace
