#include "xparam/SentrelsPage.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/Format.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

#include <algorithm>
#include <cwctype>

namespace xparam {

using namespace sentrels_id;

namespace {

constexpr char kSource[] = "SentrelsPage";

const wchar_t* const kTypeTexts[] = {L"Display text", L"Tag text",           L"Link (href)",     L"Frame",
                                     L"Form",         L"Regular expression", L"ActiveX control", L"Java applet",
                                     L"VB script",    L" JavaScript"};
constexpr int kTypeCount = 10;
constexpr const wchar_t* kMatchText = L"Match of provided regular expression.";
constexpr const wchar_t* kNoMatchText = L"No match of provided regular expression.";
constexpr const wchar_t* kCaseText = L" Case sensitive.";

bool LessNoCase(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
    });
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return !LessNoCase(a, b) && !LessNoCase(b, a); }

// What a page rule's description says (the edit reads rules back from it).
struct ParsedDescription
{
    int style = 0;
    int type = 0;
    std::wstring value;
    bool caseSensitive = false;
};

bool ParseDescription(const std::wstring& d, ParsedDescription& out)
{
    if (d.starts_with(L"Presence of") || d == kMatchText)
        out.style = 0;
    else if (d.starts_with(L"Absence of") || d == kNoMatchText)
        out.style = 1;
    else
        return false;
    const struct
    {
        const wchar_t* words;
        int type;
    } kinds[] = {{L"display text \"", 0},
                 {L"tag text \"", 1},
                 {L"link \"", 2},
                 {L"frame tag.", 3},
                 {L"form tag.", 4},
                 {L"frame with src url: \"", 3},
                 {L"form with action url: \"", 4},
                 {kMatchText, 5},
                 {kNoMatchText, 5},
                 {L"ActiveX control.", 6},
                 {L"Java applet.", 7},
                 {L"VB script.", 8},
                 {L"JavaScript.", 9}};
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto& k) { return d.find(k.words) != std::wstring::npos; });
    if (kind == std::end(kinds))
        return false;
    out.type = kind->type;
    if (out.type < 5) {
        const std::size_t first = d.find(L'"');
        const std::size_t last = d.rfind(L'"');
        if (first != std::wstring::npos && last > first)
            out.value = d.substr(first + 1, last - first - 1);
        else if (out.type < 3)
            return false;
        out.caseSensitive = d.find(kCaseText) != std::wstring::npos;
    }
    return true;
}

}  // namespace

std::wstring EscapeRegexValue(const std::wstring& value)
{
    std::wstring out;
    for (wchar_t c : value) {
        if (std::wstring_view(L".[]{}()\\*+?|^$").find(c) != std::wstring_view::npos)
            out.push_back(L'\\');
        out.push_back(c);
    }
    return out;
}

std::wstring SentrelPageDescription(int style, int type, const std::wstring& value, bool caseSensitive)
{
    if (type == 5)
        return style == 0 ? kMatchText : kNoMatchText;
    std::wstring d = style == 0 ? L"Presence of " : L"Absence of ";
    switch (type) {
    case 0:
        d += L"display text \"" + value + L"\". ";
        break;
    case 1:
        d += L"tag text \"" + value + L"\". ";
        break;
    case 2:
        d += L"link \"" + value + L"\". ";
        break;
    case 3:
        d += value.empty() ? L"frame tag." : L"frame with src url: \"" + value + L"\". ";
        break;
    case 4:
        d += value.empty() ? L"form tag." : L"form with action url: \"" + value + L"\". ";
        break;
    case 6:
        d += L"ActiveX control.";
        break;
    case 7:
        d += L"Java applet.";
        break;
    case 8:
        d += L"VB script.";
        break;
    default:
        d += L"JavaScript.";
        break;
    }
    if (type <= 2 && caseSensitive)
        d += kCaseText;
    return d;
}

std::wstring SentrelPageExpression(int type, const std::wstring& value)
{
    // The value is taken as text: "a.b" finds only "a.b" and "(" is a valid value.
    const std::wstring v = EscapeRegexValue(value);
    switch (type) {
    case 0:
        return L">[^<]*(" + v + L")[^<]*<";
    case 1:
        return L"<[^>]*(" + v + L")[^>]*>";
    case 2:
        return L"<[^>]*\\s(href|src|action|url)\\s*=\\s*['\"]" + v + L"\\s*['\"][^>]*>";
    case 3:
        return value.empty() ? L"<\\s*[fF][Rr][Aa][Mm][Ee][^a-zA-Z][^>]*>"
                             : L"<\\s*[fF][Rr][Aa][Mm][Ee][^a-zA-Z][^>]*src\\s*=\\s*\"(" + v + L")\"[^>]*>";
    case 4:
        return value.empty() ? L"<\\s*[Ff][Oo][Rr][Mm][^<]*>"
                             : L"<\\s*[Ff][Oo][Rr][Mm][^>]*[Aa][Cc][Tt][Ii][Oo][Nn]\\s*=\\s*\"(" + v + L")\"[^>]*>";
    case 5:
        return value;
    case 6:
        return L"<\\s*object[^>]*classid[^<]*=[^<]*clsid:[^<]*>";
    case 7:
        return L"<\\s*applet[^<]*>";
    case 8:
        return L"<\\s*script[^>]*language\\s*=\\s*([\"|'])?(vbs|vbsscript)([\"|'])?[^<]*>";
    default:
        return L"<\\s*script\\s*language\\s*=\\s*([\"|'])?(jscript|javascript)([\"|'])?[^<]*>";
    }
}

CSentrelsPage::CSentrelsPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(236, L"Sentrels", sheet, params)
{
    auto& c = m_controls;
    c.add(kStyleLabel, ControlKind::Static, L"Sentrel &style");
    c.add(kStyle, ControlKind::DropList).items = {L"Presence of", L"Absence of"};
    c.add(kCase, ControlKind::CheckBox, L"&Case sensitive");
    c.add(kTypeLabel, ControlKind::Static, L"Sentrel &type");
    c.add(kType, ControlKind::DropList).items.assign(std::begin(kTypeTexts), std::end(kTypeTexts));
    c.add(kNameLabel, ControlKind::Static, L"Sentrel &name");
    c.add(kName, ControlKind::Edit);
    c.add(kValueLabel, ControlKind::Static, L"Sentrel val&ue");
    c.add(kValue, ControlKind::Edit);
    c.add(kPathLabel, ControlKind::Static, L"Applies t&o");
    c.add(kPath, ControlKind::Edit);
    c.add(kTreeLabel, ControlKind::Static, L"Current list of Sentrels");
    c.add(kAdd, ControlKind::Button, L"&Add");
    c.add(kEdit, ControlKind::Button, L"&Edit");
    c.add(kRemove, ControlKind::Button, L"Remo&ve");
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

void CSentrelsPage::OnInitDialog()
{
    UpdateData(false);
    m_nextIds = SentrelNextIds{};
    m_controls.setText(kPath, L"/");
    m_controls.enable(kValue, true);
    m_mapRules.clear();
    m_mapTests.clear();
    m_setNames.clear();
    m_tree.clear();
    m_selection = {};
    int loaded = 1;
    try {
        loaded = LoadSentrelsFromTree(m_params->extended_settings, m_mapRules, m_mapTests, m_nextIds);
    } catch (const std::exception&) {
        loaded = 1;
    }
    m_loadFailed = loaded != 0;
    if (m_loadFailed) {
        // What could not be read stays stored as it is; nothing is added to it.
        m_mapRules.clear();
        m_mapTests.clear();
        for (int id : {kAdd, kEdit, kRemove})
            m_controls.enable(id, false);
        ShowMessage(m_sheet.ui(), L"Invalid Sentrels encountered", kMbOk);
        return;
    }
    FillTree();
}

bool CSentrelsPage::DoDataExchange(bool save)
{
    auto& c = m_controls;
    if (!save) {
        c.at(kStyle).selection = m_nStyle;
        c.at(kType).selection = m_nType;
        return true;
    }
    m_nStyle = std::max(0, c.at(kStyle).selection);
    m_nType = std::max(0, c.at(kType).selection);
    if (!m_loadFailed && SaveSentrelsToPreferences(*m_params, m_mapRules, m_mapTests, m_nextIds) != 0)
        VerifyFailed(kSource, __LINE__);
    return true;
}

void CSentrelsPage::OnCommand(int id, Notify notify)
{
    if (id == kType && notify == Notify::SelChange) {
        OnTypeChanged();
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
        m_sheet.ui().Help(kSentrelsHelpContext);
        break;
    default:
        break;
    }
}

void CSentrelsPage::OnTypeChanged()
{
    const int type = m_controls.at(kType).selection;
    m_controls.enable(kValue, type >= 0 && type <= 5);
    const bool noValue = type >= 6;
    if (noValue)
        m_controls.setCheck(kCase, 0);
    m_controls.enable(kCase, !noValue);
}

bool CSentrelsPage::Validate()
{
    auto& c = m_controls;
    const int type = c.at(kType).selection;
    std::wstring message;
    if ((type <= 2 || type == 5) && c.text(kValue).empty()) {
        message = L"Please enter a Sentrel value.";
        c.focus(kValue);
    }
    if (c.text(kPath).empty()) {
        message = L"Please enter a path";
        c.focus(kPath);
    }
    if (c.text(kName).empty()) {
        message = L"Please enter a Sentrel name";
        c.focus(kName);
    } else if (m_setNames.count(c.text(kName))) {
        message = L"Sentrel name exists. A unique name is required.";
        c.focus(kName);
    }
    if (message.empty())
        return true;
    ShowMessage(m_sheet.ui(), message, kMbOk);
    return false;
}

void CSentrelsPage::OnAdd()
{
    if (m_loadFailed || !Validate())
        return;
    auto& c = m_controls;
    const int style = std::max(0, c.at(kStyle).selection);
    const int type = std::max(0, c.at(kType).selection);
    const bool caseSensitive = c.check(kCase) != 0;
    const std::wstring name = c.text(kName);
    const std::wstring path = c.text(kPath);
    const std::wstring value = type <= 5 ? c.text(kValue) : std::wstring();
    const std::wstring description = SentrelPageDescription(style, type, value, caseSensitive);
    const DWORD flags = 0x107 | (caseSensitive ? 0 : 0x2000);
    const std::size_t pairsBefore = m_params->Sentrels.size();
    try {
        const DWORD testId = m_nextIds.nextTestID;
        const DWORD ruleId = m_nextIds.nextRuleID;
        CSentrelTest test(testId, description, SentrelPageExpression(type, value), 0, style == 0 ? 2 : 1, flags,
                          false, 0);
        CSentrel::Fields fields;
        fields.id = kirva::fmt::Wide(L"%u", ruleId);
        fields.severity = L"3";
        fields.name = name;
        fields.description = description;
        fields.statement = kirva::fmt::Wide(L"%u", testId);
        fields.category = kVantrelCategory;
        m_mapTests[testId] = test;
        m_mapRules[ruleId] = CSentrel(fields);
        m_setNames.insert(name);
        AddTreeItem(path, {name + L" : " + description, testId, ruleId, name});

        SentrelScopes& scopes = m_params->Sentrels;
        SentrelScope key;
        key.matchPair().setAttributeString(L"path", path);
        if (auto it = scopes.find(key); it != scopes.end()) {
            auto node = scopes.extract(it);
            node.value().m_refs.push_back({static_cast<LONG>(ruleId), {}});
            scopes.insert(std::move(node));
        } else {
            key.m_refs.push_back({static_cast<LONG>(ruleId), {}});
            scopes.insert(std::move(key));
        }
        ++m_nextIds.nextRuleID;
        ++m_nextIds.nextTestID;
    } catch (const boost::regex_error&) {
        if (m_params->Sentrels.size() != pairsBefore)
            VerifyFailed(kSource, __LINE__);
        ShowMessage(m_sheet.ui(), L"Invalid regular expression.", kMbIconExclamation);
        return;
    } catch (const std::exception&) {
        if (m_params->Sentrels.size() != pairsBefore)
            VerifyFailed(kSource, __LINE__);
        ShowMessage(m_sheet.ui(), L"The rule could not be created due to an error.", kMbIconExclamation);
        return;
    }
    c.setText(kName, L"");
    c.setText(kValue, L"");
    c.setText(kPath, L"/");
    if (type < 6)
        c.enable(kValue, true);
}

void CSentrelsPage::AddTreeItem(const std::wstring& path, RuleItem item)
{
    auto at = std::find_if(m_tree.begin(), m_tree.end(), [&](const PathItem& p) { return EqualNoCase(p.text, path); });
    if (at == m_tree.end()) {
        at = std::find_if(m_tree.begin(), m_tree.end(), [&](const PathItem& p) { return LessNoCase(path, p.text); });
        at = m_tree.insert(at, PathItem{path, false, {}});
    }
    at->rules.push_back(std::move(item));
    at->expanded = true;
}

void CSentrelsPage::FillTree()
{
    for (const SentrelScope& scope : m_params->Sentrels) {
        for (const SentrelRef& ref : scope.m_refs) {
            const auto rule = m_mapRules.find(static_cast<DWORD>(ref.id));
            if (rule == m_mapRules.end() || rule->second.fields().category != kVantrelCategory)
                continue;
            const CSentrel::Fields& f = rule->second.fields();
            std::vector<DWORD> ids;
            rule->second.parseStatement(ids);
            m_setNames.insert(f.name);
            AddTreeItem(scope.path(), {f.name + L" : " + f.description, ids.empty() ? 0 : ids.front(),
                                       rule->second.id(), f.name});
        }
    }
}

bool CSentrelsPage::SelectRule(const std::wstring& path, const std::wstring& name)
{
    for (std::size_t p = 0; p < m_tree.size(); ++p) {
        if (!EqualNoCase(m_tree[p].text, path))
            continue;
        for (std::size_t r = 0; r < m_tree[p].rules.size(); ++r) {
            if (m_tree[p].rules[r].name == name) {
                m_selection = {static_cast<int>(p), static_cast<int>(r)};
                return true;
            }
        }
    }
    return false;
}

void CSentrelsPage::RemoveSelected()
{
    PathItem& path = m_tree.at(m_selection.path);
    const RuleItem item = path.rules.at(m_selection.rule);
    m_setNames.erase(item.name);
    m_mapTests.erase(item.testId);
    m_mapRules.erase(item.ruleId);

    SentrelScopes& scopes = m_params->Sentrels;
    SentrelScope key;
    key.matchPair().setAttributeString(L"path", path.text);
    if (auto it = scopes.find(key); it != scopes.end()) {
        auto node = scopes.extract(it);
        auto& refs = node.value().m_refs;
        std::erase_if(refs, [&](const SentrelRef& r) { return static_cast<DWORD>(r.id) == item.ruleId; });
        if (!refs.empty())
            scopes.insert(std::move(node));
    }
    path.rules.erase(path.rules.begin() + m_selection.rule);
    if (path.rules.empty())
        m_tree.erase(m_tree.begin() + m_selection.path);
    m_selection = {};
}

void CSentrelsPage::OnRemove()
{
    if (m_selection.path < 0 || m_selection.rule < 0)
        return;
    RemoveSelected();
}

void CSentrelsPage::OnEdit()
{
    if (m_selection.path < 0 || m_selection.rule < 0)
        return;
    const std::wstring pathText = m_tree.at(m_selection.path).text;
    const RuleItem item = m_tree.at(m_selection.path).rules.at(m_selection.rule);
    const auto rule = m_mapRules.find(item.ruleId);
    if (rule == m_mapRules.end())
        return;
    const std::wstring name = rule->second.fields().name;
    ParsedDescription parsed;
    if (!ParseDescription(rule->second.fields().description, parsed))
        return;
    if (parsed.type == 5) {
        std::vector<DWORD> ids;
        rule->second.parseStatement(ids);
        const auto test = ids.size() == 1 ? m_mapTests.find(ids.front()) : m_mapTests.end();
        if (test != m_mapTests.end())
            parsed.value = test->second.fields().expression;
        else
            VerifyFailed(kSource, __LINE__);
    } else if (parsed.type >= 6) {
        parsed.value.clear();
    }
    RemoveSelected();
    auto& c = m_controls;
    c.at(kType).selection = parsed.type;
    c.at(kStyle).selection = parsed.style;
    OnTypeChanged();
    c.setText(kName, name);
    c.setText(kPath, pathText);
    c.setText(kValue, parsed.value);
    c.setCheck(kCase, parsed.caseSensitive ? 1 : 0);
    c.focus(kValue);
}

}  // namespace xparam
