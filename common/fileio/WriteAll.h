// Writing a whole block to a file descriptor: a short write goes on where it
// stopped, an interrupted one is tried again.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace kirva {

inline bool WriteAll(int fd, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kirva
