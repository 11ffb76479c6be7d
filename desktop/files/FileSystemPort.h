// The file-system calls of the file manager and the link rewriter, behind
// one port so that tests can make any single call fail (permissions cannot
// force failures for a user who ignores them). Every failing call leaves
// errno set for the status texts.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kirva::desktop {

struct FolderEntry
{
    std::string name;
    bool isFolder = false;
};

class IFileSystem
{
public:
    virtual ~IFileSystem() = default;
    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    virtual bool MakeFolder(const std::string& path, unsigned mode) = 0;
    virtual bool RemoveFolder(const std::string& path) = 0;  // empty folders only
    virtual bool RemoveFile(const std::string& path) = 0;
    // Fails when the target exists unless replace is set.
    virtual bool Rename(const std::string& from, const std::string& to, bool replace) = 0;
    // A second name for a file on the same file system (false across them).
    virtual bool Link(const std::string& from, const std::string& to) = 0;
    // Copies a file's bytes and mode; fails when the target exists unless overwrite is set.
    virtual bool CopyFile(const std::string& from, const std::string& to, bool overwrite) = 0;
    // The entries apart from "." and "..", in the order the system gives them.
    virtual bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) = 0;
    virtual bool ReadFile(const std::string& path, std::string& content) = 0;
    // Low-level writing, for the atomic save: a new file beside the path.
    virtual int CreateTempBeside(const std::string& path, std::string& tempPath) = 0;
    virtual ssize_t Write(int fd, const char* data, std::size_t size) = 0;
    virtual bool Sync(int fd) = 0;
    virtual bool Close(int fd) = 0;
    // The mode bits of an existing file (false when it has none to give).
    virtual bool FileMode(const std::string& path, unsigned& mode) = 0;
    virtual bool SetMode(int fd, unsigned mode) = 0;
};

// The system's calls.
class PosixFileSystem : public IFileSystem
{
public:
    bool Exists(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    bool MakeFolder(const std::string& path, unsigned mode) override;
    bool RemoveFolder(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool Rename(const std::string& from, const std::string& to, bool replace) override;
    bool Link(const std::string& from, const std::string& to) override;
    bool CopyFile(const std::string& from, const std::string& to, bool overwrite) override;
    bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) override;
    bool ReadFile(const std::string& path, std::string& content) override;
    int CreateTempBeside(const std::string& path, std::string& tempPath) override;
    ssize_t Write(int fd, const char* data, std::size_t size) override;
    bool Sync(int fd) override;
    bool Close(int fd) override;
    bool FileMode(const std::string& path, unsigned& mode) override;
    bool SetMode(int fd, unsigned mode) override;
};

// The process's system port.
IFileSystem& SystemFileSystem();

// Writes the bytes to a new file beside the path, checks every write, syncs
// and renames it over the path, which therefore holds either its old or its
// new content. An existing page keeps its mode. Without replaceExisting the
// rename fails when the path has come to exist. False (errno set) on any
// failure, the temporary file removed.
bool WriteFileAtomic(IFileSystem& fs, const std::string& path, const std::string& content,
                     bool replaceExisting = true);

// Creates the folder and every missing parent (of the file, when pathNamesFile).
bool CreateFolderPath(IFileSystem& fs, const std::string& path, bool pathNamesFile, unsigned mode);

}  // namespace kirva::desktop
