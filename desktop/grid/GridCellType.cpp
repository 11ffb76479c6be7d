#include "desktop/grid/GridCellType.h"

#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridCtrl.h"
#include "desktop/grid/GridFontMetrics.h"

#include <algorithm>

namespace kirva::desktop {

namespace {
GridTypeId MakeId(std::uint8_t kind)
{
    GridTypeId id{0x4b, 0x47, 0x52, 0x44, 0x43, 0x45, 0x4c, 0x4c, 0x54, 0x59, 0x50, 0x45, 0, 0, 0, kind};
    return id;
}
}  // namespace

GridTypeId GridCellType::GetTypeId() const { return MakeId(0); }
GridTypeId GridDropListType::GetTypeId() const { return MakeId(1); }
GridTypeId GridCheckBoxType::GetTypeId() const { return MakeId(2); }
GridTypeId GridSideArrowType::GetTypeId() const { return MakeId(3); }

int GridCellType::OnLClicked(int, long, int, const GridRect&, GridPoint) { return 0; }
int GridCellType::OnRClicked(int, long, int, const GridRect&, GridPoint) { return 0; }
int GridCellType::OnDClicked(int, long, const GridRect&, GridPoint) { return 0; }
int GridCellType::OnKeyDown(int, long, unsigned&) { return 0; }
int GridCellType::OnKeyUp(int, long, unsigned&) { return 0; }
int GridCellType::OnCharTyped(int, long, unsigned&) { return 0; }

void GridCellType::MeasureCell(const GridFontMetrics& metrics, GridSize& size, const GridCell& cell)
{
    const GridFont* font = cell.GetFont();
    if (!font && m_owner)
        font = m_owner->GetDefaultFont();
    const std::wstring& text = m_labelMode ? cell.GetLabel() : cell.GetText();
    const GridSize extent = metrics.TextExtent(font, text.empty() ? std::wstring_view(L"X") : std::wstring_view(text));
    size.cy = extent.cy + 2;
    if (text.empty()) {
        size.cx = 3;
        return;
    }
    size.cx = extent.cx + 6;
    if (const GridBitmap* bitmap = cell.GetBitmap(); bitmap && bitmap->height > 0)
        size.cx += bitmap->width * 7 / bitmap->height + 6;
}

bool GridCellType::AllowsOverflow(const GridCell& cell) const
{
    if (!m_overlapAllowed)
        return false;
    if (cell.IsPropertySet(GRID_CELL_ALIGNMENT))
        return (cell.GetAlignment() & GRID_ALIGN_LEFT) != 0;
    return !cell.IsPropertySet(GRID_CELL_CELLTYPEEX) && !cell.IsPropertySet(GRID_CELL_JOIN);
}

GridCheckBoxType::GridCheckBoxType()
{
    m_editAllowed = false;
    m_overlapAllowed = false;
}

GridRect GridCheckBoxType::BoxRect(const GridRect& r, const GridCell& cell)
{
    const int size = std::min(r.Height() - 6, 12);
    GridRect box{r.left + 3, r.top + (r.Height() - size) / 2, 0, 0};
    if (cell.GetCellTypeEx() & GRID_CHECK_USE_ALIGNMENT) {
        const short a = cell.GetAlignment();
        if (a & GRID_ALIGN_CENTER)
            box.left = r.left + (r.Width() - size) / 2;
        else if (a & GRID_ALIGN_RIGHT)
            box.left = r.right - 6 - size;
        if (a & GRID_ALIGN_TOP)
            box.top = r.top + 3;
        else if (a & GRID_ALIGN_BOTTOM)
            box.top = r.bottom - 6 - size;
    }
    box.right = box.left + std::max(size, 0);
    box.bottom = box.top + std::max(size, 0);
    return box;
}

int GridCheckBoxType::Toggle(int column, long row)
{
    if (!m_owner)
        return 1;
    GridCell cell;
    m_owner->GetCell(column, row, cell);
    if (cell.GetReadOnly() == 1)
        return 1;
    const int states = (cell.GetCellTypeEx() & GRID_CHECK_3STATE) ? 3 : 2;
    int value = static_cast<int>(cell.GetNumber());
    if (value < 0)
        value = 0;
    const int next = (value + 1) % states;
    cell.SetNumber(next);
    m_owner->SetCell(column, row, cell);
    m_owner->RedrawCell(column, row);
    m_owner->OnCellTypeEvent(m_index, column, row, GRID_CHECKBOX_TOGGLED, next);
    return 0;
}

int GridCheckBoxType::OnLClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point)
{
    if (upDown != GRID_BUTTON_UP || !m_owner)
        return 1;
    GridCell cell;
    m_owner->GetCell(column, row, cell);
    if (!BoxRect(rect, cell).Contains(point))
        return 1;
    Toggle(column, row);
    return 1;
}

int GridCheckBoxType::OnDClicked(int column, long row, const GridRect& rect, GridPoint point)
{
    // A double click counts as a press, which does not toggle.
    return OnLClicked(column, row, GRID_BUTTON_DOWN, rect, point);
}

int GridCheckBoxType::OnCharTyped(int column, long row, unsigned& ch)
{
    if (ch != L' ')
        return 0;
    Toggle(column, row);
    return 1;
}

}  // namespace kirva::desktop
