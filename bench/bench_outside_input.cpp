// Parsers of outside input on hostile pages and settings: each repeats one
// fragment up to the size given, so the time per size shows whether a parser
// reads its input once (linear) or once per candidate start (quadratic).
#include "common/uri/Uri.h"
#include "common/webio/Charsets.h"
#include "common/webio/JavascriptParser.h"
#include "sentrels/Sentrels.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

template <typename String>
String Repeated(const String& prefix, const String& fragment, std::size_t size, const String& suffix = {})
{
    String text = prefix;
    while (text.size() + fragment.size() + suffix.size() <= size)
        text += fragment;
    return text + suffix;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

void ScriptLinksOfAssignments(benchmark::State& state)
{
    const std::wstring code = Repeated<std::wstring>(L"", L".href=\"", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TJavascriptParser links;
        links.extractLinks(code.c_str());
        benchmark::DoNotOptimize(links.size());
    }
}
BENCHMARK(ScriptLinksOfAssignments)->Apply(Sizes);

void ScriptElementsUnclosed(benchmark::State& state)
{
    const std::wstring page = Repeated<std::wstring>(L"", L"<script ", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TJavascriptParser links(page.c_str());
        benchmark::DoNotOptimize(links.size());
    }
}
BENCHMARK(ScriptElementsUnclosed)->Apply(Sizes);

void CharsetHeadOfComments(benchmark::State& state)
{
    const std::string page = Repeated<std::string>("<head>", "<!--", static_cast<std::size_t>(state.range(0)), "</head>");
    for (auto _ : state) {
        CStdStr charset;
        DetectHtmlCharset(charset, page.c_str());
        benchmark::DoNotOptimize(charset.size());
    }
}
BENCHMARK(CharsetHeadOfComments)->Apply(Sizes);

void CharsetHeadsUnclosed(benchmark::State& state)
{
    const std::string page = Repeated<std::string>("", "<head>", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CStdStr charset;
        DetectHtmlCharset(charset, page.c_str());
        benchmark::DoNotOptimize(charset.size());
    }
}
BENCHMARK(CharsetHeadsUnclosed)->Apply(Sizes);

void CharsetMetaPrefixes(benchmark::State& state)
{
    const std::string page = Repeated<std::string>("", "<meta http-equiv=\"content-type\" content=\"",
                                                   static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CStdStr charset;
        DetectHtmlCharset(charset, page.c_str());
        benchmark::DoNotOptimize(charset.size());
    }
}
BENCHMARK(CharsetMetaPrefixes)->Apply(Sizes);

void CleanLinkOfEntities(benchmark::State& state)
{
    const std::wstring link = Repeated<std::wstring>(L"http://example.com/?", L"&amp;",
                                                     static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto uri = createURIObject(link, L"", false, true, 0);
        benchmark::DoNotOptimize(uri.get());
    }
}
BENCHMARK(CleanLinkOfEntities)->Apply(Sizes);

void RuleStatementOfParentheses(benchmark::State& state)
{
    const CStdStr statement = Repeated<std::wstring>(L"", L"(", static_cast<std::size_t>(state.range(0)));
    const SentrelResourceTexts texts(L"body", L"", L"");
    const SentrelTests tests;
    for (auto _ : state) {
        CSentrelEngine engine;
        benchmark::DoNotOptimize(engine.evaluate(statement, texts, tests));
    }
}
BENCHMARK(RuleStatementOfParentheses)->Apply(Sizes);

}  // namespace
