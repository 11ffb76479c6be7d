// The widgets of the Sentrels page (its rule tree) and of the Corvisk page
// (its list of scripts, and the window kept painting, but closed to the user,
// while the recorder runs).
#include "xparam/CorviskScripts.h"
#include "xparam/SentrelsPage.h"
#include "xparam/ui/SheetWidgets.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace xparam::ui {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

QTreeWidget* SentrelsTree(CSentrelsPage& page, QWidget* parent, std::function<void()>& syncExtra)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName("control367");
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setMinimumWidth(300);
    QObject::connect(tree, &QTreeWidget::currentItemChanged, [&page, tree](QTreeWidgetItem* item) {
        if (!item) {
            page.Select({});
            return;
        }
        if (QTreeWidgetItem* parentItem = item->parent())
            page.Select({tree->indexOfTopLevelItem(parentItem), parentItem->indexOfChild(item)});
        else
            page.Select({tree->indexOfTopLevelItem(item), -1});
    });
    syncExtra = [&page, tree] {
        QStringList shown;
        for (const auto& path : page.tree()) {
            shown << Q(path.text);
            for (const auto& rule : path.rules)
                shown << "  " + Q(rule.text);
        }
        if (tree->property("shown").toStringList() == shown)
            return;
        const QSignalBlocker block(tree);
        tree->clear();
        for (const auto& path : page.tree()) {
            auto* top = new QTreeWidgetItem(tree, QStringList{Q(path.text)});
            for (const auto& rule : path.rules)
                new QTreeWidgetItem(top, QStringList{Q(rule.text)});
            top->setExpanded(path.expanded);
        }
        tree->setProperty("shown", shown);
        page.Select({});
    };
    return tree;
}

QTreeWidget* ScriptList(CCorviskScripts& page, QWidget* parent, std::function<void()> activated,
                        std::function<void()>& syncExtra)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName("control410");
    list->setRootIsDecorated(false);
    list->setColumnCount(2);
    list->setHeaderLabels({Q(kTextDescriptionColumn), Q(kTextUrlColumn)});
    list->header()->setDefaultAlignment(Qt::AlignCenter);
    list->header()->setSectionResizeMode(QHeaderView::Stretch);
    list->setMinimumHeight(140);
    // One click activates an item.
    QObject::connect(list, &QTreeWidget::itemClicked, [&page, list, activated](QTreeWidgetItem* item) {
        page.SelectRow(list->indexOfTopLevelItem(item));
        activated();
    });
    syncExtra = [&page, list] {
        QStringList shown;
        for (const auto& row : page.rows())
            shown << Q(row.description) + '\t' + Q(row.url);
        if (list->property("shown").toStringList() != shown) {
            const QSignalBlocker block(list);
            list->clear();
            for (const auto& row : page.rows())
                new QTreeWidgetItem(list, QStringList{Q(row.description), Q(row.url)});
            list->setProperty("shown", shown);
        }
        const int selected = page.selectedRow();
        if (selected >= 0 && selected < list->topLevelItemCount())
            list->setCurrentItem(list->topLevelItem(selected));
        else
            list->clearSelection();
    };
    return list;
}

}  // namespace

void PageWidget::buildScriptRulePage()
{
    if (auto* sentrels = dynamic_cast<CSentrelsPage*>(&m_page)) {
        using namespace sentrels_id;
        auto* top = new QHBoxLayout(this);
        auto* fields = new QGridLayout;
        int row = 0;
        for (auto [label, field] : {std::pair{kStyleLabel, kStyle}, std::pair{kTypeLabel, kType},
                                    std::pair{kNameLabel, kName}, std::pair{kValueLabel, kValue},
                                    std::pair{kPathLabel, kPath}}) {
            auto* caption = static_cast<QLabel*>(m_binder.make(label, this));
            QWidget* input = m_binder.make(field, this);
            caption->setBuddy(input);
            fields->addWidget(caption, row, 0);
            fields->addWidget(input, row, 1);
            ++row;
            if (field == kStyle)
                fields->addWidget(m_binder.make(kCase, this), row++, 1);
        }
        fields->setColumnStretch(1, 1);
        auto* buttons = new QHBoxLayout;
        for (int id : {kAdd, kEdit, kRemove})
            buttons->addWidget(m_binder.make(id, this));
        buttons->addStretch();
        fields->addLayout(buttons, row++, 0, 1, 2);
        fields->setRowStretch(row, 1);
        top->addLayout(fields, 2);

        auto* right = new QVBoxLayout;
        right->addWidget(m_binder.make(kTreeLabel, this));
        right->addWidget(SentrelsTree(*sentrels, this, m_syncExtra), 1);
        auto* help = new QHBoxLayout;
        help->addStretch();
        help->addWidget(m_binder.make(kHelp, this));
        right->addLayout(help);
        top->addLayout(right, 3);
        return;
    }

    auto& corvisk = dynamic_cast<CCorviskScripts&>(m_page);
    using namespace corvisk_id;
    // The sheet stays painted but takes no input while the recorder runs.
    // The page outlives its widget when the sheet re-arranges its tabs.
    QPointer<QWidget> self(this);
    corvisk.SetRecordingHooks([] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); },
                              [self](bool busy) {
                                  if (self)
                                      self->window()->setEnabled(!busy);
                                  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                              });
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_binder.make(kDescription, this));
    auto* middle = new QHBoxLayout;
    middle->addWidget(ScriptList(corvisk, this,
                                 [this] {
                                     m_page.OnCommand(kList, Notify::SelChange);
                                     if (auto* dialog = dynamic_cast<XparamDialog*>(window()))
                                         dialog->sync();
                                 },
                                 m_syncExtra),
                      1);
    auto* side = new QVBoxLayout;
    for (int id : {kRecord, kPreview, kRemove})
        side->addWidget(m_binder.make(id, this));
    side->addStretch();
    side->addWidget(m_binder.make(kHelp, this));
    middle->addLayout(side);
    top->addLayout(middle, 1);
    auto* options = new QGroupBox(Q(corvisk.controls().at(kOptionsGroup).caption), this);
    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->addWidget(m_binder.make(kVerifyUrls, options));
    optionsLayout->addWidget(m_binder.make(kUseHashing, options));
    optionsLayout->addStretch();
    top->addWidget(options);
    auto* status = static_cast<QLabel*>(m_binder.make(kStatus, this));
    status->setWordWrap(true);
    top->addWidget(status);
}

}  // namespace xparam::ui
