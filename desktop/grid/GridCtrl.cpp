#include "desktop/grid/GridCtrl.h"

#include "desktop/grid/GridPrint.h"
#include "platform/core/Format.h"
#include "platform/core/StdStr.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <set>

namespace kirva::desktop {

namespace {
constexpr int kMaxColumns = 32000;
constexpr long kMaxPerRowHeights = 64000;
constexpr int kMaxHeadingSize = 1024;
constexpr int kMaxHeadingParts = 64;
constexpr int kMaxSheets = 1024;
constexpr int kNoWidthFitLimit = 300;
}  // namespace

GridCtrl::GridCtrl()
{
    try {
        GridCellType* builtIn[] = {&m_normalType, &m_dropListType, &m_checkBoxType, &m_sideArrowType};
        for (GridCellType* type : builtIn) {
            const int index = m_cellTypes.AddPointer(type);
            type->SetOwner(this, index);
        }
        m_print = std::make_unique<GridPrint>(*this);
        m_sheets.push_back(makeSheet());
        m_sheet = m_sheets.front().get();
    } catch (const std::bad_alloc&) {
        m_initFailed = true;
    }
}

GridCtrl::~GridCtrl() = default;

std::unique_ptr<GridSheetInfo> GridCtrl::makeSheet() { return std::make_unique<GridSheetInfo>(this); }

int GridCtrl::CreateGrid(const GridRect& rect)
{
    if (m_initFailed)
        return 0;
    m_created = true;
    m_clientWidth = std::max(0, rect.Width());
    m_clientHeight = std::max(0, rect.Height());
    AdjustComponentSizes();
    OnGridCreated();
    OnSheetCreated(0);
    return 1;
}

void GridCtrl::OnSize(int width, int height)
{
    m_clientWidth = std::max(0, width);
    m_clientHeight = std::max(0, height);
    AdjustComponentSizes();
}

void GridCtrl::SetLatestInput(int source, unsigned flags)
{
    m_sheet->eventSource = source;
    m_sheet->eventFlags = flags;
}

// ---------------------------------------------------------------- redrawing

void GridCtrl::redrawAll()
{
    if (m_sheet->updateEnabled)
        m_redraws.RedrawAll();
}

void GridCtrl::redrawSection(int section)
{
    if (m_sheet->updateEnabled)
        m_redraws.RedrawSection(section);
}

void GridCtrl::redrawSelection()
{
    // Before and after a change: together the two areas cover every cell whose look changed.
    GridRange area;
    if (!m_sheet->updateEnabled || !m_sheet->selection.GetTotalRange(area))
        return;
    if (m_sheet->selection.GetMode() & GridMultiSelect::kModeWholeRows) {
        area.startColumn = 0;
        area.endColumn = std::max(0, m_sheet->numberCols - 1);
    }
    m_redraws.Cells().AddRange(area.startColumn, area.startRow, area.endColumn, area.endRow);
}

int GridCtrl::RedrawCell(int column, long row)
{
    if (!m_sheet->updateEnabled)
        return 0;
    if (column < 0)
        m_redraws.RedrawSection(GRID_SECTION_SIDE_HEADING);
    else if (row < 0)
        m_redraws.RedrawSection(GRID_SECTION_TOP_HEADING);
    else
        m_redraws.Cells().AddCell(column, row);
    return 0;
}

int GridCtrl::RedrawGrid()
{
    redrawAll();
    return 0;
}

// ---------------------------------------------------------------- cells

GridDataSource* GridCtrl::GetDataSource(int column)
{
    if (column >= 0 && column < m_sheet->numberCols && m_sheet->columns[column].dataSource)
        return m_sheet->columns[column].dataSource;
    return m_sheet->dataSource;
}

int GridCtrl::SetDefaultDataSource(GridDataSource* source)
{
    m_sheet->dataSource = source ? source : m_sheet->defaultDataSource.get();
    redrawAll();
    return 0;
}

int GridCtrl::GetDataColumn(int column) const
{
    if (column >= 0 && column < m_sheet->numberCols)
        return m_sheet->columns[column].dataColumn;
    return column;
}

void GridCtrl::ShiftDataColumns(int from, int delta)
{
    for (auto& c : m_sheet->columns)
        if (c.dataColumn >= from)
            c.dataColumn += delta;
}

int GridCtrl::GetCell(int column, long row, GridCell& cell)
{
    GridSheetInfo& s = *m_sheet;
    cell.ClearAll();
    const bool inColumns = column >= 0 && column < s.numberCols;
    if (!inColumns || row < 0)
        cell.CopyInfoFrom(s.headingDefault);
    else
        cell.CopyInfoFrom(*s.columns[column].defaultCell);
    if (row >= s.numberRows)
        return 0;
    GetDataSource(column)->GetCell(GetDataColumn(column), row, cell);
    OnCellFetched(column, row, cell);
    if (GridCellFormat* format = cell.GetFormatClass())
        format->ApplyFormat(cell);
    if (const GridCell* style = cell.GetCellStyle(); style && style != &cell)
        cell.AddInfoFrom(*style);
    return 0;
}

int GridCtrl::SetCell(int column, long row, const GridCell& cell)
{
    GridSheetInfo& s = *m_sheet;
    if (column < -s.sideHeadingCols || column >= s.numberCols || row < -s.topHeadingRows || row > s.numberRows)
        return GRID_ERROR;
    GridCell stored(cell);
    OnCellStored(column, row, stored);
    GetDataSource(column)->SetCell(GetDataColumn(column), row, stored);
    return GRID_OK;
}

int GridCtrl::SetCell(int column, long row, GridCell&& cell)
{
    GridSheetInfo& s = *m_sheet;
    if (column < -s.sideHeadingCols || column >= s.numberCols || row < -s.topHeadingRows || row > s.numberRows)
        return GRID_ERROR;
    OnCellStored(column, row, cell);
    GridDataSource* source = GetDataSource(column);
    if (GridMemDataSource* own = GetMemDataSource(); own && source == own)
        own->SetCell(GetDataColumn(column), row, std::move(cell));
    else
        source->SetCell(GetDataColumn(column), row, cell);
    return GRID_OK;
}

std::wstring GridCtrl::GetCellText(int column, long row)
{
    GridCell cell;
    GetCell(column, row, cell);
    return cell.GetText();
}

int GridCtrl::SetCellText(int column, long row, const std::wstring& text)
{
    GridCell cell;
    GetCell(column, row, cell);
    cell.SetText(text);
    return SetCell(column, row, cell);
}

int GridCtrl::SetCellAlignment(int column, long row, short alignment)
{
    GridCell cell;
    GetCell(column, row, cell);
    cell.SetAlignment(alignment);
    return SetCell(column, row, cell);
}

int GridCtrl::SetCellBorder(int column, long row, short border)
{
    GridCell cell;
    GetCell(column, row, cell);
    cell.SetBorder(border);
    return SetCell(column, row, cell);
}

int GridCtrl::SetCellBitmap(int column, long row, int bitmapIndex)
{
    GridCell cell;
    GetCell(column, row, cell);
    cell.SetBitmap(GetBitmap(bitmapIndex));
    return SetCell(column, row, cell);
}

int GridCtrl::GetColumnDefault(int column, GridCell& cell)
{
    if (column < 0 || column >= m_sheet->numberCols)
        return GRID_ERROR;
    cell.CopyInfoFrom(*m_sheet->columns[column].defaultCell);
    return GRID_OK;
}

int GridCtrl::SetColumnDefault(int column, const GridCell& cell)
{
    if (column < 0 || column >= m_sheet->numberCols)
        return GRID_ERROR;
    m_sheet->columns[column].defaultCell->CopyInfoFrom(cell);
    return GRID_OK;
}

GridCellType* GridCtrl::GetCellTypeByIndex(int index)
{
    if (index > 0)
        if (GridCellType* type = m_cellTypes.GetPointer(index))
            return type;
    return &m_normalType;
}

GridCellType* GridCtrl::GetCellType(int column, long row)
{
    GridCell cell;
    GetCell(column, row, cell);
    return GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
}

int GridCtrl::AddCellType(GridCellType* type)
{
    if (!type)
        return -1;
    const int index = m_cellTypes.AddPointer(type);
    if (index >= 0)
        type->SetOwner(this, index);
    return index;
}

int GridCtrl::JoinCells(int startColumn, long startRow, int endColumn, long endRow)
{
    const GridSheetInfo& s = *m_sheet;
    if (endColumn < startColumn || endRow < startRow || endColumn >= s.numberCols || endRow >= s.numberRows ||
        startColumn < -s.sideHeadingCols || startRow < -s.topHeadingRows)
        return GRID_ERROR;
    GridCell cell;
    for (long r = startRow; r <= endRow; ++r) {
        for (int c = startColumn; c <= endColumn; ++c) {
            GetCell(c, r, cell);
            if (c == startColumn && r == startRow)
                cell.SetJoinInfo(1, endColumn - startColumn, static_cast<int>(endRow - startRow));
            else
                cell.SetJoinInfo(0, -(c - startColumn), -static_cast<int>(r - startRow));
            SetCell(c, r, cell);
        }
    }
    return GRID_OK;
}

int GridCtrl::GetJoinOrigin(int& column, long& row)
{
    int endColumn = 0;
    long endRow = 0;
    return GetJoinOrigin(column, row, endColumn, endRow);
}

int GridCtrl::GetJoinOrigin(int& column, long& row, int& endColumn, long& endRow)
{
    if (!m_sheet->joinsEnabled)
        return GRID_ERROR;
    GridCell cell;
    GetCell(column, row, cell);
    int origin = 0, dc = 0, dr = 0;
    if (!cell.GetJoinInfo(origin, dc, dr))
        return GRID_ERROR2;
    if (origin != 1) {
        const int originColumn = column + dc;
        const long originRow = row + dr;
        GetCell(originColumn, originRow, cell);
        int o2 = 0;
        if (!cell.GetJoinInfo(o2, dc, dr) || o2 != 1)
            return GRID_ERROR2;  // a broken join: the cell stands alone
        column = originColumn;
        row = originRow;
    }
    endColumn = column + dc;
    endRow = row + dr;
    return GRID_OK;
}

bool GridCtrl::joinArea(int column, long row, int& startColumn, long& startRow, int& endColumn, long& endRow)
{
    startColumn = column;
    startRow = row;
    return GetJoinOrigin(startColumn, startRow, endColumn, endRow) == GRID_OK;
}

int GridCtrl::SortBy(int column, int flags)
{
    const int result = GetDataSource(column)->SortRows(GetDataColumn(column), flags);
    redrawAll();
    return result;
}

int GridCtrl::CompareCells(const GridCell* a, const GridCell* b, int flags)
{
    if (flags & GRID_SORT_DESCENDING)
        std::swap(a, b);
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    auto numeric = [](short t) { return t == 2 || t == 3 || t == 5; };
    if (numeric(a->GetDataType()) && numeric(b->GetDataType())) {
        const double x = a->GetNumber(), y = b->GetNumber();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int d = a->GetText().compare(b->GetText());
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int GridCtrl::OnHintText(int column, long row, int, std::wstring& text)
{
    text = kirva::fmt::Wide(L"Col:%d Row:%ld", column, row);
    return 1;
}

COLORREF GridCtrl::OnGetDefaultBackColour(int section)
{
    return section == GRID_SECTION_PANE ? GridSysColours().window : GridSysColours().buttonFace;
}

void GridCtrl::ShowMessage(const std::wstring& text, const std::wstring& title) { m_lastMessage = title + L": " + text; }

// ---------------------------------------------------------------- rows and columns

GridColumnInfo GridCtrl::makeColumn(int number)
{
    GridColumnInfo c;
    c.width = m_sheet->defaultColumnWidth;
    c.dataSource = nullptr;
    c.defaultCell = std::make_unique<GridCell>(m_sheet->columnDefaultTemplate);
    c.dataColumn = number;
    return c;
}

int GridCtrl::SetColumnCount(int count, bool redraw)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 0 || count > kMaxColumns)
        return GRID_ERROR;
    if (count <= s.lockedCols)
        s.lockedCols = std::max(0, count - 1);
    try {
        s.columns.reserve(static_cast<std::size_t>(count));
        while (static_cast<int>(s.columns.size()) < count)
            s.columns.push_back(makeColumn(static_cast<int>(s.columns.size())));
    } catch (const std::bad_alloc&) {
        s.columns.resize(static_cast<std::size_t>(s.numberCols));
        return GRID_ERROR;
    }
    s.columns.resize(static_cast<std::size_t>(count));
    s.numberCols = count;
    recalcMaxLeftColumn();
    if (s.leftCol > std::max(s.maxLeftCol, s.lockedCols))
        s.leftCol = std::max(s.maxLeftCol, s.lockedCols);
    if (s.currentCol >= count) {
        s.currentCol = s.targetCol = count - 1;
        s.previousCol = s.currentCol;
    }
    if (s.targetCol >= count)
        s.targetCol = count - 1;
    recalcLockedWidth();
    if (s.currentCol < 0 && count > 0)
        MoveToColumn(0);
    recalcRightColumn();
    if (redraw)
        redrawAll();
    return GRID_OK;
}

int GridCtrl::SetRowCount(long count, bool redraw)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 0)
        return GRID_ERROR;
    if (count <= s.lockedRows)
        s.lockedRows = std::max(0L, count - 1);
    if (count > kMaxPerRowHeights && !s.uniformRowHeights) {
        s.uniformRowHeights = true;
        std::vector<int>().swap(s.rowHeights);
    }
    if (!s.uniformRowHeights) {
        try {
            s.rowHeights.resize(static_cast<std::size_t>(count), s.defaultRowHeight);
        } catch (const std::bad_alloc&) {
            return GRID_ERROR;
        }
    }
    s.numberRows = count;
    recalcMaxTopRow();
    if (s.topRow > std::max(s.maxTopRow, s.lockedRows)) {
        s.topRow = std::max(s.maxTopRow, s.lockedRows);
        applyMove();
    }
    if (s.currentRow >= count) {
        s.currentRow = s.previousRow = s.targetRow = count - 1;
    }
    if (s.targetRow >= count)
        s.targetRow = count - 1;
    recalcLockedHeight();
    if (s.currentRow < 0 && count > 0)
        MoveToRow(0);
    recalcBottomRow();
    if (redraw)
        redrawAll();
    return GRID_OK;
}

int GridCtrl::AppendRow()
{
    const int result = GetDataSource()->AppendRow();
    if (result == 0)
        SetRowCount(m_sheet->numberRows + 1);
    return result;
}

int GridCtrl::DeleteRow(long row)
{
    if (row < 0 || row >= m_sheet->numberRows)
        return GRID_ERROR;
    const int result = GetDataSource()->DeleteRow(row);
    if (result == 0)
        SetRowCount(m_sheet->numberRows - 1);
    return result;
}

int GridCtrl::InsertColumn(int column)
{
    GridSheetInfo& s = *m_sheet;
    if (column < 0 || column >= s.numberCols)
        return GRID_ERROR;
    const int dataColumn = s.columns[column].dataColumn;
    const int result = GetDataSource(column)->InsertColumn(dataColumn);
    if (result != 0)
        return result;
    if (SetColumnCount(s.numberCols + 1) != GRID_OK)
        return GRID_ERROR;
    s.columns.back().dataColumn = dataColumn;
    MoveColumnPosition(s.numberCols - 1, column, true);
    return GRID_OK;
}

int GridCtrl::RemoveColumn(int column)
{
    GridSheetInfo& s = *m_sheet;
    if (s.numberCols == 0 || column < 0 || column >= s.numberCols)
        return GRID_ERROR;
    const int result = GetDataSource(column)->RemoveColumn(s.columns[column].dataColumn);
    if (result != 0)
        return result;
    s.columns.erase(s.columns.begin() + column);
    --s.numberCols;
    if (s.lockedCols > s.numberCols)
        s.lockedCols = s.numberCols;
    if (s.currentCol >= s.numberCols)
        s.currentCol = s.previousCol = s.numberCols - 1;
    if (s.targetCol >= s.numberCols)
        s.targetCol = s.numberCols - 1;
    recalcLockedWidth();
    recalcMaxLeftColumn();
    recalcRightColumn();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::MoveColumnPosition(int fromColumn, int toColumn, bool insertBefore)
{
    GridSheetInfo& s = *m_sheet;
    if (fromColumn < 0 || fromColumn >= s.numberCols || toColumn < 0 || toColumn >= s.numberCols)
        return GRID_ERROR;
    int destination = insertBefore ? toColumn : toColumn + 1;
    if (fromColumn < destination)
        --destination;
    if (destination == fromColumn)
        return GRID_OK;
    GridColumnInfo moved = std::move(s.columns[fromColumn]);
    s.columns.erase(s.columns.begin() + fromColumn);
    s.columns.insert(s.columns.begin() + destination, std::move(moved));
    recalcLockedWidth();
    recalcMaxLeftColumn();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::SetColumnWidth(int column, int width)
{
    GridSheetInfo& s = *m_sheet;
    if (column < 0)
        return SetSideHeadingColumnWidth(column, width);
    if (column >= s.numberCols || width < 0)
        return GRID_ERROR;
    s.columns[column].width = width;
    if (column < s.lockedCols)
        recalcLockedWidth();
    recalcMaxLeftColumn();
    recalcRightColumn();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::GetColumnWidth(int column) const
{
    int width = 0;
    return GetColumnWidth(column, width) == GRID_OK ? width : 0;
}

int GridCtrl::GetColumnWidth(int column, int& width) const
{
    const GridSheetInfo& s = *m_sheet;
    if (column < 0) {
        if (column < -s.sideHeadingCols)
            return GRID_ERROR;
        width = s.sideHeadingColWidths[static_cast<std::size_t>(-column - 1)];
        return GRID_OK;
    }
    if (column >= s.numberCols)
        return GRID_ERROR;
    width = s.columns[column].width;
    return GRID_OK;
}

int GridCtrl::rowHeight(long row) const
{
    const GridSheetInfo& s = *m_sheet;
    if (row < 0)
        return row >= -s.topHeadingRows ? s.topHeadingRowHeights[static_cast<std::size_t>(-row - 1)] : 0;
    if (row >= s.numberRows)
        return 0;
    return s.uniformRowHeights ? s.defaultRowHeight : s.rowHeights[static_cast<std::size_t>(row)];
}

int GridCtrl::SetRowHeight(long row, int height)
{
    GridSheetInfo& s = *m_sheet;
    if (row < 0)
        return SetTopHeadingRowHeight(static_cast<int>(std::max(row, -static_cast<long>(kMaxHeadingParts) - 1)), height);
    if (row >= s.numberRows || height < 0)
        return GRID_ERROR;
    if (s.uniformRowHeights) {
        // Every row has the default height, which cannot be 0.
        if (height < 1 || height > kMaxHeadingSize)
            return GRID_ERROR;
        s.defaultRowHeight = height;
    } else {
        s.rowHeights[static_cast<std::size_t>(row)] = height;
    }
    recalcLockedHeight();
    recalcMaxTopRow();
    recalcBottomRow();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::GetRowHeight(long row) const
{
    int height = 0;
    return GetRowHeight(row, height) == GRID_OK ? height : 0;
}

int GridCtrl::GetRowHeight(long row, int& height) const
{
    const GridSheetInfo& s = *m_sheet;
    if (row < -s.topHeadingRows || row >= s.numberRows)
        return GRID_ERROR;
    height = rowHeight(row);
    return GRID_OK;
}

int GridCtrl::SetDefaultRowHeight(int height)
{
    if (height < 1 || height > kMaxHeadingSize)
        return GRID_ERROR;
    m_sheet->defaultRowHeight = height;
    if (m_sheet->uniformRowHeights) {
        recalcLockedHeight();
        recalcMaxTopRow();
        recalcBottomRow();
        redrawAll();
    }
    return GRID_OK;
}

int GridCtrl::SetUniformRowHeights(bool uniform)
{
    GridSheetInfo& s = *m_sheet;
    if (uniform) {
        s.uniformRowHeights = true;
        std::vector<int>().swap(s.rowHeights);
    } else {
        // More rows than that keep no heights of their own.
        if (s.numberRows > kMaxPerRowHeights)
            return GRID_ERROR;
        try {
            s.rowHeights.assign(static_cast<std::size_t>(s.numberRows), s.defaultRowHeight);
        } catch (const std::bad_alloc&) {
            return GRID_ERROR;
        }
        s.uniformRowHeights = false;
    }
    recalcLockedHeight();
    recalcMaxTopRow();
    recalcBottomRow();
    redrawAll();
    return GRID_OK;
}

namespace {
// Scales the parts to a new total, rounded; parts of no size share it evenly.
void ScaleParts(std::vector<int>& parts, int total)
{
    const long long sum = std::accumulate(parts.begin(), parts.end(), 0LL);
    if (parts.empty())
        return;
    if (sum <= 0) {
        const int n = static_cast<int>(parts.size());
        for (int i = 0; i < n; ++i)
            parts[static_cast<std::size_t>(i)] = total / n + (i < total % n ? 1 : 0);
        return;
    }
    for (int& p : parts)
        p = static_cast<int>(std::lround(static_cast<double>(p) * total / static_cast<double>(sum)));
}
}  // namespace

int GridCtrl::SetTopHeadingRowCount(int count)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 1 || count > kMaxHeadingParts)
        return GRID_ERROR;
    s.topHeadingRowHeights.resize(static_cast<std::size_t>(count), s.defaultRowHeight);
    s.topHeadingRows = count;
    s.topHeadingHeight = std::accumulate(s.topHeadingRowHeights.begin(), s.topHeadingRowHeights.end(), 0);
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::SetTopHeadingRowHeight(int headingRow, int height)
{
    GridSheetInfo& s = *m_sheet;
    if (headingRow >= 0 || headingRow < -s.topHeadingRows)
        return GRID_ERROR;
    if (height < 0 || height > kMaxHeadingSize)
        return GRID_ERROR2;
    s.topHeadingRowHeights[static_cast<std::size_t>(-headingRow - 1)] = height;
    if (s.topHeadingRows == 1)
        s.topHeadingHeight = height;
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::GetTopHeadingRowHeight(int headingRow) const
{
    const GridSheetInfo& s = *m_sheet;
    if (headingRow >= 0 || headingRow < -s.topHeadingRows)
        return 0;
    return s.topHeadingRowHeights[static_cast<std::size_t>(-headingRow - 1)];
}

int GridCtrl::SetTopHeadingHeight(int height)
{
    GridSheetInfo& s = *m_sheet;
    if (height < 0 || height > kMaxHeadingSize)
        return GRID_ERROR;
    ScaleParts(s.topHeadingRowHeights, height);
    s.topHeadingHeight = height;
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::SetSideHeadingColumnCount(int count)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 1 || count > kMaxHeadingParts)
        return GRID_ERROR;
    s.sideHeadingColWidths.resize(static_cast<std::size_t>(count), s.defaultColumnWidth);
    s.sideHeadingCols = count;
    s.sideHeadingWidth = std::accumulate(s.sideHeadingColWidths.begin(), s.sideHeadingColWidths.end(), 0);
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::SetSideHeadingColumnWidth(int headingColumn, int width)
{
    GridSheetInfo& s = *m_sheet;
    if (headingColumn >= 0 || headingColumn < -s.sideHeadingCols)
        return GRID_ERROR;
    if (width < 0 || width > kMaxHeadingSize)
        return GRID_ERROR2;
    s.sideHeadingColWidths[static_cast<std::size_t>(-headingColumn - 1)] = width;
    if (s.sideHeadingCols == 1)
        s.sideHeadingWidth = width;
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::GetSideHeadingColumnWidth(int headingColumn) const
{
    const GridSheetInfo& s = *m_sheet;
    if (headingColumn >= 0 || headingColumn < -s.sideHeadingCols)
        return 0;
    return s.sideHeadingColWidths[static_cast<std::size_t>(-headingColumn - 1)];
}

int GridCtrl::SetSideHeadingWidth(int width)
{
    GridSheetInfo& s = *m_sheet;
    if (width < 0 || width > kMaxHeadingSize)
        return GRID_ERROR;
    ScaleParts(s.sideHeadingColWidths, width);
    s.sideHeadingWidth = width;
    AdjustComponentSizes();
    return GRID_OK;
}

int GridCtrl::SetLockedColumnCount(int count)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 0 || count > s.numberCols)
        return GRID_ERROR;
    s.lockedCols = count;
    s.leftCol = count;
    recalcLockedWidth();
    recalcMaxLeftColumn();
    recalcRightColumn();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::SetLockedRowCount(long count)
{
    GridSheetInfo& s = *m_sheet;
    if (count < 0 || count > s.numberRows)
        return GRID_ERROR;
    s.lockedRows = count;
    s.topRow = count;
    recalcLockedHeight();
    recalcMaxTopRow();
    recalcBottomRow();
    redrawAll();
    return GRID_OK;
}

int GridCtrl::SetSheetCount(int count)
{
    if (count < 1 || count > kMaxSheets)
        return GRID_ERROR;
    const int old = static_cast<int>(m_sheets.size());
    if (count < old)
        m_sheets.resize(static_cast<std::size_t>(count));
    if (m_currentSheet >= count)
        m_currentSheet = count - 1;
    m_sheet = m_sheets[static_cast<std::size_t>(m_currentSheet)].get();
    for (int i = old; i < count; ++i) {
        try {
            m_sheets.push_back(makeSheet());
        } catch (const std::bad_alloc&) {
            return GRID_ERROR;
        }
        // The new sheet is current while its owner sets it up.
        GridSheetInfo* keep = m_sheet;
        const int keepNumber = m_currentSheet;
        m_sheet = m_sheets.back().get();
        m_currentSheet = i;
        OnSheetCreated(i);
        m_sheet = keep;
        m_currentSheet = keepNumber;
    }
    return GRID_OK;
}

int GridCtrl::SelectSheet(int sheet, bool redraw)
{
    if (sheet < 0 || sheet >= static_cast<int>(m_sheets.size()))
        return GRID_ERROR;
    const int tabWidth = m_sheet->tabBarWidth;
    m_currentSheet = sheet;
    m_sheet = m_sheets[static_cast<std::size_t>(sheet)].get();
    m_sheet->tabBarWidth = tabWidth;
    m_sheet->previousTopRow = -1;
    m_sheet->previousLeftCol = -1;
    const bool update = m_sheet->updateEnabled;
    if (!redraw)
        m_sheet->updateEnabled = false;
    AdjustComponentSizes();
    m_sheet->updateEnabled = update;
    return GRID_OK;
}

// ---------------------------------------------------------------- geometry

void GridCtrl::recalcLockedWidth()
{
    GridSheetInfo& s = *m_sheet;
    s.lockedWidth = 0;
    for (int c = 0; c < s.lockedCols && c < s.numberCols; ++c)
        s.lockedWidth += s.columns[c].width;
}

void GridCtrl::recalcLockedHeight()
{
    GridSheetInfo& s = *m_sheet;
    s.lockedHeight = 0;
    for (long r = 0; r < s.lockedRows && r < s.numberRows; ++r)
        s.lockedHeight += rowHeight(r);
}

void GridCtrl::recalcMaxLeftColumn()
{
    GridSheetInfo& s = *m_sheet;
    const int room = s.paneWidth - s.lockedWidth;
    int c = s.numberCols - 1;
    if (s.paneWidth > 0 && c >= s.lockedCols) {
        int sum = s.columns[c].width;
        while (c - 1 >= s.lockedCols && sum + s.columns[c - 1].width <= room) {
            --c;
            sum += s.columns[c].width;
        }
    }
    s.maxLeftCol = std::max(c, s.lockedCols);
}

void GridCtrl::recalcMaxTopRow()
{
    GridSheetInfo& s = *m_sheet;
    const long room = s.paneHeight - s.lockedHeight;
    long r = s.numberRows - 1;
    if (s.paneHeight > 0 && r >= s.lockedRows) {
        if (s.uniformRowHeights) {
            r = s.numberRows - std::max(1L, room / s.defaultRowHeight);
        } else {
            long sum = rowHeight(r);
            while (r - 1 >= s.lockedRows && sum + rowHeight(r - 1) <= room) {
                --r;
                sum += rowHeight(r);
            }
        }
    }
    s.maxTopRow = std::max(r, s.lockedRows);
}

void GridCtrl::recalcRightColumn()
{
    GridSheetInfo& s = *m_sheet;
    const int room = s.paneWidth - s.lockedWidth;
    int c = s.leftCol;
    int sum = 0;
    while (c < s.numberCols && sum + s.columns[c].width <= room) {
        sum += s.columns[c].width;
        ++c;
    }
    s.rightCol = std::max(s.leftCol, c - 1);
}

void GridCtrl::recalcBottomRow()
{
    GridSheetInfo& s = *m_sheet;
    const long room = s.paneHeight - s.lockedHeight;
    long r = s.topRow;
    if (s.uniformRowHeights) {
        r = s.topRow + room / s.defaultRowHeight;
        r = std::min(r, s.numberRows);
    } else {
        long sum = 0;
        while (r < s.numberRows && sum + rowHeight(r) <= room) {
            sum += rowHeight(r);
            ++r;
        }
    }
    s.bottomRow = std::max(s.topRow, r - 1);
}

long GridCtrl::visibleRowCount()
{
    recalcBottomRow();
    return std::max(1L, m_sheet->bottomRow - m_sheet->topRow + 1);
}

int GridCtrl::visibleColumnCount()
{
    recalcRightColumn();
    return std::max(1, m_sheet->rightCol - m_sheet->leftCol + 1);
}

bool GridCtrl::rowShown(long row)
{
    const GridSheetInfo& s = *m_sheet;
    if (s.paneHeight <= 0 || row < s.lockedRows)
        return true;
    if (row < s.topRow)
        return false;
    recalcBottomRow();
    return row <= s.bottomRow;
}

bool GridCtrl::columnShown(int column)
{
    const GridSheetInfo& s = *m_sheet;
    if (s.paneWidth <= 0 || column < s.lockedCols)
        return true;
    if (column < s.leftCol)
        return false;
    recalcRightColumn();
    return column <= s.rightCol;
}

long GridCtrl::topRowShowing(long row)
{
    const GridSheetInfo& s = *m_sheet;
    if (rowShown(row))
        return s.topRow;
    if (row < s.topRow)
        return row;
    const long room = s.paneHeight - s.lockedHeight;
    long top = row;
    if (s.uniformRowHeights) {
        top = row - room / s.defaultRowHeight + 1;
    } else {
        long sum = rowHeight(row);
        while (top - 1 >= s.lockedRows && sum + rowHeight(top - 1) <= room) {
            --top;
            sum += rowHeight(top);
        }
    }
    return std::clamp(top, s.lockedRows, row);
}

int GridCtrl::leftColumnShowing(int column)
{
    const GridSheetInfo& s = *m_sheet;
    if (columnShown(column))
        return s.leftCol;
    if (column < s.leftCol)
        return column;
    const int room = s.paneWidth - s.lockedWidth;
    int left = column;
    int sum = s.columns[column].width;
    while (left - 1 >= s.lockedCols && sum + s.columns[left - 1].width <= room) {
        --left;
        sum += s.columns[left].width;
    }
    return std::clamp(left, s.lockedCols, column);
}

void GridCtrl::AdjustComponentSizes()
{
    GridSheetInfo& s = *m_sheet;
    const int w = m_clientWidth, h = m_clientHeight;
    int vs = s.vScrollWidth, hs = s.hScrollHeight, tab = s.tabBarWidth;
    const int side = s.sideHeadingWidth, top = s.topHeadingHeight;
    if (tab > w - side - 20)
        tab = std::max(0, w - side - 20);
    long long columnsWidth = 0;
    for (const auto& c : s.columns)
        columnsWidth += c.width;
    long long rowsHeight = 0;
    if (s.uniformRowHeights)
        rowsHeight = static_cast<long long>(s.numberRows) * s.defaultRowHeight;
    else
        for (int rh : s.rowHeights)
            rowsHeight += rh;
    const bool columnsFit = columnsWidth <= w - side - vs;
    const bool tabOpen = tab > 0;
    if (columnsFit && tabOpen)
        tab = w - vs + 3;
    if (rowsHeight <= h - top - hs)
        vs = 0;
    if (columnsFit && !tabOpen)
        hs = 0;
    s.vScrollRect = GridRect{w - vs, 0, w, h - hs};
    s.tabRect = GridRect{0, h - hs, std::min(tab, w - vs), h};
    s.hScrollRect = GridRect{s.tabRect.right, h - hs, w - vs, h};
    s.cornerRect = GridRect{0, 0, side, top};
    s.topHeadingRect = GridRect{side, 0, w - vs, top};
    s.sideHeadingRect = GridRect{0, top, side, h - hs};
    s.paneRect = GridRect{side, top, w - vs, h - hs};
    s.paneWidth = std::max(0, s.paneRect.Width());
    s.paneHeight = std::max(0, s.paneRect.Height());
    OnLayoutDone(s.paneRect, s.topHeadingRect, s.sideHeadingRect, s.cornerRect, s.tabRect, s.vScrollRect, s.hScrollRect);
    recalcMaxLeftColumn();
    recalcMaxTopRow();
    recalcRightColumn();
    recalcBottomRow();
    redrawAll();
}

int GridCtrl::GetCellRect(int column, long row, GridRect& rect)
{
    const GridSheetInfo& s = *m_sheet;
    int endColumn = column;
    long endRow = row;
    int c0 = column;
    long r0 = row;
    if (s.joinsEnabled && joinArea(column, row, c0, r0, endColumn, endRow)) {
        column = c0;
        row = r0;
    }
    auto columnX = [&](int c) {
        int x = 0;
        if (c < 0) {
            for (int k = -s.sideHeadingCols; k < c; ++k)
                x += s.sideHeadingColWidths[static_cast<std::size_t>(-k - 1)];
            return x;
        }
        if (c < s.lockedCols) {
            for (int k = 0; k < c; ++k)
                x += s.columns[k].width;
            return x;
        }
        x = s.lockedWidth;
        if (c >= s.leftCol)
            for (int k = s.leftCol; k < c && k < s.numberCols; ++k)
                x += s.columns[k].width;
        else
            for (int k = c; k < s.leftCol; ++k)
                x -= s.columns[k].width;
        return x;
    };
    auto rowY = [&](long r) -> long {
        long y = 0;
        if (r < 0) {
            for (long k = -s.topHeadingRows; k < r; ++k)
                y += rowHeight(k);
            return y;
        }
        if (r < s.lockedRows) {
            for (long k = 0; k < r; ++k)
                y += rowHeight(k);
            return y;
        }
        y = s.lockedHeight;
        if (s.uniformRowHeights)
            return y + (r - s.topRow) * s.defaultRowHeight;
        if (r >= s.topRow)
            for (long k = s.topRow; k < r; ++k)
                y += rowHeight(k);
        else
            for (long k = r; k < s.topRow; ++k)
                y -= rowHeight(k);
        return y;
    };
    rect.left = columnX(column);
    rect.top = static_cast<int>(rowY(row));
    rect.right = columnX(endColumn) + GetColumnWidth(endColumn);
    rect.bottom = static_cast<int>(rowY(endRow)) + rowHeight(endRow);
    return GRID_OK;
}

int GridCtrl::GetCellFromPoint(int x, int y, int& column, long& row)
{
    GridRect rect;
    return GetCellFromPoint(x, y, column, row, rect);
}

int GridCtrl::GetCellFromPoint(int x, int y, int& column, long& row, GridRect& rect)
{
    const GridSheetInfo& s = *m_sheet;
    if (x < 0 || y < 0 || x >= s.paneWidth || y >= s.paneHeight)
        return GRID_ERROR;
    int c = -1;
    int edge = 0;
    for (int k = 0; k < s.lockedCols && k < s.numberCols; ++k) {
        if (x < edge + s.columns[k].width) {
            c = k;
            break;
        }
        edge += s.columns[k].width;
    }
    if (c < 0) {
        edge = s.lockedWidth;
        for (int k = s.leftCol; k < s.numberCols; ++k) {
            if (x < edge + s.columns[k].width) {
                c = k;
                break;
            }
            edge += s.columns[k].width;
        }
    }
    long r = -1;
    long yEdge = 0;
    for (long k = 0; k < s.lockedRows && k < s.numberRows; ++k) {
        if (y < yEdge + rowHeight(k)) {
            r = k;
            break;
        }
        yEdge += rowHeight(k);
    }
    if (r < 0) {
        yEdge = s.lockedHeight;
        if (s.uniformRowHeights) {
            const long k = s.topRow + (y - yEdge) / s.defaultRowHeight;
            if (y >= yEdge && k < s.numberRows)
                r = k;
        } else {
            for (long k = s.topRow; k < s.numberRows; ++k) {
                if (y < yEdge + rowHeight(k)) {
                    r = k;
                    break;
                }
                yEdge += rowHeight(k);
            }
        }
    }
    if (c < 0 || r < 0)
        return GRID_ERROR;
    if (s.joinsEnabled)
        GetJoinOrigin(c, r);
    column = c;
    row = r;
    GetCellRect(c, r, rect);
    return GRID_OK;
}

// ---------------------------------------------------------------- moves

void GridCtrl::applyMove()
{
    GridSheetInfo& s = *m_sheet;
    if (!s.multipleSelection || m_edit.editing || !s.selection.IsOn()) {
        s.currentCol = s.targetCol;
        s.currentRow = s.targetRow;
    } else {
        int c = s.targetCol;
        long r = s.targetRow;
        int currentColumn = c;
        long currentRow = r;
        int cc = 0, cr = 0;
        redrawSelection();
        s.selection.OnMove(s.eventSource, s.eventFlags, c, static_cast<int>(r), cc, cr);
        redrawSelection();
        currentColumn = cc;
        currentRow = cr;
        s.currentCol = currentColumn;
        s.currentRow = currentRow;
    }
    GridDataSource* source = GetDataSource();
    const bool columnChanged = s.currentCol != s.previousCol;
    const bool rowChanged = s.currentRow != s.previousRow;
    if (columnChanged) {
        source->OnCurrentColumnChanged(s.previousCol, s.currentCol);
        OnCurrentColumnChanged(s.previousCol, s.currentCol);
    }
    if (rowChanged) {
        source->OnCurrentRowChanged(s.previousRow, s.currentRow);
        OnCurrentRowChanged(s.previousRow, s.currentRow);
    }
    if (columnChanged || rowChanged)
        OnCurrentCellChanged(s.previousCol, s.currentCol, s.previousRow, s.currentRow);
    const bool leftChanged = s.leftCol != s.previousLeftCol;
    const bool topChanged = s.topRow != s.previousTopRow;
    if (leftChanged)
        OnLeftColumnChanged(s.previousLeftCol, s.leftCol);
    if (topChanged)
        OnTopRowChanged(s.previousTopRow, s.topRow);
    if (columnChanged || rowChanged) {
        GridCell cell;
        if (s.previousCol >= 0 && s.previousRow >= 0) {
            GetCell(s.previousCol, s.previousRow, cell);
            GetCellType(s.previousCol, s.previousRow)->OnKillFocus(s.previousCol, s.previousRow, cell);
        }
        if (s.currentCol >= 0 && s.currentRow >= 0) {
            GetCell(s.currentCol, s.currentRow, cell);
            GetCellType(s.currentCol, s.currentRow)->OnSetFocus(s.currentCol, s.currentRow, cell);
        }
    }
    if ((leftChanged || topChanged) && s.currentCol >= 0 && s.currentRow >= 0) {
        GridCell cell;
        GetCell(s.currentCol, s.currentRow, cell);
        GetCellType(s.currentCol, s.currentRow)->OnScrolled(s.currentCol, s.currentRow, cell);
    }
    if (s.updateEnabled) {
        // A scroll lists no pane cells: the pane moves the pixels it shows and
        // draws what the move uncovered. The selection listed its areas itself.
        if (columnChanged || rowChanged) {
            const int lastColumn = std::max(0, s.numberCols - 1);
            auto addCell = [&](int c, long r) {
                if (c < 0 || r < 0)
                    return;
                if (s.wholeRowHighlight)
                    m_redraws.Cells().AddRange(0, static_cast<int>(r), lastColumn, static_cast<int>(r));
                else
                    m_redraws.Cells().AddCell(c, static_cast<int>(r));
            };
            addCell(s.previousCol, s.previousRow);
            addCell(s.currentCol, s.currentRow);
        }
        if (leftChanged || columnChanged)
            m_redraws.RedrawSection(GRID_SECTION_TOP_HEADING);
        if (topChanged || rowChanged)
            m_redraws.RedrawSection(GRID_SECTION_SIDE_HEADING);
        if (leftChanged || topChanged || columnChanged || rowChanged) {
            m_redraws.RedrawSection(GRID_SECTION_HSCROLL);
            m_redraws.RedrawSection(GRID_SECTION_VSCROLL);
        }
    }
    recalcRightColumn();
    recalcBottomRow();
    s.previousCol = s.currentCol;
    s.previousRow = s.currentRow;
    s.previousLeftCol = s.leftCol;
    s.previousTopRow = s.topRow;
}

int GridCtrl::MoveToRow(long row) { return moveRow(row, false); }
int GridCtrl::MoveToColumn(int column) { return moveColumn(column, false); }

namespace {
bool SelectionKept(const GridSheetInfo& s)
{
    return s.eventSource != GRID_INPUT_KEYBOARD || (s.eventFlags & (GRID_MK_SHIFT | GRID_MK_CONTROL)) != 0;
}
}  // namespace

int GridCtrl::moveRow(long row, bool)
{
    GridSheetInfo& s = *m_sheet;
    if (!SelectionKept(s) && s.selection.IsOn()) {
        redrawSelection();
        s.selection.ClearAll(s.currentCol, static_cast<int>(s.currentRow));
    }
    if (row == s.targetRow)
        return GRID_OK;
    if (row > s.numberRows - 1) {
        const long before = s.numberRows;
        const long past = row - (s.numberRows - 1);
        long added = 0;
        GetDataSource()->OnPastLastRow(before, past, added);
        OnPastLastRow(before, past, added);
        if (s.numberRows <= before)
            return GRID_ERROR;
        row = std::min(row, s.numberRows - 1);
    }
    if (row < 0)
        row = 0;
    if (s.numberRows <= 0)
        return GRID_ERROR;
    int sc = 0, ec = 0;
    long sr = 0, er = 0;
    if (s.joinsEnabled && s.targetCol >= 0 && joinArea(s.targetCol, row, sc, sr, ec, er)) {
        const long old = s.targetRow;
        if (row > old) {
            if (old < sr)
                row = sr;
            else
                row = er + 1 < s.numberRows ? er + 1 : old;
        } else {
            row = sr >= 2 ? sr - 1 : old;
        }
        if (row == s.targetRow)
            return GRID_OK;
    }
    const int column = s.targetCol;
    if (!OnCanChangeCurrent(column, s.targetRow, column, row))
        return GRID_ERROR2;
    const long top = topRowShowing(row);
    if (top != s.topRow && !OnCanScrollView(s.leftCol, s.leftCol, s.topRow, top))
        return GRID_ERROR2;
    s.targetRow = row;
    s.topRow = top;
    applyMove();
    return GRID_OK;
}

int GridCtrl::moveColumn(int column, bool)
{
    GridSheetInfo& s = *m_sheet;
    if (!SelectionKept(s) && s.selection.IsOn()) {
        redrawSelection();
        s.selection.ClearAll(s.currentCol, static_cast<int>(s.currentRow));
    }
    if (column == s.targetCol)
        return GRID_OK;
    if (column > s.numberCols - 1)
        return GRID_ERROR;
    if (column < 0)
        column = 0;
    if (s.numberCols <= 0)
        return GRID_ERROR;
    int sc = 0, ec = 0;
    long sr = 0, er = 0;
    if (s.joinsEnabled && s.targetRow >= 0 && joinArea(column, s.targetRow, sc, sr, ec, er)) {
        const int old = s.targetCol;
        if (column > old) {
            if (old < sc)
                column = sc;
            else
                column = ec + 1 < s.numberCols ? ec + 1 : old;
        } else {
            column = sc >= 2 ? sc - 1 : old;
        }
        if (column == s.targetCol)
            return GRID_OK;
    }
    const long row = s.targetRow;
    if (!OnCanChangeCurrent(s.targetCol, row, column, row) ||
        !GetDataSource()->OnCanChangeCurrent(s.targetCol, row, column, row))
        return GRID_ERROR2;
    const int left = leftColumnShowing(column);
    if (left != s.leftCol && !OnCanScrollView(s.leftCol, left, s.topRow, s.topRow))
        return GRID_ERROR2;
    s.targetCol = column;
    s.leftCol = left;
    applyMove();
    return GRID_OK;
}

int GridCtrl::MoveToCell(int column, long row)
{
    GridSheetInfo& s = *m_sheet;
    if (!SelectionKept(s) && s.selection.IsOn()) {
        redrawSelection();
        s.selection.ClearAll(s.currentCol, static_cast<int>(s.currentRow));
    }
    if (column < 0 || row < 0 || column >= s.numberCols || row >= s.numberRows)
        return GRID_ERROR2;
    if (s.joinsEnabled)
        GetJoinOrigin(column, row);
    if (column == s.targetCol && row == s.targetRow)
        return GRID_OK;
    if (!OnCanChangeCurrent(s.targetCol, s.targetRow, column, row) ||
        !GetDataSource()->OnCanChangeCurrent(s.targetCol, s.targetRow, column, row))
        return GRID_ERROR2;
    const long top = topRowShowing(row);
    const int left = leftColumnShowing(column);
    if ((top != s.topRow || left != s.leftCol) && !OnCanScrollView(s.leftCol, left, s.topRow, top))
        return GRID_ERROR2;
    s.targetCol = column;
    s.targetRow = row;
    s.topRow = top;
    s.leftCol = left;
    applyMove();
    return GRID_OK;
}

int GridCtrl::SetTopRow(long row)
{
    GridSheetInfo& s = *m_sheet;
    row = std::clamp(row, s.lockedRows, std::max(s.lockedRows, s.maxTopRow));
    if (row == s.topRow)
        return GRID_OK;
    if (!OnCanScrollView(s.leftCol, s.leftCol, s.topRow, row))
        return GRID_ERROR2;
    s.topRow = row;
    applyMove();
    return GRID_OK;
}

int GridCtrl::SetLeftColumn(int column)
{
    GridSheetInfo& s = *m_sheet;
    column = std::clamp(column, s.lockedCols, std::max(s.lockedCols, s.maxLeftCol));
    if (column == s.leftCol)
        return GRID_OK;
    if (!OnCanScrollView(s.leftCol, column, s.topRow, s.topRow))
        return GRID_ERROR2;
    s.leftCol = column;
    applyMove();
    return GRID_OK;
}

int GridCtrl::StepCurrentRow(int how)
{
    const GridSheetInfo& s = *m_sheet;
    switch (how) {
    case GRID_STEP_BACK: return MoveToRow(s.targetRow - 1);
    case GRID_STEP_FORWARD: return MoveToRow(s.targetRow + 1);
    case GRID_STEP_PAGE_BACK: return MoveToRow(s.targetRow - visibleRowCount());
    case GRID_STEP_PAGE_FORWARD: return MoveToRow(std::min(s.targetRow + visibleRowCount(), s.numberRows - 1));
    case GRID_STEP_FIRST: return MoveToRow(0);
    case GRID_STEP_LAST: return MoveToRow(s.numberRows - 1);
    default: return GRID_OK;
    }
}

int GridCtrl::StepCurrentColumn(int how)
{
    const GridSheetInfo& s = *m_sheet;
    switch (how) {
    case GRID_STEP_BACK: return MoveToColumn(s.targetCol - 1);
    case GRID_STEP_FORWARD: return MoveToColumn(s.targetCol + 1);
    case GRID_STEP_PAGE_BACK: return MoveToColumn(s.targetCol - visibleColumnCount());
    case GRID_STEP_PAGE_FORWARD: return MoveToColumn(std::min(s.targetCol + visibleColumnCount(), s.numberCols - 1));
    case GRID_STEP_FIRST: return MoveToColumn(0);
    case GRID_STEP_LAST: return MoveToColumn(s.numberCols - 1);
    default: return GRID_OK;
    }
}

int GridCtrl::StepTopRow(int how)
{
    const GridSheetInfo& s = *m_sheet;
    long row = s.topRow;
    switch (how) {
    case GRID_STEP_BACK:
        --row;
        while (row > s.lockedRows && rowHeight(row) == 0)
            --row;
        break;
    case GRID_STEP_FORWARD:
        ++row;
        while (row < s.maxTopRow && rowHeight(row) == 0)
            ++row;
        break;
    case GRID_STEP_PAGE_BACK: row -= visibleRowCount(); break;
    case GRID_STEP_PAGE_FORWARD: row += visibleRowCount(); break;
    case GRID_STEP_FIRST: row = s.lockedRows; break;
    case GRID_STEP_LAST: row = s.maxTopRow; break;
    default: return GRID_OK;
    }
    return SetTopRow(row);
}

int GridCtrl::StepLeftColumn(int how)
{
    const GridSheetInfo& s = *m_sheet;
    int column = s.leftCol;
    switch (how) {
    case GRID_STEP_BACK: --column; break;
    case GRID_STEP_FORWARD: ++column; break;
    case GRID_STEP_PAGE_BACK: column -= visibleColumnCount(); break;
    case GRID_STEP_PAGE_FORWARD: column += visibleColumnCount(); break;
    case GRID_STEP_FIRST: column = s.lockedCols; break;
    case GRID_STEP_LAST: column = s.maxLeftCol; break;
    default: return GRID_OK;
    }
    return SetLeftColumn(column);
}

// ---------------------------------------------------------------- modes

int GridCtrl::SetCurrentCellStyle(int mode)
{
    if (mode < 0 || mode > 3)
        return GRID_ERROR;
    m_sheet->currentCellMode = mode;
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::SetWholeRowHighlight(bool on, int clipping)
{
    GridSheetInfo& s = *m_sheet;
    s.wholeRowHighlight = on;
    if (on)
        s.focusFrameClip = clipping;
    if (s.selection.IsOn())
        s.selection.SetMode(on ? GridMultiSelect::kModeCells | GridMultiSelect::kModeWholeRows : GridMultiSelect::kModeCells);
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::EnableMultipleSelection(bool on)
{
    GridSheetInfo& s = *m_sheet;
    s.multipleSelection = on;
    if (!on)
        s.selection.SetMode(GridMultiSelect::kModeOff);
    else
        s.selection.SetMode(s.wholeRowHighlight ? GridMultiSelect::kModeCells | GridMultiSelect::kModeWholeRows
                                                : GridMultiSelect::kModeCells);
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::SelectRange(int startColumn, long startRow, int endColumn, long endRow)
{
    GridSheetInfo& s = *m_sheet;
    if (!s.selection.IsOn())
        return GRID_OK;
    s.selection.SelectRange(startColumn, static_cast<int>(startRow), endColumn, static_cast<int>(endRow));
    if (endColumn >= 0 && endColumn < s.numberCols && endRow >= 0 && endRow < s.numberRows) {
        s.targetCol = endColumn;
        s.targetRow = endRow;
        s.topRow = topRowShowing(endRow);
        s.leftCol = leftColumnShowing(endColumn);
        // The range is the selection: the move itself must not reselect.
        const bool multiple = s.multipleSelection;
        s.multipleSelection = false;
        applyMove();
        s.multipleSelection = multiple;
    }
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::EnableUpdate(bool on)
{
    m_sheet->updateEnabled = on;
    if (on)
        m_redraws.RedrawAll();
    return GRID_OK;
}

int GridCtrl::EnableJoins(bool on)
{
    m_sheet->joinsEnabled = on;
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::EnableTextOverlap(bool on)
{
    m_sheet->textOverlap = on;
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::EnableGridLines(bool on)
{
    m_sheet->gridLines = on;
    redrawSection(GRID_SECTION_PANE);
    return GRID_OK;
}

int GridCtrl::EnableHeadingFlag(bool on)
{
    m_sheet->headingFlag = on;
    return GRID_OK;
}

int GridCtrl::SetEdgeWidth(int pixels)
{
    if (pixels < 1 || pixels > 16)
        return GRID_ERROR;
    m_sheet->edgeWidth = pixels;
    redrawAll();
    return GRID_OK;
}

int GridCtrl::SetBallisticMode(int mode, int delayMs)
{
    if (mode < 0 || mode > 8 || delayMs < 0)
        return GRID_ERROR;
    m_sheet->ballisticMode = mode;
    m_sheet->ballisticDelay = delayMs;
    return GRID_OK;
}

int GridCtrl::SetBallisticKeyMode(int mode, int delayMs)
{
    if (mode < 0 || delayMs < 0)
        return GRID_ERROR;
    m_sheet->ballisticKeyMode = mode;
    m_sheet->ballisticKeyDelay = delayMs;
    return GRID_OK;
}

int GridCtrl::SetVScrollMode(int mode)
{
    if (mode < 0 || mode > 2)
        return GRID_ERROR;
    m_sheet->vScrollMode = mode;
    redrawSection(GRID_SECTION_VSCROLL);
    return GRID_OK;
}

int GridCtrl::SetHScrollMode(int mode)
{
    if (mode < 0 || mode > 1)
        return GRID_ERROR;
    m_sheet->hScrollMode = mode;
    return GRID_OK;
}

int GridCtrl::SetUserSizingMode(int mode)
{
    if (mode < 0 || mode > 2)
        return GRID_ERROR;
    m_sheet->userSizing = mode;
    return GRID_OK;
}

int GridCtrl::EnableColumnMoving(bool on)
{
    m_sheet->columnMoving = on;
    return GRID_OK;
}

int GridCtrl::EnableBestFitOnDoubleClick(bool on)
{
    m_sheet->bestFitOnDoubleClick = on;
    return GRID_OK;
}

int GridCtrl::EnableThumbHints(bool vertical, bool horizontal)
{
    m_sheet->vThumbHints = vertical;
    m_sheet->hThumbHints = horizontal;
    return GRID_OK;
}

int GridCtrl::EnableCellTips(bool on)
{
    m_sheet->cellTipsEnabled = on;
    return GRID_OK;
}

int GridCtrl::FitColumnsToContent(int firstColumn, int lastColumn, long rows, int flags)
{
    GridSheetInfo& s = *m_sheet;
    if (firstColumn < -s.sideHeadingCols)
        return GRID_ERROR;
    if (lastColumn >= s.numberCols)
        return GRID_ERROR2;
    if (lastColumn < firstColumn)
        return GRID_ERROR3;
    std::vector<int> widest(static_cast<std::size_t>(lastColumn - firstColumn + 1), 3);
    GridCell cell;
    auto measureRow = [&](long row) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            GetCell(c, row, cell);
            if (cell.IsPropertySet(GRID_CELL_JOIN))
                continue;
            GridSize size;
            GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0)
                ->MeasureCell(*m_metrics, size, cell);
            int& w = widest[static_cast<std::size_t>(c - firstColumn)];
            w = std::max(w, size.cx);
        }
    };
    if (flags & 1)
        for (long r = -s.topHeadingRows; r < 0; ++r)
            measureRow(r);
    long measured = 0;
    const long limitRows = rows > 0 ? rows : s.numberRows;
    for (long r = 0; r < s.lockedRows && r < s.numberRows && measured < limitRows; ++r, ++measured)
        measureRow(r);
    for (long r = std::max(s.topRow, s.lockedRows); r < s.numberRows && measured < limitRows; ++r, ++measured)
        measureRow(r);
    const int limit = s.paneWidth > 0 ? s.paneWidth - s.vScrollWidth : kNoWidthFitLimit;
    bool sideChanged = false;
    for (int c = firstColumn; c <= lastColumn; ++c) {
        const int want = widest[static_cast<std::size_t>(c - firstColumn)] + 2;
        const int width = want <= limit ? want : limit;
        if (c >= 0) {
            s.columns[c].width = std::max(0, width);
        } else {
            s.sideHeadingColWidths[static_cast<std::size_t>(-c - 1)] = std::clamp(width, 0, kMaxHeadingSize);
            sideChanged = true;
        }
    }
    if (sideChanged)
        s.sideHeadingWidth = std::accumulate(s.sideHeadingColWidths.begin(), s.sideHeadingColWidths.end(), 0);
    recalcLockedWidth();
    AdjustComponentSizes();
    return GRID_OK;
}

// ---------------------------------------------------------------- fonts, bitmaps, menus

int GridCtrl::AddFont(const std::wstring& faceName, int height, int weight)
{
    GridFontDescription d;
    d.faceName = faceName;
    d.height = height;
    d.weight = weight;
    return AddFontFromDescription(std::move(d));
}

int GridCtrl::AddFontFromDescription(GridFontDescription d)
{
    if (d.faceName.size() >= 32)
        d.faceName.clear();
    for (int i = 0; i < m_fonts.GetCount(); ++i) {
        GridFont* f = m_fonts.GetPointer(i);
        if (!f)
            continue;
        const GridFontDescription& e = f->description;
        if (e.height == d.height && e.width == d.width && e.escapement == d.escapement &&
            e.orientation == d.orientation && e.weight == d.weight && e.italic == d.italic &&
            e.underline == d.underline && e.faceName == d.faceName) {
            ++f->references;
            return i;
        }
    }
    try {
        auto font = std::make_unique<GridFont>();
        font->description = std::move(d);
        const int index = m_fonts.AddPointer(font.get());
        if (index < 0)
            return -1;
        m_fontStore.push_back(std::move(font));
        return index;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

const GridFont* GridCtrl::GetFont(int index) const { return m_fonts.GetPointer(index); }

int GridCtrl::GetFontReferences(int index) const
{
    const GridFont* f = m_fonts.GetPointer(index);
    return f ? f->references : 0;
}

int GridCtrl::SetDefaultFont(const GridFont* font)
{
    if (!font)
        return GRID_ERROR;
    m_sheet->defaultFont = font;
    redrawAll();
    return GRID_OK;
}

int GridCtrl::SetDefaultFont(int index) { return SetDefaultFont(GetFont(index)); }

int GridCtrl::AddBitmap(int width, int height)
{
    try {
        auto bitmap = std::make_unique<GridBitmap>(GridBitmap{width, height});
        const int index = m_bitmaps.AddPointer(bitmap.get());
        if (index < 0)
            return -1;
        m_bitmapStore.push_back(std::move(bitmap));
        return index;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

const GridBitmap* GridCtrl::GetBitmap(int index) const { return m_bitmaps.GetPointer(index); }

int GridCtrl::EnablePopupMenu(bool on)
{
    m_sheet->popupMenuEnabled = on;
    return GRID_OK;
}

int GridCtrl::ShowPopupMenu(int column, long row, GridPoint point, int section)
{
    if (!m_sheet->popupMenuEnabled)
        return GRID_ERROR;
    if (m_sheet->joinsEnabled && column >= 0 && row >= 0)
        GetJoinOrigin(column, row);
    if (!OnMenuOpening(column, row, section))
        return GRID_ERROR2;
    m_menu = GridMenuContext{column, row, section, point, true};
    return GRID_OK;
}

bool GridCtrl::OnMenuCommand(int command)
{
    if (command < 1000 || !m_menu.open)
        return false;
    m_menu.open = false;
    OnMenuChosen(m_menu.column, m_menu.row, m_menu.section, command);
    return true;
}

// ---------------------------------------------------------------- editing

int GridCtrl::StartEdit(int column, long row, unsigned firstChar)
{
    GridSheetInfo& s = *m_sheet;
    if (m_edit.editing)
        return GRID_ERROR;
    if (s.selection.IsOn()) {
        s.selection.ClearAll(s.currentCol, static_cast<int>(s.currentRow));
        redrawSection(GRID_SECTION_PANE);
    }
    const bool heading = column < 0 || row < 0;
    if (!heading && MoveToCell(column, row) != GRID_OK)
        return GRID_ERROR2;
    if (!heading) {
        column = s.currentCol;
        row = s.currentRow;
    }
    GridCell cell;
    GetCell(column, row, cell);
    GridCellType* type = GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
    if (!type->CanEdit() || cell.GetReadOnly() == 1)
        return GRID_ERROR;
    GridRect rect;
    GetCellRect(column, row, rect);
    rect.right -= 1;
    rect.bottom -= 1;
    type->GetEditRect(rect);
    int editId = cell.IsPropertySet(GRID_CELL_MASK) ? GRID_MASK_EDIT_ID : GRID_EDIT_ID;
    if (!GetDataSource(column)->OnEditBegin(column, row, editId) || !OnEditBegin(column, row, editId))
        return GRID_ERROR;
    m_edit = GridEditState{true, column, row, editId, rect, cell.GetText(),
                           cell.GetFont() ? cell.GetFont() : s.defaultFont, firstChar,
                           heading ? (column < 0 ? GRID_SECTION_SIDE_HEADING : GRID_SECTION_TOP_HEADING) : GRID_SECTION_PANE};
    return GRID_OK;
}

int GridCtrl::FinishEdit(const std::wstring& text, bool cancel, bool continueEditing, int nextColumn, long nextRow)
{
    GridSheetInfo& s = *m_sheet;
    if (!m_edit.editing)
        return GRID_ERROR2;
    const int column = m_edit.column;
    const long row = m_edit.row;
    if (!GetDataSource(column)->OnEditEnd(column, row, m_edit.editId, text, cancel) ||
        !OnEditEnd(column, row, m_edit.editId, text, cancel))
        return GRID_ERROR;
    const int section = m_edit.section;
    m_edit.editing = false;
    if (!cancel) {
        SetCellText(column, row, text);
        RedrawCell(column, row);
        const int width = m_metrics->TextExtent(m_edit.font, text).cx + s.textMargin;
        if (column >= 0 && width > GetColumnWidth(column))
            redrawSection(GRID_SECTION_PANE);
    }
    if (!continueEditing || section != GRID_SECTION_PANE || s.numberCols <= 0 || s.numberRows <= 0)
        return GRID_OK;
    // The next cell, joins skipped, wrapping at the ends of rows and of the sheet.
    int c = column;
    long r = row;
    int sc = 0, ec = 0;
    long sr = 0, er = 0;
    if (s.joinsEnabled && joinArea(column, row, sc, sr, ec, er)) {
        if (nextColumn > 0)
            c = ec;
        else if (nextColumn < 0)
            c = sc;
        if (nextRow > 0)
            r = er;
        else if (nextRow < 0)
            r = sr;
    }
    c += nextColumn;
    r += nextRow;
    // Each wraps on its own: past the last column is the first of the same row.
    if (c >= s.numberCols)
        c = 0;
    else if (c < 0)
        c = s.numberCols - 1;
    if (r >= s.numberRows)
        r = 0;
    else if (r < 0)
        r = s.numberRows - 1;
    if (s.joinsEnabled)
        GetJoinOrigin(c, r);
    if (!GetDataSource(column)->OnEditMoveOn(column, row, c, r) || !OnEditMoveOn(column, row, c, r))
        return GRID_OK;
    StartEdit(c, r);
    return GRID_OK;
}

// ---------------------------------------------------------------- find and replace

bool GridCtrl::cellMatches(const std::wstring& text, const GridFindRequest& request, int flags) const
{
    if (text.empty())
        return false;
    if (!(flags & GRID_FIND_PARTIAL))
        return kirva::CompareNoCase(text, request.findText) == 0;
    if (request.findText.empty())
        return false;
    if (flags & GRID_FIND_IGNORE_CASE) {
        CStdStr a(text), b(request.findText);
        return a.MakeUpper().find(b.MakeUpper()) != std::wstring::npos;
    }
    return text.find(request.findText) != std::wstring::npos;
}

int GridCtrl::replaceInCell(int column, long row, const GridFindRequest& request, int flags)
{
    const std::wstring text = GetCellText(column, row);
    if (!cellMatches(text, request, flags))
        return GRID_ERROR;
    std::wstring replaced;
    if (!(flags & GRID_FIND_PARTIAL)) {
        replaced = request.replaceText;
    } else {
        // Every occurrence in the cell; each search resumes after the text put in,
        // so a replacement holding the search text is not replaced again.
        std::wstring haystack = text, needle = request.findText;
        if (flags & GRID_FIND_IGNORE_CASE) {
            CStdStr h(haystack), n(needle);
            haystack = h.MakeUpper();
            needle = n.MakeUpper();
        }
        std::size_t from = 0;
        for (std::size_t at = haystack.find(needle); at != std::wstring::npos; at = haystack.find(needle, from)) {
            replaced.append(text, from, at - from);
            replaced.append(request.replaceText);
            from = at + needle.size();
        }
        replaced.append(text, from, std::wstring::npos);
    }
    SetCellText(column, row, replaced);
    RedrawCell(column, row);
    return GRID_OK;
}

int GridCtrl::FindReplace(const GridFindRequest& request)
{
    GridSheetInfo& s = *m_sheet;
    int flags = 0;
    if (!request.matchCase)
        flags |= GRID_FIND_IGNORE_CASE;
    if (!request.wholeWord)
        flags |= GRID_FIND_PARTIAL;
    if (!request.down)
        flags |= GRID_FIND_UP;
    if (m_findAllColumns)
        flags |= GRID_FIND_ALL_COLUMNS;
    const bool replacing = request.replace || request.replaceAll;
    std::set<std::pair<int, long>> done;
    auto visited = [&](int c, long r) { return done.count(std::make_pair(c, r)) != 0; };
    bool replacedAny = false;
    if (replacing && s.currentCol >= 0 && s.currentRow >= 0 &&
        replaceInCell(s.currentCol, s.currentRow, request, flags) == GRID_OK) {
        done.emplace(GetDataColumn(s.currentCol), s.currentRow);
        replacedAny = true;
    }
    auto viewColumn = [&](int dataColumn) {
        for (int c = 0; c < s.numberCols; ++c)
            if (s.columns[c].dataColumn == dataColumn)
                return c;
        return dataColumn;
    };
    GridDataSource* source = GetDataSource();
    int column = s.currentCol >= 0 ? GetDataColumn(s.currentCol) : (m_findAllColumns ? -1 : 0);
    long row = s.currentRow;
    if (source->FindNext(request.findText, column, row, flags) != 0) {
        if (!replacedAny)
            ShowMessage(L"Item not found", L"Not Found");
        return replacedAny ? GRID_OK : GRID_ERROR;
    }
    MoveToCell(viewColumn(column), row);
    if (!request.replaceAll)
        return GRID_OK;
    // Replace-all ends when the search comes back to a cell it has replaced.
    while (!visited(column, row)) {
        done.emplace(column, row);
        replaceInCell(viewColumn(column), row, request, flags);
        if (source->FindNext(request.findText, column, row, flags) != 0)
            break;
        if (!visited(column, row))
            MoveToCell(viewColumn(column), row);
    }
    return GRID_OK;
}

void GridCtrl::SystemColoursChanged()
{
    for (int i = 0; i < m_cellTypes.GetCount(); ++i)
        if (GridCellType* type = m_cellTypes.GetPointer(i))
            type->OnSystemColoursChanged();
    for (auto& sheet : m_sheets)
        sheet->headingDefault.SetBackColour(GridSysColours().buttonFace);
    redrawAll();
}

long GridCtrl::SendCellTypeMessage(int typeIndex, long parameter)
{
    return GetCellTypeByIndex(typeIndex)->OnMessage(parameter);
}

// ---------------------------------------------------------------- printing

int GridCtrl::PrintSetOption(int option, long value) { return m_print->PrintSetOption(option, value); }
int GridCtrl::PrintGetOption(int option, long& value) const { return m_print->PrintGetOption(option, value); }

}  // namespace kirva::desktop
