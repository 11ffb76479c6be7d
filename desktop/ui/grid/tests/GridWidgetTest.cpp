// The grid widget offscreen, driven as a user drives it (QTest keys and
// mouse), over the grid model: what the passes draw, scrolling, keys and
// selection, headings, scroll bars and the hint, edit boxes, the drop list
// and the side arrows.
#include "desktop/grid/tests/GridTestSupport.h"
#include "desktop/ui/grid/GridDropList.h"
#include "desktop/ui/grid/GridEditBoxes.h"
#include "desktop/ui/grid/GridWidget.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kirva::desktop::ui {
namespace {

using testing::RecordingGrid;
using testing::Shape;
using Cell = std::pair<int, long>;

// A grid that records what the widget tells it and answers the drop list.
class HookGrid : public RecordingGrid
{
public:
    std::vector<std::pair<int, int>> moved;
    long answer101 = 1;
    std::wstring replaceChoice;
    void OnColumnMoved(int from, int to) override { moved.emplace_back(from, to); }
    int OnCellTypeEvent(int type, int column, long row, long message, long parameter) override
    {
        RecordingGrid::OnCellTypeEvent(type, column, row, message, parameter);
        if (message == GRID_DROPLIST_TEXT) {
            if (!replaceChoice.empty())
                *reinterpret_cast<std::wstring*>(parameter) = replaceChoice;
            return static_cast<int>(answer101);
        }
        return 1;
    }
    int OnVerticalThumbHint(long row, std::wstring& text) override
    {
        text = L"key of row " + std::to_wstring(row);
        return 1;
    }
};

class GridWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { kirva::desktop::testing::OffscreenApplication(); }

    // A widget of the size given around the grid, shown and painted; a
    // height of -n gives a pane of n pixels under a heading of 20 and above a bar.
    std::unique_ptr<GridWidget> Show(GridCtrl& grid, int width = 400, int height = -200)
    {
        auto widget = std::make_unique<GridWidget>(grid);
        widget->resize(width, height < 0 ? 20 - height + grid.Sheet().hScrollHeight : height);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        widget->Pane()->setFocus();
        Settle();
        return widget;
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static std::set<Cell> Drawn(const GridPane& pane)
    {
        std::set<Cell> cells;
        for (const GridDrawnCell& c : pane.PassLog())
            cells.emplace(c.column, c.row);
        return cells;
    }
    static QImage Picture(QWidget* part) { return part->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// ---------------------------------------------------------------- drawing

TEST_F(GridWidgetTest, AnEmptySheetFillsThePaneWithTheBackColourAndFramesNoCell)
{
    const std::vector<std::pair<int, long>> shapes{{0, 0}, {3, 0}, {0, 5}};
    for (auto [columns, rows] : shapes) {
        GridCtrl grid;
        Shape(grid, columns, rows);
        auto widget = Show(grid);
        const QImage image = Picture(widget->Pane());
        const QRgb back = ToQColor(GridSysColours().window).rgb();
        int other = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                other += image.pixel(x, y) != back;
        EXPECT_EQ(other, 0) << columns << " x " << rows;
        EXPECT_TRUE(widget->Pane()->FocusFrame().isNull()) << columns << " x " << rows;
        EXPECT_TRUE(widget->Pane()->PassLog().empty());
    }
}

TEST_F(GridWidgetTest, AHiddenColumnIsNeitherDrawnNorHitAndTheColumnsRightOfItMoveLeft)
{
    GridCtrl hidden;
    Shape(hidden, 5, 6);
    GridCtrl without;
    Shape(without, 4, 6);
    for (int c = 0; c < 5; ++c)
        for (long r = 0; r < 6; ++r) {
            const std::wstring text = L"c" + std::to_wstring(c) + L"r" + std::to_wstring(r);
            hidden.SetCellText(c, r, text);
            if (c != 2)
                without.SetCellText(c < 2 ? c : c - 1, r, text);
        }
    hidden.SetColumnWidth(2, 0);
    auto a = Show(hidden);
    for (const GridDrawnCell& c : a->Pane()->PassLog())
        EXPECT_NE(c.column, 2);
    const QImage withHidden = Picture(a->Pane());
    a.reset();
    auto b = Show(without);
    int column = -1;
    long row = -1;
    ASSERT_EQ(hidden.GetCellFromPoint(150, 5, column, row), 0);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(withHidden, Picture(b->Pane()));
}

TEST_F(GridWidgetTest, LockedColumnsStayLeftOfTheScrolledOnesBehindABlackLine)
{
    GridCtrl grid;
    Shape(grid, 12, 10);
    grid.SetLockedColumnCount(2);
    auto widget = Show(grid);
    grid.SetLeftColumn(5);
    widget->Update();
    Settle();
    widget->Pane()->ClearPassLog();
    widget->Pane()->update();
    Settle();
    std::vector<int> firstRow;
    for (const GridDrawnCell& c : widget->Pane()->PassLog())
        if (c.row == 0)
            firstRow.push_back(c.column);
    ASSERT_GE(firstRow.size(), 4u);
    EXPECT_EQ(std::vector<int>(firstRow.begin(), firstRow.begin() + 4), (std::vector<int>{0, 1, 5, 6}));
    const QImage image = Picture(widget->Pane());
    EXPECT_EQ(image.pixel(149, 30), qRgb(0, 0, 0));  // the last pixel of column 1
    EXPECT_NE(image.pixel(151, 30), qRgb(0, 0, 0));
}

TEST_F(GridWidgetTest, ScrollingOneRowDrawsTheNewRowAndTheTwoCurrentCells)
{
    GridCtrl grid;
    Shape(grid, 10, 1000);
    grid.SetUniformRowHeights(true);
    // A pane of whole rows: 10 of 20 pixels.
    auto widget = Show(grid, 500, -200);
    ASSERT_EQ(grid.Sheet().paneHeight, 200);
    grid.MoveToCell(1, 9);
    widget->Update();
    Settle();
    ASSERT_EQ(grid.GetTopRow(), 0);
    widget->Pane()->ClearPassLog();
    QTest::keyClick(widget->Pane(), Qt::Key_Down);
    Settle();
    ASSERT_EQ(grid.GetTopRow(), 1);
    EXPECT_FALSE(widget->Pane()->LastUpdateWasFull());
    // The new row, as far as the pane shows it, and the old current cell.
    std::set<Cell> expected{{1, 9}};
    for (int c = 0; c < 10 && c * 75 < grid.Sheet().paneWidth; ++c)
        expected.emplace(c, 10);
    EXPECT_EQ(Drawn(*widget->Pane()), expected);
}

TEST_F(GridWidgetTest, AJoinStartingAboveTheTopRowIsDrawnOnceFromItsFirstCell)
{
    GridCtrl grid;
    Shape(grid, 6, 40);
    grid.SetCellText(1, 2, L"joined");
    grid.JoinCells(1, 2, 3, 6);
    auto widget = Show(grid);
    grid.SetTopRow(4);
    widget->Pane()->ClearPassLog();
    widget->Pane()->update();
    Settle();
    int origin = 0;
    for (const GridDrawnCell& c : widget->Pane()->PassLog()) {
        EXPECT_FALSE(c.column >= 1 && c.column <= 3 && c.row >= 3 && c.row <= 6) << c.column << "," << c.row;
        if (c.column == 1 && c.row == 2) {
            ++origin;
            EXPECT_LT(c.rect.top(), 0);
            EXPECT_EQ(c.rect.width(), 3 * 75);
        }
    }
    EXPECT_EQ(origin, 1);
}

// ---------------------------------------------------------------- keys and mouse

TEST_F(GridWidgetTest, HeldDownWithBallisticKeyModeTwoStepsOneTwoTwoNineNineTwentyEight)
{
    GridCtrl grid;
    Shape(grid, 3, 200);
    grid.SetBallisticKeyMode(2);
    auto widget = Show(grid);
    std::vector<long> steps;
    long row = grid.GetCurrentRow();
    for (int i = 0; i < 6; ++i) {
        QTest::keyPress(widget->Pane(), Qt::Key_Down);
        steps.push_back(grid.GetCurrentRow() - row);
        row = grid.GetCurrentRow();
    }
    EXPECT_EQ(steps, (std::vector<long>{1, 2, 2, 9, 9, 28}));
    // Letting go starts again at one.
    QTest::keyRelease(widget->Pane(), Qt::Key_Down);
    QTest::keyPress(widget->Pane(), Qt::Key_Down);
    EXPECT_EQ(grid.GetCurrentRow() - row, 1);
}

TEST_F(GridWidgetTest, RightOnACellJoinedOverThreeColumnsLeavesTheJoin)
{
    GridCtrl grid;
    Shape(grid, 6, 4);
    grid.JoinCells(1, 1, 3, 1);
    auto widget = Show(grid);
    grid.MoveToCell(1, 1);
    QTest::keyClick(widget->Pane(), Qt::Key_Right);
    EXPECT_EQ(grid.GetCurrentColumn(), 4);
}

TEST_F(GridWidgetTest, CtrlClickStartsASecondBlockAndCellsAreDrawnWithTheirBlockNumber)
{
    GridCtrl grid;
    Shape(grid, 5, 8);
    grid.EnableMultipleSelection(true);
    auto widget = Show(grid);
    auto centre = [&](int c, long r) {
        GridRect rect;
        grid.GetCellRect(c, r, rect);
        return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    };
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::NoModifier, centre(1, 1));
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::ControlModifier, centre(2, 2));
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::ShiftModifier, centre(2, 4));
    EXPECT_EQ(grid.Sheet().selection.GetBlockCount(), 2);
    widget->Pane()->ClearPassLog();
    widget->Pane()->update();
    Settle();
    std::map<Cell, int> selected;
    for (const GridDrawnCell& c : widget->Pane()->PassLog())
        selected[{c.column, c.row}] = c.selected;
    EXPECT_EQ(selected[Cell(1, 1)], 1);
    EXPECT_EQ(selected[Cell(2, 2)], 2);
    EXPECT_EQ(selected[Cell(2, 3)], 2);
    EXPECT_EQ(selected[Cell(0, 0)], 0);
    EXPECT_EQ(selected[Cell(3, 2)], 0);
}

// ---------------------------------------------------------------- headings

void DragOn(QWidget* part, QPoint from, QPoint to)
{
    QTest::mouseMove(part, from);
    QTest::mousePress(part, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(part->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(part, &move);
    QTest::mouseRelease(part, Qt::LeftButton, Qt::NoModifier, to);
}

TEST_F(GridWidgetTest, AColumnEdgeDraggedPastTheLeftEdgeHidesItAndTheSameEdgeOpensItAgain)
{
    GridCtrl grid;
    Shape(grid, 6, 5);
    auto widget = Show(grid, 600, 200);
    const int edge = 4 * 75;  // the right edge of column 3
    DragOn(widget->TopHeading(), QPoint(edge - 1, 10), QPoint(3 * 75 - 30, 10));
    EXPECT_EQ(grid.GetColumnWidth(3), 0);
    EXPECT_EQ(grid.GetColumnWidth(2), 75);
    // Now on top of column 2's edge: pulled right, it sizes column 3.
    DragOn(widget->TopHeading(), QPoint(3 * 75, 10), QPoint(3 * 75 + 40, 10));
    EXPECT_EQ(grid.GetColumnWidth(3), 40);
    EXPECT_EQ(grid.GetColumnWidth(2), 75);
}

TEST_F(GridWidgetTest, WithUniformHeightsARowEdgeDraggedFromHundredToHundredFiftyMakesEveryRowThirty)
{
    GridCtrl grid;
    Shape(grid, 3, 50);
    grid.SetUniformRowHeights(true);
    auto widget = Show(grid, 400, 400);
    DragOn(widget->SideHeading(), QPoint(20, 100), QPoint(20, 150));
    EXPECT_EQ(grid.GetRowHeight(0), 30);
    EXPECT_EQ(grid.GetRowHeight(49), 30);
}

TEST_F(GridWidgetTest, AHeadingDraggedPastTheMiddleOfColumnFiveMovesColumnTwoThere)
{
    HookGrid grid;
    Shape(grid, 8, 5);
    grid.EnableColumnMoving(true);
    grid.SetCellText(2, 0, L"moved");
    auto widget = Show(grid, 800, 200);
    QWidget* top = widget->TopHeading();
    const QPoint from(2 * 75 + 37, 10), to(5 * 75 + 50, 10);
    QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(top->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(top, &move);
    EXPECT_TRUE(widget->TopHeading()->TrackingLine()->isVisible());
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(grid.moved, (std::vector<std::pair<int, int>>{{2, 5}}));
    EXPECT_EQ(grid.GetCellText(5, 0), L"moved");
    EXPECT_FALSE(widget->TopHeading()->TrackingLine()->isVisible());
}

// ---------------------------------------------------------------- scroll bars and hint

TEST_F(GridWidgetTest, AThumbOfAThousandStepsOverFiveThousandTopRowsMakesPositionFiveHundredRowTwentyFiveHundred)
{
    GridCtrl grid;
    Shape(grid, 3, 100);
    grid.SetUniformRowHeights(true);
    auto widget = Show(grid, 300, -200);
    grid.SetRowCount(5000 + 10);
    widget->Update();
    ASSERT_EQ(grid.Sheet().maxTopRow, 5000);
    QScrollBar* bar = widget->VerticalBar();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 1000);
    bar->setSliderDown(true);
    bar->setSliderPosition(500);
    EXPECT_EQ(grid.GetTopRow(), 0);  // mode 0: the view moves when the thumb is let go
    bar->setSliderDown(false);
    EXPECT_EQ(grid.GetTopRow(), 2500);
}

TEST_F(GridWidgetTest, TheVerticalHintStandsRightAlignedAgainstTheBarAtLeastFortyWide)
{
    HookGrid grid;
    Shape(grid, 3, 3000);
    grid.EnableThumbHints(true, false);
    auto widget = Show(grid);
    QScrollBar* bar = widget->VerticalBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(300);
    GridHintWindow* hint = widget->Hint();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Text().toStdWString(), L"key of row " + std::to_wstring(static_cast<long>(300 * widget->RowsPerPosition())));
    EXPECT_EQ(hint->geometry().right() + 1, widget->mapToGlobal(bar->pos()).x());
    EXPECT_GE(hint->width(), 40);
    bar->setSliderDown(false);
    EXPECT_FALSE(hint->isVisible());
}

// ---------------------------------------------------------------- edit boxes

class EditTest : public GridWidgetTest
{
protected:
    void SetUp() override
    {
        GridWidgetTest::SetUp();
        Shape(grid, 3, 3);
        for (int c = 0; c < 3; ++c)
            for (long r = 0; r < 3; ++r)
                grid.SetCellText(c, r, L"old");
        widget = Show(grid);
    }
    QWidget* box() { return widget->EditBox(); }
    GridCtrl grid;
    std::unique_ptr<GridWidget> widget;
};

TEST_F(EditTest, TabInTheLastColumnAndEnterInTheLastRowWrap)
{
    struct Case
    {
        int column;
        long row;
        Qt::Key key;
        int nextColumn;
        long nextRow;
    };
    const Case cases[] = {{2, 1, Qt::Key_Tab, 0, 1}, {1, 2, Qt::Key_Return, 1, 0}, {0, 1, Qt::Key_Backtab, 2, 1},
                          {1, 0, Qt::Key_Up, 1, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(widget->StartEdit(c.column, c.row), 0);
        ASSERT_NE(box(), nullptr);
        QTest::keyClicks(box(), "new");
        QTest::keyClick(box(), c.key);
        EXPECT_EQ(grid.GetCellText(c.column, c.row), L"new");  // the old text was selected
        ASSERT_TRUE(grid.GetEditState().editing);
        EXPECT_EQ(grid.GetEditState().column, c.nextColumn) << c.column << "," << c.row;
        EXPECT_EQ(grid.GetEditState().row, c.nextRow) << c.column << "," << c.row;
        ASSERT_NE(box(), nullptr);
        QTest::keyClick(box(), Qt::Key_Escape);
        EXPECT_FALSE(grid.GetEditState().editing);
    }
}

TEST_F(EditTest, EscapeKeepsTheOldText)
{
    ASSERT_EQ(widget->StartEdit(1, 1), 0);
    QTest::keyClicks(box(), "typed");
    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_EQ(grid.GetCellText(1, 1), L"old");
    EXPECT_EQ(box(), nullptr);
    EXPECT_TRUE(widget->Pane()->hasFocus());
}

TEST_F(EditTest, MasksPlaceTheirLiteralsAndRefuseWhatDoesNotFit)
{
    struct Case
    {
        const wchar_t* mask;
        const char* typed;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"999-0000", "1234567", L"123-4567"},
        {L"999-0000", "12a3", L"123"},
        {L"\\A99", "12", L"A12"},
        // Two literals in a row: the key types the first, then stands at the second.
        {L"LL--00", "ab12", L"ab-12"},
        {L"(999)", "x42", L"(42"},
    };
    for (const Case& c : cases) {
        GridCell cell;
        grid.GetCell(0, 0, cell);
        cell.SetMask(c.mask);
        cell.SetText(L"");
        grid.SetCell(0, 0, cell);
        ASSERT_EQ(widget->StartEdit(0, 0), 0);
        ASSERT_EQ(box(), widget->MaskEdit());
        QTest::keyClicks(box(), c.typed);
        EXPECT_EQ(widget->MaskEdit()->Text().toStdWString(), c.shown) << c.typed;
        QTest::keyClick(box(), Qt::Key_Return);
        EXPECT_EQ(grid.GetCellText(0, 0), c.shown);
        QTest::keyClick(box(), Qt::Key_Escape);
    }
}

TEST_F(EditTest, ACellMarkedReadOnlyForViewingOpensAReadOnlyBox)
{
    GridCell cell;
    grid.GetCell(2, 2, cell);
    cell.SetReadOnly(2);  // 1 refuses the edit; other values show the text unchangeable
    grid.SetCell(2, 2, cell);
    ASSERT_EQ(widget->StartEdit(2, 2), 0);
    auto* edit = widget->TextEdit();
    ASSERT_EQ(box(), edit);
    EXPECT_TRUE(edit->isReadOnly());
    QTest::keyClicks(box(), "x");
    EXPECT_EQ(edit->Text(), QStringLiteral("old"));
    QTest::keyClick(box(), Qt::Key_Escape);
    cell.SetReadOnly(1);
    grid.SetCell(2, 2, cell);
    EXPECT_EQ(widget->StartEdit(2, 2), 1);
    EXPECT_EQ(box(), nullptr);
}

TEST_F(EditTest, ClickingOutsideTheBoxKeepsTheTypedText)
{
    ASSERT_EQ(widget->StartEdit(0, 1), 0);
    QTest::keyClicks(box(), "kept");
    widget->Pane()->setFocus();
    Settle();
    EXPECT_FALSE(grid.GetEditState().editing);
    EXPECT_EQ(grid.GetCellText(0, 1), L"kept");
}

// ---------------------------------------------------------------- drop list

TEST(GridDropListChoices, EachChoiceEndsWithALineFeed)
{
    const std::vector<std::pair<std::wstring, std::vector<std::wstring>>> cases{
        {L"a\nb\nc\n", {L"a", L"b", L"c"}},
        {L"a\nb", {L"a"}},
        {L"", {}},
        {L"no line feed", {}},
        {L"\n\n", {L"", L""}},
    };
    for (const auto& [label, choices] : cases)
        EXPECT_EQ(GridDropListChoices(label), choices);
}

class DropListTest : public GridWidgetTest
{
protected:
    void Prepare(int choices, long row, int paneHeight = 200)
    {
        Shape(grid, 3, 40);
        GridCell cell;
        grid.GetColumnDefault(1, cell);
        cell.SetCellType(GRID_TYPE_DROPLIST);
        std::wstring label;
        for (int i = 0; i < choices; ++i)
            label += L"choice " + std::to_wstring(i) + L"\n";
        cell.SetLabel(label);
        cell.SetText(L"before");
        grid.SetColumnDefault(1, cell);
        widget = Show(grid, 400, -paneHeight);
        grid.MoveToCell(1, row);
        widget->Update();
    }
    void PressButton()
    {
        GridRect r;
        grid.GetCellRect(1, grid.GetCurrentRow(), r);
        const QPoint at(r.right - 4, (r.top + r.bottom) / 2);
        QTest::mousePress(widget->Pane(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(widget->Pane(), Qt::LeftButton, Qt::NoModifier, at);
    }
    HookGrid grid;
    std::unique_ptr<GridWidget> widget;
};

TEST_F(DropListTest, TwentyChoicesShowSixteenLinesAndThreeShowFour)
{
    for (auto [choices, lines] : {std::pair{20, 16}, std::pair{3, 4}}) {
        grid.SetColumnCount(0);
        Prepare(choices, 0, 500);
        PressButton();
        QListWidget* box = widget->DropList().Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), choices);
        const int line = widget->Fonts().LineHeight(nullptr);
        EXPECT_EQ(box->height(), lines * line + 2) << choices;
        EXPECT_EQ(box->y(), 20);  // under the cell
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(widget->DropList().IsOpen());
    }
}

TEST_F(DropListTest, AListNearTheBottomOpensAboveThePanesBottomEdge)
{
    Prepare(6, 9);
    PressButton();
    QListWidget* box = widget->DropList().Box();
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->geometry().bottom() + 1, widget->Pane()->height());
    EXPECT_GE(box->y(), 0);
}

TEST_F(DropListTest, AChoiceIsWrittenOnlyWhenTheOwnerAgrees)
{
    struct Case
    {
        long answer;
        std::wstring replacement;
        std::wstring text;
    };
    const Case cases[] = {{1, L"", L"choice 2"}, {0, L"", L"before"}, {1, L"changed", L"changed"}};
    Prepare(5, 1);
    for (const Case& c : cases) {
        grid.SetCellText(1, 1, L"before");
        grid.answer101 = c.answer;
        grid.replaceChoice = c.replacement;
        grid.typeEvents.clear();
        PressButton();
        QListWidget* box = widget->DropList().Box();
        ASSERT_NE(box, nullptr);
        box->setCurrentRow(2);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(grid.GetCellText(1, 1), c.text);
        std::vector<long> messages;
        for (const auto& e : grid.typeEvents)
            messages.push_back(e.message);
        EXPECT_EQ(messages, (std::vector<long>{GRID_DROPLIST_OPENING, GRID_DROPLIST_CHOSEN, GRID_DROPLIST_TEXT}));
        EXPECT_EQ(grid.typeEvents[1].parameter, 2);
        EXPECT_FALSE(widget->DropList().IsOpen());
    }
}

TEST_F(DropListTest, EnterOnTheCurrentCellOpensTheList)
{
    Prepare(3, 2);
    QTest::keyClick(widget->Pane(), Qt::Key_Return);
    EXPECT_TRUE(widget->DropList().IsOpen());
}

// ---------------------------------------------------------------- side arrows

// The wedges drawn in a cell: runs of columns holding the ink colour.
int Wedges(const QImage& image, const QRect& cell)
{
    int runs = 0;
    bool inRun = false;
    for (int x = cell.left() + 1; x < cell.right() - 1; ++x) {
        bool ink = false;
        for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
            ink = ink || image.pixel(x, y) == qRgb(0, 0, 0);
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}

TEST_F(GridWidgetTest, SideArrowsStyleZeroDrawsOneRightArrowAndSixtyFourTwo)
{
    struct Case
    {
        long style;
        int wedges;
        bool pointsRight;
    };
    const Case cases[] = {{0, 1, true}, {GRID_ARROW_LEFT, 1, false}, {GRID_ARROWS_RIGHT, 2, true},
                          {GRID_ARROWS_LEFT, 2, false}, {0x100, 0, true}};
    GridCtrl grid;
    Shape(grid, 6, 3);
    for (int c = 0; c < 5; ++c) {
        GridCell cell;
        cell.SetCellType(GRID_TYPE_SIDEARROWS);
        cell.SetCellTypeEx(cases[c].style);
        grid.SetCell(c, 1, cell);
    }
    grid.MoveToCell(5, 2);
    auto widget = Show(grid, 600, 200);
    const QImage image = Picture(widget->Pane());
    for (int c = 0; c < 5; ++c) {
        GridRect r;
        grid.GetCellRect(c, 1, r);
        const QRect cell = ToQRect(r);
        EXPECT_EQ(Wedges(image, cell), cases[c].wedges) << "style " << cases[c].style;
        if (cases[c].wedges == 0)
            continue;
        // A right arrow is tallest at its left end.
        int leftmost = cell.right(), rightmost = cell.left();
        for (int x = cell.left(); x < cell.right(); ++x)
            for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
                if (image.pixel(x, y) == qRgb(0, 0, 0)) {
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                }
        auto height = [&](int x) {
            int n = 0;
            for (int y = cell.top() + 1; y < cell.bottom() - 1; ++y)
                n += image.pixel(x, y) == qRgb(0, 0, 0);
            return n;
        };
        EXPECT_EQ(height(leftmost) > height(rightmost), cases[c].pointsRight) << "style " << cases[c].style;
    }
}


// ---------------------------------------------------------------- more input

TEST_F(GridWidgetTest, DraggingBelowThePaneKeepsScrollingUntilTheButtonIsLetGo)
{
    GridCtrl grid;
    Shape(grid, 3, 500);
    grid.EnableMultipleSelection(true);
    auto widget = Show(grid);
    GridPane* pane = widget->Pane();
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    const QPoint below(10, pane->height() + 30);
    QMouseEvent move(QEvent::MouseMove, QPointF(below), QPointF(pane->mapToGlobal(below)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &move);
    for (int i = 0; i < 200 && grid.GetTopRow() < 5; ++i)
        QTest::qWait(5);
    EXPECT_GE(grid.GetTopRow(), 5);
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, below);
    const long row = grid.GetCurrentRow();
    QTest::qWait(80);
    EXPECT_EQ(grid.GetCurrentRow(), row);
    // The drag selected from the pressed cell down.
    EXPECT_GE(grid.Sheet().selection.IsSelected(0, 4), 0);
}

TEST_F(GridWidgetTest, AClickInACheckBoxTogglesItAndTellsTheOwner)
{
    HookGrid grid;
    Shape(grid, 3, 4);
    GridCell box;
    box.SetCellType(GRID_TYPE_CHECKBOX);
    grid.SetCell(1, 1, box);
    auto widget = Show(grid);
    GridRect r;
    grid.GetCellRect(1, 1, r);
    GridCell cell;
    grid.GetCell(1, 1, cell);
    const GridRect inBox = GridCheckBoxType::BoxRect(r, cell);
    const QPoint at((inBox.left + inBox.right) / 2, (inBox.top + inBox.bottom) / 2);
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(grid.GetCellText(1, 1), L"1.000000");
    ASSERT_EQ(grid.typeEvents.size(), 1u);
    EXPECT_EQ(grid.typeEvents[0].message, GRID_CHECKBOX_TOGGLED);
    // Beside the box: nothing.
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::NoModifier, QPoint(r.right - 3, at.y()));
    EXPECT_EQ(grid.typeEvents.size(), 1u);
    // The space bar on the current cell toggles too.
    QTest::keyClick(widget->Pane(), Qt::Key_Space);
    EXPECT_EQ(grid.GetCellText(1, 1), L"0.000000");
}

TEST_F(EditTest, LeavingTheGridCancelsOnlyWhenTheSheetSaysSo)
{
    QLineEdit elsewhere;
    elsewhere.show();
    for (bool cancelOnLeave : {false, true}) {
        grid.Sheet().cancelEditOnLeave = cancelOnLeave;
        grid.SetCellText(1, 2, L"old");
        widget->activateWindow();
        ASSERT_EQ(widget->StartEdit(1, 2), 0);
        QTest::keyClicks(box(), "typed");
        elsewhere.activateWindow();
        elsewhere.setFocus();
        Settle();
        EXPECT_FALSE(grid.GetEditState().editing);
        EXPECT_EQ(grid.GetCellText(1, 2), cancelOnLeave ? L"old" : L"typed");
    }
}

class MenuGrid : public HookGrid
{
public:
    std::vector<std::tuple<int, long, int, int>> chosen;
    bool tips = true;
    void OnMenuChosen(int column, long row, int section, int command) override
    {
        chosen.emplace_back(column, row, section, command);
    }
    int OnHintText(int column, long row, int section, std::wstring& text) override
    {
        GridCtrl::OnHintText(column, row, section, text);
        return tips ? 1 : 0;
    }
};

TEST_F(GridWidgetTest, ARightClickOpensThePopupMenuForTheCellAndItsCommandReachesTheOwner)
{
    MenuGrid grid;
    Shape(grid, 3, 4);
    grid.EnablePopupMenu(true);
    auto widget = Show(grid);
    QAction* action = widget->PopupMenu()->addAction(QStringLiteral("Command"));
    action->setData(1001);
    GridRect r;
    grid.GetCellRect(2, 1, r);
    QTest::mouseClick(widget->Pane(), Qt::RightButton, Qt::NoModifier, QPoint(r.left + 5, r.top + 5));
    EXPECT_TRUE(widget->PopupMenu()->isVisible());
    action->trigger();
    EXPECT_EQ(grid.chosen, (std::vector<std::tuple<int, long, int, int>>{{2, 1, GRID_SECTION_PANE, 1001}}));
    widget->PopupMenu()->hide();
}

TEST_F(GridWidgetTest, CellTipsShowTheOwnersTextOnlyWhenItAgrees)
{
    for (bool agrees : {true, false}) {
        MenuGrid grid;
        Shape(grid, 3, 4);
        grid.EnableCellTips(true);
        grid.tips = agrees;
        auto widget = Show(grid);
        GridRect r;
        grid.GetCellRect(1, 2, r);
        const QPoint at(r.left + 5, r.top + 5);
        QHelpEvent help(QEvent::ToolTip, at, widget->Pane()->mapToGlobal(at));
        QApplication::sendEvent(widget->Pane(), &help);
        EXPECT_EQ(QToolTip::isVisible(), agrees);
        if (agrees) {
            EXPECT_EQ(QToolTip::text(), QStringLiteral("Col:1 Row:2"));
        }
        QToolTip::hideText();
    }
}


TEST_F(EditTest, AClickInThePaneWhileEditingIsIgnoredAndTheBoxKeepsTheFocus)
{
    ASSERT_EQ(widget->StartEdit(0, 0), 0);
    QTest::keyClicks(box(), "typed");
    GridRect r;
    grid.GetCellRect(2, 2, r);
    QTest::mouseClick(widget->Pane(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 5, r.top + 5));
    Settle();
    EXPECT_TRUE(grid.GetEditState().editing);
    EXPECT_EQ(grid.GetCurrentColumn(), 0);
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(box()->hasFocus());
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(grid.GetCellText(0, 0), L"typed");
}


TEST_F(GridWidgetTest, HitTestsAnswerTheSectionNumbers)
{
    GridCtrl grid;
    Shape(grid, 10, 100);
    auto widget = Show(grid, 400, 300);
    const GridSheetInfo& s = grid.Sheet();
    auto inside = [](const GridRect& r) { return QPoint(r.left + 2, r.top + 2); };
    const std::vector<std::pair<QPoint, int>> cases{
        {inside(s.paneRect), GRID_SECTION_PANE},          {inside(s.topHeadingRect), GRID_SECTION_TOP_HEADING},
        {inside(s.sideHeadingRect), GRID_SECTION_SIDE_HEADING}, {inside(s.cornerRect), GRID_SECTION_CORNER_BUTTON},
        {inside(s.hScrollRect), GRID_SECTION_HSCROLL},    {inside(s.vScrollRect), GRID_SECTION_VSCROLL},
        {QPoint(-5, -5), 0},
    };
    for (const auto& [point, section] : cases) {
        EXPECT_EQ(widget->SectionAt(point), section) << point.x() << "," << point.y();
        if (section) {
            EXPECT_EQ(widget->Part(section)->geometry().topLeft() + QPoint(2, 2), point);
        }
    }
}


TEST_F(GridWidgetTest, TheCornerButtonsRightEdgeSizesTheSideHeadingAndItsBottomEdgeTheTopHeading)
{
    GridCtrl grid;
    Shape(grid, 4, 10);
    auto widget = Show(grid, 400, 300);
    QWidget* corner = widget->CornerButton();
    DragOn(corner, QPoint(corner->width() - 2, 5), QPoint(70, 5));
    EXPECT_EQ(grid.GetSideHeadingWidth(), 70);
    EXPECT_EQ(grid.GetTopHeadingHeight(), 20);
    DragOn(corner, QPoint(10, corner->height() - 2), QPoint(10, 35));
    EXPECT_EQ(grid.GetTopHeadingHeight(), 35);
    EXPECT_EQ(grid.GetSideHeadingWidth(), 70);
    // The parts follow: the pane starts where the headings end.
    EXPECT_EQ(widget->Pane()->geometry().topLeft(), QPoint(70, 35));
}

TEST_F(GridWidgetTest, ADoubleClickOnAColumnEdgeFitsTheColumnToItsTexts)
{
    GridCtrl grid;
    Shape(grid, 4, 10);
    grid.SetCellText(1, 3, L"a rather longer text than fits");
    auto widget = Show(grid, 600, 300);
    const QPoint edge(2 * 75 - 1, 10);
    QTest::mouseDClick(widget->TopHeading(), Qt::LeftButton, Qt::NoModifier, edge);
    const int expected = widget->Fonts().TextExtent(nullptr, L"a rather longer text than fits").cx + 6 + 2;
    EXPECT_EQ(grid.GetColumnWidth(1), expected);
}


TEST_F(EditTest, ThePlainBoxGrowsOverTheCellsOnItsRightUpToThePanesEdge)
{
    grid.SetCellText(0, 0, L"");
    ASSERT_EQ(widget->StartEdit(0, 0), 0);
    QWidget* edit = box();
    const int start = edit->width();
    QTest::keyClicks(edit, "wide enough to need the next cell");
    EXPECT_GT(edit->width(), start);
    // It ends on a cell's right edge, inside the pane.
    const QRect pane = widget->Pane()->geometry();
    EXPECT_LE(edit->geometry().right(), pane.right() - 1);
    EXPECT_EQ((edit->geometry().right() + 1 - pane.left()) % 75, 0);
    QTest::keyClick(edit, Qt::Key_Escape);
}

TEST_F(GridWidgetTest, SizingWithALineShowsItOverThePaneUntilTheButtonIsLetGo)
{
    GridCtrl grid;
    Shape(grid, 6, 5);
    auto widget = Show(grid, 600, 200);
    QWidget* top = widget->TopHeading();
    const QPoint from(75 - 1, 10), to(75 + 30, 10);
    QTest::mouseMove(top, from);
    QTest::mousePress(top, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(top->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(top, &move);
    QWidget* line = widget->TopHeading()->TrackingLine();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry(), QRect(75 + 31 - 1, 0, 2, widget->Pane()->height()));
    QTest::mouseRelease(top, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(grid.GetColumnWidth(0), 75 + 31);
}


TEST_F(GridWidgetTest, WithMultipleSelectionAMoveDrawsOnlyTheCellsWhoseSelectionChanged)
{
    GridCtrl grid;
    Shape(grid, 6, 30);
    grid.EnableMultipleSelection(true);
    auto widget = Show(grid, 500, -200);
    grid.MoveToCell(2, 2);
    widget->Update();
    Settle();
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        std::set<Cell> drawn;
    };
    // Down from (2, 2); then Shift+Down extends the block from (2, 3) over (2, 4).
    const Case cases[] = {{Qt::NoModifier, {{2, 2}, {2, 3}}}, {Qt::ShiftModifier, {{2, 3}, {2, 4}}}};
    for (const Case& c : cases) {
        widget->Pane()->ClearPassLog();
        QTest::keyClick(widget->Pane(), Qt::Key_Down, c.modifiers);
        Settle();
        EXPECT_FALSE(widget->Pane()->LastUpdateWasFull());
        EXPECT_EQ(Drawn(*widget->Pane()), c.drawn);
    }
    EXPECT_GE(grid.Sheet().selection.IsSelected(2, 3), 0);
}

}  // namespace
}  // namespace kirva::desktop::ui
