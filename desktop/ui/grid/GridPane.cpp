#include "desktop/ui/grid/GridDropList.h"
#include "desktop/ui/grid/GridWidget.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace kirva::desktop::ui {

namespace {

unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= GRID_MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= GRID_MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= GRID_MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= GRID_MK_CONTROL;
    return flags;
}

GridPoint ToGridPoint(QPoint p) { return GridPoint{p.x(), p.y()}; }

}  // namespace

// The key codes of Qt's keys; 0 for keys the grid has no code for.
unsigned GridKeyCode(int key)
{
    switch (key) {
    case Qt::Key_Backspace: return GRID_KEY_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return GRID_KEY_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return GRID_KEY_RETURN;
    case Qt::Key_Escape: return GRID_KEY_ESCAPE;
    case Qt::Key_Space: return GRID_KEY_SPACE;
    case Qt::Key_PageUp: return GRID_KEY_PRIOR;
    case Qt::Key_PageDown: return GRID_KEY_NEXT;
    case Qt::Key_End: return GRID_KEY_END;
    case Qt::Key_Home: return GRID_KEY_HOME;
    case Qt::Key_Left: return GRID_KEY_LEFT;
    case Qt::Key_Up: return GRID_KEY_UP;
    case Qt::Key_Right: return GRID_KEY_RIGHT;
    case Qt::Key_Down: return GRID_KEY_DOWN;
    case Qt::Key_Delete: return GRID_KEY_DELETE;
    case Qt::Key_F1: return GRID_KEY_F1;
    default:
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            return static_cast<unsigned>(key);
        return 0;
    }
}

GridPane::GridPane(GridWidget& owner) : QWidget(&owner), m_owner(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_autoscroll.setSingleShot(true);
    connect(&m_autoscroll, &QTimer::timeout, this, &GridPane::autoscroll);
}

// ---------------------------------------------------------------- update

void GridPane::addRangeRegion(QRegion& region, const GridRange& range) const
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    if (s.numberCols <= 0 || s.numberRows <= 0)
        return;
    // Only what can be on screen: the range clipped to the columns and rows shown.
    const int lastColumn = std::min(range.endColumn, std::min(s.numberCols - 1, s.rightCol + 1));
    const long lastRow = std::min<long>(range.endRow, std::min(s.numberRows - 1, s.bottomRow + 1));
    const int firstColumn = std::max(range.startColumn, 0);
    const long firstRow = std::max<long>(range.startRow, 0);
    if (firstColumn > lastColumn || firstRow > lastRow)
        return;
    auto span = [&](int c0, int c1, long r0, long r1) {
        GridRect a, b;
        grid.GetCellRect(c0, r0, a);
        grid.GetCellRect(c1, r1, b);
        QRect r(QPoint(std::min(a.left, b.left), std::min(a.top, b.top)),
                QPoint(std::max(a.right, b.right) - 1, std::max(a.bottom, b.bottom) - 1));
        r = r.intersected(rect());
        if (!r.isEmpty())
            region += r;
    };
    // Locked and scrolling parts lie apart on screen.
    auto columns = [&](long r0, long r1) {
        if (firstColumn < s.lockedCols)
            span(firstColumn, std::min(lastColumn, s.lockedCols - 1), r0, r1);
        const int from = std::max(firstColumn, s.leftCol);
        if (from <= lastColumn)
            span(from, lastColumn, r0, r1);
    };
    if (firstRow < s.lockedRows)
        columns(firstRow, std::min<long>(lastRow, s.lockedRows - 1));
    const long from = std::max(firstRow, s.topRow);
    if (from <= lastRow)
        columns(from, lastRow);
}

void GridPane::Refresh(bool full)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    m_lastList = grid.Redraws().Cells();
    const bool hintShown = m_owner.Hint()->isVisible();
    auto remember = [&] {
        m_shownValid = true;
        m_shownTop = s.topRow;
        m_shownLeft = s.leftCol;
        m_shownColumn = s.currentCol;
        m_shownRow = s.currentRow;
    };
    if (full || !m_shownValid || !isVisible() || hintShown) {
        m_lastFull = true;
        update();
        remember();
        return;
    }
    // The shifts in pixels between the view shown and the model's.
    long dx = 0, dy = 0;
    for (int c = std::min(m_shownLeft, s.leftCol); c < std::max(m_shownLeft, s.leftCol) && c < s.numberCols; ++c)
        dx += grid.GetColumnWidth(c);
    if (s.leftCol < m_shownLeft)
        dx = -dx;
    if (s.uniformRowHeights) {
        dy = (s.topRow - m_shownTop) * static_cast<long>(s.defaultRowHeight);
    } else {
        for (long r = std::min(m_shownTop, s.topRow); r < std::max(m_shownTop, s.topRow) && r < s.numberRows; ++r)
            dy += grid.GetRowHeight(r);
        if (s.topRow < m_shownTop)
            dy = -dy;
    }
    if (std::labs(dx) >= width() || std::labs(dy) >= height()) {
        m_lastFull = true;
        update();
        remember();
        return;
    }
    m_lastFull = false;
    QRegion region;
    if (dx != 0 || dy != 0) {
        QRect moved = rect();
        if (dx == 0)
            moved.setTop(s.lockedHeight);
        else if (dy == 0)
            moved.setLeft(s.lockedWidth);
        scroll(static_cast<int>(-dx), static_cast<int>(-dy), moved);
        const int lastColumn = std::max(0, s.numberCols - 1);
        const int lastRow = static_cast<int>(std::max(0L, s.numberRows - 1));
        if (dx > 0)
            m_lastList.AddRange(s.rightCol, 0, lastColumn, lastRow);
        else if (dx < 0)
            m_lastList.AddRange(0, 0, m_shownLeft, lastRow);
        if (dy > 0)
            m_lastList.AddRange(0, static_cast<int>(s.bottomRow), lastColumn, lastRow);
        else if (dy < 0)
            m_lastList.AddRange(0, 0, lastColumn, static_cast<int>(m_shownTop));
    }
    auto addCurrent = [&](int c, long r) {
        if (c < 0 || r < 0)
            return;
        if (s.wholeRowHighlight)
            m_lastList.AddRange(0, static_cast<int>(r), std::max(0, s.numberCols - 1), static_cast<int>(r));
        else
            m_lastList.AddCell(c, static_cast<int>(r));
    };
    addCurrent(m_shownColumn, m_shownRow);
    addCurrent(s.currentCol, s.currentRow);
    for (const GridRange& range : m_lastList.Ranges())
        addRangeRegion(region, range);
    if (!region.isEmpty())
        update(region);
    remember();
}

// ---------------------------------------------------------------- drawing

void GridPane::paintEvent(QPaintEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    const QRegion& region = event->region();
    const QRect bound = region.boundingRect();
    QPainter p(this);
    GridPaintContext context{p, grid, m_owner.m_fonts};
    context.pictures = &m_owner.m_pictures;
    if (s.defaultFont)
        p.setFont(m_owner.m_fonts.Font(s.defaultFont));
    GridDrawnJoins drawnJoins;
    const int w = width(), h = height();
    int rowsEnd = 0;      // x where the drawn columns end
    int columnsEnd = 0;
    QRect focus;
    GridCell cell;
    long y = 0;
    bool cutBelow = false;
    auto nextRow = [&](long r) { return r + 1 == s.lockedRows ? std::max(s.topRow, s.lockedRows) : r + 1; };
    for (long r = s.lockedRows > 0 ? 0 : s.topRow; r < s.numberRows; r = nextRow(r)) {
        const int rh = grid.GetRowHeight(r);
        if (rh == 0)
            continue;
        if (y >= h) {
            cutBelow = true;
            break;
        }
        const bool rowVisible = y + rh > bound.top() && y <= bound.bottom();
        int x = 0;
        bool cutRight = false;
        auto nextColumn = [&](int c) { return c + 1 == s.lockedCols ? std::max(s.leftCol, s.lockedCols) : c + 1; };
        for (int c = s.lockedCols > 0 ? 0 : s.leftCol; c < s.numberCols; c = nextColumn(c)) {
            const int cw = grid.GetColumnWidth(c);
            if (cw == 0)
                continue;
            if (x >= w) {
                cutRight = true;
                break;
            }
            const QRect cellRect(x, static_cast<int>(y), cw, rh);
            if (rowVisible && region.intersects(cellRect)) {
                grid.GetCell(c, r, cell);
                int dc = c;
                long dr = r;
                QRect drawRect = cellRect;
                const bool draw = drawnJoins.Take(grid, dc, dr, cell, drawRect);
                if (draw) {
                    GridCellType* type =
                        grid.GetCellTypeByIndex(cell.IsPropertySet(GRID_CELL_CELLTYPE) ? cell.GetCellType() : 0);
                    const bool current = dr == s.currentRow && (dc == s.currentCol || s.wholeRowHighlight);
                    int selected = 0;
                    if (!current && s.selection.IsOn()) {
                        const int block = s.selection.IsSelected(dc, static_cast<int>(dr));
                        selected = block >= 0 ? block + 1 : 0;
                    }
                    p.save();
                    // A join reaching into the locked part is drawn only where it scrolls.
                    QRect clip = drawRect.intersected(rect());
                    if (c >= s.lockedCols)
                        clip.setLeft(std::max(clip.left(), s.lockedWidth));
                    if (r >= s.lockedRows)
                        clip.setTop(std::max(clip.top(), s.lockedHeight));
                    p.setClipRect(clip);
                    m_owner.PainterFor(type->GetIndex()).Draw(context, drawRect, dc, dr, cell, *type, selected, current);
                    p.restore();
                    m_log.push_back(GridDrawnCell{dc, dr, selected, current, drawRect});
                    if (current)
                        focus = drawRect;
                }
            }
            // Black lines between the locked and the scrolling part.
            if (rowVisible && s.lockedCols > 0) {
                if (c == s.leftCol && c >= s.lockedCols)
                    p.fillRect(x - 1, static_cast<int>(y), 1, rh + 1, Qt::black);
                if (c == s.lockedCols - 1)
                    p.fillRect(x + cw - 1, static_cast<int>(y), 1, rh + 1, Qt::black);
            }
            if (rowVisible && s.lockedRows > 0) {
                if (r == s.topRow && r >= s.lockedRows)
                    p.fillRect(x, static_cast<int>(y) - 1, cw + 1, 1, Qt::black);
                if (r == s.lockedRows - 1)
                    p.fillRect(x, static_cast<int>(y) + rh - 1, cw + 1, 1, Qt::black);
            }
            x += cw;
        }
        if (!cutRight)
            rowsEnd = std::max(rowsEnd, x);
        else
            rowsEnd = w;
        columnsEnd = std::max(columnsEnd, x);
        y += rh;
    }
    const QColor empty = ToQColor(grid.OnGetDefaultBackColour(GRID_SECTION_PANE));
    if (rowsEnd < w)
        p.fillRect(rowsEnd, 0, w - rowsEnd, h, empty);
    if (!cutBelow && y < h)
        p.fillRect(0, static_cast<int>(y), w, h - static_cast<int>(y), empty);
    m_focusFrame = QRect();
    // Bit 1 of the current-cell style is the focus frame.
    if (hasFocus() && (s.currentCellMode & 1) && !focus.isNull() && s.numberCols > 0 && s.numberRows > 0) {
        if (s.wholeRowHighlight) {
            int right = std::min(columnsEnd, w);
            if (columnsEnd > w && s.focusFrameClip == 0) {
                right = s.lockedWidth;
                for (int c = s.leftCol; c < s.numberCols; ++c)
                    right += grid.GetColumnWidth(c);
            }
            focus = QRect(0, focus.top(), right, focus.height());
        }
        m_focusFrame = focus;
        QPen pen(ToQColor(GridSysColours().windowText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(focus.adjusted(0, 0, -2, -2));
    }
}

// ---------------------------------------------------------------- mouse

int GridPane::click(bool left, int upDown, QPoint point, bool hit, int column, long row, GridRect rect)
{
    GridCtrl& grid = m_owner.m_grid;
    int processed = 0;
    if (hit) {
        GridCell cell;
        GridCellType& type = m_owner.typeOf(column, row, cell);
        if (left && type.GetIndex() == GRID_TYPE_DROPLIST)
            processed = m_owner.DropList().OnLClicked(column, row, upDown, ToQRect(rect), point);
        else if (left)
            processed = type.OnLClicked(column, row, upDown, rect, ToGridPoint(point));
        else
            processed = type.OnRClicked(column, row, upDown, rect, ToGridPoint(point));
    } else {
        column = -1;
        row = -1;
        rect = GridRect{};
    }
    if (left)
        grid.OnLClicked(column, row, upDown, rect, ToGridPoint(point), processed);
    else
        grid.OnRClicked(column, row, upDown, rect, ToGridPoint(point), processed);
    return processed;
}

void GridPane::mousePressEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    if (grid.GetEditState().editing || m_owner.m_openBox) {
        // Ignored while editing: the box keeps the focus the click took.
        if (m_owner.m_openBox)
            m_owner.m_openBox->setFocus(Qt::OtherFocusReason);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton)
        return;
    grid.SetLatestInput(left ? GRID_INPUT_LEFT_BUTTON : GRID_INPUT_RIGHT_BUTTON,
                        MouseFlags(event->buttons(), event->modifiers()));
    int column = -1;
    long row = -1;
    GridRect rect;
    const bool hit = grid.GetCellFromPoint(point.x(), point.y(), column, row, rect) == GRID_OK;
    if (hit) {
        // A right click on a selected cell keeps the selection.
        if (!left && grid.Sheet().selection.IsOn() && grid.Sheet().selection.IsSelected(column, static_cast<int>(row)) >= 0)
            grid.SetLatestInput(GRID_INPUT_RIGHT_BUTTON, GRID_MK_CONTROL);
        grid.MoveToCell(column, row);
        grid.GetCellRect(column, row, rect);
    }
    const int processed = click(left, GRID_BUTTON_DOWN, point, hit, column, row, rect);
    if (left)
        m_typeHasMouse = hit && processed != 0;
    else
        m_owner.showPopupMenu(hit ? column : -1, hit ? row : -1, mapToGlobal(point), GRID_SECTION_PANE);
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    m_owner.Update();
}

void GridPane::mouseReleaseEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    m_autoscroll.stop();
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton)
        return;
    const QPoint point = event->position().toPoint();
    int column = -1;
    long row = -1;
    GridRect rect;
    const bool hit = grid.GetCellFromPoint(point.x(), point.y(), column, row, rect) == GRID_OK;
    click(left, GRID_BUTTON_UP, point, hit, column, row, rect);
    m_typeHasMouse = false;
    m_owner.Update();
}

void GridPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    if (grid.GetEditState().editing || event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    int column = -1;
    long row = -1;
    GridRect rect;
    int processed = 0;
    if (grid.GetCellFromPoint(point.x(), point.y(), column, row, rect) == GRID_OK) {
        GridCell cell;
        GridCellType& type = m_owner.typeOf(column, row, cell);
        if (type.GetIndex() == GRID_TYPE_DROPLIST)
            processed = m_owner.DropList().OnDClicked(column, row, ToQRect(rect), point);
        else
            processed = type.OnDClicked(column, row, rect, ToGridPoint(point));
    } else {
        column = -1;
        row = -1;
        rect = GridRect{};
    }
    grid.OnDClicked(column, row, rect, ToGridPoint(point), processed);
    m_owner.Update();
}

void GridPane::mouseMoveEvent(QMouseEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    if (grid.GetEditState().editing)
        return;
    const QPoint point = event->position().toPoint();
    const unsigned flags = MouseFlags(event->buttons(), event->modifiers());
    const GridSheetInfo& s = grid.Sheet();
    if (m_typeHasMouse) {
        m_owner.DropList().OnMouseMove(point, (event->buttons() & Qt::LeftButton) != 0);
        grid.OnMouseMove(s.currentCol, s.currentRow, ToGridPoint(point), flags, 1);
        m_owner.Update();
        return;
    }
    grid.SetLatestInput(GRID_INPUT_MOUSE_MOVE, flags);
    int column = -1;
    long row = -1;
    const bool hit = grid.GetCellFromPoint(point.x(), point.y(), column, row) == GRID_OK;
    grid.OnMouseMove(hit ? column : -1, hit ? row : -1, ToGridPoint(point), flags, 0);
    if (event->buttons() & Qt::LeftButton)
        dragTo(point, flags);
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    m_owner.Update();
}

void GridPane::dragTo(QPoint point, unsigned flags)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    m_dragPoint = point;
    m_dragFlags = flags;
    int column = -1;
    long row = -1;
    if (grid.GetCellFromPoint(point.x(), point.y(), column, row) == GRID_OK) {
        if (s.lockedCols == 0 && s.lockedRows == 0) {
            grid.MoveToCell(column, row);
        } else {
            if (s.targetCol >= s.lockedCols && column < s.lockedCols && s.leftCol > s.lockedCols)
                grid.StepCurrentColumn(GRID_STEP_BACK);
            else
                grid.MoveToColumn(column);
            if (s.targetRow >= s.lockedRows && row < s.lockedRows && s.topRow > s.lockedRows)
                grid.StepCurrentRow(GRID_STEP_BACK);
            else
                grid.MoveToRow(row);
        }
    }
    const bool outside = !rect().contains(point);
    if (outside && !m_autoscroll.isActive())
        m_autoscroll.start(0);
    else if (!outside)
        m_autoscroll.stop();
}

void GridPane::autoscroll()
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    if (!(QApplication::mouseButtons() & Qt::LeftButton) && !m_dragFlags)
        return;
    grid.SetLatestInput(GRID_INPUT_MOUSE_MOVE, m_dragFlags | GRID_MK_LBUTTON);
    const QPoint p = m_dragPoint;
    const int mode = s.ballisticMode;
    long largest = 1;
    auto power = [mode](long base) {
        long step = 1;
        for (int i = 0; i < mode; ++i)
            step *= base;
        return std::max(1L, step);
    };
    const int cw = std::max(1, s.defaultColumnWidth), rh = std::max(1, s.defaultRowHeight);
    if (p.x() < 0) {
        const long step = mode ? power(1 + -p.x() / cw) : 1;
        largest = std::max(largest, step);
        mode ? grid.MoveToColumn(static_cast<int>(s.targetCol - step)) : grid.StepCurrentColumn(GRID_STEP_BACK);
    } else if (p.x() >= width()) {
        const long step = mode ? power((p.x() - width()) / cw + 1) : 1;
        largest = std::max(largest, step);
        mode ? grid.MoveToColumn(static_cast<int>(std::min<long>(s.targetCol + step, s.numberCols - 1)))
             : grid.StepCurrentColumn(GRID_STEP_FORWARD);
    }
    if (p.y() < 0) {
        const long step = mode ? power(1 + -p.y() / rh) : 1;
        largest = std::max(largest, step);
        mode ? grid.MoveToRow(s.targetRow - step) : grid.StepCurrentRow(GRID_STEP_BACK);
    } else if (p.y() >= height()) {
        const long step = mode ? power((p.y() - height()) / rh + 1) : 1;
        largest = std::max(largest, step);
        mode ? grid.MoveToRow(std::min(s.targetRow + step, s.numberRows - 1)) : grid.StepCurrentRow(GRID_STEP_FORWARD);
    }
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    m_owner.Update();
    // Keeps scrolling while the pointer stands outside; a move or the release stops it.
    m_autoscroll.start(mode && largest == 1 ? s.ballisticDelay : 30);
}

void GridPane::wheelEvent(QWheelEvent* event)
{
    GridCtrl& grid = m_owner.m_grid;
    grid.SetLatestInput(GRID_INPUT_MOUSE_MOVE, 0);
    grid.SetTopRow(grid.GetTopRow() - 3 * (event->angleDelta().y() / 120));
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    m_owner.Update();
}

// ---------------------------------------------------------------- keys

bool GridPane::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // Cell tips: the owner words them and may refuse.
        GridCtrl& grid = m_owner.m_grid;
        auto* help = static_cast<QHelpEvent*>(event);
        int column = -1;
        long row = -1;
        GridRect rect;
        std::wstring text;
        if (grid.Sheet().cellTipsEnabled &&
            grid.GetCellFromPoint(help->pos().x(), help->pos().y(), column, row, rect) == GRID_OK &&
            grid.OnHintText(column, row, GRID_SECTION_PANE, text) && !text.empty())
            QToolTip::showText(help->globalPos(), QString::fromStdWString(text), this, ToQRect(rect));
        else
            QToolTip::hideText();
        return true;
    }
    // Tab moves in the grid, not to the next window.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void GridPane::keyPressEvent(QKeyEvent* event)
{
    const unsigned key = GridKeyCode(event->key());
    if (key != 0)
        handleKey(key, event->modifiers());
    const QString text = event->text();
    if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\r'))) {
        GridCtrl& grid = m_owner.m_grid;
        const GridSheetInfo& s = grid.Sheet();
        unsigned ch = text.at(0).unicode();
        int processed = 0;
        if (s.currentCol >= 0 && s.currentRow >= 0) {
            GridCell cell;
            GridCellType& type = m_owner.typeOf(s.currentCol, s.currentRow, cell);
            processed = type.GetIndex() == GRID_TYPE_DROPLIST ? m_owner.DropList().OnCharTyped(ch)
                                                               : type.OnCharTyped(s.currentCol, s.currentRow, ch);
        }
        grid.OnCharTyped(ch, processed);
        m_owner.Update();
    }
}

void GridPane::handleKey(unsigned key, Qt::KeyboardModifiers modifiers)
{
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= GRID_MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= GRID_MK_CONTROL;
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, flags);
    long step = 1;
    if (s.ballisticKeyMode > 0) {
        ++m_keyRepeats;
        const long d = m_keyRepeats / s.ballisticKeyMode;
        step = d * d * d + 1;
        if (s.ballisticKeyDelay > 0 && d == 0 && m_keyRepeats > 1)
            QThread::msleep(static_cast<unsigned long>(s.ballisticKeyDelay));
    }
    int processed = 0;
    if (s.currentCol >= 0 && s.currentRow >= 0) {
        GridCell cell;
        GridCellType& type = m_owner.typeOf(s.currentCol, s.currentRow, cell);
        processed = type.GetIndex() == GRID_TYPE_DROPLIST
                        ? m_owner.DropList().OnKeyDown(s.currentCol, s.currentRow, key, (flags & GRID_MK_CONTROL) != 0)
                        : type.OnKeyDown(s.currentCol, s.currentRow, key);
    }
    grid.OnKeyDown(key, processed);
    const bool control = (flags & GRID_MK_CONTROL) != 0;
    // A move into a joined range goes to its first cell.
    auto moveToJoin = [&](int column, long row) {
        int c = column;
        long r = row;
        if (c < 0 || r < 0 || c >= s.numberCols || r >= s.numberRows || grid.GetJoinOrigin(c, r) != GRID_OK)
            return false;
        grid.MoveToRow(s.targetRow + r - s.currentRow);
        grid.MoveToColumn(s.targetCol + c - s.currentCol);
        return true;
    };
    int joinColumns = 1;
    long joinRows = 1;
    if (s.currentCol >= 0 && s.currentRow >= 0) {
        int c = s.currentCol, ec = c;
        long r = s.currentRow, er = r;
        if (grid.GetJoinOrigin(c, r, ec, er) == GRID_OK) {
            joinColumns = ec - s.currentCol + 1;
            joinRows = er - s.currentRow + 1;
        }
    }
    switch (key) {
    case GRID_KEY_PRIOR: grid.StepCurrentRow(GRID_STEP_PAGE_BACK); break;
    case GRID_KEY_NEXT: grid.StepCurrentRow(GRID_STEP_PAGE_FORWARD); break;
    case GRID_KEY_HOME:
        control ? grid.StepCurrentRow(GRID_STEP_FIRST) : grid.StepCurrentColumn(GRID_STEP_FIRST);
        break;
    case GRID_KEY_END:
        control ? grid.StepCurrentRow(GRID_STEP_LAST) : grid.StepCurrentColumn(GRID_STEP_LAST);
        break;
    case GRID_KEY_LEFT:
        if (!moveToJoin(static_cast<int>(s.currentCol - step), s.currentRow))
            grid.MoveToColumn(static_cast<int>(std::max(0L, s.targetCol - step)));
        break;
    case GRID_KEY_UP:
        if (!moveToJoin(s.currentCol, s.currentRow - step))
            grid.MoveToRow(std::max(0L, s.targetRow - step));
        break;
    case GRID_KEY_RIGHT:
        step += joinColumns - 1;
        if (!moveToJoin(static_cast<int>(s.currentCol + step), s.currentRow))
            grid.MoveToColumn(static_cast<int>(std::min<long>(s.targetCol + step, s.numberCols - 1)));
        break;
    case GRID_KEY_DOWN:
        step += joinRows - 1;
        if (!moveToJoin(s.currentCol, s.currentRow + step))
            grid.MoveToRow(s.targetRow + step);
        break;
    default: break;
    }
    grid.SetLatestInput(GRID_INPUT_KEYBOARD, 0);
    m_owner.Update();
}

void GridPane::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    m_keyRepeats = 0;
    GridCtrl& grid = m_owner.m_grid;
    const GridSheetInfo& s = grid.Sheet();
    unsigned key = GridKeyCode(event->key());
    if (key == 0)
        return;
    int processed = 0;
    if (s.currentCol >= 0 && s.currentRow >= 0) {
        GridCell cell;
        processed = m_owner.typeOf(s.currentCol, s.currentRow, cell).OnKeyUp(s.currentCol, s.currentRow, key);
    }
    grid.OnKeyUp(key, processed);
    m_owner.Update();
}

void GridPane::focusInEvent(QFocusEvent*)
{
    m_typeHasMouse = false;
    m_keyRepeats = 0;
    GridCtrl& grid = m_owner.m_grid;
    grid.OnPartGotFocus(GRID_SECTION_PANE);
    if (grid.GetCurrentColumn() >= 0 && grid.GetCurrentRow() >= 0)
        grid.RedrawCell(grid.GetCurrentColumn(), grid.GetCurrentRow());
    m_owner.Update();
}

void GridPane::focusOutEvent(QFocusEvent*)
{
    GridCtrl& grid = m_owner.m_grid;
    grid.OnPartLostFocus(GRID_SECTION_PANE);
    if (grid.GetCurrentColumn() >= 0 && grid.GetCurrentRow() >= 0)
        grid.RedrawCell(grid.GetCurrentColumn(), grid.GetCurrentRow());
    m_owner.Update();
}

}  // namespace kirva::desktop::ui
