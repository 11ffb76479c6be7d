// The List View on the main window offscreen: a right click on a heading
// lists the report's columns, an entry adds or removes one; a row click
// selects the row's page; "/showproblems" lists the problems first.
#include "common/reports/ColumnInfo.h"
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/grid/GridWidget.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <algorithm>

namespace kirva::desktop {
namespace {

class ListViewMenuTest : public testing::MainWindowFixture
{
protected:
    testing::TestEngine& engine() { return *engines.last; }
    testing::RecordingReporter& Script()
    {
        app->document().SetScanStatus(kSiteMapLoaded);
        auto scripted = std::make_unique<testing::RecordingReporter>();
        testing::RecordingReporter& reporter = *scripted;
        reporter.title = L"Links Not Found";
        reporter.rows.push_back({{L"http://site/a.html", L"404", L"Not Found"}, 3});
        reporter.rows.push_back({{L"http://site/b.html", L"404", L"Not Found"}, 3});
        engine().reporter = std::move(scripted);
        return reporter;
    }
};

TEST_F(ListViewMenuTest, ARowClickSelectsItsPageInTheDocument)
{
    Script();
    window->UpdateCommands();
    window->OnCommand(32815);
    ui::ListGridView* view = window->listView();
    ASSERT_NE(view->list(), nullptr);
    view->gridWidget()->Update();
    GridRect r;
    ASSERT_EQ(view->grid().GetCellRect(2, 1, r), 0);
    QTest::mouseClick(view->gridWidget()->Pane(), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(app->document().GetSelectedNode(), WideToAnsi(app->document().NodeKeyOf(L"http://site/b.html")));
    EXPECT_TRUE(app->document().IsSelectedPage());
}

TEST_F(ListViewMenuTest, ShowProblemsListsTheProblemsReport)
{
    testing::RecordingReporter& reporter = Script();
    app->document().SetShowProblems(true);
    window->ShowTab(2);
    window->UpdateAllViews(kHintAll);
    EXPECT_NE(std::find(reporter.calls.begin(), reporter.calls.end(), "SelectReport 15"), reporter.calls.end());
    app->document().SetShowProblems(false);
    reporter.calls.clear();
    window->UpdateAllViews(kHintAll);
    EXPECT_EQ(std::find(reporter.calls.begin(), reporter.calls.end(), "SelectReport 15"), reporter.calls.end());
}

TEST_F(ListViewMenuTest, AHeadingsRightClickOpensTheColumnMenu)
{
    testing::RecordingReporter& reporter = Script();
    ColumnInfoArray columns;
    columns.SetFromFields({L"Path", L"Size", L"Status"}, {0, 1, 2}, {0, 1, 2});
    columns.SetSelected(2, true);
    reporter.columnsXml = columns.ToXml();
    window->UpdateCommands();
    window->OnCommand(32815);
    ui::ListGridView* view = window->listView();
    ASSERT_NE(view->list(), nullptr);
    view->menusBlock = false;
    view->gridWidget()->Update();
    GridRect r;
    ASSERT_EQ(view->grid().GetCellRect(1, -1, r), 0);
    QTest::mouseClick(view->gridWidget()->TopHeading(), Qt::RightButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    QMenu* menu = view->columnMenu();
    ASSERT_NE(menu, nullptr);
    for (const std::string& call : reporter.calls)
        EXPECT_NE(call.rfind("SortAndFilter", 0), 0u) << "a right click sorts nothing";
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text() + (action->isChecked() ? " [x]" : "");
    EXPECT_EQ(texts, QStringList({"Path* [x]", "Size", "Status [x]"}));
    menu->hide();
    reporter.calls.clear();
    menu->actions()[1]->trigger();
    EXPECT_EQ(reporter.calls.front(), "AddColumn 1");
}

// Three rows selected, then a right click on one of them: the menu names
// the rows as several, "Check" while none of them was checked yet.
TEST_F(ListViewMenuTest, ARightClickOnThreeSelectedRowsNamesThemAll)
{
    testing::RecordingReporter& reporter = Script();
    for (const int image : {6, 4}) {
        reporter.rows.clear();
        for (const wchar_t* page : {L"a", L"b", L"c", L"d"})
            reporter.rows.push_back({{std::wstring(L"http://site/") + page + L".html", L"404", L"Not Found"}, image});
        window->UpdateCommands();
        window->OnCommand(32815);
        ui::ListGridView* view = window->listView();
        ASSERT_NE(view->list(), nullptr);
        view->menusBlock = false;
        view->grid().SelectRange(0, 0, 2, 2);
        view->gridWidget()->Update();
        GridRect r;
        ASSERT_EQ(view->grid().GetCellRect(1, 1, r), 0);
        QTest::mouseClick(view->gridWidget()->Pane(), Qt::RightButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        QMenu* menu = view->rowMenu();
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isEnabled() ? "" : " (off)");
        EXPECT_TRUE(texts.contains(image == 6 ? "Check Links" : "Recheck Links")) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains("Copy Paths")) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains("&Properties... (off)")) << texts.join(" | ").toStdString();
        EXPECT_EQ(view->GetSelectedPaths(),
                  (std::vector<std::wstring>{L"http://site/a.html", L"http://site/b.html", L"http://site/c.html"}));
        EXPECT_EQ(app->document().GetSelectedNode(), WideToAnsi(app->document().NodeKeyOf(L"http://site/b.html")));
        menu->hide();
    }
}

}  // namespace
}  // namespace kirva::desktop
