// The layouts of the FTP, Reports, Realms, Session IDs and Aliases pages; the
// binder shows their plain controls, the entry lists are shown here.
#include "xparam/EntryListPages.h"
#include "xparam/FtpPage.h"
#include "widgets/ui/RuleWidgets.h"
#include "xparam/ReportsPage.h"
#include "xparam/ServersPage.h"
#include "xparam/ui/SheetWidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace xparam::ui {

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

QLabel* LabelFor(CXparamPage& page, int id, QWidget* field, QWidget* parent)
{
    auto* label = new QLabel(Q(page.controls().at(id).caption), parent);
    label->setBuddy(field);
    return label;
}

void BuildFtp(QWidget& w, CFtpPage& page, ControlBinder& b)
{
    using namespace ftp_id;
    auto* top = new QHBoxLayout(&w);
    auto* fields = new QGridLayout;
    int row = 0;
    for (int id : {kServer, kUserName, kPassword, kStartingPath}) {
        QWidget* edit = b.make(id, &w);
        if (id == kPassword)
            static_cast<QLineEdit*>(edit)->setEchoMode(QLineEdit::Password);
        fields->addWidget(LabelFor(page, id, edit, &w), row, 0);
        fields->addWidget(edit, row, 1);
        if (id == kStartingPath)
            fields->addWidget(b.make(kBrowse, &w), row, 2);
        ++row;
    }
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(row, 1);
    top->addLayout(fields, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(b.make(kClear, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(kHelp, &w));
    top->addLayout(buttons);
}

QHBoxLayout* NumberRow(ControlBinder& b, int id, const char* unit, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    QWidget* edit = b.make(id, parent);
    edit->setMaximumWidth(60);
    row->addWidget(edit);
    row->addWidget(new QLabel(unit, parent));
    row->addStretch();
    return row;
}

void BuildReports(QWidget& w, CReportsPage&, ControlBinder& b)
{
    using namespace reports_id;
    auto* top = new QHBoxLayout(&w);
    auto* problems = new QGroupBox("Report on the following problems", &w);
    auto* list = new QGridLayout(problems);
    const int boxes[] = {kBrokenInternal, kBrokenExternal, kPagesWithBroken, kBrokenAnchors, kPagesWithBrokenAnchors,
                         kMoved, kSentrels, kSlowDownloads, kOrphans};
    for (int i = 0; i < 9; ++i)
        list->addWidget(b.make(boxes[i], problems), i, 0);
    list->setRowStretch(9, 1);
    top->addWidget(problems, 1);

    auto* right = new QVBoxLayout;
    auto* automation = new QGroupBox("A&utomation", &w);
    auto* auto_ = new QGridLayout(automation);
    auto_->addWidget(b.make(kGenerate, automation), 0, 0, 1, 3);
    auto* pathLabel = static_cast<QLabel*>(b.make(kPathLabel, automation));
    QWidget* folder = b.make(kFolder, automation);
    folder->setMinimumWidth(220);
    pathLabel->setBuddy(folder);
    auto_->addWidget(pathLabel, 1, 0);
    auto_->addWidget(folder, 1, 1);
    auto_->addWidget(b.make(kBrowse, automation), 1, 2);
    auto_->addWidget(b.make(kEventLog, automation), 2, 0, 1, 3);
    auto_->setColumnStretch(1, 1);
    right->addWidget(automation);

    auto* numbers = new QHBoxLayout;
    auto* slow = new QGroupBox("Slow downloading &threshold", &w);
    auto* slowRow = NumberRow(b, kThreshold, "seconds", slow);
    slow->setLayout(slowRow);
    numbers->addWidget(slow);
    auto* perPage = new QGroupBox("&Problems per page", &w);
    perPage->setLayout(NumberRow(b, kProblemsPerPage, "problems", perPage));
    numbers->addWidget(perPage);
    right->addLayout(numbers);
    right->addStretch();
    auto* help = new QHBoxLayout;
    help->addStretch();
    help->addWidget(b.make(kHelp, &w));
    right->addLayout(help);
    top->addLayout(right, 2);
}

// The lines and the selection of a list control.
void ShowLines(QListWidget* list, const Control& model)
{
    const QSignalBlocker block(list);
    QStringList lines;
    for (const auto& line : model.items)
        lines << Q(line);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    if (shown != lines) {
        list->clear();
        list->addItems(lines);
    }
    list->setCurrentRow(model.selection);
}

// Fields in a column at the left (their labels above them), the list and its
// buttons at the right.
void BuildEntryList(QWidget& w, CXparamPage& page, ControlBinder& b, const std::vector<int>& fields, int listId,
                    int passwordId, int browseField, int browseButton, std::function<void()>& listSync)
{
    auto* top = new QHBoxLayout(&w);
    auto* left = new QVBoxLayout;
    for (int id : fields) {
        QWidget* edit = b.make(id, &w);
        if (id == passwordId)
            static_cast<QLineEdit*>(edit)->setEchoMode(QLineEdit::Password);
        left->addWidget(LabelFor(page, id, edit, &w));
        if (id == browseField) {
            auto* row = new QHBoxLayout;
            row->addWidget(edit, 1);
            row->addWidget(b.make(browseButton, &w));
            left->addLayout(row);
        } else {
            left->addWidget(edit);
        }
    }
    left->addStretch();
    top->addLayout(left, 2);

    auto* list = new QListWidget(&w);
    list->setObjectName(QString("control%1").arg(listId));
    list->setMinimumWidth(260);
    top->addWidget(list, 3);
    auto* buttons = new QVBoxLayout;
    for (int id : {24, 302, 23})
        buttons->addWidget(b.make(id, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(9, &w));
    top->addLayout(buttons);

    Control& model = page.controls().at(listId);
    QObject::connect(list, &QListWidget::currentRowChanged, list, [&model](int row) { model.selection = row; });
    listSync = [list, &model] { ShowLines(list, model); };
}

void BuildServers(QWidget& w, CServersPage2& page, ControlBinder& b, std::function<void()>& listSync)
{
    using namespace servers_id;
    auto* top = new QHBoxLayout(&w);
    auto* left = new QVBoxLayout;
    QWidget* type = b.make(kPatternType, &w);
    left->addWidget(LabelFor(page, kPatternType, type, &w));
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(type, 1);
    auto* options = new ::widgets::ui::RegexOptionMenuButton(page.flagWord(), &w);
    options->setObjectName("control330");
    typeRow->addWidget(options);
    left->addLayout(typeRow);
    QWidget* server = b.make(kServer, &w);
    left->addWidget(LabelFor(page, kServer, server, &w));
    left->addWidget(server);
    left->addStretch();
    top->addLayout(left, 2);

    auto* list = new QListWidget(&w);
    list->setObjectName("control236");
    list->setMinimumWidth(260);
    top->addWidget(list, 3);
    auto* buttons = new QVBoxLayout;
    for (int id : {kAdd, kEdit, kRemove})
        buttons->addWidget(b.make(id, &w));
    buttons->addStretch();
    buttons->addWidget(b.make(kHelp, &w));
    top->addLayout(buttons);

    Control& model = page.controls().at(kList);
    const Control& button = page.controls().at(kOptions);
    QObject::connect(list, &QListWidget::currentRowChanged, list, [&model](int row) { model.selection = row; });
    listSync = [list, options, &model, &button] {
        ShowLines(list, model);
        options->setEnabled(button.enabled);
    };
}

}  // namespace

bool BuildAccountPage(QWidget& widget, CXparamPage& page, ControlBinder& binder, std::function<void()>& listSync)
{
    if (auto* servers = dynamic_cast<CServersPage2*>(&page)) {
        BuildServers(widget, *servers, binder, listSync);
        return true;
    }
    if (dynamic_cast<CRealmsPage*>(&page)) {
        using namespace realms_id;
        BuildEntryList(widget, page, binder, {kRealmName, kUserName, kPassword}, kList, kPassword, 0, 0, listSync);
        return true;
    }
    if (dynamic_cast<CSessionIdPage*>(&page)) {
        using namespace session_id;
        BuildEntryList(widget, page, binder, {kName, kDelimiter, kScope}, kList, 0, 0, 0, listSync);
        return true;
    }
    if (dynamic_cast<CAliasPage*>(&page)) {
        using namespace alias_id;
        BuildEntryList(widget, page, binder, {kLocation, kAlias}, kList, 0, kLocation, kBrowse, listSync);
        return true;
    }
    if (auto* ftp = dynamic_cast<CFtpPage*>(&page)) {
        BuildFtp(widget, *ftp, binder);
        return true;
    }
    if (auto* reports = dynamic_cast<CReportsPage*>(&page)) {
        BuildReports(widget, *reports, binder);
        return true;
    }
    return false;
}

}  // namespace xparam::ui
