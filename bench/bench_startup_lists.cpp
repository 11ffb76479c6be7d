// Session-id rules of the startup parameters written to their document and read
// back, at 64 KiB, 256 KiB and 1 MiB of rule text: the time must grow linearly.
#include "common/startup/StartupParmLists.h"

#include <benchmark/benchmark.h>

namespace {

CStdStr Rules(std::size_t characters)
{
    CStdStr rules;
    for (int i = 0; rules.size() < characters; ++i)
        rules += L"sid" + std::to_wstring(i) + L"|=|/shop/*||";
    return rules;
}

void BM_SessionIdsRoundTrip(benchmark::State& state)
{
    const CStdStr rules = Rules(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CXTree tree;
        CXTreeNode* list = tree.addElement(L"session_id", L"", L"", true);
        kirva::startup::WriteSessionIds(tree, list, rules);
        CStdStr back;
        kirva::startup::ReadSessionIds(tree, back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rules.size()));
}

}  // namespace

BENCHMARK(BM_SessionIdsRoundTrip)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
