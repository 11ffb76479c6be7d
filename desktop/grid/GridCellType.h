// Cell types: what a cell does with clicks, keys and measuring. The model
// holds their rules; the widget adds the drawing.
#pragma once

#include "desktop/grid/GridTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace kirva::desktop {

class GridCell;
class GridCtrl;
class GridFontMetrics;

using GridTypeId = std::array<std::uint8_t, 16>;

// Check-box extended style bits.
constexpr long GRID_CHECK_3D = 0x100;
constexpr long GRID_CHECK_3D_SECOND = 0x200;
constexpr long GRID_CHECK_USE_ALIGNMENT = 4;
constexpr long GRID_CHECK_TICK = 0x1000;
constexpr long GRID_CHECK_3STATE = 0x2000;

class GridCellType
{
public:
    GridCellType() = default;
    virtual ~GridCellType() = default;
    GridCellType(const GridCellType&) = delete;
    GridCellType& operator=(const GridCellType&) = delete;

    void SetOwner(GridCtrl* owner, int index)
    {
        m_owner = owner;
        m_index = index;
    }
    GridCtrl* GetOwner() const { return m_owner; }
    int GetIndex() const { return m_index; }
    bool CanEdit() const { return m_editAllowed; }
    bool GetLabelMode() const { return m_labelMode; }
    void SetLabelMode(bool on) { m_labelMode = on; }
    bool CanOverlap() const { return m_overlapAllowed; }
    double GetDrawScale() const { return m_drawScale; }
    void SetDrawScale(double scale) { m_drawScale = scale; }

    virtual std::wstring GetName() const { return L"Normal Cell Type (default)"; }
    virtual GridTypeId GetTypeId() const;
    // 0: the in-place edit covers the cell.
    virtual int GetEditRect(GridRect& /*rect*/) { return 0; }
    // Results: 0 not handled.
    virtual int OnLClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point);
    virtual int OnRClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point);
    virtual int OnDClicked(int column, long row, const GridRect& rect, GridPoint point);
    virtual int OnKeyDown(int column, long row, unsigned& key);
    virtual int OnKeyUp(int column, long row, unsigned& key);
    virtual int OnCharTyped(int column, long row, unsigned& ch);
    virtual void OnSetFocus(int /*column*/, long /*row*/, GridCell& /*cell*/) {}
    virtual void OnKillFocus(int /*column*/, long /*row*/, GridCell& /*cell*/) {}
    virtual void OnChangedCellWidth(int /*column*/, long /*row*/, int /*width*/) {}
    virtual void OnChangingCellWidth(int /*column*/, long /*row*/, int& /*width*/) {}
    virtual void OnChangedCellHeight(int /*column*/, long /*row*/, int /*height*/) {}
    virtual void OnChangingCellHeight(int /*column*/, long /*row*/, int& /*height*/) {}
    // Width: text extent + 6 (+ a bitmap's share), 3 without text; height: text height + 2.
    virtual void MeasureCell(const GridFontMetrics& metrics, GridSize& size, const GridCell& cell);
    virtual void OnScrolled(int /*column*/, long /*row*/, GridCell& /*cell*/) {}
    virtual int OnSystemColoursChanged() { return 0; }
    virtual long OnMessage(long /*parameter*/) { return 0; }

    // Whether a neighbour's text may run over this empty cell.
    bool AllowsOverflow(const GridCell& cell) const;

protected:
    bool m_editAllowed = true;
    bool m_labelMode = false;
    bool m_overlapAllowed = true;
    double m_drawScale = 1.0;
    GridCtrl* m_owner = nullptr;
    int m_index = 0;
};

class GridCheckBoxType : public GridCellType
{
public:
    GridCheckBoxType();
    std::wstring GetName() const override { return L"CheckBox"; }
    GridTypeId GetTypeId() const override;
    int OnLClicked(int column, long row, int upDown, const GridRect& rect, GridPoint point) override;
    int OnDClicked(int column, long row, const GridRect& rect, GridPoint point) override;
    int OnCharTyped(int column, long row, unsigned& ch) override;

    // Where the box stands in a cell's rectangle.
    static GridRect BoxRect(const GridRect& cellRect, const GridCell& cell);
    // Sets the next value, stores the cell and tells the owner; 1 when the cell is read-only.
    int Toggle(int column, long row);
};

// The drop-list and side-arrow types: their input and drawing are the widget's.
class GridDropListType : public GridCellType
{
public:
    std::wstring GetName() const override { return L"DropList"; }
    GridTypeId GetTypeId() const override;
    // The edit box leaves the button free.
    int GetEditRect(GridRect& rect) override
    {
        rect.right -= m_buttonWidth + 1;
        return 0;
    }
    int GetButtonWidth() const { return m_buttonWidth; }
    void SetButtonWidth(int width) { m_buttonWidth = width; }

private:
    int m_buttonWidth = 17;  // the width of a vertical scroll bar
};

class GridSideArrowType : public GridCellType
{
public:
    std::wstring GetName() const override { return L"Side Arrows"; }
    GridTypeId GetTypeId() const override;
};

}  // namespace kirva::desktop
