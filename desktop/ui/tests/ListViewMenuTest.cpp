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

}  // namespace
}  // namespace kirva::desktop
