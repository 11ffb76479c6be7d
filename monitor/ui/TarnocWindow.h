// The monitor's main window on Qt: menu bar, labelled tool bar, the event
// list, the status bar and the tray icon (or, on a desktop without a tray,
// a minimised window in its place). It owns the loop, the controller and the
// window rules and routes every command, key and message to them.
#pragma once

#include "monitor/core/MonitorLoopQt.h"
#include "monitor/ui/MonitorWidgets.h"
#include "monitor/ui/TarnocDialog.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;

namespace kirva::monitor::ui {

// Message boxes titled "KIRVA Tarnoc". Without a display (the offscreen
// platform) nobody could answer: the text goes to standard error and the
// box answers No (or OK).
class TarnocMessageBox final : public desktop::IMessageBox
{
public:
    explicit TarnocMessageBox(QWidget* parent = nullptr) : m_parent(parent) {}
    int Show(const std::string& text, UINT flags) override;

private:
    QWidget* m_parent;
};

// Starts the main program with an argument vector.
class ProcessStarter final : public IProgramStarter
{
public:
    bool Exists(const std::string& path) const override;
    bool Start(const std::string& path) override;
};

// The About box with its two links.
class AboutBox final : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
    HyperlinkLabel* webLink = nullptr;
    HyperlinkLabel* mailLink = nullptr;
};

struct TarnocWindowOptions
{
    desktop::IMessageBox* box = nullptr;  // null: a TarnocMessageBox
    MonitorDialogs dialogs;
    IProgramStarter* starter = nullptr;
    std::string programFolder;
    // -1: ask the desktop whether it has a tray; 0 or 1 decide.
    int trayAvailable = -1;
    // What ends the program when the dialog ends (null: leave the event loop).
    std::function<void()> endProgram;
};

class TarnocWindow final : public QMainWindow, public MonitorWindow, private MonitorLoopSink
{
    Q_OBJECT
public:
    explicit TarnocWindow(TarnocWindowOptions options, QWidget* parent = nullptr);
    ~TarnocWindow() override;

    // Initialises and shows the window as stored (or hidden with "/hide").
    void Start(bool hide, bool setupLogEvent, bool runLogEvent);
    // Forwarded requests of later instances arrive on this socket.
    void ListenForInstances(int fd, const std::function<int()>& takeRequest);

    CTarnocDialog& dialog() { return *m_dialog; }
    TarnocController& controller() { return *m_controller; }
    QtMonitorLoop& loop() { return m_loop; }
    EventListWidget& list() { return *m_list; }
    CoolToolBar& toolBar() { return *m_toolBar; }
    QMenu* eventMenu() const { return m_eventMenu; }
    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool hasTray() const { return m_hasTray; }
    QAction* menuAction(int command) const;
    WindowPlacement Placement() const;
    // The menu's items follow the command rules (as when it opens).
    void UpdateMenu(QMenu* menu);

    // MonitorWindow
    bool IsVisible() const override;
    void ShowAndRaise() override;
    void HideWindow() override;
    void Minimise() override;
    void EndDialog() override;
    void PostClose() override;
    void RemoveTrayIcon() override;
    void SetStatusText(const std::string& text) override;
    void SetWaitCursor(bool on) override;
    void ShowAbout() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTimer(unsigned id) override;
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void BuildMenus();
    void BuildTray();
    QMenu* MakeMenu(const QString& title, const std::vector<int>& items, QWidget* parent);
    void AfterTick();
    void WriteRowLog();
    void ConfirmProfileChooser();

    TarnocWindowOptions m_options;
    std::unique_ptr<TarnocMessageBox> m_ownBox;
    QtMonitorLoop m_loop;
    EventListWidget* m_list = nullptr;
    CoolToolBar* m_toolBar = nullptr;
    std::unique_ptr<TarnocController> m_controller;
    std::unique_ptr<CTarnocDialog> m_dialog;
    QMenu* m_eventMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_hasTray = false;
    bool m_ended = false;
    int m_shownIcon = 0;
    std::multimap<int, QAction*> m_actions;
    QSocketNotifier* m_instances = nullptr;
    std::string m_rowLog;
    std::string m_rowLogText;
};

}  // namespace kirva::monitor::ui
