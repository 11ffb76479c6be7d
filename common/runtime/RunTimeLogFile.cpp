#include "common/runtime/RunTimeLogFile.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CStdStr CutExtension(const CStdStr& path)
{
    const auto slash = path.find_last_of(L"/\\");
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path;
    return path.Left(static_cast<int>(dot));
}

CRunTimeLogFile::~CRunTimeLogFile() { close(); }

void CRunTimeLogFile::SetConfiguredName(const CStdStr& name)
{
    // Even the same name opens the file again at the next record: a log file
    // removed or rolled by someone else is then found anew.
    close();
    if (name == m_configured)
        return;
    m_configured = name;
    m_counter = -1;
    m_current.clear();
}

void CRunTimeLogFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The name and the counter change under the file-log mutex. A file found
// larger than the limit (by this process, or by another that shares the
// name) gives way to the next name.
bool CRunTimeLogFile::open(kirva::kernel::NamedMutex* fileLogMutex)
{
    const bool locked = fileLogMutex && fileLogMutex->Lock(INFINITE) != WAIT_FAILED;
    if (m_counter < 0) {
        const auto now = kirva::kernel::ToLocalTime(kirva::kernel::ProcessClock().EpochMs());
        m_current = kirva::fmt::Wide(L"%s_%04d-%02d-%02d_%02d.%02d.%02d.%03d.log", CutExtension(m_configured), now.year,
                                     now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
        m_base = CutExtension(m_current);
        m_counter = 0;
    }
    for (;;) {
        m_fd = ::open(kirva::WideToUtf8(m_current).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        struct stat info;
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
            close();
            break;
        }
        // The log's records are the user's alone, also in a file an older version made.
        if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
            ::fchmod(m_fd, info.st_mode & 0700);
        m_size = static_cast<std::uint64_t>(info.st_size);
        if (m_size <= kRollOverSize)
            break;
        close();
        ++m_counter;
        m_current = kirva::fmt::Wide(L"%s_%d.log", m_base, m_counter);
    }
    if (locked)
        fileLogMutex->Unlock();
    return m_fd >= 0;
}

bool CRunTimeLogFile::Write(std::string_view record, kirva::kernel::NamedMutex* fileLogMutex)
{
    // Opening again finds the file too large and moves on to the next name.
    if (m_size > kRollOverSize)
        close();
    if (m_fd < 0 && !open(fileLogMutex))
        return false;  // a file that cannot be opened loses the record; the next one tries again
    ssize_t written;
    do
        written = ::write(m_fd, record.data(), record.size());
    while (written < 0 && errno == EINTR);
    if (written > 0)
        m_size += static_cast<std::uint64_t>(written);
    return written == static_cast<ssize_t>(record.size());
}
