// Shows one of the program's windows that no command opens yet, filled as
// its users will fill it, for a screenshot:
//   kirva-window-shot progress
//   kirva-window-shot replace NEW EXISTING
#include "desktop/DlgConfirmReplace.h"
#include "desktop/DlgProgress.h"
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/ProgressWindows.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "replace") == 0) {
        kirva::desktop::CDlgConfirmReplace rules;
        rules.SetFiles(argv[2], argv[3]);
        rules.OnInitDialog();
        kirva::desktop::ui::ConfirmReplaceWindow window(rules, nullptr);
        window.show();
        return application.exec();
    }
    if (argc < 2 || std::strcmp(argv[1], "progress") != 0) {
        std::fputs("usage: kirva-window-shot progress | replace NEW EXISTING\n", stderr);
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
