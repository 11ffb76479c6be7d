// The script, JSP and Flash parsers on hostile input of growing size: the
// time per size shows whether a parser reads its input once. The JSP tag
// expression matched as written is measured beside the parser's own search.
#include "parser/script/FlashDataParser.h"
#include "parser/script/JSPDataParser.h"
#include "parser/script/JavaScriptDataParser.h"
#include "scanner/record/DataCaddy.h"

#include <benchmark/benchmark.h>

#include <boost/regex.hpp>

#include <string>

namespace {

std::wstring Repeated(const std::wstring& fragment, std::size_t size, const std::wstring& suffix = {})
{
    std::wstring text;
    while (text.size() + fragment.size() + suffix.size() <= size)
        text += fragment;
    return text + suffix;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);
}

// A record that only counts the links it is given.
class CCountingRecord : public CDataCaddy
{
public:
    LONG resolveLinkAndInsert(CStdStr&, const CStdStr&, bool, LONG, LONG, LONG, const CStdStr*, const wchar_t*,
                              const wchar_t*) override
    {
        ++links;
        return 1;
    }
    long links = 0;
};

// Actions that are not closed by "/>": every start reads on to the one ">" at the end.
const std::wstring kUnclosedAction = L"<jsp:forward page='x.jsp' ";

void JspTagSearchOfUnclosedActions(benchmark::State& state)
{
    const std::wstring page = Repeated(kUnclosedAction, static_cast<std::size_t>(state.range(0)), L">");
    for (auto _ : state) {
        parser::JspCandidates candidates;
        parser::CJSPParser(&candidates).ParserBuffer(page.c_str());
        benchmark::DoNotOptimize(candidates.size());
    }
}
BENCHMARK(JspTagSearchOfUnclosedActions)->Apply(Sizes);

void JspTagExpressionAsWrittenOfUnclosedActions(benchmark::State& state)
{
    static const boost::wregex expression(L"<(jsp:[a-zA-Z]*)[^>)]*/>|(<%@)( *)([a-zA-Z]*)([^%>]*)%>",
                                          boost::regex::perl | boost::regex::icase);
    const std::wstring page = Repeated(kUnclosedAction, static_cast<std::size_t>(state.range(0)), L">");
    long failures = 0;
    for (auto _ : state) {
        try {
            long matches = 0;
            for (boost::wsregex_iterator it(page.begin(), page.end(), expression), none; it != none; ++it)
                ++matches;
            benchmark::DoNotOptimize(matches);
        } catch (const std::runtime_error&) {
            ++failures;  // the library's complexity guard gave up
        }
    }
    state.counters["gave_up"] = static_cast<double>(failures);
}
// Quadratic, and given up by the library's guard from some size on: smaller sizes.
BENCHMARK(JspTagExpressionAsWrittenOfUnclosedActions)
    ->Arg(4 << 10)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond);

void JavaScriptLinksOfUnfinishedStatements(benchmark::State& state)
{
    // Every statement runs on to the "+" at the end, which rejects it.
    const std::wstring script = Repeated(L"a.href = 'x.htm' ", static_cast<std::size_t>(state.range(0)), L"+");
    for (auto _ : state) {
        CCountingRecord record;
        parser::TJavascriptParser::parseBuffer(&record, script);
        benchmark::DoNotOptimize(record.links);
    }
}
BENCHMARK(JavaScriptLinksOfUnfinishedStatements)->Apply(Sizes);

// A file of DoAction tags, each with a GetURL.
void FlashLinksOfManyActions(benchmark::State& state)
{
    const std::string action = std::string("\x0f\x03\x83\x0b\x00" "a.htm\0_top\0\0", 17);
    std::string file = std::string("FWS\x06\0\0\0\0\0\0\x0c\x01\0", 13);
    while (file.size() + action.size() + 2 <= static_cast<std::size_t>(state.range(0)))
        file += action;
    file += std::string(2, '\0');
    const auto length = static_cast<std::uint32_t>(file.size());
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<char>(length >> (8 * i) & 0xff);
    for (auto _ : state) {
        parser::CSwfReader reader(reinterpret_cast<const BYTE*>(file.data()), file.size());
        benchmark::DoNotOptimize(reader.read().size());
    }
}
BENCHMARK(FlashLinksOfManyActions)->Apply(Sizes);

}  // namespace
