#include "desktop/files/DeployDialogs.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"

namespace kirva::desktop {

namespace {

constexpr const char* kApp = "KIRVA Vantrel";
constexpr const char* kChooseFtpInfo =
    "%s\r\n\r\nTo change the FTP information, choose the FTP Info button below.  Otherwise choose Cancel.";
constexpr const char* kConnectionProblem = "%sThere was a problem with the connection to the server.";
constexpr std::size_t kMaxJoined = 260;

}  // namespace

void CDeployDlg::SetFileCount(int files)
{
    m_countText = files < 2 ? std::string("You have selected 1 file for deployment.\r\n")
                            : kirva::fmt::Narrow("You have selected %i files for deployment.\r\n", files);
}

void CDeployDlg::UpdateServerText()
{
    const std::string server = m_site ? m_site->Server() : std::string();
    if (server.empty()) {
        m_okEnabled = false;
        m_serverText = kNoSite;
        return;
    }
    m_okEnabled = true;
    std::string folder = m_site->Folder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string joined = server;
    if (joined.back() != '\\' && joined.back() != '/')
        joined += '\\';
    joined += folder;
    if (joined.size() > kMaxJoined)
        joined.resize(kMaxJoined);
    m_serverText = kirva::fmt::Narrow(
        "The selected file(s) will be deployed to the site:\r\n\r\n%s\r\n\r\nClick 'OK' to begin deploying files to "
        "the server, or 'Cancel' to cancel the deployment.",
        joined);
}

void CDeployDlg::OnConfigure()
{
    if (!m_site) {
        CKirvaRunTime::Error(L"KVTLDoc::Deploy() - Startup Parameters not available");
        return;
    }
    if (m_site->Configure() == 1)
        UpdateServerText();
}

std::string CTransferFailureDlg::ErrorDescription() const
{
    if (!m_pError)
        return std::string();
    std::string prefix;
    std::string reason;
    if (m_bConnectFailed) {
        prefix = kirva::fmt::Narrow("%s could not connect to the server.\r\n\r\n", kApp);
    } else {
        // "file - reason": the file less the blank before the dash, the
        // reason from after the blank that follows it.
        const std::string& text = m_pError->text;
        const std::size_t dash = text.find('-');
        std::string file = text;
        if (dash != std::string::npos) {
            file = text.substr(0, dash == 0 ? 0 : dash - 1);
            reason = dash + 2 <= text.size() ? text.substr(dash + 2) : std::string();
        }
        prefix = kirva::fmt::Narrow("%s could not deploy the file:\r\n\r\n%s\r\n\r\n", kApp, file);
    }
    switch (m_pError->code) {
    case 32: return kirva::fmt::Narrow("%s%s", prefix, reason);
    case 33:
    case 34: return kirva::fmt::Narrow(kConnectionProblem, prefix);
    case 36: return kirva::fmt::Narrow("%sThe URL was not valid.", prefix);
    case 40: return kirva::fmt::Narrow("%sThe operation timed out.", prefix);
    case 43:
    case 44:
    case 48: return kirva::fmt::Narrow("%sUnable to login to server.", prefix);
    case 64:
        return kirva::fmt::Narrow(
            "%s was unable to read %s from the server.\r\n\r\nIt is possible that this is because you have specified "
            "the default page name incorrectly for this site.  If this is the case, you will have to reload the "
            "site, and enter the correct default page name.\r\n\r\nIt is also possible that the information you "
            "provided for connecting to your FTP server is incorrect.",
            kApp, m_pError->text);
    default:
        // The text of an unknown error stands where the files would.
        return kirva::fmt::Narrow(
            "%s encountered an error while deploying the following files to the server:\n\n%s\n  Please make sure "
            "that there are no problems with the server, or your connection to it, and try again.",
            kApp, m_pError->text);
    }
}

void CTransferFailureDlg::OnInitDialog()
{
    if (m_pError) {
        m_message = kirva::fmt::Narrow(kChooseFtpInfo, ErrorDescription());
    } else if (m_nFailedFiles > 0 && !m_strFailedFiles.empty()) {
        const std::string files = kirva::fmt::Narrow(
            "%s encountered an error while deploying the following %i files to the server:\r\n\r\n%s\r\n  Please make "
            "sure that there are no problems with the server, or your connection to it, and try again.",
            kApp, m_nFailedFiles, m_strFailedFiles);
        m_message = kirva::fmt::Narrow(kChooseFtpInfo, files);
    } else {
        // Nothing to name but the connection.
        const std::string prefix =
            m_bConnectFailed ? kirva::fmt::Narrow("%s could not connect to the server.\r\n\r\n", kApp) : std::string();
        m_message = kirva::fmt::Narrow(kConnectionProblem, prefix);
    }
}

}  // namespace kirva::desktop
