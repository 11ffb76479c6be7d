#include "xparam/ExcludePage.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <algorithm>
#include <atomic>

namespace xparam {

using namespace exclude_id;

namespace {

constexpr int kRegexItem = 0;
constexpr int kStandardItem = 1;

int NextRuleId()
{
    static std::atomic<int> counter{0};
    return ++counter;
}

// Exceptions first, then standard before regular expression, then the
// patterns in descending order.
bool Before(const ExcludeRule& a, const ExcludeRule& b)
{
    if (a.isException != b.isException)
        return a.isException;
    if (a.matchType != b.matchType)
        return a.matchType < b.matchType;
    return a.pattern > b.pattern;
}

bool Same(const ExcludeRule& a, const ExcludeRule& b)
{
    return a.isException == b.isException && a.matchType == b.matchType && a.pattern == b.pattern;
}

int ItemOfType(int type)
{
    if (type == 1)
        return kRegexItem;
    if (type != 0)
        CKirvaRunTime::Error(L"Bad match type: %d", type);
    return kStandardItem;
}

int TypeOfItem(int item)
{
    if (item == kRegexItem)
        return 1;
    if (item != kStandardItem)
        CKirvaRunTime::Error(L"Bad match type: %d", item);
    return 0;
}

}  // namespace

std::wstring DescribeRule(const ExcludeRule& rule)
{
    const std::wstring kind = rule.isException ? L"Except" : L"Exclude";
    std::wstring type;
    if (rule.matchType == 0)
        type = L"Standard";
    else if (rule.matchType == 1)
        type = L"Regular Expression";
    else
        CKirvaRunTime::Error(L"Bad match type: %d", rule.matchType);
    std::wstring options;
    if (rule.matchType == 1) {
        if (rule.flags & 0x1)
            options += L"EL,";
        if (rule.flags & 0x2)
            options += L"CC,";
        if (rule.flags & 0x4)
            options += L"IV,";
        if (!(rule.flags & 0x2000))
            options += L"CS,";
        if (!(rule.flags & 0x4000))
            options += L"COL,";
        if (!options.empty())
            options.pop_back();
    }
    std::wstring text = kind + L" - " + type;
    if (!options.empty())
        text += L" (" + options + L")";
    return text;
}

CExclude2Page::CExclude2Page(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(229, L"Excludes", sheet, params)
{
    auto& c = m_controls;
    c.add(kPatternMatch, ControlKind::DropList, L"&Pattern match").items = {L"Regular Expression", L"Standard"};
    c.add(kOptions, ControlKind::Button, L"ARROW");
    c.add(kExclude, ControlKind::Radio, L"E&xclude");
    c.add(kExcept, ControlKind::Radio, L"Ex&cept");
    c.add(kMatchRule, ControlKind::Edit, L"Match &rule");
    c.add(kAdd, ControlKind::Button, L"&Add");
    c.add(kEdit, ControlKind::Button, L"&Edit");
    c.add(kRemove, ControlKind::Button, L"Remo&ve");
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

void CExclude2Page::OnInitDialog()
{
    UpdateData(false);
    ResetFields();
}

bool CExclude2Page::DoDataExchange(bool save)
{
    CStartupParms2& p = *m_params;
    if (!save) {
        m_rules.clear();
        for (const bool exception : {false, true}) {
            for (const MatchPattern& entry : exception ? p.exclude_exception_paths2 : p.exclude_paths2) {
                ExcludeRule rule{exception, entry.pattern, static_cast<int>(entry.type), entry.flags, NextRuleId()};
                if (!Insert(std::move(rule)))
                    CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                           exception ? L"Unable to add exception rule to collection while loading "
                                                       L"from StartUpParameters."
                                                     : L"Unable to add exclude rule to collection while loading "
                                                       L"from StartUpParameters.");
            }
        }
        FillList();
        return true;
    }
    p.exclude_paths2.clear();
    p.exclude_exception_paths2.clear();
    for (const ExcludeRule& rule : m_rules) {
        MatchPattern entry{rule.pattern, static_cast<DWORD>(rule.matchType), rule.flags};
        (rule.isException ? p.exclude_exception_paths2 : p.exclude_paths2).push_front(std::move(entry));
    }
    return true;
}

bool CExclude2Page::Insert(ExcludeRule rule)
{
    if (std::any_of(m_rules.begin(), m_rules.end(), [&](const ExcludeRule& r) { return Same(r, rule); }))
        return false;
    m_rules.insert(std::upper_bound(m_rules.begin(), m_rules.end(), rule, Before), std::move(rule));
    return true;
}

ExcludeRule* CExclude2Page::FindRule(int id)
{
    const auto it = std::find_if(m_rules.begin(), m_rules.end(), [id](const ExcludeRule& r) { return r.id == id; });
    return it == m_rules.end() ? nullptr : &*it;
}

void CExclude2Page::FillList()
{
    m_rows.clear();
    for (const ExcludeRule& rule : m_rules)
        m_rows.push_back({DescribeRule(rule), rule.pattern, rule.id});
    m_selectedRow = -1;
    m_controls.enable(kExcept, std::any_of(m_rules.begin(), m_rules.end(),
                                           [](const ExcludeRule& r) { return !r.isException; }));
}

void CExclude2Page::ResetFields()
{
    auto& c = m_controls;
    c.setRadioValue({kExclude, kExcept}, 0);
    c.at(kPatternMatch).selection = kStandardItem;
    c.enable(kOptions, false);
    c.setText(kMatchRule, L"");
    c.focus(kMatchRule);
}

ExcludeRule CExclude2Page::RuleFromControls(int id) const
{
    const auto& c = m_controls;
    ExcludeRule rule;
    rule.isException = c.check(kExclude) == 0;
    rule.matchType = TypeOfItem(c.at(kPatternMatch).selection);
    rule.flags = m_flags;
    rule.pattern = c.text(kMatchRule);
    rule.id = id;
    return rule;
}

void CExclude2Page::OnAdd()
{
    const std::wstring text = m_controls.text(kMatchRule);
    // The same checks in both modes: an empty or unusable rule never reaches
    // the settings, also not by editing an existing one.
    if (text.empty())
        return;
    ExcludeRule rule = RuleFromControls(m_editing ? m_editId : NextRuleId());
    if (rule.matchType == 1 && !scanparms::IsUsableRegex(rule.pattern)) {
        ShowMessage(m_sheet.ui(), L"Invalid regular expression", kMbOk);
        m_controls.focus(kMatchRule);
        return;
    }
    if (m_editing) {
        m_editing = false;
        const auto old = std::find_if(m_rules.begin(), m_rules.end(), [&](const ExcludeRule& r) { return r.id == m_editId; });
        if (old != m_rules.end()) {
            m_rules.erase(old);
            Insert(std::move(rule));  // an equal rule already there stays alone
            FillList();
            ResetFields();
        }
        return;
    }
    if (!Insert(std::move(rule))) {
        ShowMessage(m_sheet.ui(), L"This rule has already been defined.", kMbOk);
        return;
    }
    FillList();
    ResetFields();
}

void CExclude2Page::OnEdit()
{
    if (m_selectedRow < 0 || m_selectedRow >= static_cast<int>(m_rows.size()))
        return;
    const int id = m_rows[m_selectedRow].ruleId;
    ResetFields();
    m_editing = true;
    m_editId = id;
    if (const ExcludeRule* rule = FindRule(id)) {
        auto& c = m_controls;
        c.setRadioValue({kExclude, kExcept}, rule->isException ? 1 : 0);
        c.at(kPatternMatch).selection = ItemOfType(rule->matchType);
        c.enable(kOptions, rule->matchType == 1);
        c.setText(kMatchRule, rule->pattern);
        m_flags = rule->flags;
    }
}

void CExclude2Page::OnRemove()
{
    if (m_selectedRow < 0 || m_selectedRow >= static_cast<int>(m_rows.size()))
        return;
    const int id = m_rows[m_selectedRow].ruleId;
    m_rules.erase(std::remove_if(m_rules.begin(), m_rules.end(), [id](const ExcludeRule& r) { return r.id == id; }),
                  m_rules.end());
    ResetFields();
    FillList();
}

void CExclude2Page::OnCommand(int id, Notify notify)
{
    if (id == kPatternMatch && notify == Notify::SelChange) {
        m_controls.enable(kOptions, m_controls.at(kPatternMatch).selection == kRegexItem);
        return;
    }
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kAdd:
        OnAdd();
        break;
    case kEdit:
        OnEdit();
        break;
    case kRemove:
        OnRemove();
        break;
    case kHelp:
        // The page's help topic is the one of the older exclude page.
        m_sheet.ui().Help(kHelpContextBase + 205);
        break;
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

}  // namespace xparam
