#include "common/diskstore/StoreFileIO.h"

#include <cerrno>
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
