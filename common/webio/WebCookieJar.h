// The cookie jar of the web I/O while session handling is on: the Cookie
// header of a request comes from the URI's request set, and the Set-Cookie
// lines of a response become the URI's response and outbound sets, both kept
// by the process's cookie manager.
#pragma once

#include "common/webio/WebIO.h"

class CWebCookieJar : public IWebCookieJar
{
public:
    // The jar every request uses unless a process set another one.
    static CWebCookieJar& instance();

    CStdStr cookieHeader(const CHttpUri& uri) override;
    void applyResponseCookies(CHttpUri& uri, const CStdStr& responseHeaders) override;
    CStdStr describeSetForLog(std::uint32_t setId) override;
};
