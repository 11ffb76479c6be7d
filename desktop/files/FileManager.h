// The site's local files on behalf of the site document: folders made and
// removed, files and folders renamed, moved and copied, files deleted after
// a backup of each, pages written from built-in templates, and an undo stack
// of the operations the user may take back. Each operation returns whether
// it succeeded and writes its message into the caller's status text.
#pragma once

#include "desktop/files/FileSystemPort.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

class CFileManager;

class CUndoOperation
{
public:
    explicit CUndoOperation(std::int32_t kind) : m_nKind(kind) {}
    virtual ~CUndoOperation() = default;
    // True when the operation was taken back.
    virtual bool Undo() = 0;
    std::int32_t m_nKind;
};

// A target of a move or copy and the backup of what stood there before
// (empty when nothing did).
struct CUOTarget
{
    std::string m_strTarget;
    std::string m_strBackup;
};

class CUORename : public CUndoOperation
{
public:
    CUORename() : CUndoOperation(1) {}
    bool Undo() override;
    std::string m_strOldPath;
    std::string m_strNewPath;
    CFileManager* m_pFileManager = nullptr;
    std::uint8_t m_bLinksFixed = 0;
    std::uint8_t m_bPlaceholderLeft = 0;
};

class CUONewFolder : public CUndoOperation
{
public:
    CUONewFolder() : CUndoOperation(3) {}
    bool Undo() override;
    CFileManager* m_pFileManager = nullptr;
    std::string m_strPath;
};

class CUONewFile : public CUndoOperation
{
public:
    CUONewFile() : CUndoOperation(4) {}
    bool Undo() override;
    std::string m_strPath;
    CFileManager* m_pFileManager = nullptr;
};

class CUOMove : public CUndoOperation
{
public:
    CUOMove() : CUndoOperation(5) {}
    bool Undo() override;
    std::list<std::string> m_lstSources;
    std::list<CUOTarget> m_lstTopTargets;
    std::list<CUOTarget> m_lstAllTargets;
    std::uint8_t m_bCopy = 0;
    std::uint8_t m_bReplaceTarget = 0;
    CFileManager* m_pFileManager = nullptr;
    std::uint8_t m_bPlaceholderLeft = 0;
    std::uint8_t m_bLinksFixed = 0;
};

class CUODeleteFolder : public CUndoOperation
{
public:
    CUODeleteFolder() : CUndoOperation(6) {}
    bool Undo() override;
    std::string m_strPath;
    CFileManager* m_pFileManager = nullptr;
};

class CUODeleteFiles : public CUndoOperation
{
public:
    CUODeleteFiles() : CUndoOperation(7) {}
    bool Undo() override;
    std::uint8_t m_bPlaceholderLeft = 0;
    std::list<std::string> m_lstFiles;
    std::list<std::string> m_lstBackups;
    CFileManager* m_pFileManager = nullptr;
};

// The undo stack, newest record at the back.
class CUOManager
{
public:
    virtual ~CUOManager() = default;
    // Takes the newest record off the stack, runs its Undo and destroys it:
    // a record whose Undo fails is gone all the same. False on an empty stack.
    bool UndoLastOperation();
    bool CanUndo() const { return !m_stack.empty(); }
    const CUndoOperation* Newest() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    std::size_t Size() const { return m_stack.size(); }

protected:
    void Push(std::unique_ptr<CUndoOperation> record) { m_stack.push_back(std::move(record)); }

private:
    std::deque<std::unique_ptr<CUndoOperation>> m_stack;
};

// An entry met by CollectFolderFiles.
struct CFolderEntry
{
    std::string m_strPath;
    bool m_bFolder = false;
};

class CFileManager : public CUOManager
{
public:
    // undoFolder empty: "KVT/Undo" under the program's private temporary folder.
    explicit CFileManager(IFileSystem& fs = SystemFileSystem(), std::string undoFolder = std::string());

    bool CreateFolder(const std::string& path, std::string& status, bool record);
    bool DeleteFolder(const std::string& path, std::string& status, bool record);
    bool Rename(const std::string& oldPath, const std::string& newPath, std::string& status, bool record,
                bool linksFixed, bool placeholderLeft);
    bool Move(const std::list<std::string>& sources, const std::list<std::string>& targets, std::string& status,
              bool copy, bool record, bool replaceTarget, bool placeholderLeft, bool linksFixed);
    bool KVTDeleteFiles(const std::list<std::string>& files, std::list<std::string>& backups, std::string& status,
                        bool leavePlaceholder);
    bool DeleteFiles(const std::list<std::string>& files, std::string& status, bool placeholderLeft, bool record);
    // Kind 0 new page, 1 page deleted, 2 page moved.
    bool NewFileFromTemplate(int kind, const std::string& path, std::string& status, const bool* record);
    // Copies a file or folder into the undo folder under a name not yet used there.
    bool BackupFile(const std::string& path, std::string& backupPath);
    bool CollectFolderFiles(const std::string& folder, std::vector<CFolderEntry>& entries);

    bool IsFolder(const std::string& path);
    const std::string& UndoFolder() const { return m_strUndoFolder; }
    // Removes every backup; the document calls it when it closes.
    bool EmptyUndoFolder();
    // The text of a built-in template (372, 374, 375); empty for another id.
    static std::string TemplateText(int resourceId);

private:
    // Takes a backup before a deletion: a second name on the same file
    // system (no bytes copied), else a copy.
    bool BackupForDeletion(const std::string& path, std::string& backupPath);
    bool FreeBackupName(const std::string& path, std::string& backupPath);
    // Restores a deleted file from its backup without overwriting.
    bool Restore(const std::string& backup, const std::string& file);
    bool CopyFolderTree(const std::string& source, const std::string& target, bool targetExisted,
                        std::list<CUOTarget>& allTargets);

    IFileSystem& m_fs;
    std::string m_strUndoFolder;
};

}  // namespace kirva::desktop
