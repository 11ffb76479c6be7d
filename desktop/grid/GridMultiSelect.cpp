#include "desktop/grid/GridMultiSelect.h"

#include "desktop/grid/GridTypes.h"

#include <algorithm>
#include <climits>

namespace kirva::desktop {

void GridMultiSelect::SetMode(int mode)
{
    m_mode = mode;
    if (mode == kModeOff)
        m_blocks.clear();
}

void GridMultiSelect::ClearAll(int currentColumn, int currentRow)
{
    m_blocks.clear();
    if (IsOn() && currentColumn >= 0 && currentRow >= 0)
        m_blocks.push_back(GridRange{currentColumn, currentRow, currentColumn, currentRow});
}

void GridMultiSelect::OnMove(int source, unsigned flags, int column, int row, int& currentColumn, int& currentRow)
{
    currentColumn = column;
    currentRow = row;
    if (!IsOn())
        return;
    const bool shift = (flags & GRID_MK_SHIFT) != 0;
    const bool control = (flags & GRID_MK_CONTROL) != 0;
    const bool drag = source == GRID_INPUT_MOUSE_MOVE && (flags & GRID_MK_LBUTTON) != 0;
    if ((shift || drag) && !m_blocks.empty()) {
        m_blocks.back().endColumn = column;
        m_blocks.back().endRow = row;
    } else if (control && source != GRID_INPUT_KEYBOARD) {
        m_blocks.push_back(GridRange{column, row, column, row});
    } else if (control) {
        // Ctrl with keys moves the current cell and keeps the blocks.
    } else {
        m_blocks.assign(1, GridRange{column, row, column, row});
    }
}

void GridMultiSelect::SelectRange(int startColumn, int startRow, int endColumn, int endRow)
{
    if (IsOn())
        m_blocks.push_back(GridRange{startColumn, startRow, endColumn, endRow});
}

bool GridMultiSelect::covers(const GridRange& b, int column, int row) const
{
    const int top = std::min(b.startRow, b.endRow), bottom = std::max(b.startRow, b.endRow);
    if (row < top || row > bottom)
        return false;
    if (m_mode & kModeWholeRows)
        return true;
    return column >= std::min(b.startColumn, b.endColumn) && column <= std::max(b.startColumn, b.endColumn);
}

bool GridMultiSelect::GetTotalRange(GridRange& range) const
{
    if (m_blocks.empty())
        return false;
    range = GridRange{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const GridRange& b : m_blocks) {
        range.startColumn = std::min({range.startColumn, b.startColumn, b.endColumn});
        range.endColumn = std::max({range.endColumn, b.startColumn, b.endColumn});
        range.startRow = std::min({range.startRow, b.startRow, b.endRow});
        range.endRow = std::max({range.endRow, b.startRow, b.endRow});
    }
    return true;
}

int GridMultiSelect::IsSelected(int column, int row) const
{
    int found = -1;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (covers(m_blocks[i], column, row)) {
            found = static_cast<int>(i);
            if (m_mode & kModeFirstBlock)
                break;
        }
    }
    return found;
}

}  // namespace kirva::desktop
