// The dialogs and the FTP objects the site's file operations reach. The
// windows (or, until they exist, scripted fakes) implement them; the document
// holds only these interfaces.
#pragma once

#include "ftp/FtpInterfaces.h"
#include "platform/com/ComObject.h"

#include <string>
#include <vector>

namespace kirva::desktop {

// What the "Lenvix" dialog is filled with before it is shown.
struct LenvixRequest
{
    int affectedFiles = 0;
    int mode = 0;  // 0 move or rename, 1 delete, 2 copy
    int affectedLinks = 0;
    bool placeholdersAllowed = false;
    std::string details;
};

// Bits of the Lenvix dialog's answer (0: Cancel).
constexpr int kLenvixRepair = 1;
constexpr int kLenvixNoRepair = 2;
constexpr int kLenvixPlaceholder = 4;

class ILenvixDialog
{
public:
    virtual ~ILenvixDialog() = default;
    virtual int Run(const LenvixRequest& request) = 0;
};

// "Confirm Undo": 1 Yes, 2 No.
class IConfirmUndoDialog
{
public:
    virtual ~IConfirmUndoDialog() = default;
    virtual int Ask(const std::string& question, const std::string& description) = 0;
};

// Replace confirmation answers.
constexpr int kReplaceYes = 1;
constexpr int kReplaceNo = 2;
constexpr int kReplaceCancel = 3;
constexpr int kReplaceYesToAll = 4;

class IConfirmReplaceDialog
{
public:
    virtual ~IConfirmReplaceDialog() = default;
    virtual int Ask(const std::string& newPath, const std::string& existingPath) = 0;
};

// "Unable to Read Files": a caption and the files that failed, with OK.
class IUnableToReadDialog
{
public:
    virtual ~IUnableToReadDialog() = default;
    virtual void Show(const std::string& caption, const std::string& text) = 0;
};

// "Manage Orphans": 1 Apply, after which `ignored` holds the adopted list's
// texts in list order.
class IManageOrphansDialog
{
public:
    virtual ~IManageOrphansDialog() = default;
    virtual int Run(const std::vector<std::string>& orphans, const std::vector<std::string>& adopted,
                    std::vector<std::string>& ignored) = 0;
};

// "Deploy Files to Server": 1 OK.
class IDeployDialog
{
public:
    virtual ~IDeployDialog() = default;
    virtual int Run(int files, const std::string& server) = 0;
};

// What went wrong in a transfer: the files that failed, or the FTP module's
// error; `text` is the short account Show is given.
struct TransferFailure
{
    bool connectFailed = false;
    int failedFiles = 0;
    std::string failedList;  // one path per line, "\r\n" after each
    bool hasError = false;
    int errorCode = 0;
    std::string errorText;
    std::string text;
};

// "Failure to transfer file": 1 FTP Info, 2 Cancel.
class ITransferFailureDialog
{
public:
    virtual ~ITransferFailureDialog() = default;
    virtual int Show(const std::string& text) = 0;
    // The whole account; a dialog that shows only a text gets `text`.
    virtual int ShowFailure(const TransferFailure& failure) { return Show(failure.text); }
};

// "Fix Link": 1 and the URL the user entered in `url`, or 2.
class IFixLinkDialog
{
public:
    virtual ~IFixLinkDialog() = default;
    virtual int Ask(std::string& url) = 0;
};

// "Replace Links": 1 the current link, 2 the current page, 4 the site, 0 Cancel.
struct ReplaceLinksRequest
{
    std::string oldLink;
    std::string newLink;
    int pageLinks = 0;
    int siteLinks = 0;
    int siteFiles = 0;
    bool noSite = false;
};

class IReplaceLinksDialog
{
public:
    virtual ~IReplaceLinksDialog() = default;
    virtual int Run(const ReplaceLinksRequest& request) = 0;
};

// Creates the FTP module's objects, one per transfer.
class IFtpObjects
{
public:
    virtual ~IFtpObjects() = default;
    virtual HRESULT CreateFileOps(kirva::com::ComPtr<IFTPFileOps>& object) = 0;
    virtual HRESULT CreateInfo(kirva::com::ComPtr<IFTPInfo>& object) = 0;
    // What GetFile and PutFiles hand back (null is allowed).
    virtual void FreeBytes(BYTE* bytes) = 0;
    virtual void FreeStrings(BSTR* strings, LONG count) = 0;
};

// The real objects, by their ProgIDs through the object runtime.
class ProgIdFtpObjects final : public IFtpObjects
{
public:
    HRESULT CreateFileOps(kirva::com::ComPtr<IFTPFileOps>& object) override;
    HRESULT CreateInfo(kirva::com::ComPtr<IFTPInfo>& object) override;
    void FreeBytes(BYTE* bytes) override;
    void FreeStrings(BSTR* strings, LONG count) override;
};

struct FileOpsPorts
{
    ILenvixDialog* lenvix = nullptr;
    IConfirmUndoDialog* confirmUndo = nullptr;
    IConfirmReplaceDialog* confirmReplace = nullptr;
    IUnableToReadDialog* unableToRead = nullptr;
    IManageOrphansDialog* orphans = nullptr;
    IDeployDialog* deploy = nullptr;
    ITransferFailureDialog* transferFailure = nullptr;
    IFtpObjects* ftp = nullptr;
    IFixLinkDialog* fixLink = nullptr;
    IReplaceLinksDialog* replaceLinks = nullptr;
};

}  // namespace kirva::desktop
