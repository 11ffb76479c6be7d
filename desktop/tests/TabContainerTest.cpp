// The tab container's switches: the source page's guard, the browser tab
// without the integrated browser, pages out of range.
#include "desktop/TabContainer.h"
#include "FrameTestSupport.h"

namespace kirva::desktop {
namespace {

struct Container
{
    Container()
    {
        tabs.saveSourceViewData = [this] {
            ++saves;
            return saveAnswer;
        };
        tabs.discardSourceEdits = [this] { ++discards; };
        tabs.selectTab = [this](int index) { selected.push_back(index); };
        tabs.showPage = [this](int index) { shown.push_back(index); };
        tabs.selectedUrl = [this] { return url; };
        tabs.launcher = &launcher;
        tabs.SetActivePage(0);
        selected.clear();
        shown.clear();
    }
    KVTTabViewContainer tabs{6};
    testing::RecordingLauncher launcher;
    int saveAnswer = 0;
    int saves = 0, discards = 0;
    std::vector<int> selected, shown;
    std::string url = "http://127.0.0.1:1/a.html";
};

TEST(TabContainerTest, TheActivePageAgainDoesNothing)
{
    Container c;
    EXPECT_TRUE(c.tabs.SetActivePage(0));
    EXPECT_TRUE(c.shown.empty());
    EXPECT_TRUE(c.tabs.SetActivePage(4));
    EXPECT_EQ(c.shown, std::vector<int>{4});
    EXPECT_FALSE(c.tabs.SetActivePage(6));
    EXPECT_FALSE(c.tabs.SetActivePage(-2));
}

TEST(TabContainerTest, LeavingTheEditedSourcePage)
{
    const struct
    {
        const char* name;
        int answer;
        bool switched;
        int discards;
        int active, waiting;
    } cases[] = {
        {"nothing to save", 0, true, 0, 2, 3},
        {"saved: the page stays until the recheck", 1, false, 0, 3, 2},
        {"declined: the source again, then the switch", 2, true, 1, 2, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Container c;
        ASSERT_TRUE(c.tabs.SetActivePage(3));
        c.saveAnswer = k.answer;
        c.selected.clear();
        EXPECT_EQ(c.tabs.SetActivePage(2), k.switched);
        EXPECT_EQ(c.saves, 1);
        EXPECT_EQ(c.discards, k.discards);
        EXPECT_EQ(c.tabs.GetActivePage(), k.active);
        EXPECT_EQ(c.tabs.GetWaitingPage(), k.waiting);
        EXPECT_EQ(c.selected.back(), k.active);
    }
    Container none;
    none.tabs.hasDocument = [] { return false; };
    none.tabs.SetActivePage(3);
    EXPECT_FALSE(none.tabs.SetActivePage(1));
    EXPECT_EQ(none.tabs.GetActivePage(), 3);
}

TEST(TabContainerTest, TheBrowserTabWithoutTheIntegratedBrowser)
{
    Container c;
    c.tabs.OnSelChange(2);
    c.tabs.SetBrowserTab(false);
    c.tabs.OnSelChange(1);
    EXPECT_EQ(c.launcher.opened, std::vector<std::string>{"open http://127.0.0.1:1/a.html"});
    EXPECT_EQ(c.tabs.GetActivePage(), 2);
    EXPECT_EQ(c.selected.back(), 2);
    c.url.clear();
    c.tabs.OnSelChange(1);
    EXPECT_EQ(c.launcher.opened.size(), 1u);
    EXPECT_EQ(c.tabs.GetActivePage(), 2);
    c.tabs.SetBrowserTab(true);
    c.tabs.OnSelChange(1);
    EXPECT_EQ(c.tabs.GetActivePage(), 1);
    EXPECT_EQ(c.tabs.PreviousPage(), 2);
}

}  // namespace
}  // namespace kirva::desktop
