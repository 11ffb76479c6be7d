// The program KIRVAVantrel701: a Qt application around KVTLApp.
#include "desktop/AdaptorScanner.h"
#include "desktop/Components.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kirva::desktop;

// Without a display (the offscreen platform) nobody could answer a box: its
// text goes to standard error and the box answers No (or OK).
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
            return question ? kIdNo : kIdOk;
        }
        const QString message = QString::fromStdString(text);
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

// The frame's window: a plain main window for now.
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

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& argument : arguments) {
        if (argument == "--register-file-types")
            return WriteDesktopEntry(ProgramFile(), DefaultDataHome()) ? 0 : 1;
        if (argument == "--register-components")
            return RegisterMissingComponents({
                       {L"Rivodarozu2.KirvaScanner_vt", KIRVA_ENGINE_SERVER, true},
                       {L"adaptor.RovIvirovi", KIRVA_ADAPTOR_LIBRARY, false},
                       {L"KirvaReporter.Reporter", KIRVA_REPORTER_LIBRARY, false},
                       {L"XMLEmitter.XMLEmitter", KIRVA_XMLEMITTER_LIBRARY, false},
                   })
                       ? 0
                       : 1;
    }

    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle("KIRVA Vantrel");
    QtMessageBox messageBox;
    QtExit exit;
    QueuedPoster poster;
    QtFrameShell shell(window);
    XdgLauncher launcher;
    AdaptorScannerFactory adaptors;
    DocumentPorts ports{&messageBox, &exit, &poster, &adaptors};
    ports.launcher = &launcher;
    KVTLApp app(ports, FramePorts{&messageBox, &launcher, &shell, &exit});
    // Without a display nobody sees the window or the scan's progress: the
    // program runs as a hidden one does.
    app.showWindow = !Unattended();
    int code = 0;
    const bool run = app.InitInstance(arguments) == StartupResult::Run && !exit.requested;
    if (run) {
        poster.frame = shell.frame = app.frame();
        // The engine's events wait in the adaptor until this thread takes them.
        QTimer events;
        QObject::connect(&events, &QTimer::timeout, [&app] { app.document().DeliverEngineEvents(); });
        events.start(20);
        if (app.showWindow)
            window.show();
        code = application.exec();
    }
    return app.ExitInstance(exit.requested ? exit.code : code);
}
