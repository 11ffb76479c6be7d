// The program KIRVAVantrel701: a Qt application around KVTLApp.
#include "desktop/AdaptorScanner.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kirva::desktop;

class QtMessageBox final : public IMessageBox
{
public:
    int Show(const std::string& text, UINT flags) override
    {
        const QString message = QString::fromStdString(text);
        if ((flags & 0xF) == kMbYesNo)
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

// Engine messages reach the main window's thread through its event queue;
// the frame's handlers arrive with the windows.
class QueuedPoster final : public IMessagePoster
{
public:
    bool Post(UINT /*message*/, std::unique_ptr<std::wstring> text, LPARAM /*lParam*/) override
    {
        std::shared_ptr<std::wstring> owned(std::move(text));
        return QMetaObject::invokeMethod(qApp, [owned] {}, Qt::QueuedConnection);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& argument : arguments)
        if (argument == "--register-file-types")
            return WriteDesktopEntry(ProgramFile(), DefaultDataHome()) ? 0 : 1;

    QApplication application(argc, argv);
    QtMessageBox messageBox;
    QtExit exit;
    QueuedPoster poster;
    AdaptorScannerFactory adaptors;
    DocumentPorts ports{&messageBox, &exit, &poster, &adaptors};
    KVTLApp app(ports);
    int code = 0;
    if (app.InitInstance(arguments) == StartupResult::Run && !exit.requested) {
        QMainWindow frame;
        frame.setWindowTitle("KIRVA Vantrel");
        if (app.showWindow)
            frame.show();
        code = application.exec();
    }
    return app.ExitInstance(exit.requested ? exit.code : code);
}
