// The document's node queries, which the page-link view asks.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "desktop/VantrelDoc.h"

namespace kirva::desktop {

std::vector<tagPageViewInfo> KVTLDoc::GetNodesForURI(int type, const std::wstring& key)
{
    std::vector<tagPageViewInfo> nodes;
    if (!m_pScanner)
        return nodes;
    const HRESULT hr = m_pScanner->GetNodesForURI(type, key, nodes);
    // A key with a fragment the engine does not know answers S_FALSE: no nodes.
    if (hr == S_FALSE) {
        nodes.clear();
    } else if (FAILED(hr)) {
        CKirvaRunTime::Fatal(L"GetNodesForURI() failed:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
        nodes.clear();
    }
    return nodes;
}

std::optional<tagPageViewInfo> KVTLDoc::GetIndividualNodeInfo(const std::wstring& key)
{
    tagPageViewInfo node;
    const HRESULT hr = m_pScanner ? m_pScanner->GetIndividualNodeInfo(key, node) : E_POINTER;
    if (FAILED(hr)) {
        CKirvaRunTime::Fatal(L"GetIndividualNodeInfo for %s failed,node does not exist.\n%s", key,
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
        return std::nullopt;
    }
    return node;
}

std::wstring KVTLDoc::NodeKeyOf(const std::wstring& url) const
{
    const auto uri = createURIObject(url, L"", !m_params.case_sensitive, false, 0);
    if (!uri || !uri->isValid())
        return {};
    return uri->key();
}

}  // namespace kirva::desktop
