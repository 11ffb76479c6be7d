// KSFtpInfoDialogs: the two entries FTPInfo calls. The caller's Qt
// application is used when there is one; otherwise one is made for the
// process and kept.
#include "ftp/FtpDialogEntry.h"
#include "ftp/dialogs/FtpDialogs.h"

#include <QApplication>

#define KIRVA_DIALOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool EnsureApplication()
{
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    static int argc = 1;
    static char name[] = "KSFtpInfo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
    return true;
}

}  // namespace

KIRVA_DIALOG_EXPORT int KirvaFtpBrowseDialog(CFtpBrowseLink* link, const std::string* server,
                                             const std::string* user, const std::string* password, std::string* path)
{
    if (!link || !EnsureApplication())
        return 2;
    CFtpBrowseDlg dialog(*link, QApplication::activeWindow());
    dialog.model().server = server ? *server : std::string();
    dialog.model().userName = user ? *user : std::string();
    dialog.model().password = password ? *password : std::string();
    dialog.model().currentPath = path ? *path : std::string();
    if (dialog.run() != QDialog::Accepted)
        return 2;
    if (path)
        *path = dialog.model().currentPath;
    return 1;
}

KIRVA_DIALOG_EXPORT int KirvaFtpInfoDialog(CFtpBrowseLink* link, CFtpInfoModel* info)
{
    if (!link || !info || !EnsureApplication())
        return 2;
    CFtpInfoDlg dialog(*info, *link, QApplication::activeWindow());
    return dialog.run();
}
