#include "common/webio/WebSession.h"

#include "platform/core/TextConv.h"

namespace kirva::webio {

std::string WebSession::proxyFor(const CStdStr& scheme, const CStdStr& host, int port) const
{
    std::lock_guard lock(m_proxyLock);
    if (m_proxy.empty() || m_bypass.bypasses(host, port))
        return {};
    // "http=h:p;https=h2:p2" names a proxy per scheme; a plain "h:p" serves all.
    CStdStr chosen = m_proxy;
    if (m_proxy.find(L'=') != std::wstring::npos) {
        chosen.clear();
        std::vector<CStdStr> entries;
        SplitString(m_proxy, entries, L"; ", true);
        for (const auto& entry : entries) {
            auto eq = entry.find(L'=');
            if (eq != std::wstring::npos && kirva::EqualsNoCase(entry.substr(0, eq), scheme)) {
                chosen = entry.substr(eq + 1);
                break;
            }
        }
        if (chosen.empty())
            return {};
    }
    chosen.Trim();  // a proxy script's answer keeps the blank after "PROXY"
    std::string url = kirva::WideToUtf8(chosen);
    if (url.find("://") == std::string::npos)
        url = "http://" + url;
    return url;
}

}  // namespace kirva::webio
