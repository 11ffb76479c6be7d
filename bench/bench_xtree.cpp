// Tag trees read from outside: wide sibling lists and deep nesting, at 64 KiB,
// 256 KiB and 1 MiB of input. Every figure must grow linearly with the input.
#include "common/buffer/DynBinBuffer.h"
#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_TreeParseSiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseBinarySiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagParseSiblings)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeNestedIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagNestedIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeChainsIndented)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
