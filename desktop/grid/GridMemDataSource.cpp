#include "desktop/grid/GridMemDataSource.h"

#include "desktop/grid/GridCtrl.h"
#include "platform/core/StdStr.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kirva::desktop {

namespace {

std::wstring Upper(const std::wstring& text)
{
    CStdStr u(text);
    u.MakeUpper();
    return std::move(static_cast<std::wstring&>(u));
}

}  // namespace

int GridMemDataSource::rowCount() const { return m_grid ? static_cast<int>(m_grid->GetRowCount()) : static_cast<int>(m_rowsLast + 1); }

int GridMemDataSource::columnCount() const
{
    if (m_grid)
        return m_grid->GetColumnCount();
    int last = -1;
    for (const auto& [r, row] : m_rows)
        last = std::max(last, row.last);
    return last + 1;
}

bool GridMemDataSource::HasRowRecord(long row) const { return m_rowsFirst <= m_rowsLast && row >= m_rowsFirst && row <= m_rowsLast; }

GridMemDataSource::Row* GridMemDataSource::rowAt(long row) const
{
    auto& rows = const_cast<std::map<long, Row>&>(m_rows);
    if (m_cursorValid) {
        if (m_cursor->first == row)
            return &m_cursor->second;
        auto next = std::next(m_cursor);
        if (next != rows.end() && next->first == row) {
            m_cursor = next;
            return &next->second;
        }
        if (next == rows.end() || next->first > row) {
            // Between the cursor and the next row kept: no cells stored there.
            if (row > m_cursor->first)
                return nullptr;
        }
    }
    auto it = rows.find(row);
    if (it == rows.end())
        return nullptr;
    m_cursor = it;
    m_cursorValid = true;
    return &it->second;
}

bool GridMemDataSource::HasCellRecord(int column, long row) const
{
    const Row* r = rowAt(row);
    return r && r->first <= r->last && column >= r->first && column <= r->last;
}

bool GridMemDataSource::HasCell(int column, long row) const
{
    const Row* r = rowAt(row);
    return r && r->cells.count(column) != 0;
}

GridMemDataSource::Row& GridMemDataSource::makeRow(long row)
{
    // The first record made is row 0; the records between it and the one
    // written come into being with it, in either direction.
    if (m_rowsFirst > m_rowsLast) {
        m_rowsFirst = std::min(0L, row);
        m_rowsLast = std::max(0L, row);
    } else {
        m_rowsFirst = std::min(m_rowsFirst, row);
        m_rowsLast = std::max(m_rowsLast, row);
    }
    if (Row* existing = rowAt(row))
        return *existing;
    auto it = !m_rows.empty() && row > m_rows.rbegin()->first ? m_rows.emplace_hint(m_rows.end(), row, Row{})
                                                             : m_rows.try_emplace(row).first;
    m_cursor = it;
    m_cursorValid = true;
    return it->second;
}

long GridMemDataSource::GetLastRow() { return m_rowsFirst <= m_rowsLast ? m_rowsLast : 0; }

int GridMemDataSource::InsertRow(long row)
{
    resetCursor();
    if (!HasRowRecord(row))
        return 1;
    // Rows from the given one move away from row 0 by one.
    std::map<long, Row> moved;
    for (auto& [r, data] : m_rows) {
        long to = r;
        if (row >= 0 && r >= row)
            to = r + 1;
        else if (row < 0 && r <= row)
            to = r - 1;
        moved.emplace(to, std::move(data));
    }
    m_rows = std::move(moved);
    if (row >= 0)
        ++m_rowsLast;
    else
        --m_rowsFirst;
    return 0;
}

int GridMemDataSource::DeleteRow(long row)
{
    resetCursor();
    if (!HasRowRecord(row))
        return 0;
    std::map<long, Row> moved;
    for (auto& [r, data] : m_rows) {
        if (r == row)
            continue;
        long to = r;
        if (row >= 0 && r > row)
            to = r - 1;
        else if (row < 0 && r < row)
            to = r + 1;
        moved.emplace(to, std::move(data));
    }
    m_rows = std::move(moved);
    if (row >= 0)
        --m_rowsLast;
    else
        ++m_rowsFirst;
    if (m_rowsFirst > m_rowsLast) {
        m_rowsFirst = 0;
        m_rowsLast = -1;
    }
    return 0;
}

int GridMemDataSource::InsertColumn(int column)
{
    for (auto& [r, row] : m_rows) {
        if (row.first > row.last || column < row.first || column > row.last || column < 0)
            continue;
        std::map<int, GridCell> moved;
        for (auto& [c, cell] : row.cells)
            moved.emplace(c >= column ? c + 1 : c, std::move(cell));
        row.cells = std::move(moved);
        ++row.last;
    }
    if (m_grid)
        m_grid->ShiftDataColumns(column, 1);
    return 0;
}

int GridMemDataSource::RemoveColumn(int column)
{
    for (auto& [r, row] : m_rows) {
        if (row.first > row.last || column < row.first || column > row.last || column < 0)
            continue;
        row.cells.erase(column);
        if (column == row.last)
            continue;  // the row's last record stays, emptied
        std::map<int, GridCell> moved;
        for (auto& [c, cell] : row.cells)
            moved.emplace(c > column ? c - 1 : c, std::move(cell));
        row.cells = std::move(moved);
        --row.last;
    }
    if (m_grid)
        m_grid->ShiftDataColumns(column, -1);
    return 0;
}

int GridMemDataSource::DeleteCell(int column, long row)
{
    Row* r = rowAt(row);
    if (!r || column < r->first || column > r->last)
        return 1;
    r->cells.erase(column);
    return 0;
}

int GridMemDataSource::DeleteAll()
{
    resetCursor();
    m_rows.clear();
    m_rowsFirst = 0;
    m_rowsLast = -1;
    return 0;
}

int GridMemDataSource::GetCell(int column, long row, GridCell& cell)
{
    const Row* r = rowAt(row);
    if (!r)
        return 1;
    auto it = r->cells.find(column);
    if (it == r->cells.end())
        return 1;
    // Stored properties go over the defaults the caller filled in.
    cell.AddInfoFrom(it->second);
    return 0;
}

template <class Cell>
int GridMemDataSource::storeCell(int column, long row, Cell&& cell)
{
    Row& r = makeRow(row);
    if (r.first > r.last) {
        r.first = std::min(0, column);
        r.last = std::max(0, column);
    } else {
        r.first = std::min(r.first, column);
        r.last = std::max(r.last, column);
    }
    if (r.cells.empty() || column > r.cells.rbegin()->first) {
        r.cells.emplace_hint(r.cells.end(), column, std::forward<Cell>(cell));
        return 0;
    }
    auto [it, added] = r.cells.try_emplace(column, std::forward<Cell>(cell));
    if (!added)
        it->second = std::forward<Cell>(cell);
    return 0;
}

int GridMemDataSource::SetCell(int column, long row, const GridCell& cell) { return storeCell(column, row, cell); }
int GridMemDataSource::SetCell(int column, long row, GridCell&& cell) { return storeCell(column, row, std::move(cell)); }

int GridMemDataSource::FindFirst(const std::wstring& text, int& column, long& row, int flags)
{
    if (flags & GRID_FIND_ALL_COLUMNS) {
        column = -1;
        row = 0;
    } else {
        row = -1;
    }
    return FindNext(text, column, row, flags);
}

int GridMemDataSource::FindNext(const std::wstring& text, int& column, long& row, int flags)
{
    const long rows = rowCount();
    const int columns = columnCount();
    if (rows <= 0 || columns <= 0)
        return 1;
    const bool across = (flags & GRID_FIND_ALL_COLUMNS) != 0;
    const bool partial = (flags & GRID_FIND_PARTIAL) != 0;
    const bool ignoreCase = (flags & GRID_FIND_IGNORE_CASE) != 0;
    const int step = (flags & GRID_FIND_UP) ? -1 : 1;
    const std::wstring wanted = partial && ignoreCase ? Upper(text) : text;

    int c = column;
    long r = row;
    long rowSteps = 0;
    auto stepRow = [&] {
        r += step;
        if (r >= rows)
            r = 0;
        else if (r < 0)
            r = rows - 1;
        ++rowSteps;
    };
    auto stepCell = [&] {
        if (!across) {
            stepRow();
            return;
        }
        c += step;
        if (c >= columns) {
            c = 0;
            stepRow();
        } else if (c < 0) {
            c = columns - 1;
            stepRow();
        }
    };
    auto matches = [&](const std::wstring& cellText) {
        if (!partial)
            return kirva::CompareNoCase(cellText, text) == 0;
        if (ignoreCase)
            return Upper(cellText).find(wanted) != std::wstring::npos;
        return cellText.find(wanted) != std::wstring::npos;
    };

    const Row* record = nullptr;
    long recordRow = std::numeric_limits<long>::min();
    // The row's cells are walked in order, so the next column is one step on.
    std::map<int, GridCell>::const_iterator cellIt;
    const Row* cellRow = nullptr;
    auto cellAt = [&](const Row& row, int c) -> const GridCell* {
        const auto& cells = row.cells;
        if (cellRow != &row) {
            cellRow = &row;
            cellIt = cells.begin();
        }
        if (cellIt != cells.end()) {
            if (cellIt->first == c)
                return &cellIt->second;
            auto next = std::next(cellIt);
            if (next != cells.end() && next->first == c) {
                cellIt = next;
                return &next->second;
            }
        }
        auto found = cells.find(c);
        if (found == cells.end())
            return nullptr;
        cellIt = found;
        return &found->second;
    };
    stepCell();
    // Every row once, and the starting row a second time for the cells before the start.
    while (rowSteps <= rows + 1) {
        if (r != recordRow) {
            record = HasRowRecord(r) ? rowAt(r) : nullptr;
            recordRow = r;
        }
        if (!record) {
            // Nothing stored in this row: on to the next.
            if (across)
                c = step > 0 ? 0 : columns - 1;
            stepRow();
            continue;
        }
        const GridCell* cell = cellAt(*record, c);
        if (cell && !cell->GetText().empty() && matches(cell->GetText())) {
            column = c;
            row = r;
            return 0;
        }
        stepCell();
    }
    return 1;
}

int GridMemDataSource::SortRows(int column, int flags) { return SortRows(&column, 1, flags); }

int GridMemDataSource::SortRows(const int* columns, int count, int flags)
{
    if (!columns || count <= 0 || m_rowsLast < 0)
        return count <= 0 || !columns ? 1 : 0;
    const long n = m_rowsLast + 1;
    static const GridCell empty;
    // Keys: the stored cell of each sort column, an empty cell where none is.
    std::vector<const GridCell*> keys(static_cast<std::size_t>(n) * static_cast<std::size_t>(count), &empty);
    for (auto& [r, row] : m_rows) {
        if (r < 0)
            continue;
        for (int k = 0; k < count; ++k) {
            auto it = row.cells.find(columns[k]);
            if (it != row.cells.end())
                keys[static_cast<std::size_t>(r) * count + k] = &it->second;
        }
    }
    std::vector<long> order(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    GridCtrl* grid = m_grid;
    auto compare = [&](const GridCell* a, const GridCell* b) {
        return grid ? grid->OnCompareCells(a, b, flags) : GridCtrl::CompareCells(a, b, flags);
    };
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        const GridCell* const* ka = &keys[static_cast<std::size_t>(a) * count];
        const GridCell* const* kb = &keys[static_cast<std::size_t>(b) * count];
        for (int k = 0; k < count; ++k) {
            const int d = compare(ka[k], kb[k]);
            if (d != 0)
                return d < 0;
        }
        return false;
    });
    keys.clear();
    // Relink: heading rows stay where they are; the others are taken out in
    // one pass and put back in their sorted order.
    resetCursor();
    std::map<long, Row> sorted;
    std::vector<std::map<long, Row>::node_type> nodes(static_cast<std::size_t>(n));
    while (!m_rows.empty()) {
        auto node = m_rows.extract(m_rows.begin());
        if (node.key() < 0)
            sorted.insert(sorted.end(), std::move(node));
        else if (node.key() < n)
            nodes[static_cast<std::size_t>(node.key())] = std::move(node);
    }
    for (long i = 0; i < n; ++i) {
        auto& node = nodes[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        if (!node.empty()) {
            node.key() = i;
            sorted.insert(sorted.end(), std::move(node));
        }
    }
    m_rows = std::move(sorted);
    resetCursor();
    return 0;
}

int GridMemDataSource::FindOverflowText(int& column, long row)
{
    const Row* r = rowAt(row);
    if (!r)
        return 1;
    for (auto it = r->cells.lower_bound(column); it != r->cells.begin();) {
        --it;
        if (it->first < 0)
            break;
        if (it->second.IsPropertySet(GRID_CELL_TEXT) && !it->second.GetText().empty()) {
            column = it->first;
            return 0;
        }
    }
    return 1;
}

}  // namespace kirva::desktop
