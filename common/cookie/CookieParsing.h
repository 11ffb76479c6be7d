// Set-Cookie lines into cookies, the safety rules for cookie domains, and
// the startup cookies of recorded request headers.
#pragma once

#include "common/cookie/Cookie.h"

#include <vector>

class CUri;

// The cookies of one Set-Cookie line (text after the colon), appended to
// cookies; lines of a type above the highest accepted type, and empty ones,
// give none. Throws the run-time exception for a cookie text without items.
void ParseSetCookieLine(const CStdStr& text, bool setCookie2, const CUri& requestUri, std::vector<TCookie>& cookies);

// Every Set-Cookie and Set-Cookie2 line of a header block, as (text, is2).
std::vector<std::pair<CStdStr, bool>> FindSetCookieLines(const CStdStr& headers);

// False (with a WARNING naming the cookie) when the server's domain attribute
// is no domain of the request host on a label boundary, or a public suffix.
bool IsAcceptableCookieDomain(const TCookie& cookie, const CUri& requestUri);

// Set-Cookie lines ("Set-Cookie: item Path=/; Domain=...; \r\n") for the
// Cookie lines of recorded request headers, for the start URI's host.
CStdStr addStartupCookies(const CStdStr& requestHeaders, const CUri& startUri);
