// A file of byte blocks that a build sets aside and reads back by place: an
// unnamed file of the program's temporary folder, gone with the object (or
// with the process).
#pragma once

#include "common/buffer/DynBinBuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // (or blocks appended before them) cannot be written. Safe on several
    // threads at once.
    std::uint64_t append(const BYTE* data, std::size_t size);
    // The block of size bytes at that place, into buffer (its read position
    // at 0); false when it cannot be read. Safe on several threads at once.
    bool read(std::uint64_t at, std::uint32_t size, CDynBinBuffer& buffer) const;

private:
    // Small blocks reach the file a batch at a time: a build sets aside one
    // node a record, and a write of each cost its walk a system call.
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    // Under the lock: the batch to the file.
    void flush() const;
    void write(const BYTE* data, std::size_t size, std::uint64_t at) const;

    int m_nFile = -1;
    mutable std::mutex m_lock;  // of the end and the batch
    std::uint64_t m_nEnd = 0;
    mutable std::vector<BYTE> m_batch;  // the bytes from m_nWritten on
    mutable std::atomic<std::uint64_t> m_nWritten{0};  // the bytes in the file
};

}  // namespace vt_reports
