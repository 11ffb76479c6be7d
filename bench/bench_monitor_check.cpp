// What one server-response check costs against a loopback server: a small
// home page, a large one and one that never ends. The check stops at the
// response head, so its cost does not grow with the page; the whole GET of
// the large page beside it is what reading the body would cost. The server
// builds the 8 MB response anew for each request (about 12 ms of the wall
// time of both large-page rows); the CPU column is the caller's own.
#include "monitor/core/ServerCheck.h"

#include "testing/HttpTestServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace {

// A settings folder of its own, away from the user's.
const bool g_home = [] {
    static std::string folder = "/tmp/kirva-bench-XXXXXX";
    ::setenv("KIRVA_HOME", ::mkdtemp(folder.data()), 1);
    return true;
}();

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

kirva::testing::HttpTestServer& Server()
{
    static kirva::testing::HttpTestServer server;
    return server;
}

void Serve(int kind)
{
    // The check always asks for "/": one server per kind of home page.
    Server().handle("/", [kind](const HttpRequest&) {
        // The endless page repeats 64 KB, so the server's own cost stays small.
        HttpResponse response = HttpResponse::text(
            200, std::string(kind == 0 ? 2048 : kind == 1 ? 8 << 20 : 64 << 10, 'x'));
        response.endless = kind == 2;
        return response.header("Server", "Bench/1");
    });
}

void Check(benchmark::State& state)
{
    Serve(static_cast<int>(state.range(0)));
    const std::string url = Server().url("/");
    for (auto _ : state)
        if (!kirva::monitor::CheckServerResponse(url))
            state.SkipWithError("dead");
    state.SetLabel(state.range(0) == 0 ? "2 KB page" : state.range(0) == 1 ? "8 MB page" : "endless page");
}
BENCHMARK(Check)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void WholeGet(benchmark::State& state)
{
    Serve(1);
    const std::string url = Server().url("/");
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
        if (curl_easy_perform(c) != CURLE_OK)
            state.SkipWithError("failed");
        curl_easy_cleanup(c);
    }
    state.SetLabel("8 MB page read whole");
}
BENCHMARK(WholeGet)->Unit(benchmark::kMicrosecond);

}  // namespace
