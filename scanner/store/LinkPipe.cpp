#include "scanner/store/LinkPipe.h"

#include "common/fileio/WriteAll.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kIoBufferSize = 256 * 1024;
const wchar_t kInfoSignature[] = L"7BD35B93-306B-4d30-9CF2-51680CBDDF91";

// Process-wide read statistics, changed only under a pipe's lock.
std::uint32_t g_linksRead = 0;
std::uint32_t g_bytesRead = 0;

std::string Narrow(const CStdStr& path) { return kirva::WideToUtf8(path); }

// A recorded pipe file is taken only when it is one of ours: a pipe file name
// directly inside the pipe folder. The record comes from a site-map file,
// which may have been written by anyone.
bool IsOwnPipeFile(const CStdStr& path)
{
    static const std::wregex name(L"KIRVARoviviroviLinks_[0-9]+_[0-9]+\\.pipe(\\.crash)?");
    const CStdStr folder = LinkPipe::pipeFolder();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           std::regex_match(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), name);
}

// The owner marker of one pipe's files: "KIRVARoviviroviLinks_<store>.owner",
// locked by the process that writes them for as long as it lives. It holds
// that process's id, then the site-map file that can resume the files.
std::string MarkerPath(std::uint32_t store)
{
    return Narrow(LinkPipe::pipeFolder() + CStdStr(kirva::fmt::Wide(L"KIRVARoviviroviLinks_%u.owner", store)));
}

// The site-map file a marker names (empty for none).
std::string MarkedStoreFile(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    const auto first = text.find('\n');
    if (first == std::string::npos)
        return {};
    const auto end = text.find('\n', first + 1);
    return text.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

template <class T>
T ReadValue(const BYTE* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

LinkPipeFile::~LinkPipeFile()
{
    closeHandles();
    if (m_bDelete)
        ::unlink(Narrow(m_strPath).c_str());
}

bool LinkPipeFile::openWrite(bool append)
{
    if (m_writeFd >= 0)
        return true;
    m_writeFd = ::open(Narrow(m_strPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0), 0600);
    if (m_writeFd < 0)
        return false;
    struct stat st{};
    m_nWritten = ::fstat(m_writeFd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (!append)
        ::lseek(m_writeFd, static_cast<off_t>(m_nWritten), SEEK_SET);
    return true;
}

bool LinkPipeFile::create()
{
    m_writeFd = ::open(Narrow(m_strPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    m_nWritten = 0;
    return m_writeFd >= 0;
}

bool LinkPipeFile::openRead()
{
    if (m_readFd >= 0)
        return true;
    // A handle opened again goes on where the reader stood.
    m_readFd = ::open(Narrow(m_strPath).c_str(), O_RDONLY | O_CLOEXEC);
    return m_readFd >= 0 && seekRead(m_nReadPos);
}

bool LinkPipeFile::write(const void* bytes, std::size_t count)
{
    if (m_writeFd < 0)
        return false;
    const auto* p = static_cast<const BYTE*>(bytes);
    m_writeBuffer.insert(m_writeBuffer.end(), p, p + count);
    if (m_writeBuffer.size() < kIoBufferSize)
        return true;
    if (!m_pFlusher)
        return flush();
    const std::size_t size = m_writeBuffer.size();
    if (!m_pFlusher->write(m_writeFd, m_writeBuffer))
        return false;
    m_nHandedOver += size;
    return true;
}

bool LinkPipeFile::flush()
{
    if (m_nHandedOver > 0)
    {
        if (!m_pFlusher->wait(m_writeFd))
            return false;
        m_nWritten += std::exchange(m_nHandedOver, 0);
    }
    if (m_writeBuffer.empty())
        return true;
    if (m_writeFd < 0 || !kirva::WriteAll(m_writeFd, m_writeBuffer.data(), m_writeBuffer.size()))
        return false;
    m_nWritten += m_writeBuffer.size();
    m_writeBuffer.clear();
    return true;
}

bool LinkPipeFile::read(void* bytes, std::size_t count)
{
    if (m_readFd < 0)
        return false;
    // The reader may be catching up with bytes still in the write buffer.
    if (m_nReadPos + count > m_nWritten && !flush())
        return false;
    auto* out = static_cast<BYTE*>(bytes);
    while (count > 0)
    {
        if (m_nReadBegin == m_nReadEnd)
        {
            m_readBuffer.resize(kIoBufferSize);
            ssize_t n;
            do
                n = ::read(m_readFd, m_readBuffer.data(), m_readBuffer.size());
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return false;
            m_nReadBegin = 0;
            m_nReadEnd = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min(count, m_nReadEnd - m_nReadBegin);
        std::memcpy(out, m_readBuffer.data() + m_nReadBegin, take);
        m_nReadBegin += take;
        m_nReadPos += take;
        out += take;
        count -= take;
    }
    return true;
}

bool LinkPipeFile::seekRead(std::uint64_t position)
{
    if (m_readFd < 0 || ::lseek(m_readFd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position))
        return false;
    m_nReadPos = position;
    m_nReadBegin = m_nReadEnd = 0;
    return true;
}

void LinkPipeFile::closeWrite()
{
    if (m_writeFd >= 0)
    {
        flush();
        ::close(m_writeFd);
        m_writeFd = -1;
    }
}

void LinkPipeFile::closeHandles()
{
    closeWrite();
    if (m_readFd >= 0)
    {
        ::close(m_readFd);
        m_readFd = -1;
    }
    m_nReadBegin = m_nReadEnd = 0;
}

PipeFlusher::~PipeFlusher()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_work.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool PipeFlusher::write(int fd, std::vector<BYTE>& bytes)
{
    std::unique_lock guard(m_lock);
    if (std::find(m_failed.begin(), m_failed.end(), fd) != m_failed.end())
        return false;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // A few buffers wait at most: a slow disk holds up the links' writer, not memory.
    m_done.wait(guard, [this] { return m_jobs.size() < 4; });
    m_jobs.push_back({fd, std::move(bytes)});
    bytes.clear();
    if (!m_spares.empty())
    {
        bytes = std::move(m_spares.back());
        m_spares.pop_back();
    }
    guard.unlock();
    m_work.notify_one();
    return true;
}

bool PipeFlusher::wait(int fd)
{
    std::unique_lock guard(m_lock);
    m_done.wait(guard, [this, fd] {
        return m_nBusyFd != fd && std::none_of(m_jobs.begin(), m_jobs.end(), [fd](const Job& job) { return job.fd == fd; });
    });
    return std::erase(m_failed, fd) == 0;
}

void PipeFlusher::run()
{
    kirva::kernel::SetCurrentThreadName(L"Link pipe writer");
    std::unique_lock guard(m_lock);
    for (;;)
    {
        m_work.wait(guard, [this] { return m_bStop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_nBusyFd = job.fd;
        guard.unlock();
        const bool written = kirva::WriteAll(job.fd, job.bytes.data(), job.bytes.size());
        guard.lock();
        if (!written && std::find(m_failed.begin(), m_failed.end(), job.fd) == m_failed.end())
            m_failed.push_back(job.fd);
        m_nBusyFd = -1;
        if (m_spares.size() < 2)
        {
            job.bytes.clear();
            m_spares.push_back(std::move(job.bytes));
        }
        m_done.notify_all();
    }
}

CStdStr LinkPipe::pipeFolder()
{
    CStdStr folder;
    return GetTempFolder().makeTempFileName(folder, 1, L"Scanner", L"");
}

void LinkPipe::removeStaleFiles()
{
    namespace fs = std::filesystem;
    static const std::regex pipeName("KIRVARoviviroviLinks_([0-9]+)_[0-9]+\\.pipe(\\.crash)?");
    static const std::regex markerName("KIRVARoviviroviLinks_([0-9]+)\\.owner");
    std::map<std::string, std::vector<fs::path>> filesOf;  // by store number
    std::vector<std::pair<std::string, fs::path>> markers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Narrow(pipeFolder()), ec))
    {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (std::regex_match(name, match, pipeName))
            filesOf[match[1]].push_back(entry.path());
        else if (std::regex_match(name, match, markerName))
            markers.emplace_back(match[1], entry.path());
    }
    // Files without a marker are left alone: nothing says whose they are.
    for (const auto& [store, marker] : markers)
    {
        const int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live owner holds the lock; a site-map file that names the files
        // may still resume them.
        const bool stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const std::string storeFile = stale ? MarkedStoreFile(fd) : std::string();
        if (stale && (storeFile.empty() || !fs::exists(storeFile, ec)))
        {
            for (const fs::path& file : filesOf[store])
                fs::remove(file, ec);
            // Unlinked before the lock goes, so that a new owner of the
            // name finds out.
            ::unlink(marker.c_str());
        }
        ::close(fd);
    }
}

bool LinkPipe::ownMarker()
{
    if (m_nMarkerFd >= 0)
        return true;
    static std::once_flag swept;
    std::call_once(swept, &LinkPipe::removeStaleFiles);
    // A number whose marker exists is another pipe's (maybe of a killed
    // process, its files kept for a resume): the next one is tried.
    for (int attempt = 0; attempt < 1000; ++attempt, ++m_nStoreNumber)
    {
        const std::string path = MarkerPath(m_nStoreNumber);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno != EEXIST)
                return false;
            continue;
        }
        // A sweep may have taken the new marker for a dead one's and unlinked it.
        struct stat held{}, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        {
            m_nMarkerFd = fd;
            writeMarker(false);
            return true;
        }
        ::close(fd);
    }
    return false;
}

void LinkPipe::writeMarker(bool namesStoreFile)
{
    if (m_nMarkerFd < 0)
        return;
    std::string text = std::to_string(::getpid()) + "\n";
    if (namesStoreFile)
        text += Narrow(m_strStoreFile) + "\n";
    if (::ftruncate(m_nMarkerFd, 0) == 0 && ::lseek(m_nMarkerFd, 0, SEEK_SET) == 0)
        kirva::WriteAll(m_nMarkerFd, text.data(), text.size());
}

void LinkPipe::setStoreFile(const CStdStr& path)
{
    std::lock_guard guard(m_lock);
    m_strStoreFile = path;
}

LinkPipe::~LinkPipe()
{
    clearPipeFiles();
    if (m_nMarkerFd < 0)
        return;
    if (!m_bFilesKept)
        ::unlink(MarkerPath(m_nStoreNumber).c_str());
    ::close(m_nMarkerFd);
}

LinkPipeFile& LinkPipe::newPipeFile()
{
    if (!ownMarker())
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"No owner marker for the link pipe's files in %s", pipeFolder());
    // The folder may be shared with other engines, whose store numbers can
    // equal this one, and hold files that killed engines left: a name that
    // is taken is passed over, so only a file made here is ever written.
    const CStdStr folder = pipeFolder();
    for (;;)
    {
        auto file = std::make_unique<LinkPipeFile>(
            folder + CStdStr(kirva::fmt::Wide(L"KIRVARoviviroviLinks_%u_%d.pipe", m_nStoreNumber, m_nNextFile++)),
            &m_flusher);
        if (!file->create() && errno == EEXIST)
        {
            file->setDeleteFlag(false);
            continue;
        }
        // Any other failure shows at the first write.
        m_files.push_back(std::move(file));
        return *m_files.back();
    }
}

void LinkPipe::goOn()
{
    if (!std::exchange(m_bHoldRecovered, false))
        return;
    for (auto& file : m_files)
        file->setDeleteFlag(true);
    for (auto& file : m_consumed)
        file->setDeleteFlag(true);
}

void LinkPipe::putLink(const LinkProperty& link, bool inMemory)
{
    std::lock_guard guard(m_lock);
    goOn();
    if (inMemory)
    {
        m_memory.push_back(link);
        return;
    }
    m_linkBuffer.setSize(0);
    link.writeBinary(m_linkBuffer);
    writeRecord(m_linkBuffer.data(), m_linkBuffer.size());
}

void LinkPipe::putLinkRecords(const LinkRecords& records)
{
    if (records.size() == 0)
        return;
    std::lock_guard guard(m_lock);
    goOn();
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const std::span<const BYTE> record = records.record(i);
        writeRecord(record.data(), static_cast<DWORD>(record.size()));
    }
}

void LinkPipe::writeRecord(const BYTE* bytes, DWORD length)
{
    LinkPipeFile* file = m_files.empty() ? &newPipeFile() : m_files.back().get();
    if (!file->openWrite(false))
        throw std::runtime_error("Failed to write unknown link to linkpipe");
    if (file->writePosition() > kSwitchSize)
    {
        // The reader may still be in this file: only the writing ends here.
        file->closeWrite();
        file = &newPipeFile();
        if (!file->openWrite(false))
            throw std::runtime_error("Failed to write unknown link to linkpipe");
    }
    if (!file->write(&length, 4) || !file->write(bytes, length))
        throw std::runtime_error("Failed to write unknown link to linkpipe");
    ++m_nLinks;
    m_nBytes += length + 4;
}

void LinkPipe::dropFront()
{
    if (m_bCheckpointed)
    {
        m_files.front()->closeHandles();
        m_consumed.push_back(std::move(m_files.front()));
    }
    m_files.pop_front();
}

bool LinkPipe::getLink(LinkProperty& link)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_memory.empty())
        {
            link = std::move(m_memory.front());
            m_memory.pop_front();
            return true;
        }
    }
    CDynBinBuffer record(1024);
    if (!getLinkRecord(record))
        return false;
    link.readBinary(record);
    return true;
}

bool LinkPipe::getLinkRecord(CDynBinBuffer& record)
{
    std::lock_guard guard(m_lock);
    goOn();
    if (!m_memory.empty())
    {
        record.setSize(0);
        m_memory.front().writeBinary(record);
        m_memory.pop_front();
        return true;
    }
    if (m_nLinks == 0 || m_files.empty())
        return false;
    LinkPipeFile* file = m_files.front().get();
    if (!file->openRead())
        throw std::runtime_error("Failed to read link size from linkpipe");
    if (file->readPosition() > kSwitchSize && m_files.size() > 1)
    {
        dropFront();
        file = m_files.front().get();
        if (!file->openRead())
            throw std::runtime_error("Failed to read link size from linkpipe");
    }
    DWORD length = 0;
    if (!file->read(&length, 4))
        throw std::runtime_error("Failed to read link size from linkpipe");
    record.setSize(0);
    record.reserve(length);
    record.setSize(length);
    if (!file->read(record.data(), length))
        throw std::runtime_error("Failed to read link from linkpipe");
    record.buffer(0);
    --m_nLinks;
    m_nBytes -= length + 4;
    ++g_linksRead;
    g_bytesRead += length + 4;
    if (g_linksRead % 100 == 0)
        CKirvaRunTime::Warning(4, L"LinkPipe contains %d links, %d bytes. Throughput: %d links, %d bytes.\n",
                               static_cast<LONG>(m_nLinks), static_cast<LONG>(m_nBytes), g_linksRead, g_bytesRead);
    return true;
}

LONG LinkPipe::unknownLinkCount()
{
    std::lock_guard guard(m_lock);
    return static_cast<LONG>(m_memory.size() + static_cast<std::size_t>(m_nLinks));
}

std::int64_t LinkPipe::pipeByteCount()
{
    std::lock_guard guard(m_lock);
    return m_nBytes;
}

// The record keeps 32-bit counts; the byte count is clamped there.
void LinkPipe::appendHeader(CDynBinBuffer& info, std::uint32_t files)
{
    info.setSize(0);
    info.appendString(kInfoSignature);
    const WORD reserved = 0;
    info.append(&reserved, 2);
    info.appendDWord(static_cast<DWORD>(m_nNextFile));
    info.appendDWord(static_cast<DWORD>(m_nLinks));
    info.appendDWord(static_cast<DWORD>(std::min<std::int64_t>(m_nBytes, 0x7FFFFFFF)));
    const bool reading = !m_files.empty() && m_files.front()->hasReadHandle();
    info.appendDWord(reading ? static_cast<DWORD>(m_files.front()->readPosition()) : 0);
    info.appendDWord(files);
}

bool LinkPipe::buildLinkPipeInfo(CDynBinBuffer& info)
{
    std::lock_guard guard(m_lock);
    m_consumed.clear();
    appendHeader(info, static_cast<std::uint32_t>(m_files.size()));
    if (!m_files.empty())
    {
        m_bFilesKept = true;
        writeMarker(true);
    }
    while (!m_files.empty())
    {
        std::unique_ptr<LinkPipeFile> file = std::move(m_files.front());
        m_files.pop_front();
        file->setDeleteFlag(false);
        file->closeHandles();
        const CStdStr oldName = file->path();
        file.reset();
        const CStdStr newName = oldName + L".crash";
        std::error_code ec;
        std::filesystem::remove_all(Narrow(newName), ec);
        std::filesystem::rename(Narrow(oldName), Narrow(newName), ec);
        if (ec)
            return false;
        info.appendString(newName);
        info.appendDWord(static_cast<DWORD>(std::filesystem::file_size(Narrow(newName), ec)));
    }
    return true;
}

void LinkPipe::checkpointInfo(CDynBinBuffer& info)
{
    std::lock_guard guard(m_lock);
    writeMarker(true);
    m_bCheckpointed = true;
    m_nConsumedAtCheckpoint = m_consumed.size();
    appendHeader(info, static_cast<std::uint32_t>(m_files.size()));
    for (const auto& file : m_files)
    {
        file->flush();
        info.appendString(file->path());
        info.appendDWord(static_cast<DWORD>(file->writePosition()));
    }
}

void LinkPipe::checkpointDone()
{
    std::lock_guard guard(m_lock);
    const std::size_t stale = std::min(m_nConsumedAtCheckpoint, m_consumed.size());
    m_consumed.erase(m_consumed.begin(), m_consumed.begin() + static_cast<std::ptrdiff_t>(stale));
    m_nConsumedAtCheckpoint = 0;
}

bool LinkPipe::recoverLinkPipe(const CDynBinBuffer& info, const Progress& progress)
{
    std::lock_guard guard(m_lock);
    m_files.clear();
    m_consumed.clear();
    const BYTE* bytes = info.data();
    const std::size_t size = info.size();
    if (size < kInfoHeaderSize)
        return false;
    for (std::size_t i = 0; i <= std::size(kInfoSignature) - 1; ++i)
        if (ReadValue<std::uint16_t>(bytes + 2 * i) != static_cast<std::uint16_t>(kInfoSignature[i]))
            return false;
    m_nNextFile = ReadValue<LONG>(bytes + 76);
    m_nLinks = ReadValue<LONG>(bytes + 80);
    m_nBytes = ReadValue<LONG>(bytes + 84);
    const DWORD readPosition = ReadValue<DWORD>(bytes + 88);
    const DWORD count = ReadValue<DWORD>(bytes + 92);
    if (progress)
        progress(1, 0);
    bool ok = true;
    std::size_t at = kInfoHeaderSize;
    for (DWORD i = 1; i <= count && ok; ++i)
    {
        if (progress)
            progress(0, static_cast<LONG>((i * 100 + count / 2) / count));
        CStdStr path;
        bool terminated = false;
        while (at + 2 <= size)
        {
            const auto unit = ReadValue<std::uint16_t>(bytes + at);
            at += 2;
            if (unit == 0)
            {
                terminated = true;
                break;
            }
            path.push_back(static_cast<wchar_t>(unit));
        }
        if (!terminated || at + 4 > size)
        {
            CKirvaRunTime::Error(L"Crash-recovery: LinkPipe information corrupt!");
            ok = false;
            break;
        }
        const DWORD storedSize = ReadValue<DWORD>(bytes + at);
        at += 4;
        if (!IsOwnPipeFile(path))
        {
            CKirvaRunTime::Error(L"Crash-recovery: refused a pipe file outside the engine's temporary folder: %s", path);
            ok = false;
            break;
        }
        const std::size_t crash = path.find(L".crash");
        if (crash != CStdStr::npos)
        {
            const CStdStr plain = path.substr(0, crash);
            std::error_code ec;
            std::filesystem::copy_file(Narrow(path), Narrow(plain), std::filesystem::copy_options::overwrite_existing, ec);
            if (ec)
                CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                       L"Unable to rename crashed linkpipe file!  Attempting to proceed without changing name.");
            else
                path = plain;
        }
        std::error_code ec;
        const auto onDisk = std::filesystem::file_size(Narrow(path), ec);
        // A file killed after a checkpoint may hold links written later; they
        // are not in the counts, so they are dropped.
        if (!ec && onDisk > storedSize && crash == CStdStr::npos)
            std::filesystem::resize_file(Narrow(path), storedSize, ec);
        if (ec || static_cast<DWORD>(std::filesystem::file_size(Narrow(path), ec)) != storedSize)
        {
            CKirvaRunTime::Error(L"Unknown Link pipes on disk do not match the crash-recovery saved information!");
            ok = false;
            break;
        }
        m_files.push_back(std::make_unique<LinkPipeFile>(path, &m_flusher));
    }
    if (progress)
        progress(0, 100);
    if (!ok)
    {
        // The files stay for another attempt.
        for (auto& file : m_files)
            file->setDeleteFlag(false);
        m_files.clear();
        m_nLinks = m_nBytes = 0;
        return false;
    }
    // The record names the files: a store opened only to be read (a
    // listing, a look at the site map) leaves them for the resume, and the
    // resumed scan keeps those it reads until a checkpoint of its own.
    for (auto& file : m_files)
        file->setDeleteFlag(false);
    m_bHoldRecovered = !m_files.empty();
    m_bCheckpointed = true;
    bool result = true;
    if (!m_files.empty())
    {
        if (readPosition != 0)
            result = m_files.front()->openRead() && m_files.front()->seekRead(readPosition);
        result = m_files.back()->openWrite(true) && result;
    }
    return result;
}

void LinkPipe::clearPipeFiles()
{
    std::lock_guard guard(m_lock);
    m_files.clear();
    m_consumed.clear();
    m_nLinks = m_nBytes = 0;
}
