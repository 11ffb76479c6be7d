#include "desktop/ScanScript.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <cwchar>

namespace kirva::desktop {

namespace {

// An attribute's text; null when the element lacks it.
const CStdStr* Attribute(const CXTreeNode& node, const wchar_t* name)
{
    for (const auto& [key, value] : node.attributes())
        if (key == name)
            return &value;
    return nullptr;
}

// A flag attribute: its default when missing or empty, else "not zero".
bool Flag(const CXTreeNode& node, const wchar_t* name, bool fallback)
{
    const CStdStr* value = Attribute(node, name);
    if (!value || value->empty())
        return fallback;
    return std::wcstol(value->c_str(), nullptr, 10) != 0;
}

int ReportType(const CXTreeNode& report)
{
    const CStdStr* value = Attribute(report, L"type");
    const long type = value ? std::wcstol(value->c_str(), nullptr, 10) : 0;
    switch (type) {
    case 1: return 1;
    case 3: return 4;
    default: return 2;
    }
}

}  // namespace

bool KVTLScanScript::Read(const std::string& path)
{
    CXTree tree;
    if (!tree.LoadXTreeFromFile(AnsiToWide(path).c_str()))
        return false;
    const CXTreeNode* root = tree.findFirst(L"kvtlight_script");
    if (!root)
        root = tree.findFirst(L"scan_script");
    if (!root)
        return false;
    showReport = Flag(*root, L"showreport", false);
    shutdown = Flag(*root, L"shutdown", true);

    const wchar_t* entryName = tree.findFirst(L"kvtlight_script_entry") ? L"kvtlight_script_entry"
                                                                         : L"scan_script_entry";
    for (CXTreeNode* node = tree.findFirst(entryName); node; node = tree.findNext()) {
        ScanScriptEntry entry;
        for (const CXTreeNode* child = node->firstChild(); child; child = child->nextSibling()) {
            if (child->isNamed(L"xprm") || child->isNamed(L"sprm"))
                entry.settingsFile = WideToAnsi(child->text());
            else if (child->isNamed(L"map"))
                entry.siteMapFile = WideToAnsi(child->text());
            else if (child->isNamed(L"report")) {
                entry.reportFile = WideToAnsi(child->text());
                entry.reportType = ReportType(*child);
            }
        }
        if (entry.settingsFile.empty()) {
            CKirvaRunTime::Error(L"No xprm file to run, ignoring script entry.");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace kirva::desktop
