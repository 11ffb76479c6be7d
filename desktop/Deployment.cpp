// Deployment marks, the transfers through the FTP module (deploying the
// marked files, fetching a remote page into a private copy, uploading an
// edited one), orphan management and rechecks.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTag.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ProgramPaths.h"
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "desktop/files/FileManager.h"
#include "platform/com/Com.h"
#include "platform/com/TaskMemory.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace kirva::desktop {

namespace {

constexpr UINT kMbOkCancel = 0x1;
constexpr UINT kMbIconQuestion = 0x20;
constexpr int kOrphansReport = 32822;
constexpr const char* kNeedFtpServer =
    "In order to edit a remote file, you need to have an FTP server that mirrors your HTTP server.  Do you wish to "
    "provide the server name, user name and password for the FTP server so that you may edit this file?\n";
constexpr const char* kNotAFile = "Please select another item, this entry does not resolve to an actual file.";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A remote path below the FTP start folder: its segments joined by single
// slashes. False for an absolute path or one that climbs out with "..".
bool NormaliseRemoteRelative(const std::string& text, std::string& out)
{
    std::string path = text;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() == '/')
        return false;
    out.clear();
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string segment = path.substr(at, slash - at);
        if (segment == "..")
            return false;
        if (!segment.empty() && segment != ".") {
            if (!out.empty())
                out += '/';
            out += segment;
        }
        at = slash + 1;
    }
    return true;
}

// The start folder and a relative path with exactly one "/" between them.
std::string JoinRemote(std::string start, const std::string& relative)
{
    while (!start.empty() && start.back() == '/')
        start.pop_back();
    if (relative.empty())
        return start.empty() ? std::string("/") : start + "/";
    return start + "/" + relative;
}

// A deployed file's name, compared on both sides of PutFiles: its path below
// the site root without a leading separator.
std::string RootRelative(std::string path, const std::string& root)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!root.empty() && Lower(path).compare(0, root.size(), Lower(root)) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/' || root.back() == '/'))
        path.erase(0, root.size());
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

// The last segment of a URL or path, its query kept (so that it is refused).
std::string FileNameOf(const std::string& url)
{
    const std::size_t query = url.find('?');
    const std::size_t slash = url.rfind('/', query == std::string::npos ? std::string::npos : query);
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

HRESULT ProgIdFtpObjects::CreateFileOps(kirva::com::ComPtr<IFTPFileOps>& object)
{
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(ftp_identity::kFileOpsVersionIndependentProgId, &clsid);
    return FAILED(hr) ? hr : kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, object);
}

HRESULT ProgIdFtpObjects::CreateInfo(kirva::com::ComPtr<IFTPInfo>& object)
{
    CLSID clsid;
    const HRESULT hr = CLSIDFromProgID(ftp_identity::kInfoVersionIndependentProgId, &clsid);
    return FAILED(hr) ? hr : kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, object);
}

void ProgIdFtpObjects::FreeBytes(BYTE* bytes) { CoTaskMemFree(bytes); }

void ProgIdFtpObjects::FreeStrings(BSTR* strings, LONG count)
{
    if (strings)
        CoTaskMemFreeBstrs(strings, static_cast<std::size_t>(std::max<LONG>(count, 0)));
}

// ---- marks ----

void KVTLDoc::MarkTree(const std::string& url, bool on)
{
    TreeItem* item = m_pTreeView ? m_pTreeView->TreeViewSearch(url) : nullptr;
    if (!item || item->IsPlaceholder())
        return;
    if (item->IsFolder()) {
        m_pTreeView->ExpandItem(*item);
        std::vector<std::string> children;
        for (const auto& child : item->children)
            if (!child->IsPlaceholder())
                children.push_back(m_pTreeView->GetUrlFromTreeItem(*child));
        for (const std::string& child : children)
            MarkForDeployment(child, on);
        m_pTreeView->SetItemImages(*item, on ? kImgFolderMarked : kImgFolder, on ? kImgFolderMarkedOpen : kImgFolderOpen);
    } else {
        m_pTreeView->SetItemImages(*item, on ? kImgFileMarked : kImgFile, on ? kImgFileMarked : kImgFile);
    }
}

// ---- FTP settings ----

int KVTLDoc::Deploy()
{
    kirva::com::ComPtr<IFTPInfo> info;
    const HRESULT hr = m_ports.fileOps && m_ports.fileOps->ftp ? m_ports.fileOps->ftp->CreateInfo(info) : E_NOINTERFACE;
    if (FAILED(hr) || !info) {
        CKirvaRunTime::Error(L"KVTLDoc::Deploy() - Could not instantiate IFTPInfo - return code %xH",
                             static_cast<unsigned>(hr));
        return 2;
    }
    BSTR server = AnsiToWide(m_ftp.server), user = AnsiToWide(m_ftp.user), password = AnsiToWide(m_ftp.password),
         start = AnsiToWide(m_ftp.startPath);
    const HRESULT result = info->ShowFtpInfoDialog(&server, &user, &password, &start);
    if (result == 1) {
        m_ftp.server = WideToAnsi(server);
        m_ftp.user = WideToAnsi(user);
        m_ftp.password = WideToAnsi(password);
        m_ftp.startPath = WideToAnsi(start);
    }
    std::fill(password.begin(), password.end(), L'\0');
    return static_cast<int>(result);
}

bool KVTLDoc::EnsureFtpServer()
{
    if (m_ftp.server.empty() && m_ports.messageBox &&
        m_ports.messageBox->Show(kNeedFtpServer, kMbYesNo | kMbIconInformation) == kIdYes)
        Deploy();
    return !m_ftp.server.empty();
}

// ---- deployment ----

void KVTLDoc::OnDeploySite()
{
    IFtpObjects* ftp = m_ports.fileOps ? m_ports.fileOps->ftp : nullptr;
    for (bool again = true; again;) {
        again = false;
        if (m_deployMarks.empty()) {
            Message("There are no files on the site that are marked for deployment.", kMbOk | kMbIconInformation);
            return;
        }
        std::string root = SiteRootFolder();
        if (root.size() > 3 && root.back() == '/')
            root.pop_back();
        const std::string lowerRoot = Lower(root);
        // Each marked file by the name it is sent under (root-relative).
        std::vector<std::pair<std::string, std::string>> sent;
        for (const std::string& mark : m_deployMarks) {
            // A mark of a site without case is lowered: the file is sent as it is spelt.
            const std::string local = LocalPathOf(mark);
            std::error_code ec;
            if (std::filesystem::is_directory(local, ec))
                continue;  // a folder's files are marked one by one
            // The part after the root keeps its leading "/": the FTP module
            // takes the folder of a name up to its last separator.
            std::string name = local;
            const std::size_t at = lowerRoot.empty() ? std::string::npos : Lower(local).find(lowerRoot);
            if (at != std::string::npos)
                name = local.substr(at + root.size());
            sent.emplace_back(mark, name);
        }
        const int count = static_cast<int>(sent.size());
        IDeployDialog* dialog = m_ports.fileOps ? m_ports.fileOps->deploy : nullptr;
        if (!dialog || dialog->Run(count, m_ftp.server) != 1)
            return;
        std::vector<BSTR> names;
        for (auto& entry : sent) {
            names.push_back(AnsiToWide(entry.second));
            entry.second = RootRelative(entry.second, root);
        }
        std::set<std::string> failed;
        bool callFailed = true;
        kirva::com::ComPtr<IFTPFileOps> ops;
        if (ftp && SUCCEEDED(ftp->CreateFileOps(ops)) && ops) {
            LONG size = static_cast<LONG>(names.size());
            BSTR* failures = nullptr;
            const HRESULT hr = ops->PutFiles(AnsiToWide(m_ftp.server), AnsiToWide(m_ftp.user),
                                             AnsiToWide(m_ftp.password), 0, BSTR(), AnsiToWide(m_ftp.startPath),
                                             AnsiToWide(root), &size, names.data(), &failures);
            callFailed = FAILED(hr);
            // The module names a failure by its local path or by the name sent.
            for (LONG i = 0; failures && i < size; ++i)
                failed.insert(RootRelative(BstrBytes(failures[i]), root));
            ftp->FreeStrings(failures, size);
        }
        // A call that failed as a whole moved nothing that can be told apart.
        if (callFailed)
            for (const auto& entry : sent)
                failed.insert(entry.second);
        if (!failed.empty()) {
            TransferFailure account;
            account.connectFailed = callFailed;
            for (const auto& entry : sent)
                if (failed.count(entry.second)) {
                    account.failedList += entry.second + "\r\n";
                    ++account.failedFiles;
                }
            account.text = account.failedList;
            ITransferFailureDialog* failure = m_ports.fileOps ? m_ports.fileOps->transferFailure : nullptr;
            if (failure && failure->ShowFailure(account) == 1) {
                Deploy();
                again = true;
            }
        } else {
            Message("Deployment Successful.", kMbOk | kMbIconInformation);
        }
        // Only the files that failed stay marked, compared by the names sent.
        std::vector<std::string> clear;
        for (const auto& entry : sent)
            if (!failed.count(entry.second))
                clear.push_back(entry.first);
        for (const std::string& mark : m_deployMarks) {
            std::error_code ec;
            if (!std::filesystem::is_directory(LocalPathOf(mark), ec))
                continue;
            const bool holdsFailure = std::any_of(sent.begin(), sent.end(), [&](const auto& entry) {
                return failed.count(entry.second) && entry.first.compare(0, mark.size() + 1, mark + "/") == 0;
            });
            if (!holdsFailure)
                clear.push_back(mark);
        }
        for (const std::string& mark : clear)
            MarkForDeployment(mark, false);
        UpdateAllViews(7);
    }
}

// ---- remote files ----

bool KVTLDoc::FetchSelectedFileByFtp(std::string& bytes)
{
    bytes.clear();
    IFtpObjects* ftp = m_ports.fileOps ? m_ports.fileOps->ftp : nullptr;
    for (;;) {
        const std::string url = SelectedUrl();
        const std::string name = FileNameOf(url);
        if (name.empty() || name.find_first_of("#|<>?*:/\\\"") != std::string::npos) {
            Message(kNotAFile, kMbOk | kMbIconExclamation);
            return false;
        }
        const std::string siteRoot = m_siteRoot.substr(0, m_siteRoot.rfind('/') + 1);
        std::string relative;
        // Only a true prefix names a path below the FTP root.
        if (siteRoot.empty() || url.compare(0, siteRoot.size(), siteRoot) != 0 ||
            !NormaliseRemoteRelative(url.substr(siteRoot.size()), relative)) {
            CKirvaRunTime::Warning(kCatG01, L"KVTLDoc::FetchSelectedFileByFtp() refused a path outside the site: %s", url);
            Message(kNotAFile, kMbOk | kMbIconExclamation);
            return false;
        }
        const std::string remote = JoinRemote(m_ftp.startPath, relative);
        if (m_ftp.server.empty()) {
            if (m_ports.messageBox && m_ports.messageBox->Show(kNeedFtpServer, kMbOkCancel | kMbIconQuestion) == kIdOk &&
                Deploy() == 1)
                continue;
            return false;
        }
        kirva::com::ComPtr<IFTPFileOps> ops;
        const HRESULT created = ftp ? ftp->CreateFileOps(ops) : E_NOINTERFACE;
        if (FAILED(created) || !ops) {
            CKirvaRunTime::Error(
                L"KVTLDoc::GetCurrentSelectedFilePath() - Could not instantiate IFTPFileOps - return code %xH",
                static_cast<unsigned>(created));
            return false;
        }
        BYTE* content = nullptr;
        LONG size = 0;
        const HRESULT hr = ops->GetFile(AnsiToWide(m_ftp.server), AnsiToWide(m_ftp.user), AnsiToWide(m_ftp.password), 0,
                                        AnsiToWide(m_ftp.proxy), AnsiToWide(remote), &content, &size);
        if (SUCCEEDED(hr) && content) {
            bytes.assign(reinterpret_cast<const char*>(content), static_cast<std::size_t>(std::max<LONG>(size, 0)));
            ftp->FreeBytes(content);
            return true;
        }
        ftp->FreeBytes(content);
        ITransferFailureDialog* failure = m_ports.fileOps ? m_ports.fileOps->transferFailure : nullptr;
        TransferFailure account;
        account.hasError = true;
        account.errorCode = 64;
        account.errorText = remote;
        account.text = kirva::fmt::Narrow("Error %d: %s::%s\r\n%s", 64, "IFTPFileOps", "GetFile()", remote);
        if (failure && failure->ShowFailure(account) == 1 && Deploy() == 1)
            continue;
        return false;
    }
}

std::string KVTLDoc::GetCurrentSelectedFilePath()
{
    if (SiteKind() == 2)
        return LocalPathOf(SelectedUrl());
    std::string bytes;
    if (!FetchSelectedFileByFtp(bytes))
        return std::string();
    const std::string temporary = TemporaryFolder();
    if (temporary.empty())
        return std::string();
    const std::string folder = temporary + "/KVT/FTP";
    IFileSystem& fs = m_ports.fileSystem ? *m_ports.fileSystem : SystemFileSystem();
    if (!CreateFolderPath(fs, folder, false, 0700))
        return std::string();
    const std::string name = FileNameOf(SelectedUrl());
    const std::string first = folder + "/" + name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? first : folder + "/" + name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // A name of our own, never a file (or link) someone put there.
    std::string path = first;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    for (int counter = 0; fd < 0 && errno == EEXIST && counter < 10000; ++counter) {
        path = kirva::fmt::Narrow("%s%d%s", stem, counter, extension);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        CKirvaRunTime::Error(L"KVTLDoc::GetCurrentSelectedFilePath() - Unable to create output file '%s'", path);
        return std::string();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = fs.Write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool closed = fs.Close(fd);
    if (written < bytes.size() || !closed) {
        CKirvaRunTime::Error(L"KVTLDoc::GetCurrentSelectedFilePath() - error writing %d elements of size %d to file "
                             L"'%s', only %d elements written",
                             static_cast<int>(bytes.size()), 1, path, static_cast<int>(written));
        // A cut copy would be edited and uploaded over the server's page.
        fs.RemoveFile(path);
        return std::string();
    }
    return path;
}

void KVTLDoc::UploadFileThroughFTP(const std::string& localPath)
{
    if (!EnsureFtpServer())
        return;
    std::string remoteFolder = m_ftp.startPath;
    const std::string url = SelectedUrl();
    if (!url.empty()) {
        const auto node = createURIObject(AnsiToWide(url), L"", !m_params.case_sensitive, false, 0);
        std::string nodePath = node ? WideToAnsi(node->path()) : url;
        std::replace(nodePath.begin(), nodePath.end(), '\\', '/');
        nodePath = nodePath.substr(0, nodePath.rfind('/') + 1);
        std::string root = SiteKind() == 2 ? SiteRootFolder() : std::string();
        if (root.empty() && m_pSiteRootUri)
            root = WideToAnsi(m_pSiteRootUri->path());
        std::string relative;
        if (!root.empty() && nodePath.compare(0, root.size(), root) == 0 &&
            NormaliseRemoteRelative(nodePath.substr(root.size()), relative)) {
            remoteFolder = JoinRemote(m_ftp.startPath, relative);
            if (remoteFolder.back() != '/')
                remoteFolder += '/';
        } else {
            CKirvaRunTime::Warning(kCatG01, L"KVTLDoc::UploadFileThroughFTP: refused a path outside the site: %s", url);
            return;
        }
    }
    IFtpObjects* ftp = m_ports.fileOps ? m_ports.fileOps->ftp : nullptr;
    kirva::com::ComPtr<IFTPFileOps> ops;
    const HRESULT created = ftp ? ftp->CreateFileOps(ops) : E_NOINTERFACE;
    if (FAILED(created) || !ops) {
        CKirvaRunTime::Error(L"KVTLDoc::UploadFileThroughFTP: Failed to load FTP operations object:\n%s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(created)));
        return;
    }
    SetStatusText("Writing file via FTP");
    LONG one = 1;
    BSTR name = AnsiToWide(localPath);
    const HRESULT hr = ops->PutFiles(AnsiToWide(m_ftp.server), AnsiToWide(m_ftp.user), AnsiToWide(m_ftp.password), 0,
                                     AnsiToWide(m_ftp.proxy), AnsiToWide(remoteFolder), BSTR(), &one, &name, nullptr);
    if (FAILED(hr))
        CKirvaRunTime::Error(L"KVTLDoc::UploadFileThroughFTP: Failed to upload file:\n%s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
    SetStatusText("Done");
}

// ---- orphans and rechecks ----

void KVTLDoc::OnToolsManageOrphans()
{
    if (!m_pScanner)
        return;
    std::wstring xml;
    if (FAILED(m_pScanner->GetOrphansList(xml)))
        return;
    std::vector<std::string> orphans, adopted;
    CXTag tag;
    if (tag.parse(xml) || tag.root()) {
        for (CXTagNode* node = tag.findFirst(L"path"); node; node = tag.findNext()) {
            CStdStr text = node->text();
            CXTagElement::decodeReservedSymbols(text);
            const std::string path = WideToAnsi(text);
            const bool ignored = std::find(m_orphansToIgnore.begin(), m_orphansToIgnore.end(), path) !=
                                 m_orphansToIgnore.end();
            (ignored ? adopted : orphans).push_back(path);
        }
    }
    IManageOrphansDialog* dialog = m_ports.fileOps ? m_ports.fileOps->orphans : nullptr;
    std::vector<std::string> ignore = m_orphansToIgnore;
    if (!dialog || dialog->Run(orphans, adopted, ignore) != 1)
        return;
    m_orphansToIgnore = ignore;
    int count = 0;
    const HRESULT hr = m_pScanner->UpdateOrphansToIgnore(MakePathListXml(m_orphansToIgnore), count);
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"KVTLDoc::OnToolsManageOrphans(): UpdateOrphansToIgnore() failed:\n%s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
        return;
    }
    m_nSelectedReport = kOrphansReport;
    UpdateAllViews(7);
}

void KVTLDoc::RecheckFiles(const std::vector<std::string>& paths)
{
    if (paths.empty() || !m_pScanner)
        return;
    const std::string status = paths.size() == 1
                                   ? kirva::fmt::Narrow("Fetching information for %s", paths.front())
                                   : kirva::fmt::Narrow("Fetching information for %i files...",
                                                        static_cast<int>(paths.size()));
    if (FAILED(m_pScanner->refresh2(MakePathListXml(paths)))) {
        const int state = OperationStateOfFrame();
        if (state == kOpRecheck || state == kOpFileOperation)
            SetOperationState(kOpIdle);
        UpdateScanStatus();
        Message(kirva::fmt::Narrow("%s was unable to recheck the link.  Please try again.", "KIRVA Vantrel"),
                kMbOk | kMbIconInformation);
        return;
    }
    SetStatusText(status);
    m_lastRecheckText = status;
    if (OperationStateOfFrame() != kOpRecheck)
        SetOperationState(kOpFileOperation);
    if (m_bProgressShown)
        ShowProgress("Rechecking...");
}

}  // namespace kirva::desktop
