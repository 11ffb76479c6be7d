// GridMultiSelect: a sheet's selection blocks. The model keeps, extends and
// clears them as moves ask; the widget builds them from clicks and drags.
#pragma once

#include "desktop/grid/GridRedrawList.h"

#include <vector>

namespace kirva::desktop {

class GridMultiSelect
{
public:
    static constexpr int kModeOff = 0;
    static constexpr int kModeCells = 1;
    static constexpr int kModeWholeRows = 2;  // blocks cover whole rows
    static constexpr int kModeFirstBlock = 16;  // a cell in several blocks reports the first

    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    bool IsOn() const { return m_mode != kModeOff; }
    // Drops every block but the current cell's.
    void ClearAll(int currentColumn, int currentRow);
    // Selects from the event of the latest input and gives back the current cell.
    void OnMove(int source, unsigned flags, int column, int row, int& currentColumn, int& currentRow);
    void SelectRange(int startColumn, int startRow, int endColumn, int endRow);
    // Block number (0 ...) of the cell, -1 when it is not selected.
    int IsSelected(int column, int row) const;
    // The union of every block; false when nothing is selected.
    bool GetTotalRange(GridRange& range) const;
    int GetBlockCount() const { return static_cast<int>(m_blocks.size()); }
    const std::vector<GridRange>& Blocks() const { return m_blocks; }

private:
    bool covers(const GridRange& b, int column, int row) const;

    int m_mode = kModeOff;
    std::vector<GridRange> m_blocks;  // as dragged: start is the anchor
};

}  // namespace kirva::desktop
