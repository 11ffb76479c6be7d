#include "monitor/ui/MonitorWidgets.h"

#include "monitor/ui/MonitorIcons.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>

namespace kirva::monitor::ui {

namespace {

constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole;

}  // namespace

EventListWidget::EventListWidget(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    header()->setStretchLastSection(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (selectionChanged)
            selectionChanged(current && current->isSelected() ? indexOfTopLevelItem(current) : -1);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        QTreeWidgetItem* current = currentItem();
        if (selectionChanged && current && current->isSelected())
            selectionChanged(indexOfTopLevelItem(current));
    });
}

int EventListWidget::AddColumn(int column, const std::string& heading, int width)
{
    const int count = columnCount();
    const int index = column > count ? count : column;
    setColumnCount(count + 1);
    QTreeWidgetItem* head = headerItem();
    // Shift headings right of the new column.
    for (int c = count; c > index; --c)
        head->setText(c, head->text(c - 1));
    head->setText(index, QString::fromStdString(heading));
    head->setTextAlignment(index, Qt::AlignLeft | Qt::AlignVCenter);
    setColumnWidth(index, width);
    return index;
}

int EventListWidget::AddItem(const std::string& text, std::uintptr_t data, int image, bool atTop)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    item->setData(0, kImageRole, -1);
    if (atTop)
        insertTopLevelItem(0, item);
    else
        addTopLevelItem(item);
    const int row = indexOfTopLevelItem(item);
    if (image != -1)
        SetImage(row, image);
    return row;
}

void EventListWidget::DeleteItem(int row) { delete takeTopLevelItem(row); }

int EventListWidget::GetItemCount() const { return topLevelItemCount(); }

std::string EventListWidget::GetCellText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string();
}

bool EventListWidget::SetCell(int row, int column, const std::string& text)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        return false;
    const QString value = QString::fromStdString(text);
    if (item->text(column) != value) {
        item->setText(column, value);
        // A narrow column cuts the text; its tip shows all of it.
        item->setToolTip(column, value);
    }
    return true;
}

void EventListWidget::SetCellText(int row, int column, const std::string& text) { SetCell(row, column, text); }

int EventListWidget::GetImage(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, kImageRole).toInt() : 0;
}

void EventListWidget::SetImage(int row, int image)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || item->data(0, kImageRole).toInt() == image)
        return;
    item->setData(0, kImageRole, image);
    item->setIcon(0, QIcon(RowImage(image)));
}

void EventListWidget::SelectItem(int row, bool select)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    if (select) {
        setCurrentItem(item);
        item->setSelected(true);
    } else {
        item->setSelected(false);
        if (currentItem() == item)
            setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
}

void EventListWidget::DeselectAll() { clearSelection(); }

int EventListWidget::GetColumnWidth(int column) const
{
    return column >= 0 && column < columnCount() ? columnWidth(column) : -1;
}

void EventListWidget::EnsureVisible(int row)
{
    if (QTreeWidgetItem* item = topLevelItem(row))
        scrollToItem(item);
}

int EventListWidget::RowAt(const QPoint& point) const
{
    QTreeWidgetItem* item = itemAt(point);
    return item ? indexOfTopLevelItem(item) : -1;
}

void EventListWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        m_clickedRow = RowAt(event->position().toPoint());
        if (m_clickedRow != -1 && openEventMenu)
            openEventMenu(viewport()->mapToGlobal(event->position().toPoint()));
        return;
    }
    m_clickedRow = RowAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void EventListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && doubleClicked)
        doubleClicked(RowAt(event->position().toPoint()));
}

void EventListWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && postToParent)
        postToParent(TARNOC_MSG_DELETE);
    else if (event->key() == Qt::Key_A && (event->modifiers() & Qt::AltModifier) && postToParent)
        postToParent(TARNOC_MSG_ADD);
    else if (event->key() == Qt::Key_Escape)
        return;  // the window stays
    QTreeWidget::keyPressEvent(event);
}

CoolToolBar::CoolToolBar(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setObjectName("toolbar400");
}

bool CoolToolBar::LoadToolBar(const std::vector<int>& items, const QString& labels,
                              const std::function<QIcon(int)>& image)
{
    if (items.empty())
        return false;
    const QStringList texts = labels.split('\n');
    int button = 0;
    for (int command : items) {
        if (command == 0) {
            addSeparator();
            continue;
        }
        const QString text = button < texts.size() ? texts[button] : QString();
        QAction* action = addAction(image ? image(command) : QIcon(), text);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] {
            if (commandChosen)
                commandChosen(command);
        });
        m_buttons.emplace_back(command, action);
        ++button;
    }
    setIconSize(QSize(23, 23));
    m_imageHeight = 23;
    // Buttons at least as wide as they are high.
    for (const auto& [command, action] : m_buttons)
        if (auto* tool = qobject_cast<QToolButton*>(widgetForAction(action)))
            tool->setMinimumWidth(std::max(tool->sizeHint().width(), tool->sizeHint().height()));
    return !m_buttons.empty();
}

int CoolToolBar::OnToolHitTest(const QPoint& point) const
{
    for (const auto& [command, action] : m_buttons) {
        const QWidget* widget = widgetForAction(action);
        if (widget && widget->isVisible() && widget->geometry().contains(point))
            return command == 0 ? -1 : command;
    }
    return -1;
}

void CoolToolBar::UpdateButtons(const std::function<CommandState(int)>& stateOf)
{
    if (!isVisible() || !parentWidget() || !window()->isVisible())
        return;
    for (const auto& [command, action] : m_buttons) {
        const bool enabled = stateOf(command).enabled;
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
}

QAction* CoolToolBar::ActionOf(int command) const
{
    for (const auto& [id, action] : m_buttons)
        if (id == command)
            return action;
    return nullptr;
}

HyperlinkLabel::HyperlinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    opener = [](const QString& target) { return QDesktopServices::openUrl(QUrl::fromUserInput(target)); };
    Paint();
}

QColor HyperlinkLabel::linkColour() const { return m_visited ? QColor(128, 0, 128) : QColor(0, 0, 255); }

void HyperlinkLabel::Paint()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, linkColour());
    setPalette(colours);
}

void HyperlinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_target.isEmpty())
        m_target = text();
    if (opener && opener(m_target)) {
        m_visited = true;
        Paint();
        update();
    }
}

}  // namespace kirva::monitor::ui
