#include "xparam/ProxyPage.h"

#include "common/db/ComponentPrefs.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

#include <cwchar>

namespace xparam {

using namespace proxy_id;

namespace {

// The component preferences' "AlwaysOverrideXprm": the proxy of the global
// settings wins over every site's.
bool ProxyLocked()
{
    CComponentPrefs prefs;
    CXTree global;
    if (prefs.getPreferences(3, L"GLOBAL", global) != kvtprefs::kOk)
        return false;
    const CXTreeNode* lock = global.findFirst(L"AlwaysOverrideXprm");
    return lock && std::wcstol(lock->text().c_str(), nullptr, 10) != 0;
}

}  // namespace

CProxyPage::CProxyPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(204, L"Proxy", sheet, params)
{
    auto& c = m_controls;
    c.add(kAddress, ControlKind::Edit, L"&Address");
    c.add(kExceptions, ControlKind::Edit, L"&Exceptions");
    c.add(kUserName, ControlKind::Edit, L"&User name");
    c.add(kPassword, ControlKind::Edit, L"Pass&word");
    c.add(kFromBrowser, ControlKind::Button, L"Get Proxy Information From Default Browser");
    c.add(kHelp, ControlKind::Button, L"He&lp");
    m_locked = ProxyLocked();
}

void CProxyPage::OnInitDialog()
{
    UpdateData(false);
    if (m_locked) {
        for (int id : {kAddress, kExceptions, kUserName, kPassword})
            m_controls.enable(id, false);
        m_controls.show(kFromBrowser, false);
    }
}

bool CProxyPage::DoDataExchange(bool save)
{
    if (m_locked)
        return true;
    CStartupParms2& p = *m_params;
    auto& c = m_controls;
    if (!save) {
        c.setText(kAddress, p.proxy_address);
        c.setText(kExceptions, p.proxy_exceptions);
        c.setText(kUserName, p.proxy_username);
        c.setText(kPassword, p.proxy_password);
        if (hasWindow())
            Activate();
    } else {
        p.proxy_address = c.text(kAddress);
        p.proxy_exceptions = c.text(kExceptions);
        p.proxy_username = c.text(kUserName);
        p.proxy_password = c.text(kPassword);
    }
    return true;
}

void CProxyPage::Activate()
{
    m_browser = RecognizeDefaultBrowser();
    Control& button = m_controls.at(kFromBrowser);
    button.enabled = m_browser.kind != BrowserKind::None;
    button.caption = L"Get Proxy Information From " + m_browser.name;
}

void CProxyPage::ReadFromBrowser()
{
    if (m_browser.kind == BrowserKind::None)
        return;
    CStartupParms2& p = *m_params;
    ProxyValues values{p.proxy_address, p.proxy_exceptions, p.proxy_username, p.proxy_password};
    if (ReadBrowserProxy(m_browser.kind, values)) {
        p.proxy_address = values.address;
        p.proxy_exceptions = values.exceptions;
        p.proxy_username = values.userName;
        p.proxy_password = values.password;
    } else {
        wchar_t text[512];
        std::swprintf(text, 512, L"The proxy settings for %ls could not be located.", m_browser.name.c_str());
        ShowMessage(m_sheet.ui(), text, kMbIconStop);
    }
    UpdateData(false);
}

void CProxyPage::OnCommand(int id, Notify notify)
{
    if (id == kFromBrowser && notify == Notify::Clicked) {
        ReadFromBrowser();
        return;
    }
    CXparamPage::OnCommand(id, notify);
}

}  // namespace xparam
