// The FTP page: the account the site is published to (server, user name,
// password, starting folder), whose folder the FTP module's browse dialog can
// pick on the server. The password stays clear text only while the sheet runs.
#pragma once

#include "xparam/XparamPage.h"

namespace xparam {

namespace ftp_id {
constexpr int kServer = 289;
constexpr int kUserName = 214;
constexpr int kPassword = 292;
constexpr int kStartingPath = 290;
constexpr int kBrowse = 291;
constexpr int kClear = 293;
constexpr int kHelp = 9;
}  // namespace ftp_id

class CFtpPage final : public CXparamPage
{
public:
    CFtpPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

protected:
    bool DoDataExchange(bool save) override;

private:
    void OnBrowse();
    void OnClear();
};

}  // namespace xparam
