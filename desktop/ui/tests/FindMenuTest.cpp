// The Edit menu's find commands in the main window, offscreen: their
// enabling, and a global replace through the real find window and the real
// progress window.
#include "desktop/ui/FindReplaceWindow.h"
#include "desktop/ui/ProgressWindows.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

using findr::CDlgFindReplace;

class FindMenuTest : public testing::MainWindowFixture
{
protected:
    void BeforeTheWindowShowsTheDocument() override
    {
        site = m_home.path() + "/site";
        std::filesystem::create_directories(site);
        for (const auto& [name, text] : {std::pair<const char*, const char*>{"index.html", "<p>Contact us</p>"},
                                         {"about.html", "<p>about</p>"},
                                         {"news.html", "<p>contact us today</p>"}}) {
            std::ofstream(site + "/" + name) << text;
            engines.last->htmlPages.push_back(AnsiToWide("file://" + site + "/" + name));
        }
        app->document().params().home_page_type = 2;
        app->document().params().case_sensitive = true;
        engines.last->siteRoot = AnsiToWide("file://" + site + "/index.html");
        app->document().GetURIs();
        app->document().SetScanStatus(kSiteMapLoaded);
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(site + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string site;
};

TEST_F(FindMenuTest, TheEditMenuCarriesTheFindCommandsWithTheirState)
{
    QMenu* edit = nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (top->text() == "&Edit")
            edit = top->menu();
    ASSERT_NE(edit, nullptr);
    QStringList texts;
    for (QAction* a : edit->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"&Undo", "Cu&t", "&Copy", "&Paste", "&Delete", "Rena&me...", "F&ix Link...",
                                  "Select &All", "&Find and Replace...", "Find &Next", "&Replace",
                                  "&Global Find and Replace...", "Edit Scan &Parameters..."}));
    EXPECT_EQ(window->Action(kCmdFind)->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_EQ(window->Action(kCmdFindNext)->shortcut(), QKeySequence("F3"));

    window->ShowTab(kViewBrowser);
    window->UpdateCommands();
    EXPECT_FALSE(window->Action(kCmdFind)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdReplace)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdGlobalFind)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdGoToHomePage)->isEnabled());
    window->ShowTab(kViewList);
    window->UpdateCommands();
    EXPECT_TRUE(window->Action(kCmdFind)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdFindNext)->isEnabled());

    // Nothing selected in the list: the search says so and leaves no window.
    window->Action(kCmdFind)->trigger();
    EXPECT_EQ(box.texts.back(), "Could not perform requested search (are the specified files binary?). Check "
                                "selected list view entries.");
    EXPECT_FALSE(app->document().FindDialogOpen());
}

TEST_F(FindMenuTest, AGlobalReplaceFromTheMenuRunsWithTheProgressWindow)
{
    ui::FindReplaceWindow* global = nullptr;
    window->findWindows().created = [&](ui::FindReplaceWindow* w, bool isGlobal) {
        if (isGlobal)
            global = w;
    };
    int progressShown = 0;
    box.answers.push_back(kIdYes);
    window->Action(kCmdGlobalFind)->trigger();
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->isVisible());
    EXPECT_EQ(global->windowTitle(), "Global Find and Replace");
    EXPECT_EQ(global->model().rowCount(), 3);
    window->UpdateCommands();
    EXPECT_FALSE(window->Action(kCmdGlobalFind)->isEnabled());

    static_cast<QPlainTextEdit*>(global->control(CDlgFindReplace::kFindEdit))->setPlainText("contact us");
    static_cast<QPlainTextEdit*>(global->control(CDlgFindReplace::kReplaceEdit))->setPlainText("write to us");
    // The progress window is up while the run goes from file to file.
    global->rules().setEventPump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ui::ProgressWindow*>(w) && w->isVisible())
                ++progressShown;
    });
    static_cast<QPushButton*>(global->control(CDlgFindReplace::kReplace))->click();
    EXPECT_GE(progressShown, 1);
    const auto cell = [&](int row, int column) {
        return global->model().data(global->model().index(row, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(cell(0, 2), "Find and Replace completed");
    EXPECT_EQ(cell(0, 1), "Found 1");
    EXPECT_EQ(cell(1, 2), "No changes made");
    EXPECT_EQ(Read("index.html"), "<p>write to us</p>");
    EXPECT_EQ(Read("news.html"), "<p>write to us today</p>");
    EXPECT_EQ(Read("about.html"), "<p>about</p>");

    // Cancel closes it; the menu command is back.
    static_cast<QPushButton*>(global->control(CDlgFindReplace::kCancel))->click();
    EXPECT_FALSE(app->document().GlobalFindDialogOpen());
    window->UpdateCommands();
    EXPECT_TRUE(window->Action(kCmdGlobalFind)->isEnabled());
}

TEST_F(FindMenuTest, GoToHomePageSelectsTheSiteRoot)
{
    app->document().SetSelectedNode("file://" + site + "/news.html");
    window->Action(kCmdGoToHomePage)->trigger();
    EXPECT_EQ(app->document().GetSelectedNode(), "file://" + site + "/index.html");
}

}  // namespace
}  // namespace kirva::desktop
