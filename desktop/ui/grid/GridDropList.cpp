#include "desktop/ui/grid/GridDropList.h"

#include "desktop/ui/grid/GridWidget.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace kirva::desktop::ui {

std::vector<std::wstring> GridDropListChoices(const std::wstring& label)
{
    std::vector<std::wstring> choices;
    std::size_t from = 0;
    for (std::size_t end = label.find(L'\n'); end != std::wstring::npos; end = label.find(L'\n', from)) {
        choices.push_back(label.substr(from, end - from));
        from = end + 1;
    }
    return choices;
}

// ---------------------------------------------------------------- the list box

GridDropListBox::GridDropListBox(GridWidget& owner, QWidget* parent) : QListWidget(parent), m_owner(owner)
{
    setFrameShape(QFrame::Box);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

void GridDropListBox::keyPressEvent(QKeyEvent* event)
{
    GridDropList& list = m_owner.DropList();
    if (event->key() == Qt::Key_Escape) {
        list.Close(false);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentRow() >= 0)
            list.Take(currentRow());
        else
            list.Close(false);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void GridDropListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (currentRow() >= 0)
        m_owner.DropList().Take(currentRow());
}

void GridDropListBox::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    m_owner.DropList().Close(false);
}

// ---------------------------------------------------------------- the type's input

GridDropList::GridDropList(GridWidget& owner) : m_owner(owner) {}

GridDropList::~GridDropList()
{
    m_closing = true;
    delete m_box.data();
}

namespace {
int ButtonWidth(GridWidget& owner)
{
    return static_cast<GridDropListType*>(owner.Grid().GetCellTypeByIndex(GRID_TYPE_DROPLIST))->GetButtonWidth();
}
}  // namespace

int GridDropList::OnLClicked(int column, long row, int upDown, const QRect& cell, QPoint point)
{
    GridCtrl& grid = m_owner.Grid();
    if (upDown == GRID_BUTTON_DOWN) {
        if (point.x() > cell.left() + cell.width() - ButtonWidth(m_owner)) {
            if (IsOpen() && m_column == column && m_row == row) {
                Close(false);
                m_column = -1;
                m_row = -1;
                return 0;
            }
            if (m_column == -2 && m_row == -2) {
                // The press that took the focus from the open list closed it: it opens nothing.
                m_column = -1;
                m_row = -1;
                return 0;
            }
            m_button = QRect(cell.left() + cell.width() - ButtonWidth(m_owner), cell.top(), ButtonWidth(m_owner),
                             cell.height());
            m_pressed = true;
            m_inside = true;
            m_column = column;
            m_row = row;
            static_cast<GridDropListPainter&>(m_owner.PainterFor(GRID_TYPE_DROPLIST)).SetPressed(true);
            grid.RedrawCell(column, row);
            Open();
            return 1;
        }
        if (m_column == -2 && m_row == -2) {
            m_column = -1;
            m_row = -1;
        }
        return 0;
    }
    if (m_pressed) {
        m_pressed = false;
        static_cast<GridDropListPainter&>(m_owner.PainterFor(GRID_TYPE_DROPLIST)).SetPressed(false);
        grid.RedrawCell(column, row);
        return 1;
    }
    return 0;
}

int GridDropList::OnDClicked(int column, long row, const QRect& cell, QPoint point)
{
    if (point.x() > cell.left() + cell.width() - ButtonWidth(m_owner))
        return OnLClicked(column, row, GRID_BUTTON_DOWN, cell, point);
    return 0;
}

void GridDropList::OnMouseMove(QPoint point, bool leftDown)
{
    if (!leftDown || m_button.isNull())
        return;
    const bool inside = m_button.contains(point);
    if (inside == m_inside)
        return;
    m_inside = inside;
    m_pressed = !m_pressed;
    static_cast<GridDropListPainter&>(m_owner.PainterFor(GRID_TYPE_DROPLIST)).SetPressed(m_pressed);
    m_owner.Grid().RedrawCell(m_owner.Grid().GetCurrentColumn(), m_owner.Grid().GetCurrentRow());
}

int GridDropList::OnKeyDown(int, long, unsigned& key, bool control)
{
    if (key == GRID_KEY_RETURN || (key == GRID_KEY_DOWN && control)) {
        Open();
        key = 0;
        return 1;
    }
    return 0;
}

int GridDropList::OnCharTyped(unsigned ch) { return ch == GRID_KEY_RETURN ? 1 : 0; }

void GridDropList::OnKillFocus()
{
    m_column = -1;
    m_row = -1;
}

void GridDropList::Open()
{
    if (IsOpen())
        return;
    GridCtrl& grid = m_owner.Grid();
    const GridSheetInfo& s = grid.Sheet();
    m_column = grid.GetCurrentColumn();
    m_row = grid.GetCurrentRow();
    if (m_column < 0 || m_row < 0)
        return;
    GridCell cell;
    grid.GetCell(m_column, m_row, cell);
    std::vector<std::wstring> choices = GridDropListChoices(cell.GetLabel());
    const int typeIndex = grid.GetCellTypeByIndex(GRID_TYPE_DROPLIST)->GetIndex();
    grid.OnCellTypeEvent(typeIndex, m_column, m_row, GRID_DROPLIST_OPENING, reinterpret_cast<long>(&choices));
    const GridFont* font = cell.GetFont() ? cell.GetFont() : s.defaultFont;
    // The widget's own font stands in for a sheet without a default font.
    const int line = m_owner.Fonts().LineHeight(font);
    GridRect cellRect;
    grid.GetCellRect(m_column, m_row, cellRect);
    const int count = static_cast<int>(choices.size());
    const int lines = count < kGridDropListLines ? count + 1 : kGridDropListLines;
    QRect r(cellRect.left + 10, cellRect.bottom, cellRect.Width(), lines * line + 2);
    QWidget* pane = m_owner.Pane();
    if (r.bottom() + 1 > pane->height())
        r.moveTop(std::max(0, pane->height() - r.height()));
    if (r.right() + 1 > pane->width())
        r.moveLeft(std::max(0, pane->width() - r.width()));
    m_box = new GridDropListBox(m_owner, pane);
    m_box->setFont(m_owner.Fonts().Font(font));
    for (const std::wstring& choice : choices) {
        auto* item = new QListWidgetItem(QString::fromStdWString(choice));
        item->setSizeHint(QSize(0, line));
        m_box->addItem(item);
    }
    m_box->setGeometry(r);
    m_box->show();
    m_box->raise();
    m_box->setFocus(Qt::PopupFocusReason);
    m_pressed = false;
    static_cast<GridDropListPainter&>(m_owner.PainterFor(GRID_TYPE_DROPLIST)).SetPressed(false);
    grid.RedrawCell(m_column, m_row);
}

void GridDropList::Take(int index)
{
    if (!IsOpen() || index < 0 || index >= m_box->count())
        return;
    GridCtrl& grid = m_owner.Grid();
    const int column = m_column;
    const long row = m_row;
    std::wstring text = m_box->item(index)->text().toStdWString();
    const int typeIndex = grid.GetCellTypeByIndex(GRID_TYPE_DROPLIST)->GetIndex();
    grid.OnCellTypeEvent(typeIndex, column, row, GRID_DROPLIST_CHOSEN, index);
    if (grid.OnCellTypeEvent(typeIndex, column, row, GRID_DROPLIST_TEXT, reinterpret_cast<long>(&text)) != 0) {
        GridCell cell;
        grid.GetCell(column, row, cell);
        cell.SetText(text);
        grid.SetCell(column, row, cell);
        grid.RedrawCell(column, row);
    }
    Close(true);
}

void GridDropList::Close(bool chosen)
{
    if (m_closing || !m_box)
        return;
    m_closing = true;
    GridDropListBox* box = m_box;
    m_box = nullptr;
    m_column = chosen ? -1 : -2;
    m_row = chosen ? -1 : -2;
    box->hide();
    box->deleteLater();
    m_owner.Pane()->setFocus(Qt::OtherFocusReason);
    m_closing = false;
    m_owner.Update();
}

}  // namespace kirva::desktop::ui
