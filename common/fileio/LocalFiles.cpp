#include "common/fileio/LocalFiles.h"

#include "common/crypt/MD5.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kirva {

std::string LocalPath(const CUri& uri)
{
    CStdStr path = uri.path();
    path.ReplaceAll(L"%20", L" ");
    return WideToUtf8(path);
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    std::error_code error;
    const auto canonicalPath = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const auto canonicalFolder = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const auto [folderEnd, pathAt] =
        std::mismatch(canonicalFolder.begin(), canonicalFolder.end(), canonicalPath.begin(), canonicalPath.end());
    // A trailing separator of the folder leaves an empty last element.
    return folderEnd == canonicalFolder.end() || (std::next(folderEnd) == canonicalFolder.end() && folderEnd->empty());
}

bool Md5OfRegularFile(const std::string& path, CStdStr& md5)
{
    // O_NONBLOCK: opening a FIFO that slipped in between checks must not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info{};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    MD5 digest;
    char chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        digest.update(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok)
        return false;
    digest.finalize();
    md5 = digest.digest().toHex();
    return true;
}

ULONG FileAttributesOf(const struct stat& info)
{
    ULONG attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= 0x10;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= 0x01;
    return attributes == 0 ? 0x80 : attributes;
}

std::int64_t FileCreationTime(const std::string& path, const struct stat& info)
{
    struct statx extended{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME))
        return extended.stx_btime.tv_sec;
    return info.st_mtime;
}

}  // namespace kirva
