// FTPFileOps: fetches a remote page, writes an edited text back and deploys
// a site's files. Every call carries its whole connection description and
// uses a client of its own for that one request; between calls the object
// keeps only the passive-mode choice.
#pragma once

#include "ftp/FtpInterfaces.h"
#include "platform/com/ComObject.h"

#include <optional>
#include <string>

class CFtpWininet;

class CFTPFileOps final : public kirva::com::ComObject<kirva::com::NoLateBinding<IFTPFileOps>>
{
public:
#define KIRVA_DETAIL_FTPFILEOPS_DECLARE(name, params, args) HRESULT name params override;
    KIRVA_IFTPFILEOPS(KIRVA_DETAIL_FTPFILEOPS_DECLARE)
#undef KIRVA_DETAIL_FTPFILEOPS_DECLARE

private:
    struct Login
    {
        std::string server, user, password, proxy;
    };
    // The narrow login values; nothing when an enciphered password cannot be read.
    static std::optional<Login> loginOf(const BSTR& server, const BSTR& user, const BSTR& password, LONG encrypted,
                                        const BSTR& proxy);
    bool connect(CFtpWininet& ftp, const Login& login) const;

    int m_nonPassive = 0;
    kirva::com::ModuleLockHolder m_moduleLock;
};

// The FTP settings and browse dialogs' object: not yet available (E_NOTIMPL).
class CFTPInfo final : public kirva::com::ComObject<IFTPInfo>
{
public:
    HRESULT ShowBrowseDialog(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetInitialFtpInfo(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT ShowFtpInfoDialog(BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }

private:
    kirva::com::ModuleLockHolder m_moduleLock;
};

namespace ftp {
// Every backslash becomes a forward slash, in place.
void ReplaceBackslashesStd(std::string& text);
}  // namespace ftp
