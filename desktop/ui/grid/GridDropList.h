// The drop-list cells' list: a button at the cell's right edge opens a list
// of the choices the cell's label holds (each choice ends with a line feed)
// under the cell; a choice is written into the cell when the owner agrees.
// One list per grid: the cell type's state is shared by all its cells.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <string>
#include <vector>

namespace kirva::desktop::ui {

class GridWidget;

// Cell-type events of the drop list (OnCellTypeEvent's message and parameter).
constexpr long GRID_DROPLIST_OPENING = 100;  // parameter: std::vector<std::wstring>* of the choices, changeable
constexpr long GRID_DROPLIST_TEXT = 101;     // parameter: std::wstring* of the chosen text, changeable; 0 keeps the cell
constexpr long GRID_DROPLIST_CHOSEN = 102;   // parameter: the chosen line's index

constexpr int kGridDropListLines = 16;

// The choices of a label: text after the last line feed is not one.
std::vector<std::wstring> GridDropListChoices(const std::wstring& label);

class GridDropListBox : public QListWidget
{
    Q_OBJECT
public:
    GridDropListBox(GridWidget& owner, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    GridWidget& m_owner;
};

class GridDropList : public QObject
{
    Q_OBJECT
public:
    explicit GridDropList(GridWidget& owner);
    ~GridDropList() override;

    bool IsOpen() const { return m_box != nullptr; }
    // The open list, none when closed.
    QListWidget* Box() const { return m_box; }
    int DroppedColumn() const { return m_column; }
    long DroppedRow() const { return m_row; }
    bool IsPressed() const { return m_pressed; }

    // The cell type's input, as the pane passes it on; nonzero when handled.
    int OnLClicked(int column, long row, int upDown, const QRect& cell, QPoint point);
    int OnDClicked(int column, long row, const QRect& cell, QPoint point);
    void OnMouseMove(QPoint point, bool leftDown);
    int OnKeyDown(int column, long row, unsigned& key, bool control);
    int OnCharTyped(unsigned ch);
    void OnKillFocus();

    // Opens the list under the grid's current cell.
    void Open();
    // Takes a line of the open list into the cell (when the owner agrees).
    void Take(int index);
    // Closes the list; without a choice the cell's next press is a new one.
    void Close(bool chosen);

private:
    friend class GridDropListBox;
    GridWidget& m_owner;
    QPointer<GridDropListBox> m_box;
    int m_column = -1;
    long m_row = -1;
    bool m_pressed = false;
    bool m_inside = false;
    QRect m_button;
    bool m_closing = false;
};

}  // namespace kirva::desktop::ui
