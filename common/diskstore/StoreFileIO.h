// Positioned reads and writes that finish the whole request (or fail).
#pragma once

#include <cstddef>
#include <cstdint>

namespace diskstore {

bool WriteFully(int fd, std::int64_t position, const void* data, std::size_t size);
// The data followed by `padding` bytes of `fill`, in as few calls as possible.
bool WritePadded(int fd, std::int64_t position, const void* data, std::size_t size, std::size_t padding, char fill);
// Bytes read: fewer than asked only at the end of the file; -1 on error.
long long ReadFully(int fd, std::int64_t position, void* data, std::size_t size);

}  // namespace diskstore
