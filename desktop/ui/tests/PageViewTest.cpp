// The Page View tab of the main window offscreen, on a scripted engine: the
// graph is built when the tab comes forward, follows the tree's selection,
// selects what is clicked, and its menu reaches the List View.
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/PageView.h"
#include "desktop/ui/Views.h"
#include "desktop/ui/grid/GridWidget.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

namespace kirva::desktop {
namespace {

tagPageViewInfo Record(const std::wstring& url, int status = 1, const std::wstring& title = L"")
{
    tagPageViewInfo node;
    node.m_URI.m_URLOriginal = node.m_URI.m_URLFullOriginal = url;
    node.m_Title = title;
    node.m_kind = 1;
    node.m_status = status;
    node.m_TimesOnPage = 1;
    return node;
}

class PageViewTabTest : public testing::MainWindowFixture
{
protected:
    KVTLDoc& doc() { return app->document(); }
    testing::TestEngine& engine() { return *engines.last; }
    ui::CPageView& view() { return *window->pageView(); }
    std::wstring Key(const std::wstring& url) { return doc().NodeKeyOf(url); }
    void ScriptLinks()
    {
        doc().SetScanStatus(kSiteMapLoaded);
        for (const wchar_t* page : {L"http://site/index.html", L"http://site/a.html", L"http://site/b.html"})
            engine().nodeRecords[Key(page)] = Record(page, 1, std::wstring(L"Title ") + page);
        engine().linkedNodes[{200, Key(L"http://site/index.html")}] = {Record(L"http://site/a.html")};
        engine().linkedNodes[{304, Key(L"http://site/index.html")}] = {Record(L"http://site/a.html"),
                                                                       Record(L"http://site/b.html", 0)};
        engine().linkedNodes[{200, Key(L"http://site/b.html")}] = {Record(L"http://site/index.html")};
    }
    // The centre of a node cell, in the grid pane.
    QPoint CellCentre(int column, long row)
    {
        view().gridWidget()->Update();
        GridRect r;
        EXPECT_EQ(view().grid()->GetCellRect(column, row, r), GRID_OK);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(PageViewTabTest, TheGraphOfTheSelectionIsBuiltWhenTheTabComesForward)
{
    ScriptLinks();
    doc().SelectNodeFromTree("http://site/index.html");
    EXPECT_TRUE(engine().nodeQueries.empty()) << "nothing is asked while the tab is behind";
    EXPECT_TRUE(view().RebuildPending());

    QTest::mouseClick(window->tabs()->tabBar(), Qt::LeftButton, {},
                      window->tabs()->tabBar()->tabRect(4).center());
    ASSERT_EQ(window->tabs()->rules().GetActivePage(), 4);
    ui::CPageViewGrid* grid = view().grid();
    ASSERT_NE(grid, nullptr);
    const std::string key = WideToAnsi(Key(L"http://site/index.html"));
    EXPECT_EQ(engine().nodeQueries,
              (std::vector<std::string>{"node " + key, "200 " + key, "304 " + key}));
    ASSERT_EQ(grid->Levels().size(), 3u);
    EXPECT_EQ(grid->CenterColumn(), 4);
    EXPECT_EQ(grid->CentreNode()->Title(), L"Title http://site/index.html");
    const long first = grid->Levels()[2]->firstRow;
    EXPECT_EQ(grid->GetCellText(8, first + 1), L"http://site/b.html");
    // Every picture of the graph is drawn from one the view gave.
    for (int i = 0; grid->GetBitmap(i); ++i)
        EXPECT_TRUE(view().gridWidget()->HasBitmapPicture(grid->GetBitmap(i))) << i;

    // A click on a node selects it in the document; the graph stays.
    QTest::mouseClick(view().gridWidget()->Pane(), Qt::LeftButton, {}, CellCentre(8, first + 1));
    EXPECT_EQ(doc().GetSelectedNode(), WideToAnsi(Key(L"http://site/b.html")));
    EXPECT_EQ(grid->CentreNode()->FullAddress(), L"http://site/index.html");

    // The tree's selection re-centres the tab in front.
    doc().SelectNodeFromTree("http://site/b.html");
    ASSERT_NE(view().grid()->CentreNode(), nullptr);
    EXPECT_EQ(view().grid()->CentreNode()->FullAddress(), L"http://site/b.html");
    EXPECT_EQ(view().grid()->Levels().size(), 2u);  // b.html links to nothing
}

TEST_F(PageViewTabTest, TheToolBarZoomsAndFilters)
{
    ScriptLinks();
    doc().SelectNodeFromTree("http://site/index.html");
    window->ShowTab(4);
    ASSERT_NE(view().grid(), nullptr);
    view().Action(ui::CPageView::kZoomIn)->trigger();
    EXPECT_EQ(view().grid()->Zoom(), 1.5);
    EXPECT_EQ(view().grid()->BaseRowHeight(), 30);
    QAction* duplicates = view().Action(ui::CPageView::kShowDuplicates);
    EXPECT_FALSE(duplicates->isChecked()) << "duplicates are collapsed at first";
    duplicates->trigger();
    EXPECT_TRUE(duplicates->isChecked());
    EXPECT_FALSE(view().grid()->CollapseDuplicates());
    // A new centre keeps the zoom and the filters.
    doc().SelectNodeFromTree("http://site/b.html");
    EXPECT_EQ(view().grid()->Zoom(), 1.5);
    EXPECT_FALSE(view().grid()->CollapseDuplicates());
}

TEST_F(PageViewTabTest, ThePageMenusInboundLinksShowTheListOfTheNode)
{
    ScriptLinks();
    auto scripted = std::make_unique<testing::RecordingReporter>();
    testing::RecordingReporter& reporter = *scripted;
    reporter.title = L"Inbound Links";
    engine().reporter = std::move(scripted);
    doc().SelectNodeFromTree("http://site/index.html");
    window->ShowTab(4);
    ui::CPageViewGrid* grid = view().grid();
    ASSERT_NE(grid, nullptr);
    view().menusBlock = false;
    const long first = grid->Levels()[2]->firstRow;
    QTest::mouseClick(view().gridWidget()->Pane(), Qt::RightButton, {}, CellCentre(8, first));
    QMenu* menu = view().lastMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QAction* inbound = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->data().toInt() == 49209)
            inbound = action;
    }
    EXPECT_EQ(texts.front(), "Move to Center");
    EXPECT_FALSE(texts.contains("Mark for Deployment")) << "a web site has no deployment";
    EXPECT_EQ(doc().GetSelectedNode(), WideToAnsi(Key(L"http://site/a.html")));
    ASSERT_NE(inbound, nullptr);
    menu->hide();
    inbound->trigger();
    EXPECT_EQ(window->tabs()->rules().GetActivePage(), 2);
    EXPECT_EQ(window->listView()->state().listType, 41);
}

}  // namespace
}  // namespace kirva::desktop
