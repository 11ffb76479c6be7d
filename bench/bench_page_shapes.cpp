// Hostile page shapes on a worker's road: each page is one fragment repeated
// (numbered where the shape needs distinct texts) up to the size given, read
// by the HTML parser into a reset record with every link resolved and taken
// back as links. The time per size shows whether the road reads a page once
// (linear) or once per element (quadratic); "peak_MB" is the most heap the
// road held above what it held before the page.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "parser/html/MsHtmlDataParser.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "testing/LogCapture.h"

#include "PageRoad.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};

void Count(long long bytes)
{
    const long long now = g_heapNow.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

}  // namespace

void* operator new(std::size_t size)
{
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    Count(static_cast<long long>(malloc_usable_size(memory)));
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept
{
    if (!memory)
        return;
    Count(-static_cast<long long>(malloc_usable_size(memory)));
    std::free(memory);
}
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

namespace {

constexpr const char* kSite = "http://127.0.0.1:18080/";

using Fragment = std::function<std::string(int)>;

std::string Page(const std::string& prefix, const Fragment& fragment, std::size_t size, const std::string& suffix)
{
    std::string page = prefix;
    for (int i = 0;; ++i) {
        const std::string next = fragment(i);
        if (page.size() + next.size() + suffix.size() > size)
            break;
        page += next;
    }
    return page + suffix;
}

std::string N(int i) { return std::to_string(i); }

void PageToLinks(benchmark::State& state, const std::string& prefix, const Fragment& fragment,
                 const std::string& suffix)
{
    kirva::testing::TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaPageShapesBench", L"server");
    const std::string bytes = Page(prefix, fragment, static_cast<std::size_t>(state.range(0)), suffix);
    LinkProperty link;
    link.m_pUri = createURIObject(kirva::AnsiToWide(std::string(kSite) + "docs/index.html"), {}, true, false, 0);
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_nParentId = 1;
    CDynBinBuffer content;
    content.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    CStartupParms2 parameters;
    parameters.start_URI = kirva::AnsiToWide(std::string(kSite) + "index.html");
    parameters.resolveStartLocation();
    CDataCaddy::setStartupParameters(&parameters);
    long long peak = 0;
    std::size_t handedOn = 0;
    {
        kirva::bench::CNoJobs jobs;
        std::vector<LinkProperty> links;
        for (auto _ : state) {
            const long long before = g_heapNow.load();
            g_heapPeak.store(before);
            {
                CDataCaddy record;
                kirva::bench::PageToLinks(record, link, content, jobs, links);
                handedOn = links.size();
            }
            peak = std::max(peak, g_heapPeak.load() - before);
        }
    }
    state.counters["links"] = static_cast<double>(handedOn);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes.size()));
    CDataCaddy::setStartupParameters(nullptr);
    UriAnalyzer::reset();
    CKirvaRunTime::StopRuntime();
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
}

const std::string kBody = "<html><body>";

#define PAGE_SHAPE(name, prefix, fragment, suffix)                                                            \
    void name(benchmark::State& state) { PageToLinks(state, prefix, fragment, suffix); }                     \
    BENCHMARK(name)->Apply(Sizes)

// Nesting that the bound must cut.
PAGE_SHAPE(SelfClosedDivs, kBody, [](int) { return std::string("<div/>"); }, "<a href=end.html>e</a>");
PAGE_SHAPE(DivsAfterEmptyComment, kBody + "<!-->", [](int) { return std::string("<div>"); }, "");
PAGE_SHAPE(DivsAfterEmptyDashComment, kBody + "<!--->", [](int) { return std::string("<div>"); }, "");
PAGE_SHAPE(NestedMaps, kBody, [](int) { return std::string("<map>"); }, "");
PAGE_SHAPE(NestedApplets, kBody, [](int) { return std::string("<applet>"); }, "");
PAGE_SHAPE(NestedFramesets, "<html>", [](int) { return std::string("<frameset>"); }, "");
// Nested objects, each with a parameter.
PAGE_SHAPE(NestedObjects, kBody, [](int i) { return "<object data=o" + N(i) + ".swf><param name=movie value=m.swf>"; },
           "");
// Record lists.
PAGE_SHAPE(DistinctAnchors, kBody, [](int i) { return "<a name=a" + N(i) + "></a>"; }, "");
PAGE_SHAPE(ImagesWithoutAlt, kBody, [](int i) { return "<img src=i" + N(i) + ".gif>"; }, "");
// A link of many dot segments, and links above the site's root.
PAGE_SHAPE(SingleDotsLink, kBody + "<a href=\"", [](int) { return std::string("./"); }, "x.html\">x</a>");
PAGE_SHAPE(ParentStepsLink, kBody + "<a href=\"/", [](int) { return std::string("a/../"); }, "x.html\">x</a>");
PAGE_SHAPE(LinksAboveRoot, kBody, [](int i) { return "<a href=./../../legal/c" + N(i) + ".html>c</a>"; }, "");
// Other link shapes.
PAGE_SHAPE(ScriptLinks, kBody, [](int) { return std::string("<a href=\"javascript:window.open('w.htm')\">w</a>"); },
           "");
PAGE_SHAPE(LongScriptLink, kBody + "<a href=\"javascript://", [](int) { return std::string("x"); }, "\">w</a>");
PAGE_SHAPE(MetaRefreshes, "<html><head>", [](int i) { return "<meta http-equiv=refresh content=\"0;url=r" + N(i) + ".html\">"; },
           "</head>");
PAGE_SHAPE(DistinctFrames, "<html><frameset>", [](int i) { return "<frame src=f" + N(i) + ".html>"; }, "</frameset>");
PAGE_SHAPE(DistinctLinks, kBody, [](int i) { return "<a href=p" + N(i) + ".html>p</a>"; }, "");
PAGE_SHAPE(ImageInputForms, kBody, [](int i) { return "<form action=f" + N(i) + ".cgi><input type=image src=i" + N(i) + ".gif></form>"; },
           "");
PAGE_SHAPE(Fragments, kBody, [](int i) { return "<a href=#f" + N(i) + ">f</a>"; }, "");

}  // namespace
