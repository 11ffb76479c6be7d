#include "desktop/ui/grid/GridWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <numeric>
#include <set>

namespace kirva::desktop::ui {

namespace {
GridPoint ToGridPoint(QPoint p) { return GridPoint{p.x(), p.y()}; }
constexpr int kEdgeReach = 3;  // an edge is hit strictly less than this far away
}  // namespace

namespace {
constexpr long kNoSpan = LONG_MIN;

// The index whose span holds the position, walking from the first index with
// next() until the end or the limit; kNoSpan when none does.
template <class Next, class Size>
long SpanAt(int position, long first, long end, long limit, Next next, Size size)
{
    long at = 0;
    for (long i = first; i < end && at < limit; i = next(i)) {
        const int extent = size(i);
        if (extent > 0 && position >= at && position < at + extent)
            return i;
        at += extent;
    }
    return kNoSpan;
}

// The index whose far edge lies within reach of the position; kNoSpan when none.
template <class Next, class Size>
long EdgeAt(int position, long first, long end, long limit, Next next, Size size)
{
    long at = 0;
    for (long i = first; i < end; i = next(i)) {
        at += size(i);
        if (at - kEdgeReach >= limit)
            break;
        if (std::abs(position - at) < kEdgeReach)
            return i;
    }
    return kNoSpan;
}
}  // namespace

GridHeading::GridHeading(GridWidget& owner, int section) : QWidget(&owner), m_owner(owner), m_section(section)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // The line over the pane while sizing or moving: a thin black child of the pane.
    m_line = new QWidget(owner.Pane());
    m_line->setAutoFillBackground(true);
    QPalette pal = m_line->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_line->setPalette(pal);
    m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_line->hide();
    connect(&m_moveScroll, &QTimer::timeout, this, &GridHeading::stepWhileOutside);
}

// ---------------------------------------------------------------- drawing

void GridHeading::paintEvent(QPaintEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    QPainter p(this);
    GridPaintContext context{p, grid, m_owner.m_fonts};
    const QRegion& region = event->region();
    GridDrawnJoins drawnJoins;
    GridCell cell;
    int filledTo = 0;  // end of the cells along the heading
    auto drawCell = [&](int c, long r, QRect cellRect) {
        if (!region.intersects(cellRect))
            return;
        grid.GetCell(c, r, cell);
        int dc = c;
        long dr = r;
        if (!drawnJoins.Take(grid, dc, dr, cell, cellRect))
            return;
        GridCellType* type = grid.GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
        const int selected = (top() && dc == m_movingColumn && m_insertAt >= 0) ? 1 : 0;
        p.save();
        p.setClipRect(cellRect.intersected(rect()));
        m_owner.PainterFor(type->GetIndex()).Draw(context, cellRect, dc, dr, cell, *type, selected, false);
        p.restore();
        m_log.push_back(GridDrawnCell{dc, dr, selected, false, cellRect});
    };
    if (top()) {
        int y = 0;
        for (int hr = -s.topHeadingRows; hr <= -1; ++hr) {
            const int rh = grid.GetTopHeadingRowHeight(hr);
            int x = 0;
            for (int c = s.lockedCols > 0 ? 0 : s.leftCol; c < s.numberCols && x < width();
                 c = (c + 1 == s.lockedCols ? std::max(s.leftCol, s.lockedCols) : c + 1)) {
                const int cw = grid.GetColumnWidth(c);
                if (cw > 0 && rh > 0)
                    drawCell(c, hr, QRect(x, y, cw, rh));
                x += cw;
            }
            filledTo = std::max(filledTo, std::min(x, width()));
            y += rh;
        }
        if (filledTo < width())
            p.fillRect(filledTo, 0, width() - filledTo, height(), ToQColor(grid.OnGetDefaultBackColour(m_section)));
        if (y < height())
            p.fillRect(0, y, width(), height() - y, ToQColor(grid.OnGetDefaultBackColour(m_section)));
    } else {
        long y = 0;
        for (long r = s.lockedRows > 0 ? 0 : s.topRow; r < s.numberRows && y < height();
             r = (r + 1 == s.lockedRows ? std::max(s.topRow, s.lockedRows) : r + 1)) {
            const int rh = grid.GetRowHeight(r);
            if (rh > 0 && y + rh > event->rect().top() && y <= event->rect().bottom()) {
                int x = 0;
                for (int hc = -s.sideHeadingCols; hc <= -1; ++hc) {
                    const int cw = grid.GetSideHeadingColumnWidth(hc);
                    if (cw > 0)
                        drawCell(hc, r, QRect(x, static_cast<int>(y), cw, rh));
                    x += cw;
                }
                if (x < width())
                    p.fillRect(x, static_cast<int>(y), width() - x, rh, ToQColor(grid.OnGetDefaultBackColour(m_section)));
            }
            y += rh;
        }
        if (y < height())
            p.fillRect(0, static_cast<int>(y), width(), height() - static_cast<int>(y),
                       ToQColor(grid.OnGetDefaultBackColour(m_section)));
    }
}

// ---------------------------------------------------------------- hit tests

GridHeading::Sizing GridHeading::edgeAt(QPoint point, long& index) const
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    if (s.userSizing == 0)
        return Sizing::None;
    const int along = top() ? point.x() : point.y();
    const int across = top() ? point.y() : point.x();
    // Edges between heading rows (top) or heading columns (side), from the cells outwards.
    int edge = top() ? s.topHeadingHeight : s.sideHeadingWidth;
    const int parts = top() ? s.topHeadingRows : s.sideHeadingCols;
    for (int h = -1; h >= -parts; --h) {
        if (std::abs(across - edge) < kEdgeReach && (top() ? grid.OnCanResizeTopHeading() : grid.OnCanResizeSideHeading())) {
            index = h;
            return top() ? Sizing::HeadingRow : Sizing::HeadingColumn;
        }
        edge -= top() ? grid.GetTopHeadingRowHeight(h) : grid.GetSideHeadingColumnWidth(h);
    }
    // Column (top) or row (side) edges, in display order. A hidden column or
    // row after the edge is pulled open from it.
    if (top()) {
        long c = EdgeAt(along, s.lockedCols > 0 ? 0 : s.leftCol, s.numberCols, width(),
                        [&s](long k) { return k + 1 == s.lockedCols ? std::max<long>(s.leftCol, s.lockedCols) : k + 1; },
                        [&](long k) { return grid.GetColumnWidth(static_cast<int>(k)); });
        if (c == kNoSpan)
            return Sizing::None;
        if (c + 1 < s.numberCols && grid.GetColumnWidth(static_cast<int>(c) + 1) == 0)
            ++c;
        if (!grid.OnCanResizeColumn(static_cast<int>(c)))
            return Sizing::None;
        index = c;
        return Sizing::Column;
    }
    long r = EdgeAt(along, s.lockedRows > 0 ? 0 : s.topRow, s.numberRows, height(),
                    [&s](long k) { return k + 1 == s.lockedRows ? std::max(s.topRow, s.lockedRows) : k + 1; },
                    [&](long k) { return grid.GetRowHeight(k); });
    if (r == kNoSpan)
        return Sizing::None;
    if (r + 1 < s.numberRows && grid.GetRowHeight(r + 1) == 0)
        ++r;
    if (!grid.OnCanResizeRow(r))
        return Sizing::None;
    index = r;
    return Sizing::Row;
}


bool GridHeading::cellAt(QPoint point, int& column, long& row, QRect& rect) const
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    auto step = [](long i) { return i + 1; };
    auto nextColumn = [&s](long c) { return c + 1 == s.lockedCols ? std::max<long>(s.leftCol, s.lockedCols) : c + 1; };
    auto nextRow = [&s](long r) { return r + 1 == s.lockedRows ? std::max(s.topRow, s.lockedRows) : r + 1; };
    long c = kNoSpan, r = kNoSpan;
    if (top()) {
        r = SpanAt(point.y(), -s.topHeadingRows, 0, height(), step,
                   [&](long h) { return grid.GetTopHeadingRowHeight(static_cast<int>(h)); });
        c = SpanAt(point.x(), s.lockedCols > 0 ? 0 : s.leftCol, s.numberCols, width(), nextColumn,
                   [&](long k) { return grid.GetColumnWidth(static_cast<int>(k)); });
    } else {
        c = SpanAt(point.x(), -s.sideHeadingCols, 0, width(), step,
                   [&](long h) { return grid.GetSideHeadingColumnWidth(static_cast<int>(h)); });
        r = SpanAt(point.y(), s.lockedRows > 0 ? 0 : s.topRow, s.numberRows, height(), nextRow,
                   [&](long k) { return grid.GetRowHeight(k); });
    }
    if (c == kNoSpan || r == kNoSpan)
        return false;
    column = static_cast<int>(c);
    row = r;
    if (s.joinsEnabled)
        grid.GetJoinOrigin(column, row);
    GridRect cellRect;
    grid.GetCellRect(column, row, cellRect);
    rect = ToQRect(cellRect);
    return true;
}

// ---------------------------------------------------------------- mouse

void GridHeading::showLine(int at)
{
    GridPane* pane = m_owner.Pane();
    if (top())
        m_line->setGeometry(at - 1, 0, 2, pane->height());
    else
        m_line->setGeometry(0, at - 1, pane->width(), 2);
    m_line->show();
    m_line->raise();
}

void GridHeading::mousePressEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    m_owner.Pane()->setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    long index = 0;
    if (left && m_sizing == Sizing::None) {
        const Sizing edge = edgeAt(point, index);
        if (edge != Sizing::None) {
            m_sizing = edge;
            m_sizingIndex = index;
            m_startPos = (edge == Sizing::Column || edge == Sizing::HeadingColumn) ? point.x() : point.y();
            switch (edge) {
            case Sizing::Column: m_startSize = grid.GetColumnWidth(static_cast<int>(index)); break;
            case Sizing::Row: {
                m_startSize = grid.GetRowHeight(index);
                // With uniform heights every row shares the height the edge gives.
                m_rowsAbove = 0;
                for (long r = s.lockedRows > 0 ? 0 : s.topRow; r <= index && r < s.numberRows;
                     r = (r + 1 == s.lockedRows ? std::max(s.topRow, s.lockedRows) : r + 1))
                    ++m_rowsAbove;
                m_rowsAbove = std::max(1L, m_rowsAbove);
                break;
            }
            case Sizing::HeadingRow: m_startSize = grid.GetTopHeadingRowHeight(static_cast<int>(index)); break;
            case Sizing::HeadingColumn: m_startSize = grid.GetSideHeadingColumnWidth(static_cast<int>(index)); break;
            case Sizing::None: break;
            }
            return;
        }
    }
    int column = -1;
    long row = -1;
    if (!click(left, GRID_BUTTON_DOWN, point, column, row))
        return;
    if (left && top() && s.columnMoving && grid.OnColumnMoveStart(column))
        m_movingColumn = column;
    if (event->button() == Qt::RightButton)
        m_owner.showPopupMenu(column, row, mapToGlobal(point), m_section);
    m_owner.Update();
}

bool GridHeading::click(bool left, int upDown, QPoint point, int& column, long& row)
{
    GridCtrl& grid = m_owner.m_grid;
    QRect rect;
    if (!cellAt(point, column, row, rect))
        return false;
    GridCell cell;
    GridCellType& type = m_owner.typeOf(column, row, cell);
    const GridRect r = ToGridRect(rect);
    const GridPoint p = ToGridPoint(point);
    if (left) {
        const int processed = type.OnLClicked(column, row, upDown, r, p);
        top() ? grid.OnTH_LClicked(column, row, upDown, r, p, processed)
              : grid.OnSH_LClicked(column, row, upDown, r, p, processed);
    } else {
        const int processed = type.OnRClicked(column, row, upDown, r, p);
        top() ? grid.OnTH_RClicked(column, row, upDown, r, p, processed)
              : grid.OnSH_RClicked(column, row, upDown, r, p, processed);
    }
    return true;
}

void GridHeading::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_sizing != Sizing::None) {
        sizeTo(point);
        return;
    }
    if (m_movingColumn >= 0 && (event->buttons() & Qt::LeftButton)) {
        moveTo(point);
        return;
    }
    if (event->buttons() != Qt::NoButton)
        return;
    long index = 0;
    switch (edgeAt(point, index)) {
    case Sizing::Column:
    case Sizing::HeadingColumn: setCursor(Qt::SizeHorCursor); break;
    case Sizing::Row:
    case Sizing::HeadingRow: setCursor(Qt::SizeVerCursor); break;
    case Sizing::None: unsetCursor(); break;
    }
}

void GridHeading::sizeTo(QPoint point)
{
    GridCtrl& grid = m_owner.m_grid;
    GridSheetInfo& s = grid.Sheet();
    const int pos = (m_sizing == Sizing::Column || m_sizing == Sizing::HeadingColumn) ? point.x() : point.y();
    switch (m_sizing) {
    case Sizing::Column: {
        const int column = static_cast<int>(m_sizingIndex);
        int width = std::max(0, m_startSize + pos - m_startPos);
        GridCell cell;
        for (long r = s.topRow; r <= s.bottomRow && r < s.numberRows; ++r)
            m_owner.typeOf(column, r, cell).OnChangingCellWidth(column, r, width);
        grid.OnColumnResizing(column, width);
        grid.SetColumnWidth(column, std::max(0, width));
        if (s.userSizing == 1) {
            update();
            GridRect r;
            grid.GetCellRect(column, s.topRow, r);
            showLine(r.right);
        } else {
            m_owner.Update();
        }
        break;
    }
    case Sizing::Row: {
        int height = s.uniformRowHeights ? static_cast<int>(std::max(1, pos) / m_rowsAbove)
                                         : std::max(0, m_startSize + pos - m_startPos);
        GridCell cell;
        for (int c = s.leftCol; c <= s.rightCol && c < s.numberCols; ++c)
            m_owner.typeOf(c, m_sizingIndex, cell).OnChangingCellHeight(c, m_sizingIndex, height);
        grid.OnRowResizing(m_sizingIndex, height);
        grid.SetRowHeight(m_sizingIndex, std::max(s.uniformRowHeights ? 1 : 0, height));
        if (s.userSizing == 1) {
            update();
            GridRect r;
            grid.GetCellRect(s.leftCol, m_sizingIndex, r);
            showLine(r.bottom);
        } else {
            m_owner.Update();
        }
        break;
    }
    case Sizing::HeadingRow:
    case Sizing::HeadingColumn: {
        const bool rows = m_sizing == Sizing::HeadingRow;
        std::vector<int>& parts = rows ? s.topHeadingRowHeights : s.sideHeadingColWidths;
        int& total = rows ? s.topHeadingHeight : s.sideHeadingWidth;
        const auto index = static_cast<std::size_t>(-m_sizingIndex - 1);
        const int size = std::max(0, m_startSize + pos - m_startPos);
        int wanted = total - parts[index] + size;
        rows ? grid.OnTopHeadingResizing(wanted) : grid.OnSideHeadingResizing(wanted);
        parts[index] = size;
        total = std::clamp(wanted, 0, 1024);
        grid.AdjustComponentSizes();
        m_owner.Update();
        break;
    }
    case Sizing::None: break;
    }
}

void GridHeading::endSizing()
{
    GridCtrl& grid = m_owner.m_grid;
    GridSheetInfo& s = grid.Sheet();
    m_line->hide();
    switch (m_sizing) {
    case Sizing::Column: {
        const int column = static_cast<int>(m_sizingIndex);
        const int width = grid.GetColumnWidth(column);
        GridCell cell;
        for (long r = s.topRow; r <= s.bottomRow && r < s.numberRows; ++r)
            m_owner.typeOf(column, r, cell).OnChangedCellWidth(column, r, width);
        grid.OnColumnResized(column, width);
        break;
    }
    case Sizing::Row: {
        const int height = grid.GetRowHeight(m_sizingIndex);
        GridCell cell;
        for (int c = s.leftCol; c <= s.rightCol && c < s.numberCols; ++c)
            m_owner.typeOf(c, m_sizingIndex, cell).OnChangedCellHeight(c, m_sizingIndex, height);
        grid.OnRowResized(m_sizingIndex, height);
        break;
    }
    case Sizing::HeadingRow: grid.OnTopHeadingResized(s.topHeadingHeight); break;
    case Sizing::HeadingColumn: grid.OnSideHeadingResized(s.sideHeadingWidth); break;
    case Sizing::None: break;
    }
    m_sizing = Sizing::None;
    grid.AdjustComponentSizes();
    m_owner.Update();
}

void GridHeading::moveTo(QPoint point)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    if (!top())
        return;
    if (point.x() < 0 || point.x() >= width()) {
        // Outside: the view keeps stepping towards the mouse until it moves or is let go.
        m_line->hide();
        m_moveDirection = point.x() < 0 ? -1 : 1;
        if (!m_moveScroll.isActive())
            m_moveScroll.start(s.ballisticDelay > 0 ? s.ballisticDelay : 100);
        return;
    }
    m_moveScroll.stop();
    int column = -1;
    long row = -1;
    QRect rect;
    if (!cellAt(QPoint(point.x(), std::max(0, std::min(point.y(), height() - 1))), column, row, rect))
        return;
    int insert = point.x() > rect.center().x() ? column + 1 : column;
    insert = std::min(insert, s.numberCols);
    const bool first = m_insertAt < 0;
    m_insertAt = insert;
    if (first)
        update();
    GridRect r;
    if (insert < s.numberCols) {
        grid.GetCellRect(insert, s.topRow, r);
        showLine(r.left);
    } else {
        grid.GetCellRect(insert - 1, s.topRow, r);
        showLine(r.right);
    }
}

void GridHeading::stepWhileOutside()
{
    m_owner.m_grid.StepLeftColumn(m_moveDirection < 0 ? GRID_STEP_BACK : GRID_STEP_FORWARD);
    m_owner.Update();
}

void GridHeading::endMove()
{
    GridCtrl& grid = m_owner.m_grid;
    m_moveScroll.stop();
    const int from = m_movingColumn;
    const int insert = m_insertAt;
    const bool lineShown = m_line->isVisible();
    m_line->hide();
    m_movingColumn = -1;
    m_insertAt = -1;
    if (insert < 0) {
        update();
        return;
    }
    const int target = insert > from ? insert - 1 : insert;
    const int count = grid.GetColumnCount();
    if (target != from && grid.OnCanMoveColumn(from, target)) {
        grid.MoveColumnPosition(from, insert < count ? insert : count - 1, insert < count);
        grid.OnColumnMoved(from, target);
    } else if (target != from) {
        grid.RedrawGrid();
    }
    if (lineShown)
        grid.RedrawGrid();
    update();
    m_owner.Update();
}

void GridHeading::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_sizing != Sizing::None) {
        endSizing();
        return;
    }
    if (m_movingColumn >= 0 && event->button() == Qt::LeftButton)
        endMove();
    int column = -1;
    long row = -1;
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        click(event->button() == Qt::LeftButton, GRID_BUTTON_UP, event->position().toPoint(), column, row);
    m_owner.Update();
}

void GridHeading::mouseDoubleClickEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const QPoint point = event->position().toPoint();
    long index = 0;
    if (top() && edgeAt(point, index) == Sizing::Column && grid.Sheet().bestFitOnDoubleClick) {
        grid.FitColumnsToContent(static_cast<int>(index), static_cast<int>(index), 20, 1);
        m_sizing = Sizing::Column;
        m_sizingIndex = index;
        endSizing();
        return;
    }
    int column = -1;
    long row = -1;
    QRect rect;
    if (!cellAt(point, column, row, rect))
        return;
    GridCell cell;
    const GridRect gr = ToGridRect(rect);
    const int processed = m_owner.typeOf(column, row, cell).OnDClicked(column, row, gr, ToGridPoint(point));
    top() ? grid.OnTH_DClicked(column, row, gr, ToGridPoint(point), processed)
          : grid.OnSH_DClicked(column, row, gr, ToGridPoint(point), processed);
    m_owner.Update();
}

// ---------------------------------------------------------------- corner button

GridCornerButton::GridCornerButton(GridWidget& owner) : QWidget(&owner), m_owner(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

GridCornerButton::Edge GridCornerButton::edgeAt(QPoint point) const
{
    GridCtrl& grid = m_owner.m_grid;
    if (point.x() > width() - 4 && grid.OnCanResizeSideHeading())
        return Edge::Right;
    if (point.y() > height() - 4 && grid.OnCanResizeTopHeading())
        return Edge::Bottom;
    return Edge::None;
}

void GridCornerButton::paintEvent(QPaintEvent*)
{
    GridCtrl& grid = m_owner.m_grid;
    QPainter p(this);
    p.fillRect(rect(), ToQColor(GridSysColours().buttonFace));
    if (grid.Sheet().defaultFont)
        p.setFont(m_owner.m_fonts.Font(grid.Sheet().defaultFont));
    GridPaintContext context{p, grid, m_owner.m_fonts};
    GridCell cell;
    GridCellType& type = m_owner.typeOf(-1, -1, cell);
    m_owner.PainterFor(type.GetIndex()).Draw(context, rect(), -1, -1, cell, type, 0, false);
}

void GridCornerButton::mousePressEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const QPoint point = event->position().toPoint();
    const GridRect r = ToGridRect(rect());
    if (event->button() == Qt::LeftButton) {
        m_edge = edgeAt(point);
        grid.OnCB_LClicked(GRID_BUTTON_DOWN, r, ToGridPoint(point), m_edge != Edge::None);
    } else if (event->button() == Qt::RightButton) {
        grid.OnCB_RClicked(GRID_BUTTON_DOWN, r, ToGridPoint(point), 0);
        m_owner.showPopupMenu(-1, -1, mapToGlobal(point), GRID_SECTION_CORNER_BUTTON);
    }
    m_owner.Update();
}

void GridCornerButton::mouseMoveEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const QPoint point = event->position().toPoint();
    if (m_edge == Edge::Right) {
        int w = std::max(0, point.x());
        grid.OnSideHeadingResizing(w);
        grid.SetSideHeadingWidth(std::max(0, w));
        m_owner.Update();
    } else if (m_edge == Edge::Bottom) {
        int h = std::max(0, point.y());
        grid.OnTopHeadingResizing(h);
        grid.SetTopHeadingHeight(std::max(0, h));
        m_owner.Update();
    } else if (event->buttons() == Qt::NoButton) {
        switch (edgeAt(point)) {
        case Edge::Right: setCursor(Qt::SizeHorCursor); break;
        case Edge::Bottom: setCursor(Qt::SizeVerCursor); break;
        case Edge::None: unsetCursor(); break;
        }
    }
}

void GridCornerButton::mouseReleaseEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const QPoint point = event->position().toPoint();
    const GridRect r = ToGridRect(rect());
    if (event->button() == Qt::LeftButton) {
        const bool sized = m_edge != Edge::None;
        if (m_edge == Edge::Right)
            grid.OnSideHeadingResized(grid.GetSideHeadingWidth());
        else if (m_edge == Edge::Bottom)
            grid.OnTopHeadingResized(grid.GetTopHeadingHeight());
        m_edge = Edge::None;
        grid.OnCB_LClicked(GRID_BUTTON_UP, r, ToGridPoint(point), sized);
        grid.AdjustComponentSizes();
    } else if (event->button() == Qt::RightButton) {
        grid.OnCB_RClicked(GRID_BUTTON_UP, r, ToGridPoint(point), 0);
    }
    m_owner.Update();
}

void GridCornerButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_owner.m_grid.OnCB_DClicked(ToGridRect(rect()), ToGridPoint(event->position().toPoint()), 0);
    m_owner.Update();
}

}  // namespace kirva::desktop::ui
