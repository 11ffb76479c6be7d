#include "desktop/files/FileSystemPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kirva::desktop {

namespace {

// Keeps errno of the failure across the clean-up calls after it.
struct ErrnoKeeper
{
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

bool WriteAll(IFileSystem& fs, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = fs.Write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool PosixFileSystem::Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::IsFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::MakeFolder(const std::string& path, unsigned mode)
{
    return ::mkdir(path.c_str(), mode) == 0;
}

bool PosixFileSystem::RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool PosixFileSystem::RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::Rename(const std::string& from, const std::string& to, bool replace)
{
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: test, then rename.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::Link(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::CopyFile(const std::string& from, const std::string& to, bool overwrite)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ErrnoKeeper keep;
        if (keep.saved == 0)
            keep.saved = EISDIR;
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL),
                           st.st_mode & 07777);
    if (out < 0) {
        ErrnoKeeper keep;
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(*this, out, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ErrnoKeeper keep;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        keep.saved = errno;
    }
    return ok;
}

bool PosixFileSystem::ListFolder(const std::string& path, std::vector<FolderEntry>& entries)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({name, IsFolder(path + "/" + name)});
    }
    ::closedir(dir);
    return true;
}

bool PosixFileSystem::ReadFile(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ErrnoKeeper keep;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

int PosixFileSystem::CreateTempBeside(const std::string& path, std::string& tempPath)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    tempPath = folder + "." + name + ".XXXXXX";
    return ::mkostemp(tempPath.data(), O_CLOEXEC);
}

ssize_t PosixFileSystem::Write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

bool PosixFileSystem::Sync(int fd) { return ::fsync(fd) == 0; }

bool PosixFileSystem::Close(int fd) { return ::close(fd) == 0; }

bool PosixFileSystem::FileMode(const std::string& path, unsigned& mode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    mode = st.st_mode & 07777;
    return true;
}

bool PosixFileSystem::SetMode(int fd, unsigned mode) { return ::fchmod(fd, mode) == 0; }

IFileSystem& SystemFileSystem()
{
    static PosixFileSystem fs;
    return fs;
}

bool WriteFileAtomic(IFileSystem& fs, const std::string& path, const std::string& content, bool replaceExisting)
{
    std::string tempPath;
    const int fd = fs.CreateTempBeside(path, tempPath);
    if (fd < 0)
        return false;
    unsigned mode = 0;
    // A new file gets the usual mode of a page (mkostemp made it 0600).
    if (!fs.FileMode(path, mode))
        mode = 0644;
    bool ok = fs.SetMode(fd, mode) && WriteAll(fs, fd, content.data(), content.size()) && fs.Sync(fd);
    if (!ok) {
        ErrnoKeeper keep;
        fs.Close(fd);
        fs.RemoveFile(tempPath);
        return false;
    }
    if (!fs.Close(fd) || !fs.Rename(tempPath, path, replaceExisting)) {
        ErrnoKeeper keep;
        fs.RemoveFile(tempPath);
        return false;
    }
    return true;
}

bool CreateFolderPath(IFileSystem& fs, const std::string& path, bool pathNamesFile, unsigned mode)
{
    std::string folder = path;
    if (pathNamesFile) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            return true;
        folder.erase(slash);
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || fs.IsFolder(folder))
        return true;
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolderPath(fs, folder.substr(0, slash), false, mode))
        return false;
    return fs.MakeFolder(folder, mode) || fs.IsFolder(folder);
}

}  // namespace kirva::desktop
