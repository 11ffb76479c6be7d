// Shows one of the program's windows that no command opens yet, filled as
// its users will fill it, for a screenshot:
//   kirva-window-shot progress
//   kirva-window-shot replace NEW EXISTING
//   kirva-window-shot lenvix KIND LINKS FILES | details | undo | fixlink
#include "desktop/DlgConfirmReplace.h"
#include "desktop/DlgProgress.h"
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/FixLinkDialog.h"
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/ProgressWindows.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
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
    if (argc == 5 && std::strcmp(argv[1], "lenvix") == 0) {
        kirva::desktop::CLenvixDlg rules(
            {std::atoi(argv[4]), std::atoi(argv[2]), std::atoi(argv[3]), true, ""});
        rules.OnInitDialog();
        kirva::desktop::ui::LenvixWindow window(rules, nullptr);
        window.show();
        return application.exec();
    }
    if (argc == 2 && std::strcmp(argv[1], "details") == 0) {
        kirva::desktop::ui::DetailsWindow window(
            kirva::desktop::CDetailsDlg("/site/index.html\r\n  about.html -> about-us.html\r\n"
                                        "/site/docs/faq.html\r\n  ../about.html -> ../about-us.html\r\n"),
            nullptr);
        window.show();
        return application.exec();
    }
    if (argc == 2 && std::strcmp(argv[1], "undo") == 0) {
        kirva::desktop::CConfirmUndoDlg rules;
        rules.SetMessage("Are you sure you want to undo the operation:",
                         "Rename from /site/about.html to /site/about-us.html");
        kirva::desktop::ui::ConfirmUndoWindow window(rules, nullptr);
        window.show();
        return application.exec();
    }
    if (argc == 2 && std::strcmp(argv[1], "fixlink") == 0) {
        kirva::desktop::CFixLinkDlg rules;
        rules.SetUrl("../about.html");
        kirva::desktop::ui::FixLinkWindow window(rules, nullptr);
        window.show();
        return application.exec();
    }
    if (argc < 2 || std::strcmp(argv[1], "progress") != 0) {
        std::fputs("usage: kirva-window-shot progress | replace NEW EXISTING | lenvix KIND LINKS FILES | details | "
                   "undo | fixlink\n",
                   stderr);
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
