// Tag trees read from outside: wide sibling lists and deep nesting, at 64 KiB,
// 256 KiB and 1 MiB of input. Every figure must grow linearly with the input.
// And the trees a scan keeps, one per resource: a page record read from its
// binary form, written back, searched by name, built and destroyed.
#include "common/buffer/DynBinBuffer.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace {

// "<r><a/><a/>...</r>" of about the asked number of characters.
CStdStr Siblings(std::size_t characters)
{
    CStdStr text = L"<r>";
    while (text.size() + 4 < characters)
        text += L"<a/>";
    return text + L"</r>";
}

// "<a><a>...</a></a>" of about the asked number of characters.
CStdStr Nested(std::size_t characters)
{
    const std::size_t levels = characters / 7;
    CStdStr text;
    text.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i)
        text += L"<a>";
    for (std::size_t i = 0; i < levels; ++i)
        text += L"</a>";
    return text;
}

// Chains of 200 nested elements one after the other, within the depth the
// readers take. Each level has its own name: a closing tag that names the
// current element keeps it current, so equal names would nest ever deeper.
CStdStr Chains(std::size_t characters)
{
    CStdStr chain;
    for (int i = 0; i < 200; ++i)
        chain += L"<e" + std::to_wstring(i) + L">";
    for (int i = 199; i >= 0; --i)
        chain += L"</e" + std::to_wstring(i) + L">";
    CStdStr text = L"<r>";
    while (text.size() + chain.size() < characters)
        text += chain;
    return text + L"</r>";
}

void BM_TreeParseSiblings(benchmark::State& state)
{
    const CStdStr text = Siblings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CXTree tree;
        benchmark::DoNotOptimize(tree.parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TreeParseBinarySiblings(benchmark::State& state)
{
    CXTree source;
    source.parse(Siblings(static_cast<std::size_t>(state.range(0)) * 2 / 5));  // S N a 0 E: 10 bytes per 4 characters
    CDynBinBuffer binary;
    source.getBinary(binary);
    for (auto _ : state) {
        CXTree tree;
        benchmark::DoNotOptimize(tree.parseBinary(binary.data(), binary.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * binary.size()));
}

void BM_TagParseSiblings(benchmark::State& state)
{
    const CStdStr text = Siblings(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CXTag tag;
        benchmark::DoNotOptimize(tag.parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reads a text and writes it back indented, with one reader (a tree or a tag).
template <class Reader>
void ReadAndWriteIndented(benchmark::State& state, const CStdStr& text)
{
    std::size_t written = 0;
    CStdStr out;  // kept, as a caller that writes often keeps it: the figures leave out first-touch page faults
    for (auto _ : state) {
        Reader reader;
        reader.parse(text);
        if constexpr (std::is_same_v<Reader, CXTree>)
            reader.getXML(out, true);
        else
            reader.toString(out, true);
        written = out.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["written_chars"] = static_cast<double>(written);
}

// A deeply nested text, and chains of nested elements within the readers' depth.
void BM_TreeNestedIndented(benchmark::State& state)
{
    ReadAndWriteIndented<CXTree>(state, Nested(static_cast<std::size_t>(state.range(0))));
}

void BM_TagNestedIndented(benchmark::State& state)
{
    ReadAndWriteIndented<CXTag>(state, Nested(static_cast<std::size_t>(state.range(0))));
}

void BM_TreeChainsIndented(benchmark::State& state)
{
    ReadAndWriteIndented<CXTree>(state, Chains(static_cast<std::size_t>(state.range(0))));
}

// A page record as a scan keeps it: the field tree of a real record (made
// with the record classes) with the sixty-odd links, headers, meta tags and
// anchors of a page of the benchmark site. Its binary form is what the store
// holds; every operation below runs once per record on a scan, a report
// build or an export.
struct PageRecord
{
    PageRecord()
    {
        parameters.start_URI = L"http://127.0.0.1/index.html";
        parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&parameters);
        UriAnalyzer::reset();
        page.m_pUri = createURIObject(L"http://127.0.0.1/docs/graph-back-17/index.html", {}, true, false, 0);
        CDataCaddy record(page);
        Fill(record);
        record.getTree().getBinary(binary);
        const CXTree& tree = record.getTree();
        elements = tree.count();
        for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
            if (std::find(names.begin(), names.end(), it->name()) == names.end())
                names.push_back(it->name());
    }

    // What a worker puts into the record of the page, and the ids the master
    // gives its links.
    static void Fill(CDataCaddy& record)
    {
        record.setResourceId(17);
        record.setHeaders(L"GET /docs/graph-back-17/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n",
                          L"HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: text/html\r\nContent-Length: 14211\r\n"
                          L"Last-Modified: Sat, 19 Dec 2026 08:12:44 GMT\r\nConnection: keep-alive\r\n");
        record.setTitle(L"Graph back \u2013 docs \u00E9dition \U0001F4D8");
        record.addMetaTag(L"description", L"Documentation page seventeen of the generated site");
        record.addMetaTag(L"keywords", L"graph, back, docs");
        for (const wchar_t* name : {L"top", L"install", L"usage", L"faq"}) {
            CStdStr anchor = name;
            record.addAnchor(anchor);
        }
        for (const auto& [link, tag] : Links()) {
            CStdStr text = link;
            record.resolveLinkAndInsert(text, L"", false, 0, 0, 0, nullptr, tag, L"html");
        }
        LONG id = 2;
        for (CXTreeNode* row = record.getTree().findFirst(L"outbound_links")->firstChild(); row; row = row->nextSibling())
            record.resolveReferences(row->firstChild()->text(), id++, L"");
    }

    // The links of a page of the generated site: navigation, style, script,
    // content links in every relative form, images, anchors and external ones.
    static std::vector<std::pair<CStdStr, const wchar_t*>> Links()
    {
        std::vector<std::pair<CStdStr, const wchar_t*>> links = {
            {L"/css/site.css", L"link"}, {L"../css/print.css", L"link"}, {L"../favicon.png", L"link"},
            {L"../js/site.js", L"script"}};
        for (const wchar_t* section : {L"", L"products/", L"docs/", L"support/", L"blog/", L"news/", L"guides/",
                                       L"community/", L"about/"})
            links.emplace_back(CStdStr(L"/") + section, L"a");
        for (int i = 0; i < 36; ++i) {
            const CStdStr n = std::to_wstring(i + 18);
            switch (i % 4) {
            case 0: links.emplace_back(L"collect-" + n + L"/", L"a"); break;
            case 1: links.emplace_back(L"./main-tag-" + n + L"/index.html", L"a"); break;
            case 2: links.emplace_back(L"/docs/method-value-" + n + L"/", L"a"); break;
            default: links.emplace_back(L"../blog/already-" + n + L"/#install", L"a"); break;
            }
        }
        for (int i = 0; i < 6; ++i)
            links.emplace_back(L"/images/figure-" + std::to_wstring(i) + L".png", L"img");
        for (int i = 0; i < 4; ++i)
            links.emplace_back(L"http://external-" + std::to_wstring(i) + L".example.org/path/page.html", L"a");
        links.emplace_back(L"missing-page-99/", L"a");
        return links;
    }

    kirva::testing::TempHome home;  // the registry the records' locks read
    CStartupParms2 parameters;
    LinkProperty page;
    CDynBinBuffer binary;
    DWORD elements = 0;
    std::vector<CStdStr> names;  // every distinct element name, in document order
};

const PageRecord& Record()
{
    static const PageRecord record;
    return record;
}

void Describe(benchmark::State& state)
{
    state.counters["elements"] = static_cast<double>(Record().elements);
    state.counters["record_bytes"] = static_cast<double>(Record().binary.size());
}

void BM_RecordParse(benchmark::State& state)
{
    const CDynBinBuffer& binary = Record().binary;
    std::optional<CXTree> tree;
    for (auto _ : state) {
        tree.emplace();
        benchmark::DoNotOptimize(tree->parseBinary(binary.data(), binary.size()));
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    Describe(state);
}

void BM_RecordSerialise(benchmark::State& state)
{
    CXTree tree;
    tree.parseBinary(Record().binary.data(), Record().binary.size());
    CDynBinBuffer out;
    for (auto _ : state) {
        out.setSize(0);
        tree.getBinary(out);
        benchmark::DoNotOptimize(out.data());
    }
    Describe(state);
}

// Each distinct name looked up once in a freshly read record: the index is
// built by the first lookup, as it is for every record a reader opens.
void BM_RecordFindByName(benchmark::State& state)
{
    const std::vector<CStdStr>& names = Record().names;
    CXTree tree;
    for (auto _ : state) {
        state.PauseTiming();
        tree.parseBinary(Record().binary.data(), Record().binary.size());
        state.ResumeTiming();
        for (const CStdStr& name : names)
            benchmark::DoNotOptimize(tree.findFirst(name));
    }
    Describe(state);
    state.counters["names"] = static_cast<double>(names.size());
}

// The same lookups again on a tree whose index is built.
void BM_RecordFindByNameIndexed(benchmark::State& state)
{
    const std::vector<CStdStr>& names = Record().names;
    CXTree tree;
    tree.parseBinary(Record().binary.data(), Record().binary.size());
    for (auto _ : state)
        for (const CStdStr& name : names)
            benchmark::DoNotOptimize(tree.findFirst(name));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

void BM_RecordDestroy(benchmark::State& state)
{
    std::optional<CXTree> tree;
    for (auto _ : state) {
        state.PauseTiming();
        tree.emplace();
        tree->parseBinary(Record().binary.data(), Record().binary.size());
        state.ResumeTiming();
        tree.reset();
    }
    Describe(state);
}

// A tree of the record's shape built element by element through the public
// inserts, as the record classes build theirs.
void BM_RecordBuild(benchmark::State& state)
{
    CXTree source;
    source.parseBinary(Record().binary.data(), Record().binary.size());
    struct Step
    {
        CStdStr name, text;
        std::size_t parent;  // index of the parent step, or npos for the top level
    };
    std::vector<Step> steps;
    std::vector<std::pair<const CXTreeNode*, std::size_t>> open;
    for (CXTreeIterator it = source.begin(); it != source.end(); ++it) {
        while (!open.empty() && open.back().first != it->parent())
            open.pop_back();
        steps.push_back({it->name(), it->text(), open.empty() ? std::size_t(-1) : open.back().second});
        open.emplace_back(it.node(), steps.size() - 1);
    }
    std::optional<CXTree> tree;
    std::vector<CXTreeNode*> made(steps.size());
    for (auto _ : state) {
        tree.emplace();
        tree->addElement(L"first", L"", L"", true);
        CXTreeNode* root = tree->rootElement().node();
        tree->unlinkNode(root->firstChild());
        for (std::size_t i = 0; i < steps.size(); ++i)
            made[i] = tree->insertElement(steps[i].name, steps[i].text,
                                          steps[i].parent == std::size_t(-1) ? root : made[steps[i].parent], true);
        benchmark::DoNotOptimize(made.back());
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    Describe(state);
}

// A worker's part of a page in its record: the record reset for the page's
// link, filled with the page's fields and links, its links handed on and its
// bytes written for the store.
void BM_PageRecordWrite(benchmark::State& state)
{
    const PageRecord& page = Record();
    CDataCaddy record;
    CDynBinBuffer out;
    std::vector<LinkProperty> links;
    for (auto _ : state) {
        record.resetFromLink(page.page);
        PageRecord::Fill(record);
        links.clear();
        record.collectOutboundLinks(links);
        out.setSize(0);
        record.getTree().getBinary(out);
        benchmark::DoNotOptimize(out.data());
    }
    Describe(state);
}

// A stored record read back as the end of the scan, the listing and the
// export read it: loaded, its status and URI taken, and written again.
void BM_PageRecordReadBack(benchmark::State& state)
{
    const CDynBinBuffer& binary = Record().binary;
    CDataCaddy record;
    CDynBinBuffer out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.loadBinary(binary.data(), binary.size()));
        benchmark::DoNotOptimize(record.getStatus());
        benchmark::DoNotOptimize(record.getUri());
        out.setSize(0);
        record.getTree().getBinary(out);
        benchmark::DoNotOptimize(out.data());
    }
    Describe(state);
}

}  // namespace

BENCHMARK(BM_TreeParseSiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseBinarySiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagParseSiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeNestedIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagNestedIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeChainsIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordSerialise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordFindByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordFindByNameIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRecordWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRecordReadBack)->Unit(benchmark::kMicrosecond);
