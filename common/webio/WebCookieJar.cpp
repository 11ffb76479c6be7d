#include "common/webio/WebCookieJar.h"

#include "common/cookie/CookieManager.h"
#include "common/uri/Uri.h"

CWebCookieJar& CWebCookieJar::instance()
{
    static CWebCookieJar jar;
    return jar;
}

CStdStr CWebCookieJar::cookieHeader(const CHttpUri& uri)
{
    CStdStr header;
    uri.getCookieHeader(header);
    return header;
}

void CWebCookieJar::applyResponseCookies(CHttpUri& uri, const CStdStr& responseHeaders)
{
    uri.setCookie(responseHeaders);
}

CStdStr CWebCookieJar::describeSetForLog(std::uint32_t setId)
{
    const TCookieSet* set = TCookieManager::getInstance().findCookieSet(setId);
    if (!set)
        return CStdStr();
    CStdStr text;
    for (const auto& cookie : *set)
        text += TCookie::make(cookie->type(), cookie->name(), L"<hidden>", cookie->attributes(), cookie->state())
                    .describe();
    return text;
}
