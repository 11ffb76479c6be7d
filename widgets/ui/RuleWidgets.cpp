#include "widgets/ui/RuleWidgets.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace widgets::ui {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// A rule-kind image: a bold letter in its colour.
QIcon LetterIcon(const QString& letter, const QColor& colour)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(colour);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(p.rect(), Qt::AlignCenter, letter);
    return QIcon(p);
}

// The rule-kind images: a dash for a category, P for a page rule, S for a site rule.
QIcon KindIcon(int image)
{
    static const QIcon icons[3] = {
        [] {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter painter(&p);
            painter.fillRect(4, 7, 8, 2, QColor(64, 64, 64));
            return QIcon(p);
        }(),
        LetterIcon(QStringLiteral("P"), QColor(0, 64, 160)),
        LetterIcon(QStringLiteral("S"), QColor(160, 64, 0)),
    };
    return image >= 0 && image < 3 ? icons[image] : QIcon();
}

constexpr int kItemRole = Qt::UserRole + 1;

}  // namespace

SentrelTreeView::SentrelTreeView(SentrelTreeModelBase& model, QWidget* parent) : QTreeWidget(parent), m_base(model)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTreeWidgetItem* SentrelTreeView::ItemOf(TreeItem item) const
{
    const auto it = m_shown.find(item);
    return it == m_shown.end() ? nullptr : it->second;
}

TreeItem SentrelTreeView::ModelItem(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, kItemRole).toUInt() : 0;
}

// The model's items in tree order; the view is rebuilt when they differ from
// what it shows, else only their looks are set (a click's handler may be
// running on one of them).
void SentrelTreeView::Refresh()
{
    std::vector<TreeItem> order;
    for (TreeItem root : m_base.Roots()) {
        order.push_back(root);
        for (TreeItem child : m_base.Children(root))
            order.push_back(child);
    }
    std::vector<TreeItem> shownOrder;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = topLevelItem(i);
        shownOrder.push_back(ModelItem(root));
        for (int j = 0; j < root->childCount(); ++j)
            shownOrder.push_back(ModelItem(root->child(j)));
    }
    m_refreshing = true;
    const bool signalsWereBlocked = blockSignals(true);
    if (order != shownOrder) {
        clear();
        m_shown.clear();
        for (TreeItem root : m_base.Roots()) {
            auto* category = new QTreeWidgetItem(this);
            category->setData(0, kItemRole, root);
            m_shown[root] = category;
            for (TreeItem child : m_base.Children(root)) {
                auto* rule = new QTreeWidgetItem(category);
                rule->setData(0, kItemRole, child);
                m_shown[child] = rule;
            }
        }
    }
    for (const auto& [modelItem, item] : m_shown) {
        item->setText(0, Q(m_base.Text(modelItem)));
        item->setSelected(m_base.IsSelected(modelItem));
        Decorate(*item, modelItem);
        if (m_base.Parent(modelItem) == 0)
            item->setExpanded(m_base.IsExpanded(modelItem));
    }
    blockSignals(signalsWereBlocked);
    m_refreshing = false;
}

CSentrelTree::CSentrelTree(QWidget* parent) : SentrelTreeView(m_model, parent)
{
    m_model.SetChangeHandler([this] { Refresh(); });
}

CSentrelSelectionTree::CSentrelSelectionTree(bool showSiteRules, QWidget* parent)
    : CSentrelSelectionTree(std::make_unique<SentrelSelectionModel>(showSiteRules), parent)
{
}

CSentrelSelectionTree::CSentrelSelectionTree(std::unique_ptr<SentrelSelectionModel> own, QWidget* parent)
    : SentrelTreeView(*own, parent), m_own(std::move(own)), m_model(*m_own)
{
    Connect();
}

CSentrelSelectionTree::CSentrelSelectionTree(SentrelSelectionModel& model, QWidget* parent)
    : SentrelTreeView(model, parent), m_model(model)
{
    Connect();
    Refresh();
}

void CSentrelSelectionTree::Connect()
{
    m_model.SetChangeHandler([this] { Refresh(); });
    // Qt toggles a box by its own rules first; the model decides the states,
    // for the item and for its category or rules, and the view is set again.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!m_refreshing)
            m_model.OnCheckBoxClick(ModelItem(item));
    });
}

QRect CSentrelSelectionTree::CheckBoxRect(TreeItem modelItem)
{
    QTreeWidgetItem* item = ItemOf(modelItem);
    if (!item)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualItemRect(item);
    option.index = indexFromItem(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CSentrelSelectionTree::Decorate(QTreeWidgetItem& item, TreeItem modelItem)
{
    item.setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    switch (m_model.GetCheckState(modelItem)) {
    case kChecked: item.setCheckState(0, Qt::Checked); break;
    case kPartlyChecked: item.setCheckState(0, Qt::PartiallyChecked); break;
    default: item.setCheckState(0, Qt::Unchecked); break;
    }
    if (m_model.ShowsSiteRules())
        item.setIcon(0, KindIcon(m_model.Image(modelItem)));
}

RegexOptionMenuButton::RegexOptionMenuButton(DWORD* flags, QWidget* parent)
    : QToolButton(parent), m_model(flags), m_menu(new QMenu(this))
{
    setArrowType(Qt::RightArrow);
    setFixedSize(20, 19);
    setToolTip(QStringLiteral("Regular expression options"));
    for (const RegexOptionItem& entry : RegexOptionMenuModel::Items()) {
        QAction* action = m_menu->addAction(Q(entry.text));
        action->setCheckable(true);
        action->setData(entry.id);
    }
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { m_model.OnCommand(action->data().toInt()); });
    connect(this, &QToolButton::clicked, this, &RegexOptionMenuButton::ShowMenu);
}

void RegexOptionMenuButton::ShowMenu()
{
    const auto& items = RegexOptionMenuModel::Items();
    const QList<QAction*> actions = m_menu->actions();
    for (int i = 0; i < actions.size() && i < static_cast<int>(items.size()); ++i)
        actions[i]->setChecked(m_model.IsMarked(items[static_cast<std::size_t>(i)]));
    m_menu->popup(mapToGlobal(rect().topRight()));
}

}  // namespace widgets::ui
