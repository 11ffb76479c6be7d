#include "xparam/FtpPage.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "ftp/FtpInterfaces.h"
#include "platform/com/Com.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

namespace xparam {

using namespace ftp_id;

CFtpPage::CFtpPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(217, L"FTP", sheet, params)
{
    auto& c = m_controls;
    c.add(kServer, ControlKind::Edit, L"FTP &server");
    c.add(kUserName, ControlKind::Edit, L"&User name");
    c.add(kPassword, ControlKind::Edit, L"&Password");
    c.add(kStartingPath, ControlKind::Edit, L"Starting p&ath");
    c.add(kBrowse, ControlKind::Button, L"Br&owse...");
    c.add(kClear, ControlKind::Button, L"&Clear");
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

bool CFtpPage::DoDataExchange(bool save)
{
    CStartupParms2& p = *m_params;
    auto& c = m_controls;
    if (!save) {
        if (p.ftp_strting_path.empty())
            p.ftp_strting_path = L"/";
        c.setText(kServer, p.ftp_server);
        c.setText(kUserName, p.ftp_username);
        c.setText(kPassword, p.ftp_password);
        c.setText(kStartingPath, p.ftp_strting_path);
        return true;
    }
    p.ftp_server = c.text(kServer);
    p.ftp_username = c.text(kUserName);
    p.ftp_password = c.text(kPassword);
    p.ftp_strting_path = c.text(kStartingPath);
    return true;
}

void CFtpPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kBrowse:
        OnBrowse();
        break;
    case kClear:
        OnClear();
        break;
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

void CFtpPage::OnBrowse()
{
    UpdateData(true);
    CStartupParms2& p = *m_params;
    BSTR server = p.ftp_server;
    BSTR user = p.ftp_username;
    BSTR password = p.ftp_password;
    BSTR path = p.ftp_strting_path;

    kirva::com::ComPtr<IFTPInfo> info;
    HRESULT hr = kirva::com::CreateInstance(ftp_identity::kInfoClassId, CLSCTX_INPROC_SERVER, info);
    if (FAILED(hr) || !info) {
        if (SUCCEEDED(hr))
            hr = E_NOINTERFACE;
        const CStdStr reason = CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr));
        CKirvaRunTime::Fatal(L"Failed to load FTP object:\n%s", reason);
        ShowMessage(m_sheet.ui(), L"Failed to load FTP object:\n" + reason, kMbIconStop);
        return;
    }
    hr = info->ShowBrowseDialog(server, user, password, &path);
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"ShowBrowseDlg failed:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
    } else {
        p.ftp_strting_path = path;
        UpdateData(false);
    }
}

void CFtpPage::OnClear()
{
    CStartupParms2& p = *m_params;
    for (int id : {kServer, kUserName, kPassword, kStartingPath})
        m_controls.setText(id, L"");
    p.ftp_server.clear();
    p.ftp_username.clear();
    p.ftp_password.clear();
    p.ftp_strting_path.clear();
    UpdateData(true);
}

}  // namespace xparam
