// The program KIRVAVantrel701: a Qt application around KVTLApp.
#include "desktop/AdaptorScanner.h"
#include "desktop/Components.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelApp.h"
#include "desktop/XprmEditors.h"
#include "desktop/ui/BrowserWidgets.h"
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/FileOpsDialogs.h"
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/PeripheryWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kirva::desktop;

// Without a display (the offscreen platform) nobody could answer a box: its
// text goes to standard error and the box answers No (or OK).
// The OK and Cancel buttons of a question.
constexpr UINT kOkCancel = 0x1;

bool Unattended()
{
    return QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal";
}

class QtMessageBox final : public IMessageBox
{
public:
    int Show(const std::string& text, UINT flags) override
    {
        const UINT buttons = flags & 0xF;
        const bool question = buttons == kMbYesNo || buttons == kMbYesNoCancel;
        if (Unattended()) {
            std::cerr << "KIRVA Vantrel: " << text << '\n';
            return question ? kIdNo : buttons == kOkCancel ? kIdCancel : kIdOk;
        }
        const QString message = QString::fromStdString(text);
        if (buttons == kOkCancel)
            return QMessageBox::question(nullptr, "KIRVA Vantrel", message, QMessageBox::Ok | QMessageBox::Cancel) ==
                           QMessageBox::Ok
                       ? kIdOk
                       : kIdCancel;
        if (buttons == kMbYesNoCancel) {
            const auto answer = QMessageBox::question(nullptr, "KIRVA Vantrel", message,
                                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            return answer == QMessageBox::Yes ? kIdYes : answer == QMessageBox::No ? kIdNo : kIdCancel;
        }
        if (buttons == kMbYesNo)
            return QMessageBox::question(nullptr, "KIRVA Vantrel", message) == QMessageBox::Yes ? kIdYes : kIdNo;
        QMessageBox::information(nullptr, "KIRVA Vantrel", message);
        return kIdOk;
    }
    int Choose(const std::string& text, const std::vector<std::string>& buttons, UINT flags) override
    {
        const int cancel = buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
        if (Unattended()) {
            std::cerr << "KIRVA Vantrel: " << text << '\n';
            return cancel;
        }
        QMessageBox box((flags & 0xF0) == kMbIconStop ? QMessageBox::Critical : QMessageBox::Warning,
                        "KIRVA Vantrel", QString::fromStdString(text));
        std::vector<QAbstractButton*> added;
        for (std::size_t n = 0; n < buttons.size(); ++n)
            added.push_back(box.addButton(QString::fromStdString(buttons[n]), static_cast<int>(n) == cancel
                                                                                   ? QMessageBox::RejectRole
                                                                                   : QMessageBox::AcceptRole));
        if (!added.empty())
            box.setDefaultButton(static_cast<QPushButton*>(added.front()));
        box.exec();
        const auto at = std::find(added.begin(), added.end(), box.clickedButton());
        return at == added.end() ? cancel : static_cast<int>(at - added.begin());
    }
};

class QtExit final : public IProgramExit
{
public:
    void Exit(int code) override
    {
        requested = true;
        this->code = code;
        QCoreApplication::exit(code);
    }
    bool requested = false;
    int code = 0;
};

// Engine messages reach the frame on the window's thread, through its event queue.
class QueuedPoster final : public IMessagePoster
{
public:
    bool Post(UINT message, std::unique_ptr<std::wstring> text, LPARAM /*lParam*/) override
    {
        std::shared_ptr<std::wstring> owned(std::move(text));
        return QMetaObject::invokeMethod(
            qApp,
            [this, message, owned] {
                if (frame)
                    frame->OnMessage(message, owned ? std::make_unique<std::wstring>(*owned) : nullptr);
            },
            Qt::QueuedConnection);
    }
    CMainFrame* frame = nullptr;
};

// The frame of a hidden run: nobody sees a window, nor views to update.
class QtFrameShell final : public IFrameShell
{
public:
    explicit QtFrameShell(QMainWindow& window) : m_window(window) {}
    void PostClose() override
    {
        QMetaObject::invokeMethod(
            qApp, [this] { if (frame) frame->OnClose(); }, Qt::QueuedConnection);
    }
    void DestroyFrame() override
    {
        m_window.hide();
        QCoreApplication::exit(0);
    }
    void UpdateAllViews(int) override {}
    void EmptySiteTree() override {}
    void ShowTab(int) override {}
    void Sleep(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    CMainFrame* frame = nullptr;

private:
    QMainWindow& m_window;
};

// The ending signals reach the window's thread through a pipe.
int g_signalPipe[2] = {-1, -1};

void OnEndingSignal(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &number, 1);
}

bool WatchEndingSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// No display to show a window on: the offscreen platforms, or none at all.
bool NoDisplay()
{
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform)
        return std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Answered before anything needs a display.
    if (AsksForHelp(arguments)) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (const std::string unknown = UnknownOption(arguments); !unknown.empty()) {
        std::fprintf(stderr, "KIRVAVantrel701: unknown option \"%s\" (see --help)\n", unknown.c_str());
        return kExitNothingRan;
    }
    for (const auto& argument : arguments) {
        if (argument == "--register-file-types")
            return WriteDesktopEntry(ProgramFile(), DefaultDataHome()) ? 0 : 1;
        if (argument == "--register-components")
            return RegisterMissingComponents({
                       {L"Rivodarozu2.KirvaScanner_vt", KIRVA_ENGINE_SERVER, true},
                       {L"adaptor.RovIvirovi", KIRVA_ADAPTOR_LIBRARY, false},
                       {L"KirvaReporter.Reporter", KIRVA_REPORTER_LIBRARY, false},
                       {L"XMLEmitter.XMLEmitter", KIRVA_XMLEMITTER_LIBRARY, false},
                       {L"Xparam.Xprm_vt", KIRVA_SCANPARMS_LIBRARY, false},
                       {L"PlayBackLS.PlayBackMain_vt", KIRVA_SCRIPT_PLAYER_SERVER, true},
                       {L"ScriptParser.Parser_vt.2", KIRVA_SCRIPT_PARSER_LIBRARY, false},
                       {L"KSFtpInfo.FTPFileOps", KIRVA_FTP_LIBRARY, false},
                   })
                       ? 0
                       : 1;
    }

    if (NoDisplay()) {
        // Without a display only a run that ends by itself can work: anything
        // else would wait for a window nobody sees.
        KVTLCommandLineInfo command;
        command.Parse(arguments);
        if (!command.scan && !command.script && !command.openSiteMap) {
            std::fputs(arguments.empty() ? "KIRVAVantrel701: no display, and nothing to do without one: give "
                                           "/scan:FILE (see --help)\n"
                                         : "KIRVAVantrel701: without a display only a /scan: run can work, or the "
                                           "check of a readable /opensitemap: file (see --help)\n",
                       stderr);
            return kExitNothingRan;
        }
        // Qt would abort without a platform to draw on.
        if (const char* platform = std::getenv("QT_QPA_PLATFORM"); !platform || !*platform)
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication application(argc, argv);
    QtMessageBox messageBox;
    QtExit exit;
    QueuedPoster poster;
    XdgLauncher launcher;
    // Without a display nobody sees the window or the scan's progress: the
    // program runs as a hidden one does, without views.
    const bool showWindow = !Unattended();
    QMainWindow hiddenWindow;
    QtFrameShell hiddenShell(hiddenWindow);
    std::unique_ptr<kirva::desktop::ui::CMainFrameWindow> window;
    IFrameShell* shell = &hiddenShell;
    if (showWindow) {
        window = std::make_unique<kirva::desktop::ui::CMainFrameWindow>(&launcher);
        shell = window.get();
    }
    AdaptorScannerFactory adaptors;
    DocumentPorts ports{&messageBox, &exit, &poster, &adaptors};
    ports.launcher = &launcher;
    XprmEditorFactory editors;
    ports.editors = &editors;
    kirva::desktop::ui::QtFileDialog fileDialog(window.get());
    kirva::desktop::ui::QtCompareSitesDialog compareSites(window.get());
    if (window) {
        ports.fileDialog = &fileDialog;
        ports.compareSites = &compareSites;
    }
    // The site file operations: the link-repair and replace questions, the
    // undo confirmation, the FTP module's objects and the dialogs below.
    kirva::desktop::ui::QtLenvix lenvix(window.get());
    kirva::desktop::ui::QtConfirmUndo confirmUndo(window.get());
    kirva::desktop::ui::QtConfirmReplace confirmReplace(window.get());
    ProgIdFtpObjects ftpObjects;
    FileOpsPorts fileOps;
    fileOps.lenvix = &lenvix;
    fileOps.confirmUndo = &confirmUndo;
    fileOps.confirmReplace = &confirmReplace;
    fileOps.ftp = &ftpObjects;
    // Fix Link, the files a repair could not fix, orphans and deployment.
    kirva::desktop::ui::QtFixLink fixLink(window.get());
    kirva::desktop::ui::QtUnableToRead unableToRead(window.get());
    kirva::desktop::ui::QtReplaceLinks replaceLinks(window.get());
    kirva::desktop::ui::QtManageOrphans orphans(window.get());
    kirva::desktop::ui::QtDeploy deploy(window.get());
    kirva::desktop::ui::QtTransferFailure transferFailure(window.get());
    if (window) {
        fileOps.fixLink = &fixLink;
        fileOps.unableToRead = &unableToRead;
        fileOps.replaceLinks = &replaceLinks;
        fileOps.orphans = &orphans;
        fileOps.deploy = &deploy;
        fileOps.transferFailure = &transferFailure;
    }
    ports.fileOps = &fileOps;
    // The report paths' check at start-up, the editors and the mail lead here.
    kirva::desktop::ui::QtPreferencesSheet preferences(window.get());
    if (window)
        ports.preferences = &preferences;
    KVTLApp app(ports, FramePorts{&messageBox, &launcher, shell, &exit});
    app.showWindow = showWindow;
    if (window)
        app.showWelcome = [&window] {
            kirva::desktop::CDlgWelcome rules;
            rules.OnInitDialog();
            kirva::desktop::ui::WelcomeWindow welcome(rules, window.get());
            welcome.exec();
        };
    int code = 0;
    const bool run = app.InitInstance(arguments) == StartupResult::Run && !exit.requested;
    // "/?" shows the options and an example script.
    if (!run && app.commandLine().help && window) {
        kirva::desktop::ui::CommandLineHelpWindow help(nullptr);
        help.exec();
    }
    std::unique_ptr<kirva::desktop::ui::DocumentDeploySite> deploySite;
    if (run) {
        deploySite = std::make_unique<kirva::desktop::ui::DocumentDeploySite>(app.document());
        deploy.SetSite(deploySite.get());
        poster.frame = hiddenShell.frame = app.frame();
        preferences.document = &app.document();
        if (window) {
            window->SetDocument(app.document());
            window->SetFrame(app.frame());
            window->UpdateAllViews(kHintAll);
        }
        // The engine's events wait in the adaptor until this thread takes them.
        QTimer events;
        int ticks = 0;
        QObject::connect(&events, &QTimer::timeout, [&app, &ticks] {
            app.document().DeliverEngineEvents();
            // A hidden run would wait for ever on an engine that died.
            if (++ticks % 25 == 0 && app.frame())
                app.frame()->CheckEngineAlive();
        });
        events.start(20);
        std::unique_ptr<QSocketNotifier> signalWatch;
        if (WatchEndingSignals()) {
            signalWatch = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
            QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [&app] {
                unsigned char number = 0;
                while (::read(g_signalPipe[0], &number, 1) == 1)
                    if (app.frame())
                        app.frame()->OnEndingSignal(number);
            });
        }
        if (window)
            window->ShowWithPlacement();
        code = application.exec();
    }
    return app.ExitInstance(exit.requested ? exit.code : code);
}
