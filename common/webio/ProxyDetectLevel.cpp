#include "common/webio/ProxyDetectLevel.h"

#include "common/db/ComponentPrefs.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"

namespace kirva::webio {

std::optional<int> ReadProxyDetectLevel()
{
    constexpr long kScannerSettings = 11;
    CComponentPrefs prefs;
    HRESULT error = S_OK;
    if (!prefs.canConnect(error))
        return 1;
    CStdStr text;
    if (prefs.getPreferences(kScannerSettings, L"GLOBAL", text) != kvtprefs::kOk)
        return std::nullopt;
    CXTree tree;
    tree.parse(text);
    const CXTreeNode* level = tree.findFirst(L"proxy_detect_level");
    return level ? level->asInt() : 1;
}

}  // namespace kirva::webio
