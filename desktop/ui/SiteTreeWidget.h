// The site tree's window: a QTreeWidget that draws KVTTreeView's items and
// passes the user's clicks and keys to it. The tree keeps its own selection,
// so Qt's is off.
#pragma once

#include "desktop/SiteTree.h"

#include <QTimer>
#include <QLineEdit>
#include <QMenu>

#include <functional>
#include <QTreeWidget>

namespace kirva::desktop::ui {

class SiteTreeWidget final : public QTreeWidget, public ITreeWidget
{
    Q_OBJECT
public:
    explicit SiteTreeWidget(KVTTreeView& tree, QWidget* parent = nullptr);
    ~SiteTreeWidget() override;

    KVTTreeView& tree() { return m_tree; }
    QTreeWidgetItem* WidgetItem(const TreeItem& item) const
    {
        return static_cast<QTreeWidgetItem*>(item.widgetItem);
    }
    TreeItem* ModelItem(const QTreeWidgetItem* item) const;
    // The image of the tree's image list.
    static QIcon Image(int index);
    static QIcon MakeImage(int index);

    void ChildrenChanged(TreeItem* parent) override;
    void ItemRemoving(TreeItem& item) override;
    void ItemChanged(TreeItem& item) override;
    void AllRemoved() override;
    void CaretChanged(TreeItem* item) override;
    void BeginRename(TreeItem& item) override;
    void SlowClickTimer(bool start) override;
    void Repaint() override;

    // The context menu of an item as the tree's rules leave it (owned by the caller).
    QMenu* BuildContextMenu(TreeItem& item, int shownView);
    // A command of the tree's menu or keys.
    void RunCommand(int id);
    // The view shown in the main window (its tab index), read by the menu's rules.
    std::function<int()> shownView;
    // The label editor, while one is open.
    QLineEdit* labelEditor() const;

signals:
    void renameRequested(QTreeWidgetItem* item);

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    // The tree sets its labels itself when a document run succeeds.
    void commitData(QWidget*) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QTreeWidgetItem* Make(TreeItem& item);
    void Apply(TreeItem& item, QTreeWidgetItem& widget);
    void Forget(TreeItem& item);

    TreeItem* DropTarget(const QPoint& at, bool copy);
    void StartDrag();

    KVTTreeView& m_tree;
    QTimer m_slowClick;
    TreeItem* m_editing = nullptr;
    TreeItem* m_ending = nullptr;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_syncing = false;
};

}  // namespace kirva::desktop::ui
