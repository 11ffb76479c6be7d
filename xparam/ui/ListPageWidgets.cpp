// The widgets of the Excludes, Extensions, Proxy and Plug-ins pages: the
// binder shows their plain controls, the lists and trees here show what the
// pages keep and hand the user's choices back.
#include "widgets/ui/RuleWidgets.h"
#include "xparam/ExcludePage.h"
#include "xparam/ExtensionsPage.h"
#include "xparam/PluginConfigPage.h"
#include "xparam/ProxyPage.h"
#include "xparam/ui/SheetWidgets.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace xparam::ui {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

QColor FromColourRef(unsigned colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QLabel* Buddy(ControlBinder& binder, int labelId, QWidget* field, QWidget* parent)
{
    auto* label = static_cast<QLabel*>(binder.make(labelId, parent));
    label->setBuddy(field);
    return label;
}

void BuildExcludes(QWidget& w, CExclude2Page& page, ControlBinder& b, std::function<void()> after,
                   std::function<void()>& listSync)
{
    using namespace exclude_id;
    auto* top = new QVBoxLayout(&w);
    auto* fields = new QGridLayout;
    QWidget* type = b.make(kPatternMatch, &w);
    auto* typeLabel = new QLabel(Q(page.controls().at(kPatternMatch).caption), &w);
    typeLabel->setBuddy(type);
    fields->addWidget(typeLabel, 0, 0);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(type, 1);
    auto* options = new ::widgets::ui::RegexOptionMenuButton(page.flagWord(), &w);
    options->setObjectName("control330");
    typeRow->addWidget(options);
    fields->addLayout(typeRow, 0, 1);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(b.make(kExclude, &w));
    kinds->addWidget(b.make(kExcept, &w));
    kinds->addStretch();
    b.group({kExclude, kExcept});
    fields->addLayout(kinds, 0, 2);
    QWidget* rule = b.make(kMatchRule, &w);
    auto* ruleLabel = new QLabel(Q(page.controls().at(kMatchRule).caption), &w);
    ruleLabel->setBuddy(rule);
    fields->addWidget(ruleLabel, 1, 0);
    fields->addWidget(rule, 1, 1, 1, 2);
    fields->setColumnStretch(1, 1);
    top->addLayout(fields);

    auto* body = new QHBoxLayout;
    auto* list = new QTreeWidget(&w);
    list->setObjectName("control342");
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels({"Expression Type", "Match Rule"});
    list->setMinimumHeight(120);
    body->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    for (int id : {kAdd, kEdit, kRemove})
        buttons->addWidget(b.make(id, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(kHelp, &w));
    body->addLayout(buttons);
    top->addLayout(body, 1);

    QObject::connect(list, &QTreeWidget::itemSelectionChanged, [&page, list] {
        const auto selected = list->selectedItems();
        page.SelectRow(selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front()));
    });
    listSync = [&page, list, options] {
        options->setEnabled(page.controls().at(kOptions).enabled);
        const QSignalBlocker block(list);
        list->clear();
        for (const ExcludeRow& row : page.rows())
            list->addTopLevelItem(new QTreeWidgetItem({Q(row.description), Q(row.pattern)}));
        if (page.selectedRow() >= 0 && page.selectedRow() < list->topLevelItemCount())
            list->topLevelItem(page.selectedRow())->setSelected(true);
        // Half of the width for each column, as the page's columns.
        list->setColumnWidth(0, std::max(list->viewport()->width() / 2, 230));
    };
    (void)after;
}

void BuildExtensions(QWidget& w, CHTMLExtensionsPage& page, ControlBinder& b, std::function<void()>& listSync)
{
    using namespace extensions_id;
    auto* top = new QHBoxLayout(&w);
    auto* left = new QVBoxLayout;
    QWidget* text = b.make(kText, &w);
    left->addWidget(Buddy(b, kLabel, text, &w));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(text, 1);
    addRow->addWidget(b.make(kAdd, &w));
    left->addLayout(addRow);
    auto* list = new QListWidget(&w);
    list->setObjectName("control234");
    list->setMinimumHeight(120);
    left->addWidget(list, 1);
    top->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addSpacing(text->sizeHint().height() * 2);
    for (int id : {kEdit, kRemove})
        buttons->addWidget(b.make(id, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(kHelp, &w));
    top->addLayout(buttons);
    top->addStretch(1);

    QObject::connect(list, &QListWidget::currentRowChanged, [&page](int row) { page.SelectLine(row); });
    listSync = [&page, list] {
        const QSignalBlocker block(list);
        list->clear();
        for (std::size_t i = 0; i < page.lines().size(); ++i) {
            auto* item = new QListWidgetItem(Q(page.lines()[i]), list);
            if (static_cast<int>(i) < page.builtInCount())
                item->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
        }
        list->setCurrentRow(page.selectedLine());
    };
}

void BuildProxy(QWidget& w, CProxyPage& page, ControlBinder& b)
{
    using namespace proxy_id;
    auto* top = new QVBoxLayout(&w);
    auto* grid = new QGridLayout;
    int row = 0;
    for (int id : {kAddress, kExceptions, kUserName, kPassword}) {
        QWidget* edit = b.make(id, &w);
        if (id == kPassword)
            static_cast<QLineEdit*>(edit)->setEchoMode(QLineEdit::Password);
        auto* label = new QLabel(Q(page.controls().at(id).caption), &w);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(b.make(kFromBrowser, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(kHelp, &w));
    top->addLayout(buttons);
    top->addStretch();
}

void BuildPlugins(QWidget& w, CPluginConfigPage& page, ControlBinder& b, std::function<void()> after,
                  std::function<void()>& listSync)
{
    using namespace plugins_id;
    auto* top = new QHBoxLayout(&w);
    auto* left = new QVBoxLayout;
    auto* tree = new QTreeWidget(&w);
    tree->setObjectName("control1015");
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setMinimumSize(220, 140);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(Buddy(b, kLabel, tree, &w));
    left->addWidget(tree, 1);
    top->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    auto* group = new QGroupBox(Q(page.controls().at(kGroup).caption), &w);
    auto* groupLayout = new QVBoxLayout(group);
    auto* name = static_cast<QLabel*>(b.make(kName, group));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    groupLayout->addWidget(name);
    auto* description = new QPlainTextEdit(group);
    description->setObjectName("control42");
    description->setReadOnly(true);
    groupLayout->addWidget(description, 1);
    right->addWidget(group, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(b.make(kReset, &w));
    buttons->addWidget(b.make(kHelp, &w));
    right->addLayout(buttons);
    top->addLayout(right, 3);

    auto syncing = std::make_shared<bool>(false);
    QObject::connect(tree, &QTreeWidget::currentItemChanged, [&page, tree, after, syncing](QTreeWidgetItem* item) {
        if (*syncing || !item)
            return;
        page.SelectItem(tree->indexOfTopLevelItem(item));
        after();
    });
    // A change of the check box is a click on the item's state image.
    QObject::connect(tree, &QTreeWidget::itemChanged, [&page, tree, after, syncing](QTreeWidgetItem* item) {
        if (*syncing)
            return;
        page.ClickState(tree->indexOfTopLevelItem(item));
        after();
    });
    QObject::connect(tree, &QTreeWidget::customContextMenuRequested, [&page, tree, after](const QPoint& at) {
        QTreeWidgetItem* item = tree->itemAt(at);
        if (!item)
            return;
        const std::wstring text = page.RightClick(tree->indexOfTopLevelItem(item));
        after();
        QMenu menu(tree);
        QAction* all = menu.addAction(Q(text));
        if (menu.exec(tree->viewport()->mapToGlobal(at)) == all) {
            page.OnCommand(kSetAllCommand, Notify::Clicked);
            after();
        }
    });
    listSync = [&page, tree, description, syncing] {
        *syncing = true;
        const QColor background = FromColourRef(page.background());
        if (tree->topLevelItemCount() != static_cast<int>(page.items().size())) {
            tree->clear();
            for (const PluginItem& item : page.items())
                new QTreeWidgetItem(tree, {Q(item.name)});
        }
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            const PluginItem& shown = page.items()[static_cast<std::size_t>(i)];
            item->setText(0, Q(shown.name));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, shown.state == kPluginOff ? Qt::Unchecked : Qt::Checked);
            item->setBackground(0, background);
        }
        QPalette palette = tree->palette();
        palette.setColor(QPalette::Base, background);
        tree->setPalette(palette);
        if (page.selectedItem() >= 0 && page.selectedItem() < tree->topLevelItemCount())
            tree->setCurrentItem(tree->topLevelItem(page.selectedItem()));
        const QString text = Q(page.controls().text(kDescription));
        if (description->toPlainText() != text)
            description->setPlainText(text);
        *syncing = false;
    };
}

}  // namespace

bool BuildListPage(QWidget& widget, CXparamPage& page, ControlBinder& binder, std::function<void()> afterCommand,
                   std::function<void()>& listSync)
{
    if (auto* excludes = dynamic_cast<CExclude2Page*>(&page)) {
        BuildExcludes(widget, *excludes, binder, afterCommand, listSync);
    } else if (auto* extensions = dynamic_cast<CHTMLExtensionsPage*>(&page)) {
        BuildExtensions(widget, *extensions, binder, listSync);
    } else if (auto* proxy = dynamic_cast<CProxyPage*>(&page)) {
        BuildProxy(widget, *proxy, binder);
    } else if (auto* plugins = dynamic_cast<CPluginConfigPage*>(&page)) {
        BuildPlugins(widget, *plugins, binder, afterCommand, listSync);
    } else {
        return false;
    }
    return true;
}

CMissingTagsDlg::CMissingTagsDlg(const QString& caption, const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setObjectName("MissingTags");
    auto* top = new QVBoxLayout(this);
    auto* shown = new QPlainTextEdit(text, this);
    shown->setObjectName("control42");
    shown->setReadOnly(true);
    shown->setMinimumSize(420, 160);
    top->addWidget(shown, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

}  // namespace xparam::ui
