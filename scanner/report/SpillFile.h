// A file of byte blocks that a build sets aside and reads back by place: an
// unnamed file of the program's temporary folder, gone with the object (or
// with the process).
#pragma once

#include "common/buffer/DynBinBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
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

    // The place of the bytes appended; throws std::system_error when they,
    // or blocks appended before them, could not be written (a batch written
    // behind tells its failure to the next append). Safe on several threads
    // at once.
    std::uint64_t append(const BYTE* data, std::size_t size);
    // The block of size bytes at that place, into buffer (its read position
    // at 0); false when it cannot be read. Safe on several threads at once.
    bool read(std::uint64_t at, std::uint32_t size, CDynBinBuffer& buffer) const;

private:
    // Small blocks reach the file a batch at a time: a build sets aside one
    // node a record, and a write of each cost its walk a system call.
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    // Full batches are written behind, on a thread of the file's, so that
    // the appending thread does not wait for the file system; past this
    // many waiting, an append waits for the writer.
    static constexpr std::size_t kWaitingBatches = 4;
    struct Batch
    {
        std::uint64_t at;
        std::vector<BYTE> bytes;
    };
    // Under the lock: the batch to the writer (which starts with the first).
    void handOff(std::unique_lock<std::mutex>& guard);
    void throwIfFailed() const;
    void writeBehind();
    void write(const BYTE* data, std::size_t size, std::uint64_t at) const;
    // Under the lock: the bytes from..to (past the file's end) from the
    // batches not written yet, into out; false when they hold not all.
    bool copyHeld(std::uint64_t from, std::uint64_t to, BYTE* out) const;

    int m_nFile = -1;
    mutable std::mutex m_lock;  // of all below but the file's written bytes
    std::condition_variable m_changed;
    std::uint64_t m_nEnd = 0;
    std::vector<BYTE> m_batch;  // the last bytes appended, up to m_nEnd
    std::vector<BYTE> m_spare;  // the room of a batch written
    std::deque<Batch> m_waiting;  // for the writer, in order; the first while it is written
    int m_nError = 0;  // of a write behind
    bool m_bStop = false;
    std::thread m_writer;
    std::atomic<std::uint64_t> m_nWritten{0};  // the bytes in the file
};

}  // namespace vt_reports
