// The rule trees of the rule dialogs as plain models: categories at the root,
// rules below them, as the Qt trees show them. A rule item's data is the rule
// it shows; a category item's is null, which tells the two kinds apart. The
// trees never own the rules: their owner keeps them alive while shown.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "sentrels/Sentrel.h"

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace widgets {

// An item of a tree; 0 is none.
using TreeItem = unsigned;

// Check states of the selection tree (its state images).
enum CheckState : int { kNoCheck = 0, kUnchecked = 1, kChecked = 2, kPartlyChecked = 3 };
// Images of the rule kinds (shown only when site rules are).
enum RuleImage : int { kCategoryImage = 0, kPageRuleImage = 1, kSiteRuleImage = 2 };

// What both trees share.
class SentrelTreeModelBase
{
public:
    virtual ~SentrelTreeModelBase() = default;

    // True when the rule item was made.
    virtual bool AddRule(const CSentrel* rule) = 0;
    // Deletes a rule item and, when that empties its category, the category.
    // An item without rule (a category) is not deleted.
    bool DeleteRuleItem(TreeItem item);
    void DeleteAll();
    // The first rule item, in tree order, of the rule with that id.
    TreeItem FindRuleItem(DWORD ruleId) const;
    // Marks the rule's item selected without making it the current one.
    TreeItem SelectRule(DWORD ruleId);
    int GetRuleCount() const { return static_cast<int>(m_items.size() - m_roots.size()); }
    bool IsRuleItem(TreeItem item) const { return GetRule(item) != nullptr; }
    const CSentrel* GetRule(TreeItem item) const;
    // Every category name, in the order of the names.
    void GetCategories(std::vector<CStdStr>& out) const;
    // The root item whose text equals the name without regard to case.
    TreeItem FindCategoryItem(const CStdStr& name) const;
    void BeginUpdate() { ++m_updating; }
    void EndUpdate();

    // What a view shows.
    const std::vector<TreeItem>& Roots() const { return m_roots; }
    const std::vector<TreeItem>& Children(TreeItem item) const;
    TreeItem Parent(TreeItem item) const;
    const CStdStr& Text(TreeItem item) const;
    bool IsExpanded(TreeItem item) const;
    bool IsSelected(TreeItem item) const;
    int State(TreeItem item) const;  // the check state
    int Image(TreeItem item) const;  // -1 for none
    // Called after every change, unless an update is open (then once at its end).
    void SetChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

protected:
    struct Node
    {
        TreeItem parent = 0;
        std::vector<TreeItem> children;
        CStdStr text;
        const CSentrel* rule = nullptr;
        bool expanded = false;
        bool selected = false;
        int state = kNoCheck;
        int image = -1;
    };
    // The category item of the rule's category, made (sorted) when its name is
    // new and no item matches it without regard to case; null when the rule
    // has nowhere to go.
    TreeItem CategoryFor(const CSentrel& rule, bool& made);
    // A new item below parent (0: the root), at its sorted place.
    TreeItem InsertSorted(TreeItem parent, const CStdStr& text, const CSentrel* rule);
    Node* NodeOf(TreeItem item);
    const Node* NodeOf(TreeItem item) const;
    void Changed();

    std::map<TreeItem, Node> m_items;
    std::vector<TreeItem> m_roots;
    std::set<CStdStr> m_categories;  // ordered with regard to case

private:
    TreeItem m_next = 1;
    int m_updating = 0;
    std::function<void()> m_changed;
};

// The display tree, with a walk over all rules.
class SentrelTreeModel : public SentrelTreeModelBase
{
public:
    bool AddRule(const CSentrel* rule) override;
    // The next rule, category by category in tree order; null after the last.
    // A restart, or the call after the end, begins at the first rule again.
    const CSentrel* GetNextRule(bool restart);
    TreeItem GetLastCategoryItem() const { return m_roots.empty() ? 0 : m_roots.back(); }

private:
    TreeItem m_currentCategory = 0;
    TreeItem m_currentRule = 0;
};

// The tree with check boxes in which the user picks rules.
class SentrelSelectionModel : public SentrelTreeModelBase
{
public:
    // Site rules are shown, with the rule-kind images, only when asked for.
    explicit SentrelSelectionModel(bool showSiteRules) : m_showSiteRules(showSiteRules) {}
    bool ShowsSiteRules() const { return m_showSiteRules; }

    // Also true for a site rule left out.
    bool AddRule(const CSentrel* rule) override;
    void SetCheckState(TreeItem item, int state);
    int GetCheckState(TreeItem item) const { return State(item); }
    void SetItemImage(TreeItem item, int image);
    // (rule id, rule name) of every checked rule, in tree order; whether any.
    bool GetCheckedRules(std::vector<std::pair<DWORD, CStdStr>>& out) const;
    void UncheckAll();
    // Exactly the rules with these ids are checked; each category shows its rules' state.
    void CheckRules(const std::vector<DWORD>& ruleIds);
    // A click on an item's check box: unchecked becomes checked, anything else
    // unchecked; a rule's category follows, a category's rules follow it.
    void OnCheckBoxClick(TreeItem item);

private:
    // The category takes its first rule's state, partly checked when the rules differ.
    void SettleCategory(TreeItem category);

    bool m_showSiteRules;
};

}  // namespace widgets
