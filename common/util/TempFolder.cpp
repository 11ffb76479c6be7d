#include "common/util/TempFolder.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/Folders.h"
#include "platform/core/TextConv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void EndWithSeparator(CStdStr& path)
{
    if (path.empty() || (path.back() != L'/' && path.back() != L'\\'))
        path.push_back(L'/');
}

// The per-user folder must be a real folder of ours that nobody else can
// enter; anything else in its place (a link, another user's folder) is
// left alone and a fresh private folder is made instead.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

CStdStr PrivateFolder(const CStdStr& systemFolder)
{
    const std::string wanted = kirva::WideToUtf8(systemFolder) + "KIRVA-" + std::to_string(::getuid());
    if (::mkdir(wanted.c_str(), 0700) != 0 && errno != EEXIST)
        KIRVA_VERIFY(false);
    if (IsPrivateFolder(wanted))
        return CStdStr(kirva::AnsiToWide(wanted));
    std::string unique = wanted + "-XXXXXX";
    if (::mkdtemp(unique.data()))
        return CStdStr(kirva::AnsiToWide(unique));
    KIRVA_VERIFY(false);
    return CStdStr(kirva::AnsiToWide(wanted));
}

constexpr DWORD kCleanupCategory = 4;

void WarnFolderNotRemoved(int error)
{
    CStdStr text = CKirvaRunTime::ErrorText(static_cast<DWORD>(error));
    if (text.size() > 127)
        text.resize(127);
    CKirvaRunTime::Warning(kCleanupCategory, L"Failed to remove directory:\n%s", text);
}

// Empties the open folder `folder`; subfolders are opened relative to it and
// without following links, so nothing renamed meanwhile can redirect the walk.
bool EmptyOpenFolder(int folder)
{
    const int listing = ::dup(folder);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool result = true;
    std::vector<std::string> files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(name);  // links too: they go as links
            continue;
        }
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool emptied = sub >= 0 && EmptyOpenFolder(sub);
        if (sub >= 0)
            ::close(sub);
        if (!emptied) {
            result = false;
            continue;
        }
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
            WarnFolderNotRemoved(errno);
            result = false;
        }
    }
    if (::closedir(dir) != 0)
        KIRVA_VERIFY(false);
    for (const std::string& name : files)
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            result = false;
    return result;
}

}  // namespace

TempFolder::TempFolder()
{
    const char* system = std::getenv("TMPDIR");
    m_systemFolder = kirva::AnsiToWide(system && *system ? system : "/tmp");
    KIRVA_VERIFY(m_systemFolder.size() < 1024);
    EndWithSeparator(m_systemFolder);

    const char* own = std::getenv("KIRVATEMP");
    if (own && *own) {
        m_programFolder = kirva::AnsiToWide(own);
        EndWithSeparator(m_programFolder);
        KIRVA_VERIFY(CreateFolderPath(m_programFolder, false));
    } else {
        KIRVA_VERIFY(CreateFolderPath(m_systemFolder, false));
        m_programFolder = PrivateFolder(m_systemFolder);
        EndWithSeparator(m_programFolder);
    }
}

CStdStr& TempFolder::makeTempFileName(CStdStr& result, int baseKind, const wchar_t* subfolder,
                                      const wchar_t* fileName) const
{
    result = baseKind == 0 ? m_systemFolder : baseKind == 1 ? m_programFolder : CStdStr();
    if (subfolder && *subfolder) {
        result += subfolder;
        EndWithSeparator(result);
        CreateFolderPath(result, false);
    }
    if (fileName)
        result += fileName;
    return result;
}

bool TempFolder::emptyFolder(const CStdStr& path)
{
    // A trailing separator would make open follow a link in the folder's place.
    std::string name = kirva::WideToUtf8(path);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT;  // nothing below a folder that is not there
    const bool result = EmptyOpenFolder(folder);
    ::close(folder);
    return result;
}

bool TempFolder::removeFolder(int baseKind, const CStdStr& name, bool emptyFirst) const
{
    CStdStr path = baseKind == 0 ? m_systemFolder : baseKind == 1 ? m_programFolder : CStdStr();
    path += name;
    if (emptyFirst) {
        EndWithSeparator(path);
        if (!emptyFolder(path))
            return false;
    }
    std::string folder = kirva::WideToUtf8(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (::rmdir(folder.c_str()) != 0) {
        WarnFolderNotRemoved(errno);
        return false;
    }
    return true;
}

const TempFolder& GetTempFolder()
{
    static const TempFolder folder;
    return folder;
}

std::FILE* OpenFileNoFollow(const CStdStr& path, const char* mode)
{
    if (!mode || !*mode)
        return nullptr;
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = O_NOFOLLOW | O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    const int fd = ::open(kirva::WideToUtf8(path).c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}
