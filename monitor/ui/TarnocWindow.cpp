#include "monitor/ui/TarnocWindow.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/ui/MonitorIcons.h"
#include "platform/kernel/Process.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace kirva::monitor::ui {

namespace {

struct MenuText
{
    int id;
    const char* text;
};
// The commands' texts as the menus show them.
constexpr MenuText kTexts[] = {
    {ID_ADD_EVENT, "&Add...\tAlt+A"},
    {ID_EDIT_EVENT, "&Edit..."},
    {ID_DELETE_EVENT, "&Delete\tDel"},
    {ID_REPORT, "&Report..."},
    {ID_ENABLE_EVENT, "Ena&ble"},
    {ID_START_NOW, "Start &Now"},
    {ID_STOP_NOW, "Stop &Now"},
    {ID_EVENT_HISTORY, "Event History"},
    {ID_DIALUP, "&Dial-Up Connection..."},
    {ID_LAUNCH_MAIN_APP, "&KIRVA Vantrel"},
    {ID_PREFERENCES, "&Preferences..."},
    {ID_HELP_TOPICS, "&Help Topics"},
    {ID_ABOUT, "&About KIRVA Tarnoc"},
    {ID_OPEN_CLOSE_WINDOW, "&Close Window"},
    {ID_EXIT, "&Stop Using KIRVA Tarnoc"},
};

QString TextOf(int id)
{
    for (const MenuText& t : kTexts)
        if (t.id == id)
            return t.text;
    return {};
}

bool Unattended()
{
    return QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal";
}

constexpr int kToolBarItems[] = {ID_ADD_EVENT, ID_EDIT_EVENT, ID_DELETE_EVENT, ID_REPORT, ID_STOP_NOW, ID_HELP_TOPICS};
constexpr const char* kToolBarLabels = "Add\nEdit\nDelete\nReport\nStop\nHelp\n";

}  // namespace

int TarnocMessageBox::Show(const std::string& text, UINT flags)
{
    const UINT buttons = flags & 0xF;
    const bool question = buttons == desktop::kMbYesNo || buttons == desktop::kMbYesNoCancel;
    if (Unattended()) {
        std::cerr << "KIRVA Tarnoc: " << text << '\n';
        return question ? desktop::kIdNo : desktop::kIdOk;
    }
    const UINT icon = flags & 0xF0;
    QMessageBox box(icon == desktop::kMbIconStop          ? QMessageBox::Critical
                    : icon == desktop::kMbIconExclamation ? QMessageBox::Warning
                    : question                            ? QMessageBox::Question
                                                          : QMessageBox::Information,
                    "KIRVA Tarnoc", QString::fromStdString(text), QMessageBox::NoButton, m_parent);
    if (buttons == desktop::kMbYesNoCancel)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    else if (buttons == desktop::kMbYesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    if (question)
        box.setDefaultButton((flags & 0x100) ? QMessageBox::No : QMessageBox::Yes);
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? desktop::kIdYes
         : answer == QMessageBox::No  ? desktop::kIdNo
         : answer == QMessageBox::Ok  ? desktop::kIdOk
                                      : desktop::kIdCancel;
}

bool ProcessStarter::Exists(const std::string& path) const { return ::access(path.c_str(), X_OK) == 0; }

bool ProcessStarter::Start(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return kernel::StartProcess({path}, slash == std::string::npos ? std::string() : path.substr(0, slash), false);
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About KIRVA Tarnoc");
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(MonitorIcon(5021).pixmap(32, 32));
    layout->addWidget(icon);
    const std::string version = GetVersionText();
    layout->addWidget(new QLabel(QString("KIRVA Tarnoc %1").arg(QString::fromStdString(version)).trimmed()));
    layout->addWidget(new QLabel("The site monitor of KIRVA Vantrel."));
    webLink = new HyperlinkLabel("https://kirva.example.com/");
    webLink->setObjectName("link5608");
    mailLink = new HyperlinkLabel("support@kirva.example.com");
    mailLink->setObjectName("link5609");
    mailLink->setTarget("mailto:support@kirva.example.com");
    layout->addWidget(webLink);
    layout->addWidget(mailLink);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

TarnocWindow::TarnocWindow(TarnocWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options))
{
    if (!m_options.box) {
        m_ownBox = std::make_unique<TarnocMessageBox>(this);
        m_options.box = m_ownBox.get();
    }
    setWindowTitle(kApplicationTitle);
    setWindowIcon(MonitorIcon(5021));
    m_list = new EventListWidget(this);
    m_list->setObjectName("eventlist5452");
    setCentralWidget(m_list);
    m_toolBar = new CoolToolBar(this);
    m_toolBar->LoadToolBar(std::vector<int>(std::begin(kToolBarItems), std::end(kToolBarItems)), kToolBarLabels,
                           ToolImage);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    statusBar()->setObjectName("statusbar901");
    m_controller = std::make_unique<TarnocController>(m_loop, m_list);
    m_loop.setSink(this);
    m_dialog = std::make_unique<CTarnocDialog>(*m_controller, *m_list, *this, *m_options.box, m_options.dialogs,
                                               m_options.starter, m_options.programFolder);
    m_controller->confirmProfileChooser = [this] { ConfirmProfileChooser(); };
    // The start-up switches run from the status tick; the editor they may
    // open runs after it, so the tick goes on while the editor is open.
    m_controller->setupLogEvent = [this] {
        QMetaObject::invokeMethod(this, [this] { m_dialog->SetupLogEvent(); }, Qt::QueuedConnection);
    };
    m_controller->runLogEvent = [this] {
        QMetaObject::invokeMethod(this, [this] { m_dialog->RunLogEvent(); }, Qt::QueuedConnection);
    };
    // The end of the desktop session ends the monitor without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_dialog->OnExitNoWarning(); });
    m_toolBar->commandChosen = [this](int id) { m_dialog->OnCommand(id); };
    m_list->postToParent = [this](unsigned message) { m_loop.post(message, 0, 0); };
    m_list->selectionChanged = [this](int row) { m_dialog->SetActiveItem(row); };
    m_list->doubleClicked = [this](int row) { m_dialog->OnDblclkEventlist(row); };
    m_list->openEventMenu = [this](const QPoint& at) {
        UpdateMenu(m_eventMenu);
        m_eventMenu->exec(at);
    };
    BuildMenus();
    BuildTray();
    if (const char* rows = std::getenv("KIRVA_TARNOC_ROW_LOG"))
        m_rowLog = rows;
    resize(900, 360);
}

TarnocWindow::~TarnocWindow()
{
    if (m_tray)
        m_tray->hide();
    m_loop.killTimer(UPDATE_STATUS_EVENT_ID);
    // The tasks still in the queue end with the window, first to last; they
    // start no followers while the program closes.
    CActiveTaskArray& tasks = ActiveTasks();
    tasks.applicationClosing = true;
    while (tasks.GetSize() > 0)
        delete tasks.GetAt(0);
    tasks.applicationClosing = false;
    m_dialog.reset();
    m_controller.reset();
}

QMenu* TarnocWindow::MakeMenu(const QString& title, const std::vector<int>& items, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    for (int id : items) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(TextOf(id));
        action->setData(id);
        m_actions.emplace(id, action);
        connect(action, &QAction::triggered, this, [this, action] { m_dialog->OnCommand(action->data().toInt()); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    return menu;
}

void TarnocWindow::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->addMenu(MakeMenu("&Monitor", {ID_OPEN_CLOSE_WINDOW, 0, ID_EXIT}, bar));
    bar->addMenu(MakeMenu("&Event", {ID_ADD_EVENT, ID_EDIT_EVENT, ID_DELETE_EVENT, ID_REPORT, 0, ID_ENABLE_EVENT, 0,
                                     ID_START_NOW, 0, ID_EVENT_HISTORY},
                          bar));
    bar->addMenu(MakeMenu("&Tools", {ID_DIALUP, ID_LAUNCH_MAIN_APP, ID_PREFERENCES}, bar));
    bar->addMenu(MakeMenu("&Help", {ID_HELP_TOPICS, 0, ID_ABOUT}, bar));
    m_eventMenu = MakeMenu("&Event",
                           {ID_ADD_EVENT, ID_EDIT_EVENT, ID_DELETE_EVENT, ID_REPORT, 0, ID_ENABLE_EVENT, 0, ID_START_NOW},
                           this);
    m_trayMenu = MakeMenu("Tray",
                          {ID_OPEN_CLOSE_WINDOW, 0, ID_EVENT_HISTORY, ID_PREFERENCES, ID_LAUNCH_MAIN_APP, 0, ID_ABOUT,
                           ID_EXIT},
                          this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_dialog->SetTrayMenuOpen(true);
        UpdateMenu(m_trayMenu);
    });
    connect(m_trayMenu, &QMenu::aboutToHide, this, [this] { m_dialog->SetTrayMenuOpen(false); });
}

void TarnocWindow::BuildTray()
{
    m_hasTray = m_options.trayAvailable == -1 ? QSystemTrayIcon::isSystemTrayAvailable() : m_options.trayAvailable == 1;
    if (!m_hasTray)
        return;
    m_tray = new QSystemTrayIcon(MonitorIcon(5021), this);
    m_tray->setToolTip(kApplicationTitle);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            m_dialog->OnTrayDoubleClick(isMinimized());
    });
    m_tray->show();
}

QAction* TarnocWindow::menuAction(int command) const
{
    const auto found = m_actions.find(command);
    return found == m_actions.end() ? nullptr : found->second;
}

void TarnocWindow::UpdateMenu(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        int id = action->data().toInt();
        if (id == ID_STOP_NOW)
            id = ID_START_NOW;
        const CommandState state = m_dialog->StateOf(id, true);
        action->setData(state.id);
        action->setEnabled(state.enabled);
        action->setText(state.text.empty() ? TextOf(state.id) : QString::fromStdString(state.text));
        if (menu == m_trayMenu && id == ID_OPEN_CLOSE_WINDOW) {
            QFont font = action->font();
            font.setBold(!IsVisible());
            action->setFont(font);
            if (!IsVisible())
                menu->setDefaultAction(action);
        }
    }
}

void TarnocWindow::Start(bool hide, bool setupLogEvent, bool runLogEvent)
{
    m_dialog->SetSwitches(hide, setupLogEvent, runLogEvent);
    WindowPlacement placement;
    const bool placed = m_dialog->RestoredPlacement(placement);
    if (placed && placement.right > placement.left && placement.bottom > placement.top)
        setGeometry(placement.left, placement.top, placement.right - placement.left, placement.bottom - placement.top);
    m_dialog->OnInitDialog();
    if (placed && placement.showCommand == kShowMaximised)
        showMaximized();
    else if (placed && placement.showCommand == kShowMinimised)
        showMinimized();
    else
        show();
}

void TarnocWindow::ListenForInstances(int fd, const std::function<int()>& takeRequest)
{
    m_instances = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_instances, &QSocketNotifier::activated, this, [this, takeRequest] {
        while (const int code = takeRequest())
            m_dialog->OnInstanceMessage(code);
    });
}

WindowPlacement TarnocWindow::Placement() const
{
    WindowPlacement p;
    p.flags = isMaximized() ? 2 : 0;
    p.showCommand = isMinimized() ? kShowMinimised : isMaximized() ? kShowMaximised : kShowNormal;
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    p.left = normal.left();
    p.top = normal.top();
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    return p;
}

bool TarnocWindow::IsVisible() const { return isVisible(); }

void TarnocWindow::ShowAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TarnocWindow::HideWindow()
{
    // Without a tray a hidden window could not be found again.
    if (m_hasTray)
        hide();
    else
        showMinimized();
}

void TarnocWindow::Minimise() { showMinimized(); }

void TarnocWindow::EndDialog()
{
    m_ended = true;
    if (m_options.endProgram)
        m_options.endProgram();
    else
        QCoreApplication::quit();
}

void TarnocWindow::PostClose()
{
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TarnocWindow::RemoveTrayIcon()
{
    if (m_tray)
        m_tray->hide();
}

void TarnocWindow::SetStatusText(const std::string& text) { statusBar()->showMessage(QString::fromStdString(text)); }

void TarnocWindow::SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TarnocWindow::ShowAbout()
{
    AboutBox about(this);
    about.exec();
}

void TarnocWindow::closeEvent(QCloseEvent* event)
{
    if (m_ended || m_dialog->OnClose(Placement()))
        event->accept();
    else
        event->ignore();
}

void TarnocWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        showMinimized();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TarnocWindow::OnTimer(unsigned id)
{
    if (!m_controller)
        return;
    m_controller->visible = IsVisible();
    m_controller->OnTimer(id);
    if (id == UPDATE_STATUS_EVENT_ID)
        AfterTick();
}

void TarnocWindow::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!m_controller)
        return;
    if (message == TARNOC_MSG_DELETE || message == TARNOC_MSG_ADD)
        m_dialog->OnListMessage(message);
    else
        m_controller->OnMessage(message, wParam, lParam);
}

void TarnocWindow::AfterTick()
{
    m_toolBar->UpdateButtons([this](int id) { return m_dialog->StateOf(id, false); });
    const int icon = m_controller->trayIcon;
    if (icon != m_shownIcon) {
        m_shownIcon = icon;
        const QIcon picture = MonitorIcon(icon);
        if (m_tray)
            m_tray->setIcon(picture);
        if (IsVisible())
            setWindowIcon(picture);
    }
    m_dialog->AfterStatusTick();
    if (!m_rowLog.empty())
        WriteRowLog();
}

// A test or a script watching the real program reads what it shows from this
// file (KIRVA_TARNOC_ROW_LOG): "window" and its state, "modal" and the title
// of an open dialog, then one line per row with the six texts, the image and
// "selected" for the selected row.
void TarnocWindow::WriteRowLog()
{
    std::string text = std::string("window\t") + (!isVisible() ? "hidden" : isMinimized() ? "minimised" : "normal") + '\n';
    if (const QWidget* modal = QApplication::activeModalWidget())
        text += "modal\t" + modal->windowTitle().toStdString() + '\n';
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        for (int column = 0; column < 6; ++column)
            text += m_list->GetCellText(row, column) + '\t';
        text += std::to_string(m_list->GetImage(row)) + '\t';
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        text += std::string(item && item->isSelected() ? "selected" : "") + '\n';
    }
    if (text == m_rowLogText)
        return;
    m_rowLogText = text;
    const std::string temporary = m_rowLog + ".new";
    if (std::FILE* file = std::fopen(temporary.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), m_rowLog.c_str());
    }
}

void TarnocWindow::ConfirmProfileChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == "Choose Profile")
            if (auto* chooser = qobject_cast<QDialog*>(widget))
                chooser->accept();
}

}  // namespace kirva::monitor::ui
