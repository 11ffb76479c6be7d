#include "xparam/EntryListPages.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParmLists.h"
#include "common/startup/StartupParms2.h"
#include "xparam/XparamDlg.h"

namespace xparam {

using kirva::startup::SessionIdRule;
using kirva::startup::SplitSessionIds;

namespace {

constexpr const wchar_t* kSeparator = L" - ";

void AddFields(DialogModel& c, int listId)
{
    c.add(listId, ControlKind::Static);
    c.add(24, ControlKind::Button, L"&Add");
    c.add(302, ControlKind::Button, L"&Edit");
    c.add(23, ControlKind::Button, L"Remo&ve");
    c.add(9, ControlKind::Button, L"He&lp");
}

}  // namespace

void CEntryListPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked) {
        CXparamPage::OnCommand(id, notify);
        return;
    }
    switch (id) {
    case 24:
        OnAdd();
        break;
    case 302:
    case 23: {
        const Control& list = m_controls.at(listId());
        if (list.selection >= 0 && list.selection < static_cast<int>(list.items.size()))
            TakeBack(list.selection);
        break;
    }
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

void CEntryListPage::SetLines(std::vector<std::wstring> lines)
{
    Control& list = m_controls.at(listId());
    list.items = std::move(lines);
    list.selection = -1;
}

// Realms.

CRealmsPage::CRealmsPage(XparamDlg& sheet, CStartupParms2& params) : CEntryListPage(208, L"Realms", sheet, params)
{
    using namespace realms_id;
    m_controls.add(kRealmName, ControlKind::Edit, L"Realm &name");
    m_controls.add(kUserName, ControlKind::Edit, L"&User name");
    m_controls.add(kPassword, ControlKind::Edit, L"Pass&word");
    AddFields(m_controls, kList);
}

bool CRealmsPage::DoDataExchange(bool save)
{
    using namespace realms_id;
    auto& c = m_controls;
    if (save) {
        m_realmName = c.text(kRealmName);
        m_userName = c.text(kUserName);
        m_password = c.text(kPassword);
        return true;
    }
    c.setText(kRealmName, m_realmName);
    c.setText(kUserName, m_userName);
    c.setText(kPassword, m_password);
    std::vector<std::wstring> lines;
    for (const RealmEntry& r : m_params->realms)
        lines.push_back(r.realName + kSeparator + r.userName + kSeparator + CStdStr(std::wstring(r.password.size(), L'*')));
    SetLines(std::move(lines));
    return true;
}

void CRealmsPage::OnAdd()
{
    UpdateData(true);
    if (m_realmName.empty() || m_userName.empty() || m_password.empty())
        return;
    m_params->realms.push_back({m_realmName, m_userName, m_password});
    m_realmName.clear();
    m_userName.clear();
    m_password.clear();
    UpdateData(false);
}

void CRealmsPage::TakeBack(int position)
{
    auto& realms = m_params->realms;
    if (position >= static_cast<int>(realms.size()))
        return;
    // The password comes back too (the field masks it), so adding the entry
    // again without typing keeps it.
    m_realmName = realms[position].realName;
    m_userName = realms[position].userName;
    m_password = realms[position].password;
    realms.erase(realms.begin() + position);
    UpdateData(false);
}

// Session ids.

CSessionIdPage::CSessionIdPage(XparamDlg& sheet, CStartupParms2& params)
    : CEntryListPage(210, L"Session IDs", sheet, params)
{
    using namespace session_id;
    m_controls.add(kName, ControlKind::Edit, L"&Name");
    m_controls.add(kDelimiter, ControlKind::Edit, L"&Delimiter");
    m_controls.add(kScope, ControlKind::Edit, L"Appl&y to");
    AddFields(m_controls, kList);
}

bool CSessionIdPage::DoDataExchange(bool save)
{
    using namespace session_id;
    auto& c = m_controls;
    if (save) {
        m_name = c.text(kName);
        m_delimiter = c.text(kDelimiter);
        m_scope = c.text(kScope);
        return true;
    }
    std::vector<std::wstring> lines;
    for (const SessionIdRule& r : SplitSessionIds(m_params->session_id))
        lines.push_back(r.name + kSeparator + CStdStr(r.delimiter.substr(0, 1)) + kSeparator + r.scope);
    SetLines(std::move(lines));
    c.setText(kName, m_name);
    c.setText(kDelimiter, m_delimiter);
    c.setText(kScope, m_scope);
    return true;
}

void CSessionIdPage::OnAdd()
{
    UpdateData(true);
    if (m_name.empty() || m_scope.empty())
        return;
    if (m_delimiter.empty())
        m_delimiter = L" ";
    m_params->session_id += m_name + L"|" + m_delimiter + L"|" + m_scope + L"||";
    m_name.clear();
    UpdateData(false);
}

void CSessionIdPage::TakeBack(int position)
{
    const std::vector<SessionIdRule> rules = SplitSessionIds(m_params->session_id);
    if (position >= static_cast<int>(rules.size()))
        return;
    const SessionIdRule& rule = rules[position];
    m_name = rule.name;
    m_delimiter = rule.delimiter.substr(0, 1);
    m_scope = rule.scope;
    m_params->session_id.erase(rule.begin, rule.end - rule.begin);
    UpdateData(false);
}

// Aliases.

CAliasPage::CAliasPage(XparamDlg& sheet, CStartupParms2& params) : CEntryListPage(211, L"Aliases", sheet, params)
{
    using namespace alias_id;
    m_controls.add(kLocation, ControlKind::Edit, L"Enter a&ctual location");
    m_controls.add(kBrowse, ControlKind::Button, L"&Browse...");
    m_controls.add(kAlias, ControlKind::Edit, L"E&nter Alias");
    AddFields(m_controls, kList);
}

CAliasPage::~CAliasPage() { CKirvaRunTime::Trace(512, L"~CAliasPage() called."); }

bool CAliasPage::DoDataExchange(bool save)
{
    using namespace alias_id;
    auto& c = m_controls;
    if (save) {
        m_location = c.text(kLocation);
        m_alias = c.text(kAlias);
        return true;
    }
    c.setText(kLocation, m_location);
    c.setText(kAlias, m_alias);
    std::vector<std::wstring> lines;
    for (const AliasEntry& a : m_params->aliases)
        lines.push_back(a.reference + kSeparator + a.alias);
    SetLines(std::move(lines));
    return true;
}

void CAliasPage::OnAdd()
{
    UpdateData(true);
    if (m_location.empty() || m_alias.empty())
        return;
    m_params->aliases.push_back({m_location, m_alias});
    m_location.clear();
    m_alias.clear();
    UpdateData(false);
}

void CAliasPage::TakeBack(int position)
{
    auto& aliases = m_params->aliases;
    if (position >= static_cast<int>(aliases.size()))
        return;
    // The fields get the list line split at its first separator, so a
    // reference that holds one comes back shortened.
    const std::wstring line = m_controls.at(alias_id::kList).items[position];
    const std::size_t cut = line.find(kSeparator);
    m_location = line.substr(0, cut);
    m_alias = cut == std::wstring::npos ? std::wstring() : line.substr(cut + 3);
    aliases.erase(aliases.begin() + position);
    UpdateData(false);
}

void CAliasPage::OnCommand(int id, Notify notify)
{
    if (id == alias_id::kBrowse && notify == Notify::Clicked) {
        FileDialogSpec spec;
        spec.folder = true;
        spec.title = L"Please choose the folder to which this alias points.";
        const std::wstring chosen = m_sheet.ui().FileDialog(spec);
        if (!chosen.empty()) {
            UpdateData(true);
            m_location = chosen;
            m_controls.setText(alias_id::kLocation, chosen);
        }
        return;
    }
    CEntryListPage::OnCommand(id, notify);
}

}  // namespace xparam
