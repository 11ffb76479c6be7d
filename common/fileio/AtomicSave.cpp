#include "common/fileio/AtomicSave.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Sync(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The file a link names, so that the rename replaces it and not the link.
std::wstring Resolved(const wchar_t* path)
{
    struct stat st {};
    if (::lstat(kirva::WideToUtf8(path).c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (!::realpath(kirva::WideToUtf8(path).c_str(), resolved))
        return path;  // a dangling link: the rename replaces the link itself
    return kirva::AnsiToWide(resolved);
}

// Removes the temporary file unless the save got as far as the rename.
struct TemporaryFile
{
    std::string path;
    bool kept = false;
    ~TemporaryFile()
    {
        if (kept || path.empty())
            return;
        const int error = errno;  // the reason of the failed save, for the caller
        ::unlink(path.c_str());
        errno = error;
    }
};

}  // namespace

bool SaveFileAtomically(base_transform_io& io, const wchar_t* path, const std::function<bool(base_transform_io&)>& write)
{
    if (!path || !*path)
        return false;
    static std::atomic<unsigned> serial{0};
    const std::wstring target = Resolved(path);
    const std::string narrowTarget = kirva::WideToUtf8(target);
    std::wstring wideTemporary;
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100 && temporary.path.empty(); ++attempt) {
        wideTemporary = target + L".kvtmp" + std::to_wstring(::getpid()) + L"-" + std::to_wstring(serial++);
        struct stat st {};
        const std::string candidate = kirva::WideToUtf8(wideTemporary);
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT)
            temporary.path = candidate;
    }
    errno = 0;  // the free name's search leaves ENOENT
    if (temporary.path.empty() || !io.fopen_(wideTemporary.c_str(), L"wb"))
        return false;  // the file object reports a failed open itself
    bool saved = write(io);
    saved = io.fflush_() == 0 && saved;
    saved = io.fclose_() && saved;
    struct stat old {};
    if (saved && ::stat(narrowTarget.c_str(), &old) == 0)
        saved = ::chmod(temporary.path.c_str(), old.st_mode & 07777) == 0;
    saved = saved && Sync(temporary.path, 0) && ::rename(temporary.path.c_str(), narrowTarget.c_str()) == 0;
    if (!saved) {
        const int error = errno;
        CKirvaRunTime::Error(L"Failed to save %s; the file is left as it was.\n%s", path, CKirvaRunTime::ErrorText(error));
        errno = error;
        return false;
    }
    temporary.kept = true;
    // The rename itself lasts once the folder is synced.
    const std::size_t slash = narrowTarget.rfind('/');
    Sync(slash == std::string::npos ? std::string(".") : narrowTarget.substr(0, std::max<std::size_t>(slash, 1)),
         O_DIRECTORY);
    return true;
}
