#include "desktop/grid/GridRedrawList.h"

#include <algorithm>

namespace kirva::desktop {

namespace {
GridRange Normalised(int c1, int r1, int c2, int r2)
{
    return GridRange{std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
}
void Cover(GridRange& box, const GridRange& r)
{
    box.startColumn = std::min(box.startColumn, r.startColumn);
    box.startRow = std::min(box.startRow, r.startRow);
    box.endColumn = std::max(box.endColumn, r.endColumn);
    box.endRow = std::max(box.endRow, r.endRow);
}
}  // namespace

void GridRedrawList::AddRange(int startColumn, int startRow, int endColumn, int endRow)
{
    const GridRange r = Normalised(startColumn, startRow, endColumn, endRow);
    if (m_ranges.empty())
        m_box = r;
    else
        Cover(m_box, r);
    m_ranges.push_back(r);
}

void GridRedrawList::Extend(int startColumn, int startRow, int endColumn, int endRow)
{
    if (m_ranges.empty()) {
        AddRange(startColumn, startRow, endColumn, endRow);
        return;
    }
    const GridRange r = Normalised(startColumn, startRow, endColumn, endRow);
    Cover(m_ranges.front(), r);
    Cover(m_box, r);
}

bool GridRedrawList::Contains(int column, int row) const
{
    if (m_ranges.empty() || column < m_box.startColumn || column > m_box.endColumn || row < m_box.startRow ||
        row > m_box.endRow)
        return false;
    return std::any_of(m_ranges.begin(), m_ranges.end(), [&](const GridRange& r) {
        return column >= r.startColumn && column <= r.endColumn && row >= r.startRow && row <= r.endRow;
    });
}

void GridRedrawList::Clear()
{
    m_ranges.clear();
    m_box = GridRange{};
}

}  // namespace kirva::desktop
