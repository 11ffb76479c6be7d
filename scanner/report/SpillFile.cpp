#include "scanner/report/SpillFile.h"

#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vt_reports {

CSpillFile::CSpillFile()
{
    const std::string folder = kirva::WideToUtf8(GetTempFolder().programFolder());
    m_nFile = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_nFile < 0)
    {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string pattern = folder + "report-spill.XXXXXX";
        m_nFile = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_nFile >= 0)
            ::unlink(pattern.c_str());
    }
    if (m_nFile < 0)
        throw std::system_error(errno, std::generic_category(), "report spill file");
}

CSpillFile::~CSpillFile()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;  // what waits is not needed: the file goes
    }
    m_changed.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    ::close(m_nFile);
}

std::uint64_t CSpillFile::append(const BYTE* data, std::size_t size)
{
    std::unique_lock guard(m_lock);
    throwIfFailed();
    // A block that fills a batch alone is written at once, after all before it.
    const bool alone = size >= kBatchBytes;
    while (!m_batch.empty() && (alone || m_batch.size() + size > kBatchBytes))
        handOff(guard);
    while (alone && !(m_batch.empty() && m_waiting.empty()))
    {
        handOff(guard);
        m_changed.wait(guard, [this] { return m_waiting.empty() || m_nError != 0; });
        throwIfFailed();
    }
    const std::uint64_t at = m_nEnd;
    if (alone)
    {
        write(data, size, at);
        m_nWritten.store(at + size, std::memory_order_release);
    }
    else
        m_batch.insert(m_batch.end(), data, data + size);
    m_nEnd += size;
    return at;
}

void CSpillFile::handOff(std::unique_lock<std::mutex>& guard)
{
    m_changed.wait(guard, [this] { return m_waiting.size() < kWaitingBatches || m_nError != 0; });
    throwIfFailed();
    if (m_batch.empty())  // another thread's append handed it off meanwhile
        return;
    m_waiting.push_back({m_nEnd - m_batch.size(), std::move(m_batch)});
    m_batch = std::move(m_spare);
    m_batch.clear();
    if (!m_writer.joinable())
        m_writer = std::thread(&CSpillFile::writeBehind, this);
    m_changed.notify_all();
}

void CSpillFile::throwIfFailed() const
{
    if (m_nError != 0)
        throw std::system_error(m_nError, std::generic_category(), "report spill file");
}

void CSpillFile::writeBehind()
{
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_changed.wait(guard, [this] { return m_bStop || !m_waiting.empty(); });
        if (m_bStop)
            return;
        // Readers copy the batch meanwhile: it stays first until it is in the file.
        const Batch& batch = m_waiting.front();
        guard.unlock();
        int error = 0;
        try
        {
            write(batch.bytes.data(), batch.bytes.size(), batch.at);
        }
        catch (const std::system_error& failed)
        {
            error = failed.code().value();
        }
        guard.lock();
        if (error != 0)
        {
            // The bytes waiting are lost: their reads fail, the next append throws.
            m_nError = error;
            m_waiting.clear();
        }
        else
        {
            m_nWritten.store(batch.at + batch.bytes.size(), std::memory_order_release);
            m_spare = std::move(m_waiting.front().bytes);
            m_waiting.pop_front();
        }
        m_changed.notify_all();
    }
}

void CSpillFile::write(const BYTE* data, std::size_t size, std::uint64_t at) const
{
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t written = ::pwrite(m_nFile, data + done, size - done, static_cast<off_t>(at + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::system_error(errno, std::generic_category(), "report spill file");
        done += static_cast<std::size_t>(written);
    }
}

bool CSpillFile::copyHeld(std::uint64_t from, std::uint64_t to, BYTE* out) const
{
    // From the file's end on, the batches waiting and the one being filled
    // hold the bytes one after the other.
    std::uint64_t next = from;
    const auto copy = [&](std::uint64_t start, const std::vector<BYTE>& bytes) {
        const std::uint64_t end = std::min<std::uint64_t>(start + bytes.size(), to);
        if (start <= next && next < end)
        {
            std::copy(bytes.data() + (next - start), bytes.data() + (end - start), out + (next - from));
            next = end;
        }
    };
    for (const Batch& batch : m_waiting)
        copy(batch.at, batch.bytes);
    copy(m_nEnd - m_batch.size(), m_batch);
    return next == to;
}

bool CSpillFile::read(std::uint64_t at, std::uint32_t size, CDynBinBuffer& buffer) const
{
    buffer.reserve(size);
    buffer.setSize(size);
    std::uint64_t inFile = m_nWritten.load(std::memory_order_acquire);
    // The bytes not in the file yet are copied under the lock, which keeps
    // them where they are meanwhile.
    std::unique_lock guard(m_lock, std::defer_lock);
    if (at + size > inFile)
    {
        guard.lock();
        inFile = m_nWritten.load(std::memory_order_acquire);
        if (at + size > inFile && !copyHeld(std::max(at, inFile), at + size, buffer.data() + (std::max(at, inFile) - at)))
            return false;
    }
    const std::size_t fromFile = at < inFile ? static_cast<std::size_t>(std::min<std::uint64_t>(size, inFile - at)) : 0;
    for (std::size_t done = 0; done < fromFile;)
    {
        const ssize_t got = ::pread(m_nFile, buffer.data() + done, fromFile - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    buffer.buffer(0);
    return true;
}

}  // namespace vt_reports
