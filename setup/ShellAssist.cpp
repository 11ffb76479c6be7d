// The ShellAssist library: the setup program's start-a-program, pick-a-folder
// and make-a-path services, as C functions with fixed argument lists.
#include "setup/SetupSteps.h"

#include <QApplication>
#include <QFileDialog>

#include <cstring>

#define KIRVA_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The folder picker; a host without a running Qt application has none.
std::optional<std::string> PickFolder(QWidget* owner)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QString folder = QFileDialog::getExistingDirectory(owner, QStringLiteral("Select log files folder."),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder.toStdString();
}

}  // namespace

KIRVA_SETUP_EXPORT int StartExternalApp(const char* program, const char* parameters, int /*showCommand*/, int wait)
{
    return program && kirva::setup::StartExternalApp(program, parameters ? parameters : "", wait != 0) ? 1 : 0;
}

// `buffer` holds at least 260 bytes; a longer folder name is refused, not cut.
KIRVA_SETUP_EXPORT int GetFolderName(void* owner, char* buffer)
{
    if (!buffer)
        return 0;
    const std::optional<std::string> folder = PickFolder(static_cast<QWidget*>(owner));
    if (!folder || folder->size() >= 260)
        return 0;
    std::memcpy(buffer, folder->c_str(), folder->size() + 1);
    return 1;
}

KIRVA_SETUP_EXPORT int EnsureDirectoryExists(void* /*unused*/, const char* path)
{
    return path && kirva::setup::EnsureDirectoryExists(path) ? 1 : 0;
}
