// Shows one of the program's windows filled as its users fill it, for a
// screenshot:
//   kirva-window-shot progress
//   kirva-window-shot replace NEW EXISTING
//   kirva-window-shot find-inview | find-list | find-global
//   kirva-window-shot find-global-run | find-source
//   kirva-window-shot compare FOLDER
//   kirva-window-shot lenvix KIND LINKS FILES | details | undo | fixlink
#include "desktop/DlgConfirmReplace.h"
#include "desktop/DlgProgress.h"
#include "desktop/ui/BrowserWidgets.h"
#include "desktop/ui/ConfirmReplaceDialog.h"
#include "desktop/ui/FindReplaceWindow.h"
#include "desktop/ui/FixLinkDialog.h"
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/ProgressWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A document that only shows that it was asked.
class ShownDocument : public findr::IFindDocument
{
public:
    void OnEditFind(const std::string&, const std::string&, int) override {}
    void OnEditFindNext() override {}
    void OnEditReplace(bool) override {}
    void RunFindReplace(bool, const std::string&, const std::string&, int) override {}
    void PerformGlobalFindReplace(bool) override {}
    void ShowFindResult(const std::string&, int) override {}
    void CloseFindReplace() override { QApplication::quit(); }
};

int ShowFind(const char* use)
{
    static ShownDocument document;
    auto* window = new kirva::desktop::ui::FindReplaceWindow;
    window->rules().setDocument(&document);
    static_cast<QPlainTextEdit*>(window->control(findr::CDlgFindReplace::kFindEdit))->setPlainText("contact us");
    static_cast<QPlainTextEdit*>(window->control(findr::CDlgFindReplace::kReplaceEdit))->setPlainText("write to us");
    static_cast<QCheckBox*>(window->control(findr::CDlgFindReplace::kWholeWords))->setChecked(true);
    window->show();
    if (std::strcmp(use, "find-inview") == 0) {
        window->rules().SetInViewLayout(false);
        return 0;
    }
    if (std::strcmp(use, "find-global") == 0)
        window->rules().SetGlobalLayout();
    findr::CDlgFindListCtrl& list = window->rules().list();
    const char* pages[] = {"/var/www/site/index.html", "/var/www/site/about/contact.html",
                           "/var/www/site/docs/guide.html", "/var/www/site/news/2026/december.html",
                           "/var/www/site/shop/basket.html"};
    const int counts[] = {3, 12, 0, 1, 9};
    const char* statuses[] = {"Find and Replace completed", "Find and Replace completed", "No changes made",
                              "Error: Unable to save", "Not Searched Yet"};
    for (int i = 0; i < 5; ++i) {
        list.AddFileRow(i + 1, pages[i]);
        if (i < 4)
            list.SetFileResult(i + 1, statuses[i], counts[i]);
    }
    return 0;
}

// A global replace half way: the rows done so far and the progress window over them.
int ShowGlobalRun()
{
    static ShownDocument document;
    kirva::desktop::ui::InstallProgressWindow(nullptr);
    auto* window = new kirva::desktop::ui::FindReplaceWindow;
    window->rules().setDocument(&document);
    window->rules().SetGlobalLayout();
    window->SetText(findr::CDlgFindReplace::kFindEdit, "contact us");
    window->SetText(findr::CDlgFindReplace::kReplaceEdit, "write to us");
    window->move(60, 60);
    window->show();
    findr::CDlgFindListCtrl& list = window->rules().list();
    const char* pages[] = {"/var/www/site/index.html", "/var/www/site/about.html", "/var/www/site/docs/faq.html",
                           "/var/www/site/docs/guide.html", "/var/www/site/news.html", "/var/www/site/team.html"};
    for (int i = 0; i < 6; ++i)
        list.AddFileRow(i, pages[i]);
    list.SetFileResult(0, "Find and Replace completed", 2);
    list.SetFileResult(1, "No changes made", 0);
    list.SetFileResult(2, "Find and Replace completed", 1);
    for (int step = 0; step < 3; ++step)
        window->rules().StepProgress();
    return 0;
}

// The page in a source view with the in-view find window and its match selected.
int ShowSourceMatch()
{
    static ShownDocument document;
    auto* page = new QPlainTextEdit;
    page->setWindowTitle("Source View - /var/www/site/news.html");
    page->setPlainText("<!DOCTYPE html>\n<html><head><title>News</title></head>\n<body>\n"
                       "<p><a href=\"index.html\">Home</a> | <a href=\"docs/faq.html\">FAQ</a></p>\n"
                       "<p>Write to us: contact us by mail, or contact us by phone.</p>\n</body></html>\n");
    page->setReadOnly(true);
    page->resize(640, 360);
    page->move(40, 40);
    page->show();
    const QString text = page->toPlainText();
    QTextCursor cursor(page->document());
    const int at = static_cast<int>(text.indexOf("contact us"));
    cursor.setPosition(at);
    cursor.setPosition(at + 10, QTextCursor::KeepAnchor);
    page->setTextCursor(cursor);
    auto* window = new kirva::desktop::ui::FindReplaceWindow(page);
    window->rules().setDocument(&document);
    window->SetText(findr::CDlgFindReplace::kFindEdit, "contact us");
    window->SetText(findr::CDlgFindReplace::kReplaceEdit, "write to us");
    window->rules().SetInViewLayout(false);
    window->SetTitle("Find and Replace: found 2 matches");
    window->move(120, 410);
    window->show();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "find-global-run") == 0) {
        ShowGlobalRun();
        return application.exec();
    }
    if (argc == 2 && std::strcmp(argv[1], "find-source") == 0) {
        ShowSourceMatch();
        return application.exec();
    }
    if (argc == 2 && (std::strcmp(argv[1], "find-inview") == 0 || std::strcmp(argv[1], "find-list") == 0 ||
                      std::strcmp(argv[1], "find-global") == 0)) {
        ShowFind(argv[1]);
        return application.exec();
    }
    if (argc == 3 && std::strcmp(argv[1], "compare") == 0) {
        // A saved baseline against a scan to run now, the reports in a folder.
        kirva::desktop::CCompareSitesDlg rules(nullptr, nullptr, nullptr);
        rules.baseline.text = std::string(argv[2]) + "/example.xkvt";
        rules.comparison.isSiteMap = false;
        rules.comparison.text = "http://127.0.0.1:8080/index.html";
        rules.location = std::string(argv[2]) + "/comparison";
        kirva::desktop::ui::CompareSitesWindow window(rules);
        window.show();
        return application.exec();
    }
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
        std::fputs("usage: kirva-window-shot progress | replace NEW EXISTING | find-inview | find-list | find-global | "
                   "compare FOLDER | lenvix KIND LINKS FILES | details | undo | fixlink\n",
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
