#include "common/diskstore/StoreFileIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

void GatheredWrite::add(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    m_parts.push_back({const_cast<void*>(data), size});
    m_nBytes += size;
}

void GatheredWrite::addFill(std::size_t count, char fill)
{
    constexpr std::size_t kChunk = 64 * 1024;
    thread_local std::string block;
    if (block.size() != kChunk || block[0] != fill)
        block.assign(kChunk, fill);
    for (std::size_t chunk = 0; count > 0; count -= chunk) {
        chunk = std::min(count, kChunk);
        add(block.data(), chunk);
    }
}

bool GatheredWrite::writeAt(int fd, std::int64_t position)
{
    // A call takes IOV_MAX pieces at most and may write fewer bytes than
    // asked: each goes on from where the one before stopped.
    std::size_t first = 0;
    std::size_t skip = 0;  // bytes of the first piece already written
    while (first < m_parts.size()) {
        const std::size_t count = std::min<std::size_t>(m_parts.size() - first, IOV_MAX);
        iovec head = m_parts[first];
        m_parts[first].iov_base = static_cast<char*>(head.iov_base) + skip;
        m_parts[first].iov_len = head.iov_len - skip;
        ssize_t done = 0;
        do
            done = ::pwritev(fd, &m_parts[first], static_cast<int>(count), position);
        while (done < 0 && errno == EINTR);
        m_parts[first] = head;
        if (done <= 0)
            return false;
        position += done;
        for (std::size_t left = static_cast<std::size_t>(done) + skip; left > 0;) {
            if (left < m_parts[first].iov_len) {
                skip = left;
                break;
            }
            left -= m_parts[first].iov_len;
            skip = 0;
            ++first;
        }
    }
    return true;
}

void GatheredWrite::clear()
{
    m_parts.clear();
    m_nBytes = 0;
}

bool WritePadded(int fd, std::int64_t position, const void* data, std::size_t size, std::size_t padding, char fill)
{
    GatheredWrite write;
    write.add(data, size);
    write.addFill(padding, fill);
    return write.writeAt(fd, position);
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
