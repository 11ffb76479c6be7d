// A site's robots.txt and P3P files built to cost, at 16 KB, 64 KB, 256 KB
// and 1 MB: the blocks of a robots.txt of blank lines or of many Disallow
// lines, and an XML comment of many "--" or an element of many attributes.
// "Before" is the way these were read until now (one expression with a lazy
// block over the whole file; libxml2 left to raise every error and compare
// every attribute), "After" the reading of today (and elements of as many
// attributes as are allowed), "Xmllint" libxml2's own
// `xmllint --noout` on the same file. Each run is a child process of its
// own: peak_MB is its peak resident memory above an idle child, and a run
// past 20 s or 3 GB is stopped (done = 0).
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "platform/xml/Xml.h"
#include "scanner/crawl/Exclusions.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

kirva::testing::TempHome g_home;

struct ChildRun
{
    double seconds = 0;
    double peakMb = 0;
    bool done = false;
};

// Runs `work` in a child: its own time, and its peak memory from wait4.
ChildRun InChild(const std::function<void()>& work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        rlimit memory{3ull << 30, 3ull << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        ::alarm(20);
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (void)!::write(pipeFds[1], &seconds, sizeof seconds);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildRun run;
    run.done = ::read(pipeFds[0], &run.seconds, sizeof run.seconds) == sizeof run.seconds;
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.done = run.done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.done)
        run.seconds = 20;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

double IdlePeakMb()
{
    static const double idle = InChild([] {}).peakMb;
    return idle;
}

void Report(benchmark::State& state, const std::function<void()>& work)
{
    for (auto _ : state) {
        const ChildRun run = InChild(work);
        state.SetIterationTime(run.seconds);
        state.counters["peak_MB"] = std::max(0.0, run.peakMb - IdlePeakMb());
        state.counters["done"] = run.done ? 1 : 0;
    }
}

std::string Repeated(const std::string& prefix, const std::string& piece, std::size_t size, const std::string& suffix = "")
{
    std::string text = prefix;
    while (text.size() + piece.size() + suffix.size() <= size)
        text += piece;
    return text + suffix;
}

// robots.txt

std::wstring BlankLines(std::size_t size) { return kirva::AnsiToWide(Repeated("User-agent: *\n", "\n", size)); }

std::wstring DisallowLines(std::size_t size)
{
    std::string text = "User-agent: *\n";
    for (int i = 0; text.size() < size; ++i)
        text += "Disallow: /d" + std::to_string(i % 100000) + "\n";
    return kirva::AnsiToWide(text);
}

// The block search of before: one expression over the whole file.
void RobotsBefore(const std::wstring& text)
{
    constexpr auto syntax = boost::regex::perl | boost::regex::icase | boost::regex::mod_s;
    static const boost::wregex agent(LR"(^\s*User-agent:\s*Kirva Scanning Engine(.*?)(\z|^\s*User-agent:))", syntax);
    static const boost::wregex star(LR"(^\s*User-agent:\s*\*(.*?)(\z|^\s*User-agent:))", syntax);
    static const boost::wregex disallow(LR"(^Disallow:[ \t\f\v]*([^\s#]+))", syntax);
    boost::wsmatch match;
    std::wstring block;
    try {
        if (boost::regex_search(text, match, agent) || boost::regex_search(text, match, star))
            block = match.str(0);
    } catch (const std::exception&) {
    }
    std::size_t rules = 0;
    for (boost::wsregex_iterator it(block.begin(), block.end(), disallow), end; it != end; ++it)
        ++rules;
    benchmark::DoNotOptimize(rules);
}

void RobotsAfter(const std::wstring& text)
{
    CStartupParms2 parameters;
    parameters.start_URI = L"http://127.0.0.1/index.htm";
    parameters.resolveStartLocation();
    CExclusionEvaluator::setStartupParameters(&parameters);
    const auto uri = createURIObject(L"http://127.0.0.1/robots.txt", L"", false, false, 0);
    CExclusionEvaluator::ProcessRobotsTextFile(*uri, text, L"Kirva Scanning Engine");
    benchmark::DoNotOptimize(CExclusionEvaluator::hasRobotsRules(L"127.0.0.1"));
    CExclusionEvaluator::setStartupParameters(nullptr);
}

void RobotsBlankLinesBefore(benchmark::State& state)
{
    const std::wstring text = BlankLines(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { RobotsBefore(text); });
}
void RobotsBlankLinesAfter(benchmark::State& state)
{
    const std::wstring text = BlankLines(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { RobotsAfter(text); });
}
void RobotsDisallowLinesBefore(benchmark::State& state)
{
    const std::wstring text = DisallowLines(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { RobotsBefore(text); });
}
void RobotsDisallowLinesAfter(benchmark::State& state)
{
    const std::wstring text = DisallowLines(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { RobotsAfter(text); });
}

// XML

std::string CommentOfHyphens(std::size_t size) { return Repeated("<r><!--", "--x", size, "--></r>"); }

std::string ManyAttributes(std::size_t size)
{
    std::string text = "<r";
    for (int i = 0; text.size() + 16 < size; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

// Elements of as many attributes as a document may have on one, up to the size.
std::string BoundedAttributes(std::size_t size)
{
    std::string element = "<e";
    for (int i = 0; i < 1024; ++i)
        element += " a" + std::to_string(i) + "=\"\"";
    element += "/>";
    return Repeated("<r>", element, size, "</r>");
}

void CollectNothing(void*, const char*, ...) {}

// libxml2 as it was called before: every error raised, every attribute compared.
void XmlBefore(const std::string& bytes)
{
    xmlSetGenericErrorFunc(nullptr, &CollectNothing);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
}

void XmlAfter(const std::string& bytes)
{
    kirva::xml::XmlDocument document;
    benchmark::DoNotOptimize(document.loadBytes(bytes));
}

// xmllint reads the file in a process of its own; the child waits for it,
// so the child's peak is the larger of the two.
void Xmllint(const std::string& bytes, const char* name)
{
    const std::string path = g_home.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    const int quiet = ::open("/dev/null", O_WRONLY);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(quiet, 2);
        ::alarm(20);  // kept across exec: xmllint is stopped as the child would be
        ::execl("/usr/bin/xmllint", "xmllint", "--noout", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(quiet);
}

void XmlCommentBefore(benchmark::State& state)
{
    const std::string bytes = CommentOfHyphens(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { XmlBefore(bytes); });
}
void XmlCommentAfter(benchmark::State& state)
{
    const std::string bytes = CommentOfHyphens(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { XmlAfter(bytes); });
}
void XmlCommentXmllint(benchmark::State& state)
{
    const std::string bytes = CommentOfHyphens(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { Xmllint(bytes, "comment.xml"); });
}
void XmlAttributesBefore(benchmark::State& state)
{
    const std::string bytes = ManyAttributes(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { XmlBefore(bytes); });
}
void XmlAttributesAfter(benchmark::State& state)
{
    const std::string bytes = ManyAttributes(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { XmlAfter(bytes); });
}
void XmlAttributesXmllint(benchmark::State& state)
{
    const std::string bytes = ManyAttributes(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { Xmllint(bytes, "attributes.xml"); });
}

void XmlBoundedAttributesAfter(benchmark::State& state)
{
    const std::string bytes = BoundedAttributes(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { XmlAfter(bytes); });
}
void XmlBoundedAttributesXmllint(benchmark::State& state)
{
    const std::string bytes = BoundedAttributes(static_cast<std::size_t>(state.range(0)));
    Report(state, [&] { Xmllint(bytes, "bounded.xml"); });
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(RobotsBlankLinesBefore)->Apply(Sizes);
BENCHMARK(RobotsBlankLinesAfter)->Apply(Sizes);
BENCHMARK(RobotsDisallowLinesBefore)->Apply(Sizes);
BENCHMARK(RobotsDisallowLinesAfter)->Apply(Sizes);
BENCHMARK(XmlCommentBefore)->Apply(Sizes);
BENCHMARK(XmlCommentAfter)->Apply(Sizes);
BENCHMARK(XmlCommentXmllint)->Apply(Sizes);
BENCHMARK(XmlAttributesBefore)->Apply(Sizes);
BENCHMARK(XmlAttributesAfter)->Apply(Sizes);
BENCHMARK(XmlAttributesXmllint)->Apply(Sizes);
BENCHMARK(XmlBoundedAttributesAfter)->Apply(Sizes);
BENCHMARK(XmlBoundedAttributesXmllint)->Apply(Sizes);

}  // namespace
