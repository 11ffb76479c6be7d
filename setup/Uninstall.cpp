// The Uninstall library: the clean-up the setup program calls when the
// product is removed, with its questions as message boxes.
#include "setup/SetupSteps.h"

#include <QApplication>
#include <QMessageBox>

#define KIRVA_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

KIRVA_SETUP_EXPORT int UninstInitialize()
{
    kirva::setup::Uninstaller::Ports ports = kirva::setup::Uninstaller::RealPorts();
    ports.ask = [](const std::string& text, const std::string& caption) {
        // Without a window to ask in, the answer is No: nothing is closed or deleted.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        return QMessageBox::question(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    return kirva::setup::Uninstaller(std::move(ports)).Run();
}

KIRVA_SETUP_EXPORT int UninstUnInitialize() { return 1; }
