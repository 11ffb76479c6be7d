// CPrivateWebSession: a web session of its own for the engine's queries (a
// page's source, a web service's answer). It shares nothing with the
// process's web I/O, whose settings and cached connections belong to the scan
// that may be running: no proxy, no realms, no cookies.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <string>

class CUri;

class CPrivateWebSession
{
public:
    struct Options
    {
        int agent = 0;  // the User-Agent choice of the settings
        DWORD connectTimeoutMs = 30000;
        DWORD receiveTimeoutMs = 30000;
        int connectRetries = 5;
        std::size_t maxDownloadSize = 5242880;
    };

    explicit CPrivateWebSession(const Options& options);

    // The body of a 2xx answer to an http or https URI: up to `attempts` tries
    // after failed connections, following up to `redirects` redirections (301
    // and 302). A POST sends the URI's query as a form body.
    bool read(const CUri& uri, bool useGet, int attempts, int redirects, std::string& body);

private:
    // 0 when no answer came; the body of a 2xx, the location of a redirection.
    DWORD request(const CUri& uri, bool useGet, std::string& body, CStdStr& location);

    Options m_options;
    std::string m_userAgentHeader;
};
