// The document's site file operations: each change is made on disk by the
// file manager and told to the engine, moves, renames and deletions through
// the engine's two-phase transaction, which every path closes.
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "desktop/files/FileManager.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <list>

namespace kirva::desktop {

namespace {

constexpr const char* kScannerUpdateFailed = "The scanner was unable to update itself.";
constexpr const char* kScannerUpdateFailedRescan = "The scanner was unable to update itself. Please Rescan.";
constexpr const char* kScannerInfoFailed = "Unable to get information from the scanner.";

std::list<std::string> AsList(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

std::string LastComponent(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void LogVerifyFailed(int line)
{
    CKirvaRunTime::Warning(kCatG01, L"Verify failed at\n%s\nLine %d", L"VantrelDoc", line);
}

}  // namespace

std::wstring KVTLDoc::MakePathListXml(const std::vector<std::string>& paths)
{
    CXTree tree;
    CXTreeNode* root = tree.addElement(L"c", CStdStr(), CStdStr(), true);
    for (const std::string& path : paths)
        tree.insertElement(L"n", AnsiToWide(path), root, true);
    CStdStr xml;
    tree.getXML(xml, false);
    return xml;
}

int KVTLDoc::ReadPathListXml(const std::wstring& xml, std::vector<std::string>& paths)
{
    if (xml.empty())
        return 0;
    CXTag tag;
    if (!tag.parse(xml))
        return 0;
    int count = 0;
    for (CXTagNode* n = tag.findFirst(L"n"); n; n = tag.findNext()) {
        CStdStr text = n->text();
        CXTagElement::decodeReservedSymbols(text);
        paths.push_back(WideToAnsi(text));
        ++count;
    }
    return count;
}

CFileManager& KVTLDoc::FileManager()
{
    if (!m_pFileManager)
        m_pFileManager = std::make_unique<CFileManager>(m_ports.fileSystem ? *m_ports.fileSystem : SystemFileSystem());
    return *m_pFileManager;
}

int KVTLDoc::AskLenvix(const LenvixRequest& request)
{
    // Without the dialog nothing may change.
    return m_ports.fileOps && m_ports.fileOps->lenvix ? m_ports.fileOps->lenvix->Run(request) : 0;
}

bool KVTLDoc::PlaceholdersAllowed() const
{
    if (!m_pTreeView)
        return false;
    const TreeItem* caret = m_pTreeView->Caret();
    return !caret || caret->children.empty();
}

void KVTLDoc::SetOperationState(int state)
{
    if (m_pFrame)
        m_pFrame->SetOperationState(state);
}

int KVTLDoc::OperationStateOfFrame() const { return m_pFrame ? m_pFrame->GetOperationState() : kOpIdle; }

void KVTLDoc::AbortPending()
{
    int rechecked = 0;
    if (m_pScanner)
        m_pScanner->commitAbortMoveRenameDelete(2, 0, 0, rechecked);
}

bool KVTLDoc::Commit(int operation, int placeholder, int deleteSource, int stateAfterRecheck)
{
    int rechecked = 0;
    if (!m_pScanner)
        return false;
    const HRESULT hr = m_pScanner->commitAbortMoveRenameDelete(operation, placeholder, deleteSource, rechecked);
    if (SUCCEEDED(hr) && rechecked > 0 && stateAfterRecheck != kOpIdle)
        SetOperationState(stateAfterRecheck);
    return SUCCEEDED(hr);
}

bool KVTLDoc::WritePlaceholder(const std::string& path, const std::string& link)
{
    std::string status;
    if (!FileManager().NewFileFromTemplate(2, path, status, nullptr))
        return false;
    return ReplaceNewUrlInFile(path, link);
}

bool KVTLDoc::CreateNewFolder(const std::string& path, std::string& error, bool record)
{
    if (!FileManager().CreateFolder(path, error, record))
        return false;
    if (m_pScanner && FAILED(m_pScanner->NewFolder1(AnsiToWide(path)))) {
        std::string status;
        if (record)
            FileManager().UndoLastOperation();
        else
            FileManager().DeleteFolder(path, status, false);
        error = kScannerUpdateFailed;
        return false;
    }
    return true;
}

bool KVTLDoc::CreateNewFile(const std::string& path, std::string& error, bool record)
{
    if (!FileManager().NewFileFromTemplate(0, path, error, &record))
        return false;
    if (m_pScanner && FAILED(m_pScanner->AddFile1(AnsiToWide(path)))) {
        std::string status;
        // Without an undo record the new page goes the same way.
        if (record)
            FileManager().UndoLastOperation();
        else
            FileManager().DeleteFiles({path}, status, false, false);
        error = kScannerUpdateFailed;
        return false;
    }
    return true;
}

int KVTLDoc::RenameItem(const std::string& oldPath, const std::string& newPath, std::string& error,
                        bool& placeholderLeft)
{
    placeholderLeft = false;
    IFileSystem& fs = m_ports.fileSystem ? *m_ports.fileSystem : SystemFileSystem();
    if (!fs.Exists(oldPath)) {
        error = oldPath + "does not exist.";
        return 0;
    }
    if (!m_pScanner)
        return 0;
    int links = 0;
    std::wstring affectedXml, details;
    if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml({oldPath}), MakePathListXml({newPath}), links,
                                               affectedXml, details)))
        return 0;
    std::vector<std::string> affected;
    ReadPathListXml(affectedXml, affected);
    const int answer = AskLenvix(
        {static_cast<int>(affected.size()), 0, links, PlaceholdersAllowed(), WideToAnsi(details)});
    if (answer == 0) {
        AbortPending();
        return 2;
    }
    const bool repair = (answer & kLenvixRepair) != 0;
    const bool placeholder = (answer & kLenvixPlaceholder) != 0;
    if (!FileManager().Rename(oldPath, newPath, error, true, repair, placeholder)) {
        AbortPending();
        return 0;
    }
    if (placeholder) {
        const auto uri = createURIObject(AnsiToWide(newPath), L"", !m_params.case_sensitive, false, 0);
        if (uri && WritePlaceholder(oldPath, WideToAnsi(uri->absolute())))
            placeholderLeft = true;
    }
    if (repair) {
        std::sort(affected.begin(), affected.end());
        affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
        const std::string root = SiteRootFolder();
        std::string relative = newPath;
        if (!root.empty() && newPath.compare(0, root.size(), root) == 0)
            relative = newPath.substr(root.size());
        if (!RepairLinksAfterRename(affected, oldPath, relative, root))
            LogVerifyFailed(__LINE__);
    }
    Commit(repair ? 1 : 0, placeholder ? 1 : 0, 1, kOpFileOperation);
    return 1;
}

int KVTLDoc::ConfirmReplaceExisting(std::vector<std::string>& sources, const std::string& targetFolder)
{
    IFileSystem& fs = m_ports.fileSystem ? *m_ports.fileSystem : SystemFileSystem();
    if (targetFolder.empty() || !fs.IsFolder(targetFolder))
        return 0;
    std::string folder = targetFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    bool all = false;
    bool replacing = false;
    for (auto source = sources.begin(); source != sources.end();) {
        const std::string target = folder + "/" + LastComponent(*source);
        // A file pasted where it already is meets only itself.
        if (target == *source || !fs.Exists(target)) {
            ++source;
            continue;
        }
        int answer = kReplaceYes;
        if (!all) {
            IConfirmReplaceDialog* dialog = m_ports.fileOps ? m_ports.fileOps->confirmReplace : nullptr;
            answer = dialog ? dialog->Ask(*source, target) : kReplaceCancel;
        }
        switch (answer) {
        case kReplaceYesToAll:
            all = true;
            [[fallthrough]];
        case kReplaceYes:
            replacing = true;
            ++source;
            break;
        case kReplaceNo:
            source = sources.erase(source);
            break;
        default:
            return 0;
        }
    }
    return replacing ? 1 : 2;
}

int KVTLDoc::PasteItems(std::vector<std::string> sources, const std::string& targetFolder,
                        std::vector<std::string>& newPaths, std::string& error, bool copy, bool& placeholderLeft)
{
    placeholderLeft = false;
    if (sources.empty())
        return 2;
    const int confirmed = ConfirmReplaceExisting(sources, targetFolder);
    if (confirmed == 0 || sources.empty())
        return 2;
    bool replace = confirmed == 1;
    std::string folder = targetFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::vector<std::string> targets;
    for (const std::string& source : sources)
        targets.push_back(folder + "/" + LastComponent(source));
    if (targets == sources)
        return 2;
    if (!m_pScanner) {
        error = kScannerInfoFailed;
        return 0;
    }
    int links = 0;
    std::wstring affectedXml, details;
    if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml(sources), MakePathListXml(targets), links,
                                               affectedXml, details))) {
        error = kScannerInfoFailed;
        return 0;
    }
    std::vector<std::string> affected;
    ReadPathListXml(affectedXml, affected);
    const int answer = AskLenvix({static_cast<int>(affected.size()), copy ? 2 : 0, links,
                                  !copy && PlaceholdersAllowed(), WideToAnsi(details)});
    if (answer == 0) {
        AbortPending();
        return 2;
    }
    // A copy leaves the pages where they are: nothing to repair, no placeholder.
    const bool repair = !copy && (answer & kLenvixRepair) != 0;
    const bool placeholder = !copy && (answer & kLenvixPlaceholder) != 0;
    replace = replace || placeholder || copy;
    if (!FileManager().Move(AsList(sources), AsList(targets), error, copy, true, replace, placeholder, repair)) {
        AbortPending();
        return 0;
    }
    const std::string root = SiteRootFolder();
    if (repair && !RepairLinksAfterMove(sources, targets, affected, root))
        LogVerifyFailed(__LINE__);
    if (placeholder) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (WritePlaceholder(sources[i], RelativeLink(sources[i], targets[i])))
                placeholderLeft = true;
    }
    if (copy)
        Commit(0, 0, 0, kOpRecheck);
    else
        Commit(repair ? 1 : 0, placeholder ? 1 : 0, 1, kOpRecheck);
    newPaths = targets;
    return 1;
}

int KVTLDoc::DeleteFilesFolders(const std::vector<SiteItem>& items, std::string& error, bool noItemHasChildren,
                                bool& placeholderLeft)
{
    placeholderLeft = false;
    if (items.empty() || !m_pScanner)
        return 0;
    std::vector<std::string> all, files, folders;
    for (const SiteItem& item : items) {
        all.push_back(item.path);
        (item.folder ? folders : files).push_back(item.path);
    }
    int links = 0;
    std::wstring affectedXml, details;
    if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml(all),
                                               MakePathListXml(std::vector<std::string>(all.size())), links,
                                               affectedXml, details)))
        return 0;
    std::vector<std::string> affected;
    ReadPathListXml(affectedXml, affected);
    const int answer =
        AskLenvix({static_cast<int>(affected.size()), 1, links, noItemHasChildren, WideToAnsi(details)});
    if (answer == 0) {
        AbortPending();
        return 2;
    }
    const bool placeholder = (answer & kLenvixPlaceholder) != 0;
    std::vector<std::string> done;
    if (!files.empty()) {
        std::list<std::string> backups;
        if (!FileManager().KVTDeleteFiles(AsList(files), backups, error, placeholder)) {
            AbortPending();
            return 0;
        }
        placeholderLeft = placeholder;
        done = files;
    }
    // Each folder's result counts: the engine hears only of those that went.
    std::vector<std::string> failed;
    if (files.empty() && folders.size() == 1) {
        if (!FileManager().DeleteFolder(folders.front(), error, true)) {
            AbortPending();
            return 0;
        }
        done.push_back(folders.front());
    } else if (files.empty() || !placeholder) {
        for (const std::string& folder : folders) {
            std::string status;
            if (FileManager().DeleteFolder(folder, status, false))
                done.push_back(folder);
            else
                failed.push_back(folder + ": " + status);
        }
    }
    bool committed = false;
    if (done.size() == all.size()) {
        committed = Commit(1, placeholder ? 1 : 0, 1, kOpFileOperation);
    } else {
        // Plan again with what was done, so the engine keeps what is still there.
        AbortPending();
        if (!done.empty() &&
            SUCCEEDED(m_pScanner->setMoveRenameDelete(MakePathListXml(done),
                                                      MakePathListXml(std::vector<std::string>(done.size())), links,
                                                      affectedXml, details)))
            committed = Commit(1, placeholder ? 1 : 0, 1, kOpFileOperation);
    }
    CKirvaRunTime::Trace(kCatG01, L"KVTLDoc::DeleteFilesFolders() update scanner for commit delete file/folder %s ",
                         committed ? L"success" : L"failed");
    if (!committed && !done.empty()) {
        CKirvaRunTime::Error(L"KVTLDoc::DeleteFilesFolders() update scanner for commit delete file/folder %s ",
                             L"failed");
        error = kScannerUpdateFailedRescan;
        return 0;
    }
    if (!failed.empty()) {
        error = "Delete Folder failed";
        for (const std::string& line : failed)
            error += "\r\n" + line;
        return 0;
    }
    return 1;
}

bool KVTLDoc::QueryAffectedFiles(const std::string& oldPath, const std::string& newPath, int& files, int& links)
{
    files = links = 0;
    if (!m_pScanner)
        return false;
    std::wstring affectedXml, details;
    if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml({oldPath}), MakePathListXml({newPath}), links,
                                               affectedXml, details)))
        return false;
    std::vector<std::string> affected;
    files = ReadPathListXml(affectedXml, affected);
    AbortPending();
    return true;
}

bool KVTLDoc::CanUndo() const { return m_pFileManager && m_pFileManager->CanUndo(); }

bool KVTLDoc::UndoLastOperation(std::string& error)
{
    error.clear();
    const CUndoOperation* newest = m_pFileManager ? m_pFileManager->Newest() : nullptr;
    if (!newest)
        return false;
    const int kind = newest->m_nKind;
    std::string description;
    // What the engine is told afterwards, copied before the record goes.
    std::vector<std::string> from, to;
    bool linksFixed = false, placeholderLeft = false, copied = false;
    switch (kind) {
    case 1: {
        const auto& r = static_cast<const CUORename&>(*newest);
        description = kirva::fmt::Narrow("Rename from %s to %s", r.m_strOldPath, r.m_strNewPath);
        from = {r.m_strOldPath};
        to = {r.m_strNewPath};
        linksFixed = r.m_bLinksFixed;
        placeholderLeft = r.m_bPlaceholderLeft;
        break;
    }
    case 3:
        from = {static_cast<const CUONewFolder&>(*newest).m_strPath};
        description = "Create Folder:\r\n" + from.front();
        break;
    case 4:
        from = {static_cast<const CUONewFile&>(*newest).m_strPath};
        description = "Create new HTML File:\r\n" + from.front();
        break;
    case 5: {
        const auto& r = static_cast<const CUOMove&>(*newest);
        description = "Move Files:\r\n";
        from.assign(r.m_lstSources.begin(), r.m_lstSources.end());
        for (const CUOTarget& target : r.m_lstTopTargets)
            to.push_back(target.m_strTarget);
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
            description += kirva::fmt::Narrow("From: %s To: %s\r\n", from[i], to[i]);
        linksFixed = r.m_bLinksFixed;
        placeholderLeft = r.m_bPlaceholderLeft;
        copied = r.m_bCopy;
        break;
    }
    case 7: {
        const auto& r = static_cast<const CUODeleteFiles&>(*newest);
        description = "Undelete files:\r\n";
        for (const std::string& file : r.m_lstFiles) {
            description += file + "\r\n";
            from.push_back(file);
        }
        break;
    }
    default:
        // A folder deletion (or an unknown record) blocks Undo while it is the newest.
        return false;
    }
    IConfirmUndoDialog* confirm = m_ports.fileOps ? m_ports.fileOps->confirmUndo : nullptr;
    if (!confirm || confirm->Ask("Are you sure you want to undo the operation:", description) != 1)
        return false;
    if (!m_pFileManager->UndoLastOperation()) {
        if (kind == 7)
            error = "The file manager undo delete file failed!";
        return false;
    }
    if (!m_pScanner)
        return true;
    int links = 0;
    std::wstring affectedXml, details;
    const std::string root = SiteRootFolder();
    switch (kind) {
    case 3:
        if (SUCCEEDED(m_pScanner->setMoveRenameDelete(MakePathListXml(from), MakePathListXml({std::string()}), links,
                                                      affectedXml, details)))
            Commit(0, 0, 1, kOpIdle);
        break;
    case 4: {
        int rechecked = 0;
        if (FAILED(m_pScanner->DeleteFile1(AnsiToWide(from.front()), rechecked))) {
            error = kScannerUpdateFailedRescan;
            return false;
        }
        if (rechecked > 0)
            SetOperationState(kOpFileOperation);
        break;
    }
    case 1: {
        if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml(to), MakePathListXml(from), links, affectedXml,
                                                   details)))
            break;
        if (!linksFixed) {
            Commit(1, 0, 1, kOpFileOperation);
            break;
        }
        std::vector<std::string> affected;
        ReadPathListXml(affectedXml, affected);
        if (placeholderLeft)
            std::erase(affected, from.front());
        std::sort(affected.begin(), affected.end());
        affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
        std::string relative = from.front();
        if (!root.empty() && relative.compare(0, root.size(), root) == 0)
            relative = relative.substr(root.size());
        if (RepairLinksAfterRename(affected, to.front(), relative, root))
            Commit(1, 0, 1, kOpFileOperation);
        else
            AbortPending();
        break;
    }
    case 5: {
        if (copied) {
            // The copies are gone; the sources never moved.
            if (SUCCEEDED(m_pScanner->setMoveRenameDelete(MakePathListXml(to),
                                                          MakePathListXml(std::vector<std::string>(to.size())),
                                                          links, affectedXml, details)))
                Commit(1, 0, 1, kOpRecheck);
            break;
        }
        if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml(to), MakePathListXml(from), links, affectedXml,
                                                   details)))
            break;
        if (!linksFixed) {
            Commit(1, 0, 1, kOpRecheck);
            break;
        }
        std::vector<std::string> affected;
        ReadPathListXml(affectedXml, affected);
        if (placeholderLeft)
            for (const std::string& source : from)
                std::erase(affected, source);
        if (!RepairLinksAfterMove(to, from, affected, root)) {
            error = "The file manager was unable to fix links back. Undoing move failed.";
            AbortPending();
            return false;
        }
        Commit(1, 0, 1, kOpRecheck);
        break;
    }
    case 7: {
        if (FAILED(m_pScanner->setMoveRenameDelete(MakePathListXml(std::vector<std::string>(from.size())),
                                                   MakePathListXml(from), links, affectedXml, details))) {
            AbortPending();
            break;
        }
        const bool committed = Commit(0, 0, 0, kOpFileOperation);
        CKirvaRunTime::Trace(kCatG01, L"KVTLDoc::UndoLastOperation() update scanner for undo delete file/folder %s ",
                             committed ? L"success" : L"failed");
        break;
    }
    default:
        break;
    }
    return true;
}

}  // namespace kirva::desktop
