#include "desktop/grid/GridCtrl.h"
#include "desktop/grid/GridPrint.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kirva::desktop {
namespace {

// An A4 page at 600 dots per inch.
constexpr GridPrintDevice kA4{4960, 7016, 210, 297, false};

// With 25 mm margins a page holds 160 mm x 3.79 = 606 by 247 mm x 3.78 = 933
// screen pixels: 46 rows of 20, and 6 columns of 100.
TEST(GridPrint, BudgetUses379AcrossAnd378Down)
{
    GridCtrl grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    grid.Print().PreparePrint(kA4, 0, 0, 0, 0);
    EXPECT_EQ(grid.Print().BudgetWidth(), 606);
    EXPECT_EQ(grid.Print().BudgetHeight(), 933);
    grid.PrintSetOption(GRID_PRINT_SIDE_HEADING, 1);
    grid.PrintSetOption(GRID_PRINT_TOP_HEADING, 1);
    grid.Print().PreparePrint(kA4, 0, 0, 0, 0);
    EXPECT_EQ(grid.Print().BudgetWidth(), 606 - 40);
    EXPECT_EQ(grid.Print().BudgetHeight(), 933 - 20);
}

TEST(GridPrint, ThreeNarrowColumnsOf200RowsMakeOneColumnBandNumberedDown)
{
    GridCtrl grid;
    grid.SetColumnCount(3);
    grid.SetRowCount(200);
    const int pages = grid.Print().PreparePrint(kA4, 0, 0, 2, 199);
    EXPECT_EQ(grid.Print().ColumnBands(), 1);
    EXPECT_EQ(grid.Print().RowBands(), 5);
    ASSERT_EQ(pages, 5);
    long nextRow = 0;
    for (int i = 0; i < pages; ++i) {
        const GridPrintPage& page = grid.Print().Pages()[static_cast<std::size_t>(i)];
        EXPECT_EQ(page.number, i + 1);
        EXPECT_EQ(page.startColumn, 0);
        EXPECT_EQ(page.endColumn, 2);
        EXPECT_EQ(page.startRow, nextRow);
        nextRow = page.endRow + 1;
    }
    EXPECT_EQ(nextRow, 200);
    EXPECT_EQ(grid.Print().Pages()[0].endRow, 45);
}

TEST(GridPrint, PagesAreNumberedAcrossFirst)
{
    GridCtrl grid;
    grid.SetColumnCount(10);
    grid.SetRowCount(120);
    for (int c = 0; c < 10; ++c)
        grid.SetColumnWidth(c, 100);
    ASSERT_EQ(grid.Print().PreparePrint(kA4, 0, 0, 9, 119), 6);
    struct Expected
    {
        int number, startColumn, endColumn;
        long startRow, endRow;
    };
    const Expected expected[] = {{1, 0, 5, 0, 45},  {2, 6, 9, 0, 45},  {3, 0, 5, 46, 91},
                                 {4, 6, 9, 46, 91}, {5, 0, 5, 92, 119}, {6, 6, 9, 92, 119}};
    for (const Expected& e : expected) {
        const auto& pages = grid.Print().Pages();
        auto page = std::find_if(pages.begin(), pages.end(), [&](const GridPrintPage& p) { return p.number == e.number; });
        ASSERT_NE(page, pages.end()) << e.number;
        EXPECT_EQ(page->startColumn, e.startColumn) << e.number;
        EXPECT_EQ(page->endColumn, e.endColumn) << e.number;
        EXPECT_EQ(page->startRow, e.startRow) << e.number;
        EXPECT_EQ(page->endRow, e.endRow) << e.number;
    }
}

TEST(GridPrint, AColumnWiderThanAPageGetsAPageOfItsOwn)
{
    GridCtrl grid;
    grid.SetColumnCount(3);
    grid.SetRowCount(1);
    grid.SetColumnWidth(1, 1000);
    ASSERT_EQ(grid.Print().PreparePrint(kA4, 0, 0, 2, 0), 3);
    const auto& pages = grid.Print().Pages();
    EXPECT_EQ(std::make_pair(pages[0].startColumn, pages[0].endColumn), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(pages[1].startColumn, pages[1].endColumn), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(pages[2].startColumn, pages[2].endColumn), std::make_pair(2, 2));
}

struct DivisorCase
{
    int pixelsWide;
    bool preview;
    int divisor;
};

void PrintTo(const DivisorCase& c, std::ostream* os) { *os << c.pixelsWide << (c.preview ? " preview" : " printer"); }

class GridPrintDivisor : public ::testing::TestWithParam<DivisorCase>
{
};

TEST_P(GridPrintDivisor, IsThePageWidthOver450ForARealPrinter)
{
    GridCtrl grid;
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    const DivisorCase& c = GetParam();
    const GridPrintDevice device{c.pixelsWide, c.pixelsWide * 297 / 210, 210, 297, c.preview};
    grid.Print().PreparePrint(device, 0, 0, 0, 0);
    EXPECT_EQ(grid.Print().Divisor(), c.divisor);
    EXPECT_EQ(grid.Print().PageWidth(), c.pixelsWide / c.divisor);
    // Device pixels per millimetre times the printable width, over the budget, per R.
    const double perMm = static_cast<double>(c.pixelsWide) / 210;
    EXPECT_DOUBLE_EQ(grid.Print().HorizontalScale(), perMm * 160 / 606 / c.divisor);
    EXPECT_EQ(grid.Print().PrintableRect().left, static_cast<int>(25 * perMm) / c.divisor);
}

INSTANTIATE_TEST_SUITE_P(Printers, GridPrintDivisor,
                         ::testing::Values(DivisorCase{4800, false, 10}, DivisorCase{4960, false, 11},
                                           DivisorCase{4800, true, 1}, DivisorCase{300, false, 1}));

struct OptionCase
{
    int option;
    long value;  // what a new grid reads
    int result;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << "option " << c.option; }

class GridPrintOptions : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(GridPrintOptions, ReadTheirDefaultAndUnknownOnesGive0WithResult1)
{
    GridCtrl grid;
    long value = -7;
    EXPECT_EQ(grid.PrintGetOption(GetParam().option, value), GetParam().result);
    EXPECT_EQ(value, GetParam().value);
    grid.PrintSetOption(GetParam().option, 12);
    grid.PrintGetOption(GetParam().option, value);
    EXPECT_EQ(value, GetParam().result == 0 ? (GetParam().option <= 2 || GetParam().option == 10 ? 1 : 12) : 0);
}

INSTANTIATE_TEST_SUITE_P(Numbers, GridPrintOptions,
                         ::testing::Values(OptionCase{1, 0, 0}, OptionCase{2, 0, 0}, OptionCase{3, 25, 0},
                                           OptionCase{4, 25, 0}, OptionCase{5, 25, 0}, OptionCase{6, 25, 0},
                                           OptionCase{10, 1, 0}, OptionCase{0, 0, 1}, OptionCase{7, 0, 1},
                                           OptionCase{11, 0, 1}));

TEST(GridPrint, APageWalkRepeatsTheHeadingAndPrintsAJoinOnBothPages)
{
    GridCtrl grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(100);
    grid.JoinCells(0, 44, 1, 47);  // over the boundary between rows 45 and 46
    grid.PrintSetOption(GRID_PRINT_TOP_HEADING, 1);
    ASSERT_EQ(grid.Print().PreparePrint(kA4, 0, 0, 1, 99), 3);
    std::vector<GridPrintedCell> cells;
    EXPECT_EQ(grid.Print().PrintPage(9, cells), 1);
    ASSERT_EQ(grid.Print().PrintPage(2, cells), 0);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front().row, -1);  // the heading row first
    EXPECT_EQ(cells[2].row, grid.Print().Pages()[1].startRow);
    // The join started on page 1: its first cell on page 2 prints it, widened.
    const long first = grid.Print().Pages()[1].startRow;
    auto joined = std::find_if(cells.begin(), cells.end(), [&](const GridPrintedCell& c) { return c.row == first && c.column == 0; });
    ASSERT_NE(joined, cells.end());
    EXPECT_EQ(joined->originRow, 44);
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [&](const GridPrintedCell& c) { return c.row == first; }), 1);
    EXPECT_GT(joined->rect.Width(), static_cast<int>(75 * grid.Print().HorizontalScale()));
}

}  // namespace
}  // namespace kirva::desktop
