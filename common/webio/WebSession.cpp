#include "common/webio/WebSession.h"

#include "platform/core/TextConv.h"

#include <atomic>
#include <cstdint>

namespace kirva::webio {

namespace {

// Raised by every change of any session's route, so a new session never
// matches what a thread remembers of an old one.
std::atomic<std::uint64_t> g_routeVersion{0};

struct RememberedRoute
{
    std::uint64_t version = ~std::uint64_t(0);
    std::shared_ptr<const WebSession::ProxyRoute> route;
};
thread_local RememberedRoute t_route;

}  // namespace

void WebSession::setProxy(const CStdStr& proxy, const CStdStr& bypass)
{
    auto route = std::make_shared<ProxyRoute>(ProxyRoute{proxy, ProxyBypass(bypass)});
    std::lock_guard lock(m_proxyLock);
    m_route = std::move(route);
    g_routeVersion.fetch_add(1);
}

const WebSession::ProxyRoute& WebSession::route() const
{
    if (t_route.version != g_routeVersion.load()) {
        std::lock_guard lock(m_proxyLock);
        t_route = {g_routeVersion.load(), m_route};
    }
    return *t_route.route;
}

std::string WebSession::proxyFor(const CStdStr& scheme, const CStdStr& host, int port) const
{
    const ProxyRoute& route = this->route();
    const CStdStr& proxy = route.proxy;
    if (proxy.empty() || route.bypass.bypasses(host, port))
        return {};
    // "http=h:p;https=h2:p2" names a proxy per scheme; a plain "h:p" serves all.
    CStdStr chosen = proxy;
    if (proxy.find(L'=') != std::wstring::npos) {
        chosen.clear();
        std::vector<CStdStr> entries;
        SplitString(proxy, entries, L"; ", true);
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
