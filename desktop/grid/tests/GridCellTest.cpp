#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridCtrl.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace kirva::desktop {
namespace {

TEST(GridCell, ReplacingCopyLeavesNoneOfTheTargetsProperties)
{
    GridCell target;
    target.SetText(L"old");
    target.SetBackColour(0x123456);
    target.SetParam(7);
    GridCell source;
    source.SetAlignment(GRID_ALIGN_RIGHT);

    target.CopyInfoFrom(source);
    EXPECT_EQ(target.GetPropertyFlags(), GRID_CELL_ALIGNMENT);
    EXPECT_EQ(target.GetText(), L"");
    EXPECT_EQ(target.GetBackColour(), GridSysColours().window);
    EXPECT_EQ(target.GetParam(), -1);
    EXPECT_EQ(target.GetAlignment(), GRID_ALIGN_RIGHT);
}

TEST(GridCell, AddingCopyKeepsWhatTheSourceDoesNotSet)
{
    GridCell target;
    target.SetText(L"old");
    target.SetBackColour(0x123456);
    GridCell source;
    source.SetAlignment(GRID_ALIGN_RIGHT);
    source.SetText(L"new");

    target.AddInfoFrom(source);
    EXPECT_EQ(target.GetPropertyFlags(),
              GRID_CELL_TEXT | GRID_CELL_DATATYPE | GRID_CELL_BACKCOLOUR | GRID_CELL_ALIGNMENT);
    EXPECT_EQ(target.GetText(), L"new");
    EXPECT_EQ(target.GetBackColour(), 0x123456u);
    EXPECT_EQ(target.GetAlignment(), GRID_ALIGN_RIGHT);
}

TEST(GridCell, ExtraMemoryIsCopiedAsABlockOfItsOwn)
{
    GridCell source;
    const char bytes[] = "abcdef";
    source.SetExtraMemory(bytes, 6);
    GridCell copy(source);
    GridCell added;
    added.AddInfoFrom(source);
    source.SetExtraMemory("zz", 2);
    ASSERT_EQ(copy.GetExtraMemoryLength(), 6);
    EXPECT_EQ(std::memcmp(copy.GetExtraMemory(), "abcdef", 6), 0);
    EXPECT_NE(copy.GetExtraMemory(), source.GetExtraMemory());
    ASSERT_EQ(added.GetExtraMemoryLength(), 6);
    EXPECT_EQ(std::memcmp(added.GetExtraMemory(), "abcdef", 6), 0);
}

TEST(GridCell, ClearingResetsEveryProperty)
{
    GridCell cell;
    cell.SetText(L"t");
    cell.SetLabel(L"l");
    cell.SetParam(5);
    cell.SetCellType(2);
    cell.SetCellTypeEx(0x2000);
    cell.SetJoinInfo(1, 2, 3);
    cell.SetExtraMemory("xy", 2);
    cell.SetReadOnly(1);

    cell.ClearAll();
    EXPECT_EQ(cell.GetPropertyFlags(), 0u);
    EXPECT_EQ(cell.GetText(), L"");
    EXPECT_EQ(cell.GetLabel(), L"");
    EXPECT_EQ(cell.GetParam(), -1);
    EXPECT_EQ(cell.GetExtraMemoryLength(), -1);
    EXPECT_EQ(cell.GetExtraMemory(), nullptr);
    EXPECT_EQ(cell.GetCellType(), 0);
    EXPECT_EQ(cell.GetCellTypeEx(), 0);
    EXPECT_EQ(cell.GetDataType(), GRID_DATATYPE_TEXT);
    EXPECT_EQ(cell.GetReadOnly(), 0);
    int origin = 9, dc = 9, dr = 9;
    EXPECT_FALSE(cell.GetJoinInfo(origin, dc, dr));
}

TEST(GridCell, UnsetPropertiesReadTheirDefaults)
{
    const GridCell cell;
    EXPECT_EQ(cell.GetTextColour(), GridSysColours().windowText);
    EXPECT_EQ(cell.GetBackColour(), GridSysColours().window);
    EXPECT_EQ(cell.GetHTextColour(), GridSysColours().highlightText);
    EXPECT_EQ(cell.GetHBackColour(), GridSysColours().highlight);
    EXPECT_EQ(cell.GetAlignment(), 0);
    EXPECT_EQ(cell.GetBorder(), 0);
    EXPECT_EQ(cell.GetFont(), nullptr);
    EXPECT_EQ(cell.GetCellType(), 0);
}

TEST(GridCell, TheBitmapSetterClearsItsBitWhenGivenNone)
{
    GridBitmap bitmap{16, 16};
    GridCell cell;
    cell.SetBitmap(&bitmap);
    EXPECT_TRUE(cell.IsPropertySet(GRID_CELL_BITMAP));
    cell.SetBitmap(nullptr);
    EXPECT_FALSE(cell.IsPropertySet(GRID_CELL_BITMAP));
    EXPECT_EQ(cell.GetBitmap(), nullptr);
}

struct NumberCase
{
    double value;
    int decimals;  // -1: none set
    const wchar_t* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value << " with " << c.decimals << " places"; }

class GridCellNumbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(GridCellNumbers, AreStoredAsTextWithDataType2)
{
    const NumberCase& c = GetParam();
    GridCell cell;
    if (c.decimals >= 0)
        cell.SetNumberDecimals(c.decimals);
    cell.SetNumber(c.value);
    EXPECT_EQ(cell.GetText(), c.text);
    EXPECT_EQ(cell.GetDataType(), GRID_DATATYPE_NUMBER);
    EXPECT_TRUE(cell.IsPropertySet(GRID_CELL_TEXT));
    GridCell reread;
    reread.SetText(c.text);
    EXPECT_DOUBLE_EQ(reread.GetNumber(), std::stod(std::wstring(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Formats, GridCellNumbers,
                         ::testing::Values(NumberCase{1.5, -1, L"1.500000"}, NumberCase{-2, -1, L"-2.000000"},
                                           NumberCase{2, 0, L"2"}, NumberCase{3.14159, 2, L"3.14"},
                                           NumberCase{-0.25, 1, L"-0.2"}, NumberCase{1234567.891, 3, L"1234567.891"},
                                           NumberCase{0.5, 10, L"0.5000000000"}));

TEST(GridCell, ANumberReadsFromItsTextAndIs0WithoutText)
{
    GridCell cell;
    EXPECT_EQ(cell.GetNumber(), 0);
    cell.SetText(L"12.5kg");
    EXPECT_EQ(cell.GetNumber(), 12.5);
    cell.SetText(L"x");
    EXPECT_EQ(cell.GetNumber(), 0);
}

class Upper : public GridCellFormat
{
public:
    void ApplyFormat(GridCell& cell) override { cell.SetLabel(L"formatted " + cell.GetText()); }
};

TEST(GridCell, AReadAppliesTheFormatObjectAndAddsTheStyleCell)
{
    GridCtrl grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    Upper format;
    GridCell style;
    style.SetTextColour(0x0000FF);
    GridCell cell;
    cell.SetText(L"x");
    cell.SetFormatClass(&format);
    cell.SetCellStyle(&style);
    ASSERT_EQ(grid.SetCell(1, 1, cell), 0);

    GridCell read;
    grid.GetCell(1, 1, read);
    EXPECT_EQ(read.GetLabel(), L"formatted x");
    EXPECT_EQ(read.GetTextColour(), 0x0000FFu);
}

TEST(GridCell, HeadingCellsStartFromTheHeadingDefault)
{
    GridCtrl grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    struct Place
    {
        int column;
        long row;
    };
    for (Place p : {Place{-1, -1}, Place{-1, 0}, Place{0, -1}, Place{2, 0}}) {
        GridCell read;
        grid.GetCell(p.column, p.row, read);
        EXPECT_EQ(read.GetBackColour(), GridSysColours().buttonFace) << p.column << "," << p.row;
        EXPECT_EQ(read.GetBorder(), GRID_BORDER_RAISED);
        EXPECT_EQ(read.GetAlignment(), GRID_ALIGN_CENTER | GRID_ALIGN_VCENTER);
    }
    GridCell plain;
    grid.GetCell(0, 0, plain);
    EXPECT_EQ(plain.GetPropertyFlags(), 0u);
    EXPECT_EQ(plain.GetBackColour(), GridSysColours().window);
    EXPECT_EQ(grid.GetCellType(0, 0), grid.GetCellTypeByIndex(GRID_TYPE_NORMAL));
}

TEST(GridCell, ColumnDefaultsGoUnderTheStoredProperties)
{
    GridCtrl grid;
    grid.SetColumnCount(2);
    grid.SetRowCount(2);
    GridCell defaults;
    defaults.SetAlignment(GRID_ALIGN_RIGHT);
    defaults.SetText(L"default");
    ASSERT_EQ(grid.SetColumnDefault(1, defaults), 0);
    grid.SetCellText(1, 0, L"own");
    GridCell read;
    grid.GetCell(1, 0, read);
    EXPECT_EQ(read.GetText(), L"own");
    EXPECT_EQ(read.GetAlignment(), GRID_ALIGN_RIGHT);
    grid.GetCell(1, 1, read);
    EXPECT_EQ(read.GetText(), L"default");
}

}  // namespace
}  // namespace kirva::desktop
