// A file of byte blocks that a build sets aside and reads back by place: an
// unnamed file of the program's temporary folder, gone with the object (or
// with the process).
#pragma once

#include "common/buffer/DynBinBuffer.h"

#include <cstdint>
#include <mutex>

namespace vt_reports {

class CSpillFile
{
public:
    // Throws std::system_error when no file can be made.
    CSpillFile();
    ~CSpillFile();
    CSpillFile(const CSpillFile&) = delete;
    CSpillFile& operator=(const CSpillFile&) = delete;

    // The place of the bytes appended; throws std::system_error when they
    // cannot be written. Safe on several threads at once.
    std::uint64_t append(const BYTE* data, std::size_t size);
    // The block of size bytes at that place, into buffer (its read position
    // at 0); false when it cannot be read. Safe on several threads at once.
    bool read(std::uint64_t at, std::uint32_t size, CDynBinBuffer& buffer) const;

private:
    int m_nFile = -1;
    std::mutex m_lock;  // of the end
    std::uint64_t m_nEnd = 0;
};

}  // namespace vt_reports
