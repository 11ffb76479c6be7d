#include "xparam/PluginConfigPage.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/kernel/Folders.h"
#include "platform/registry/Registry.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

#include <unistd.h>

#include <cwchar>

namespace xparam {

using namespace plugins_id;

namespace {

constexpr long kParserPreferences = 2;
constexpr long kTaskPreferences = 3;
constexpr unsigned long kHelpContext = 135182;

bool ReadsTrue(const wchar_t* text) { return std::wcscmp(text, L"true") == 0 || std::wcscmp(text, L"1") == 0; }

bool WordRegistered()
{
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, L"applications\\winword.exe", kirva::reg::KEY_READ,
                                 key) != 0)
        return false;
    if (kirva::reg::RegCloseKey(key) != 0)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", L"PluginConfigPage", __LINE__);
    return true;
}

bool LinkListerInstalled()
{
    const std::string lister = kirva::kernel::ProgramFolder() + "/HarvestWordLinks";
    return ::access(lister.c_str(), X_OK) == 0;
}

// The plug-ins that are hidden whatever the site: "Process HTML" runs always.
constexpr const wchar_t* kNeverListed = L"61579814-984E-4823-A47B-A272E763E284";
constexpr const wchar_t* kConverterPlugins[] = {L"12237B37-2585-40b1-A92B-D092B029675F",
                                                L"1DD2EF98-5154-4251-BDC2-FA4DFD39BD64",
                                                L"74785A7C-A45E-425f-BA85-6F23F85C57DF"};
constexpr const wchar_t* kLocalOnly = L"6A857680-0D14-4dbe-BD89-53E6348E00AB";

}  // namespace

bool DocumentConverterAvailable()
{
    CComponentPrefs prefs;
    CXTree task;
    if (prefs.getPreferences(kTaskPreferences, L"GLOBAL", task) != kvtprefs::kOk)
        return false;
    const CXTreeNode* mode = task.findFirst(L"EFCMode");
    if (!mode)
        return false;
    const CStdStr& text = mode->text();
    if (text == L"OpenOfficeEFC" || text == L"AdLibEFC" || text == L"WinWordEFC")
        return true;
    return text == L"WinWordCheckEFC" && (WordRegistered() || LinkListerInstalled());
}

CPluginConfigPage::CPluginConfigPage(XparamDlg& sheet, CStartupParms2& params)
    : CXparamPage(148, L"Plug-ins", sheet, params)
{
    auto& c = m_controls;
    c.add(kLabel, ControlKind::Static, L"Plug-ins:");
    c.add(kGroup, ControlKind::Static, L"Plug-in properties");
    c.add(kName, ControlKind::Static, L"Plug-In Description");
    c.add(kDescription, ControlKind::Edit);
    c.add(kReset, ControlKind::Button, L"Reset");
    c.add(kHelp, ControlKind::Button, L"He&lp");
    m_converter = DocumentConverterAvailable();
    LoadGlobal();
}

void CPluginConfigPage::LoadGlobal()
{
    CComponentPrefs prefs;
    HRESULT error = 0;
    if (!kvtprefs::noDatabase() && !prefs.canConnect(error)) {
        ShowMessage(m_sheet.ui(), L"Unable to connect to database", kMbOk);
        return;
    }
    m_global.clear();
    CStdStr text;
    if (prefs.getPreferences(kParserPreferences, L"GLOBAL", text) != kvtprefs::kOk) {
        ShowMessage(m_sheet.ui(), L"Failed to find preferences with ID of 2 and named GLOBAL", kMbOk);
        return;
    }
    m_global.parse(text);
    if (m_global.count() == 0)
        CKirvaRunTime::Error(L"CPluginConfigPage::OnInitDialog(): Invalid plug-in settings preferences");
}

CXTreeNode* CPluginConfigPage::SitePluginScripts() const
{
    return CXTree::findChild(m_params->extended_settings.root(), L"plugin_scripts");
}

const CXTreeNode* CPluginConfigPage::SettingsOf(const std::wstring& guid) const
{
    CXTreeNode* settings = CXTree::findChild(m_global.root(), L"plugin_settings");
    return settings ? CXTree::findChild(settings, L"plugin", nullptr, L"GUID", guid.c_str(), true) : nullptr;
}

void CPluginConfigPage::OnInitDialog() { UpdateData(false); }

bool CPluginConfigPage::DoDataExchange(bool save)
{
    if (!save) {
        Refresh();
        return true;
    }
    if (!m_siteSpecific)
        return true;
    CXTree& extended = m_params->extended_settings;
    if (!extended.root() || !extended.root()->firstChild())
        extended.addElement(L"extended_settings", L"", L"", true);
    for (const PluginItem& item : m_items)
        for (CXTreeIterator it = m_working.begin(); it != m_working.end(); ++it)
            if (it->isNamed(L"plugin") && m_guids[item.guidIndex] == it->getAttribute(L"GUID"))
                it->setAttribute(L"enabled", item.state == kPluginOff ? L"0" : L"1");
    while (CXTreeNode* old = SitePluginScripts())
        extended.unlinkNode(old);
    extended.mergeTree(m_working, extended.root()->firstChild(), true);
    return true;
}

void CPluginConfigPage::Refresh()
{
    m_items.clear();
    m_guids.clear();
    m_selected = -1;
    const CXTreeNode* site = SitePluginScripts();
    if (!site || !site->firstChild()) {
        m_working.clear();
        if (const CXTreeNode* global = CXTree::findChild(m_global.root(), L"plugin_scripts"))
            m_global.copySubtree(global, m_working);
    } else if (m_mergeAllowed) {
        Merge();
    }
    std::set<std::wstring> seen;
    if (m_working.root() && m_working.root()->firstChild())
        AddChildren(m_working.root()->firstChild(), seen);
}

void CPluginConfigPage::AddChildren(CXTreeNode* element, std::set<std::wstring>& seen)
{
    for (CXTreeNode* mime = element->firstChild(); mime; mime = mime->nextSibling()) {
        if (!mime->isNamed(L"mime_type"))
            continue;
        for (CXTreeNode* plugin = mime->firstChild(); plugin; plugin = plugin->nextSibling())
            if (plugin->isNamed(L"plugin"))
                AddPlugin(plugin, seen);
    }
}

void CPluginConfigPage::AddPlugin(CXTreeNode* plugin, std::set<std::wstring>& seen)
{
    std::wstring name = plugin->getAttribute(L"name");
    const std::wstring guid = plugin->getAttribute(L"GUID");
    if (const CXTreeNode* settings = SettingsOf(guid); settings && name != settings->getAttribute(L"name")) {
        name = settings->getAttribute(L"name");
        plugin->setAttributeString(L"name", name);
    }
    if (name.empty() || !seen.insert(name).second)
        return;
    bool listed = guid != kNeverListed;
    for (const wchar_t* converter : kConverterPlugins)
        if (guid == converter)
            listed = m_converter;
    if (guid == kLocalOnly)
        listed = m_params->home_page_type == 2;
    if (listed) {
        m_guids.push_back(guid);
        m_items.push_back({name, static_cast<int>(m_guids.size()) - 1,
                           ReadsTrue(plugin->getAttribute(L"enabled")) ? kPluginOn : kPluginOff});
    }
    AddChildren(plugin, seen);
}

void CPluginConfigPage::Merge()
{
    m_working.clear();
    const CXTreeNode* global = CXTree::findChild(m_global.root(), L"plugin_scripts");
    if (!global)
        return;
    m_global.copySubtree(global, m_working);
    std::set<std::wstring> installed;
    for (CXTreeIterator it = m_working.begin(); it != m_working.end(); ++it)
        if (it->isNamed(L"plugin"))
            installed.insert(it->getAttribute(L"GUID"));

    CXTree scratch;
    m_params->extended_settings.copySubtree(SitePluginScripts(), scratch);
    std::set<std::pair<std::wstring, std::wstring>> missing;
    for (CXTreeIterator it = scratch.begin(); it != scratch.end(); ++it)
        if (it->isNamed(L"plugin") && !installed.count(it->getAttribute(L"GUID")))
            missing.insert({it->getAttribute(L"name"), it->getAttribute(L"GUID")});

    if (!MergeLevel(scratch.root()->firstChild(), m_working.root()->firstChild())) {
        m_working.clear();
        m_global.copySubtree(global, m_working);
        ShowMessage(m_sheet.ui(),
                    L"The site's plug-in settings do not fit the installed plug-ins; the global plug-in settings "
                    L"are used.",
                    kMbIconStop);
        m_mergeAllowed = false;
        return;
    }
    m_siteSpecific = true;
    if (!missing.empty() && !m_noticeShown) {
        std::wstring text;
        for (const auto& [name, guid] : missing)
            text += name + L" - " + guid + L"\r\n";
        m_noticeShown = true;
        m_sheet.ui().ShowText(L"Plug-ins Not Installed", text);
    }
}

// One level of the site's tree against the same level of the working copy;
// false when the site's tree cannot be followed.
bool CPluginConfigPage::MergeLevel(const CXTreeNode* site, CXTreeNode* working)
{
    for (const CXTreeNode* element = site->firstChild(); element; element = element->nextSibling()) {
        if (element->isNamed(L"mime_type")) {
            CXTreeNode* match =
                CXTree::findChild(working, L"mime_type", nullptr, L"name", element->getAttribute(L"name"), true);
            if (match) {
                if (!MergeLevel(element, match))
                    return false;
                continue;
            }
            const bool last = element->nextSibling() == nullptr;
            if (last && !site->isNamed(L"plugin_scripts") && !site->isNamed(L"plugin"))
                return false;
        } else if (element->isNamed(L"plugin")) {
            CXTreeNode* match =
                CXTree::findChild(working, L"plugin", nullptr, L"GUID", element->getAttribute(L"GUID"), true);
            if (!match)
                continue;
            if (element->hasAttribute(L"enabled"))
                match->setAttribute(L"enabled", element->getAttribute(L"enabled"));
            if (element->firstChild() && !MergeLevel(element, match))
                return false;
        }
    }
    return true;
}

void CPluginConfigPage::MarkSiteSpecific() { m_siteSpecific = true; }

void CPluginConfigPage::SelectItem(int item)
{
    if (item < 0 || item >= static_cast<int>(m_items.size()))
        return;
    m_selected = item;
    const PluginItem& chosen = m_items[item];
    m_controls.at(kName).caption = chosen.name;
    if (!CXTree::findChild(m_global.root(), L"plugin_settings"))
        return;
    const CXTreeNode* settings = SettingsOf(m_guids[chosen.guidIndex]);
    if (!settings) {
        m_controls.setText(kDescription, L"ID: " + m_guids[chosen.guidIndex]);
        return;
    }
    auto piece = [](std::wstring text) {
        if (text.size() > 1023)
            text.resize(1023);
        return text;
    };
    std::wstring text = piece(std::wstring(settings->getAttribute(L"description")) + L"\r\n\r\n");
    if (const CXTreeNode* supports = CXTree::findChild(const_cast<CXTreeNode*>(settings), L"supports", nullptr,
                                                       nullptr, nullptr, true))
        text += piece(L"supports: " + supports->text() + L"\r\n\r\n");
    if (const CXTreeNode* outputs = CXTree::findChild(const_cast<CXTreeNode*>(settings), L"outputs", nullptr,
                                                      nullptr, nullptr, true))
        text += piece(L"outputs: " + outputs->text() + L"\r\n\r\n");
    text += piece(L"ID: " + std::wstring(settings->getAttribute(L"GUID")));
    std::wstring spaced;
    for (wchar_t ch : text) {
        spaced += ch;
        if (ch == L',')
            spaced += L' ';
    }
    m_controls.setText(kDescription, spaced);
}

void CPluginConfigPage::ClickState(int item)
{
    if (item < 0 || item >= static_cast<int>(m_items.size()))
        return;
    PluginItem& clicked = m_items[item];
    clicked.state = clicked.state == kPluginOff ? kPluginOn : kPluginOff;
    MarkSiteSpecific();
    SelectItem(item);
}

std::wstring CPluginConfigPage::RightClick(int item)
{
    if (item < 0 || item >= static_cast<int>(m_items.size()))
        return {};
    SelectItem(item);
    const PluginItem& clicked = m_items[item];
    m_menuState = clicked.state == kPluginOn || clicked.state == kPluginAllOn ? kPluginOff : kPluginAllOn;
    m_menuName = clicked.name;
    return (m_menuState == kPluginOff ? L"Disable" : L"Enable") + std::wstring(L" all ") + m_menuName + L" plug-ins";
}

void CPluginConfigPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kSetAllCommand:
        for (PluginItem& item : m_items)
            if (item.name == m_menuName && item.state != m_menuState) {
                item.state = m_menuState;
                MarkSiteSpecific();
            }
        break;
    case kReset:
        while (CXTreeNode* old = SitePluginScripts())
            m_params->extended_settings.unlinkNode(old);
        LoadGlobal();
        m_siteSpecific = false;
        Refresh();
        break;
    case kHelp:
        m_sheet.ui().Help(kHelpContext);
        break;
    default:
        break;
    }
}

}  // namespace xparam
