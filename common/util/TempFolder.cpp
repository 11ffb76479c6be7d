#include "common/util/TempFolder.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/Folders.h"
#include "platform/core/TextConv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
