#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/BrowserWidgets.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelDoc.h"
#include "desktop/ui/FindReplaceWindow.h"
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/PageView.h"
#include "desktop/ui/PeripheryCommands.h"
#include "desktop/ui/ProgressWindows.h"
#include "desktop/ui/RegexMatchWindow.h"
#include "desktop/ui/SentrelCenterWindow.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/SourceView.h"
#include "desktop/ui/Views.h"
#include "platform/core/TextConv.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>

#include <chrono>
#include <thread>

namespace kirva::desktop::ui {

namespace {

constexpr int kListViewTab = 2;
constexpr int kHintSelectionChanged = 2;
constexpr const char* kTabTitles[kTabCount] = {"Scan Parameters", "Browser View", "List View",
                                               "Source View",     "Page View",    "Site Properties"};

QIcon CommandIcon(int id)
{
    QStyle* style = QApplication::style();
    switch (id) {
    case kCmdNew: return style->standardIcon(QStyle::SP_FileIcon);
    case kCmdOpen: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case kCmdSaveSettings: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case kCmdScanStart: return style->standardIcon(QStyle::SP_MediaPlay);
    case kCmdScanStop: return style->standardIcon(QStyle::SP_MediaStop);
    case kCmdEditScanParameters: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case kCmdExpandAll: return style->standardIcon(QStyle::SP_ArrowDown);
    case kCmdCollapseAll: return style->standardIcon(QStyle::SP_ArrowUp);
    case kCmdHelpTopics: return style->standardIcon(QStyle::SP_DialogHelpButton);
    default: return {};
    }
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

CMainFrameWindow::CMainFrameWindow(ILauncher* launcher) : m_launcher(launcher)
{
    setObjectName("MainFrame");
    setWindowTitle("KIRVA Vantrel");
    setAcceptDrops(true);
    setDockNestingEnabled(false);
    BuildViews();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    ConnectFileCommands();
    InstallProgressWindow(this);
    m_findWindows = std::make_unique<QtFindWindows>(this);
    m_periphery = std::make_unique<PeripheryCommands>(*this, m_launcher);
    // The commands follow the document while the program is idle.
    m_idle.setInterval(250);
    connect(&m_idle, &QTimer::timeout, this, [this] { UpdateCommands(); });
    m_idle.start();
}

CMainFrameWindow::~CMainFrameWindow()
{
    SetProgressWindowHooks({});
    // The tree's window goes before the tree it draws.
    delete m_fileView;
}

void CMainFrameWindow::DetachDocument()
{
    if (m_document) {
        m_document->OnFindWindowClosed(true);
        m_document->OnFindWindowClosed(false);
        m_document->SetFindWindows(nullptr);
        if (IRegexMatchWindow* regex = m_document->RegexWindow())
            delete dynamic_cast<RegexMatchWindow*>(regex);
        m_document->SetRegexWindows(nullptr);
        m_document->listSelectedUrls = nullptr;
        m_document->SetTreeView(nullptr);
        m_document->progress().onRunModal = nullptr;
    }
    m_tree.SetDocument(nullptr);
    if (m_document)
        m_document->SetSourceView(nullptr);
    m_sourceView->SetDocument(nullptr);
    m_scanView.reset();
    m_webView.reset();
    m_siteView.reset();
    m_document = nullptr;
    m_frame = nullptr;
    m_fileCommands.SetDocument(nullptr);
    m_periphery->SetDocument(nullptr);
}

void CMainFrameWindow::SetDocument(KVTLDoc& document)
{
    m_document = &document;
    m_tree.SetDocument(&document);
    m_fileCommands.SetDocument(&document);
    document.SetTreeView(&m_tree);
    document.progress().onRunModal = [this] { RunScanProgress(); };
    m_tabs->rules().hasDocument = [this] { return m_document != nullptr; };
    m_tabs->rules().selectedUrl = [this] { return m_document ? m_document->SelectedUrl() : std::string(); };
    m_tabs->rules().SetBrowserTab(GetProfileInt("Settings", "UseIntegratedBrowser") != 0);
    m_scanView = std::make_unique<CScanPropertiesView>(document, *m_scanPage);
    m_siteView = std::make_unique<CSitepropertiesView>(document, *m_sitePage);
    m_webView = std::make_unique<CWebView>(document, *m_webPage, m_launcher);
    m_webView->updateAllViews = [this](int hint) { UpdateAllViews(hint); };
    m_webPage->onHome = [this] { m_webView->OnHome(); };
    m_scanView->OnInitialUpdate();
    ReportListContext list;
    list.reporter = [this] { return m_document ? m_document->GetReporter() : nullptr; };
    list.selectedKey = [this] { return m_document ? AnsiToWide(m_document->GetSelectedNode()) : std::wstring(); };
    list.selectedFileName = [this] {
        const std::string node = m_document ? m_document->GetSelectedNode() : std::string();
        return AnsiToWide(node.substr(node.find_last_of('/') + 1));
    };
    list.operationState = [this] { return m_frame ? m_frame->GetOperationState() : 0; };
    list.deployMarks = &document.DeploymentMarks();
    list.isMarked = [this](const std::wstring& path) {
        // A row names a local page by its file URI; the marks keep its path.
        return m_document && m_document->IsMarkedForDeployment(m_document->PagePath(WideToUtf8(path)));
    };
    list.listChanged = [this] { UpdateAllViews(kHintAll); };
    list.selectNode = [this](const std::wstring& path) {
        if (!m_document)
            return;
        const std::wstring key = m_document->NodeKeyOf(path);
        m_document->SetSelectedNode(WideToAnsi(key.empty() ? path : key));
        UpdateAllViews(kHintSelectionChanged);
    };
    m_listView->SetContext(std::move(list));
    ConnectListRowMenu();
    ConnectSourceView(document);
    ConnectPageView(document);
    document.SetFindWindows(m_findWindows.get());
    if (!m_regexWindows)
        m_regexWindows = std::make_unique<QtRegexMatchWindows>(this, m_sourceView);
    document.SetRegexWindows(m_regexWindows.get());
    document.listSelectedUrls = [this] { return ListSelectedUrls(); };
    m_periphery->SetDocument(&document);
    m_periphery->preferences().setIntegratedBrowser = [this](bool on) { m_tabs->rules().SetBrowserTab(on); };
    // A scan the command line started before the window was there.
    if (document.progress().IsRunning())
        QTimer::singleShot(0, this, [this] { RunScanProgress(); });
}

void CMainFrameWindow::BuildViews()
{
    m_tabs = new TabViewContainer(this, true);
    m_tabs->setObjectName("views");
    m_scanPage = new TextBrowserView(m_launcher, false);
    m_scanPage->setObjectName("scanProperties");
    m_webPage = new TextBrowserView(m_launcher, true);
    m_webPage->setObjectName("browserView");
    m_sitePage = new TextBrowserView(m_launcher, false);
    m_sitePage->setObjectName("siteProperties");
    m_tabs->AddPage(m_scanPage, kTabTitles[0]);
    m_tabs->AddPage(m_webPage, kTabTitles[1]);
    m_listView = new ListGridView();
    m_tabs->AddPage(m_listView, kTabTitles[2]);
    currentListType = [this] { return m_listView->state().listType; };
    m_sourceView = new CSourceView();
    m_tabs->AddPage(m_sourceView, kTabTitles[3]);
    m_pageView = new CPageView();
    m_tabs->AddPage(m_pageView, kTabTitles[4]);
    m_tabs->AddPage(m_sitePage, kTabTitles[5]);
    connect(m_tabs->tabBar(), &QTabBar::currentChanged, this, [this](int index) { OnTabActivated(index); });
    m_tabs->rules().launcher = m_launcher;
    m_tabs->rules().showFileViewFirstPage = [this] {
        if (m_fileView)
            m_fileView->SetActivePage(0);
    };
    setCentralWidget(m_tabs);
    // The controller keeps the tab shown.
    connect(m_tabs->tabBar(), &QTabBar::currentChanged, this, [this](int index) {
        if (index == kViewPage && m_pageView)
            m_pageView->OnActivate();
        if (index == kListViewTab && m_listRefillDue) {
            m_listRefillDue = false;
            SyncListFlags();
            m_listView->Refill();
        }
        if (m_frame && m_tabs->rules().GetActivePage() >= 0 &&
            m_frame->GetActiveViewIndex() != m_tabs->rules().GetActivePage())
            m_frame->ActivateView(m_tabs->rules().GetActivePage());
    });

    m_fileView = CFileViewBar::Create(m_tree, this);
    if (!m_fileView)
        throw CKirvaRunTime::CRuntimeException(L"The File View could not be created.", __FILE__, __LINE__);
    addDockWidget(Qt::LeftDockWidgetArea, m_fileView);
    resizeDocks({m_fileView}, {GetProfileInt("Settings", "FileViewWidth")}, Qt::Horizontal);
    ConnectTreeEditing();
}

void CMainFrameWindow::ConnectTreeEditing()
{
    m_fileView->GetTreeView()->shownView = [this] { return m_tabs->tabBar()->currentIndex(); };
    m_tree.activateView = [this](int view) {
        if (m_frame)
            m_frame->ActivateView(view);
        else
            ShowTab(view);
    };
    m_tree.showProperties = [this](const std::string& url) {
        if (m_document)
            m_document->SetPropertiesPath(url);
        OnCommand(kCmdProperties);
    };
    // The tree's other commands are the window's own (Deploy Site, ...).
    m_tree.forwardCommand = [this](int id) { OnCommand(id); };
}

void CMainFrameWindow::ConnectSourceView(KVTLDoc& document)
{
    m_sourceView->SetDocument(&document);
    document.SetSourceView(m_sourceView);
    m_sourceView->operationState = [this] { return m_frame ? m_frame->GetOperationState() : 0; };
    m_sourceView->setOperationState = [this](int state) {
        if (m_frame)
            m_frame->SetOperationState(state);
    };
    CHTMLEditCtl& edit = m_sourceView->edit();
    edit.message = [this](const std::string& text, unsigned flags) {
        if (m_document && m_document->MessageBoxPort())
            m_document->MessageBoxPort()->Show(text, flags);
    };
    edit.activateView = [this](int view) {
        if (m_frame)
            m_frame->ActivateView(view);
        else
            ShowTab(view);
    };
    edit.updateAllViews = [this](int hint) { UpdateAllViews(hint); };
    edit.selectedTreeUrls = [this] { return m_tree.GetURLsOfSelectedItems(); };
    m_tabs->rules().saveSourceViewData = [this] { return m_sourceView->SaveSourceViewData(true, true); };
    m_tabs->rules().discardSourceEdits = [this] { m_sourceView->Reload(); };
}

void CMainFrameWindow::BuildMenus()
{
    std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill = [&](QMenu* menu,
                                                                          const std::vector<MenuEntry>& entries) {
        for (const MenuEntry& entry : entries) {
            if (!entry.entries.empty()) {
                QMenu* sub = menu->addMenu(Text(entry.text));
                fill(sub, entry.entries);
                connect(sub, &QMenu::aboutToShow, this, [this] { UpdateCommands(true); });
                continue;
            }
            if (entry.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(CommandIcon(entry.id), Text(entry.text));
            action->setData(entry.id);
            action->setCheckable(entry.checkable || entry.id == kCmdFileView);
            if (!entry.shortcut.empty())
                action->setShortcut(QKeySequence(Text(entry.shortcut)));
            action->setStatusTip(Text(CommandText(entry.id)));
            const int id = entry.id;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions[id] = action;
        }
    };
    for (const MenuEntry& top : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(Text(top.text));
        fill(menu, top.entries);
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(true); });
    }
}

void CMainFrameWindow::BuildToolBar()
{
    QToolBar* bar = addToolBar("Standard");
    bar->setObjectName("toolBar");
    bar->setMovable(true);
    bar->setIconSize(QSize(22, 22));
    for (int id : ToolBarCommands()) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        if (QAction* action = Action(id)) {
            action->setToolTip(Text(CommandText(id)));
            bar->addAction(action);
        }
    }
}

void CMainFrameWindow::BuildStatusBar()
{
    m_message = new QLabel("Ready", this);
    m_message->setObjectName("statusMessage");
    m_message->setMinimumWidth(200);
    statusBar()->addWidget(m_message, 1);
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new QLabel(indicator, this);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance("SCRL") + 12);
        // The key states cannot be read on every desktop: shown dimmed.
        pane->setEnabled(false);
        statusBar()->addPermanentWidget(pane);
    }
}

QAction* CMainFrameWindow::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QString CMainFrameWindow::StatusMessage() const
{
    return m_message->text();
}

DocumentState CMainFrameWindow::State() const
{
    DocumentState state;
    if (m_document) {
        state = m_document->CommandContext();
    } else {
        state.hasDocument = false;
    }
    if (m_fileView && m_fileView->GetTreeView()->hasFocus())
        state.activeView = kViewTree;
    state.fileViewShown = m_fileView && m_fileView->isVisible();
    if (m_document)
        m_fileCommands.FillState(state);
    m_periphery->FillState(state);
    return state;
}

void CMainFrameWindow::UpdateCommands(bool traced)
{
    const DocumentState state = State();
    for (const auto& [id, action] : m_actions) {
        // Traced when a menu opens, not on every idle turn.
        if (traced && *CommandTraceName(id))
            CKirvaRunTime::Trace(kCatCommandUpdate, L"%s", AnsiToWide(CommandTraceName(id)));
        const CommandStatus status = CommandState(id, state);
        if (status.unchanged)
            continue;
        action->setEnabled(status.enabled);
        if (action->isCheckable())
            action->setChecked(status.checked);
    }
    // Cut, Copy, Paste and Delete name what they act on.
    for (int id : {kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete}) {
        QAction* action = Action(id);
        if (!action)
            continue;
        if (!action->property("menuText").isValid())
            action->setProperty("menuText", action->text());
        const std::string text = action->isEnabled() ? m_fileCommands.MenuText(id) : std::string();
        action->setText(text.empty() ? action->property("menuText").toString() : Text(text));
    }
    // The views need a site; the tab shown follows the controller.
    const bool site = StatusHasSite(state.status);
    if (m_tabs->tabBar()->isEnabled() != site)
        m_tabs->tabBar()->setEnabled(site);
}

TextBrowserView* CMainFrameWindow::browserPage(int tab) const
{
    return tab == kViewScanParameters ? m_scanPage : tab == kViewBrowser ? m_webPage
                                                  : tab == kViewSiteProperties ? m_sitePage
                                                                               : nullptr;
}

void CMainFrameWindow::OnTabActivated(int index)
{
    if (index == kViewScanParameters && m_scanView)
        m_scanView->OnActivate();
    else if (index == kViewBrowser && m_webView)
        m_webView->OnActivate(true);
    else if (index == kViewSource && m_document)
        m_sourceView->OnActivate();
    else if (index == kViewSiteProperties && m_siteView) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_siteView->OnActivate();
        QApplication::restoreOverrideCursor();
    }
    if (m_webPage->searchAction())
        m_webPage->searchAction()->setVisible(!m_webView || !m_webView->searchHidden);
}

void CMainFrameWindow::ShowInBrowser(const std::string& url, bool keep)
{
    if (m_webView)
        m_webView->ShowReport(url, keep);
}

void CMainFrameWindow::OnCommand(int id)
{
    if (!CommandState(id, State()).enabled && id != kCmdFileView)
        return;
    KVTLDoc* doc = m_document;
    if (id == kCmdFind || id == kCmdFindNext || id == kCmdReplace || id == kCmdGlobalFind || id == kCmdGoToHomePage) {
        OnFindCommand(id);
        UpdateCommands();
        return;
    }
    if ((id >= kCmdFirstListReport && id <= kCmdDeploymentList) || (id >= kCmdInboundLinks && id <= kCmdPageSentrels)) {
        OnListCommand(id);
        UpdateCommands();
        return;
    }
    if (CSiteFileCommands::Handles(id)) {
        m_fileCommands.Run(id);
        UpdateCommands();
        return;
    }
    if (PeripheryCommands::Handles(id)) {
        m_periphery->Run(id);
        UpdateCommands();
        return;
    }
    switch (id) {
    case kCmdNew:
        if (doc && doc->SaveModified() && doc->OnNewDocument())
            UpdateAllViews(kHintAll);
        break;
    case kCmdOpen: {
        const QString path = QFileDialog::getOpenFileName(
            this, "Open", QString(), "Scan Parameters Files (*.xprm);;Site Maps (*.xkvt);;All Files (*)");
        if (!path.isEmpty() && doc && doc->SaveModified() && doc->OnOpenDocument(path.toStdString()))
            UpdateAllViews(kHintAll);
        break;
    }
    case kCmdSaveSettings:
    case kCmdSaveSettingsAs: {
        std::string path = doc ? doc->PathName() : std::string();
        if (id == kCmdSaveSettingsAs || path.empty() || path.find(".xprm") == std::string::npos)
            path = QFileDialog::getSaveFileName(this, "Save Scan Settings As", Text(path),
                                                "Scan Parameters Files (*.xprm)")
                       .toStdString();
        if (!path.empty() && doc && doc->SaveSettingsFile(path))
            doc->SetModified(false);
        break;
    }
    case kCmdSaveSiteMapAs:
        if (doc)
            doc->SaveSiteMapAs(false);
        break;
    case kCmdExit: close(); break;
    case kCmdEditScanParameters:
        if (doc)
            doc->EditStartupParms(0);
        break;
    case kCmdScanStart:
        if (doc)
            doc->OnScanStart();
        break;
    case kCmdScanStop:
        if (doc)
            doc->OnScanStop();
        break;
    case kCmdScanContinue:
        if (doc)
            doc->OnScanContinue();
        break;
    case kCmdCheckExternals:
        if (doc)
            doc->OnScanCheckExternals();
        break;
    case kCmdCompareSites:
        if (doc)
            doc->OnCompareSites();
        break;
    case kCmdComparisonReports:
        if (doc)
            doc->OnViewComparisonReports();
        break;
    case kCmdExportList:
        if (doc && currentListType)
            doc->OnExportListView(currentListType(), doc->GetSelectedNode());
        break;
    case kCmdAdvancedSentrels: OnAdvancedSentrels(); break;
    // The report generator's own dialogs.
    case kCmdHtmlReports:
        if (doc)
            doc->GenerateReports(0);
        break;
    case kCmdReportEditor:
        if (m_listView && m_listView->list())
            m_listView->list()->OnListReportEditor();
        break;
    case kCmdCustomReports:
        if (m_listView && m_listView->list())
            m_listView->list()->OnListCustomReports();
        break;
    case kCmdRegularExpressions:
        if (doc)
            doc->OnEditRegex();
        break;
    case kCmdExpandAll: m_tree.ExpandAll(); break;
    case kCmdCollapseAll: m_tree.CollapseAll(); break;
    case kCmdFileView: m_fileView->setVisible(!m_fileView->isVisible()); break;
    case kCmdNextView:
        if (m_frame)
            m_frame->OnNextView();
        break;
    case kCmdPrevView:
        if (m_frame)
            m_frame->OnPrevView();
        break;
    case kCmdSoftwareOnTheWeb:
        if (m_launcher)
            m_launcher->Open(GetProfileString("Settings", "WebPage"), "open", "");
        break;
    default: break;
    }
    UpdateCommands();
}

void CMainFrameWindow::ConnectFileCommands()
{
    m_fileCommands.askNewName = [this](const std::string& oldName, std::string& newName) {
        QInputDialog ask(this);
        ask.setObjectName("renameItem");
        ask.setWindowTitle("Rename");
        ask.setLabelText(QString("New name of %1:").arg(Text(oldName)));
        ask.setTextValue(Text(oldName));
        if (ask.exec() != QDialog::Accepted)
            return false;
        newName = ask.textValue().toStdString();
        return true;
    };
    m_fileCommands.showError = [this](const std::string& text) {
        QMessageBox::critical(this, "KIRVA Vantrel", Text(text));
    };
    m_fileCommands.filesChanged = [this] { UpdateAllViews(kHintAll); };
}

// ---- find and replace, Go To Home Page ----

void CMainFrameWindow::OnFindCommand(int id)
{
    if (!m_document)
        return;
    switch (id) {
    case kCmdFind: m_document->OnEditFind(); break;
    case kCmdFindNext: m_document->OnEditFindNext(); break;
    case kCmdReplace: m_document->OnEditReplaceCmd(); break;
    case kCmdGlobalFind: m_document->OnGlobalFindReplace(); break;
    case kCmdGoToHomePage: m_document->OnGoToHomePage(); break;
    default: break;
    }
}

std::vector<std::string> CMainFrameWindow::ListSelectedUrls() const
{
    KVTGridCtrl& grid = m_listView->grid();
    int column = -1;
    for (const wchar_t* heading : {L"URL", L"URL*", L"Path", L"Path*"})
        if ((column = FindColumnByHeading(grid, heading)) >= 0)
            break;
    if (column < 0)
        column = 0;
    const GridMultiSelect& selection = grid.Sheet().selection;
    std::vector<bool> chosen(static_cast<std::size_t>(std::max(grid.RowCount(), 0)), false);
    for (const GridRange& block : selection.Blocks())
        for (int row = std::max(0, std::min(block.startRow, block.endRow));
             row <= std::max(block.startRow, block.endRow) && row < grid.RowCount(); ++row)
            chosen[static_cast<std::size_t>(row)] = true;
    const long current = grid.GetCurrentRow();
    if (current >= 0 && current < grid.RowCount())
        chosen[static_cast<std::size_t>(current)] = true;
    std::vector<std::string> urls;
    for (int row = 0; row < grid.RowCount(); ++row)
        if (chosen[static_cast<std::size_t>(row)]) {
            const std::string url = WideToUtf8(grid.CellText(column, row));
            if (!url.empty())
                urls.push_back(url);
        }
    return urls;
}

void CMainFrameWindow::RunScanProgress()
{
    if (!m_document || m_scanProgress)
        return;
    ScanProgressWindow window(m_document->progress(), this);
    m_scanProgress = &window;
    emit scanProgressShown(&window);
    if (m_document->progress().IsRunning())
        window.exec();
    m_scanProgress = nullptr;
}

void CMainFrameWindow::ShowWithPlacement()
{
    WindowPlacement area;
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // No saved place: most of the work area, centred.
    const QRect normal(available.x() + available.width() / 16, available.y() + available.height() / 16,
                       available.width() * 7 / 8, available.height() * 7 / 8);
    area.left = normal.left();
    area.top = normal.top();
    area.right = normal.right() + 1;
    area.bottom = normal.bottom() + 1;
    const WindowPlacement placement = m_frame ? m_frame->ShowWindowWithPlacement(5, area) : area;
    QRect rect(QPoint(placement.left, placement.top), QPoint(placement.right - 1, placement.bottom - 1));
    rect = rect.intersected(available.adjusted(-available.width(), -available.height(), available.width(),
                                               available.height()));
    if (rect.width() >= 400 && rect.height() >= 300)
        setGeometry(rect);
    else
        setGeometry(normal);
    if (placement.flags & 2)
        showMaximized();
    else
        show();
}

void CMainFrameWindow::PostClose()
{
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrameWindow::DestroyFrame()
{
    m_closing = true;
    hide();
    QCoreApplication::exit(0);
}

void CMainFrameWindow::UpdateAllViews(int hint)
{
    m_tree.OnUpdate(hint);
    const int front = m_tabs->tabBar()->currentIndex();
    if (m_scanView)
        m_scanView->OnUpdate(hint, front == kViewScanParameters);
    if (m_webView)
        m_webView->OnUpdate(hint, front == kViewBrowser);
    if (m_siteView)
        m_siteView->OnUpdate(hint, front == kViewSiteProperties);
    if (m_document)
        m_sourceView->OnUpdate(hint, front == kViewSource);
    if (m_pageView && m_document)
        m_pageView->OnUpdate(hint, front == kViewPage);
    SyncListFlags();
    if (hint == kHintSelectionChanged || !m_listView->list())
        return;
    // Without a scanned site there is no report to read.
    if (!m_document || !m_document->HasSiteMap())
        return;
    if (m_tabs->rules().GetActivePage() == kListViewTab) {
        m_listView->Refill();
        m_listRefillDue = false;
    } else {
        m_listRefillDue = true;
    }
}

void CMainFrameWindow::OnListCommand(int id)
{
    if (!m_document || !m_listView->list())
        return;
    const bool inFront = m_tabs->rules().GetActivePage() == kListViewTab;
    m_listView->list()->OnGenerateListViewReport(id, inFront);
    if (!inFront) {
        m_listRefillDue = true;
        if (m_frame)
            m_frame->ActivateView(kListViewTab);
        else
            ShowTab(kListViewTab);
    }
}

void CMainFrameWindow::SyncListFlags()
{
    ReportList* list = m_listView ? m_listView->list() : nullptr;
    if (!m_document || !list)
        return;
    // A scan that starts, or externals being checked, select the report again
    // at the next fill; "/showproblems" shows the problems report until the
    // opened site map's views have updated.
    const int status = m_document->ScanStatus();
    if (m_document->ScanStarted() && (status == kInitializing || status == kScanning))
        list->SetReselect();
    list->SetShowProblems(m_document->ShowProblems());
}

void CMainFrameWindow::ConnectPageView(KVTLDoc& document)
{
    m_pageView->SetContext(MakePageViewContext(document, [this] { UpdateAllViews(4); }));
    m_pageView->hasSiteMap = [this] { return m_document && m_document->HasSiteMap(); };
    m_pageView->menuFacts = [this](const PageViewNode& node, bool centre) {
        return m_document ? PageMenuFactsOf(*m_document, node, centre) : PageMenuFacts{centre, node.Status()};
    };
    m_pageView->menuCommand = [this](int id) { OnPageViewCommand(id); };
}

void CMainFrameWindow::ShowViewAndUpdate(int tab)
{
    if (m_frame)
        m_frame->ActivateView(tab);
    else
        ShowTab(tab);
    UpdateAllViews(kHintAll);
}

void CMainFrameWindow::OnPageViewCommand(int id)
{
    if (!m_document)
        return;
    const std::string selected = m_document->GetSelectedNode();
    switch (id) {
    case 40164: ShowViewAndUpdate(kViewSource); break;
    case 49225: ShowViewAndUpdate(kViewBrowser); break;
    case 49180:
    case 49181:
        m_document->MarkForDeployment(selected, id == 49180);
        UpdateAllViews(kHintAll);
        break;
    case 49185:
        if (!m_document->DeploymentMarks().empty())
            m_document->OnDeploySite();
        break;
    case 49171: m_document->RecheckFiles({selected}); break;
    default:
        UpdateCommands();
        OnCommand(id);
        break;
    }
}

void CMainFrameWindow::ConnectListRowMenu()
{
    m_listView->rowMenuFacts = [this](const std::wstring& path) {
        RowMenuFacts facts;
        if (!m_document)
            return facts;
        const tagFileProperties& selected = m_document->SelectedProperties();
        facts.image = m_document->IsSelectedImage();
        facts.page = m_document->IsSelectedPage();
        facts.siteRoot = m_document->IsSelectedSiteRoot();
        facts.inboundLinks = selected.m_lInboundLinks;
        facts.status = selected.m_nStatus;
        facts.localSite = m_document->SiteKind() == 2;
        facts.anyMarked = !m_document->DeploymentMarks().empty();
        facts.marked = m_document->IsMarkedForDeployment(m_document->PagePath(WideToUtf8(path)));
        return facts;
    };
    m_listView->rowCommand = [this](int id, const std::vector<std::wstring>& paths) { OnListRowCommand(id, paths); };
}

void CMainFrameWindow::OnListRowCommand(int id, const std::vector<std::wstring>& paths)
{
    if (!m_document)
        return;
    switch (id) {
    case row_menu::kRecheck: {
        std::vector<std::string> keys;
        for (const std::wstring& path : paths) {
            const std::wstring key = m_document->NodeKeyOf(path);
            keys.push_back(WideToUtf8(key.empty() ? path : key));
        }
        if (!keys.empty())
            m_document->RecheckFiles(keys);
        break;
    }
    case row_menu::kMark:
    case row_menu::kClearMark:
        for (const std::wstring& path : paths)
            m_document->MarkForDeployment(m_document->PagePath(WideToUtf8(path)), id == row_menu::kMark);
        m_listView->Refill();
        break;
    case row_menu::kFixLink: m_document->RunFixLink(); break;
    case row_menu::kSourceView: ShowViewAndUpdate(kViewSource); break;
    case row_menu::kBrowserView: ShowViewAndUpdate(kViewBrowser); break;
    case row_menu::kProperties:
        m_document->SetPropertiesPath(m_document->SelectedUrl());
        OnCommand(kCmdProperties);
        break;
    case row_menu::kInboundLinks:
    case row_menu::kOutboundLinks:
    case row_menu::kContainedLinks:
    case row_menu::kSentrels: OnListCommand(id); break;
    default:
        UpdateCommands();
        OnCommand(id);
        break;
    }
}

void CMainFrameWindow::EmptySiteTree()
{
    m_fileView->ClearTree();
}

void CMainFrameWindow::ShowTab(int index)
{
    m_tabs->SetActivePage(index);
}

void CMainFrameWindow::Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CMainFrameWindow::StatusTextChanged(const std::string& text)
{
    m_message->setText(Text(text));
}

void CMainFrameWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing || !m_frame) {
        event->accept();
        return;
    }
    event->ignore();
    const QRect normal = normalGeometry();
    WindowPlacement placement;
    placement.showCmd = 1;
    placement.left = normal.left();
    placement.top = normal.top();
    placement.right = normal.right() + 1;
    placement.bottom = normal.bottom() + 1;
    m_frame->OnClose(placement, isMaximized(), m_fileView->width());
}

void CMainFrameWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrameWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    DropFiles(files);
    event->acceptProposedAction();
}

bool CMainFrameWindow::DropFiles(const std::vector<std::string>& files)
{
    if (!m_frame || !m_frame->OnDropFiles(files))
        return false;
    activateWindow();
    UpdateAllViews(kHintAll);
    return true;
}

// The centre works on the text editor of the source view, over its page.
void CMainFrameWindow::OnAdvancedSentrels()
{
    if (!m_document)
        return;
    if (m_frame && m_frame->GetActiveViewIndex() != kViewSource)
        m_frame->ActivateView(kViewSource);
    QWidget* page = m_tabs->GetPage(kViewSource);
    if (!page)
        return;
    CSentrelCenterDialog* centre = OpenSentrelCenter(m_document->params(), &m_sourceView->edit(), page);
    if (!centre)
        return;
    // Done's rescan runs after the centre's own handler, as a posted command.
    centre->postCommand = [this](int id) { QTimer::singleShot(0, this, [this, id] { OnCommand(id); }); };
}

}  // namespace kirva::desktop::ui
