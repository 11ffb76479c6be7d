// A page's links through the record: every link a parser finds goes through
// resolveLinkAndInsert, the master resolves each known target with
// resolveReferences and collects the rows with collectOutboundLinks. The cost
// per page must grow linearly with the number of links on it.
#include "common/startup/StartupParms2.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The registry the records' locks read lives in a folder of the benchmark's own.
kirva::testing::TempHome g_home;

struct Scan
{
    Scan()
    {
        parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&parameters);
        UriAnalyzer::reset();
    }
    CStartupParms2 parameters;
};

std::vector<CStdStr> LinkTexts(int count)
{
    std::vector<CStdStr> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(L"section" + std::to_wstring(i % 17) + L"/page" + std::to_wstring(i) + L".htm");
    return texts;
}

LinkProperty PageLink()
{
    LinkProperty page;
    page.m_pUri = createURIObject(L"http://127.0.0.1/docs/index.htm", {}, true, false, 0);
    return page;
}

void InsertAll(CDataCaddy& record, const std::vector<CStdStr>& texts)
{
    for (const CStdStr& text : texts) {
        CStdStr link = text;
        record.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    }
}

// Every target is known to the store: each row takes its id.
void ResolveAll(CDataCaddy& record, const std::vector<CStdStr>& keys)
{
    LONG id = 2;
    for (const CStdStr& key : keys)
        record.resolveReferences(key, id++, L"");
}

std::vector<CStdStr> KeysOf(CDataCaddy& record)
{
    std::vector<CStdStr> keys;
    for (CXTreeNode* row = record.getTree().findFirst(L"outbound_links")->firstChild(); row; row = row->nextSibling())
        keys.push_back(row->firstChild()->text());
    return keys;
}

void PageOfLinks(benchmark::State& state)
{
    static Scan scan;
    const auto count = static_cast<int>(state.range(0));
    const std::vector<CStdStr> texts = LinkTexts(count);
    const LinkProperty page = PageLink();
    std::vector<LinkProperty> links;
    for (auto _ : state) {
        CDataCaddy record(page);
        record.setResourceId(1);
        InsertAll(record, texts);
        ResolveAll(record, KeysOf(record));
        links.clear();
        record.collectOutboundLinks(links);
        benchmark::DoNotOptimize(links.data());
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(PageOfLinks)->Arg(50)->Arg(500)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// resolveReferences alone, once for every link of the page.
void ResolveEveryChild(benchmark::State& state)
{
    static Scan scan;
    const auto count = static_cast<int>(state.range(0));
    const std::vector<CStdStr> texts = LinkTexts(count);
    const LinkProperty page = PageLink();
    std::optional<CDataCaddy> record;
    for (auto _ : state) {
        // Building and freeing the page's record stays out of the timing.
        state.PauseTiming();
        record.reset();
        record.emplace(page);
        InsertAll(*record, texts);
        const std::vector<CStdStr> keys = KeysOf(*record);
        state.ResumeTiming();
        ResolveAll(*record, keys);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ResolveEveryChild)->Arg(50)->Arg(500)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
