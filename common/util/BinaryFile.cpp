#include "common/util/BinaryFile.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"

#include <sys/stat.h>

CBinaryFile::CBinaryFile(const CStdStr& path, int mode)
{
    if (!open(path, mode))
        ThrowRuntimeError(kirva::fmt::Wide(L"Failed to open file %s", path), __FILE__, __LINE__);
}

CBinaryFile::~CBinaryFile() { close(); }

bool CBinaryFile::open(const CStdStr& path, int mode)
{
    const char* fileMode = nullptr;
    switch (mode) {
    case kRead: fileMode = "rb"; break;
    case kWrite: fileMode = "wb"; break;
    case kAppend: fileMode = "ab"; break;
    case kUpdate: {
        struct stat st {};
        fileMode = ::stat(kirva::WideToUtf8(path).c_str(), &st) == 0 ? "r+b" : "w+b";
        break;
    }
    default:
        CKirvaRunTime::Error(L"Invalid file mode specified to CBinaryFile: %d", mode);
        return false;
    }
    close();
    // Data files have fixed names in shared folders: never write through a link.
    m_file = OpenFileNoFollow(path, fileMode);
    m_mode = mode;
    // The data files are written a row at a time: blocks of 64 KiB instead
    // of the default 4 KiB save most of the write calls.
    if (m_file && mode != kRead)
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    return m_file != nullptr;
}

bool CBinaryFile::write(const void* data, std::size_t elementSize, std::size_t count)
{
    if (!m_file || m_mode == kRead || !data || elementSize == 0 || count == 0)
        return false;
    if (!m_encoder)
        return std::fwrite(data, elementSize, count, m_file) == count;
    const std::vector<unsigned char> bytes = m_encoder(data, elementSize, count);
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

bool CBinaryFile::flush() { return m_file && std::fflush(m_file) == 0; }

bool CBinaryFile::close()
{
    if (!m_file)
        return true;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed;
}
