// The older plug-in switches of version-3 documents as the site's own plug-in
// states.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"

#include <cwchar>

namespace {

constexpr DWORD kCatSettingsDump = 0x40000;

struct MappedPlugin
{
    const wchar_t* guid;
    bool CStartupParms2::*setting;
};

constexpr MappedPlugin kMapped[] = {
    {L"E513710C-2E57-4884-81A6-D62299591E25", &CStartupParms2::read_image_data},
    {L"6A857680-0D14-4dbe-BD89-53E6348E00AB", &CStartupParms2::parse_javaserverpages},
    {L"12237B37-2585-40b1-A92B-D092B029675F", &CStartupParms2::parse_non_html},
    {L"1DD2EF98-5154-4251-BDC2-FA4DFD39BD64", &CStartupParms2::parse_non_html},
    {L"74785A7C-A45E-425f-BA85-6F23F85C57DF", &CStartupParms2::parse_non_html},
    {L"EE54CD13-874A-44bb-938D-D2C36D1C7783", &CStartupParms2::parse_non_html},
    {L"8D62153C-9CA7-46EA-8684-38CADE4F5A90", &CStartupParms2::verify_html},
    {L"8768CF46-26DD-454d-84C6-2D66049D6678", &CStartupParms2::run_spell_check},
};

void TraceTree(const CXTree& tree)
{
    if (!CKirvaRunTime::IsEnabled(kCatSettingsDump, kirva::log::TRACE))
        return;
    CStdStr text;
    tree.getXML(text, true);
    CKirvaRunTime::Trace(kCatSettingsDump, L"%s", text);
}

// The first mime_type element whose name lists several types.
CXTreeNode* FirstJoinedMimeType(const CXTree& tree)
{
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
        if (it->isNamed(L"mime_type") && std::wcschr(it->getAttribute(L"name"), L','))
            return it.node();
    return nullptr;
}

}  // namespace

bool CStartupParms2::MigratePluginFlags(const CStdStr& globalPluginScripts)
{
    const CXTreeNode* existing = CXTree::findChild(extended_settings.root(), L"plugin_scripts");
    if (existing && existing->firstChild())
        return false;
    if (read_image_data && verify_html && parse_non_html && parse_javaserverpages && run_spell_check)
        return false;

    CXTree scripts;
    if (!scripts.parse(globalPluginScripts) || scripts.count() == 0 || !scripts.root()->firstChild())
        return false;
    TraceTree(scripts);

    // One mime_type element per type, each with the whole subtree.
    while (CXTreeNode* joined = FirstJoinedMimeType(scripts)) {
        CXTreeNode* parent = joined->parent();
        const CStdStr names = joined->getAttribute(L"name");
        CXTree copy;
        scripts.copySubtree(joined, copy);
        scripts.unlinkNode(joined);
        std::size_t start = 0;
        while (start <= names.size()) {
            std::size_t comma = names.find(L',', start);
            if (comma == CStdStr::npos)
                comma = names.size();
            copy.root()->firstChild()->setAttributeString(L"name", names.substr(start, comma - start));
            copy.copySubtreeInto(copy.root()->firstChild(), scripts, parent, true);
            start = comma + 1;
        }
    }

    for (CXTreeIterator it = scripts.begin(); it != scripts.end(); ++it) {
        if (!it->isNamed(L"plugin"))
            continue;
        const wchar_t* guid = it->getAttribute(L"GUID");
        for (const MappedPlugin& mapped : kMapped)
            if (std::wcscmp(guid, mapped.guid) == 0) {
                it->setAttributeBool(L"enabled", this->*mapped.setting);
                break;
            }
    }

    if (!extended_settings.root() || !extended_settings.root()->firstChild())
        extended_settings.addElement(L"extended_settings", L"", L"", true);
    while (CXTreeNode* old = CXTree::findChild(extended_settings.root(), L"plugin_scripts"))
        extended_settings.unlinkNode(old);
    CXTreeNode* top = extended_settings.root()->firstChild();
    extended_settings.mergeTree(scripts, top, true);
    TraceTree(extended_settings);

    read_image_data = verify_html = parse_non_html = parse_javaserverpages = run_spell_check = true;
    return true;
}
