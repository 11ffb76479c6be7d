// One package of 100 steps on one local page, played by the player's object
// in headless Chromium with settimeout="0": clicks on check boxes (no load
// expected), mouse-overs and text tests, a third each. The time of a step is
// read from the result log (the stamps of the first and the last text test,
// 99 steps apart), so the browser's start and the browse-to stay out of it.
// Its peer is page_steps.py, a plain DevTools client making the same calls.
#include "PlayerRun.h"

#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <regex>

using namespace std::chrono_literals;

namespace {

kirva::testing::HttpTestServer* g_server = nullptr;

constexpr int kBoxes = 34;
constexpr int kMenus = 33;

// html 0, head 1, title 2, body 3, check boxes from 4, menus after them, then the text.
std::string Page()
{
    std::string page = "<html><head><title>steps</title></head><body>";
    for (int i = 0; i < kBoxes; ++i)
        page += "<input type=\"checkbox\" name=\"b" + std::to_string(i) + "\">";
    for (int i = 0; i < kMenus; ++i)
        page += "<span onmouseover=\"this.title='seen'\">menu " + std::to_string(i) + "</span>";
    page += "<p>Account overview</p></body></html>";
    return page;
}

std::wstring Steps()
{
    std::wstring steps;
    for (int i = 0; i < 100; ++i) {
        const int kind = i % 3;
        if (kind == 0) {
            steps += L"<TEST><TEXTSTRING exists=\"true\" cs=\"no\">account overview</TEXTSTRING></TEST>";
        } else if (kind == 1) {
            steps += L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>INPUT</ELEMENTTYPE><ELEMENTID>" +
                     std::to_wstring(4 + i / 3 % kBoxes) + L"</ELEMENTID></SINGLECLICK>";
        } else {
            steps += L"<MOUSEOVER TARGETID=\"0\"><ELEMENTTYPE>SPAN</ELEMENTTYPE><ELEMENTID>" +
                     std::to_wstring(4 + kBoxes + i / 3 % kMenus) + L"</ELEMENTID></MOUSEOVER>";
        }
    }
    return steps;
}

// Milliseconds of a log stamp "d-m-y hh:mm:ss.mmm " within its day.
double StampMs(const std::string& stamp)
{
    std::smatch part;
    if (!std::regex_search(stamp, part, std::regex("(\\d+):(\\d+):(\\d+)\\.(\\d+)")))
        return 0;
    return ((std::stod(part[1]) * 60 + std::stod(part[2])) * 60 + std::stod(part[3])) * 1000 + std::stod(part[4]);
}

void BM_PlayerPageStep(benchmark::State& state)
{
    const std::wstring package =
        L"<Package><metadata><settimeout>0</settimeout></metadata><SCRIPT NAME=\"s\"><ACTION><BROWSETO TARGETID=\"0\" "
        L"URLREFERENCE=\"" +
        kirva::AnsiToWide(g_server->url("/page")) + L"\"/>" + Steps() + L"</ACTION></SCRIPT></Package>";
    int failed = 0;
    for (auto _ : state) {
        const std::optional<std::string> played = bench::PlayPackage(package, 60s);
        const std::string log = played.value_or("");
        const std::regex entry("<TimeStamp>([^<]*)</TimeStamp>\\s*<TypeTarget>CIS for presence[^<]*</TypeTarget>"
                               "\\s*<Result>(\\w+)</Result>");
        std::vector<double> stamps;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it) {
            stamps.push_back(StampMs((*it)[1].str()));
            failed += (*it)[2].str() != "Success";
        }
        failed += log.find("<Severity> Passed</Severity>") == std::string::npos;
        if (!played || stamps.size() != 34) {
            state.SkipWithError("the package did not run");
            return;
        }
        // The first text test is step 0, the last step 99.
        state.SetIterationTime((stamps.back() - stamps.front()) / 99.0 / 1000.0);
    }
    state.counters["failed"] = failed;
}
BENCHMARK(BM_PlayerPageStep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    kirva::testing::TempHome home;
    if (kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY) != S_OK)
        return 1;
    kirva::testing::HttpTestServer server;
    const std::string page = Page();
    server.handle("/page", [page](const auto&) { return kirva::testing::HttpResponse::text(200, page); });
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
