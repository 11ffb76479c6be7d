#include "desktop/ui/grid/GridCellPainter.h"

#include "desktop/grid/GridDataSource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace kirva::desktop::ui {

QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QRect ToQRect(const GridRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

GridRect ToGridRect(const QRect& r) { return GridRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

namespace {
QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

void Fill(QPainter& p, int x, int y, int w, int h, const QColor& c)
{
    if (w > 0 && h > 0)
        p.fillRect(x, y, w, h, c);
}
}  // namespace

// ---------------------------------------------------------------- fonts

const QFont& GridFontCache::Font(const GridFont* font) const
{
    if (!font)
        return m_base;
    auto it = m_fonts.find(font);
    if (it != m_fonts.end())
        return it->second;
    QFont q(m_base);
    const GridFontDescription& d = font->description;
    if (!d.faceName.empty())
        q.setFamily(Q(d.faceName));
    if (d.height != 0)
        q.setPixelSize(std::abs(d.height));
    if (d.weight > 0)
        q.setWeight(static_cast<QFont::Weight>(std::clamp(d.weight, 100, 900)));
    q.setItalic(d.italic != 0);
    q.setUnderline(d.underline != 0);
    q.setStrikeOut(d.strikeOut != 0);
    return m_fonts.emplace(font, q).first->second;
}

GridSize GridFontCache::TextExtent(const GridFont* font, std::wstring_view text) const
{
    const QFontMetrics metrics(Font(font));
    const QString q = QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
    return GridSize{metrics.horizontalAdvance(q), metrics.height()};
}

int GridFontCache::LineHeight(const GridFont* font) const { return QFontMetrics(Font(font)).height(); }

// ---------------------------------------------------------------- joins

bool GridDrawnJoins::Take(GridCtrl& grid, int& column, long& row, GridCell& cell, QRect& rect)
{
    if (!cell.IsPropertySet(GRID_CELL_JOIN) || !grid.Sheet().joinsEnabled)
        return true;
    int c = column, endColumn = column;
    long r = row, endRow = row;
    if (grid.GetJoinOrigin(c, r, endColumn, endRow) != GRID_OK)
        return true;  // a broken join: the cell stands alone
    if (!m_drawn.insert({c, r}).second)
        return false;
    GridRect joined;
    grid.GetCellRect(c, r, joined);
    rect = ToQRect(joined);
    if (c != column || r != row)
        grid.GetCell(c, r, cell);
    column = c;
    row = r;
    return true;
}

// ---------------------------------------------------------------- normal type

bool GridCellPainter::Highlighted(const GridSheetInfo& sheet, int selected, bool current)
{
    return selected > 0 || (current && (sheet.currentCellMode & 2) != 0);
}

QRect GridCellPainter::DrawBorder(GridPaintContext& context, const QRect& rect, const GridCell& cell)
{
    QPainter& p = context.painter;
    const GridSheetInfo& s = context.grid.Sheet();
    const short style = cell.GetBorder();
    const QColor pen = ToQColor(cell.GetBorderColour() ? cell.GetBorderColour()->colour : s.gridLineColour);
    int left = rect.left(), top = rect.top(), right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    auto width = [style](int thin) {
        if (style & (thin << 8))
            return 3;
        if (style & (thin << 4))
            return 2;
        return (style & thin) ? 1 : 0;
    };
    const bool edged = (style & (GRID_BORDER_SUNKEN | GRID_BORDER_RAISED)) != 0;
    int wl = width(1), wt = width(2), wr = width(4), wb = width(8);
    if (s.gridLines && !edged) {
        wr = std::max(wr, 1);
        wb = std::max(wb, 1);
    }
    Fill(p, left, top, wl, bottom - top, pen);
    Fill(p, left, top, right - left, wt, pen);
    Fill(p, right - wr, top, wr, bottom - top, pen);
    Fill(p, left, bottom - wb, right - left, wb, pen);
    left += wl;
    top += wt;
    right -= wr;
    bottom -= wb;
    if (edged) {
        const GridSystemColours& sys = GridSysColours();
        const bool sunken = (style & GRID_BORDER_SUNKEN) != 0;
        const QColor light = ToQColor(sunken ? sys.buttonHighlight : sys.buttonShadow);
        const QColor dark = ToQColor(sunken ? sys.buttonShadow : sys.buttonHighlight);
        for (int i = 0; i < s.edgeWidth && right - left > 1 && bottom - top > 1; ++i) {
            Fill(p, left, top, right - left, 1, dark);
            Fill(p, left, top, 1, bottom - top, dark);
            Fill(p, left, bottom - 1, right - left, 1, light);
            Fill(p, right - 1, top, 1, bottom - top, light);
            ++left;
            ++top;
            --right;
            --bottom;
        }
    }
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void GridCellPainter::DrawText(GridPaintContext& context, const QRect& rect, const GridCell& cell, GridCellType& type,
                               int selected, bool current)
{
    QPainter& p = context.painter;
    const GridSheetInfo& s = context.grid.Sheet();
    const bool high = Highlighted(s, selected, current);
    const QColor text = ToQColor(high ? cell.GetHTextColour() : cell.GetTextColour());
    const QColor back = ToQColor(high ? cell.GetHBackColour() : cell.GetBackColour());
    p.fillRect(rect, back);
    QRect r = rect;
    const GridBitmap* shownBitmap = cell.GetBitmap();
    const QPixmap* picture = nullptr;
    if (shownBitmap && context.pictures)
        if (const auto found = context.pictures->find(shownBitmap); found != context.pictures->end())
            picture = &found->second;
    const bool withText = !(type.GetLabelMode() || cell.GetCellTypeEx() == 8 ? cell.GetLabel() : cell.GetText()).empty();
    if (picture && !picture->isNull()) {
        // A picture alone sits in the middle, shrunk only when it does not
        // fit; beside a text it fits the row at the left.
        QSize size = picture->deviceIndependentSize().toSize();
        const QSize room = withText ? QSize(r.width() - 4, r.height() - 2) : r.size();
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
        const QPoint at = withText ? QPoint(r.left() + 2, r.top() + (r.height() - size.height()) / 2)
                                   : QPoint(r.left() + (r.width() - size.width()) / 2,
                                            r.top() + (r.height() - size.height()) / 2);
        p.drawPixmap(QRect(at, size), *picture);
        if (withText)
            r.setLeft(at.x() + size.width() + 3);
    } else if (const GridBitmap* bitmap = shownBitmap; bitmap && bitmap->width > 0 && bitmap->height > 0) {
        // The model holds only the bitmap's size: its place is framed.
        const int h = std::min(bitmap->height, std::max(0, r.height() - 4));
        const int w = std::min(bitmap->width * h / bitmap->height, std::max(0, r.width() - 4));
        const QRect place(r.left() + 2, r.top() + (r.height() - h) / 2, w, h);
        p.setPen(text);
        p.drawRect(place.adjusted(0, 0, -1, -1));
        r.setLeft(place.right() + 3);
    }
    const long ex = cell.GetCellTypeEx();
    const bool label = type.GetLabelMode() || ex == 8;
    const QString shown = Q(label ? cell.GetLabel() : cell.GetText());
    if (shown.isEmpty())
        return;
    p.setFont(context.fonts.Font(cell.GetFont() ? cell.GetFont() : s.defaultFont));
    p.setPen(text);
    const short a = cell.GetAlignment();
    const int margin = s.textMargin;
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    if (ex > 0 && (ex & 2)) {
        int flags = Qt::TextWordWrap;
        flags |= (a & GRID_ALIGN_CENTER) ? Qt::AlignHCenter : (a & GRID_ALIGN_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        flags |= (a & GRID_ALIGN_VCENTER) ? Qt::AlignVCenter : (a & GRID_ALIGN_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
        p.drawText(r.adjusted(margin, 1, -margin, -1), flags, shown);
    } else if (ex > 0 && (ex & 4)) {
        const QRect line = r.adjusted(3, 0, 0, 0);
        const Qt::TextElideMode mode = (ex & GRID_ELLIPSIS_AT_START) ? Qt::ElideLeft : Qt::ElideRight;
        const QString elided = p.fontMetrics().elidedText(shown, mode, line.width());
        p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
    } else {
        const QFontMetrics m = p.fontMetrics();
        const int w = m.horizontalAdvance(shown);
        int x = r.left() + margin;
        if (a & GRID_ALIGN_CENTER)
            x = r.left() + (r.width() - w) / 2;
        else if (a & GRID_ALIGN_RIGHT)
            x = r.left() + r.width() - margin - w;
        int y = r.top() + 1;
        if (a & GRID_ALIGN_VCENTER)
            y = r.top() + (r.height() - m.height()) / 2;
        else if (a & GRID_ALIGN_BOTTOM)
            y = r.top() + r.height() - 1 - m.height();
        p.drawText(x, y + m.ascent(), shown);
    }
    p.restore();
}

bool GridCellPainter::DrawOverflow(GridPaintContext& context, const QRect& rect, int column, long row,
                                   const GridCell& cell, GridCellType& type)
{
    GridCtrl& grid = context.grid;
    const GridSheetInfo& s = grid.Sheet();
    if (!s.textOverlap || cell.GetTextLength() > 0 || !type.AllowsOverflow(cell) || column <= 0 || row < 0)
        return false;
    int dataColumn = grid.GetDataColumn(column);
    if (grid.GetDataSource(column)->FindOverflowText(dataColumn, row) != 0)
        return false;
    int from = -1;
    for (int c = 0; c < column; ++c)
        if (grid.GetDataColumn(c) == dataColumn)
            from = c;
    if (from < 0)
        return false;
    GridCell source;
    grid.GetCell(from, row, source);
    const int textWidth = context.fonts.TextExtent(source.GetFont() ? source.GetFont() : s.defaultFont,
                                                   source.GetText()).cx + s.textMargin;
    GridCellType* sourceType = grid.GetCellTypeByIndex(source.IsPropertySet(GRID_CELL_CELLTYPE) ? source.GetCellType() : 0);
    if (textWidth <= grid.GetColumnWidth(from) || !sourceType->AllowsOverflow(source))
        return false;
    int between = 0;
    for (int c = from; c < column; ++c)
        between += grid.GetColumnWidth(c);
    if (between > textWidth)
        return false;
    const QRect inner = DrawBorder(context, rect, cell);
    context.painter.fillRect(inner, ToQColor(cell.GetBackColour()));
    // The source's text, as wide as it is, placed where its own cell starts.
    context.painter.save();
    context.painter.setClipRect(inner, Qt::IntersectClip);
    const int shift = static_cast<int>(between * type.GetDrawScale());
    GridCell shown(source);
    shown.SetBackColour(cell.GetBackColour());
    shown.ClearProperty(GRID_CELL_ALIGNMENT);
    DrawText(context, QRect(inner.left() - shift, inner.top(), textWidth + shift, inner.height()), shown, *sourceType,
             0, false);
    context.painter.restore();
    return true;
}

void GridCellPainter::Draw(GridPaintContext& context, const QRect& rect, int column, long row, const GridCell& cell,
                           GridCellType& type, int selected, bool current)
{
    if (selected == 0 && !current && DrawOverflow(context, rect, column, row, cell, type))
        return;
    DrawText(context, DrawBorder(context, rect, cell), cell, type, selected, current);
}

// ---------------------------------------------------------------- check box

void GridCheckBoxPainter::Draw(GridPaintContext& context, const QRect& rect, int, long, const GridCell& cell,
                               GridCellType& type, int selected, bool current)
{
    QPainter& p = context.painter;
    const GridSheetInfo& s = context.grid.Sheet();
    const QRect inner = DrawBorder(context, rect, cell);
    const bool high = Highlighted(s, selected, current);
    p.fillRect(inner, ToQColor(high ? cell.GetHBackColour() : cell.GetBackColour()));
    const GridRect box = GridCheckBoxType::BoxRect(ToGridRect(rect), cell);
    const int size = box.Width();
    const long ex = cell.GetCellTypeEx() > 0 ? cell.GetCellTypeEx() : 0;
    const int value = static_cast<int>(cell.GetNumber());
    const GridSystemColours& sys = GridSysColours();
    if (size > 5) {
        const QRect b = ToQRect(box);
        QColor inside = ToQColor(sys.window);
        const bool checker = value == 2 || cell.GetReadOnly() == 1;
        if (ex & (GRID_CHECK_3D | GRID_CHECK_3D_SECOND)) {
            Fill(p, b.left(), b.top(), size, 1, ToQColor(sys.buttonShadow));
            Fill(p, b.left(), b.top(), 1, size, ToQColor(sys.buttonShadow));
            Fill(p, b.left() + 1, b.top() + 1, size - 2, 1, ex & GRID_CHECK_3D ? Qt::black : ToQColor(0xE1E1E1));
            Fill(p, b.left() + 1, b.top() + 1, 1, size - 2, ex & GRID_CHECK_3D ? Qt::black : ToQColor(0xE1E1E1));
            Fill(p, b.left(), b.bottom(), size, 1, ToQColor(sys.buttonHighlight));
            Fill(p, b.right(), b.top(), 1, size, ToQColor(sys.buttonHighlight));
            Fill(p, b.left() + 1, b.bottom() - 1, size - 2, 1, ToQColor(sys.buttonFace));
            Fill(p, b.right() - 1, b.top() + 1, 1, size - 2, ToQColor(sys.buttonFace));
        } else {
            p.setPen(Qt::black);
            p.setBrush(Qt::NoBrush);
            p.drawRect(b.adjusted(0, 0, -1, -1));
        }
        const QRect in = b.adjusted(2, 2, -2, -2);
        if (checker)
            p.fillRect(in, QBrush(ToQColor(sys.buttonFace), Qt::Dense4Pattern));
        else
            p.fillRect(in, inside);
        if (value > 0) {
            QPen mark(value == 2 ? ToQColor(sys.buttonShadow) : QColor(Qt::black));
            mark.setWidth(size > 9 ? 2 : 1);
            p.setPen(mark);
            const QRect m = in.adjusted(1, 1, -1, -1);
            if (ex & GRID_CHECK_TICK) {
                p.drawLine(m.left(), m.center().y(), m.left() + m.width() / 3, m.bottom());
                p.drawLine(m.left() + m.width() / 3, m.bottom(), m.right(), m.top());
            } else {
                p.drawLine(m.topLeft(), m.bottomRight());
                p.drawLine(m.bottomLeft(), m.topRight());
            }
        }
    }
    if (!(ex & GRID_CHECK_USE_ALIGNMENT) && !cell.GetLabel().empty()) {
        GridCell labelled(cell);
        labelled.SetText(cell.GetLabel());
        QRect text = inner;
        text.setLeft(box.left + size + 6 - s.textMargin);
        p.save();
        p.setClipRect(text, Qt::IntersectClip);
        DrawText(context, text, labelled, type, selected, current);
        p.restore();
    }
}

// ---------------------------------------------------------------- drop list

QRect GridDropListPainter::ButtonRect(const QRect& cell, int buttonWidth)
{
    return QRect(cell.left() + cell.width() - buttonWidth, cell.top(), buttonWidth, cell.height());
}

void GridDropListPainter::Draw(GridPaintContext& context, const QRect& rect, int column, long row,
                               const GridCell& cell, GridCellType& type, int selected, bool current)
{
    const long ex = cell.GetCellTypeEx() > 0 ? cell.GetCellTypeEx() : 0;
    if ((ex & 0x200) && !current) {
        GridCellPainter::Draw(context, rect, column, row, cell, type, selected, current);
        return;
    }
    QPainter& p = context.painter;
    const int buttonWidth = static_cast<GridDropListType&>(type).GetButtonWidth();
    const QRect inner = DrawBorder(context, rect, cell);
    const QRect button = ButtonRect(inner, std::min(buttonWidth, inner.width()));
    GridCell face;
    face.SetBorder((m_pressed && current) ? GRID_BORDER_SUNKEN : GRID_BORDER_RAISED);
    const QColor buttonFace = ToQColor(GridSysColours().buttonFace);
    const QRect buttonInner = DrawBorder(context, button, face);
    p.fillRect(buttonInner, buttonFace);
    p.fillRect(button.left() - 1, button.top(), 1, button.height(), buttonFace);
    // The arrow: strokes of 5, 3 and 1 pixels.
    const int ax = button.left() + (button.width() - 5) / 2 + ((m_pressed && current) ? 1 : 0);
    const int ay = button.top() + (button.height() - 3) / 2;
    for (int i = 0; i < 3; ++i)
        p.fillRect(ax + i, ay + i, 5 - 2 * i, 1, Qt::black);
    QRect text = inner;
    text.setRight(button.left() - 2);
    if (text.width() > 0)
        DrawText(context, text, cell, type, selected, current);
}

// ---------------------------------------------------------------- side arrows

long GridSideArrowPainter::ArrowStyle(const GridCell& cell)
{
    long style = cell.IsPropertySet(GRID_CELL_CELLTYPEEX) ? cell.GetCellTypeEx() : GRID_ARROW_RIGHT;
    if (style == 0)
        style = GRID_ARROW_RIGHT;
    for (long bit : {GRID_ARROW_RIGHT, GRID_ARROW_LEFT, GRID_ARROWS_RIGHT, GRID_ARROWS_LEFT})
        if (style & bit)
            return bit;
    return 0;
}

void GridSideArrowPainter::Draw(GridPaintContext& context, const QRect& rect, int, long, const GridCell& cell,
                                GridCellType&, int selected, bool current)
{
    QPainter& p = context.painter;
    const GridSheetInfo& s = context.grid.Sheet();
    const QRect inner = DrawBorder(context, rect, cell);
    const bool high = Highlighted(s, selected, current);
    p.fillRect(inner, ToQColor(high ? cell.GetHBackColour() : cell.GetBackColour()));
    const long style = ArrowStyle(cell);
    if (inner.width() <= 3 || style == 0)
        return;
    const QColor ink = ToQColor(high ? cell.GetHTextColour() : cell.GetTextColour());
    const bool two = style == GRID_ARROWS_RIGHT || style == GRID_ARROWS_LEFT;
    const bool right = style == GRID_ARROW_RIGHT || style == GRID_ARROWS_RIGHT;
    const int total = two ? 10 : 4;
    const int x0 = inner.left() + (inner.width() - total) / 2;
    const int mid = inner.top() + inner.height() / 2;
    // A wedge of 1-pixel lines, 4 wide and 7 tall, tip on the middle row.
    auto wedge = [&](int x) {
        for (int i = 0; i < 4; ++i) {
            const int column = right ? x + i : x + 3 - i;
            const int half = 3 - i;
            p.fillRect(column, mid - half, 1, 2 * half + 1, ink);
        }
    };
    wedge(x0);
    if (two)
        wedge(x0 + 6);
}

}  // namespace kirva::desktop::ui
