#include "desktop/ui/SiteTreeWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <map>

namespace kirva::desktop::ui {

namespace {

constexpr int kItemRole = Qt::UserRole + 1;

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
        widget.setData(0, Qt::ForegroundRole, item.IsPlaceholder() ? QVariant(colours.brush(QPalette::PlaceholderText))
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
    if (QTreeWidgetItem* widget = WidgetItem(item))
        emit renameRequested(widget);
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
    const auto modifiers = event->modifiers();
    if (event->button() == Qt::LeftButton)
        m_tree.OnLButtonDown(item, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier);
    else if (event->button() == Qt::RightButton)
        m_tree.OnRButtonDown(item);
    event->accept();
}

void SiteTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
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
