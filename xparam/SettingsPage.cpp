#include "xparam/SettingsPage.h"

#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

#include <algorithm>

namespace xparam {

using namespace settings_id;

CSettingsPage::CSettingsPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(203, L"Settings", sheet, params)
{
    auto& c = m_controls;
    c.add(kExternalLinks, ControlKind::CheckBox, L"Check e&xternal links");
    c.add(kHonorRobots, ControlKind::CheckBox, L"Honor robo&ts");
    c.add(kCaseSensitive, ControlKind::CheckBox, L"&Case sensitive");
    c.add(kParseOrphans, ControlKind::CheckBox, L"Par&se orphans");
    c.add(kFormAction, ControlKind::CheckBox, L"Check form Action attrib&ute");
    c.add(kOptionValue, ControlKind::CheckBox, L"Parse Option &Value attribute");
    c.add(kSelectLabel, ControlKind::Static, L"<select na&me=\"");
    c.add(kSelectQuote, ControlKind::Static, L"\"");
    c.add(kSelectName, ControlKind::Edit);
    c.add(kOnchangeLabel, ControlKind::Static, L"o&nchange=\"");
    c.add(kOnchangeEnd, ControlKind::Static, L"\">");
    c.add(kSelectOnchange, ControlKind::Edit);
    c.add(kRobotsAgent, ControlKind::Combo);
    c.add(kConnections, ControlKind::NumberEdit);
    c.add(kSlowLabel, ControlKind::Static, L"Sl&ow downloading threshold").visible = false;
    c.add(kSlowThreshold, ControlKind::NumberEdit).visible = false;
    c.add(kSecondsLabel, ControlKind::Static, L"seconds").visible = false;
    c.add(kHelp, ControlKind::Button, L"&Help");
}

bool CSettingsPage::local() const { return m_sheet.localSite() != 0; }

bool CSettingsPage::DoDataExchange(bool save)
{
    CStartupParms2& p = *m_params;
    auto& c = m_controls;
    if (!save) {
        m_bExternalLinks = p.check_external_links;
        m_bCaseSensitive = p.case_sensitive;
        m_bParseOrphans = p.parse_orphans;
        m_bOptionValue = p.parse_option_value;
        m_bFormAction = !p.ignore_action_tag;
        m_bHonorRobots = p.honor_robots && !local();
        c.setCheck(kExternalLinks, m_bExternalLinks);
        c.setCheck(kCaseSensitive, m_bCaseSensitive);
        c.setCheck(kHonorRobots, m_bHonorRobots);
        c.setCheck(kParseOrphans, m_bParseOrphans);
        c.setCheck(kFormAction, m_bFormAction);
        c.setCheck(kOptionValue, m_bOptionValue);
        c.setText(kConnections, std::to_wstring(p.num_scanning_threads));
        c.setText(kSlowThreshold, std::to_wstring(p.slow_threshold));
        c.setText(kSelectName, p.select_name);
        c.setText(kSelectOnchange, p.select_onchange);
        c.setText(kRobotsAgent, p.RobotsUserAgent);
        AfterExchange();
        return true;
    }

    m_bExternalLinks = c.check(kExternalLinks);
    m_bCaseSensitive = c.check(kCaseSensitive);
    m_bHonorRobots = c.check(kHonorRobots);
    m_bParseOrphans = c.check(kParseOrphans);
    m_bFormAction = c.check(kFormAction);
    m_bOptionValue = c.check(kOptionValue);
    p.select_name = c.text(kSelectName);
    p.select_onchange = c.text(kSelectOnchange);
    p.check_external_links = m_bExternalLinks != 0;
    p.case_sensitive = m_bCaseSensitive != 0;
    p.parse_option_value = m_bOptionValue != 0;
    p.ignore_action_tag = m_bFormAction == 0;
    p.honor_robots = m_bHonorRobots && !local() ? 1 : 0;
    p.parse_orphans = m_bParseOrphans && local();
    const int connections = EditNumber(c.text(kConnections));
    if (connections < 1 || connections > 6) {
        AfterExchange();
        return Refuse(L"Please enter a positive number less than 7 for the number of connections.", kConnections);
    }
    p.num_scanning_threads = connections;
    const int slow = EditNumber(c.text(kSlowThreshold));
    if (slow < 1) {
        AfterExchange();
        return Refuse(L"Please enter a positive value for the slow downloading threshold.", kSlowThreshold);
    }
    p.slow_threshold = slow;
    const std::wstring agent = c.text(kRobotsAgent);
    p.RobotsUserAgent = agent.empty() ? std::wstring(kEngineAgentName) : agent;
    AfterExchange();
    return true;
}

void CSettingsPage::AfterExchange()
{
    auto& c = m_controls;
    c.enable(kRobotsAgent, m_params->honor_robots != 0);
    c.enable(kHonorRobots, !local());
    const bool option = c.check(kOptionValue) != 0;
    for (int id : {kSelectName, kSelectOnchange, kSelectLabel, kSelectQuote, kOnchangeLabel, kOnchangeEnd})
        c.enable(id, option);
}

void CSettingsPage::OnInitDialog()
{
    UpdateData(false);
    auto& c = m_controls;
    c.show(kParseOrphans, false);
    if (!local()) {
        c.enable(kParseOrphans, false);
        if (!m_params->honor_robots)
            c.enable(kRobotsAgent, false);
    } else {
        c.enable(kRobotsAgent, false);
    }
    Control& agents = c.at(kRobotsAgent);
    agents.items = {kEngineAgentName};
    CComponentPrefs prefs;
    CXTree global;
    if (prefs.getPreferences(3, L"GLOBAL", global) == kvtprefs::kOk && global.count() != 0)
        if (const CXTreeNode* agent = global.findFirst(L"RobotsAgentString"); agent && !agent->text().empty())
            agents.items.push_back(agent->text());
    const std::wstring current = m_params->RobotsUserAgent;
    if (!current.empty() && std::find(agents.items.begin(), agents.items.end(), current) == agents.items.end())
        agents.items.push_back(current);
    if (current.empty()) {
        agents.selection = static_cast<int>(agents.items.size()) - 1;
    } else {
        agents.selection = static_cast<int>(std::find(agents.items.begin(), agents.items.end(), current) -
                                            agents.items.begin());
    }
    agents.text = agents.items[agents.selection];
}

void CSettingsPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kOptionValue:
    case kExternalLinks:
        // Saving with the checks makes the dependent enabling follow.
        UpdateData(true);
        break;
    case kHonorRobots:
        m_controls.enable(kRobotsAgent, m_controls.check(kHonorRobots) != 0);
        break;
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

}  // namespace xparam
