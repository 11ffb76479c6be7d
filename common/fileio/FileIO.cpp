#include "common/fileio/FileIO.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace {
constexpr DWORD kFileCategory = 8;  // G-04

// fopen's modes ("r", "w", "a", each with '+', 'b', 'x', 'e'), with the mode
// a created file gets.
std::FILE* OpenStream(const std::string& path, const std::string& mode, unsigned creationMode)
{
    if (mode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = mode.find('+') != std::string::npos;
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    if (mode.find('x') != std::string::npos)
        flags |= O_EXCL;
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(creationMode));
    if (fd < 0)
        return nullptr;
    std::string streamMode;
    for (const char c : mode)
        if (c != 'x' && c != 'e')
            streamMode += c;
    std::FILE* stream = ::fdopen(fd, streamMode.c_str());
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace

CFileIO::~CFileIO()
{
    if (m_stream)
        KIRVA_VERIFY(std::fclose(m_stream) == 0);
}

bool CFileIO::fopen_(const wchar_t* path, const wchar_t* mode)
{
    if (!path || !mode) {
        CKirvaRunTime::Error(L"CFileIO::fopen_() called with bad parameters.");
        return false;
    }
    fclose_();
    m_stream = OpenStream(kirva::WideToUtf8(path), kirva::WideToUtf8(mode), m_creationMode);
    if (!m_stream) {
        const int error = errno;
        CKirvaRunTime::Warning(kFileCategory, L"Failed to open file %s\n%s", path, CKirvaRunTime::ErrorText(error));
        return false;
    }
    return true;
}

bool CFileIO::fclose_()
{
    if (!m_stream)
        return false;
    const bool closed = std::fclose(m_stream) == 0;
    m_stream = nullptr;
    return closed;
}

int CFileIO::feof_() { return m_stream ? std::feof(m_stream) : 1; }

int CFileIO::ferror_() { return m_stream ? std::ferror(m_stream) : 1; }

int CFileIO::fflush_() { return m_stream ? std::fflush(m_stream) : EOF; }

int CFileIO::fgetpos_(std::fpos_t* position) { return m_stream && position ? std::fgetpos(m_stream, position) : -1; }

int CFileIO::fsetpos_(const std::fpos_t* position) { return m_stream && position ? std::fsetpos(m_stream, position) : -1; }

std::int64_t CFileIO::filelengthi64_()
{
    if (!m_stream)
        return -1;
    // Written data still in the stream's buffer counts as part of the file.
    std::fflush(m_stream);
    struct stat st {};
    if (::fstat(::fileno(m_stream), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int32_t CFileIO::filelength_()
{
    const std::int64_t length = filelengthi64_();
    if (length > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(length);
}

std::size_t CFileIO::fread_(void* buffer, std::size_t elementSize, std::size_t count)
{
    return m_stream && buffer ? std::fread(buffer, elementSize, count, m_stream) : 0;
}

std::size_t CFileIO::fwrite_(const void* buffer, std::size_t elementSize, std::size_t count)
{
    return m_stream && buffer ? std::fwrite(buffer, elementSize, count, m_stream) : 0;
}

long CFileIO::ftell_() { return m_stream ? std::ftell(m_stream) : -1L; }

int CFileIO::fseek_(long offset, int origin) { return m_stream ? std::fseek(m_stream, offset, origin) : -1; }

int CFileIO::descriptor() const { return m_stream ? ::fileno(m_stream) : -1; }
