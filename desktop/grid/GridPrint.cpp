#include "desktop/grid/GridPrint.h"

#include "desktop/grid/GridCtrl.h"

#include <algorithm>

namespace kirva::desktop {

int GridPrint::PrintSetOption(int option, long value)
{
    switch (option) {
    case GRID_PRINT_TOP_HEADING: m_topHeading = value != 0; return 0;
    case GRID_PRINT_SIDE_HEADING: m_sideHeading = value != 0; return 0;
    case GRID_PRINT_LEFT_MARGIN:
    case GRID_PRINT_TOP_MARGIN:
    case GRID_PRINT_RIGHT_MARGIN:
    case GRID_PRINT_BOTTOM_MARGIN: m_margins[option - GRID_PRINT_LEFT_MARGIN] = static_cast<int>(value); return 0;
    case GRID_PRINT_FRAME: m_frame = value != 0; return 0;
    default: return 1;
    }
}

int GridPrint::PrintGetOption(int option, long& value) const
{
    switch (option) {
    case GRID_PRINT_TOP_HEADING: value = m_topHeading ? 1 : 0; return 0;
    case GRID_PRINT_SIDE_HEADING: value = m_sideHeading ? 1 : 0; return 0;
    case GRID_PRINT_LEFT_MARGIN:
    case GRID_PRINT_TOP_MARGIN:
    case GRID_PRINT_RIGHT_MARGIN:
    case GRID_PRINT_BOTTOM_MARGIN: value = m_margins[option - GRID_PRINT_LEFT_MARGIN]; return 0;
    case GRID_PRINT_FRAME: value = m_frame ? 1 : 0; return 0;
    default: value = 0; return 1;
    }
}

template <class Size>
std::vector<std::pair<long, long>> GridPrint::Bands(long first, long last, long start, long budget, Size size)
{
    std::vector<std::pair<long, long>> bands;
    long bandStart = first;
    long running = start;
    for (long i = first; i <= last; ++i) {
        running += size(i);
        if (running <= budget)
            continue;
        if (size(i) >= budget) {
            // A part as large as a page gets a page of its own and is clipped.
            if (i > bandStart)
                bands.emplace_back(bandStart, i - 1);
            bands.emplace_back(i, i);
            bandStart = i + 1;
            running = start;
            continue;
        }
        // The band ends before this part (or with it when it opens the band).
        const long bandEnd = i > bandStart ? i - 1 : i;
        bands.emplace_back(bandStart, bandEnd);
        bandStart = bandEnd + 1;
        running = start;
        if (bandEnd < i)
            running += size(i);
    }
    if (bandStart <= last)
        bands.emplace_back(bandStart, last);
    return bands;
}

int GridPrint::PreparePrint(const GridPrintDevice& device, int startColumn, long startRow, int endColumn, long endRow)
{
    m_pages.clear();
    m_columnBands = m_rowBands = 0;
    m_preview = device.preview;
    if (device.millimetresWide <= 0 || device.millimetresHigh <= 0 || device.pixelsWide <= 0 || device.pixelsHigh <= 0)
        return 0;
    const int printWidthMm = device.millimetresWide - m_margins[0] - m_margins[2];
    const int printHeightMm = device.millimetresHigh - m_margins[1] - m_margins[3];
    if (printWidthMm <= 0 || printHeightMm <= 0)
        return 0;
    // Screen pixels a page holds: 3.79 across and 3.78 down per millimetre.
    m_budgetWidth = static_cast<int>(printWidthMm * 3.79);
    m_budgetHeight = static_cast<int>(printHeightMm * 3.78);
    const int sideWidth = m_sideHeading ? m_grid.GetSideHeadingWidth() : 0;
    const int topHeight = m_topHeading ? m_grid.GetTopHeadingHeight() : 0;
    m_budgetWidth -= sideWidth;
    m_budgetHeight -= topHeight;
    if (m_budgetWidth <= 0 || m_budgetHeight <= 0)
        return 0;
    const double perMmX = static_cast<double>(device.pixelsWide) / device.millimetresWide;
    const double perMmY = static_cast<double>(device.pixelsHigh) / device.millimetresHigh;
    m_vScale = perMmY * printHeightMm / m_budgetHeight;
    m_hScale = perMmX * printWidthMm / m_budgetWidth;
    m_printRect = GridRect{static_cast<int>(m_margins[0] * perMmX), static_cast<int>(m_margins[1] * perMmY),
                           device.pixelsWide - static_cast<int>(m_margins[2] * perMmX),
                           device.pixelsHigh - static_cast<int>(m_margins[3] * perMmY)};
    m_pageWidth = device.pixelsWide;
    m_pageHeight = device.pixelsHigh;
    m_divisor = 1;
    if (!m_preview) {
        // Logical units of R device pixels; a page under 450 pixels keeps R = 1.
        m_divisor = std::max(1, device.pixelsWide / 450);
        m_vScale /= m_divisor;
        m_hScale /= m_divisor;
        m_printRect = GridRect{m_printRect.left / m_divisor, m_printRect.top / m_divisor, m_printRect.right / m_divisor,
                               m_printRect.bottom / m_divisor};
        m_pageWidth /= m_divisor;
        m_pageHeight /= m_divisor;
    }
    if (endColumn < startColumn || endRow < startRow)
        return 0;
    const auto columnBands = Bands(startColumn, endColumn, sideWidth, m_budgetWidth,
                                   [&](long c) { return static_cast<long>(m_grid.GetColumnWidth(static_cast<int>(c))); });
    const auto rowBands = Bands(startRow, endRow, topHeight, m_budgetHeight,
                                [&](long r) { return static_cast<long>(m_grid.GetRowHeight(r)); });
    m_columnBands = static_cast<int>(columnBands.size());
    m_rowBands = static_cast<int>(rowBands.size());
    // Numbered across first.
    for (int rb = 0; rb < m_rowBands; ++rb)
        for (int cb = 0; cb < m_columnBands; ++cb)
            m_pages.push_back(GridPrintPage{(cb + 1) + rb * m_columnBands, static_cast<int>(columnBands[cb].first),
                                            static_cast<int>(columnBands[cb].second), rowBands[rb].first,
                                            rowBands[rb].second});
    return static_cast<int>(m_pages.size());
}

int GridPrint::PrintPage(int number, std::vector<GridPrintedCell>& cells)
{
    cells.clear();
    auto page = std::find_if(m_pages.begin(), m_pages.end(), [&](const GridPrintPage& p) { return p.number == number; });
    if (page == m_pages.end())
        return 1;
    std::vector<long> rows;
    if (m_topHeading)
        for (long r = -m_grid.GetTopHeadingRowCount(); r < 0; ++r)
            rows.push_back(r);
    for (long r = page->startRow; r <= page->endRow; ++r)
        rows.push_back(r);
    std::vector<int> columns;
    if (m_sideHeading)
        for (int c = -m_grid.GetSideHeadingColumnCount(); c < 0; ++c)
            columns.push_back(c);
    for (int c = page->startColumn; c <= page->endColumn; ++c)
        columns.push_back(c);

    auto rowExtent = [&](long r) {
        const int h = r < 0 ? m_grid.GetTopHeadingRowHeight(static_cast<int>(r)) : m_grid.GetRowHeight(r);
        return static_cast<int>(h * m_vScale);
    };
    auto columnExtent = [&](int c) {
        const int w = c < 0 ? m_grid.GetSideHeadingColumnWidth(c) : m_grid.GetColumnWidth(c);
        return static_cast<int>(w * m_hScale);
    };
    int y = m_printRect.top;
    for (long r : rows) {
        const int height = rowExtent(r);
        if (height == 0)
            continue;
        int x = m_printRect.left;
        for (int c : columns) {
            const int width = columnExtent(c);
            if (width == 0)
                continue;
            GridPrintedCell cell{c, r, GridRect{x, y, x + width, y + height}, GridRect{x, y, x + width, y + height}, c, r};
            int sc = c, ec = c;
            long sr = r, er = r;
            const bool joined = c >= 0 && r >= 0 && m_grid.GetJoinRange(sc, sr, ec, er) == 0;
            bool print = true;
            if (joined) {
                const bool startsOff = sc < page->startColumn || sr < page->startRow;
                const bool firstOnPage = (c == std::max(sc, page->startColumn)) && (r == std::max(sr, page->startRow));
                if (!firstOnPage)
                    print = false;  // covered by the first cell on the page
                else {
                    if (startsOff) {
                        cell.originColumn = sc;
                        cell.originRow = sr;
                    }
                    // Widen over the range's columns and rows that lie on this page.
                    for (int k = c + 1; k <= std::min(ec, page->endColumn); ++k)
                        cell.rect.right += columnExtent(k);
                    for (long k = r + 1; k <= std::min(er, page->endRow); ++k)
                        cell.rect.bottom += rowExtent(k);
                }
            }
            if (c < 0 && r < 0) {
                // A corner cell covers the whole corner area.
                cell.rect = GridRect{m_printRect.left, m_printRect.top,
                                     m_printRect.left + static_cast<int>(m_grid.GetSideHeadingWidth() * m_hScale),
                                     m_printRect.top + static_cast<int>(m_grid.GetTopHeadingHeight() * m_vScale)};
            }
            if (print)
                cells.push_back(cell);
            x += width;
        }
        y += height;
    }
    return 0;
}

}  // namespace kirva::desktop
