#include "common/db/PrefConnString.h"

#include "common/db/ComponentPrefs.h"
#include "common/xtree/XTree.h"

namespace {

CStdStr FirstText(CXTree& tree, const wchar_t* name)
{
    const CXTreeNode* node = tree.findFirst(name);
    return node ? node->text() : CStdStr();
}

}  // namespace

void CPrefConnString::readSettings()
{
    static constexpr const wchar_t* kCatalogElements[] = {
        L"ScanDbCatalogName", L"ScanDbCatalogName2", L"PemvoltDbCatalogName"};
    if (m_kind < kScans || m_kind > kSiteDetector) {
        m_connectionString.clear();
        return;
    }
    CStdStr text;
    if (CComponentPrefs().getPreferences(3, L"GLOBAL", text) != kvtprefs::kOk)
        return;
    // The back end (and port) stay settings of the installation's key.
    readBackEnd();
    CXTree tree;
    tree.parse(text);
    m_catalog = FirstText(tree, kCatalogElements[m_kind - 1]);
    m_machine = FirstText(tree, L"ScanDbMachineName");
    // The local preferences file of a program without the database names no
    // scans catalog (its section cannot be written either): the catalog of
    // the connection key, the user's own SQLite file by default, takes its place.
    if (kvtprefs::noDatabase() && m_kind != kSiteDetector && m_catalog.empty() && m_machine.empty()) {
        CConnString::readSettings();
        return;
    }
    compose(true);
}
