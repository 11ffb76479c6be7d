// One browse-to of a local page: the player's step (the navigation wait of
// quiet one-second cycles over the capture object's count records, with the
// default idle limit of 5 and with settimeout="0"), beside a plain DevTools
// client that navigates and waits for the page's load event. The step's time
// is the one its result log reports (navigation and wait, no browser start).
#include "PlayerRun.h"

#include "dralcet/browser/Browser.h"
#include "dralcet/player/PlayBackMain.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

kirva::testing::HttpTestServer* g_server = nullptr;

constexpr const char* kPage = "<html><head><title>t</title></head><body><img src=\"/logo.gif\">x</body></html>";

void BM_PlainClientLoadEvent(benchmark::State& state)
{
    using namespace dralcet::browser;
    kirva::kernel::ThreadMessageQueue queue;
    std::string error;
    auto browser = Browser::Start({}, error);
    if (!browser) {
        state.SkipWithError(error.c_str());
        return;
    }
    browser->client().Call("Page.enable", Json::object(), browser->firstSession());
    for (auto _ : state) {
        browser->client().Call("Page.navigate", {{"url", g_server->url("/page")}}, browser->firstSession());
        if (!WaitForEvent(queue, [](const Json& e) { return e.value("method", "") == "Page.loadEventFired"; }, 20s))
            state.SkipWithError("no load event");
    }
}
BENCHMARK(BM_PlainClientLoadEvent)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The step's response time in the result log of a package with one browse-to.
void BM_PlayerBrowseTo(benchmark::State& state)
{
    const bool immediate = state.range(0) == 0;
    const std::wstring metadata = immediate ? L"<settimeout>0</settimeout>" : L"";
    const std::wstring package = L"<Package><metadata>" + metadata +
                                 L"</metadata><SCRIPT NAME=\"s\"><ACTION><BROWSETO TARGETID=\"0\" URLREFERENCE=\"" +
                                 kirva::AnsiToWide(g_server->url("/page")) + L"\"/></ACTION></SCRIPT></Package>";
    int timedOut = 0;
    for (auto _ : state) {
        const std::optional<std::string> played = bench::PlayPackage(package);
        const std::string log = played.value_or("");
        std::smatch step;
        if (!played ||
            !std::regex_search(log, step,
                               std::regex("<Result>(\\w+)</Result>\\s*<ResponseTime>\\s*(\\d+)</ResponseTime>"))) {
            state.SkipWithError("the step did not run");
            return;
        }
        // A step whose last report cycle began with an open request ends "Timed Out".
        timedOut += step[1].str() == "Failed";
        state.SetIterationTime(std::stod(step[2].str()) / 1000.0);
    }
    state.counters["timed_out"] = timedOut;
}
BENCHMARK(BM_PlayerBrowseTo)
    ->ArgName("idle_limit")
    ->Arg(5)
    ->Arg(0)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    kirva::testing::TempHome home;
    if (kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY) != S_OK)
        return 1;
    kirva::testing::HttpTestServer server;
    server.handle("/page", [](const auto&) { return kirva::testing::HttpResponse::text(200, kPage); });
    server.handle("/logo.gif", [](const auto&) { return kirva::testing::HttpResponse::text(200, "GIF89a", "image/gif"); });
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
