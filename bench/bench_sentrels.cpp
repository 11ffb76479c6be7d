// Content rules per resource: a rule base of typical tests over a page, and the
// cost of handing one test to the worker's helper thread.
#include "sentrels/Sentrels.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::wstring Page(std::size_t bytes)
{
    std::wstring page = L"<html><head><title>Widgets</title></head><body>";
    for (int i = 0; page.size() < bytes; ++i)
        page += L"<p>Some text about widgets <a href=\"/item" + std::to_wstring(i) + L".htm\">item</a></p>\n";
    return page + L"</body></html>";
}

SentrelTests TypicalTests()
{
    SentrelTests tests;
    const auto add = [&](const CSentrelTest& t) { tests.emplace(t.id(), t); };
    add(CSentrelTest(1, L"", L"<title>[^<]*</title>", 0, 2, 0, false, 0));        // presence
    add(CSentrelTest(2, L"", L"<script", 1, 0, 0, false, 0));                     // absence
    add(CSentrelTest(3, L"", L"(?i)<a\\s+href=\"[^\"]*\"", 0, 2, 0, false, 0));   // presence of a link
    add(CSentrelTest(4, L"", L"//1//<a ([^>]*)>/item1\\d\\d/", 0, 2, 0, true, 0)); // chained
    add(CSentrelTest(5, L"", L"Server: ", 0, 2, 0, false, 2));                   // response header
    return tests;
}

void EvaluateRulesOnPage(benchmark::State& state)
{
    const SentrelResourceTexts texts(Page(static_cast<std::size_t>(state.range(0))), L"GET / HTTP/1.1\r\n",
                                     L"HTTP/1.1 200 OK\r\nServer: test\r\n");
    const SentrelTests tests = TypicalTests();
    for (auto _ : state) {
        CSentrelEngine engine;
        benchmark::DoNotOptimize(engine.evaluate(L"1 & 2 & (3 | 4) & 5", texts, tests));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<long long>(sizeof(wchar_t)));
}
// Wall time: the tests run on the helper thread, not on the caller.
BENCHMARK(EvaluateRulesOnPage)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->UseRealTime();

// One trivial test per iteration: the price of running it on the helper thread.
void TestHandOff(benchmark::State& state)
{
    const auto text = std::make_shared<const std::wstring>(L"short");
    const CSentrelTest test(1, L"", L"x", 0, 1, 0, false, 0);
    for (auto _ : state) {
        CSentrelEngine engine;
        DWORD matches = 0;
        benchmark::DoNotOptimize(engine.runTest(test, text, matches, nullptr));
    }
}
BENCHMARK(TestHandOff)->UseRealTime();

}  // namespace
