// A Corvisk scripts document of 5,000 packages as the engine hands it to the
// player: the package for an address (FindNextPackage) beside a plain libxml2
// XPath lookup of the same step, and full walks through the parser's handles
// beside a plain walk of the same tree. The resident size after the first and
// the last walk shows whether walking again costs memory.
#include "dralcet/scriptparser/Parser.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <fstream>
#include <string>

namespace {

constexpr int kPackages = 5000;

std::wstring Url(int i) { return L"http://site.test/area" + std::to_wstring(i % 50) + L"/page" + std::to_wstring(i); }

const std::wstring& CorviskDocument()
{
    static const std::wstring text = [] {
        std::wstring t = L"<CCorviskScripts>";
        for (int i = 0; i < kPackages; ++i) {
            const std::wstring n = std::to_wstring(i);
            t += L"<Package><metadata><PackageName>p" + n + L"</PackageName><Author>DOM\\u</Author>"
                 L"<creationdate> March  6 2005</creationdate></metadata>"
                 L"<SCRIPT NAME=\"Testing Recording\" SCRIPT_ATTEMPTS=\"1\"><ACTION>"
                 L"<BROWSETO TARGETID=\"\" URLREFERENCE=\"" + Url(i) + L"\"/>"
                 L"<Form Pos=\"0\"><TextInput Pos=\"0\">user" + n + L"</TextInput>"
                 L"<Password Pos=\"1\">UCPSD_FU00</Password></Form>"
                 L"<DOCUMENTCOMPLETE TargetID=\"\" url=\"" + Url(i) + L"\"/>"
                 L"<TARGETURL>" + Url(i + 1) + L"</TARGETURL></ACTION></SCRIPT></Package>";
        }
        return t + L"</CCorviskScripts>";
    }();
    return text;
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A parser object holding the document, with the library's log started.
struct LoadedParser
{
    LoadedParser() : parser(kirva::com::MakeComObject<CParser>())
    {
        CKirvaRunTime::StartRuntime(scriptparser_identity::kRuntimeKey, L"service");
        parser->Initialize(CorviskDocument(), &root);
    }
    ~LoadedParser()
    {
        parser.reset();
        CKirvaRunTime::StopRuntime();
    }
    kirva::testing::TempHome home;
    kirva::com::ComPtr<CParser> parser;
    LONG root = 0;
};

void BM_FindNextPackage(benchmark::State& state)
{
    LoadedParser loaded;
    std::vector<std::wstring> urls;
    for (int i = 0; i < kPackages; ++i)
        urls.push_back(Url((i * 7919) % kPackages));
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        LONG package = 0;
        loaded.parser->FindNextPackage(urls[i++ % urls.size()], &package);
        found += package != 0;
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FindNextPackage)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// The floor: the same step found with a compiled XPath expression per lookup.
void BM_XPathLookupFloor(benchmark::State& state)
{
    const std::string utf8 = kirva::WideToUtf8(CorviskDocument());
    xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    std::vector<std::string> expressions;
    for (int i = 0; i < kPackages; ++i)
        expressions.push_back("(//BROWSETO[@URLREFERENCE='" + kirva::WideToUtf8(Url((i * 7919) % kPackages)) +
                              "'])[1]/ancestor::Package[1]");
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(BAD_CAST expressions[i++ % expressions.size()].c_str(), context);
        found += result && result->nodesetval && result->nodesetval->nodeNr > 0;
        xmlXPathFreeObject(result);
    }
    state.counters["found"] = static_cast<double>(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
}
BENCHMARK(BM_XPathLookupFloor)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The player's walk: every node by GetChild and GetNextSibling, every
// attribute read, every text read.
std::size_t Walk(CParser& parser, LONG node)
{
    std::size_t nodes = 0;
    LONG child = 0, attributes = 0;
    BSTR name;
    INT more = 1;
    if (parser.GetChild(node, &child, &name, &more, &attributes) != S_OK)
        return 0;
    for (;;) {
        ++nodes;
        for (INT again = 1; attributes && again;) {
            BSTR a, v;
            parser.GetAttribNameandValue(attributes, &a, &v, &again);
        }
        if (name == L"#text") {
            BSTR value;
            parser.GetNodeValue(child, &value);
        } else {
            nodes += Walk(parser, child);
        }
        LONG next = 0;
        more = 1;
        if (parser.GetNextSibling(child, &next, &name, &more, &attributes) != S_OK || !more)
            return nodes;
        child = next;
    }
}

void BM_ParserFullWalk(benchmark::State& state)
{
    LoadedParser loaded;
    std::size_t nodes = Walk(*loaded.parser, loaded.root);
    const long afterFirst = ResidentKiB();
    for (auto _ : state)
        nodes = Walk(*loaded.parser, loaded.root);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["rss_first_KiB"] = static_cast<double>(afterFirst);
    state.counters["rss_last_KiB"] = static_cast<double>(ResidentKiB());
}
BENCHMARK(BM_ParserFullWalk)->Iterations(1000)->Unit(benchmark::kMillisecond);

std::size_t PlainWalk(xmlNodePtr node)
{
    std::size_t nodes = 0;
    for (xmlNodePtr n = node->children; n; n = n->next) {
        ++nodes;
        for (xmlAttrPtr a = n->type == XML_ELEMENT_NODE ? n->properties : nullptr; a; a = a->next) {
            xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
            benchmark::DoNotOptimize(kirva::AnsiToWide(reinterpret_cast<const char*>(a->name)));
            benchmark::DoNotOptimize(kirva::AnsiToWide(reinterpret_cast<const char*>(value)));
            xmlFree(value);
        }
        if (n->type == XML_TEXT_NODE)
            benchmark::DoNotOptimize(kirva::AnsiToWide(reinterpret_cast<const char*>(n->content)));
        else if (n->type == XML_ELEMENT_NODE)
            nodes += PlainWalk(n);
    }
    return nodes;
}

void BM_PlainTreeWalkFloor(benchmark::State& state)
{
    const std::string utf8 = kirva::WideToUtf8(CorviskDocument());
    xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    std::size_t nodes = 0;
    for (auto _ : state)
        nodes = PlainWalk(xmlDocGetRootElement(doc));
    state.counters["nodes"] = static_cast<double>(nodes);
    xmlFreeDoc(doc);
}
BENCHMARK(BM_PlainTreeWalkFloor)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
