// Shows one of the program's windows that no command opens yet, filled as
// its users will fill it, for a screenshot: kirva-window-shot progress
#include "desktop/DlgProgress.h"
#include "desktop/ui/ProgressWindows.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2 || std::strcmp(argv[1], "progress") != 0) {
        std::fputs("usage: kirva-window-shot progress\n", stderr);
        return 2;
    }
    kirva::desktop::ui::InstallProgressWindow(nullptr);
    kirva::desktop::CDlgProgress* dialog = kirva::desktop::GetProgressDialog();
    if (!dialog)
        return 1;
    dialog->SetRange(0, 12);
    dialog->SetStatus("Searching for \"contact\" in 12 files", "/docs/guide.html", 5);
    return application.exec();
}
