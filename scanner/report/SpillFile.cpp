#include "scanner/report/SpillFile.h"

#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"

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

CSpillFile::~CSpillFile() { ::close(m_nFile); }

std::uint64_t CSpillFile::append(const BYTE* data, std::size_t size)
{
    std::lock_guard guard(m_lock);
    const std::uint64_t at = m_nEnd;
    if (m_batch.size() + size > kBatchBytes)
        flush();
    if (size >= kBatchBytes)
        write(data, size, at);
    else
        m_batch.insert(m_batch.end(), data, data + size);
    m_nEnd += size;
    if (m_batch.empty())
        m_nWritten.store(m_nEnd, std::memory_order_release);
    return at;
}

void CSpillFile::flush() const
{
    if (m_batch.empty())
        return;
    const std::uint64_t at = m_nWritten.load(std::memory_order_relaxed);
    write(m_batch.data(), m_batch.size(), at);
    m_nWritten.store(at + m_batch.size(), std::memory_order_release);
    m_batch.clear();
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

bool CSpillFile::read(std::uint64_t at, std::uint32_t size, CDynBinBuffer& buffer) const
{
    if (at + size > m_nWritten.load(std::memory_order_acquire))
    {
        std::lock_guard guard(m_lock);
        try
        {
            flush();
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }
    buffer.reserve(size);
    buffer.setSize(size);
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t got = ::pread(m_nFile, buffer.data() + done, size - done, static_cast<off_t>(at + done));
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
