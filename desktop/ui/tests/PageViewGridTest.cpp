// The page-link graph on a scripted document: the levels it asks for and
// lays out, the filters, zoom, expanding, selecting and its self-check.
#include "desktop/ui/PageViewGrid.h"

#include "desktop/grid/GridCell.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kirva::desktop::ui {
namespace {

tagPageViewInfo Node(const std::wstring& url, int kind = 1, int status = 1, long times = 1)
{
    tagPageViewInfo node;
    node.m_URI.m_URLOriginal = url;
    node.m_URI.m_URLFullOriginal = url;
    node.m_kind = kind;
    node.m_status = status;
    node.m_TimesOnPage = times;
    return node;
}

class PageViewGridTest : public ::testing::Test
{
protected:
    // The scripted document: each page's inbound and outbound links.
    std::map<std::wstring, std::vector<tagPageViewInfo>> inbound, outbound;
    std::vector<std::string> asked;
    std::wstring selected = L"http://site/index.html";
    std::vector<std::wstring> selections;

    PageViewContext Context()
    {
        PageViewContext c;
        c.keyOf = [](const std::wstring& url) { return L"key:" + url; };
        c.nodeInfo = [](const std::wstring& key) -> std::optional<tagPageViewInfo> {
            tagPageViewInfo node = Node(key.substr(4));
            node.m_Title = L"Title of " + key.substr(4);
            return node;
        };
        c.nodesFor = [this](int type, const std::wstring& key) {
            asked.push_back(std::to_string(type) + " " + std::string(key.begin(), key.end()));
            auto& table = type == kOutboundNodes ? outbound : inbound;
            const auto found = table.find(key.substr(4));
            return found == table.end() ? std::vector<tagPageViewInfo>() : found->second;
        };
        c.selectedUrl = [this] { return selected; };
        c.select = [this](const std::wstring& url) { selections.push_back(url); };
        return c;
    }
    std::unique_ptr<CPageViewGrid> Make(int height = 420)
    {
        auto grid = std::make_unique<CPageViewGrid>(Context());
        grid->CreateGrid(GridRect{0, 0, 1000, height});
        return grid;
    }
    // The column of a level's kind, -1 when none.
    static int ColumnOf(CPageViewGrid& grid, const NodeLevelInfo* level, PageColumnKind kind)
    {
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            if (grid.ColumnLevel(c) == level && grid.ColumnKind(c) == kind)
                return c;
        return -1;
    }
};

TEST_F(PageViewGridTest, APageWithoutInboundLinksStartsAtColumnZero)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html"), Node(L"http://site/b.html")};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    EXPECT_EQ(asked, (std::vector<std::string>{"200 key:http://site/index.html", "304 key:http://site/index.html"}));
    ASSERT_EQ(grid->Levels().size(), 2u);  // the centre and its outbound links
    EXPECT_EQ(grid->CenterColumn(), 0);
    EXPECT_EQ(grid->ColumnKind(0), kColumnCentre);
    EXPECT_EQ(grid->GetColumnWidth(0), CPageViewGrid::kFatPageWidth);
    EXPECT_EQ(grid->GetColumnCount(), 8);
    // The right level: arrow, bracket, expander, nodes.
    const PageColumnKind right[] = {kColumnArrow, kColumnBracket, kColumnExpander, kColumnNodes};
    const int widths[] = {30, 10, 20, 160};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->ColumnKind(1 + i), right[i]);
        EXPECT_EQ(grid->GetColumnWidth(1 + i), widths[i]);
    }
    EXPECT_EQ(grid->GetCellText(4, grid->Levels()[1]->firstRow), L"http://site/a.html");
    EXPECT_EQ(grid->CentreNode()->Title(), L"Title of http://site/index.html");
    EXPECT_TRUE(grid->CheckLevels());
}

TEST_F(PageViewGridTest, InboundLinksStandLeftWithTheirColumnsMirrored)
{
    inbound[L"http://site/index.html"] = {Node(L"http://site/from.html")};
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html")};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    ASSERT_EQ(grid->Levels().size(), 3u);
    EXPECT_EQ(grid->Levels()[0]->side, -1);
    const PageColumnKind left[] = {kColumnExpander, kColumnNodes, kColumnBracket, kColumnArrow};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid->ColumnKind(i), left[i]);
    EXPECT_EQ(grid->CenterColumn(), 4);
    EXPECT_EQ(grid->GetCellText(1, grid->CenterRow()), L"http://site/from.html");
    EXPECT_TRUE(grid->CheckLevels());
}

TEST_F(PageViewGridTest, BracketsOpenTowardsTheirNodes)
{
    inbound[L"http://site/index.html"] = {Node(L"http://site/1.html"), Node(L"http://site/2.html"),
                                          Node(L"http://site/3.html")};
    outbound[L"http://site/index.html"] = inbound[L"http://site/index.html"];
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    const auto borders = [&](const NodeLevelInfo* level) {
        const int column = ColumnOf(*grid, level, kColumnBracket);
        std::vector<short> words;
        GridCell cell;
        for (long r = level->firstRow; r < level->firstRow + 3; ++r) {
            grid->GetCell(column, r, cell);
            words.push_back(cell.GetBorder());
        }
        return words;
    };
    EXPECT_EQ(borders(grid->Levels()[0].get()), (std::vector<short>{6, 4, 12}));
    EXPECT_EQ(borders(grid->Levels()[2].get()), (std::vector<short>{3, 1, 9}));
}

TEST_F(PageViewGridTest, FiltersRebuildTheNodesFromTheRecordsHeld)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/thrice.html", 1, 1, 3), Node(L"http://site/p.gif", 3),
                                           Node(L"http://site/p.jpg", 4),  Node(L"http://site/p.xbm", 5),
                                           Node(L"http://site/p.png", 30), Node(L"http://site/what", 0),
                                           Node(L"http://elsewhere/", 1)};
    outbound[L"http://site/index.html"].back().m_Location = 1;
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    const auto shown = [&] { return grid->Levels().back()->nodes.size(); };
    const std::size_t calls = asked.size();
    EXPECT_EQ(shown(), 7u);
    grid->ToggleCollapseDuplicates();  // the link found three times: three nodes
    EXPECT_EQ(shown(), 9u);
    grid->ToggleCollapseDuplicates();
    grid->ToggleHideImages();
    EXPECT_EQ(shown(), 3u);
    grid->ToggleHideUnknown();
    EXPECT_EQ(shown(), 2u);
    grid->ToggleHideExternal();
    EXPECT_EQ(shown(), 1u);
    EXPECT_EQ(asked.size(), calls) << "filters ask the engine nothing";
    EXPECT_TRUE(grid->CheckLevels());
}

TEST_F(PageViewGridTest, ZoomStepsByHalvesAboveOneAndQuartersBelow)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html")};
    const struct
    {
        int steps;  // + in, - out
        std::vector<double> zooms;
        int font;
    } cases[] = {
        {+3, {1.5, 2.0, 2.0}, 4},
        {-3, {0.75, 0.5, 0.5}, 0},
    };
    for (const auto& c : cases) {
        auto grid = Make();
        ASSERT_TRUE(grid->InitialDrawFromPageView());
        std::vector<double> zooms;
        for (int i = 0; i < std::abs(c.steps); ++i) {
            c.steps > 0 ? grid->ZoomIn() : grid->ZoomOut();
            zooms.push_back(grid->Zoom());
        }
        EXPECT_EQ(zooms, c.zooms);
        EXPECT_EQ(grid->FontIndex(), c.font);
        EXPECT_EQ(grid->BaseRowHeight(), static_cast<int>(20 * zooms.back() + 0.5));
        EXPECT_EQ(grid->GetColumnWidth(4), static_cast<int>(160 * zooms.back() + 0.5));
        EXPECT_EQ(grid->GetColumnWidth(1), 30) << "arrows keep their width";
        EXPECT_TRUE(grid->CheckLevels());
    }
    // Back from 2.0 the way it came.
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    grid->ZoomIn();
    grid->ZoomIn();
    grid->ZoomOut();
    EXPECT_EQ(grid->Zoom(), 1.5);
    grid->ZoomOut();
    EXPECT_EQ(grid->Zoom(), 1.0);
}

TEST_F(PageViewGridTest, ExpandingASecondNodeOfALevelClosesTheFirst)
{
    tagPageViewInfo a = Node(L"http://site/a.html"), b = Node(L"http://site/b.html");
    a.m_bHasOutBoundLinks = b.m_bHasOutBoundLinks = 1;
    tagPageViewInfo image = Node(L"http://site/pic.gif", 3);
    image.m_bHasOutBoundLinks = 1;  // not a kind that opens
    outbound[L"http://site/index.html"] = {a, b, image};
    tagPageViewInfo deeper = Node(L"http://site/deep.html");
    deeper.m_bHasOutBoundLinks = 1;
    outbound[L"http://site/a.html"] = {deeper};
    outbound[L"http://site/deep.html"] = {Node(L"http://site/deepest.html")};
    outbound[L"http://site/b.html"] = {Node(L"http://site/b1.html"), Node(L"http://site/b2.html")};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    NodeLevelInfo* first = grid->Levels()[1].get();
    const int expander = ColumnOf(*grid, first, kColumnExpander);
    EXPECT_FALSE(grid->ToggleNodeAt(expander, first->firstRow + 2)) << "an image does not open";
    ASSERT_TRUE(grid->ToggleNodeAt(expander, first->firstRow));  // a.html
    ASSERT_EQ(grid->Levels().size(), 3u);
    EXPECT_EQ(asked.back(), "304 key:http://site/a.html");
    NodeLevelInfo* second = grid->Levels()[2].get();
    ASSERT_TRUE(grid->ToggleNodeAt(ColumnOf(*grid, second, kColumnExpander), second->firstRow));  // deep.html
    ASSERT_EQ(grid->Levels().size(), 4u);
    EXPECT_EQ(grid->GetColumnCount(), 16);

    // b.html: a.html closes and its levels go.
    first = grid->Levels()[1].get();
    ASSERT_TRUE(grid->ToggleNodeAt(ColumnOf(*grid, first, kColumnExpander), first->firstRow + 1));
    ASSERT_EQ(grid->Levels().size(), 3u);
    EXPECT_TRUE(first->nodes[0].collapsed);
    EXPECT_FALSE(first->nodes[1].collapsed);
    EXPECT_EQ(grid->Levels()[2]->nodes.size(), 2u);
    EXPECT_EQ(grid->Levels()[2]->nodes[0].FullAddress(), L"http://site/b1.html");
    EXPECT_TRUE(grid->CheckLevels());
    // Closing b.html leaves the first level alone.
    ASSERT_TRUE(grid->ToggleNodeAt(ColumnOf(*grid, first, kColumnExpander), first->firstRow + 1));
    EXPECT_EQ(grid->Levels().size(), 2u);
    EXPECT_EQ(grid->GetColumnCount(), 8);
}

TEST_F(PageViewGridTest, ExpandingLeftAsksTheInboundLinksWithTheFragment)
{
    tagPageViewInfo from = Node(L"http://site/from.html");
    from.m_bHasInBoundLinks = 1;
    from.m_URI.m_Fragment = L"#top";
    inbound[L"http://site/index.html"] = {from};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    EXPECT_TRUE(grid->ToggleNodeAt(0, grid->Levels()[0]->firstRow));
    EXPECT_EQ(asked.back(), "200 key:http://site/from.html#top");
}

TEST_F(PageViewGridTest, ALevelLongerThanTheWindowGrowsTheRows)
{
    std::vector<tagPageViewInfo> many;
    for (int i = 0; i < 50; ++i)
        many.push_back(Node(L"http://site/" + std::to_wstring(i) + L".html"));
    outbound[L"http://site/index.html"] = many;
    auto grid = Make(200);
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    EXPECT_EQ(grid->GetRowCount(), 52);
    EXPECT_EQ(grid->CenterRow(), 26);
    EXPECT_EQ(grid->Levels()[1]->firstRow, 1);
    EXPECT_TRUE(grid->CheckLevels());
}

TEST_F(PageViewGridTest, AClickSelectsANodeUnlessItsAddressHoldsAHash)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html"), Node(L"http://site/odd#name.html"),
                                           Node(L"")};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    const long first = grid->Levels()[1]->firstRow;
    EXPECT_FALSE(grid->SelectNodeAt(4, first + 1));
    EXPECT_FALSE(grid->SelectNodeAt(4, first + 2));
    EXPECT_FALSE(grid->SelectNodeAt(3, first)) << "an expander is no node";
    EXPECT_TRUE(selections.empty());
    ASSERT_TRUE(grid->SelectNodeAt(4, first));
    EXPECT_EQ(selections, (std::vector<std::wstring>{L"http://site/a.html"}));
    GridCell cell;
    grid->GetCell(4, first, cell);
    ASSERT_NE(cell.GetFont(), nullptr);
    EXPECT_EQ(cell.GetFont()->description.weight, 700);
    // The centre page selects too.
    EXPECT_TRUE(grid->SelectNodeAt(0, grid->CenterRow()));
    EXPECT_EQ(selections.back(), L"http://site/index.html");
}

TEST_F(PageViewGridTest, ADoubleClickRecentres)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html")};
    inbound[L"http://site/a.html"] = {Node(L"http://site/index.html")};
    auto grid = Make();
    ASSERT_TRUE(grid->InitialDrawFromPageView());
    ASSERT_TRUE(grid->RecentreAt(4, grid->Levels()[1]->firstRow));
    EXPECT_EQ(grid->CentreNode()->FullAddress(), L"http://site/a.html");
    EXPECT_EQ(grid->CenterColumn(), 4);
    EXPECT_TRUE(grid->CheckLevels());
}

TEST_F(PageViewGridTest, WithoutASelectionTheGraphStaysEmpty)
{
    selected.clear();
    kirva::testing::LogCapture log;
    auto grid = Make();
    EXPECT_FALSE(grid->InitialDrawFromPageView());
    EXPECT_TRUE(grid->Levels().empty());
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CPageViewGrid::InitialDrawFromPageView() - Unable to get FatPage URI"));
}

TEST_F(PageViewGridTest, CheckLevelsNamesTheFirstMismatch)
{
    outbound[L"http://site/index.html"] = {Node(L"http://site/a.html"), Node(L"http://site/b.html")};
    const struct
    {
        int column;
        long rowFromFirst;  // -1: the heading
        std::wstring text;
    } cases[] = {
        {2, -1, L"row 0 of column 2 is corrupted"},
        {4, 1, L"of Node text column 4 memory corrupted"},
    };
    for (const auto& c : cases) {
        auto grid = Make();
        ASSERT_TRUE(grid->InitialDrawFromPageView());
        const long row = c.rowFromFirst < 0 ? -1 : grid->Levels()[1]->firstRow + c.rowFromFirst;
        GridCell cell;
        grid->GetCell(c.column, row, cell);
        cell.SetParam(-5);
        grid->SetCell(c.column, row, cell);
        kirva::testing::LogCapture log;
        EXPECT_FALSE(grid->CheckLevels());
        EXPECT_TRUE(log.contains(kirva::log::FATAL, c.text)) << c.column;
    }
}

TEST_F(PageViewGridTest, ANodesIconFollowsItsPlaceStatusAndFragment)
{
    const struct
    {
        int location, kind, status;
        const wchar_t* fragment;
        int robots;
        int icon;
    } cases[] = {
        {1, 9, 1, L"", 0, 7},      {1, 21, 0, L"", 0, 23},   {1, 1, 0, L"", 0, 20},     {1, 1, 1, L"", 0, 17},
        {1, 16, 2, L"", 0, 26},    {0, 9, 2, L"", 0, 7},     {0, 1, 2, L"#a", 0, 51},   {0, 1, 2, L"", 1, 34},
        {0, 1, 3, L"", 0, 22},     {0, 1, 0, L"#a", 0, 50},  {0, 1, 0, L"", 0, 1},      {0, 1, 1, L"#a", 0, 49},
        {0, 3, 1, L"", 0, 2},      {0, 31, 1, L"", 0, 39},
    };
    for (const auto& c : cases) {
        tagPageViewInfo node = Node(L"http://site/x", c.kind, c.status);
        node.m_Location = c.location;
        node.m_URI.m_Fragment = c.fragment;
        node.m_isrobotstxtexcluded = c.robots;
        EXPECT_EQ(CPageViewGrid::GetNodeIcon(node), c.icon) << c.location << " " << c.kind << " " << c.status;
    }
}

TEST_F(PageViewGridTest, TheFatPageTextIsCutThreeCharactersAtATime)
{
    tagPageViewInfo node = Node(L"http://s/abc");
    node.m_Title = L"Home";
    std::vector<std::wstring> tried;
    const std::wstring text = CPageViewGrid::FatPageText(node, [&](const std::wstring& t) {
        tried.push_back(t);
        return t.size() <= 14;
    });
    EXPECT_EQ(tried.front(), L"Home\n (http://s/abc)");
    EXPECT_EQ(tried[1], L"Home\n (http://s/a...");
    EXPECT_EQ(text, L"Home\n (http...");
    EXPECT_EQ(CPageViewGrid::FatPageText(Node(L"http://s/"), [](const std::wstring&) { return true; }), L"http://s/");
}

TEST_F(PageViewGridTest, TheContextMenuFollowsTheNodeAndTheSite)
{
    const auto ids = [](const std::vector<PageMenuEntry>& menu) {
        std::vector<int> out;
        for (const auto& e : menu)
            if (e.id)
                out.push_back(e.id);
        return out;
    };
    const auto entry = [](const std::vector<PageMenuEntry>& menu, int id) {
        for (const auto& e : menu)
            if (e.id == id)
                return e;
        return PageMenuEntry{};
    };
    PageMenuFacts web;
    web.selectionIsPage = true;
    const auto webMenu = PageMenuEntries(web);
    EXPECT_EQ(ids(webMenu), (std::vector<int>{40153, 49171, 49209, 49210, 49211, 49212, 40164, 49225, 40158, 40159,
                                              40160, 40161, 40143, 40154}));
    EXPECT_EQ(entry(webMenu, 49171).text, L"Recheck &Link");
    EXPECT_FALSE(entry(webMenu, 40143).enabled);

    PageMenuFacts centre = web;
    centre.centre = true;
    centre.status = 2;
    const auto centreMenu = PageMenuEntries(centre);
    EXPECT_EQ(ids(centreMenu).front(), 49171) << "no Move to Center on the centre";
    EXPECT_EQ(entry(centreMenu, 49171).text, L"Check &Link");

    PageMenuFacts local;
    local.localSite = true;
    local.marked = true;
    local.anyMarked = true;
    local.selectionIsEditableImage = true;
    const auto localMenu = PageMenuEntries(local);
    EXPECT_FALSE(entry(localMenu, 49171).enabled) << "a local page nothing links to";
    EXPECT_FALSE(entry(localMenu, 49204).enabled) << "Fix Link only for a broken link";
    EXPECT_TRUE(entry(localMenu, 49180).checked);
    EXPECT_FALSE(entry(localMenu, 49180).enabled);
    EXPECT_TRUE(entry(localMenu, 49181).enabled);
    EXPECT_TRUE(entry(localMenu, 49185).enabled);
    EXPECT_FALSE(entry(localMenu, 49210).enabled);
    EXPECT_FALSE(entry(localMenu, 40159).enabled);
    local.status = 0;
    const auto brokenMenu = PageMenuEntries(local);
    EXPECT_TRUE(entry(brokenMenu, 49204).enabled);
    EXPECT_FALSE(entry(brokenMenu, 49180).enabled);
    EXPECT_FALSE(entry(brokenMenu, 49181).enabled);
}

}  // namespace
}  // namespace kirva::desktop::ui
