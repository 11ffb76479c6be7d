// The drawing half of the grid's cell types: a painter per cell-type index
// draws a cell with QPainter. The model's types keep the clicks and keys.
#pragma once

#include "desktop/grid/GridCtrl.h"
#include "desktop/grid/GridFontMetrics.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>

#include <map>
#include <set>
#include <utility>

class QPainter;

namespace kirva::desktop::ui {

QColor ToQColor(COLORREF colour);
QRect ToQRect(const GridRect& rect);
GridRect ToGridRect(const QRect& rect);

// The QFonts of the grid's fonts, and the metrics port the model measures
// through. A null font is the widget's own.
class GridFontCache : public GridFontMetrics
{
public:
    explicit GridFontCache(const QFont& base) : m_base(base) {}
    void SetBaseFont(const QFont& base)
    {
        m_base = base;
        m_fonts.clear();
    }
    const QFont& Font(const GridFont* font) const;
    GridSize TextExtent(const GridFont* font, std::wstring_view text) const override;
    // The line height of a font: its height in pixels.
    int LineHeight(const GridFont* font) const;

private:
    QFont m_base;
    mutable std::map<const GridFont*, QFont> m_fonts;
};

// What every painter is given for one drawing pass.
struct GridPaintContext
{
    QPainter& painter;
    GridCtrl& grid;
    const GridFontCache& fonts;
    bool printing = false;
    // The pictures of the grid's bitmaps, where the owner gave them.
    const std::map<const GridBitmap*, QPixmap>* pictures = nullptr;
};

// The joins a drawing pass has drawn: a joined area is drawn once, from its
// first cell, over its whole rectangle, whichever of its cells the pass meets first.
class GridDrawnJoins
{
public:
    // False when the cell's join was drawn already; else a joined cell
    // becomes its area's first cell (place, properties and whole rectangle).
    bool Take(GridCtrl& grid, int& column, long& row, GridCell& cell, QRect& rect);

private:
    std::set<std::pair<int, long>> m_drawn;
};

// The normal type's drawing; the base of the other painters.
class GridCellPainter
{
public:
    virtual ~GridCellPainter() = default;
    // selected: the block number + 1 of a selected cell, else 0.
    virtual void Draw(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
                      GridCellType& type, int selected, bool current);

    // Lines of the border style word; gives the rectangle inside them.
    static QRect DrawBorder(GridPaintContext& context, const QRect& rect, const GridCell& cell);
    // Background, bitmap and text in the rectangle.
    static void DrawText(GridPaintContext& context, const QRect& rect, const GridCell& cell, GridCellType& type,
                         int selected, bool current);
    // The highlight colours apply: a selected cell, or the current one in mode bit 2.
    static bool Highlighted(const GridSheetInfo& sheet, int selected, bool current);

protected:
    // A left neighbour's text running into this empty cell; true when drawn.
    static bool DrawOverflow(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
                             GridCellType& type);
};

class GridCheckBoxPainter : public GridCellPainter
{
public:
    void Draw(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
              GridCellType& type, int selected, bool current) override;
};

// The drop-list cell: a button at the right edge. The pressed look comes from
// the drop list's state, which the widget passes in.
class GridDropListPainter : public GridCellPainter
{
public:
    void Draw(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
              GridCellType& type, int selected, bool current) override;
    void SetPressed(bool pressed) { m_pressed = pressed; }
    // The button's rectangle inside a cell.
    static QRect ButtonRect(const QRect& cell, int buttonWidth);

private:
    bool m_pressed = false;
};

// With the ellipsis style (4): the start of a text is dropped rather than
// its end (addresses differ at their ends).
constexpr long GRID_ELLIPSIS_AT_START = 0x1000;

// Extended-style bits of the side-arrow type.
constexpr long GRID_ARROW_RIGHT = 0x10;
constexpr long GRID_ARROW_LEFT = 0x20;
constexpr long GRID_ARROWS_RIGHT = 0x40;
constexpr long GRID_ARROWS_LEFT = 0x80;

class GridSideArrowPainter : public GridCellPainter
{
public:
    void Draw(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
              GridCellType& type, int selected, bool current) override;
    // The style that decides: 0 and none count as one right arrow; the first
    // bit in the order right, left, two right, two left; 0 for no arrow.
    static long ArrowStyle(const GridCell& cell);
};

}  // namespace kirva::desktop::ui
