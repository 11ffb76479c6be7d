// The site tree against a scripted engine: the folders filled one level at a
// time, images, order, placeholders, the selection rules, search, refresh.
#include "desktop/SiteTree.h"
#include "FrameTestSupport.h"

namespace kirva::desktop {
namespace {

using testing::TestEngine;

struct RecordingTreeWidget : ITreeWidget
{
    void ChildrenChanged(TreeItem*) override { ++changes; }
    void ItemRemoving(TreeItem&) override {}
    void ItemChanged(TreeItem&) override {}
    void AllRemoved() override {}
    void CaretChanged(TreeItem*) override {}
    void BeginRename(TreeItem& item) override { renamed.push_back(item.label); }
    void SlowClickTimer(bool start) override { timer = start; }
    void Repaint() override {}
    int changes = 0;
    bool timer = false;
    std::vector<std::string> renamed;
};

class SiteTreeTest : public testing::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        TestEngine& e = engine();
        e.AddFolder(L"", {TestEngine::Entry(L"site", L"/site", true)});
        e.AddFolder(L"/site", {
                                  TestEngine::Entry(L"b.html", L"/site/b.html", false, 0),
                                  TestEngine::Entry(L"Docs", L"/site/Docs", true),
                                  TestEngine::Entry(L"a.html", L"/site/A.html", false, 1),
                                  TestEngine::Entry(L"empty", L"/site/empty", true),
                                  TestEngine::Entry(L"notes.txt", L"/site/notes.txt", false, 2),
                                  TestEngine::Entry(L"z%20file.bin", L"/site/z%20file.bin", false, 5),
                                  TestEngine::Entry(L"images", L"/site/images", true),
                              });
        e.AddFolder(L"/site/Docs", {TestEngine::Entry(L"guide.html", L"/site/Docs/guide.html", false),
                                    TestEngine::Entry(L"deep", L"/site/Docs/deep", true),
                                    TestEngine::Entry(L"faq.html", L"/site/Docs/faq.html", false)});
        e.AddFolder(L"/site/Docs/deep", {TestEngine::Entry(L"leaf.html", L"/site/Docs/deep/leaf.html", false)});
        e.AddFolder(L"/site/empty", {});
        e.AddFolder(L"/site/images", {TestEngine::Entry(L"logo.png", L"/site/images/logo.png", false)});
        doc().params().home_page_type = 1;
        doc().params().case_sensitive = false;
        doc().SetScanStatus(kSiteMapLoaded);
        doc().SetTreeView(&tree);
        tree.SetWidget(&widget);
    }
    void TearDown() override
    {
        doc().SetTreeView(nullptr);
        FrameTest::TearDown();
    }
    // The item at a path of labels from the top.
    TreeItem* Find(std::initializer_list<const char*> labels)
    {
        const std::vector<std::unique_ptr<TreeItem>>* level = &tree.Roots();
        TreeItem* found = nullptr;
        for (const char* label : labels) {
            found = nullptr;
            for (const auto& item : *level)
                if (item->label == label)
                    found = item.get();
            if (!found)
                return nullptr;
            level = &found->children;
        }
        return found;
    }
    std::vector<std::string> Labels(const TreeItem& folder)
    {
        std::vector<std::string> labels;
        for (const auto& child : folder.children)
            labels.push_back(child->label);
        return labels;
    }
    int Fetches(const std::wstring& folder)
    {
        return static_cast<int>(std::count(engine().branchFetches.begin(), engine().branchFetches.end(), folder));
    }

    KVTTreeView tree{nullptr};
    RecordingTreeWidget widget;
    void Fill()
    {
        tree.SetDocument(&doc());
        tree.OnUpdate(7);
    }
};

TEST_F(SiteTreeTest, WithoutASiteMapOnlyNoSiteAvailable)
{
    for (int status : {kReadyToScan, kInitializing, kScanning}) {
        doc().SetScanStatus(status);
        Fill();
        ASSERT_EQ(tree.Roots().size(), 1u);
        const TreeItem& only = *tree.Roots().front();
        EXPECT_EQ(only.label, "No Site Available");
        EXPECT_TRUE(only.bold);
        EXPECT_TRUE(only.expanded);
        ASSERT_EQ(only.children.size(), 1u);
        EXPECT_EQ(only.children.front()->label, "(No files)");
        EXPECT_TRUE(only.children.front()->IsPlaceholder());
    }
    EXPECT_TRUE(engine().branchCounts.empty());
}

TEST_F(SiteTreeTest, TheTopLevelWithItsFirstFolderOpenSortedWithImages)
{
    Fill();
    TreeItem* site = Find({"site"});
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->bold);
    EXPECT_TRUE(site->expanded);
    EXPECT_TRUE(site->data->childrenFetched);
    // Folders first, then by lower-cased URL byte by byte; labels percent-decoded.
    EXPECT_EQ(Labels(*site), (std::vector<std::string>{"Docs", "empty", "images", "a.html", "b.html", "notes.txt",
                                                        "z file.bin"}));
    const struct
    {
        const char* label;
        int image, selected;
    } images[] = {{"Docs", 1, 2}, {"a.html", 7, 7}, {"b.html", 3, 3}, {"notes.txt", 8, 8}, {"z file.bin", 0, 0}};
    for (const auto& i : images) {
        SCOPED_TRACE(i.label);
        const TreeItem* item = Find({"site", i.label});
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->image, i.image);
        EXPECT_EQ(item->selectedImage, i.selected);
    }
    // Unfetched folders show as expandable through their placeholder.
    EXPECT_EQ(Labels(*Find({"site", "Docs"})), std::vector<std::string>{"(No files)"});
    EXPECT_EQ(Fetches(L"/site/Docs"), 0);
    EXPECT_EQ(frame().StatusText(), "Done");
}

TEST_F(SiteTreeTest, DeploymentMarksGiveTheirImages)
{
    doc().MarkForDeployment("http://127.0.0.1:1/site/Docs", true);
    doc().MarkForDeployment("http://127.0.0.1:1/site/b.html", true);
    doc().params().start_URI = L"http://127.0.0.1:1/";
    EXPECT_TRUE(doc().IsMarkedForDeployment("/site/b.html"));
    EXPECT_FALSE(doc().IsMarkedForDeployment("/site/a.html"));
    Fill();
    EXPECT_EQ(Find({"site", "Docs"})->image, kImgFolderMarked);
    EXPECT_EQ(Find({"site", "Docs"})->selectedImage, kImgFolderMarkedOpen);
    EXPECT_EQ(Find({"site", "b.html"})->image, kImgFileMarked);
    EXPECT_EQ(Find({"site", "a.html"})->image, kImgFileFlag1);
}

TEST_F(SiteTreeTest, AnEmptyFolderKeepsItsPlaceholderThatCannotBeSelected)
{
    Fill();
    TreeItem* empty = Find({"site", "empty"});
    tree.ExpandItem(*empty);
    EXPECT_EQ(Labels(*empty), std::vector<std::string>{"(No files)"});
    TreeItem* placeholder = empty->children.front().get();
    tree.OnLButtonDown(placeholder, false, false);
    tree.OnLButtonDown(placeholder, false, true);
    tree.OnRButtonDown(placeholder);
    EXPECT_TRUE(tree.Selection().empty());
    EXPECT_FALSE(placeholder->selected);
}

// An engine that lists fewer entries than it counted (S_FALSE): the folder
// still shows the ones it gave.
TEST_F(SiteTreeTest, ShortAnswersStillAddTheEntriesGiven)
{
    engine().extraCount = 2;
    Fill();
    TreeItem* docs = Find({"site", "Docs"});
    tree.ExpandItem(*docs);
    EXPECT_EQ(Labels(*docs), (std::vector<std::string>{"deep", "faq.html", "guide.html"}));
    EXPECT_TRUE(docs->data->childrenFetched);
}

TEST_F(SiteTreeTest, EachFolderIsFetchedOnceAndExpandAllFetchesTheSite)
{
    Fill();
    tree.ExpandAll();
    for (const wchar_t* folder : {L"/site", L"/site/Docs", L"/site/Docs/deep", L"/site/images"})
        EXPECT_EQ(Fetches(folder), 1) << WideToAnsi(folder);
    // An empty folder is only counted.
    EXPECT_EQ(Fetches(L"/site/empty"), 0);
    EXPECT_EQ(std::count(engine().branchCounts.begin(), engine().branchCounts.end(), L"/site/empty"), 1);
    EXPECT_NE(Find({"site", "Docs", "deep", "leaf.html"}), nullptr);
    EXPECT_TRUE(Find({"site", "Docs", "deep"})->expanded);
    tree.CollapseAll();
    EXPECT_TRUE(Find({"site"})->expanded);  // the root stays open
    EXPECT_FALSE(Find({"site", "Docs"})->expanded);
    EXPECT_FALSE(Find({"site", "Docs", "deep"})->expanded);
}

TEST_F(SiteTreeTest, SearchOpensTheFoldersOnTheWay)
{
    Fill();
    TreeItem* leaf = tree.TreeViewSearch("/site/Docs/deep/leaf.html");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->label, "leaf.html");
    EXPECT_TRUE(Find({"site", "Docs"})->expanded);
    EXPECT_TRUE(Find({"site", "Docs", "deep"})->expanded);
    EXPECT_FALSE(Find({"site", "images"})->data->childrenFetched);
    // A folder by its path; letter case does not count unless the site's URLs are case-sensitive.
    EXPECT_EQ(tree.TreeViewSearch("/site/docs"), Find({"site", "Docs"}));
    EXPECT_EQ(tree.TreeViewSearch("/site/a.html"), Find({"site", "a.html"}));
    EXPECT_EQ(tree.TreeViewSearch("/site/missing.html"), nullptr);
    EXPECT_TRUE(Logged(L"TreeViewSearch finished looking for item: /site/missing.html and was not found"));
}

TEST_F(SiteTreeTest, ARefreshOpensTheTopFoldersThatWereOpenAndNotTheDeeperOnes)
{
    engine().folders[L""].push_back(TestEngine::Entry(L"zother", L"/zother", true));
    engine().AddFolder(L"/zother", {TestEngine::Entry(L"inner", L"/zother/inner", true)});
    engine().AddFolder(L"/zother/inner", {TestEngine::Entry(L"x.html", L"/zother/inner/x.html", false)});
    Fill();
    EXPECT_FALSE(Find({"zother"})->expanded);
    tree.ExpandItem(*Find({"zother"}));
    tree.ExpandItem(*Find({"zother", "inner"}));
    tree.OnUpdate(7);
    EXPECT_TRUE(Find({"site"})->expanded);
    EXPECT_TRUE(Find({"zother"})->expanded);
    ASSERT_NE(Find({"zother", "inner"}), nullptr);
    EXPECT_FALSE(Find({"zother", "inner"})->expanded);
}

TEST_F(SiteTreeTest, CtrlClickRulesAndFolderSelection)
{
    Fill();
    tree.ExpandAll();
    TreeItem* docs = Find({"site", "Docs"});
    TreeItem* faq = Find({"site", "Docs", "faq.html"});
    TreeItem* guide = Find({"site", "Docs", "guide.html"});
    TreeItem* a = Find({"site", "a.html"});
    tree.OnLButtonDown(faq, false, false);
    tree.OnLButtonDown(guide, false, true);
    EXPECT_EQ(tree.Selection(), (std::vector<TreeItem*>{faq, guide}));
    // Ctrl on the folder that holds selected files changes nothing.
    tree.OnLButtonDown(docs, false, true);
    EXPECT_EQ(tree.Selection(), (std::vector<TreeItem*>{faq, guide}));
    // A plain click on the folder: only the folder.
    tree.OnLButtonDown(docs, false, false);
    EXPECT_EQ(tree.Selection(), std::vector<TreeItem*>{docs});
    // Ctrl on a file inside the selected folder changes nothing; outside, it adds.
    tree.OnLButtonDown(faq, false, true);
    EXPECT_EQ(tree.Selection(), std::vector<TreeItem*>{docs});
    tree.OnLButtonDown(a, false, true);
    EXPECT_EQ(tree.Selection(), (std::vector<TreeItem*>{docs, a}));
    EXPECT_TRUE(a->selected && docs->selected && !faq->selected);
    // A Shift range from a folder into it: its items, never with the folder.
    tree.OnLButtonDown(Find({"site", "b.html"}), false, false);
    tree.OnLButtonDown(docs, false, false);
    tree.OnLButtonDown(faq, true, false);
    EXPECT_EQ(tree.Selection(), (std::vector<TreeItem*>{Find({"site", "Docs", "deep", "leaf.html"}), faq}));
    EXPECT_FALSE(docs->selected);
    EXPECT_EQ(tree.notifications.back(), kTvnSelChanged);
}

TEST_F(SiteTreeTest, AFileClickedSelectsTheDocumentsNodeWithHintSix)
{
    Fill();
    TreeItem* b = Find({"site", "b.html"});
    shell.hints.clear();
    tree.OnLButtonDown(b, false, false);
    tree.OnLButtonUp(b);
    EXPECT_EQ(doc().GetSelectedNode(), "/site/b.html");
    EXPECT_EQ(shell.hints, std::vector<int>{6});
    EXPECT_EQ(tree.Anchor(), b);
    // Clicking an unfetched folder fills it without opening it.
    TreeItem* images = Find({"site", "images"});
    tree.OnLButtonDown(images, false, false);
    tree.OnLButtonUp(images);
    EXPECT_TRUE(images->data->childrenFetched);
    EXPECT_FALSE(images->expanded);
}

TEST_F(SiteTreeTest, HintSixLeavesTheTreeAndHintTwoSelectsTheListedUrlsAgain)
{
    Fill();
    tree.ExpandAll();
    TreeItem* faq = Find({"site", "Docs", "faq.html"});
    TreeItem* a = Find({"site", "a.html"});
    tree.OnLButtonDown(faq, false, false);
    tree.OnLButtonUp(faq);
    tree.OnLButtonDown(a, false, true);
    const int changes = widget.changes;
    tree.OnUpdate(6);
    EXPECT_EQ(widget.changes, changes);
    EXPECT_EQ(tree.Selection().size(), 2u);
    tree.OnUpdate(2);
    EXPECT_EQ(tree.Selection().size(), 2u);
    EXPECT_TRUE(faq->selected && a->selected);
    tree.OnUpdate(7);
    EXPECT_EQ(tree.Selection(), std::vector<TreeItem*>{faq});
}

TEST_F(SiteTreeTest, ASlowSecondClickRenames)
{
    Fill();
    TreeItem* b = Find({"site", "b.html"});
    tree.OnLButtonDown(b, false, false);
    EXPECT_FALSE(widget.timer);
    tree.OnLButtonDown(b, false, false);
    EXPECT_TRUE(widget.timer);
    tree.OnSlowClickTimer();
    EXPECT_EQ(widget.renamed, std::vector<std::string>{"b.html"});
    // Not while dragging.
    tree.OnLButtonDown(b, false, false);
    tree.SetDragging(true);
    tree.OnSlowClickTimer();
    EXPECT_EQ(widget.renamed.size(), 1u);
}

TEST_F(SiteTreeTest, ArrowKeysSkipPlaceholders)
{
    Fill();
    TreeItem* empty = Find({"site", "empty"});
    tree.ExpandItem(*empty);
    tree.OnLButtonDown(empty, false, false);
    tree.OnKeyDown(KVTTreeView::kKeyDown, false);
    EXPECT_EQ(tree.Caret(), Find({"site", "images"}));
    EXPECT_EQ(tree.Selection(), std::vector<TreeItem*>{Find({"site", "images"})});
    tree.OnKeyDown(KVTTreeView::kKeyUp, false);
    EXPECT_EQ(tree.Caret(), empty);
    tree.OnKeyDown(KVTTreeView::kKeyDown, true);
    EXPECT_EQ(tree.Selection().size(), 2u);
    EXPECT_EQ(tree.notifications.back(), kTvnKeyDown);
}

// A path is absolute when it begins with "/"; drive-letter forms are read as
// they come and never made.
TEST_F(SiteTreeTest, PathFormsOfLocalAndWebSites)
{
    tree.SetDocument(&doc());
    doc().params().case_sensitive = true;
    doc().params().home_page_type = 2;
    EXPECT_EQ(tree.NormalizeTreeUrl("/home/site/Docs/a.html"), "/home/site/Docs/a.html");
    EXPECT_EQ(tree.NormalizeTreeUrl("C:/site/a.html"), "/C:/site/a.html");
    EXPECT_EQ(tree.NormalizeTreeUrl("file:///home/site/a.html?x=1"), "/home/site/a.html?x=1");
    TreeItem& local = tree.InsertItem(nullptr, "a", 3, 3, std::make_unique<KVTTreeItemData>(
                                                              KVTTreeItemData{false, false, "/home/site/a.html", false}));
    EXPECT_EQ(tree.GetUrlFromTreeItem(local), "/home/site/a.html");
    TreeItem& drive = tree.InsertItem(nullptr, "b", 3, 3, std::make_unique<KVTTreeItemData>(
                                                              KVTTreeItemData{false, false, "/C:/site/b.html", false}));
    EXPECT_EQ(tree.GetUrlFromTreeItem(drive), "C:/site/b.html");
    TreeItem& backslash = tree.InsertItem(
        nullptr, "c", 3, 3,
        std::make_unique<KVTTreeItemData>(KVTTreeItemData{false, false, "C:\\site\\c.html", false}));
    EXPECT_EQ(tree.GetUrlFromTreeItem(backslash), "C:/site/c.html");

    doc().params().case_sensitive = false;
    doc().params().home_page_type = 1;
    doc().params().start_URI = L"https://example.test/";
    EXPECT_EQ(tree.NormalizeTreeUrl("https://Example.Test/Docs/A.html?Q=One"), "/example.test/docs/a.html?Q=One");
    TreeItem& folder = tree.InsertItem(
        nullptr, "d", 1, 2, std::make_unique<KVTTreeItemData>(KVTTreeItemData{true, false, "example.test/docs", false}));
    EXPECT_EQ(tree.GetUrlFromTreeItem(folder), "https://example.test/docs");
}

}  // namespace
}  // namespace kirva::desktop
