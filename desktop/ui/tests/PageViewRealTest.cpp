// The Page View on the real engine: the example site scanned by the real
// program, its map opened, the index page's graph and a level opened from it.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ui/PageView.h"
#include "desktop/ui/grid/GridWidget.h"
#include "RealEngineSupport.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace kirva::desktop {
namespace {


class PageViewRealTest : public testing::RealEngineTest
{
};

// The node addresses of a level, by their file names.
std::set<std::wstring> Names(const ui::NodeLevelInfo& level)
{
    std::set<std::wstring> names;
    for (const auto& node : level.nodes)
        names.insert(node.FullAddress().substr(node.FullAddress().find_last_of(L'/') + 1) + node.Fragment());
    return names;
}

TEST_F(PageViewRealTest, TheIndexPageShowsItsLinksBothWays)
{
    testing::OffscreenApplication();
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string site = home + "/site";
    const std::string map = testing::ScanExampleSite(site);
    ASSERT_TRUE(std::filesystem::exists(map));

    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_NO_FATAL_FAILURE(OpenMap(doc, map));
    const std::wstring index = doc.NodeKeyOf(AnsiToWide("file://" + site + "/index.html"));
    ASSERT_FALSE(index.empty());
    doc.SetSelectedNode(WideToAnsi(index));
    int selections = 0;
    ui::CPageView view;
    view.SetContext(ui::MakePageViewContext(doc, [&] { ++selections; }));
    view.hasSiteMap = [&] { return doc.HasSiteMap(); };
    view.resize(900, 500);
    view.show();
    view.OnActivate();
    ui::CPageViewGrid* grid = view.grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->Levels().size(), 3u);
    EXPECT_EQ(grid->CentreNode()->Title(), L"Example site");
    EXPECT_EQ(Names(*grid->Levels()[0]), (std::set<std::wstring>{L"about.html", L"guide.html", L"news.html"}));
    EXPECT_EQ(Names(*grid->Levels()[2]),
              (std::set<std::wstring>{L"about.html", L"guide.html", L"news.html", L"logo.png"}));
    EXPECT_TRUE(grid->CheckLevels());

    // About opens to the right: its broken link and its link to a fragment.
    ui::NodeLevelInfo* right = grid->Levels()[2].get();
    const int expander = grid->CenterColumn() + 3;
    long about = -1;
    for (std::size_t i = 0; i < right->nodes.size(); ++i)
        if (right->nodes[i].FullAddress().ends_with(L"/about.html"))
            about = right->firstRow + static_cast<long>(i);
    ASSERT_GE(about, 0);
    ASSERT_TRUE(grid->ToggleNodeAt(expander, about));
    ASSERT_EQ(grid->Levels().size(), 4u);
    const ui::NodeLevelInfo& opened = *grid->Levels()[3];
    EXPECT_EQ(Names(opened), (std::set<std::wstring>{L"index.html", L"guide.html#start", L"team.html"}));
    for (const auto& node : opened.nodes) {
        if (node.FullAddress().ends_with(L"/team.html")) {
            EXPECT_EQ(node.Status(), 0);
            EXPECT_EQ(ui::CPageViewGrid::GetNodeIcon(*node.info), 1) << "a broken page of the site";
        }
        if (!node.Fragment().empty()) {
            EXPECT_EQ(ui::CPageViewGrid::GetNodeIcon(*node.info), node.Status() == 1 ? 49 : 50);
        }
    }
    EXPECT_TRUE(grid->CheckLevels());

    // A click selects the node in the document.
    ASSERT_TRUE(grid->SelectNodeAt(expander + 1, about));
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(doc.GetSelectedNode(), WideToAnsi(doc.NodeKeyOf(AnsiToWide("file://" + site + "/about.html"))));
    EXPECT_TRUE(doc.IsSelectedPage());
    EXPECT_TRUE(doc.CloseScanner());
}

}  // namespace
}  // namespace kirva::desktop
#endif
