#include "common/diskstore/StoreFileIO.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

namespace diskstore {

bool WriteFully(int fd, std::int64_t position, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, bytes, size, position);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
        position += done;
    }
    return true;
}

bool WritePadded(int fd, std::int64_t position, const void* data, std::size_t size, std::size_t padding, char fill)
{
    constexpr std::size_t kChunk = 64 * 1024;
    thread_local std::string block;
    if (block.size() != kChunk || block[0] != fill)
        block.assign(kChunk, fill);
    const std::size_t first = std::min(padding, kChunk);
    iovec parts[2] = {{const_cast<void*>(data), size}, {block.data(), first}};
    ssize_t done = 0;
    do
        done = ::pwritev(fd, parts, 2, position);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return false;
    // Finish whatever the first call left over, piece by piece.
    const std::size_t total = size + padding;
    std::size_t written = static_cast<std::size_t>(done);
    if (written < size) {
        if (!WriteFully(fd, position + static_cast<std::int64_t>(written), static_cast<const char*>(data) + written,
                        size - written))
            return false;
        written = size;
    }
    while (written < total) {
        const std::size_t chunk = std::min(total - written, kChunk);
        if (!WriteFully(fd, position + static_cast<std::int64_t>(written), block.data(), chunk))
            return false;
        written += chunk;
    }
    return true;
}

long long ReadFully(int fd, std::int64_t position, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t done = ::pread(fd, bytes + got, size - got, position + static_cast<std::int64_t>(got));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return -1;
        if (done == 0)
            break;
        got += static_cast<std::size_t>(done);
    }
    return static_cast<long long>(got);
}

}  // namespace diskstore
