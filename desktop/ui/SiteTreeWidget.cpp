#include "desktop/ui/SiteTreeWidget.h"

#include "desktop/VantrelDoc.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDrag>
#include <QMimeData>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <map>

namespace kirva::desktop::ui {

namespace {

constexpr int kItemRole = Qt::UserRole + 1;
// The tree's own drags: the selected items' paths, one a line.
constexpr const char* kTreeDragMime = "application/x-kirva-tree-items";

void Fill(QMenu& menu, const std::vector<TreeMenuEntry>& entries)
{
    for (const TreeMenuEntry& entry : entries) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        if (!entry.entries.empty()) {
            QMenu* sub = menu.addMenu(QString::fromStdString(entry.text));
            sub->setEnabled(entry.enabled);
            Fill(*sub, entry.entries);
            continue;
        }
        QString text = QString::fromStdString(entry.text);
        QString shortcut;
        if (const auto tab = text.indexOf('\t'); tab >= 0) {
            shortcut = text.mid(tab + 1);
            text.truncate(tab);
        }
        QAction* action = menu.addAction(text);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
    }
}

// A blue mark in the lower right corner: marked for deployment.
QIcon Marked(const QIcon& base)
{
    QPixmap pixmap = base.pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 90, 220));
    painter.setPen(Qt::white);
    painter.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    return QIcon(pixmap);
}

QIcon Letter(bool lines)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(30, 70, 200));
    painter.drawText(QRect(0, 0, lines ? 10 : 16, 16), Qt::AlignCenter, "a");
    if (lines) {
        painter.setPen(QColor(90, 90, 90));
        for (int y : {5, 8, 11})
            painter.drawLine(11, y, 15, y);
    }
    return QIcon(pixmap);
}

}  // namespace

QIcon SiteTreeWidget::Image(int index)
{
    // Made once: a site has many items and few images.
    static std::map<int, QIcon> images;
    if (const auto it = images.find(index); it != images.end())
        return it->second;
    return images[index] = MakeImage(index);
}

QIcon SiteTreeWidget::MakeImage(int index)
{
    QStyle* style = QApplication::style();
    switch (index) {
    case kImgFolder: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case kImgFolderOpen: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case kImgFile: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case kImgFileFlag1: return Letter(false);
    case kImgFileFlag2: return Letter(true);
    case kImgFolderMarked: return Marked(style->standardIcon(QStyle::SP_DirClosedIcon));
    case kImgFolderMarkedOpen: return Marked(style->standardIcon(QStyle::SP_DirOpenIcon));
    case kImgFileMarked: return Marked(style->standardIcon(QStyle::SP_FileIcon));
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

SiteTreeWidget::SiteTreeWidget(KVTTreeView& tree, QWidget* parent) : QTreeWidget(parent), m_tree(tree)
{
    setObjectName("siteTree");
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    header()->setStretchLastSection(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    m_slowClick.setSingleShot(true);
    m_slowClick.setInterval(1000);
    connect(&m_slowClick, &QTimer::timeout, this, [this] { m_tree.OnSlowClickTimer(); });
    // Opening a folder by its arrow fetches it.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* widget) {
        if (m_syncing)
            return;
        if (TreeItem* item = ModelItem(widget); item && !item->expanded)
            m_tree.ExpandItem(*item);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* widget) {
        if (m_syncing)
            return;
        if (TreeItem* item = ModelItem(widget))
            m_tree.SetExpanded(*item, false);
    });
    m_tree.SetWidget(this);
}

SiteTreeWidget::~SiteTreeWidget()
{
    m_tree.SetWidget(nullptr);
    for (const auto& root : m_tree.Roots())
        Forget(*root);
}

TreeItem* SiteTreeWidget::ModelItem(const QTreeWidgetItem* item) const
{
    return item ? static_cast<TreeItem*>(item->data(0, kItemRole).value<void*>()) : nullptr;
}

void SiteTreeWidget::Apply(TreeItem& item, QTreeWidgetItem& widget)
{
    widget.setText(0, QString::fromStdString(item.label));
    if (item.data && !item.data->url.empty())
        widget.setToolTip(0, QString::fromStdString(item.data->url));
    const int image = item.expanded && item.IsFolder() ? item.selectedImage : item.image;
    widget.setIcon(0, Image(image));
    QFont font = widget.font(0);
    if (font.bold() != item.bold) {
        font.setBold(item.bold);
        widget.setFont(0, font);
    }
    const QPalette& colours = palette();
    if (item.selected) {
        widget.setBackground(0, colours.brush(QPalette::Highlight));
        widget.setForeground(0, colours.brush(QPalette::HighlightedText));
    } else {
        widget.setData(0, Qt::BackgroundRole, QVariant());
        widget.setData(0, Qt::ForegroundRole, item.IsPlaceholder() || item.cut
                                                  ? QVariant(colours.brush(QPalette::PlaceholderText))
                                                  : QVariant());
    }
    if (widget.isExpanded() != item.expanded) {
        m_syncing = true;
        widget.setExpanded(item.expanded);
        m_syncing = false;
    }
}

QTreeWidgetItem* SiteTreeWidget::Make(TreeItem& item)
{
    auto* widget = new QTreeWidgetItem();
    widget->setData(0, kItemRole, QVariant::fromValue(static_cast<void*>(&item)));
    item.widgetItem = widget;
    Apply(item, *widget);
    return widget;
}

void SiteTreeWidget::ChildrenChanged(TreeItem* parent)
{
    const auto& children = parent ? parent->children : m_tree.Roots();
    QTreeWidgetItem* host = parent ? WidgetItem(*parent) : invisibleRootItem();
    if (!host)
        return;
    m_syncing = true;
    // Put the children in the tree's order; new ones are made here.
    const QList<QTreeWidgetItem*> taken = host->takeChildren();
    QList<QTreeWidgetItem*> ordered;
    ordered.reserve(static_cast<qsizetype>(children.size()));
    for (const auto& child : children)
        ordered.push_back(child->widgetItem ? WidgetItem(*child) : Make(*child));
    host->addChildren(ordered);
    for (const auto& child : children)
        if (child->expanded && !child->children.empty()) {
            ChildrenChanged(child.get());
            WidgetItem(*child)->setExpanded(true);
        }
    m_syncing = false;
    (void)taken;
}

void SiteTreeWidget::Forget(TreeItem& item)
{
    for (auto& child : item.children)
        Forget(*child);
    item.widgetItem = nullptr;
}

void SiteTreeWidget::ItemRemoving(TreeItem& item)
{
    for (TreeItem* at = m_ending; at; at = at->parent)
        if (at == &item)
            m_ending = nullptr;
    for (TreeItem* at = m_editing; at; at = at->parent)
        if (at == &item)
            m_editing = nullptr;
    QTreeWidgetItem* widget = WidgetItem(item);
    Forget(item);
    delete widget;
}

void SiteTreeWidget::ItemChanged(TreeItem& item)
{
    if (QTreeWidgetItem* widget = WidgetItem(item))
        Apply(item, *widget);
}

void SiteTreeWidget::AllRemoved()
{
    m_syncing = true;
    clear();
    m_syncing = false;
}

void SiteTreeWidget::CaretChanged(TreeItem* item)
{
    if (QTreeWidgetItem* widget = item ? WidgetItem(*item) : nullptr) {
        setCurrentItem(widget, 0, QItemSelectionModel::NoUpdate);
        scrollToItem(widget);
    }
}

void SiteTreeWidget::BeginRename(TreeItem& item)
{
    QTreeWidgetItem* widget = WidgetItem(item);
    if (!widget)
        return;
    m_editing = &item;
    widget->setFlags(widget->flags() | Qt::ItemIsEditable);
    scrollToItem(widget);
    editItem(widget, 0);
    if (QLineEdit* line = labelEditor()) {
        line->setText(QString::fromStdString(item.label));
        line->selectAll();
    }
    emit renameRequested(widget);
}

QLineEdit* SiteTreeWidget::labelEditor() const
{
    if (!m_editing || !m_editing->widgetItem)
        return nullptr;
    return qobject_cast<QLineEdit*>(indexWidget(indexFromItem(WidgetItem(*m_editing))));
}

void SiteTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    TreeItem* item = m_editing;
    m_editing = nullptr;
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        text = line->text();
    QTreeWidget::closeEditor(editor, hint);
    if (!item)
        return;
    if (QTreeWidgetItem* widget = WidgetItem(*item))
        widget->setFlags(widget->flags() & ~Qt::ItemIsEditable);
    // Escape keeps the name the editor started with.
    const std::string typed = hint == QAbstractItemDelegate::RevertModelCache ? item->label : text.toStdString();
    // The editor is still closing: the run (and any new editor) comes after.
    m_ending = item;
    QTimer::singleShot(0, this, [this, typed] {
        TreeItem* ending = m_ending;
        m_ending = nullptr;
        if (ending)
            m_tree.OnEndLabelEdit(*ending, typed);
    });
}

QMenu* SiteTreeWidget::BuildContextMenu(TreeItem& item, int view)
{
    auto* menu = new QMenu(this);
    menu->setObjectName("treeContextMenu");
    Fill(*menu, m_tree.ContextMenu(item, view));
    return menu;
}

void SiteTreeWidget::RunCommand(int id)
{
    if (id == kTreeCopyPath) {
        const std::string text = m_tree.CopyPathText();
        if (!text.empty())
            QApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
        return;
    }
    m_tree.OnCommand(id);
}

void SiteTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->pos()
                          : (m_tree.Caret() && m_tree.Caret()->widgetItem
                                 ? visualItemRect(WidgetItem(*m_tree.Caret())).center()
                                 : QPoint());
    TreeItem* item = ModelItem(itemAt(at));
    if (!item || item->IsPlaceholder() || !m_tree.Document() || !m_tree.Document()->HasSiteMap())
        return;
    // The folder holding the item must have its items.
    if (item->parent && item->parent->data && !item->parent->data->childrenFetched)
        return;
    if (!item->selected)
        m_tree.OnRButtonDown(item);
    std::unique_ptr<QMenu> menu(BuildContextMenu(*item, shownView ? shownView() : -1));
    const QAction* chosen = menu->exec(viewport()->mapToGlobal(at));
    if (chosen && chosen->data().isValid())
        RunCommand(chosen->data().toInt());
}

bool SiteTreeWidget::event(QEvent* event)
{
    // The tree's editing keys win over the main window's shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride && !m_editing) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::Paste) || key->key() == Qt::Key_Delete || key->key() == Qt::Key_F2) {
            event->accept();
            return true;
        }
    }
    return QTreeWidget::event(event);
}

TreeItem* SiteTreeWidget::DropTarget(const QPoint& at, bool copy)
{
    TreeItem* item = ModelItem(itemAt(at));
    return item && m_tree.CanDropOn(*item, copy) ? item : nullptr;
}

void SiteTreeWidget::StartDrag()
{
    TreeItem* item = m_tree.Current() ? m_tree.Current() : m_tree.Caret();
    if (!item || !m_tree.CanDragItem(*item))
        return;
    QStringList paths;
    for (const std::string& url : m_tree.GetURLsOfSelectedItems())
        paths << QString::fromStdString(url);
    auto* data = new QMimeData();
    data->setData(kTreeDragMime, paths.join('\n').toUtf8());
    data->setText(paths.join('\n'));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QTreeWidgetItem* widget = WidgetItem(*item)) {
        const QRect rect = visualItemRect(widget);
        QPixmap pixmap(rect.size());
        pixmap.fill(Qt::transparent);
        viewport()->render(&pixmap, QPoint(), QRegion(rect));
        drag->setPixmap(pixmap);
    }
    m_tree.SetDragging(true);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    m_tree.SetDragging(false);
}

void SiteTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        m_slowClick.stop();
        StartDrag();
    }
    event->accept();
}

void SiteTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this && event->mimeData()->hasFormat(kTreeDragMime))
        event->accept();
    else
        event->ignore();
}

void SiteTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const bool copy = event->modifiers() & Qt::ControlModifier;
    if (event->source() == this && DropTarget(event->position().toPoint(), copy)) {
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SiteTreeWidget::dropEvent(QDropEvent* event)
{
    const bool copy = event->modifiers() & Qt::ControlModifier;
    TreeItem* target = event->source() == this ? DropTarget(event->position().toPoint(), copy) : nullptr;
    if (!target) {
        event->ignore();
        return;
    }
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    m_tree.SetDragging(false);
    m_tree.DropOn(*target, copy);
}

void SiteTreeWidget::SlowClickTimer(bool start)
{
    if (start)
        m_slowClick.start();
    else
        m_slowClick.stop();
}

void SiteTreeWidget::Repaint()
{
    viewport()->update();
}

void SiteTreeWidget::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* widget = itemAt(event->position().toPoint());
    TreeItem* item = ModelItem(widget);
    // The arrow opens and closes; Qt handles it.
    if (widget && event->position().x() < visualItemRect(widget).left()) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_pressed = event->button() == Qt::LeftButton && item;
    m_pressAt = event->position().toPoint();
    const auto modifiers = event->modifiers();
    if (event->button() == Qt::LeftButton)
        m_tree.OnLButtonDown(item, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier);
    else if (event->button() == Qt::RightButton)
        m_tree.OnRButtonDown(item);
    event->accept();
}

void SiteTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (event->button() == Qt::LeftButton)
        m_tree.OnLButtonUp(ModelItem(itemAt(event->position().toPoint())));
    event->accept();
}

void SiteTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click opens or closes a folder, as in any tree.
    m_slowClick.stop();
    if (TreeItem* item = ModelItem(itemAt(event->position().toPoint())); item && item->IsFolder()) {
        if (item->expanded)
            m_tree.SetExpanded(*item, false);
        else
            m_tree.ExpandItem(*item);
    }
    event->accept();
}

void SiteTreeWidget::keyPressEvent(QKeyEvent* event)
{
    for (const auto& [keys, id] : {std::pair{QKeySequence::Cut, kTreeCut}, std::pair{QKeySequence::Copy, kTreeCopy},
                                   std::pair{QKeySequence::Paste, kTreePaste}})
        if (event->matches(keys)) {
            RunCommand(id);
            event->accept();
            return;
        }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)) - 1);
    TreeItem* caret = m_tree.Caret();
    switch (event->key()) {
    case Qt::Key_Up: m_tree.OnKeyDown(KVTTreeView::kKeyUp, shift); break;
    case Qt::Key_Down: m_tree.OnKeyDown(KVTTreeView::kKeyDown, shift); break;
    case Qt::Key_PageUp: m_tree.OnKeyDown(KVTTreeView::kKeyPageUp, shift, page); break;
    case Qt::Key_PageDown: m_tree.OnKeyDown(KVTTreeView::kKeyPageDown, shift, page); break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        if (caret && caret->IsFolder())
            m_tree.ExpandItem(*caret);
        break;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        if (caret && caret->expanded)
            m_tree.SetExpanded(*caret, false);
        break;
    case Qt::Key_F2: RunCommand(kTreeRename); break;
    case Qt::Key_Delete: RunCommand(kTreeDelete); break;
    default: QTreeWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void SiteTreeWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        m_tree.OnKeyUp();
    QTreeWidget::keyReleaseEvent(event);
}

}  // namespace kirva::desktop::ui
