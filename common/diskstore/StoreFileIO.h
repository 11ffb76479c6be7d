// Positioned reads and writes that finish the whole request (or fail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
#include <vector>

namespace diskstore {

bool WriteFully(int fd, std::int64_t position, const void* data, std::size_t size);
// Pieces that lie one after the other in the file from `position`, in as few
// calls as possible.
class GatheredWrite
{
public:
    void add(const void* data, std::size_t size);
    // `count` bytes of `fill` (from a block of the thread's own).
    void addFill(std::size_t count, char fill);
    std::size_t size() const { return m_nBytes; }
    bool empty() const { return m_parts.empty(); }
    bool writeAt(int fd, std::int64_t position);
    void clear();

private:
    std::vector<iovec> m_parts;
    std::size_t m_nBytes = 0;
};
// The data followed by `padding` bytes of `fill`, in as few calls as possible.
bool WritePadded(int fd, std::int64_t position, const void* data, std::size_t size, std::size_t padding, char fill);
// Bytes read: fewer than asked only at the end of the file; -1 on error.
long long ReadFully(int fd, std::int64_t position, void* data, std::size_t size);

}  // namespace diskstore
