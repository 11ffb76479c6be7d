// The web I/O's session (what InternetOpen set up) and the module's shared
// state, as the request operations see them.
#pragma once

#include "common/webio/NameCache.h"
#include "common/webio/ProxyBypass.h"
#include "common/webio/WebIO.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace kirva::webio {

struct WebSession
{
    CWebIOSettings settings;
    CStdStr userAgent;
    // What each request sends of the settings, converted once.
    std::string userAgentHeader;  // "User-Agent: ..." or "" without a user agent
    std::string proxyUser, proxyPassword;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds sendTimeout{30000};  // requests are small: the receive time-out covers them
    std::chrono::milliseconds receiveTimeout{30000};
    int connectRetries = 5;
    CStdStr siteAuthority;  // lower case, from the site root
    // The host names of every channel of the session; each channel holds it too.
    std::shared_ptr<CNameCache> names = std::make_shared<CNameCache>();

    struct ProxyRoute
    {
        CStdStr proxy;
        ProxyBypass bypass;
    };

    // The proxy may change while requests run (detected on the fly).
    void setProxy(const CStdStr& proxy, const CStdStr& bypass);
    // The proxy URL for a request to host:port over scheme, or "" to go direct.
    std::string proxyFor(const CStdStr& scheme, const CStdStr& host, int port) const;

private:
    // The route as the calling thread last took it, taken again (under the
    // lock) only after a change; valid until the thread's next call.
    const ProxyRoute& route() const;

    mutable std::mutex m_proxyLock;
    std::shared_ptr<const ProxyRoute> m_route = std::make_shared<ProxyRoute>();
};

// The user-agent format of a settings choice ("%s" takes the system's
// version text); "" for none.
const wchar_t* UserAgentFormat(int agent);

// Null while the web I/O is not initialised.
WebSession* Session();
IWebCookieJar* CookieJar();

// A connection's idle channel (a new one when none is idle), and the end of a
// request on it: its channel back to the idle ones, one active request less.
std::unique_ptr<WebChannel> TakeChannel(ConnectionInfo& connection);
void ReleaseConnection(ConnectionInfo& connection, std::unique_ptr<WebChannel> channel);

}  // namespace kirva::webio
