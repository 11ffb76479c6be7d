// GridRedrawList: the cell ranges the next drawing pass must draw, with their
// bounding box. The model adds to it; the widget paints what it lists and clears it.
#pragma once

#include <vector>

namespace kirva::desktop {

struct GridRange
{
    int startColumn = 0;
    int startRow = 0;
    int endColumn = 0;
    int endRow = 0;
    bool operator==(const GridRange&) const = default;
};

class GridRedrawList
{
public:
    void AddRange(int startColumn, int startRow, int endColumn, int endRow);
    void AddCell(int column, int row) { AddRange(column, row, column, row); }
    // Empty: adds the range; otherwise widens the first range and the box to cover it.
    void Extend(int startColumn, int startRow, int endColumn, int endRow);
    bool Contains(int column, int row) const;
    void Clear();
    bool IsEmpty() const { return m_ranges.empty(); }
    const std::vector<GridRange>& Ranges() const { return m_ranges; }
    const GridRange& BoundingBox() const { return m_box; }

private:
    std::vector<GridRange> m_ranges;
    GridRange m_box;
};

// What the control asks its parts to redraw: whole sections (one bit per
// section number) and the pane's cells.
class GridRedrawRequests
{
public:
    void RedrawSection(int section) { m_sections |= 1u << section; }
    void RedrawAll() { m_sections |= kAllSections; }
    bool IsSectionRedrawn(int section) const { return (m_sections & (1u << section)) != 0; }
    bool AnySection() const { return m_sections != 0; }
    unsigned Sections() const { return m_sections; }
    GridRedrawList& Cells() { return m_cells; }
    const GridRedrawList& Cells() const { return m_cells; }
    void Clear()
    {
        m_sections = 0;
        m_cells.Clear();
    }

    static constexpr unsigned kAllSections = 0xFE;  // sections 1 to 7

private:
    unsigned m_sections = 0;
    GridRedrawList m_cells;
};

}  // namespace kirva::desktop
