// The Source View's load of a 512 KB page with 5,000 links (made here): the
// text streamed into the edit control and every parsed element given its
// format, beside the parser alone over the same text (the floor). Offscreen;
// no document, so the links take the colour of an unresolved target.
#include "desktop/SourceViewHTMLParser.h"
#include "desktop/ui/SourceView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

std::string Page()
{
    std::string text = "<html><head><title>links</title></head><body>\n<!-- a page of links -->\n";
    for (int i = 0; i < 5000; ++i)
        text += "<p>Item " + std::to_string(i) + ": <a href=\"page" + std::to_string(i % 700) +
                ".html\">the page</a> and some words of text around it</p>\n";
    while (text.size() < 512 * 1024 - 20)
        text += "<!-- padding -->\n";
    return text + "</body></html>\n";
}

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_source_colouring";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

void BM_ParserAlone(benchmark::State& state)
{
    const std::string text = Page();
    for (auto _ : state) {
        std::vector<kirva::desktop::SourceElement> elements;
        kirva::desktop::SourceViewHTMLParser parser(text, elements);
        benchmark::DoNotOptimize(parser.Parse());
        state.counters["elements"] = static_cast<double>(elements.size());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParserAlone)->Unit(benchmark::kMillisecond);

void BM_LoadAndColour(benchmark::State& state)
{
    Application();
    const std::string text = Page();
    kirva::desktop::ui::CHTMLEditCtl edit;
    edit.resize(900, 600);
    for (auto _ : state) {
        edit.StreamInText(text);
        edit.DoSyntaxHighlighting(nullptr);
        state.counters["elements"] = static_cast<double>(edit.Elements().size());
    }
}
BENCHMARK(BM_LoadAndColour)->Unit(benchmark::kMillisecond);

// The text alone into the control, for the share of the load that is not colouring.
void BM_LoadOnly(benchmark::State& state)
{
    Application();
    const std::string text = Page();
    kirva::desktop::ui::CHTMLEditCtl edit;
    edit.resize(900, 600);
    for (auto _ : state)
        edit.StreamInText(text);
}
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
