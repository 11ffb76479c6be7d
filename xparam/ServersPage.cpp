#include "xparam/ServersPage.h"

#include "common/startup/StartupParms2.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <algorithm>
#include <iterator>

namespace xparam {

using namespace servers_id;

CServersPage2::CServersPage2(XparamDlg& sheet, CStartupParms2& params)
    : CXparamPage(226, L"Servers", sheet, params), m_working(params.server_names2)
{
    auto& c = m_controls;
    Control& type = c.add(kPatternType, ControlKind::DropList, L"&Pattern match");
    type.items = {L"Standard", L"Regular Expression"};
    type.selection = 0;
    c.add(kOptions, ControlKind::Button, L"ARROW");
    c.add(kServer, ControlKind::Edit, L"&Server to add");
    c.add(kList, ControlKind::Static);
    c.add(kAdd, ControlKind::Button, L"&Add");
    c.add(kEdit, ControlKind::Button, L"&Edit");
    c.add(kRemove, ControlKind::Button, L"Remo&ve");
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

void CServersPage2::OnSettingsReplaced()
{
    // The imported servers stand; what the page changed before is gone.
    m_working = m_params->server_names2;
    m_changed = false;
}

void CServersPage2::CommitToSettings()
{
    if (!m_changed)
        return;
    m_params->server_names2 = m_working;
    m_changed = false;
}

void CServersPage2::OnInitDialog()
{
    UpdateData(false);
    UpdateOptionButton();
}

bool CServersPage2::DoDataExchange(bool save)
{
    auto& c = m_controls;
    if (save) {
        m_server = c.text(kServer);
        m_type = std::max(0, c.at(kPatternType).selection);
        return true;
    }
    c.setText(kServer, m_server);
    c.at(kPatternType).selection = m_type;
    Control& list = c.at(kList);
    list.items.clear();
    for (const MatchPattern& entry : m_working)
        list.items.push_back(entry.pattern);
    list.selection = -1;
    return true;
}

void CServersPage2::UpdateOptionButton() { m_controls.enable(kOptions, m_type == 1); }

void CServersPage2::OnAdd()
{
    UpdateData(true);
    if (m_server.empty())
        return;
    m_changed = true;
    if (m_type == 1 && !scanparms::IsUsableRegex(m_server)) {
        ShowMessage(m_sheet.ui(), L"Invalid regular expression", kMbOk);
        m_controls.focus(kServer);
        return;
    }
    const MatchPattern entry{m_server, static_cast<DWORD>(m_type), m_flags};
    const bool known = std::any_of(m_working.begin(), m_working.end(), [&](const MatchPattern& e) {
        return e.pattern == entry.pattern && e.type == entry.type && e.flags == entry.flags;
    });
    if (known) {
        ShowMessage(m_sheet.ui(), L"Server entry is already defined.", kMbOk);
        m_controls.focus(kServer);
        return;
    }
    m_working.push_back(entry);
    m_server.clear();
    m_type = 0;
    m_flags = 0;
    UpdateData(false);
    UpdateOptionButton();
}

void CServersPage2::TakeSelected(bool edit)
{
    const int selected = m_controls.at(kList).selection;
    if (selected < 0 || selected >= static_cast<int>(m_working.size()))
        return;
    auto entry = std::next(m_working.begin(), selected);
    if (edit) {
        m_server = entry->pattern;
        m_type = static_cast<int>(entry->type);
        m_flags = entry->flags;
    } else {
        UpdateData(true);
    }
    m_working.erase(entry);
    m_changed = true;
    UpdateData(false);
    UpdateOptionButton();
}

void CServersPage2::OnCommand(int id, Notify notify)
{
    if (id == kPatternType && notify == Notify::SelChange) {
        UpdateData(true);
        UpdateOptionButton();
        return;
    }
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kAdd:
        OnAdd();
        break;
    case kEdit:
        TakeSelected(true);
        break;
    case kRemove:
        TakeSelected(false);
        break;
    case kHelp:
        // The page keeps the help topic of its first form.
        m_sheet.ui().Help(kHelpContextBase + 207);
        break;
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

}  // namespace xparam
