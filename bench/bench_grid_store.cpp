// The grid's cell store (fill, random reads, a sort on one column, a find
// across the rows) beside the floor of a plain vector of rows of strings with
// std::stable_sort, at 10,000 and 100,000 rows of 10 columns.
#include "desktop/grid/GridCtrl.h"
#include "desktop/grid/GridMemDataSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kirva::desktop;

constexpr int kColumns = 10;
constexpr int kSortColumn = 3;

// Cell texts: the sort column holds random keys (many equal), the rest fixed texts.
std::wstring CellText(long row, int column, std::mt19937& random)
{
    if (column == kSortColumn)
        return L"key " + std::to_wstring(random() % 5000);
    return L"row " + std::to_wstring(row) + L" column " + std::to_wstring(column);
}

using Floor = std::vector<std::vector<std::wstring>>;

void FillFloor(Floor& rows, long n)
{
    std::mt19937 random(7);
    rows.assign(static_cast<std::size_t>(n), {});
    for (long r = 0; r < n; ++r) {
        auto& row = rows[static_cast<std::size_t>(r)];
        row.resize(kColumns);
        for (int c = 0; c < kColumns; ++c)
            row[static_cast<std::size_t>(c)] = CellText(r, c, random);
    }
}

void FillStore(GridCtrl& grid, long n)
{
    std::mt19937 random(7);
    grid.EnableUpdate(false);
    grid.SetColumnCount(kColumns);
    grid.SetRowCount(n);
    GridMemDataSource& store = *grid.GetMemDataSource();
    store.DeleteAll();
    for (long r = 0; r < n; ++r)
        for (int c = 0; c < kColumns; ++c) {
            GridCell cell;
            cell.SetText(CellText(r, c, random));
            store.SetCell(c, r, std::move(cell));
        }
}

void FloorFill(benchmark::State& state)
{
    for (auto _ : state) {
        Floor rows;
        FillFloor(rows, state.range(0));
        benchmark::DoNotOptimize(rows.data());
    }
}

void StoreFill(benchmark::State& state)
{
    for (auto _ : state) {
        GridCtrl grid;
        FillStore(grid, state.range(0));
        benchmark::DoNotOptimize(grid.GetMemDataSource());
    }
}

std::vector<std::pair<int, long>> Places(long n)
{
    std::mt19937 random(11);
    std::vector<std::pair<int, long>> places(100000);
    for (auto& p : places)
        p = {static_cast<int>(random() % kColumns), static_cast<long>(random() % n)};
    return places;
}

void FloorRandomReads(benchmark::State& state)
{
    Floor rows;
    FillFloor(rows, state.range(0));
    const auto places = Places(state.range(0));
    std::wstring text;
    for (auto _ : state)
        for (auto [c, r] : places) {
            text = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            benchmark::DoNotOptimize(text.data());
        }
    state.counters["reads"] = static_cast<double>(places.size());
}

void StoreRandomReads(benchmark::State& state)
{
    GridCtrl grid;
    FillStore(grid, state.range(0));
    GridMemDataSource& store = *grid.GetMemDataSource();
    const auto places = Places(state.range(0));
    GridCell cell;
    for (auto _ : state)
        for (auto [c, r] : places) {
            cell.ClearAll();
            store.GetCell(c, r, cell);
            benchmark::DoNotOptimize(cell.GetText().data());
        }
    state.counters["reads"] = static_cast<double>(places.size());
}

void FloorSort(benchmark::State& state)
{
    Floor rows;
    for (auto _ : state) {
        state.PauseTiming();
        FillFloor(rows, state.range(0));
        state.ResumeTiming();
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[kSortColumn] < b[kSortColumn]; });
        benchmark::DoNotOptimize(rows.data());
    }
}

void StoreSort(benchmark::State& state)
{
    GridCtrl grid;
    for (auto _ : state) {
        state.PauseTiming();
        FillStore(grid, state.range(0));
        state.ResumeTiming();
        grid.GetMemDataSource()->SortRows(kSortColumn, GRID_SORT_ASCENDING);
        benchmark::ClobberMemory();
    }
}

// The text sought is only in the last row's last cell: the find walks everything.
void FloorFindAcross(benchmark::State& state)
{
    Floor rows;
    FillFloor(rows, state.range(0));
    rows.back().back() = L"needle";
    for (auto _ : state) {
        long found = -1;
        for (std::size_t r = 0; r < rows.size() && found < 0; ++r)
            for (const auto& text : rows[r])
                if (text.find(L"needle") != std::wstring::npos) {
                    found = static_cast<long>(r);
                    break;
                }
        benchmark::DoNotOptimize(found);
    }
}

void StoreFindAcross(benchmark::State& state)
{
    GridCtrl grid;
    FillStore(grid, state.range(0));
    grid.SetCellText(kColumns - 1, state.range(0) - 1, L"needle");
    for (auto _ : state) {
        int column = 0;
        long row = 0;
        const int result = grid.GetMemDataSource()->FindFirst(L"needle", column, row, GRID_FIND_PARTIAL | GRID_FIND_ALL_COLUMNS);
        benchmark::DoNotOptimize(result);
    }
}

}  // namespace

BENCHMARK(FloorFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StoreFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FloorRandomReads)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreRandomReads)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StoreSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FloorFindAcross)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreFindAcross)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
