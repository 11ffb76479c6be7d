// The Proxy page: the HTTP proxy of the scan (address, exceptions, user name,
// password), filled on request from the default browser's settings. A global
// preference can lock it, so that a site's settings cannot change the proxy.
#pragma once

#include "xparam/BrowserProxy.h"
#include "xparam/XparamPage.h"

namespace xparam {

namespace proxy_id {
constexpr int kAddress = 226;
constexpr int kExceptions = 225;
constexpr int kUserName = 227;
constexpr int kPassword = 31;
constexpr int kFromBrowser = 10;
constexpr int kHelp = 9;
}  // namespace proxy_id

class CProxyPage final : public CXparamPage
{
public:
    CProxyPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

    bool locked() const { return m_locked; }
    const DefaultBrowser& browser() const { return m_browser; }

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void Activate();
    void ReadFromBrowser();

    DefaultBrowser m_browser;
    bool m_locked = false;
};

}  // namespace xparam
