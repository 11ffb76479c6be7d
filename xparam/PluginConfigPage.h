// The Plug-ins page: the scan engine's content plug-ins, each switched on or
// off for this site only. The list and its defaults come from the global
// parser preferences; the site's choices are kept in its own "plugin_scripts"
// below the extended settings. A list that differs from the global one is
// shown light blue until "Reset" returns to the global configuration.
#pragma once

#include "common/xtree/XTree.h"
#include "xparam/XparamPage.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace xparam {

namespace plugins_id {
constexpr int kLabel = -1;  // "Plug-ins:"
constexpr int kTree = 1015;
constexpr int kGroup = -2;  // "Plug-in properties"
constexpr int kName = 1024;
constexpr int kDescription = 42;
constexpr int kReset = 1000;
constexpr int kHelp = 365;
constexpr int kSetAllCommand = 11;
}  // namespace plugins_id

// Item states (the state images): 1 off, 2 on, 3 on by "Enable all".
constexpr int kPluginOff = 1;
constexpr int kPluginOn = 2;
constexpr int kPluginAllOn = 3;

// The list's backgrounds (0x00BBGGRR colour values).
constexpr unsigned kSiteSpecificColour = 0xFFE7D6;
constexpr unsigned kGlobalColour = 0xFFFFFF;

struct PluginItem
{
    std::wstring name;
    int guidIndex;
    int state;
};

// Whether a document converter is there for the Word link plug-ins: the
// global "EFCMode", and for "WinWordCheckEFC" a registered Word or the link
// lister installed beside the program.
bool DocumentConverterAvailable();

class CPluginConfigPage final : public CXparamPage
{
public:
    CPluginConfigPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

    const std::vector<PluginItem>& items() const { return m_items; }
    const std::wstring& guidOf(const PluginItem& item) const { return m_guids.at(item.guidIndex); }
    bool siteSpecific() const { return m_siteSpecific; }
    unsigned background() const { return m_siteSpecific ? kSiteSpecificColour : kGlobalColour; }
    bool converterAvailable() const { return m_converter; }
    int selectedItem() const { return m_selected; }

    // The tree's notifications: a selection, a click on an item's state image,
    // a right click (the menu's text is returned; the command is kSetAllCommand).
    void SelectItem(int item);
    void ClickState(int item);
    std::wstring RightClick(int item);

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void LoadGlobal();
    void Refresh();
    void Merge();
    bool MergeLevel(const CXTreeNode* site, CXTreeNode* working);
    void AddPlugin(CXTreeNode* plugin, std::set<std::wstring>& seen);
    void AddChildren(CXTreeNode* element, std::set<std::wstring>& seen);
    void MarkSiteSpecific();
    CXTreeNode* SitePluginScripts() const;
    const CXTreeNode* SettingsOf(const std::wstring& guid) const;

    CXTree m_global;
    CXTree m_working;
    std::vector<std::wstring> m_guids;
    std::vector<PluginItem> m_items;
    int m_selected = -1;
    bool m_siteSpecific = false;
    bool m_converter = false;
    bool m_mergeAllowed = true;
    bool m_noticeShown = false;
    std::wstring m_menuName;
    int m_menuState = kPluginOff;
};

}  // namespace xparam
