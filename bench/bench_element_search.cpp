// Finding a recorded link again on a page of 5,000 anchors in headless
// Chromium: the search reads every anchor's attributes in one call and hashes
// them here, against reading each anchor with a call of its own.
// bench/element_search.py reads the same attributes from Python, both ways.
#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/browser/DomSearch.h"
#include "dralcet/browser/MemoryDocument.h"
#include "testing/HttpTestServer.h"

#include <benchmark/benchmark.h>

using namespace dralcet::browser;
using namespace std::chrono_literals;

namespace {

constexpr int kAnchors = 5000;

std::string AnchorPage()
{
    std::string html = "<html><head><title>anchors</title></head><body>";
    for (int i = 0; i < kAnchors; ++i)
        html += "<a href=\"/p/" + std::to_string(i) + ".htm?x=" + std::to_string(i) + "\" id=\"a" + std::to_string(i) +
                "\">" + std::to_string(i) + "</a>\n";
    return html + "</body></html>";
}

// Counts the document's calls: each is one round trip to the browser.
class Counted : public DomDocument
{
public:
    explicit Counted(DocumentPtr inner) : m_inner(std::move(inner)) {}
    int calls = 0;
    std::string Url() override { return ++calls, m_inner->Url(); }
    std::optional<TagElements> ElementsOfTag(const std::string& tag, const std::vector<std::string>& names) override
    {
        return ++calls, m_inner->ElementsOfTag(tag, names);
    }
    std::optional<DomElement> ElementAt(int p) override { return ++calls, m_inner->ElementAt(p); }
    std::optional<std::vector<std::string>> OuterHtmls() override { return ++calls, m_inner->OuterHtmls(); }
    std::optional<DomField> Field(int p) override { return ++calls, m_inner->Field(p); }
    bool SetValue(int p, const std::string& v) override { return ++calls, m_inner->SetValue(p, v); }
    bool SetChecked(int p, bool c) override { return ++calls, m_inner->SetChecked(p, c); }
    bool SetSelectedIndex(int p, int i) override { return ++calls, m_inner->SetSelectedIndex(p, i); }
    bool HasHandler(int p, const std::string& e) override { return ++calls, m_inner->HasHandler(p, e); }
    bool FireEvent(int p, const std::string& e) override { return ++calls, m_inner->FireEvent(p, e); }
    std::optional<std::string> BodyText() override { return ++calls, m_inner->BodyText(); }
    std::optional<Images> ImageSources() override { return ++calls, m_inner->ImageSources(); }

private:
    DocumentPtr m_inner;
};

kirva::testing::HttpTestServer* g_server = nullptr;

struct Page
{
    kirva::kernel::ThreadMessageQueue queue;
    std::unique_ptr<CdpBrowser> engine;
    WindowPtr window;
    std::string error;

    bool Open()
    {
        engine = CdpBrowser::Start({}, error);
        if (!engine)
            return false;
        window = engine->FirstWindow();
        const std::string url = g_server->url("/anchors");
        window->Navigate(url);
        auto& client = engine->browser().client();
        const auto session = engine->browser().firstSession();
        return engine->PumpUntil(
            [&] {
                auto state = client.Call("Runtime.evaluate", {{"expression", "document.readyState"}, {"returnByValue", true}},
                                         session);
                return window->DocumentUrl() == url && state && (*state)["result"].value("value", "") == "complete";
            },
            20s);
    }
};

// The hash of the last anchor, as the recorder stored it.
std::wstring LastAnchorHash(int& position)
{
    MemoryDocument memory(g_server->url("/anchors"), AnchorPage());
    auto page = memory.ElementsOfTag("A", {});
    const DomElement& last = page->elements.back();
    position = last.position;
    std::wstring identity;
    return CDomSearch().GenerateUniqueString(&memory, &last, identity, false);
}

}  // namespace

// Recorded at position 0, the link is the last of the page: every anchor is a
// candidate before it is found.
static void BM_SearchFarLinkOneCall(benchmark::State& state)
{
    Page page;
    if (!page.Open()) {
        state.SkipWithError(("no page: " + page.error).c_str());
        return;
    }
    int expected = 0;
    const std::wstring hash = LastAnchorHash(expected);
    Counted document(page.window->Document());
    for (auto _ : state) {
        auto found = CDomSearch().DoDOMSearch(&document, 0, L"A", hash, false);
        if (!found || found->position != expected)
            state.SkipWithError("not found");
    }
    state.counters["round_trips"] = benchmark::Counter(document.calls, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchFarLinkOneCall)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same attributes read with one call per element, as a search that asked
// the page for each candidate would.
static void BM_ReadEachAnchorAlone(benchmark::State& state)
{
    Page page;
    if (!page.Open()) {
        state.SkipWithError(("no page: " + page.error).c_str());
        return;
    }
    Counted document(page.window->Document());
    const auto all = document.ElementsOfTag("A", {"href"});
    document.calls = 0;
    for (auto _ : state)
        for (const auto& anchor : all->elements)
            benchmark::DoNotOptimize(document.ElementAt(anchor.position));
    state.counters["round_trips"] = benchmark::Counter(document.calls, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadEachAnchorAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hashing alone, on the in-memory page.
static void BM_HashFiveThousandAnchors(benchmark::State& state)
{
    MemoryDocument memory(g_server->url("/anchors"), AnchorPage());
    const auto page = memory.ElementsOfTag("A", {"href"});
    CDomSearch search;
    for (auto _ : state)
        for (const auto& anchor : page->elements) {
            std::wstring identity;
            benchmark::DoNotOptimize(search.GenerateUniqueString(&memory, &anchor, identity, false));
        }
}
BENCHMARK(BM_HashFiveThousandAnchors)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    kirva::testing::HttpTestServer server;
    const std::string html = AnchorPage();
    server.handle("/anchors", [&](const auto&) { return kirva::testing::HttpResponse::text(200, html); });
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
