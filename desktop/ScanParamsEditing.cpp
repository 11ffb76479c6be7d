// KVTLDoc::EditStartupParms: the scan settings edited in the editor's sheet.
#include "desktop/ScanParamsEditing.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"

namespace kirva::desktop {

bool ReadStartupParameters(CXTree& tree, CStartupParms2& params)
{
    CXTreeNode* startup = tree.findFirst(L"startup_parameters");
    if (!startup)
        return false;
    CXTree settings;
    tree.copySubtree(startup, settings);
    params.setDefaults();
    params.readXml(settings);
    return true;
}

void KVTLDoc::EditStartupParms(int flags)
{
    flags |= kXpNoDatabasePrefs;
    const std::string page = !m_strPropertiesPath.empty() ? m_strPropertiesPath : m_selectedNode;

    std::unique_ptr<IXprm2> editor;
    const HRESULT created = m_ports.editors ? m_ports.editors->Create(editor) : REGDB_E_CLASSNOTREG;
    if (FAILED(created) || !editor) {
        CKirvaRunTime::Error(L"CoCreateInstance failed in EditStartupParms():\n%s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(FAILED(created) ? created : E_POINTER)));
        return;
    }

    const std::string defaults = UserDataFolder() + "/defaults.xprm";
    if (m_params.start_URI.empty() && m_params.internet_site_root.empty() && m_params.site_root.empty()) {
        CXTree file;
        if (file.LoadXTreeFromFile(AnsiToWide(defaults).c_str()) && ReadStartupParameters(file, m_params))
            CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::EditStartupParms() - default file %s loaded", defaults);
        else
            CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::EditStartupParms() - no defaults to load");
    }

    CStdStr text;
    m_params.writeText(text);
    std::wstring xml = text;
    int operation = 2;
    const HRESULT hr = editor->GetXParams2(flags, xml, operation, AnsiToWide(page));
    if (FAILED(hr) || (operation != kXpOk && operation != kXpOkAndStart))
        return;

    CXTree result;
    if (!result.parse(xml))
        return;
    CStartupParms2 edited;
    if (!ReadStartupParameters(result, edited))
        return;
    if (const CXTreeNode* show = result.findFirst(L"show_at_startup"))
        WriteProfileInt("Scan Parameters Dialog Options", "Show at startup", show->asInt());
    // The after-scan options are the XPRM element's own children (the
    // settings below it have a site_map of their own).
    CXTreeNode* options = result.findFirst(L"XPRM");
    const auto option = [&](const wchar_t* name) {
        return options ? CXTree::findChild(options, name, nullptr, nullptr, nullptr, true) : nullptr;
    };
    if (const CXTreeNode* save = option(L"do_save_map"))
        m_nAfterScan = save->asInt() ? (m_nAfterScan | 2) : (m_nAfterScan & ~2);
    if (const CXTreeNode* map = option(L"site_map"))
        m_strSiteMapTarget = WideToAnsi(map->text());
    m_params = edited;
    WriteParamsXml();
    m_nAfterScan = SettingsFlag(L"generate_HTMLReports") ? (m_nAfterScan | 1) : (m_nAfterScan & ~1);
    m_bModified = true;
    ShowTab(kViewScanParameters);
    if (const CXTreeNode* asDefault = result.findFirst(L"set_as_default"); asDefault && asDefault->asInt() != 0)
        SaveSettingsFile(defaults);
    if (operation == kXpOkAndStart)
        OnScanStart();
    else
        UpdateAllViews(kHintAll);
}

}  // namespace kirva::desktop
