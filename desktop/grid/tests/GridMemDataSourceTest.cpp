#include "desktop/grid/GridCtrl.h"
#include "desktop/grid/GridMemDataSource.h"
#include "desktop/grid/GridPtrList.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <utility>

namespace kirva::desktop {
namespace {

GridCell Text(const wchar_t* text)
{
    GridCell cell;
    cell.SetText(text);
    return cell;
}

TEST(GridMemDataSource, AWriteMakesTheRowsUpToItAndTheCellsUpToItInItsRowOnly)
{
    GridMemDataSource store;
    ASSERT_EQ(store.SetCell(5, 1000, Text(L"x")), 0);
    EXPECT_TRUE(store.HasRowRecord(0));
    EXPECT_TRUE(store.HasRowRecord(1000));
    EXPECT_FALSE(store.HasRowRecord(1001));
    EXPECT_FALSE(store.HasRowRecord(-1));
    for (int c = 0; c <= 5; ++c)
        EXPECT_TRUE(store.HasCellRecord(c, 1000)) << c;
    EXPECT_FALSE(store.HasCellRecord(6, 1000));
    EXPECT_FALSE(store.HasCellRecord(0, 999));
    EXPECT_EQ(store.GetLastRow(), 1000);
    GridCell cell;
    EXPECT_EQ(store.GetCell(3, 500, cell), 1);
    EXPECT_EQ(store.GetCell(3, 1000, cell), 1);
    EXPECT_EQ(store.GetCell(5, 1000, cell), 0);
    EXPECT_EQ(cell.GetText(), L"x");
}

TEST(GridMemDataSource, HeadingCellsLiveBeforeRowAndColumnZero)
{
    GridMemDataSource store;
    store.SetCell(-1, -2, Text(L"corner"));
    EXPECT_TRUE(store.HasRowRecord(-1));
    EXPECT_TRUE(store.HasRowRecord(0));
    EXPECT_TRUE(store.HasCellRecord(0, -2));
    EXPECT_EQ(store.FirstRowRecord(), -2);
    GridCell cell;
    EXPECT_EQ(store.GetCell(-1, -2, cell), 0);
    EXPECT_EQ(cell.GetText(), L"corner");
}

TEST(GridMemDataSource, OperationsOnMissingRecordsAnswer1ExceptDeleteRow)
{
    GridMemDataSource store;
    EXPECT_EQ(store.InsertRow(0), 1);
    EXPECT_EQ(store.DeleteRow(3), 0);
    EXPECT_EQ(store.DeleteCell(0, 0), 1);
    store.SetCell(1, 1, Text(L"b"));
    EXPECT_EQ(store.DeleteCell(1, 1), 0);
    EXPECT_TRUE(store.HasCellRecord(1, 1));  // the record stays, empty
    GridCell cell;
    EXPECT_EQ(store.GetCell(1, 1, cell), 1);
}

TEST(GridMemDataSource, RowsInsertAndDeleteShiftTheRowsAfter)
{
    GridCtrl grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(3);
    for (long r = 0; r < 3; ++r)
        grid.SetCellText(0, r, std::wstring(1, static_cast<wchar_t>(L'a' + r)));
    GridMemDataSource& store = *grid.GetMemDataSource();
    ASSERT_EQ(store.InsertRow(1), 0);
    GridCell cell;
    EXPECT_EQ(store.GetCell(0, 1, cell), 1);
    EXPECT_EQ(store.GetCell(0, 2, cell), 0);
    EXPECT_EQ(cell.GetText(), L"b");
    ASSERT_EQ(store.DeleteRow(0), 0);
    cell.ClearAll();
    EXPECT_EQ(store.GetCell(0, 2, cell), 0);
    EXPECT_EQ(cell.GetText(), L"c");
}

TEST(GridMemDataSource, ColumnsInsertAndRemoveThroughTheGridKeepTheCellsUnderTheirColumns)
{
    GridCtrl grid;
    grid.SetColumnCount(3);
    grid.SetRowCount(2);
    grid.SetCellText(0, 0, L"a");
    grid.SetCellText(1, 0, L"b");
    grid.SetCellText(2, 0, L"c");
    ASSERT_EQ(grid.InsertColumn(1), 0);
    ASSERT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.GetCellText(0, 0), L"a");
    EXPECT_EQ(grid.GetCellText(1, 0), L"");
    EXPECT_EQ(grid.GetCellText(2, 0), L"b");
    EXPECT_EQ(grid.GetCellText(3, 0), L"c");
    grid.SetCellText(1, 0, L"new");
    ASSERT_EQ(grid.RemoveColumn(2), 0);
    ASSERT_EQ(grid.GetColumnCount(), 3);
    EXPECT_EQ(grid.GetCellText(0, 0), L"a");
    EXPECT_EQ(grid.GetCellText(1, 0), L"new");
    EXPECT_EQ(grid.GetCellText(2, 0), L"c");
}

TEST(GridMemDataSource, OverflowTextIsTheNearestTextToTheLeft)
{
    GridMemDataSource store;
    store.SetCell(1, 0, Text(L"long text"));
    store.SetCell(3, 0, GridCell());
    int column = 4;
    EXPECT_EQ(store.FindOverflowText(column, 0), 0);
    EXPECT_EQ(column, 1);
    column = 1;
    EXPECT_EQ(store.FindOverflowText(column, 0), 1);
    column = 4;
    EXPECT_EQ(store.FindOverflowText(column, 1), 1);
}

// Sorting, through the grid's comparison hook.
class SortGrid : public ::testing::Test
{
protected:
    void Fill(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> rows)
    {
        grid.SetColumnCount(2);
        grid.SetRowCount(static_cast<long>(rows.size()));
        long r = 0;
        for (auto [key, tag] : rows) {
            grid.SetCellText(0, r, key);
            grid.SetCellText(1, r, tag);
            ++r;
        }
    }
    std::wstring Tags()
    {
        std::wstring tags;
        for (long r = 0; r < grid.GetRowCount(); ++r)
            tags += grid.GetCellText(1, r);
        return tags;
    }
    GridCtrl grid;
};

struct SortCase
{
    int flags;
    const wchar_t* tags;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << "flags " << c.flags; }

class GridMemSort : public SortGrid, public ::testing::WithParamInterface<SortCase>
{
};

TEST_P(GridMemSort, IsStableInBothDirections)
{
    Fill({{L"b", L"1"}, {L"a", L"2"}, {L"b", L"3"}, {L"", L"4"}, {L"a", L"5"}});
    ASSERT_EQ(grid.GetMemDataSource()->SortRows(0, GetParam().flags), 0);
    EXPECT_EQ(Tags(), GetParam().tags);
}

INSTANTIATE_TEST_SUITE_P(Orders, GridMemSort,
                         ::testing::Values(SortCase{GRID_SORT_ASCENDING, L"42513"},
                                           SortCase{GRID_SORT_DESCENDING, L"13254"},
                                           // bit 4 is not the descending flag
                                           SortCase{4, L"42513"}));

TEST_F(SortGrid, KeepsTheHeadingRowFirst)
{
    Fill({{L"c", L"1"}, {L"a", L"2"}, {L"b", L"3"}});
    grid.SetCellText(0, -1, L"zzz heading");
    grid.SetCellText(1, -1, L"H");
    ASSERT_EQ(grid.GetMemDataSource()->SortRows(0, GRID_SORT_ASCENDING), 0);
    EXPECT_EQ(Tags(), L"231");
    EXPECT_EQ(grid.GetCellText(1, -1), L"H");
    EXPECT_EQ(grid.GetMemDataSource()->FirstRowRecord(), -1);
}

TEST_F(SortGrid, NumbersCompareAsNumbersAndSeveralColumnsInTurn)
{
    grid.SetColumnCount(3);
    grid.SetRowCount(4);
    const double numbers[] = {10, 9, 100, 9};
    const wchar_t* second[] = {L"x", L"b", L"y", L"a"};
    for (long r = 0; r < 4; ++r) {
        GridCell cell;
        cell.SetNumber(numbers[r]);
        grid.SetCell(0, r, cell);
        grid.SetCellText(1, r, second[r]);
        grid.SetCellText(2, r, std::to_wstring(r));
    }
    const int columns[] = {0, 1};
    ASSERT_EQ(grid.GetMemDataSource()->SortRows(columns, 2, GRID_SORT_ASCENDING), 0);
    std::wstring order;
    for (long r = 0; r < 4; ++r)
        order += grid.GetCellText(2, r);
    EXPECT_EQ(order, L"3102");
}

TEST(GridCompareCells, MissingCellsAndTexts)
{
    GridCell empty, a, b;
    a.SetText(L"a");
    b.SetText(L"b");
    EXPECT_LT(GridCtrl::CompareCells(nullptr, &a, 0), 0);
    EXPECT_GT(GridCtrl::CompareCells(&a, nullptr, 0), 0);
    EXPECT_EQ(GridCtrl::CompareCells(nullptr, nullptr, 0), 0);
    EXPECT_LT(GridCtrl::CompareCells(&empty, &a, 0), 0);
    EXPECT_LT(GridCtrl::CompareCells(&a, &b, 0), 0);
    EXPECT_GT(GridCtrl::CompareCells(&a, &b, GRID_SORT_DESCENDING), 0);
    GridCell one, oneAgain;
    one.SetNumber(1);
    oneAgain.SetText(L"1.0");
    oneAgain.SetDataType(5);
    EXPECT_EQ(GridCtrl::CompareCells(&one, &oneAgain, 0), 0);
}

// Find: a 3 x 4 sheet.
//        col 0     col 1     col 2
// row 0  apple     Banana
// row 1                      ab
// row 2  AB
// row 3            cab
class FindGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.SetColumnCount(3);
        grid.SetRowCount(4);
        grid.SetCellText(0, 0, L"apple");
        grid.SetCellText(1, 0, L"Banana");
        grid.SetCellText(2, 1, L"ab");
        grid.SetCellText(0, 2, L"AB");
        grid.SetCellText(1, 3, L"cab");
    }
    GridCtrl grid;
};

struct FindCase
{
    const char* name;
    const wchar_t* text;
    int flags;
    int column;  // FindFirst's column (down one column)
    std::optional<std::pair<int, long>> found;
};

class GridMemFind : public FindGrid, public ::testing::WithParamInterface<FindCase>
{
};

TEST_P(GridMemFind, FirstMatch)
{
    const FindCase& c = GetParam();
    int column = c.column;
    long row = 0;
    const int result = grid.GetMemDataSource()->FindFirst(c.text, column, row, c.flags);
    if (!c.found) {
        EXPECT_EQ(result, 1) << column << "," << row;
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::make_pair(column, row), *c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, GridMemFind,
    ::testing::Values(FindCase{"PartOfTextExact", L"ab", GRID_FIND_PARTIAL, 0, std::nullopt},
                      FindCase{"PartOfTextInColumn2", L"ab", GRID_FIND_PARTIAL, 2, std::pair{2, 1L}},
                      FindCase{"PartIgnoringCase", L"ab", GRID_FIND_PARTIAL | GRID_FIND_IGNORE_CASE, 0, std::pair{0, 2L}},
                      FindCase{"WholeTextIgnoresCase", L"ab", 0, 0, std::pair{0, 2L}},
                      FindCase{"WholeTextNotAPart", L"app", 0, 0, std::nullopt},
                      FindCase{"AcrossRows", L"ab", GRID_FIND_PARTIAL | GRID_FIND_ALL_COLUMNS, 0, std::pair{2, 1L}},
                      FindCase{"AcrossRowsIgnoringCase", L"an", GRID_FIND_PARTIAL | GRID_FIND_IGNORE_CASE | GRID_FIND_ALL_COLUMNS, 0,
                               std::pair{1, 0L}},
                      FindCase{"BackwardsAcross", L"ab", GRID_FIND_PARTIAL | GRID_FIND_UP | GRID_FIND_ALL_COLUMNS, 0,
                               std::pair{1, 3L}},
                      FindCase{"BackwardsDown", L"ab", GRID_FIND_PARTIAL | GRID_FIND_IGNORE_CASE | GRID_FIND_UP, 0,
                               std::pair{0, 2L}},
                      FindCase{"Nothing", L"zebra", GRID_FIND_PARTIAL | GRID_FIND_ALL_COLUMNS, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

TEST_F(FindGrid, FindNextGoesAcrossInOrderAndWrapsToTheFirstRow)
{
    const int flags = GRID_FIND_PARTIAL | GRID_FIND_IGNORE_CASE | GRID_FIND_ALL_COLUMNS;
    int column = 0;
    long row = 0;
    GridMemDataSource& store = *grid.GetMemDataSource();
    ASSERT_EQ(store.FindFirst(L"ab", column, row, flags), 0);
    std::vector<std::pair<int, long>> order{{column, row}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(store.FindNext(L"ab", column, row, flags), 0);
        order.emplace_back(column, row);
    }
    EXPECT_EQ(order, (std::vector<std::pair<int, long>>{{2, 1}, {0, 2}, {1, 3}, {2, 1}}));
}

TEST_F(FindGrid, FindNextFromTheLastCellOfTheLastRowWrapsDownAColumn)
{
    grid.SetCellText(2, 3, L"ab");
    int column = 2;
    long row = 3;
    ASSERT_EQ(grid.GetMemDataSource()->FindNext(L"ab", column, row, GRID_FIND_PARTIAL), 0);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(2, 1L));
    // The only match found again after a whole round.
    grid.SetCellText(2, 3, L"");
    ASSERT_EQ(grid.GetMemDataSource()->FindNext(L"ab", column, row, GRID_FIND_PARTIAL), 0);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(2, 1L));
}

TEST(GridPtrList, GrowsByTenAndReusesFreeEntries)
{
    GridPtrList<int> list;
    int objects[25] = {};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list.AddPointer(&objects[i], i), i);
    EXPECT_EQ(list.GetCount(), 10);
    EXPECT_EQ(list.AddPointer(&objects[10], 10), 10);
    EXPECT_EQ(list.GetCount(), 20);
    ASSERT_EQ(list.DeletePointer(3), 0);
    EXPECT_EQ(list.GetPointer(3), nullptr);
    EXPECT_EQ(list.AddPointer(&objects[20], 20), 3);
    EXPECT_EQ(list.GetPointer(3), &objects[20]);
    EXPECT_EQ(list.GetCount(), 20);
}

struct ParamCase
{
    int index;
    int result;
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << "entry " << c.index; }

class GridPtrListValues : public ::testing::TestWithParam<ParamCase>
{
};

TEST_P(GridPtrListValues, SetValueAnswersByEntry)
{
    GridPtrList<int> list;
    int a = 0, b = 0, c = 0;
    list.AddPointer(&a, 1);
    list.AddPointer(&b, 2);
    list.AddPointer(&c, 3);
    list.DeletePointer(1);
    const ParamCase& p = GetParam();
    EXPECT_EQ(list.UpdateParam(p.index, 99), p.result);
    EXPECT_EQ(list.GetParam(p.index), p.result == 0 ? 99 : (p.result == 2 ? 0 : 0));
}

// Entries 0 and 2 in use, 1 freed, 3..9 never used, 10 out of range.
INSTANTIATE_TEST_SUITE_P(Entries, GridPtrListValues,
                         ::testing::Values(ParamCase{0, 0}, ParamCase{2, 0}, ParamCase{1, 2}, ParamCase{9, 2},
                                           ParamCase{10, 1}, ParamCase{-1, 1}));

}  // namespace
}  // namespace kirva::desktop
