// The cookie context of an http URI, kept by the process's cookie manager.
#include "common/cookie/CookieManager.h"
#include "common/uri/Uri.h"

void CHttpUri::setCookie(const CStdStr& headerText)
{
    const auto [responseSet, outboundSet] = TCookieManager::getInstance().setCookie(headerText, *this, m_nRequestSetId);
    m_nResponseSetId = responseSet;
    m_nOutboundSetId = outboundSet;
}

void CHttpUri::getCookieHeader(CStdStr& out) const
{
    TCookieManager::getInstance().getCookieHeader(out, m_nRequestSetId, *this);
}

const TCookieSet* CHttpUri::getCookieSet() const { return TCookieManager::getInstance().findCookieSet(m_nResponseSetId); }

void CHttpUri::getCookies(int& sessionCookies, int& persistentCookies) const
{
    int otherSession = 0;
    int otherPersistent = 0;
    TCookieManager::getInstance().getCookies(m_nRequestSetId, *this, sessionCookies, persistentCookies, otherSession,
                                             otherPersistent);
}
