// The site tree's window: a QTreeWidget that draws KVTTreeView's items and
// passes the user's clicks and keys to it. The tree keeps its own selection,
// so Qt's is off.
#pragma once

#include "desktop/SiteTree.h"

#include <QTimer>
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

signals:
    void renameRequested(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QTreeWidgetItem* Make(TreeItem& item);
    void Apply(TreeItem& item, QTreeWidgetItem& widget);
    void Forget(TreeItem& item);

    KVTTreeView& m_tree;
    QTimer m_slowClick;
    bool m_syncing = false;
};

}  // namespace kirva::desktop::ui
