// The List View's fill and the Page View's hub page, offscreen.
// List: one page of 10,000 rows of the real report generator (over the
// tests' scanning object, 100,000 rows in the list) into the list's grid,
// beside the generator's EnumNext loop over the same rows alone (the floor);
// the first fill of a run also fits the columns.
// Page View: a page with 20,000 inbound links (and 20 outbound), from the
// graph's build to its first paint.
#include "desktop/AdaptorScanner.h"
#include "desktop/ReportList.h"
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/PageView.h"
#include "desktop/ui/grid/GridWidget.h"
#include "reporter/tests/FakeScanningObject.h"
#include "UiTestSupport.h"

#include "common/startup/StartupParms2.h"
#include "platform/com/InprocServer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using kirva::com::ComPtr;
using kirva::com::MakeComObject;
using namespace kirva::desktop;
using reporter_test::FakeScanningObject;

constexpr int kListRows = 100000;
constexpr int kPageRows = 10000;
constexpr int kLinksNotFound = 32815;
constexpr int kLinksNotFoundType = kLinksNotFound - 32798;
constexpr int kHubLinks = 20000;

struct Home
{
    Home() { CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaReporter", L"desktop"); }
    ~Home() { CKirvaRunTime::StopRuntime(); }
    kirva::testing::TempHome home;
};

Home& TheHome()
{
    static Home home;
    return home;
}

// Paths with an escaped "é" in each (decoded into the cells) or plain ones.
std::unique_ptr<IReportGenerator> Generator(bool escaped)
{
    TheHome();
    ComPtr<FakeScanningObject> scan = MakeComObject<FakeScanningObject>();
    scan->rowsOf = {{kLinksNotFoundType, kListRows}};
    scan->cell = [escaped](int, int row, std::size_t column) -> CStdStr {
        return column == 0 ? L"http://site.test/section" + std::to_wstring(row % 97) +
                                 (escaped ? L"/caf%C3%A9" : L"/page") + std::to_wstring(row) + L".html"
                           : CStdStr(L"404");
    };
    CStartupParms2 parms;
    parms.start_URI = L"http://site.test/";
    CStdStr text;
    parms.writeText(text);
    scan->startupParams = text;
    ComPtr<CReporter> reporter = MakeComObject<CReporter>();
    if (FAILED(reporter->SetScanningObject(static_cast<ISite1Manager2*>(scan.get()))))
        return nullptr;
    return BindReportGenerator(ComPtr<IReporter>(reporter.get()));
}

void BM_ListPageFloor(benchmark::State& state)
{
    auto generator = Generator(state.range(0) != 0);
    if (!generator || FAILED(generator->SelectReport(kLinksNotFoundType))) {
        state.SkipWithError("no generator");
        return;
    }
    std::vector<std::wstring> cells;
    for (auto _ : state) {
        generator->EnumResetTo(0);
        bool hasCells = false;
        int image = 0;
        long data = 0;
        for (int i = 0; i < kPageRows; ++i)
            generator->EnumNext(cells, hasCells, image, data);
        benchmark::DoNotOptimize(cells);
    }
}

// The list's fill: first (with the columns' fit) or again.
void ListPageFill(benchmark::State& state, bool first)
{
    auto generator = Generator(state.range(0) != 0);
    if (!generator) {
        state.SkipWithError("no generator");
        return;
    }
    ui::KVTGridCtrl grid;
    ListViewState view;
    view.rowsPerPage = kPageRows;
    std::set<std::string> marks;
    ReportListContext context;
    context.reporter = [&] { return generator.get(); };
    context.operationState = [] { return 0; };
    context.deployMarks = &marks;
    ReportList list(context, view, grid);
    list.OnGenerateListViewReport(kLinksNotFound, true);
    list.UpdateGrid();
    for (auto _ : state) {
        if (first)
            ReportList::ResetFitFlags();
        list.UpdateGrid();
    }
    if (grid.RowCount() != kPageRows)
        state.SkipWithError("the page was not filled");
}

void BM_ListPageFirstFill(benchmark::State& state) { ListPageFill(state, true); }
void BM_ListPageRefill(benchmark::State& state) { ListPageFill(state, false); }

tagPageViewInfo Record(const std::wstring& url)
{
    tagPageViewInfo node;
    node.m_URI.m_URLOriginal = node.m_URI.m_URLFullOriginal = url;
    node.m_kind = 1;
    node.m_status = 1;
    node.m_TimesOnPage = 1;
    node.m_bHasInBoundLinks = node.m_bHasOutBoundLinks = 1;
    return node;
}

void BM_PageViewHubToFirstPaint(benchmark::State& state)
{
    kirva::desktop::testing::OffscreenApplication();
    std::vector<tagPageViewInfo> inbound, outbound;
    for (int i = 0; i < kHubLinks; ++i)
        inbound.push_back(Record(L"http://site.test/from/page" + std::to_wstring(i) + L".html"));
    for (int i = 0; i < 20; ++i)
        outbound.push_back(Record(L"http://site.test/to/page" + std::to_wstring(i) + L".html"));
    ui::PageViewContext context;
    context.keyOf = [](const std::wstring& url) { return url; };
    context.selectedUrl = [] { return std::wstring(L"http://site.test/hub.html"); };
    context.nodeInfo = [](const std::wstring& key) -> std::optional<tagPageViewInfo> { return Record(key); };
    context.nodesFor = [&](int type, const std::wstring&) { return type == ui::kInboundNodes ? inbound : outbound; };
    ui::CPageView view;
    view.resize(1000, 700);
    view.show();
    for (auto _ : state) {
        view.SetContext(context);
        view.OnActivate();
        view.gridWidget()->Pane()->repaint();
    }
    if (!view.grid() || view.grid()->Levels().size() != 3)
        state.SkipWithError("the graph was not built");
}

// Argument: 0 plain paths, 1 paths with escapes.
BENCHMARK(BM_ListPageFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageFirstFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageRefill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageViewHubToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
