// The monitor window's controls: the event list (a tree widget with one level
// of rows), the flat tool bar with labels under its images, and the link label.
#pragma once

#include "monitor/ui/TarnocDialog.h"

#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace kirva::monitor::ui {

class EventListWidget final : public QTreeWidget, public EventRows
{
    Q_OBJECT
public:
    explicit EventListWidget(QWidget* parent = nullptr);

    int AddColumn(int column, const std::string& heading, int width) override;
    int AddItem(const std::string& text, std::uintptr_t data, int image, bool atTop) override;
    void DeleteItem(int row) override;
    int GetItemCount() const override;
    std::string GetCellText(int row, int column) const override;
    void SetCellText(int row, int column, const std::string& text) override;
    bool SetCell(int row, int column, const std::string& text);
    int GetImage(int row) const override;
    void SetImage(int row, int image) override;
    void SelectItem(int row, bool select) override;
    void DeselectAll() override;
    int GetColumnWidth(int column) const override;
    void EnsureVisible(int row) override;
    int ClickedRow() const override { return m_clickedRow; }

    // Where Delete and Alt+A go (the window's loop), with 1026 and 1027.
    std::function<void(unsigned)> postToParent;
    // A right click on a row: the "&Event" menu at that point (global).
    std::function<void(const QPoint&)> openEventMenu;
    // A double click; the row under it or -1.
    std::function<void(int)> doubleClicked;
    // The row that became selected and focused, or -1.
    std::function<void(int)> selectionChanged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int RowAt(const QPoint& point) const;
    int m_clickedRow = -1;
};

class CoolToolBar final : public QToolBar
{
    Q_OBJECT
public:
    explicit CoolToolBar(QWidget* parent = nullptr);

    // Commands in order (0 a separator) and the labels of the buttons, one a
    // line, separators not counted. False when there is nothing to add.
    bool LoadToolBar(const std::vector<int>& items, const QString& labels,
                     const std::function<QIcon(int)>& image);
    // The command of the button under the point (bar coordinates), -1 for none.
    int OnToolHitTest(const QPoint& point) const;
    // The buttons follow the owner's rules, while the bar and its window are seen.
    void UpdateButtons(const std::function<CommandState(int)>& stateOf);
    QAction* ActionOf(int command) const;
    int imageHeight() const { return m_imageHeight; }

    std::function<void(int)> commandChosen;

private:
    std::vector<std::pair<int, QAction*>> m_buttons;
    int m_imageHeight = 0;
};

// A text that opens its target (its own text when none was set) on a click,
// in the link colour until it was opened once.
class HyperlinkLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit HyperlinkLabel(const QString& text, QWidget* parent = nullptr);
    void setTarget(const QString& target) { m_target = target; }
    QString target() const { return m_target; }
    bool visited() const { return m_visited; }
    QColor linkColour() const;
    // Opens a target; true on success. The real one asks the desktop.
    std::function<bool(const QString&)> opener;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Paint();
    QString m_target;
    bool m_visited = false;
};

}  // namespace kirva::monitor::ui
