#include "widgets/SentrelTreeModel.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"

#include <algorithm>

namespace widgets {

namespace {

// The source name of the trees' verification failures.
constexpr char kSource[] = "SentrelTree";
const std::vector<TreeItem> kNoItems;
const CStdStr kNoText;

}  // namespace

SentrelTreeModelBase::Node* SentrelTreeModelBase::NodeOf(TreeItem item)
{
    const auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : &it->second;
}

const SentrelTreeModelBase::Node* SentrelTreeModelBase::NodeOf(TreeItem item) const
{
    const auto it = m_items.find(item);
    return it == m_items.end() ? nullptr : &it->second;
}

void SentrelTreeModelBase::Changed()
{
    if (m_updating == 0 && m_changed)
        m_changed();
}

void SentrelTreeModelBase::EndUpdate()
{
    if (m_updating > 0)
        --m_updating;
    Changed();
}

const std::vector<TreeItem>& SentrelTreeModelBase::Children(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->children : kNoItems;
}

TreeItem SentrelTreeModelBase::Parent(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->parent : 0;
}

const CStdStr& SentrelTreeModelBase::Text(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->text : kNoText;
}

bool SentrelTreeModelBase::IsExpanded(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node && node->expanded;
}

bool SentrelTreeModelBase::IsSelected(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node && node->selected;
}

int SentrelTreeModelBase::State(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->state : kNoCheck;
}

int SentrelTreeModelBase::Image(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->image : -1;
}

const CSentrel* SentrelTreeModelBase::GetRule(TreeItem item) const
{
    const Node* node = NodeOf(item);
    return node ? node->rule : nullptr;
}

// The tree's sorted insertion: by text without regard to case, after equal texts.
TreeItem SentrelTreeModelBase::InsertSorted(TreeItem parent, const CStdStr& text, const CSentrel* rule)
{
    std::vector<TreeItem>* siblings = &m_roots;
    if (parent) {
        Node* node = NodeOf(parent);
        if (!node)
            return 0;
        siblings = &node->children;
    }
    const auto at = std::find_if(siblings->begin(), siblings->end(),
                                 [&](TreeItem other) { return m_items.at(other).text.CompareNoCase(text) > 0; });
    const TreeItem item = m_next++;
    Node node;
    node.parent = parent;
    node.text = text;
    node.rule = rule;
    m_items.emplace(item, std::move(node));
    siblings->insert(at, item);
    return item;
}

TreeItem SentrelTreeModelBase::CategoryFor(const CSentrel& rule, bool& made)
{
    made = false;
    const CStdStr& name = rule.fields().category;
    // A name differing only in case is kept, but its rules go under the item
    // already there.
    m_categories.insert(name);
    if (const TreeItem existing = FindCategoryItem(name))
        return existing;
    made = true;
    return InsertSorted(0, name, nullptr);
}

TreeItem SentrelTreeModelBase::FindCategoryItem(const CStdStr& name) const
{
    for (TreeItem root : m_roots)
        if (m_items.at(root).text.CompareNoCase(name) == 0)
            return root;
    return 0;
}

bool SentrelTreeModelBase::DeleteRuleItem(TreeItem item)
{
    Node* node = NodeOf(item);
    if (!node || !node->rule)
        return false;
    const TreeItem parent = node->parent;
    m_items.erase(item);
    Node* category = NodeOf(parent);
    if (category) {
        std::erase(category->children, item);
        if (category->children.empty()) {
            if (m_categories.erase(category->text) != 1)
                VerifyFailed(kSource, __LINE__);
            m_items.erase(parent);
            std::erase(m_roots, parent);
        }
    }
    Changed();
    return true;
}

void SentrelTreeModelBase::DeleteAll()
{
    if (m_items.empty() && m_categories.empty())
        return;
    m_items.clear();
    m_roots.clear();
    m_categories.clear();
    Changed();
}

TreeItem SentrelTreeModelBase::FindRuleItem(DWORD ruleId) const
{
    for (TreeItem root : m_roots)
        for (TreeItem child : m_items.at(root).children)
            if (const CSentrel* rule = m_items.at(child).rule; rule && rule->id() == ruleId)
                return child;
    return 0;
}

TreeItem SentrelTreeModelBase::SelectRule(DWORD ruleId)
{
    const TreeItem item = FindRuleItem(ruleId);
    if (item) {
        m_items.at(item).selected = true;
        Changed();
    }
    return item;
}

void SentrelTreeModelBase::GetCategories(std::vector<CStdStr>& out) const
{
    out.insert(out.end(), m_categories.begin(), m_categories.end());
}

bool SentrelTreeModel::AddRule(const CSentrel* rule)
{
    if (!rule)
        return false;
    bool made = false;
    const TreeItem category = CategoryFor(*rule, made);
    const TreeItem item = category ? InsertSorted(category, rule->fields().name, rule) : 0;
    if (!item)
        return false;
    m_items.at(category).expanded = true;
    Changed();
    return true;
}

const CSentrel* SentrelTreeModel::GetNextRule(bool restart)
{
    // Items deleted since the last call start the walk again.
    if (m_currentCategory && !NodeOf(m_currentCategory))
        restart = true;
    if (m_currentRule && !NodeOf(m_currentRule))
        restart = true;
    if (restart || !m_currentCategory) {
        m_currentCategory = m_roots.empty() ? 0 : m_roots.front();
        m_currentRule = 0;
    }
    if (!m_currentCategory)
        return nullptr;
    auto firstChild = [&](TreeItem category) -> TreeItem {
        const auto& children = Children(category);
        return children.empty() ? 0 : children.front();
    };
    TreeItem rule = 0;
    if (!m_currentRule) {
        rule = firstChild(m_currentCategory);
    } else {
        const auto& siblings = Children(m_currentCategory);
        auto at = std::find(siblings.begin(), siblings.end(), m_currentRule);
        if (at != siblings.end() && ++at != siblings.end())
            rule = *at;
    }
    while (!rule) {
        auto at = std::find(m_roots.begin(), m_roots.end(), m_currentCategory);
        if (at == m_roots.end() || ++at == m_roots.end()) {
            m_currentCategory = 0;  // the walk has ended
            m_currentRule = 0;
            return nullptr;
        }
        m_currentCategory = *at;
        rule = firstChild(m_currentCategory);
    }
    m_currentRule = rule;
    return GetRule(rule);
}

bool SentrelSelectionModel::AddRule(const CSentrel* rule)
{
    if (!rule)
        return false;
    if (!m_showSiteRules && rule->isSiteRule())
        return true;
    bool made = false;
    const TreeItem category = CategoryFor(*rule, made);
    if (!category)
        return false;
    if (made) {
        m_items.at(category).image = kCategoryImage;
        m_items.at(category).state = kUnchecked;
    }
    const TreeItem item =
        InsertSorted(category, kirva::fmt::Wide(L"%s (%d)", rule->fields().name, static_cast<int>(rule->id())), rule);
    if (!item)
        return false;
    Node& node = m_items.at(item);
    node.image = kCategoryImage;
    node.state = kUnchecked;
    if (m_showSiteRules)
        node.image = rule->isSiteRule() ? kSiteRuleImage : kPageRuleImage;
    m_items.at(category).expanded = true;
    Changed();
    return true;
}

void SentrelSelectionModel::SetCheckState(TreeItem item, int state)
{
    Node* node = NodeOf(item);
    if (!node || state < kNoCheck || state > kPartlyChecked) {
        VerifyFailed(kSource, __LINE__);
        return;
    }
    node->state = state;
    Changed();
}

void SentrelSelectionModel::SetItemImage(TreeItem item, int image)
{
    if (Node* node = NodeOf(item)) {
        node->image = image;
        Changed();
    }
}

bool SentrelSelectionModel::GetCheckedRules(std::vector<std::pair<DWORD, CStdStr>>& out) const
{
    for (TreeItem root : m_roots)
        for (TreeItem child : m_items.at(root).children) {
            const Node& node = m_items.at(child);
            if (node.rule && node.state == kChecked)
                out.emplace_back(node.rule->id(), node.rule->fields().name);
        }
    return !out.empty();
}

void SentrelSelectionModel::UncheckAll()
{
    BeginUpdate();
    for (auto& [item, node] : m_items)
        node.state = kUnchecked;
    EndUpdate();
}

void SentrelSelectionModel::SettleCategory(TreeItem category)
{
    const auto& rules = Children(category);
    if (rules.empty())
        return;
    const int first = State(rules.front());
    const bool mixed = std::any_of(rules.begin(), rules.end(), [&](TreeItem r) { return State(r) != first; });
    m_items.at(category).state = mixed ? kPartlyChecked : first;
}

void SentrelSelectionModel::CheckRules(const std::vector<DWORD>& ruleIds)
{
    BeginUpdate();
    UncheckAll();
    for (TreeItem root : m_roots) {
        for (TreeItem child : m_items.at(root).children) {
            Node& node = m_items.at(child);
            if (node.rule && std::find(ruleIds.begin(), ruleIds.end(), node.rule->id()) != ruleIds.end())
                node.state = kChecked;
        }
        SettleCategory(root);
    }
    EndUpdate();
}

void SentrelSelectionModel::OnCheckBoxClick(TreeItem item)
{
    Node* node = NodeOf(item);
    if (!node)
        return;
    const int state = node->state == kUnchecked ? kChecked : kUnchecked;
    BeginUpdate();
    if (node->rule) {
        node->state = state;
        if (node->parent) {
            m_items.at(node->parent).state = state;
            SettleCategory(node->parent);
        }
    } else {
        node->state = state;
        for (TreeItem child : node->children)
            m_items.at(child).state = state;
    }
    EndUpdate();
}

}  // namespace widgets
