#include "desktop/ui/FileOpsDialogs.h"
#include "desktop/ui/DialogParts.h"
#include "desktop/ui/FixLinkDialog.h"

#include "desktop/VantrelDoc.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kirva::desktop::ui {

namespace {

QString Q(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    // The texts come with Windows line ends.
    shown.replace("\r\n", "\n");
    return shown;
}


}  // namespace

// ---- Unable to Read Files ----

UnableToReadWindow::UnableToReadWindow(const CUnableToReadDlg& rules, QWidget* parent) : QDialog(parent)
{
    using R = CUnableToReadDlg;
    setWindowTitle(Q(rules.Caption()));
    resize(520, 300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ReadOnlyText(rules.Text(), R::kIdText, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (rules.OkShown()) {
        auto* ok = AddButton(buttons, this, "OK", R::kIdOk);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this, &rules] { done(rules.ResultOf(R::kIdOk)); });
    } else {
        auto* yes = AddButton(buttons, this, "&Yes", R::kIdYes);
        yes->setDefault(true);
        connect(yes, &QPushButton::clicked, this, [this, &rules] { done(rules.ResultOf(R::kIdYes)); });
        connect(AddButton(buttons, this, "&No", R::kIdNo), &QPushButton::clicked, this,
                [this, &rules] { done(rules.ResultOf(R::kIdNo)); });
    }
    layout->addLayout(buttons);
}

void QtUnableToRead::Show(const std::string& caption, const std::string& text)
{
    CUnableToReadDlg rules(caption, text);
    UnableToReadWindow window(rules, m_parent);
    window.exec();
}

// ---- Replace Links ----

ReplaceLinksWindow::ReplaceLinksWindow(CReplaceLinksDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    using R = CReplaceLinksDlg;
    setWindowTitle(R::kCaption);
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    auto* caption = ControlLabel(Q(rules.CaptionLine()), R::kIdCaption, true, this);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(caption);
    const struct
    {
        const char* text;
        int id;
        R::Option option;
    } options[] = {{R::kCurrentText, R::kIdCurrent, R::kCurrentLink},
                   {R::kPageText, R::kIdPage, R::kCurrentPage},
                   {R::kSiteText, R::kIdSite, R::kWholeSite}};
    for (const auto& entry : options) {
        auto* radio = new QRadioButton(tr(entry.text), this);
        radio->setObjectName(QString::number(entry.id));
        radio->setChecked(rules.Selected() == entry.option);
        if (entry.option == R::kWholeSite)
            radio->setEnabled(rules.SiteEnabled());
        const R::Option option = entry.option;
        connect(radio, &QRadioButton::toggled, this, [this, option](bool on) {
            if (!on)
                return;
            m_rules.Select(option);
            m_count->setText(Q(m_rules.CountLine()));
        });
        layout->addWidget(radio);
    }
    m_count = ControlLabel(Q(rules.CountLine()), R::kIdCount, true, this);
    layout->addWidget(m_count);
    auto* warning = new QLabel(R::kNoUndo, this);
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    layout->addWidget(warning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = AddButton(buttons, this, "OK", R::kIdOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(m_rules.OnOK()); });
    connect(AddButton(buttons, this, "Cancel", R::kIdCancel), &QPushButton::clicked, this,
            [this] { done(CReplaceLinksDlg::OnCancel()); });
    layout->addLayout(buttons);
}

int QtReplaceLinks::Run(const ReplaceLinksRequest& request)
{
    CReplaceLinksDlg rules(request);
    rules.OnInitDialog();
    ReplaceLinksWindow window(rules, m_parent);
    // Escape and the close box end a QDialog with 0: Cancel.
    return window.exec();
}

// ---- Manage Orphans ----

int OrphanListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_list.size());
}

QVariant OrphanListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || static_cast<std::size_t>(index.row()) >= m_list.size())
        return {};
    return QString::fromStdString(m_list.at(static_cast<std::size_t>(index.row())));
}

QVariant OrphanListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0)
        return m_title;
    return {};
}

void OrphanListModel::reload()
{
    beginResetModel();
    endResetModel();
}

ManageOrphansWindow::ManageOrphansWindow(CManageOrphansDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    using R = CManageOrphansDlg;
    setWindowTitle(R::kCaption);
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ControlLabel(R::kInstruction, 0, true, this));

    auto* grid = new QGridLayout;
    const auto makeList = [this](OrphanList& list, const char* title, int id, OrphanListModel*& model) {
        model = new OrphanListModel(list, this);
        model->setTitle(title);
        auto* view = new QListView(this);
        view->setObjectName(QString::number(id));
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setUniformItemSizes(true);
        return view;
    };
    m_displayedView = makeList(rules.displayed(), R::kDisplayedTitle, R::kIdDisplayed, m_displayed);
    m_adoptedView = makeList(rules.adopted(), R::kAdoptedTitle, R::kIdAdopted, m_adopted);
    auto* leftTitle = new QLabel(R::kDisplayedTitle, this);
    leftTitle->setBuddy(m_displayedView);
    auto* rightTitle = new QLabel(R::kAdoptedTitle, this);
    rightTitle->setBuddy(m_adoptedView);
    grid->addWidget(leftTitle, 0, 0);
    grid->addWidget(rightTitle, 0, 2);
    grid->addWidget(m_displayedView, 1, 0);
    grid->addWidget(m_adoptedView, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    m_right = AddButton(middle, this, "->", R::kIdRight);
    m_left = AddButton(middle, this, "<-", R::kIdLeft);
    middle->addSpacing(12);
    auto* addAll = AddButton(middle, this, "Add All", R::kIdAddAll);
    auto* removeAll = AddButton(middle, this, "Remove All", R::kIdRemoveAll);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);
    layout->addLayout(grid, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_apply = AddButton(buttons, this, "Apply", R::kIdApply);
    m_apply->setDefault(true);
    auto* cancel = AddButton(buttons, this, "Cancel", R::kIdCancel);
    AddButton(buttons, this, "&Help", R::kIdHelp)->setEnabled(false);  // no help topics yet
    layout->addLayout(buttons);

    connect(m_displayedView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        SyncSelection(m_displayedView, m_rules.displayed());
        m_rules.OnClickDisplayed();
        UpdateButtons();
    });
    connect(m_adoptedView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        SyncSelection(m_adoptedView, m_rules.adopted());
        m_rules.OnClickAdopted();
        UpdateButtons();
    });
    connect(m_right, &QPushButton::clicked, this, [this] {
        m_rules.OnRight();
        Moved();
    });
    connect(m_left, &QPushButton::clicked, this, [this] {
        m_rules.OnLeft();
        Moved();
    });
    connect(addAll, &QPushButton::clicked, this, [this] {
        m_rules.OnAddAll();
        Moved();
    });
    connect(removeAll, &QPushButton::clicked, this, [this] {
        m_rules.OnRemoveAll();
        Moved();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { done(m_rules.OnApply()); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(CManageOrphansDlg::OnCancel()); });
    UpdateButtons();
}

void ManageOrphansWindow::SyncSelection(QListView* view, OrphanList& list)
{
    list.clearSelection();
    // The selection's ranges, not its indexes one by one: a range of a
    // hundred thousand rows is one entry.
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            list.setSelected(static_cast<std::size_t>(row), true);
}

void ManageOrphansWindow::Moved()
{
    // The models reset: the views forget their selections without telling
    // the rules, whose lists have none left either.
    const QSignalBlocker left(m_displayedView->selectionModel());
    const QSignalBlocker right(m_adoptedView->selectionModel());
    m_displayed->reload();
    m_adopted->reload();
    UpdateButtons();
}

void ManageOrphansWindow::UpdateButtons()
{
    m_right->setEnabled(m_rules.RightEnabled());
    m_left->setEnabled(m_rules.LeftEnabled());
    m_apply->setEnabled(m_rules.ApplyEnabled());
}

int QtManageOrphans::Run(const std::vector<std::string>& orphans, const std::vector<std::string>& adopted,
                         std::vector<std::string>& ignored)
{
    CManageOrphansDlg rules(&ignored);
    rules.m_lstDisplayed.reserve(orphans.size());
    rules.m_lstAll.reserve(orphans.size() + adopted.size());
    for (const std::string& path : orphans) {
        rules.m_lstDisplayed.push_back({path, {}, {}});
        rules.m_lstAll.push_back({path, {}, {}});
    }
    for (const std::string& path : adopted)
        rules.m_lstAll.push_back({path, {}, {}});
    QApplication::setOverrideCursor(Qt::WaitCursor);
    rules.OnInitDialog();
    ManageOrphansWindow window(rules, m_parent);
    QApplication::restoreOverrideCursor();
    // Apply rewrote `ignored`; Cancel, Escape and the close box left it.
    return window.exec() == CManageOrphansDlg::kIdApply ? 1 : 2;
}

// ---- Deploy Files to Server ----

DeployWindow::DeployWindow(CDeployDlg& rules, QWidget* parent) : QDialog(parent), m_rules(rules)
{
    using R = CDeployDlg;
    setWindowTitle(R::kCaption);
    resize(500, 280);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ControlLabel(Q(rules.CountText()).trimmed(), R::kIdCount, true, this));
    m_server = ReadOnlyText(std::string(), R::kIdServer, this);
    layout->addWidget(m_server, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = AddButton(buttons, this, "OK", R::kIdOk);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { done(CDeployDlg::OnOK()); });
    connect(AddButton(buttons, this, "Cancel", R::kIdCancel), &QPushButton::clicked, this,
            [this] { done(CDeployDlg::OnCancel()); });
    connect(AddButton(buttons, this, "&Configure", R::kIdConfigure), &QPushButton::clicked, this, [this] {
        m_rules.OnConfigure();
        Show();
    });
    AddButton(buttons, this, "&Help", R::kIdHelp)->setEnabled(false);  // no help topics yet
    layout->addLayout(buttons);
    Show();
}

void DeployWindow::Show()
{
    m_server->setPlainText(Q(m_rules.ServerText()));
    m_ok->setEnabled(m_rules.OkEnabled());
}

std::string DocumentDeploySite::Server() const { return m_document.Ftp().server; }

std::string DocumentDeploySite::Folder() const { return m_document.Ftp().startPath; }

int DocumentDeploySite::Configure() { return m_document.Deploy(); }

int QtDeploy::Run(int files, const std::string&)
{
    CDeployDlg rules(m_site);
    rules.SetFileCount(files);
    rules.OnInitDialog();
    DeployWindow window(rules, m_parent);
    return window.exec() == CDeployDlg::kIdOk ? 1 : 2;
}

// ---- Failure to transfer file ----

TransferFailureWindow::TransferFailureWindow(const CTransferFailureDlg& rules, QWidget* parent) : QDialog(parent)
{
    using R = CTransferFailureDlg;
    setWindowTitle(R::kCaption);
    resize(520, 300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ReadOnlyText(rules.Message(), R::kIdText, this), 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* info = AddButton(buttons, this, "&FTP Info", R::kIdFtpInfo);
    info->setDefault(true);
    connect(info, &QPushButton::clicked, this, [this] { done(CTransferFailureDlg::OnFtpInfo()); });
    connect(AddButton(buttons, this, "Cancel", R::kIdCancel), &QPushButton::clicked, this,
            [this] { done(CTransferFailureDlg::OnCancel()); });
    layout->addLayout(buttons);
}

int QtTransferFailure::Show(const std::string& text)
{
    TransferFailure failure;
    failure.failedList = text;
    failure.failedFiles = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    failure.text = text;
    return ShowFailure(failure);
}

int QtTransferFailure::ShowFailure(const TransferFailure& failure)
{
    CTransferFailureDlg rules;
    CError error{failure.errorCode, failure.errorText};
    if (failure.hasError)
        rules.m_pError = &error;
    rules.m_bConnectFailed = failure.connectFailed;
    rules.m_nFailedFiles = failure.failedFiles;
    rules.m_strFailedFiles = failure.failedList;
    rules.OnInitDialog();
    TransferFailureWindow window(rules, m_parent);
    return window.exec() == CTransferFailureDlg::kIdFtpInfo ? 1 : 2;
}

// ---- Fix Link ----

int QtFixLink::Ask(std::string& url) { return AskFixLink(m_parent, url); }

}  // namespace kirva::desktop::ui
