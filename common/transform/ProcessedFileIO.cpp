#include "common/transform/ProcessedFileIO.h"

#include "common/fileio/AtomicSave.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kFileCategory = 8;  // G-04

// A working copy of its own, named after the stored file: two open files of
// the same name (from different folders) must never share one.
CStdStr MakeWorkingCopy(const CStdStr& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    const CStdStr name = slash == CStdStr::npos ? path : CStdStr(path.substr(slash + 1));
    CStdStr pattern;
    GetTempFolder().makeTempFileName(pattern, 1, nullptr, (name + L".XXXXXX").c_str());
    std::string narrow = kirva::WideToUtf8(pattern);
    const int fd = ::mkostemp(narrow.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return CStdStr(kirva::AnsiToWide(narrow));
}

void RemoveFile(const CStdStr& path) { ::unlink(kirva::WideToUtf8(path).c_str()); }

bool ParseNumber(const std::string& token, std::int32_t& value)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

}  // namespace

CProcessedFileIO::CProcessedFileIO() { rebuildHeaderText(); }

CProcessedFileIO::~CProcessedFileIO() = default;

bool CProcessedFileIO::encode(CDynBinBuffer&) { return true; }
bool CProcessedFileIO::decode(CDynBinBuffer&) { return true; }
const char* CProcessedFileIO::marker() const { return "INVALID"; }
std::int32_t CProcessedFileIO::version() const { return 0; }

bool CProcessedFileIO::fopen_(const wchar_t* path, const wchar_t* mode)
{
    if (m_open) {
        CKirvaRunTime::Error(L"File handle already open for file %s", m_path);
        return false;
    }
    if (!path || !mode)
        KIRVA_THROW(L"CProcessedFileIO::CProcessedFileIO() called with bad parameters.");
    m_path = path;
    m_changed = false;
    m_workingPath = MakeWorkingCopy(m_path);
    if (m_workingPath.empty())
        failOpen(errno);
    struct stat st {};
    const bool exists = ::stat(kirva::WideToUtf8(m_path).c_str(), &st) == 0 || errno != ENOENT;
    bool opened = false;
    if (exists) {
        opened = openStored(mode);
    } else if (mode[0] == L'r') {
        errno = ENOENT;  // nothing to read, as for a plain file
    } else {
        opened = CFileIO::fopen_(m_workingPath.c_str(), mode);
        initHeader(marker(), version(), 0, 0, 0, 0);
    }
    if (!opened)
        failOpen(errno);
    m_open = true;
    return true;
}

// The stored file becomes the working copy: decoded when it carries this
// class's header, copied unchanged otherwise.
bool CProcessedFileIO::openStored(const wchar_t* mode)
{
    CDynBinBuffer stored;
    if (!stored.loadFromFile(m_path.c_str()) || stored.size() == 0)
        return false;
    stored.seek(0);
    const bool ours = stored.size() >= kProcessedHeaderSize && parseHeader(stored) && m_header.marker == marker();
    if (ours) {
        CDynBinBuffer plain;
        plain.append(stored.data() + kProcessedHeaderSize, stored.size() - static_cast<DWORD>(kProcessedHeaderSize));
        stored.release();
        if (m_header.version != version() || !decode(plain)) {
            CKirvaRunTime::Error(L"CProcessedFileIO failed to process file %s", m_path);
            return false;
        }
        if (!plain.saveToFile(m_workingPath.c_str(), false))
            return false;
    } else {
        if (!stored.saveToFile(m_workingPath.c_str(), false))
            return false;
        initHeader(marker(), version(), 0, 0, 0, 0);
    }
    return CFileIO::fopen_(m_workingPath.c_str(), mode);
}

void CProcessedFileIO::failOpen(int error)
{
    CFileIO::fclose_();
    if (!m_workingPath.empty())
        RemoveFile(m_workingPath);
    m_workingPath.clear();
    errno = error;
    CStdStr errorText;
    GetErrnoText(errorText);
    CStdStr message;
    message.Format(L"Failed to open file:\n%s\n%s", m_path, errorText);
    KIRVA_THROW(message);
}

std::size_t CProcessedFileIO::fwrite_(const void* buffer, std::size_t elementSize, std::size_t count)
{
    m_changed = true;
    return CFileIO::fwrite_(buffer, elementSize, count);
}

bool CProcessedFileIO::fclose_()
{
    if (!m_open) {
        CKirvaRunTime::Warning(kFileCategory, L"fclose_() called on NULL file handle.");
        return true;
    }
    m_open = false;
    if (!m_changed) {
        KIRVA_VERIFY(CFileIO::fclose_());
        RemoveFile(m_workingPath);
        return true;
    }
    m_changed = false;
    fflush_();
    const std::int32_t length = filelength_();
    if (length < 0) {
        CStdStr errorText;
        GetErrnoText(errorText);
        CKirvaRunTime::Error(L"filelength_() returned an error. File NOT processed.\n%s", errorText);
        CFileIO::fclose_();
        return false;
    }
    if (length == 0) {
        CFileIO::fclose_();
        RemoveFile(m_workingPath);
        return false;
    }
    KIRVA_VERIFY(CFileIO::fclose_());
    CDynBinBuffer data;
    const bool loaded = data.loadFromFile(m_workingPath.c_str());
    setOriginalSize(length);
    // The working copy goes only once the stored file holds the changes.
    if (!loaded || !encode(data) || !store(data)) {
        CKirvaRunTime::Error(L"CProcessedFileIO failed to store %s; the changes are kept in %s", m_path, m_workingPath);
        return false;
    }
    RemoveFile(m_workingPath);
    return true;
}

// Header and body replace the stored file only once both are safely written.
bool CProcessedFileIO::store(CDynBinBuffer& body)
{
    CFileIO file;
    return SaveFileAtomically(file, m_path.c_str(), [&](base_transform_io& io) {
        return KIRVA_VERIFY(io.fwrite_(m_header.text, kProcessedHeaderSize, 1) == 1) &&
               (body.size() == 0 || io.fwrite_(body.data(), 1, body.size()) == body.size());
    });
}

bool CProcessedFileIO::parseHeader(const char (&text)[kProcessedHeaderSize])
{
    // Six values separated by white space, within the 96 bytes.
    std::string tokens[6];
    std::size_t at = 0;
    for (auto& token : tokens) {
        while (at < kProcessedHeaderSize && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        while (at < kProcessedHeaderSize && text[at] != '\0' && !std::isspace(static_cast<unsigned char>(text[at])))
            token.push_back(text[at++]);
    }
    ProcessedFileHeader parsed;
    if (!ParseNumber(tokens[0], parsed.leading) || tokens[1].size() != parsed.markerCapacity - 1 ||
        !ParseNumber(tokens[2], parsed.version) || !ParseNumber(tokens[3], parsed.reservedA) ||
        !ParseNumber(tokens[4], parsed.plainSize) || !ParseNumber(tokens[5], parsed.reservedB))
        return false;
    parsed.marker = tokens[1];
    std::memcpy(parsed.text, text, kProcessedHeaderSize);
    m_header = parsed;
    return true;
}

bool CProcessedFileIO::parseHeader(CDynBinBuffer& buffer)
{
    char text[kProcessedHeaderSize];
    return buffer.read(text, 1, kProcessedHeaderSize) == kProcessedHeaderSize && parseHeader(text);
}

void CProcessedFileIO::initHeader(const char* marker, std::int32_t version, std::int32_t /*reservedA*/,
                                  std::int32_t plainSize, std::int32_t reservedB, std::int32_t leading)
{
    m_header.marker = marker;
    m_header.version = version;
    m_header.reservedA = 0;
    m_header.plainSize = plainSize;
    m_header.reservedB = reservedB;
    m_header.leading = leading;
    rebuildHeaderText();
}

void CProcessedFileIO::setOriginalSize(std::int32_t size)
{
    m_header.plainSize = size;
    rebuildHeaderText();
}

void CProcessedFileIO::rebuildHeaderText()
{
    std::memset(m_header.text, 0, sizeof m_header.text);
    std::snprintf(m_header.text, sizeof m_header.text, "%d\n%s\n%d\n%d\n%d\n%d\n", m_header.leading,
                  m_header.marker.c_str(), m_header.version, m_header.reservedA, m_header.plainSize,
                  m_header.reservedB);
}
