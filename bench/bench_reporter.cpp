// The paged broken-links list of the HTML report set over 20,000 to 100,000
// rows, 50 rows a page, through the real XML report transformer and the
// shipped templates: the whole run (report data, every page, the overview
// pages) beside making the list's report data alone, so that the rest is the
// cost of the pages. The pages go to a folder under TMPDIR, removed at exit.
#include "reporter/tests/FakeScanningObject.h"

#include "common/startup/StartupParms2.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using reporter_test::FakeScanningObject;
using kirva::com::ComPtr;
using kirva::com::MakeComObject;

struct Home
{
    Home()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaReporter", L"desktop");
        kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY);
    }
    ~Home() { CKirvaRunTime::StopRuntime(); }
    kirva::testing::TempHome home;
    const std::filesystem::path reports = std::filesystem::path(home.path()) / "reports";
};

Home& TheHome()
{
    static Home home;
    return home;
}

// A Reporter over a scan whose broken-links list has the given rows and whose
// settings ask for that list alone.
ComPtr<CReporter> ReporterOver(int rows)
{
    ComPtr<FakeScanningObject> scan = MakeComObject<FakeScanningObject>();
    scan->rowsOf = {{33, rows}};
    scan->cell = [](int, int row, std::size_t column) -> CStdStr {
        return column == 0 ? L"http://site.test/section" + std::to_wstring(row % 97) + L"/page" + std::to_wstring(row) +
                                 L".html"
                           : CStdStr(L"404");
    };
    CStartupParms2 parms;
    parms.start_URI = L"http://site.test/";
    parms.extended_settings.clear();
    parms.extended_settings.addElement(L"extended_settings", L"", L"", true);
    parms.extended_settings.addElement(L"display_brokeninternal", L"1", L"extended_settings", true);
    parms.extended_settings.addElement(L"html_reportlocation", CStdStr(TheHome().reports.wstring()),
                                       L"extended_settings", true);
    CStdStr text;
    parms.writeText(text);
    scan->startupParams = text;
    ComPtr<CReporter> reporter = MakeComObject<CReporter>();
    if (FAILED(reporter->SetScanningObject(static_cast<ISite1Manager2*>(scan.get()))))
        return nullptr;
    return reporter;
}

void BM_ReportSetWithBrokenLinks(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    ComPtr<CReporter> reporter = ReporterOver(rows);
    if (!reporter) {
        state.SkipWithError("no scan attached");
        return;
    }
    for (auto _ : state) {
        BSTR templates = html_reports::DefaultTemplateFolder();
        BSTR root = L"";
        reporter->GenerateHTMLReports(2, &templates, &root);
    }
    if (!std::filesystem::exists(TheHome().reports / ("broken_links" + std::to_string((rows + 49) / 50) + ".html")))
        state.SkipWithError("the last page was not written");
    state.counters["pages"] = (rows + 49) / 50;
}

void BM_ReportDataOfBrokenLinks(benchmark::State& state)
{
    ComPtr<CReporter> reporter = ReporterOver(static_cast<int>(state.range(0)));
    if (!reporter) {
        state.SkipWithError("no scan attached");
        return;
    }
    for (auto _ : state) {
        BSTR xml;
        reporter->DumpReportDataToXMLBuffer(&xml, 33);
        benchmark::DoNotOptimize(xml);
    }
}

BENCHMARK(BM_ReportSetWithBrokenLinks)->Arg(20000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReportDataOfBrokenLinks)->Arg(20000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
