// GridPrint: how a range of a grid's cells falls on printed pages: the column
// and row bands, the page numbers, the scales and the options. Drawing the
// cells on the printer is the widget's.
#pragma once

#include "desktop/grid/GridTypes.h"

#include <vector>

namespace kirva::desktop {

class GridCtrl;

// Print options.
constexpr int GRID_PRINT_TOP_HEADING = 1;
constexpr int GRID_PRINT_SIDE_HEADING = 2;
constexpr int GRID_PRINT_LEFT_MARGIN = 3;
constexpr int GRID_PRINT_TOP_MARGIN = 4;
constexpr int GRID_PRINT_RIGHT_MARGIN = 5;
constexpr int GRID_PRINT_BOTTOM_MARGIN = 6;
constexpr int GRID_PRINT_FRAME = 10;

// What the printer context tells of itself.
struct GridPrintDevice
{
    int pixelsWide = 0;
    int pixelsHigh = 0;
    int millimetresWide = 0;
    int millimetresHigh = 0;
    bool preview = false;  // the context has its own scaling already
};

struct GridPrintPage
{
    int number = 0;
    int startColumn = 0;
    int endColumn = 0;
    long startRow = 0;
    long endRow = 0;
};

// One cell as a page walk places it, in (logical) device units.
struct GridPrintedCell
{
    int column = 0;
    long row = 0;
    GridRect rect;
    GridRect clip;
    int originColumn = 0;  // the cell whose properties are printed (a join's first cell on the page)
    long originRow = 0;
};

class GridPrint
{
public:
    explicit GridPrint(GridCtrl& grid) : m_grid(grid) {}

    // Lays the range out on pages; the number of pages.
    int PreparePrint(const GridPrintDevice& device, int startColumn, long startRow, int endColumn, long endRow);
    // The cells of one page in printing order; 1 when no page has the number.
    int PrintPage(int page, std::vector<GridPrintedCell>& cells);
    // 0; 1 for a number not among the options (ignored).
    int PrintSetOption(int option, long value);
    // 0; 1 with the value 0 for a number not among the options.
    int PrintGetOption(int option, long& value) const;

    const std::vector<GridPrintPage>& Pages() const { return m_pages; }
    int ColumnBands() const { return m_columnBands; }
    int RowBands() const { return m_rowBands; }
    double HorizontalScale() const { return m_hScale; }
    double VerticalScale() const { return m_vScale; }
    const GridRect& PrintableRect() const { return m_printRect; }
    int Divisor() const { return m_divisor; }
    int BudgetWidth() const { return m_budgetWidth; }
    int BudgetHeight() const { return m_budgetHeight; }
    int PageWidth() const { return m_pageWidth; }
    int PageHeight() const { return m_pageHeight; }

private:
    template <class Size>
    static std::vector<std::pair<long, long>> Bands(long first, long last, long start, long budget, Size size);

    GridCtrl& m_grid;
    std::vector<GridPrintPage> m_pages;
    int m_columnBands = 0;
    int m_rowBands = 0;
    double m_vScale = 1;
    double m_hScale = 1;
    GridRect m_printRect;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_divisor = 1;
    bool m_preview = false;
    int m_budgetWidth = 0;
    int m_budgetHeight = 0;

    bool m_topHeading = false;
    bool m_sideHeading = false;
    int m_margins[4] = {25, 25, 25, 25};
    bool m_frame = true;
};

}  // namespace kirva::desktop
