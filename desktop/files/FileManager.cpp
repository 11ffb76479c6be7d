#include "desktop/files/FileManager.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "desktop/LogCategories.h"
#include "desktop/ProgramPaths.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace kirva::desktop {

namespace {

// The system's message for the failure just met, when it fits; else the fallback.
std::string SystemTextOr(const char* fallback)
{
    CStdStr text;
    if (GetLastErrorText(text)) {
        std::string narrow = WideToAnsi(text);
        if (!narrow.empty() && narrow.size() < 512)
            return narrow;
    }
    return fallback;
}

// Runs an operation's body; an exception sets the status and logs the operation.
template <class Body>
bool Guarded(std::string& status, const char* unknownError, const wchar_t* logLine, Body body)
{
    try {
        return body();
    } catch (...) {
        status = unknownError;
        CKirvaRunTime::Error(L"%s", logLine);
        return false;
    }
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A local path as a file URI, blanks encoded.
std::string FileUriText(const std::string& path)
{
    return "file://" + ReplaceAll(path, " ", "%20");
}

constexpr unsigned kSiteFolderMode = 0777;  // cut by the user's umask, as any folder the user makes

}  // namespace

bool CUOManager::UndoLastOperation()
{
    if (m_stack.empty())
        return false;
    // Off the stack first: a record whose Undo fails is gone all the same.
    std::unique_ptr<CUndoOperation> record = std::move(m_stack.back());
    m_stack.pop_back();
    try {
        return record->Undo();
    } catch (...) {
        CKirvaRunTime::Error(L"CUOManager::UndoLastOperation() - Unhandle Exception caught.");
        return false;
    }
}

bool CUORename::Undo()
{
    CKirvaRunTime::Trace(kCatG01, L"CUORename::Undo() Rename: %s back to %s", m_strNewPath, m_strOldPath);
    if (!m_pFileManager)
        return false;
    std::string status;
    if (m_bPlaceholderLeft)
        m_pFileManager->DeleteFiles({m_strOldPath}, status, false, false);
    return m_pFileManager->Rename(m_strNewPath, m_strOldPath, status, false, false, false);
}

bool CUONewFolder::Undo()
{
    CKirvaRunTime::Trace(kCatG01, L"CUONewFolder::Undo() - deleting folder: %s", m_strPath);
    if (!m_pFileManager)
        return false;
    std::string status;
    // A folder the user has since put files into stays, and the undo says so.
    return m_pFileManager->DeleteFolder(m_strPath, status, false);
}

bool CUONewFile::Undo()
{
    CKirvaRunTime::Trace(kCatG01, L"CUONewFile::Undo() - deleting file: %s", m_strPath);
    if (!m_pFileManager)
        return false;
    std::string status;
    return m_pFileManager->DeleteFiles({m_strPath}, status, false, false);
}

bool CUODeleteFolder::Undo()
{
    if (!m_pFileManager)
        return false;
    std::string status;
    return m_pFileManager->CreateFolder(m_strPath, status, false);
}

bool CUODeleteFiles::Undo()
{
    if (!m_pFileManager)
        return false;
    std::string status;
    if (m_bPlaceholderLeft && !m_pFileManager->DeleteFiles(m_lstFiles, status, false, false))
        return false;
    bool ok = true;
    auto backup = m_lstBackups.begin();
    for (auto file = m_lstFiles.begin(); file != m_lstFiles.end() && backup != m_lstBackups.end(); ++file, ++backup)
        ok = m_pFileManager->Move({*backup}, {*file}, status, false, false, false, false, false) && ok;
    return ok;
}

bool CUOMove::Undo()
{
    CKirvaRunTime::Trace(kCatG01, L"CUOMove::Undo() - undoing the move");
    if (!m_pFileManager)
        return false;
    std::string status;
    if (m_bCopy) {
        std::list<std::string> files;
        std::vector<std::string> folders;
        for (const CUOTarget& target : m_lstAllTargets) {
            if (!target.m_strBackup.empty()) {
                // A folder that stood there stays; its files come back one by one.
                if (!m_pFileManager->IsFolder(target.m_strBackup) || !m_pFileManager->IsFolder(target.m_strTarget))
                    m_pFileManager->Move({target.m_strBackup}, {target.m_strTarget}, status, false, false, true,
                                         false, false);
            } else if (m_pFileManager->IsFolder(target.m_strTarget)) {
                folders.push_back(target.m_strTarget);
            } else {
                files.push_back(target.m_strTarget);
            }
        }
        if (!files.empty())
            m_pFileManager->DeleteFiles(files, status, false, false);
        // Deepest first, so that folders made inside folders the copy made go too.
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            m_pFileManager->DeleteFolder(*folder, status, false);
        m_lstAllTargets.clear();
        return true;
    }
    std::list<std::string> targets;
    for (const CUOTarget& target : m_lstTopTargets)
        targets.push_back(target.m_strTarget);
    m_pFileManager->Move(targets, m_lstSources, status, false, false, m_bReplaceTarget != 0, false, false);
    for (const CUOTarget& target : m_lstTopTargets)
        if (!target.m_strBackup.empty())
            m_pFileManager->Move({target.m_strBackup}, {target.m_strTarget}, status, false, false, true, false,
                                 false);
    return true;
}

CFileManager::CFileManager(IFileSystem& fs, std::string undoFolder) : m_fs(fs), m_strUndoFolder(std::move(undoFolder))
{
    if (m_strUndoFolder.empty()) {
        const std::string temporary = TemporaryFolder();
        if (!temporary.empty())
            m_strUndoFolder = temporary + "/KVT/Undo";
    }
}

bool CFileManager::IsFolder(const std::string& path) { return m_fs.IsFolder(path); }

bool CFileManager::CreateFolder(const std::string& path, std::string& status, bool record)
{
    return Guarded(status, "CreateFolder Folder failed - Unknown Error.",
                   L"CFileManager::CreateFolder() - Exception caught.", [&] {
                       if (!m_fs.MakeFolder(path, kSiteFolderMode)) {
                           status = SystemTextOr("CreateFolder Folder failed");
                           return false;
                       }
                       status = "Folder created succesfully.";
                       if (record) {
                           auto undo = std::make_unique<CUONewFolder>();
                           undo->m_pFileManager = this;
                           undo->m_strPath = path;
                           Push(std::move(undo));
                       }
                       return true;
                   });
}

bool CFileManager::DeleteFolder(const std::string& path, std::string& status, bool record)
{
    return Guarded(status, "Delete Folder failed - Unknown Error.", L"CFileManager::DeleteFolder() - Exception caught.",
                   [&] {
                       if (!m_fs.Exists(path)) {
                           status = fmt::Narrow("Unable to delete folder %s as it does not exist", path);
                           return false;
                       }
                       if (!m_fs.RemoveFolder(path)) {
                           status = SystemTextOr("Delete Folder failed");
                           return false;
                       }
                       if (record) {
                           auto undo = std::make_unique<CUODeleteFolder>();
                           undo->m_pFileManager = this;
                           undo->m_strPath = path;
                           Push(std::move(undo));
                       }
                       return true;
                   });
}

bool CFileManager::Rename(const std::string& oldPath, const std::string& newPath, std::string& status, bool record,
                          bool linksFixed, bool placeholderLeft)
{
    return Guarded(status, "Rename failed - Unknown Error.", L"CFileManager::Rename() - Exception caught.", [&] {
        if (!m_fs.Rename(oldPath, newPath, false)) {
            status = SystemTextOr("Rename failed");
            return false;
        }
        status = "Rename was successful";
        if (record) {
            auto undo = std::make_unique<CUORename>();
            undo->m_strOldPath = oldPath;
            undo->m_strNewPath = newPath;
            undo->m_pFileManager = this;
            undo->m_bLinksFixed = linksFixed;
            undo->m_bPlaceholderLeft = placeholderLeft;
            Push(std::move(undo));
        }
        return true;
    });
}

bool CFileManager::FreeBackupName(const std::string& path, std::string& backupPath)
{
    if (m_strUndoFolder.empty() || !CreateFolderPath(m_fs, m_strUndoFolder, false, 0700))
        return false;
    std::string source = path;
    std::replace(source.begin(), source.end(), '\\', '/');
    const std::size_t slash = source.rfind('/');
    backupPath = m_strUndoFolder + (slash == std::string::npos ? "/" + source : source.substr(slash));
    // name, name0, name01, name012, ...: each try keeps the digits before it.
    for (int count = 0; m_fs.Exists(backupPath); ++count)
        backupPath += std::to_string(count);
    return true;
}

bool CFileManager::BackupFile(const std::string& path, std::string& backupPath)
{
    if (!m_fs.Exists(path))
        return false;
    if (!FreeBackupName(path, backupPath))
        return false;
    std::string status;
    return Move({path}, {backupPath}, status, true, false, false, false, false);
}

bool CFileManager::BackupForDeletion(const std::string& path, std::string& backupPath)
{
    if (!m_fs.Exists(path) || m_fs.IsFolder(path))
        return BackupFile(path, backupPath);
    if (!FreeBackupName(path, backupPath))
        return false;
    if (m_fs.Link(path, backupPath))
        return true;
    std::string status;
    return Move({path}, {backupPath}, status, true, false, false, false, false);
}

bool CFileManager::Restore(const std::string& backup, const std::string& file)
{
    return m_fs.CopyFile(backup, file, false);
}

bool CFileManager::CollectFolderFiles(const std::string& folder, std::vector<CFolderEntry>& entries)
{
    std::vector<FolderEntry> found;
    if (!m_fs.ListFolder(folder, found))
        return false;
    for (const FolderEntry& entry : found) {
        const std::string path = folder + "/" + entry.name;
        entries.push_back({path, entry.isFolder});
        if (entry.isFolder && !CollectFolderFiles(path, entries))
            return false;
    }
    return true;
}

bool CFileManager::CopyFolderTree(const std::string& source, const std::string& target, bool targetExisted,
                                  std::list<CUOTarget>& allTargets)
{
    if (!targetExisted && !m_fs.MakeFolder(target, kSiteFolderMode))
        return false;
    if (targetExisted && !m_fs.IsFolder(target)) {
        errno = ENOTDIR;
        return false;
    }
    std::vector<CFolderEntry> entries;
    if (!CollectFolderFiles(source, entries))
        return false;
    struct Step
    {
        const CFolderEntry* entry;
        std::string target;
        bool existed;
    };
    std::vector<Step> steps;
    steps.reserve(entries.size());
    for (const CFolderEntry& entry : entries) {
        // Only the leading source folder is replaced: the same text may stand again further down.
        Step step{&entry, target + entry.m_strPath.substr(source.size()), false};
        CUOTarget record{step.target, std::string()};
        step.existed = m_fs.Exists(step.target);
        if (step.existed && !BackupFile(step.target, record.m_strBackup))
            return false;
        allTargets.push_back(record);
        steps.push_back(std::move(step));
    }
    for (const Step& step : steps) {
        if (step.entry->m_bFolder) {
            // A folder that stands there already takes the copied files.
            if (step.existed ? !m_fs.IsFolder(step.target) : !m_fs.MakeFolder(step.target, kSiteFolderMode)) {
                if (step.existed)
                    errno = ENOTDIR;
                return false;
            }
        } else if (!m_fs.CopyFile(step.entry->m_strPath, step.target, step.existed)) {
            // Only a file that was backed up is overwritten.
            return false;
        }
    }
    return true;
}

bool CFileManager::Move(const std::list<std::string>& sources, const std::list<std::string>& targets,
                        std::string& status, bool copy, bool record, bool replaceTarget, bool placeholderLeft,
                        bool linksFixed)
{
    return Guarded(status, "Move failed - Unknown Error", L"CFileManager::Move() - Exception caught.", [&] {
        std::list<CUOTarget> topTargets;
        std::list<CUOTarget> allTargets;
        std::string failure;
        auto target = targets.begin();
        for (auto source = sources.begin(); source != sources.end() && target != targets.end(); ++source, ++target) {
            if (!failure.empty())
                break;
            CUOTarget top{*target, std::string()};
            const bool existed = m_fs.Exists(*target);
            // What stands at the target is never lost without a backup.
            if (existed && !BackupFile(*target, top.m_strBackup)) {
                failure = SystemTextOr("Move failed");
                break;
            }
            topTargets.push_back(top);
            allTargets.push_back(top);
            CreateFolderPath(m_fs, *target, true, kSiteFolderMode);
            bool ok;
            if (copy) {
                ok = m_fs.IsFolder(*source) ? CopyFolderTree(*source, *target, existed, allTargets)
                                            : m_fs.CopyFile(*source, *target, true);
            } else {
                ok = true;
                if (replaceTarget && existed)
                    ok = m_fs.IsFolder(*target) ? m_fs.RemoveFolder(*target) : m_fs.RemoveFile(*target);
                ok = ok && m_fs.Rename(*source, *target, false);
            }
            if (!ok)
                failure = SystemTextOr("Move failed");
        }
        if (!failure.empty()) {
            status = failure;
            return false;
        }
        if (record) {
            auto undo = std::make_unique<CUOMove>();
            undo->m_lstSources = sources;
            undo->m_lstTopTargets = std::move(topTargets);
            undo->m_lstAllTargets = std::move(allTargets);
            undo->m_bCopy = copy;
            undo->m_bReplaceTarget = replaceTarget;
            undo->m_pFileManager = this;
            undo->m_bPlaceholderLeft = placeholderLeft;
            undo->m_bLinksFixed = linksFixed;
            Push(std::move(undo));
        }
        return true;
    });
}

bool CFileManager::KVTDeleteFiles(const std::list<std::string>& files, std::list<std::string>& backups,
                                  std::string& status, bool leavePlaceholder)
{
    return Guarded(status, "Delete File failed - Unknown Error.", L"KVTDeleteFiles::DeleteFiles() - Exception caught.",
                   [&] {
                       for (const std::string& file : files) {
                           std::string backup;
                           if (!BackupForDeletion(file, backup)) {
                               status = fmt::Narrow(
                                   "Unable to backup file (%s) for deletion, therefore not deleting file.", file);
                               return false;
                           }
                           backups.push_back(backup);
                       }
                       std::vector<bool> placeholders;
                       bool ok = true;
                       for (const std::string& file : files) {
                           if (!m_fs.RemoveFile(file)) {
                               status = SystemTextOr("Delete File failed");
                               ok = false;
                               break;
                           }
                           bool written = false;
                           if (leavePlaceholder) {
                               std::string ignored;
                               const bool noRecord = false;
                               written = NewFileFromTemplate(1, file, ignored, &noRecord);
                           }
                           placeholders.push_back(written);
                       }
                       if (ok) {
                           auto undo = std::make_unique<CUODeleteFiles>();
                           undo->m_bPlaceholderLeft = leavePlaceholder;
                           undo->m_lstFiles = files;
                           undo->m_lstBackups = backups;
                           undo->m_pFileManager = this;
                           Push(std::move(undo));
                           return true;
                       }
                       // Every file deleted so far comes back, its placeholder removed first.
                       auto backup = backups.begin();
                       auto file = files.begin();
                       for (std::size_t i = 0; i < placeholders.size(); ++i, ++backup, ++file) {
                           if (placeholders[i])
                               m_fs.RemoveFile(*file);
                           if (!Restore(*backup, *file))
                               CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d",
                                                      L"cfilemanager", 760);
                       }
                       return false;
                   });
}

bool CFileManager::DeleteFiles(const std::list<std::string>& files, std::string& status, bool placeholderLeft,
                               bool record)
{
    return Guarded(status, "Delete File failed - Unknown Error.", L"CFileManager::DeleteFiles() - Exception caught.",
                   [&] {
                       std::list<std::string> backups;
                       for (const std::string& file : files) {
                           std::string backup;
                           if (!BackupForDeletion(file, backup)) {
                               status = "Unable to backup file for deletion, therefore not deleting file.";
                               return false;
                           }
                           backups.push_back(backup);
                       }
                       std::list<std::string> deleted;
                       std::list<std::string> deletedBackups;
                       bool ok = true;
                       auto backup = backups.begin();
                       for (auto file = files.begin(); file != files.end(); ++file, ++backup) {
                           if (!m_fs.RemoveFile(*file)) {
                               status = SystemTextOr("Delete File failed");
                               ok = false;
                               break;
                           }
                           deleted.push_back(*file);
                           deletedBackups.push_back(*backup);
                       }
                       // Recorded also after a partial failure: what was deleted can come back.
                       if (record && !deleted.empty()) {
                           auto undo = std::make_unique<CUODeleteFiles>();
                           undo->m_bPlaceholderLeft = placeholderLeft;
                           undo->m_lstFiles = std::move(deleted);
                           undo->m_lstBackups = std::move(deletedBackups);
                           undo->m_pFileManager = this;
                           Push(std::move(undo));
                       }
                       return ok;
                   });
}

bool CFileManager::NewFileFromTemplate(int kind, const std::string& path, std::string& status, const bool* record)
{
    return Guarded(status, "Updating HTML template file failed.",
                   L"CFileManager::NewFileFromTemplate() - Exception caught.", [&] {
                       if (m_fs.Exists(path)) {
                           status = "Unable to create file, bcause the destination already exists.";
                           return false;
                       }
                       const int resource = kind == 0 ? 372 : kind == 1 ? 374 : kind == 2 ? 375 : 0;
                       const std::string text = TemplateText(resource);
                       if (text.empty()) {
                           status = "No HTML template resource file.";
                           return false;
                       }
                       if (!WriteFileAtomic(m_fs, path, ReplaceAll(text, "placeholder", FileUriText(path)), false)) {
                           status = "Updating HTML template file failed.";
                           return false;
                       }
                       if (record && *record) {
                           auto undo = std::make_unique<CUONewFile>();
                           undo->m_strPath = path;
                           undo->m_pFileManager = this;
                           Push(std::move(undo));
                       }
                       return true;
                   });
}

bool CFileManager::EmptyUndoFolder()
{
    if (m_strUndoFolder.empty())
        return true;
    std::error_code ec;
    bool ok = true;
    for (const auto& entry : std::filesystem::directory_iterator(m_strUndoFolder, ec)) {
        std::error_code removeError;
        std::filesystem::remove_all(entry.path(), removeError);  // links are removed, never followed
        ok = ok && !removeError;
    }
    return ok;
}

std::string CFileManager::TemplateText(int resourceId)
{
    switch (resourceId) {
    case 372:
        return "<HTML>\r\n<HEAD>\r\n<TITLE>New Html File</TITLE>\r\n"
               "<META NAME=\"Generator\" CONTENT=\"KIRVA Vantrel\">\r\n"
               "<META NAME=\"Author\" CONTENT=\"KIRVA Vantrel\">\r\n"
               "<META NAME=\"FileName\" CONTENT=\"placeholder\">\r\n"
               "</HEAD>\r\n<BODY BGCOLOR=\"#C0C0C0\" TEXT=\"#000000\">\r\n"
               "<!-- Place your HTML code here -->\r\n"
               "</BODY>\r\n</HTML>\r\n";
    case 374:
        return "<HTML>\r\n<HEAD>\r\n<TITLE>This page has been deleted</TITLE>\r\n"
               "<META NAME=\"Ostrel Bookmark\" CONTENT=\"\">\r\n"
               "<META NAME=\"Author\" CONTENT=\"KIRVA Ostrel\">\r\n"
               "<META NAME=\"FileName\" CONTENT=\"placeholder\">\r\n"
               "</HEAD>\r\n<BODY BGCOLOR=\"#C0C0C0\" TEXT=\"#000000\">\r\n"
               "<HR>\r\n<H2>Page Has Been Deleted</H2>\r\n<HR>\r\n"
               "This page has been deleted.<P>\r\n"
               "Please remove any bookmarks you have made to this location.\r\n"
               "</BODY>\r\n</HTML>\r\n";
    case 375:
        return "<HTML>\r\n<HEAD>\r\n<TITLE>This page has moved</TITLE>\r\n"
               "<META NAME=\"Ostrel Bookmark\" VALUE=\"\">\r\n"
               "<META NAME=\"Author\" CONTENT=\"KIRVA Ostrel\">\r\n"
               "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"10; URL=%new_URL%\">\r\n"
               "<META NAME=\"FileName\" CONTENT=\"placeholder\">\r\n"
               "</HEAD>\r\n<BODY BGCOLOR=\"#C0C0C0\" TEXT=\"#000000\">\r\n"
               "<HR>\r\n<H2>Page Has Moved</H2>\r\n<HR>\r\n"
               "This page has been moved to <A HREF=\"%new_URL%\">this location</A>.<P>\r\n"
               "Please update your bookmarks to point to the new location.<P>\r\n"
               "In 10 seconds, you will be automatically sent to the new page.<P>\r\n"
               "</BODY>\r\n</HTML>\r\n";
    default:
        return std::string();
    }
}

}  // namespace kirva::desktop
