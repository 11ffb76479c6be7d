#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <tuple>

namespace kirva::desktop {
namespace {

using testing::RecordingGrid;
using testing::Shape;

// What an operation must leave alone when it fails.
struct State
{
    int columns, defaultHeight, sheets, edgeWidth, topHeading, sideHeading, lockedColumns, currentColumn, mode;
    long rows, lockedRows, currentRow;
    std::vector<int> topRows, sideColumns;
    std::vector<int> widths;
    bool operator==(const State&) const = default;
};

State Snapshot(GridCtrl& grid)
{
    const GridSheetInfo& s = grid.Sheet();
    std::vector<int> widths;
    for (int c = 0; c < grid.GetColumnCount(); ++c)
        widths.push_back(grid.GetColumnWidth(c));
    return State{grid.GetColumnCount(), s.defaultRowHeight, grid.GetSheetCount(), s.edgeWidth,
                 grid.GetTopHeadingHeight(), grid.GetSideHeadingWidth(), s.lockedCols, grid.GetCurrentColumn(),
                 s.currentCellMode, grid.GetRowCount(), s.lockedRows, grid.GetCurrentRow(), s.topHeadingRowHeights,
                 s.sideHeadingColWidths, widths};
}

struct ErrorCase
{
    const char* name;
    std::function<int(GridCtrl&)> call;
    int result;
};

class GridErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// A 5 x 10 sheet with one heading row and column.
TEST_P(GridErrors, AnswerTheirCodeAndChangeNothingWhenTheyFail)
{
    GridCtrl grid;
    Shape(grid, 5, 10);
    const State before = Snapshot(grid);
    const ErrorCase& c = GetParam();
    EXPECT_EQ(c.call(grid), c.result);
    if (c.result != 0) {
        EXPECT_TRUE(Snapshot(grid) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, GridErrors,
    ::testing::Values(
        ErrorCase{"Columns32000", [](GridCtrl& g) { return g.SetColumnCount(32000); }, 0},
        ErrorCase{"Columns32001", [](GridCtrl& g) { return g.SetColumnCount(32001); }, 1},
        ErrorCase{"ColumnsNegative", [](GridCtrl& g) { return g.SetColumnCount(-1); }, 1},
        ErrorCase{"RowsNegative", [](GridCtrl& g) { return g.SetRowCount(-1); }, 1},
        ErrorCase{"CellOnColumnCount", [](GridCtrl& g) { return g.SetCell(5, 0, GridCell()); }, 1},
        ErrorCase{"CellOnLastColumn", [](GridCtrl& g) { return g.SetCell(4, 0, GridCell()); }, 0},
        ErrorCase{"CellOnHeadingColumn", [](GridCtrl& g) { return g.SetCell(-1, 0, GridCell()); }, 0},
        ErrorCase{"CellPastHeadingColumns", [](GridCtrl& g) { return g.SetCell(-2, 0, GridCell()); }, 1},
        ErrorCase{"CellOnRowCount", [](GridCtrl& g) { return g.SetCell(0, 10, GridCell()); }, 0},
        ErrorCase{"CellPastRowCount", [](GridCtrl& g) { return g.SetCell(0, 11, GridCell()); }, 1},
        ErrorCase{"CellPastHeadingRows", [](GridCtrl& g) { return g.SetCell(0, -2, GridCell()); }, 1},
        ErrorCase{"DefaultHeight0", [](GridCtrl& g) { return g.SetDefaultRowHeight(0); }, 1},
        ErrorCase{"DefaultHeight1", [](GridCtrl& g) { return g.SetDefaultRowHeight(1); }, 0},
        ErrorCase{"DefaultHeight1024", [](GridCtrl& g) { return g.SetDefaultRowHeight(1024); }, 0},
        ErrorCase{"DefaultHeight1025", [](GridCtrl& g) { return g.SetDefaultRowHeight(1025); }, 1},
        ErrorCase{"RowHeightOnRowCount", [](GridCtrl& g) { return g.SetRowHeight(10, 5); }, 1},
        ErrorCase{"RowHeightOnLastRow", [](GridCtrl& g) { return g.SetRowHeight(9, 5); }, 0},
        ErrorCase{"RowHeightNegative", [](GridCtrl& g) { return g.SetRowHeight(0, -1); }, 1},
        ErrorCase{"Sheets0", [](GridCtrl& g) { return g.SetSheetCount(0); }, 1},
        ErrorCase{"Sheets1024", [](GridCtrl& g) { return g.SetSheetCount(1024); }, 0},
        ErrorCase{"Sheets1025", [](GridCtrl& g) { return g.SetSheetCount(1025); }, 1},
        ErrorCase{"SelectSheetCount", [](GridCtrl& g) { return g.SelectSheet(1); }, 1},
        ErrorCase{"SelectSheetNegative", [](GridCtrl& g) { return g.SelectSheet(-1); }, 1},
        ErrorCase{"Edge0", [](GridCtrl& g) { return g.SetEdgeWidth(0); }, 1},
        ErrorCase{"Edge1", [](GridCtrl& g) { return g.SetEdgeWidth(1); }, 0},
        ErrorCase{"Edge16", [](GridCtrl& g) { return g.SetEdgeWidth(16); }, 0},
        ErrorCase{"Edge17", [](GridCtrl& g) { return g.SetEdgeWidth(17); }, 1},
        ErrorCase{"HeadingRows0", [](GridCtrl& g) { return g.SetTopHeadingRowCount(0); }, 1},
        ErrorCase{"HeadingRows65", [](GridCtrl& g) { return g.SetTopHeadingRowCount(65); }, 1},
        ErrorCase{"HeadingRowPastCount", [](GridCtrl& g) { return g.SetTopHeadingRowHeight(-2, 10); }, 1},
        ErrorCase{"HeadingRowZero", [](GridCtrl& g) { return g.SetTopHeadingRowHeight(0, 10); }, 1},
        ErrorCase{"HeadingRowHeight1025", [](GridCtrl& g) { return g.SetTopHeadingRowHeight(-1, 1025); }, 2},
        ErrorCase{"HeadingRowHeightNegative", [](GridCtrl& g) { return g.SetTopHeadingRowHeight(-1, -1); }, 2},
        ErrorCase{"HeadingHeight1024", [](GridCtrl& g) { return g.SetTopHeadingHeight(1024); }, 0},
        ErrorCase{"HeadingHeight1025", [](GridCtrl& g) { return g.SetTopHeadingHeight(1025); }, 1},
        ErrorCase{"SideColumns65", [](GridCtrl& g) { return g.SetSideHeadingColumnCount(65); }, 1},
        ErrorCase{"SideColumnPastCount", [](GridCtrl& g) { return g.SetSideHeadingColumnWidth(-2, 10); }, 1},
        ErrorCase{"SideColumnWidth1025", [](GridCtrl& g) { return g.SetSideHeadingColumnWidth(-1, 1025); }, 2},
        ErrorCase{"SideWidthNegative", [](GridCtrl& g) { return g.SetSideHeadingWidth(-1); }, 1},
        ErrorCase{"LockedColumnsCount", [](GridCtrl& g) { return g.SetLockedColumnCount(5); }, 0},
        ErrorCase{"LockedColumnsPastCount", [](GridCtrl& g) { return g.SetLockedColumnCount(6); }, 1},
        ErrorCase{"LockedRowsPastCount", [](GridCtrl& g) { return g.SetLockedRowCount(11); }, 1},
        ErrorCase{"LockedRowsNegative", [](GridCtrl& g) { return g.SetLockedRowCount(-1); }, 1},
        ErrorCase{"CellStyle3", [](GridCtrl& g) { return g.SetCurrentCellStyle(3); }, 0},
        ErrorCase{"CellStyle4", [](GridCtrl& g) { return g.SetCurrentCellStyle(4); }, 1},
        ErrorCase{"CellStyleNegative", [](GridCtrl& g) { return g.SetCurrentCellStyle(-1); }, 1},
        ErrorCase{"ColumnWidthOnCount", [](GridCtrl& g) { return g.SetColumnWidth(5, 10); }, 1},
        ErrorCase{"ColumnWidthNegative", [](GridCtrl& g) { return g.SetColumnWidth(0, -1); }, 1},
        ErrorCase{"ColumnDefaultOnCount", [](GridCtrl& g) { return g.SetColumnDefault(5, GridCell()); }, 1},
        ErrorCase{"MoveColumnOnCount", [](GridCtrl& g) { return g.MoveColumnPosition(5, 0, true); }, 1},
        ErrorCase{"DeleteRowOnCount", [](GridCtrl& g) { return g.DeleteRow(10); }, 1},
        ErrorCase{"DeleteRowNegative", [](GridCtrl& g) { return g.DeleteRow(-1); }, 1},
        ErrorCase{"MoveToColumnOnCount", [](GridCtrl& g) { return g.MoveToColumn(5); }, 1},
        ErrorCase{"MoveToRowOnCount", [](GridCtrl& g) { return g.MoveToRow(10); }, 1},
        ErrorCase{"MoveToCellOffTheSheet", [](GridCtrl& g) { return g.MoveToCell(5, 0); }, 2},
        ErrorCase{"JoinPastColumns", [](GridCtrl& g) { return g.JoinCells(0, 0, 5, 1); }, 1},
        ErrorCase{"JoinPastRows", [](GridCtrl& g) { return g.JoinCells(0, 0, 1, 10); }, 1},
        ErrorCase{"JoinBackwards", [](GridCtrl& g) { return g.JoinCells(2, 0, 1, 1); }, 1},
        ErrorCase{"JoinPastHeadings", [](GridCtrl& g) { return g.JoinCells(-2, 0, 1, 1); }, 1},
        ErrorCase{"FitBeforeSideHeading", [](GridCtrl& g) { return g.FitColumnsToContent(-2, 1, 0, 0); }, 1},
        ErrorCase{"FitPastTheEnd", [](GridCtrl& g) { return g.FitColumnsToContent(0, 5, 0, 0); }, 2},
        ErrorCase{"FitLastBeforeFirst", [](GridCtrl& g) { return g.FitColumnsToContent(3, 2, 0, 0); }, 3},
        ErrorCase{"PopupMenuOff", [](GridCtrl& g) { return g.ShowPopupMenu(0, 0, GridPoint{}, 1); }, 1}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(GridCtrl, NoColumnsLeavesNoCurrentColumn)
{
    GridCtrl grid;
    Shape(grid, 3, 3);
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
    ASSERT_EQ(grid.SetColumnCount(0), 0);
    EXPECT_EQ(grid.GetCurrentColumn(), -1);
    EXPECT_EQ(grid.SetColumnCount(2), 0);
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
}

TEST(GridCtrl, ACellOnTheRowCountReachesTheDataSource)
{
    GridCtrl grid;
    Shape(grid, 2, 3);
    GridCell cell;
    cell.SetText(L"next row");
    ASSERT_EQ(grid.SetCell(1, 3, cell), 0);
    EXPECT_TRUE(grid.GetMemDataSource()->HasCell(1, 3));
    // Not shown until the sheet has the row.
    EXPECT_EQ(grid.GetCellText(1, 3), L"");
    grid.SetRowCount(4);
    EXPECT_EQ(grid.GetCellText(1, 3), L"next row");
}

struct HeightsCase
{
    long rows;
    bool uniform;
};

void PrintTo(const HeightsCase& c, std::ostream* os) { *os << c.rows << " rows"; }

class GridRowCounts : public ::testing::TestWithParam<HeightsCase>
{
};

TEST_P(GridRowCounts, Above64000ForceUniformHeights)
{
    GridCtrl grid;
    grid.SetColumnCount(1);
    ASSERT_EQ(grid.SetRowCount(GetParam().rows), 0);
    EXPECT_EQ(grid.Sheet().uniformRowHeights, GetParam().uniform);
    EXPECT_EQ(grid.Sheet().rowHeights.size(), GetParam().uniform ? 0u : static_cast<std::size_t>(GetParam().rows));
    EXPECT_EQ(grid.GetRowHeight(GetParam().rows - 1), 20);
}

INSTANTIATE_TEST_SUITE_P(Counts, GridRowCounts,
                         ::testing::Values(HeightsCase{63999, false}, HeightsCase{64000, false},
                                           HeightsCase{64001, true}, HeightsCase{1000000, true}));

TEST(GridCtrl, UniformHeightsChangeEveryRowAndCannotBeLeftAbove64000Rows)
{
    GridCtrl grid;
    Shape(grid, 1, 10);
    grid.SetRowHeight(3, 40);
    EXPECT_EQ(grid.GetRowHeight(3), 40);
    EXPECT_EQ(grid.GetRowHeight(4), 20);
    grid.SetUniformRowHeights(true);
    EXPECT_EQ(grid.GetRowHeight(3), 20);
    ASSERT_EQ(grid.SetRowHeight(3, 30), 0);
    EXPECT_EQ(grid.GetRowHeight(7), 30);
    EXPECT_EQ(grid.SetRowHeight(3, 0), 1);
    grid.SetRowCount(70000);
    EXPECT_EQ(grid.SetUniformRowHeights(false), 1);
    EXPECT_TRUE(grid.Sheet().uniformRowHeights);
}

// Moves.
TEST(GridMoves, ToTheTargetedRowAgainCallsNoHook)
{
    RecordingGrid grid;
    Shape(grid, 3, 10);
    grid.hooks.clear();
    ASSERT_EQ(grid.MoveToRow(4), 0);
    EXPECT_EQ(grid.hooks, (std::vector<std::string>{"OnCanChangeCurrent", "OnCurrentRowChanged", "OnCurrentCellChanged"}));
    grid.hooks.clear();
    EXPECT_EQ(grid.MoveToRow(4), 0);
    EXPECT_EQ(grid.MoveToColumn(0), 0);
    EXPECT_TRUE(grid.hooks.empty());
    EXPECT_EQ(grid.GetCurrentRow(), 4);
}

TEST(GridMoves, ARefusedMoveAnswers2AndLeavesTheCurrentCell)
{
    RecordingGrid grid;
    Shape(grid, 3, 10);
    grid.refuseChange = true;
    EXPECT_EQ(grid.MoveToRow(4), 2);
    EXPECT_EQ(grid.MoveToColumn(2), 2);
    EXPECT_EQ(grid.MoveToCell(2, 2), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 0);
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
}

TEST(GridMoves, PastTheLastRowAsksTheHooksAndMovesOnlyWhenRowsCame)
{
    RecordingGrid grid;
    Shape(grid, 2, 5);
    EXPECT_EQ(grid.MoveToRow(7), 1);
    EXPECT_EQ(grid.GetCurrentRow(), 0);
    grid.growRowsTo = 6;
    EXPECT_EQ(grid.MoveToRow(7), 0);
    EXPECT_EQ(grid.GetCurrentRow(), 5);
    EXPECT_EQ(grid.MoveToRow(-3), 0);
    EXPECT_EQ(grid.GetCurrentRow(), 0);
}

TEST(GridMoves, AMoveBelowTheRowsShownScrollsSoTheTargetIsTheLastRowShown)
{
    RecordingGrid grid;
    Shape(grid, 2, 100);
    // Pane 100 pixels high: 5 rows of 20.
    ASSERT_NE(grid.CreateGrid(GridRect{0, 0, 300, 100 + 20}), 0);
    ASSERT_EQ(grid.Sheet().paneHeight, 100);
    ASSERT_EQ(grid.MoveToRow(12), 0);
    EXPECT_EQ(grid.GetTopRow(), 8);
    EXPECT_EQ(grid.GetBottomRow(), 12);
    ASSERT_EQ(grid.MoveToRow(3), 0);
    EXPECT_EQ(grid.GetTopRow(), 3);
    grid.refuseScroll = true;
    EXPECT_EQ(grid.MoveToRow(50), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 3);
    grid.refuseScroll = false;
    EXPECT_EQ(grid.StepCurrentRow(GRID_STEP_LAST), 0);
    EXPECT_EQ(grid.GetCurrentRow(), 99);
    EXPECT_EQ(grid.GetTopRow(), 95);
    EXPECT_EQ(grid.StepCurrentRow(GRID_STEP_PAGE_BACK), 0);
    EXPECT_EQ(grid.GetCurrentRow(), 94);
}

struct JoinCase
{
    const char* name;
    long joinStart, joinEnd;  // rows of a join in column 0
    long from, to;
    long expected;
};

class GridJoinMoves : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(GridJoinMoves, FollowTheJoinRules)
{
    const JoinCase& c = GetParam();
    GridCtrl grid;
    Shape(grid, 3, 10);
    ASSERT_EQ(grid.JoinCells(0, c.joinStart, 0, c.joinEnd), 0);
    ASSERT_EQ(grid.MoveToRow(c.from), 0);
    ASSERT_EQ(grid.GetCurrentRow(), c.from);
    EXPECT_EQ(grid.MoveToRow(c.to), 0);
    EXPECT_EQ(grid.GetCurrentRow(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GridJoinMoves,
    ::testing::Values(JoinCase{"DownFromAboveStopsAtTheFirstRow", 3, 5, 1, 4, 3},
                      JoinCase{"DownFromInsideLeavesTheArea", 3, 5, 3, 4, 6},
                      JoinCase{"DownFromInsideAtTheEndStays", 8, 9, 8, 9, 8},
                      JoinCase{"UpGoesAboveTheArea", 3, 5, 7, 4, 2},
                      JoinCase{"UpIntoAnAreaFromRow1Stays", 1, 2, 5, 2, 5},
                      JoinCase{"OutsideTheAreaMovesPlainly", 3, 5, 0, 2, 2}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(GridMoves, JoinsDisabledMoveIntoTheArea)
{
    GridCtrl grid;
    Shape(grid, 3, 10);
    grid.JoinCells(0, 3, 0, 5);
    grid.EnableJoins(false);
    grid.MoveToRow(4);
    EXPECT_EQ(grid.GetCurrentRow(), 4);
    int column = 0;
    long row = 4;
    EXPECT_EQ(grid.GetJoinOrigin(column, row), 1);
    grid.EnableJoins(true);
    int endColumn = 0;
    long endRow = 0;
    EXPECT_EQ(grid.GetJoinOrigin(column, row, endColumn, endRow), 0);
    EXPECT_EQ(std::tie(column, row, endColumn, endRow), std::make_tuple(0, 3L, 0, 5L));
    column = 1;
    row = 4;
    EXPECT_EQ(grid.GetJoinOrigin(column, row), 2);
}

struct SelectionCase
{
    const char* name;
    int source;
    unsigned flags;
    bool kept;
};

class GridSelectionOnMove : public ::testing::TestWithParam<SelectionCase>
{
};

TEST_P(GridSelectionOnMove, KeyboardMovesClearItUnlessShiftOrCtrl)
{
    GridCtrl grid;
    Shape(grid, 4, 10);
    ASSERT_EQ(grid.EnableMultipleSelection(true), 0);
    ASSERT_EQ(grid.SelectRange(1, 1, 2, 2), 0);
    ASSERT_GE(grid.Sheet().selection.IsSelected(1, 1), 0);
    ASSERT_EQ(grid.GetCurrentRow(), 2);
    grid.SetLatestInput(GetParam().source, GetParam().flags);
    ASSERT_EQ(grid.MoveToRow(5), 0);
    EXPECT_EQ(grid.Sheet().selection.IsSelected(1, 1) >= 0, GetParam().kept);
    EXPECT_EQ(grid.GetCurrentRow(), 5);
}

INSTANTIATE_TEST_SUITE_P(Inputs, GridSelectionOnMove,
                         ::testing::Values(SelectionCase{"KeyboardPlain", GRID_INPUT_KEYBOARD, 0, false},
                                           SelectionCase{"KeyboardShift", GRID_INPUT_KEYBOARD, GRID_MK_SHIFT, true},
                                           SelectionCase{"KeyboardCtrl", GRID_INPUT_KEYBOARD, GRID_MK_CONTROL, true},
                                           SelectionCase{"LeftButtonShift", GRID_INPUT_LEFT_BUTTON, GRID_MK_SHIFT, true}),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// Fitting columns, with text 7 pixels a character.
struct FitCase
{
    const char* name;
    std::wstring heading;
    std::wstring text;
    int flags;
    bool created;  // the pane 460 wide
    int width;
};

class GridFit : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(GridFit, WidestMeasurePlus2WithinTheLimit)
{
    const FitCase& c = GetParam();
    GridCtrl grid;
    GridFixedPitchMetrics metrics(7, 16);
    grid.SetFontMetrics(&metrics);
    Shape(grid, 3, 10);
    if (c.created) {
        ASSERT_NE(grid.CreateGrid(GridRect{0, 0, 500, 300}), 0);
    }
    grid.SetCellText(1, -1, c.heading);
    grid.SetCellText(1, 4, c.text);
    ASSERT_EQ(grid.FitColumnsToContent(1, 1, 0, c.flags), 0);
    EXPECT_EQ(grid.GetColumnWidth(1), c.width);
    EXPECT_EQ(grid.GetColumnWidth(0), 75);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GridFit,
    ::testing::Values(FitCase{"TextPlus6Plus2", L"", L"abc", 0, false, 3 * 7 + 6 + 2},
                      FitCase{"EmptyCellsMeasure3", L"", L"", 0, false, 3 + 2},
                      FitCase{"NoPaneCapsAt300", L"", std::wstring(100, L'x'), 0, false, 300},
                      FitCase{"PaneWidthLessScrollBar", L"", std::wstring(100, L'x'), 0, true, 460 - 17},
                      FitCase{"HeadingsMeasuredWithFlag1", L"a long heading", L"ab", 1, false, 14 * 7 + 8},
                      FitCase{"HeadingsSkippedWithout", L"a long heading", L"ab", 0, false, 2 * 7 + 8}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(GridFitting, CountsRowsFromTheTopAndSkipsJoinedCells)
{
    GridCtrl grid;
    Shape(grid, 2, 10);
    grid.SetCellText(0, 0, L"ab");
    grid.SetCellText(0, 5, L"abcdefgh");
    grid.SetCellText(1, 2, L"joined and long");
    grid.JoinCells(1, 2, 1, 3);
    ASSERT_EQ(grid.FitColumnsToContent(0, 1, 3, 0), 0);
    EXPECT_EQ(grid.GetColumnWidth(0), 2 * 7 + 8);
    EXPECT_EQ(grid.GetColumnWidth(1), 5);
    ASSERT_EQ(grid.FitColumnsToContent(-1, 0, 0, 0), 0);
    EXPECT_EQ(grid.GetColumnWidth(0), 8 * 7 + 8);
    EXPECT_EQ(grid.GetSideHeadingWidth(), 5);
}

struct ProportionCase
{
    std::vector<int> heights;
    int total;
    std::vector<int> expected;
};

void PrintTo(const ProportionCase& c, std::ostream* os) { *os << c.heights.size() << " parts to " << c.total; }

class GridHeadingProportions : public ::testing::TestWithParam<ProportionCase>
{
};

TEST_P(GridHeadingProportions, AreKeptRounded)
{
    const ProportionCase& c = GetParam();
    GridCtrl grid;
    Shape(grid, 2, 2);
    const int n = static_cast<int>(c.heights.size());
    ASSERT_EQ(grid.SetTopHeadingRowCount(n), 0);
    ASSERT_EQ(grid.SetSideHeadingColumnCount(n), 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(grid.SetTopHeadingRowHeight(-1 - i, c.heights[i]), 0);
        ASSERT_EQ(grid.SetSideHeadingColumnWidth(-1 - i, c.heights[i]), 0);
    }
    ASSERT_EQ(grid.SetTopHeadingHeight(c.total), 0);
    ASSERT_EQ(grid.SetSideHeadingWidth(c.total), 0);
    EXPECT_EQ(grid.Sheet().topHeadingRowHeights, c.expected);
    EXPECT_EQ(grid.Sheet().sideHeadingColWidths, c.expected);
    EXPECT_EQ(grid.GetTopHeadingHeight(), c.total);
    EXPECT_EQ(grid.GetSideHeadingWidth(), c.total);
}

INSTANTIATE_TEST_SUITE_P(Totals, GridHeadingProportions,
                         ::testing::Values(ProportionCase{{10, 20, 30}, 120, {20, 40, 60}},
                                           ProportionCase{{10, 10, 10}, 50, {17, 17, 17}},
                                           ProportionCase{{20, 20}, 30, {15, 15}},
                                           ProportionCase{{0, 0, 0}, 10, {4, 3, 3}},
                                           ProportionCase{{25}, 0, {0}}));

TEST(GridFonts, AnEqualFontIsCountedNotMadeAgain)
{
    GridCtrl grid;
    const int a = grid.AddFont(L"Sans", 12, 400);
    EXPECT_EQ(grid.AddFont(L"Sans", 12, 400), a);
    EXPECT_EQ(grid.GetFontReferences(a), 2);
    const int bold = grid.AddFont(L"Sans", 12, 700);
    EXPECT_NE(bold, a);
    EXPECT_NE(grid.AddFont(L"Sans", 14, 400), a);
    EXPECT_EQ(grid.GetFontReferences(bold), 1);
    // A face name of 32 characters or more becomes an empty one.
    const int empty = grid.AddFont(L"", 12, 400);
    EXPECT_EQ(grid.AddFont(std::wstring(32, L'F'), 12, 400), empty);
    EXPECT_NE(grid.AddFont(std::wstring(31, L'F'), 12, 400), empty);
    EXPECT_EQ(grid.SetDefaultFont(99), 1);
    EXPECT_EQ(grid.SetDefaultFont(bold), 0);
    EXPECT_EQ(grid.GetDefaultFont(), grid.GetFont(bold));
}

TEST(GridCellTypes, BuiltInTypesHaveTheirIndicesAndUnknownOnesAreNormal)
{
    GridCtrl grid;
    EXPECT_EQ(grid.GetCellTypeByIndex(0)->GetName(), L"Normal Cell Type (default)");
    EXPECT_EQ(grid.GetCellTypeByIndex(1)->GetName(), L"DropList");
    EXPECT_EQ(grid.GetCellTypeByIndex(2)->GetName(), L"CheckBox");
    EXPECT_EQ(grid.GetCellTypeByIndex(3)->GetName(), L"Side Arrows");
    EXPECT_EQ(grid.GetCellTypeByIndex(2)->GetIndex(), 2);
    EXPECT_EQ(grid.GetCellTypeByIndex(99), grid.GetCellTypeByIndex(0));
    EXPECT_EQ(grid.GetCellTypeByIndex(-1), grid.GetCellTypeByIndex(0));
    Shape(grid, 1, 1);
    GridCell cell;
    cell.SetCellType(42);
    grid.SetCell(0, 0, cell);
    EXPECT_EQ(grid.GetCellType(0, 0), grid.GetCellTypeByIndex(0));
    EXPECT_NE(grid.GetCellTypeByIndex(0)->GetTypeId(), grid.GetCellTypeByIndex(2)->GetTypeId());
}

struct CheckCase
{
    const char* name;
    long style;
    bool readOnly;
    std::vector<int> values;  // after each press of the space bar
};

class GridCheckBox : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(GridCheckBox, Cycles)
{
    const CheckCase& c = GetParam();
    RecordingGrid grid;
    Shape(grid, 2, 2);
    GridCell cell;
    cell.SetCellType(GRID_TYPE_CHECKBOX);
    cell.SetCellTypeEx(c.style);
    cell.SetNumber(0);
    if (c.readOnly)
        cell.SetReadOnly(1);
    grid.SetCell(1, 1, cell);
    GridCellType* type = grid.GetCellType(1, 1);
    ASSERT_EQ(type->GetName(), L"CheckBox");
    EXPECT_FALSE(type->CanEdit());
    std::vector<int> seen;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        unsigned ch = L' ';
        type->OnCharTyped(1, 1, ch);
        GridCell read;
        grid.GetCell(1, 1, read);
        seen.push_back(static_cast<int>(read.GetNumber()));
    }
    EXPECT_EQ(seen, c.values);
    const std::size_t toggles = c.readOnly ? 0 : c.values.size();
    ASSERT_EQ(grid.typeEvents.size(), toggles);
    for (std::size_t i = 0; i < toggles; ++i) {
        EXPECT_EQ(grid.typeEvents[i].type, GRID_TYPE_CHECKBOX);
        EXPECT_EQ(grid.typeEvents[i].column, 1);
        EXPECT_EQ(grid.typeEvents[i].row, 1);
        EXPECT_EQ(grid.typeEvents[i].message, 53);
        EXPECT_EQ(grid.typeEvents[i].parameter, c.values[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, GridCheckBox,
                         ::testing::Values(CheckCase{"ThreeStates", GRID_CHECK_3STATE, false, {1, 2, 0, 1}},
                                           CheckCase{"TwoStates", 0, false, {1, 0, 1}},
                                           CheckCase{"AlignmentBitIsNotThreeStates", GRID_CHECK_USE_ALIGNMENT, false, {1, 0}},
                                           CheckCase{"ReadOnlyNeverToggles", GRID_CHECK_3STATE, true, {0, 0, 0}}),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(GridCheckBoxClicks, ToggleOnTheButtonGoingUpInsideTheBox)
{
    RecordingGrid grid;
    Shape(grid, 1, 1);
    GridCell cell;
    cell.SetCellType(GRID_TYPE_CHECKBOX);
    grid.SetCell(0, 0, cell);
    GridCellType* type = grid.GetCellType(0, 0);
    const GridRect rect{0, 0, 75, 20};  // the box: 3..15 across, 4..16 down
    type->OnLClicked(0, 0, GRID_BUTTON_DOWN, rect, GridPoint{8, 10});
    type->OnDClicked(0, 0, rect, GridPoint{8, 10});
    type->OnLClicked(0, 0, GRID_BUTTON_UP, rect, GridPoint{40, 10});
    EXPECT_EQ(grid.GetCellText(0, 0), L"");
    type->OnLClicked(0, 0, GRID_BUTTON_UP, rect, GridPoint{8, 10});
    GridCell read;
    grid.GetCell(0, 0, read);
    EXPECT_EQ(read.GetNumber(), 1);
    EXPECT_EQ(grid.typeEvents.size(), 1u);
    EXPECT_TRUE(grid.Redraws().Cells().Contains(0, 0));
}

class CountingType : public GridCellType
{
public:
    int colourChanges = 0;
    int OnSystemColoursChanged() override { return ++colourChanges; }
    long OnMessage(long parameter) override { return parameter * 2; }
};

TEST(GridCellTypes, RegisteredTypesHearOfColoursAndMessages)
{
    GridCtrl grid;
    Shape(grid, 1, 1);
    CountingType type;
    const int index = grid.AddCellType(&type);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(type.GetOwner(), &grid);
    EXPECT_EQ(grid.SendCellTypeMessage(index, 21), 42);
    EXPECT_EQ(grid.SendCellTypeMessage(77, 21), 0);
    const COLORREF face = GridSysColours().buttonFace;
    GridSysColours().buttonFace = 0x010203;
    grid.SystemColoursChanged();
    GridCell heading;
    grid.GetCell(0, -1, heading);
    GridSysColours().buttonFace = face;
    EXPECT_EQ(type.colourChanges, 1);
    EXPECT_EQ(heading.GetBackColour(), 0x010203u);
}

// Find and replace through the dialog's request.
class GridFindReplace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Shape(grid, 1, 4);
        grid.SetCellText(0, 0, L"a");
        grid.SetCellText(0, 1, L"banana");
        grid.SetCellText(0, 2, L"xyz");
        grid.SetCellText(0, 3, L"A");
    }
    GridCtrl grid;
};

struct ReplaceCase
{
    const char* name;
    const wchar_t* find;
    const wchar_t* replacement;
    bool wholeWord, matchCase;
    std::vector<std::wstring> texts;  // the four cells afterwards
};

class GridReplaceAll : public GridFindReplace, public ::testing::WithParamInterface<ReplaceCase>
{
};

// The sheet: "a", "banana", "xyz", "A"; replace-all from the first cell.
TEST_P(GridReplaceAll, EndsAndReplacesWhatMatches)
{
    const ReplaceCase& c = GetParam();
    GridFindRequest request;
    request.findText = c.find;
    request.replaceText = c.replacement;
    request.wholeWord = c.wholeWord;
    request.matchCase = c.matchCase;
    request.replaceAll = true;
    EXPECT_EQ(grid.FindReplace(request), 0);
    std::vector<std::wstring> texts;
    for (long r = 0; r < 4; ++r)
        texts.push_back(grid.GetCellText(0, r));
    EXPECT_EQ(texts, c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GridReplaceAll,
    ::testing::Values(
        ReplaceCase{"ReplacementHoldingTheSearchText", L"a", L"aa", false, false, {L"aa", L"baanaanaa", L"xyz", L"aa"}},
        ReplaceCase{"PartMatchingCase", L"a", L"aa", false, true, {L"aa", L"baanaanaa", L"xyz", L"A"}},
        ReplaceCase{"WholeTextIgnoresCaseAlways", L"a", L"b", true, true, {L"b", L"banana", L"xyz", L"b"}},
        ReplaceCase{"ReplacementEmptiesTheMatch", L"an", L"", false, false, {L"a", L"ba", L"xyz", L"A"}}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

TEST_F(GridFindReplace, FindMovesTheCurrentCellAndSaysWhenNothingIsFound)
{
    GridFindRequest request;
    request.findText = L"nan";
    EXPECT_EQ(grid.FindReplace(request), 0);
    EXPECT_EQ(grid.GetCurrentRow(), 1);
    request.findText = L"nothing";
    EXPECT_EQ(grid.FindReplace(request), 1);
    EXPECT_EQ(grid.GetLastMessage(), L"Not Found: Item not found");
    EXPECT_EQ(grid.GetCurrentRow(), 1);
}

TEST_F(GridFindReplace, ASingleReplaceLeavesACurrentCellThatDoesNotMatch)
{
    grid.MoveToRow(2);
    GridFindRequest request;
    request.findText = L"nan";
    request.replaceText = L"NAN";
    request.replace = true;
    EXPECT_EQ(grid.FindReplace(request), 0);
    EXPECT_EQ(grid.GetCellText(0, 2), L"xyz");
    EXPECT_EQ(grid.GetCurrentRow(), 1);
    EXPECT_EQ(grid.FindReplace(request), 0);
    EXPECT_EQ(grid.GetCellText(0, 1), L"baNANa");
}

// Editing.
class RefusingEnd : public GridCtrl
{
public:
    bool refuse = false;
    int OnEditEnd(int, long, int, const std::wstring&, bool) override { return refuse ? 0 : 1; }
};

TEST(GridEditing, StartsOnEditableCellsAndStoresTheText)
{
    RefusingEnd grid;
    Shape(grid, 3, 3);
    GridCell check;
    check.SetCellType(GRID_TYPE_CHECKBOX);
    grid.SetCell(2, 0, check);
    GridCell locked;
    locked.SetReadOnly(1);
    grid.SetCell(1, 0, locked);
    EXPECT_EQ(grid.StartEdit(2, 0), 1);
    EXPECT_EQ(grid.StartEdit(1, 0), 1);
    ASSERT_EQ(grid.StartEdit(0, 1, L'x'), 0);
    EXPECT_TRUE(grid.GetEditState().editing);
    EXPECT_EQ(grid.GetEditState().editId, GRID_EDIT_ID);
    grid.refuse = true;
    EXPECT_EQ(grid.FinishEdit(L"typed", false), 1);
    EXPECT_TRUE(grid.GetEditState().editing);
    grid.refuse = false;
    ASSERT_EQ(grid.FinishEdit(L"typed", false, true, 1, 0), 0);
    EXPECT_EQ(grid.GetCellText(0, 1), L"typed");
    // Goes on in the next cell.
    EXPECT_TRUE(grid.GetEditState().editing);
    EXPECT_EQ(grid.GetEditState().column, 1);
    EXPECT_EQ(grid.FinishEdit(L"dropped", true), 0);
    EXPECT_EQ(grid.GetCellText(1, 1), L"");
    EXPECT_EQ(grid.FinishEdit(L"again", false), 2);
}

TEST(GridEditing, ContinuingWrapsEachWayOnItsOwn)
{
    GridCtrl grid;
    Shape(grid, 2, 2);
    GridCell masked;
    masked.SetMask(L"999");
    grid.SetCell(0, 1, masked);
    // Tab in the last column: the first column of the same row.
    ASSERT_EQ(grid.StartEdit(1, 1), 0);
    ASSERT_EQ(grid.FinishEdit(L"last", false, true, 1, 0), 0);
    EXPECT_EQ(grid.GetEditState().column, 0);
    EXPECT_EQ(grid.GetEditState().row, 1);
    EXPECT_EQ(grid.GetEditState().editId, GRID_MASK_EDIT_ID);
    // Enter in the last row: the first row of the same column.
    ASSERT_EQ(grid.FinishEdit(L"123", false, true, 0, 1), 0);
    EXPECT_EQ(grid.GetEditState().column, 0);
    EXPECT_EQ(grid.GetEditState().row, 0);
}

// Sheets, columns, menus, redraws.
class SheetCounter : public GridCtrl
{
public:
    std::vector<std::pair<int, int>> created;  // sheet number, current sheet while called
    void OnSheetCreated(int sheet) override { created.emplace_back(sheet, GetCurrentSheet()); }
};

TEST(GridSheets, NewSheetsAreSetUpCurrentAndTheLastBecomesCurrentWhenTheCurrentGoes)
{
    SheetCounter grid;
    ASSERT_EQ(grid.SetSheetCount(3), 0);
    EXPECT_EQ(grid.created, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
    EXPECT_EQ(grid.GetCurrentSheet(), 0);
    grid.SetColumnCount(4);
    ASSERT_EQ(grid.SelectSheet(2), 0);
    EXPECT_EQ(grid.GetColumnCount(), 0);
    grid.SetColumnCount(1);
    grid.SetRowCount(1);
    grid.SetCellText(0, 0, L"sheet 2");
    ASSERT_EQ(grid.SetSheetCount(2), 0);
    EXPECT_EQ(grid.GetCurrentSheet(), 1);
    ASSERT_EQ(grid.SelectSheet(0), 0);
    EXPECT_EQ(grid.GetColumnCount(), 4);
}

TEST(GridColumns, MovePositionBeforeAndAfter)
{
    GridCtrl grid;
    Shape(grid, 4, 1);
    for (int c = 0; c < 4; ++c)
        grid.SetCellText(c, 0, std::wstring(1, static_cast<wchar_t>(L'a' + c)));
    auto order = [&] {
        std::wstring s;
        for (int c = 0; c < 4; ++c)
            s += grid.GetCellText(c, 0);
        return s;
    };
    ASSERT_EQ(grid.MoveColumnPosition(0, 2, true), 0);
    EXPECT_EQ(order(), L"bacd");
    ASSERT_EQ(grid.MoveColumnPosition(0, 3, false), 0);
    EXPECT_EQ(order(), L"acdb");
    ASSERT_EQ(grid.MoveColumnPosition(1, 2, true), 0);  // onto its own place
    EXPECT_EQ(order(), L"acdb");
    EXPECT_EQ(grid.GetDataColumn(3), 1);
}

TEST(GridRows, AppendAndDeleteGoThroughTheStore)
{
    GridCtrl grid;
    Shape(grid, 1, 3);
    for (long r = 0; r < 3; ++r)
        grid.SetCellText(0, r, std::to_wstring(r));
    ASSERT_EQ(grid.AppendRow(), 0);
    EXPECT_EQ(grid.GetRowCount(), 4);
    ASSERT_EQ(grid.DeleteRow(1), 0);
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetCellText(0, 1), L"2");
    // A source without the operation answers -1 and the count stays.
    GridDataSource none;
    grid.SetDefaultDataSource(&none);
    EXPECT_EQ(grid.AppendRow(), -1);
    EXPECT_EQ(grid.DeleteRow(0), -1);
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetCellText(0, 0), L"");
    grid.SetDefaultDataSource(nullptr);
    EXPECT_EQ(grid.GetCellText(0, 0), L"0");
}

TEST(GridRows, SingleStepsOfTheTopRowSkipRowsOfNoHeight)
{
    GridCtrl grid;
    Shape(grid, 1, 50);
    grid.CreateGrid(GridRect{0, 0, 200, 120});
    grid.SetRowHeight(1, 0);
    grid.SetRowHeight(2, 0);
    ASSERT_EQ(grid.StepTopRow(GRID_STEP_FORWARD), 0);
    EXPECT_EQ(grid.GetTopRow(), 3);
    ASSERT_EQ(grid.StepTopRow(GRID_STEP_BACK), 0);
    EXPECT_EQ(grid.GetTopRow(), 0);
    ASSERT_EQ(grid.StepTopRow(GRID_STEP_LAST), 0);
    EXPECT_EQ(grid.GetTopRow(), grid.Sheet().maxTopRow);
    EXPECT_EQ(grid.GetTopRow(), 45);
}

TEST(GridCells, QuickOperationsChangeOnePropertyAndKeepTheRest)
{
    GridCtrl grid;
    Shape(grid, 2, 2);
    const int bitmap = grid.AddBitmap(16, 8);
    grid.SetCellText(1, 1, L"text");
    grid.SetCellAlignment(1, 1, GRID_ALIGN_RIGHT);
    grid.SetCellBorder(1, 1, GRID_BORDER_SUNKEN);
    grid.SetCellBitmap(1, 1, bitmap);
    GridCell read;
    grid.GetCell(1, 1, read);
    EXPECT_EQ(read.GetText(), L"text");
    EXPECT_EQ(read.GetAlignment(), GRID_ALIGN_RIGHT);
    EXPECT_EQ(read.GetBorder(), GRID_BORDER_SUNKEN);
    EXPECT_EQ(read.GetBitmap(), grid.GetBitmap(bitmap));
    grid.SetCellBitmap(1, 1, bitmap + 5);
    grid.GetCell(1, 1, read);
    EXPECT_FALSE(read.IsPropertySet(GRID_CELL_BITMAP));
    EXPECT_EQ(grid.SetCellText(2, 0, L"past the columns"), 1);
}

class MenuGrid : public GridCtrl
{
public:
    bool open = true;
    std::vector<int> chosen;
    int OnMenuOpening(int, long, int) override { return open ? 1 : 0; }
    void OnMenuChosen(int column, long row, int section, int command) override
    {
        chosen = {column, static_cast<int>(row), section, command};
    }
};

TEST(GridMenu, OpensWhenEnabledAndPassesCommandsOf1000AndAbove)
{
    MenuGrid grid;
    Shape(grid, 3, 5);
    grid.JoinCells(1, 1, 2, 2);
    grid.EnablePopupMenu(true);
    grid.open = false;
    EXPECT_EQ(grid.ShowPopupMenu(2, 2, GridPoint{5, 5}, GRID_SECTION_PANE), 2);
    grid.open = true;
    ASSERT_EQ(grid.ShowPopupMenu(2, 2, GridPoint{5, 5}, GRID_SECTION_PANE), 0);
    EXPECT_FALSE(grid.OnMenuCommand(999));
    EXPECT_TRUE(grid.OnMenuCommand(1000));
    EXPECT_EQ(grid.chosen, (std::vector<int>{1, 1, 1, 1000}));
}

TEST(GridRedraws, AreListedOnlyWhileUpdatesAreOn)
{
    GridCtrl grid;
    Shape(grid, 3, 5);
    grid.Redraws().Clear();
    grid.EnableUpdate(false);
    grid.SetColumnWidth(1, 40);
    grid.MoveToRow(3);
    grid.RedrawCell(1, 1);
    EXPECT_FALSE(grid.Redraws().AnySection());
    EXPECT_TRUE(grid.Redraws().Cells().IsEmpty());
    grid.EnableUpdate(true);
    EXPECT_EQ(grid.Redraws().Sections(), GridRedrawRequests::kAllSections);
    grid.Redraws().Clear();
    grid.MoveToRow(4);
    EXPECT_TRUE(grid.Redraws().Cells().Contains(0, 3));
    EXPECT_TRUE(grid.Redraws().Cells().Contains(0, 4));
    EXPECT_FALSE(grid.Redraws().Cells().Contains(1, 4));
    EXPECT_TRUE(grid.Redraws().IsSectionRedrawn(GRID_SECTION_SIDE_HEADING));
    grid.RedrawCell(-1, 2);
    grid.RedrawCell(2, -1);
    EXPECT_TRUE(grid.Redraws().IsSectionRedrawn(GRID_SECTION_TOP_HEADING));
}

TEST(GridLayout, PartsAndRectangles)
{
    GridCtrl grid;
    Shape(grid, 10, 100);
    ASSERT_NE(grid.CreateGrid(GridRect{0, 0, 400, 300}), 0);
    const GridSheetInfo& s = grid.Sheet();
    EXPECT_EQ(s.cornerRect, (GridRect{0, 0, 40, 20}));
    EXPECT_EQ(s.paneRect, (GridRect{40, 20, 383, 283}));
    EXPECT_EQ(s.vScrollRect, (GridRect{383, 0, 400, 283}));
    EXPECT_EQ(s.hScrollRect, (GridRect{0, 283, 383, 300}));
    GridRect rect;
    grid.SetTopRow(10);
    grid.GetCellRect(2, 12, rect);
    EXPECT_EQ(rect, (GridRect{150, 40, 225, 60}));
    int column = 0;
    long row = 0;
    ASSERT_EQ(grid.GetCellFromPoint(151, 41, column, row), 0);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(2, 12L));
    EXPECT_EQ(grid.GetCellFromPoint(-1, 5, column, row), 1);
    // Everything fits: no scroll bars.
    GridCtrl small;
    Shape(small, 2, 3);
    small.CreateGrid(GridRect{0, 0, 400, 300});
    EXPECT_EQ(small.Sheet().paneRect, (GridRect{40, 20, 400, 300}));
}

}  // namespace
}  // namespace kirva::desktop
