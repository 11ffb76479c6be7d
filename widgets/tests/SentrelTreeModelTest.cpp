#include "widgets/RegexOptionMenuModel.h"
#include "widgets/SentrelTreeModel.h"

#include <gtest/gtest.h>

#include <deque>

using namespace widgets;

namespace {

// Rules the trees show; the owner keeps them alive.
class Rules
{
public:
    const CSentrel* add(DWORD id, const wchar_t* name, const wchar_t* category, bool siteRule = false)
    {
        CSentrel::Fields f;
        f.id = std::to_wstring(id);
        f.name = name;
        f.category = category;
        f.statement = L"1";
        f.siteRule = siteRule ? L"0" : L"";
        m_rules.emplace_back(f);
        return &m_rules.back();
    }

private:
    std::deque<CSentrel> m_rules;
};

std::vector<std::wstring> Texts(const SentrelTreeModelBase& tree, const std::vector<TreeItem>& items)
{
    std::vector<std::wstring> texts;
    for (TreeItem item : items)
        texts.push_back(tree.Text(item));
    return texts;
}

using Names = std::vector<std::wstring>;

TEST(SentrelTree, RulesShareTheirCategoryItemUntilTheLastGoes)
{
    Rules rules;
    SentrelTreeModel tree;
    ASSERT_TRUE(tree.AddRule(rules.add(1, L"Title", L"Pages")));
    ASSERT_TRUE(tree.AddRule(rules.add(2, L"Applets", L"Pages")));
    ASSERT_TRUE(tree.AddRule(rules.add(3, L"Server", L"Headers")));
    EXPECT_EQ(Texts(tree, tree.Roots()), (Names{L"Headers", L"Pages"}));
    const TreeItem pages = tree.FindCategoryItem(L"pages");
    EXPECT_EQ(Texts(tree, tree.Children(pages)), (Names{L"Applets", L"Title"}));
    EXPECT_TRUE(tree.IsExpanded(pages));
    EXPECT_EQ(tree.GetRuleCount(), 3);
    EXPECT_FALSE(tree.IsRuleItem(pages));
    EXPECT_FALSE(tree.DeleteRuleItem(pages));  // a category is not a rule item

    EXPECT_TRUE(tree.DeleteRuleItem(tree.FindRuleItem(1)));
    EXPECT_EQ(tree.FindCategoryItem(L"Pages"), pages);
    EXPECT_TRUE(tree.DeleteRuleItem(tree.FindRuleItem(2)));
    EXPECT_EQ(tree.FindCategoryItem(L"Pages"), 0u);
    std::vector<CStdStr> categories;
    tree.GetCategories(categories);
    EXPECT_EQ(categories, (std::vector<CStdStr>{L"Headers"}));
    EXPECT_EQ(tree.GetRuleCount(), 1);
}

// Names are kept with regard to case, but matched to items without it.
TEST(SentrelTree, ACategoryDifferingOnlyInCaseGoesUnderTheExistingItem)
{
    Rules rules;
    SentrelSelectionModel tree(false);
    tree.AddRule(rules.add(1, L"Title", L"Pages"));
    tree.AddRule(rules.add(2, L"Applets", L"PAGES"));
    ASSERT_EQ(tree.Roots().size(), 1u);
    EXPECT_EQ(tree.Text(tree.Roots()[0]), L"Pages");
    EXPECT_EQ(Texts(tree, tree.Children(tree.Roots()[0])), (Names{L"Applets (2)", L"Title (1)"}));
    std::vector<CStdStr> categories;
    tree.GetCategories(categories);
    EXPECT_EQ(categories, (std::vector<CStdStr>{L"PAGES", L"Pages"}));
}

TEST(SentrelTree, TheRuleWalkWrapsAfterItsEnd)
{
    Rules rules;
    SentrelTreeModel tree;
    EXPECT_EQ(tree.GetNextRule(true), nullptr);
    const CSentrel* b = rules.add(2, L"b", L"Two");
    const CSentrel* a = rules.add(1, L"a", L"One");
    const CSentrel* c = rules.add(3, L"c", L"Two");
    for (const CSentrel* rule : {b, a, c})
        tree.AddRule(rule);
    EXPECT_EQ(tree.GetNextRule(true), a);
    EXPECT_EQ(tree.GetNextRule(false), b);
    EXPECT_EQ(tree.GetNextRule(false), c);
    EXPECT_EQ(tree.GetNextRule(false), nullptr);
    EXPECT_EQ(tree.GetNextRule(false), a);
    EXPECT_EQ(tree.GetNextRule(false), b);
    EXPECT_EQ(tree.GetNextRule(true), a);
    EXPECT_EQ(tree.GetLastCategoryItem(), tree.FindCategoryItem(L"Two"));
}

TEST(SentrelTree, SelectingARuleAndDeletingAll)
{
    Rules rules;
    SentrelTreeModel tree;
    tree.AddRule(rules.add(4, L"x", L"c"));
    int changes = 0;
    tree.SetChangeHandler([&] { ++changes; });
    EXPECT_EQ(tree.SelectRule(9), 0u);
    const TreeItem item = tree.SelectRule(4);
    ASSERT_NE(item, 0u);
    EXPECT_TRUE(tree.IsSelected(item));
    EXPECT_EQ(changes, 1);
    tree.BeginUpdate();
    tree.DeleteAll();
    tree.DeleteAll();
    EXPECT_EQ(changes, 1);  // nothing shown while the update is open
    tree.EndUpdate();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(tree.Roots().empty());
    EXPECT_EQ(tree.GetRuleCount(), 0);
}

TEST(SentrelSelectionTree, SiteRulesAndTheirImagesOnlyWhenAskedFor)
{
    Rules rules;
    const CSentrel* page = rules.add(1, L"Title", L"Pages");
    const CSentrel* site = rules.add(2, L"Contact", L"Pages", true);
    SentrelSelectionModel without(false);
    EXPECT_TRUE(without.AddRule(page));
    EXPECT_TRUE(without.AddRule(site));  // left out, but no failure
    EXPECT_EQ(without.GetRuleCount(), 1);
    EXPECT_EQ(without.FindRuleItem(2), 0u);
    EXPECT_EQ(without.Image(without.FindRuleItem(1)), kCategoryImage);
    EXPECT_FALSE(without.ShowsSiteRules());  // the view shows no images then

    SentrelSelectionModel with(true);
    with.AddRule(page);
    with.AddRule(site);
    EXPECT_EQ(with.GetRuleCount(), 2);
    EXPECT_EQ(with.Image(with.FindRuleItem(1)), kPageRuleImage);
    EXPECT_EQ(with.Image(with.FindRuleItem(2)), kSiteRuleImage);
    EXPECT_EQ(with.Image(with.FindCategoryItem(L"Pages")), kCategoryImage);
}

TEST(SentrelSelectionTree, ClicksOnCheckBoxesCarryBetweenRulesAndCategory)
{
    Rules rules;
    SentrelSelectionModel tree(false);
    for (DWORD id : {1u, 2u, 3u})
        tree.AddRule(rules.add(id, (L"rule " + std::to_wstring(id)).c_str(), L"Pages"));
    tree.AddRule(rules.add(4, L"other", L"Headers"));
    const TreeItem pages = tree.FindCategoryItem(L"Pages");
    EXPECT_EQ(tree.GetCheckState(pages), kUnchecked);
    std::vector<std::pair<DWORD, CStdStr>> checked;
    EXPECT_FALSE(tree.GetCheckedRules(checked));
    EXPECT_TRUE(checked.empty());

    tree.OnCheckBoxClick(tree.FindRuleItem(2));
    EXPECT_EQ(tree.GetCheckState(tree.FindRuleItem(2)), kChecked);
    EXPECT_EQ(tree.GetCheckState(pages), kPartlyChecked);
    EXPECT_EQ(tree.GetCheckState(tree.FindRuleItem(1)), kUnchecked);
    EXPECT_TRUE(tree.GetCheckedRules(checked));
    EXPECT_EQ(checked, (std::vector<std::pair<DWORD, CStdStr>>{{2, L"rule 2"}}));

    // A partly checked category becomes unchecked with all its rules.
    tree.OnCheckBoxClick(pages);
    for (DWORD id : {1u, 2u, 3u})
        EXPECT_EQ(tree.GetCheckState(tree.FindRuleItem(id)), kUnchecked);
    EXPECT_EQ(tree.GetCheckState(pages), kUnchecked);
    tree.OnCheckBoxClick(pages);
    for (DWORD id : {1u, 2u, 3u})
        EXPECT_EQ(tree.GetCheckState(tree.FindRuleItem(id)), kChecked);
    EXPECT_EQ(tree.GetCheckState(tree.FindCategoryItem(L"Headers")), kUnchecked);

    // The last rule of a category checked on its own checks the category.
    tree.OnCheckBoxClick(tree.FindRuleItem(4));
    EXPECT_EQ(tree.GetCheckState(tree.FindCategoryItem(L"Headers")), kChecked);
}

TEST(SentrelSelectionTree, CheckRulesShowsExactlyTheGivenSet)
{
    Rules rules;
    SentrelSelectionModel tree(true);
    for (DWORD id : {1u, 2u})
        tree.AddRule(rules.add(id, L"p", L"Pages"));
    for (DWORD id : {3u, 4u})
        tree.AddRule(rules.add(id, L"h", L"Headers"));
    const TreeItem pages = tree.FindCategoryItem(L"Pages"), headers = tree.FindCategoryItem(L"Headers");
    struct Case
    {
        std::vector<DWORD> ids;
        int pages, headers;
        std::vector<DWORD> checked;
    };
    const Case cases[] = {
        {{}, kUnchecked, kUnchecked, {}},
        {{1, 2}, kChecked, kUnchecked, {1, 2}},
        {{4, 9}, kUnchecked, kPartlyChecked, {4}},
        {{2, 3, 4}, kPartlyChecked, kChecked, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        tree.CheckRules(c.ids);
        EXPECT_EQ(tree.GetCheckState(pages), c.pages);
        EXPECT_EQ(tree.GetCheckState(headers), c.headers);
        std::vector<std::pair<DWORD, CStdStr>> checked;
        tree.GetCheckedRules(checked);
        std::vector<DWORD> ids;
        for (const auto& entry : checked)
            ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.checked);
    }
}

TEST(RegexOptionMenu, MarksMirrorTheFlagWord)
{
    DWORD flags = 0;
    RegexOptionMenuModel menu(&flags);
    std::vector<std::pair<int, bool>> marks;
    for (const RegexOptionItem& item : RegexOptionMenuModel::Items())
        marks.emplace_back(item.id, menu.IsMarked(item));
    EXPECT_EQ(marks, (std::vector<std::pair<int, bool>>{
                         {6024, false}, {6025, false}, {6026, false}, {6027, true}, {6028, true}, {6029, false}}));
    flags = 0x2107;
    marks.clear();
    for (const RegexOptionItem& item : RegexOptionMenuModel::Items())
        marks.emplace_back(item.id, menu.IsMarked(item));
    EXPECT_EQ(marks, (std::vector<std::pair<int, bool>>{
                         {6024, true}, {6025, true}, {6026, true}, {6027, false}, {6028, true}, {6029, true}}));
}

TEST(RegexOptionMenu, EachCommandTogglesOneBitAndLeavesTheRest)
{
    const std::pair<int, DWORD> commands[] = {{6024, 0x1},    {6025, 0x2},    {6026, 0x4},
                                              {6027, 0x2000}, {6028, 0x4000}, {6029, 0x100}};
    for (const auto& [id, bit] : commands) {
        DWORD flags = 0x8;  // a bit outside the six
        RegexOptionMenuModel menu(&flags);
        EXPECT_TRUE(menu.OnCommand(id));
        EXPECT_EQ(flags, 0x8 | bit) << id;
        EXPECT_TRUE(menu.OnCommand(id));
        EXPECT_EQ(flags, 0x8u) << id;
    }
    DWORD flags = 0x107;
    RegexOptionMenuModel menu(&flags);
    EXPECT_FALSE(menu.OnCommand(6030));
    EXPECT_FALSE(menu.OnCommand(6023));
    EXPECT_EQ(flags, 0x107u);
    RegexOptionMenuModel unowned(nullptr);
    EXPECT_FALSE(unowned.OnCommand(6024));
}

}  // namespace
