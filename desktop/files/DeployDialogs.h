// The deployment dialogs: "Deploy Files to Server" (322) shows what will be
// sent where and lets the user change the FTP settings first; "Failure to
// transfer file" (324) explains a failed transfer and offers those settings.
#pragma once

#include <string>

namespace kirva::desktop {

// What the deployment dialog reads of the document's FTP settings.
class IDeploySite
{
public:
    virtual ~IDeploySite() = default;
    virtual std::string Server() const = 0;
    virtual std::string Folder() const = 0;
    // The FTP settings dialog: 1 when the settings were changed.
    virtual int Configure() = 0;
};

class CDeployDlg
{
public:
    enum Control : int { kIdOk = 1, kIdCancel = 2, kIdServer = 5, kIdCount = 6, kIdConfigure = 1004, kIdHelp = 57670 };
    static constexpr const char* kCaption = "Deploy Files to Server";
    static constexpr const char* kNoSite =
        "You do not have a deployment site configured for file transfer.  Please click on the 'Configure' button "
        "below and configure your deployment site.";

    // `site` null: no document (Configure only logs).
    explicit CDeployDlg(IDeploySite* site) : m_site(site) {}
    void SetFileCount(int files);
    void OnInitDialog() { UpdateServerText(); }
    // "&Configure": the settings dialog; the server text follows a change.
    void OnConfigure();

    const std::string& CountText() const { return m_countText; }
    const std::string& ServerText() const { return m_serverText; }
    bool OkEnabled() const { return m_okEnabled; }
    static int OnOK() { return kIdOk; }
    static int OnCancel() { return kIdCancel; }

private:
    void UpdateServerText();

    IDeploySite* m_site;
    std::string m_countText;
    std::string m_serverText;
    bool m_okEnabled = false;
};

// The FTP module's error of a failed transfer.
struct CError
{
    int code = 0;
    std::string text;
};

class CTransferFailureDlg
{
public:
    enum Control : int { kIdFtpInfo = 1, kIdCancel = 2, kIdText = 5 };
    static constexpr const char* kCaption = "Failure to transfer file";

    const CError* m_pError = nullptr;
    bool m_bConnectFailed = false;
    int m_nFailedFiles = 0;
    std::string m_strFailedFiles;  // one path per line, "\r\n" after each

    void OnInitDialog();
    const std::string& Message() const { return m_message; }
    // The error's own account: the prefix, then the text for its code.
    std::string ErrorDescription() const;
    static int OnFtpInfo() { return kIdFtpInfo; }
    static int OnCancel() { return kIdCancel; }

private:
    std::string m_message;
};

}  // namespace kirva::desktop
