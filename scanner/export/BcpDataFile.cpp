#include "scanner/export/BcpDataFile.h"

#include "common/db/BulkExec.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/record/BcpRows.h"
#include "scanner/server/ThreadStates.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kDbCategory = 0x1000;
constexpr DWORD kLoadCategory = 0x40000000;
constexpr unsigned char kByteOrderMark[] = {0xFF, 0xFE};
// A load behind its file's writer is told of the bytes on disk every so
// many: each time costs the writer a write call of the buffered bytes.
constexpr std::uint64_t kFollowedBytes = 1 << 18;

// The statement a server would run to read the file through the share.
constexpr const wchar_t* kBulkInsertTemplate = L"BULK INSERT %s FROM '%s' WITH ( DATAFILETYPE = 'widechar', "
                                               L"FIELDTERMINATOR = '%s', MAXERRORS = 0,ROWTERMINATOR = '%s' ) ";

// The traces of a load: what is loaded, and (for a file with rows) the
// statement a server-side load would run.
void TraceLoad(const CStdStr& table, const CStdStr& uncPath, const CStdStr& fieldTerminator,
               const CStdStr& rowTerminator)
{
    CKirvaRunTime::Trace(kDbCategory,
                         L"bcpPopulateTable()\nTable name      = %s\nfile name       = %s\ndelimitor       = "
                         L"%s\nterminator      = %s\nEmpty file size = %d",
                         table, uncPath, fieldTerminator, rowTerminator, 2);
}

void TraceQuery(const CStdStr& table, const CStdStr& uncPath, const CStdStr& fieldTerminator,
                const CStdStr& rowTerminator)
{
    if (CKirvaRunTime::IsEnabled(kDbCategory, kirva::log::TRACE))
        CKirvaRunTime::Trace(kDbCategory, L"Database Query: %s",
                             kirva::fmt::Wide(kBulkInsertTemplate, table, uncPath, fieldTerminator, rowTerminator));
}

}  // namespace

// The rows of a file on their way from the writing thread to the loading
// one, in blocks; the writer waits while a few are still unread, so little
// of the file is held in memory. When the load stops early (it failed) the
// rest is dropped.
class BcpDataFile::CStreamedLoad
{
public:
    CStreamedLoad(const CStdStr& table, CBulkExec& executor) : m_strTable(table), m_executor(executor) {}
    ~CStreamedLoad() { finish(); }

    void write(std::u16string_view units)
    {
        start();
        makeRoom(units.size());
        m_pending.append(units);
        handFull();
    }
    // The rows go straight into the block being filled: they are most of
    // the walk's bytes, and a copy of each on the walking thread costs.
    void write(const CBcpRows& rows, LONG& rowCounter)
    {
        start();
        makeRoom(rows.size());
        rows.appendTo(m_pending, rowCounter);
        handFull();
    }
    // Hands the last rows and waits for the load; true when it loaded them.
    bool finish()
    {
        if (!m_loader.joinable())
            return m_bLoaded;
        hand();
        {
            std::lock_guard lock(m_mutex);
            m_bClosed = true;
        }
        m_changed.notify_all();
        m_loader.join();
        return m_bLoaded;
    }
    bool started() const { return m_loader.joinable(); }

private:
    static constexpr std::size_t kBlockUnits = 1 << 15;  // 64 KiB
    // A block is filled up to its room, not grown: grown a step at a time,
    // each block was allocated four times its bytes over, and the allocator
    // kept the freed steps' pages for a while (tens of MB of the engine's
    // peak during an export).
    static constexpr std::size_t kBlockRoom = kBlockUnits + kBlockUnits / 2;
    static constexpr std::size_t kBlocksAhead = 32;

    void start()
    {
        if (!m_loader.joinable())
            m_loader = std::thread([this] { load(); });
    }
    void handFull()
    {
        if (m_pending.size() >= kBlockUnits)
            hand();
    }
    // Rows that would outgrow the block being filled go into the next one
    // (a record's rows larger than a block still grow it).
    void makeRoom(std::size_t units)
    {
        if (m_pending.capacity() < kBlockRoom && m_pending.empty())
            m_pending.reserve(kBlockRoom);
        else if (m_pending.size() + units > m_pending.capacity())
            hand();
    }

    void hand()
    {
        if (m_pending.empty())
            return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_blocks.size() < kBlocksAhead || m_bStopped; });
        if (!m_bStopped)
            m_blocks.push_back(std::move(m_pending));
        // The next block is one the loader has read, its room kept.
        m_pending = std::u16string();
        if (!m_spare.empty()) {
            m_pending.swap(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        m_changed.notify_all();
        m_pending.clear();
        if (m_pending.capacity() < kBlockRoom)
            m_pending.reserve(kBlockRoom);
    }
    std::size_t read(char* buffer, std::size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_bClosed; });
        if (m_blocks.empty())
            return 0;
        static_assert(std::endian::native == std::endian::little, "the data files are UTF-16LE");
        const std::u16string& block = m_blocks.front();
        const std::size_t bytes = 2 * block.size();
        const std::size_t n = std::min(size, bytes - m_nRead);
        std::memcpy(buffer, reinterpret_cast<const char*>(block.data()) + m_nRead, n);
        m_nRead += n;
        if (m_nRead == bytes) {
            if (m_spare.size() < kSpareBlocks)
                m_spare.push_back(std::move(m_blocks.front()));
            m_blocks.pop_front();
            m_nRead = 0;
            lock.unlock();
            m_changed.notify_all();
        }
        return n;
    }
    void load()
    {
        bool loaded = false;
        try {
            loaded = m_executor.loadStream(m_strTable, [this](char* buffer, std::size_t size) {
                return read(buffer, size);
            });
        } catch (...) {
            // logged where it was raised; the export rolls back
        }
        {
            std::lock_guard lock(m_mutex);
            m_bLoaded = loaded;
            m_bStopped = true;
            m_blocks.clear();
            m_spare.clear();
        }
        m_changed.notify_all();
    }

    const CStdStr m_strTable;
    CBulkExec& m_executor;
    std::thread m_loader;
    std::u16string m_pending;  // the writer's, not handed yet
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::u16string> m_blocks;
    static constexpr std::size_t kSpareBlocks = 2;
    std::vector<std::u16string> m_spare;  // blocks read, for the writer to fill again
    std::size_t m_nRead = 0;  // bytes of the first block
    bool m_bClosed = false;
    bool m_bStopped = false;  // the load has ended
    bool m_bLoaded = false;
};

// The rows of a file loaded from the file behind its writer: the writer
// says how many bytes are on disk, the loading thread reads up to there and
// waits only when it has caught up. Nothing is held for it in memory, and
// the writer never waits: only the inserts' own pace bounds the load.
class BcpDataFile::CFollowingLoad
{
public:
    CFollowingLoad(const CStdStr& table, const CStdStr& path, CBulkExec& executor)
        : m_strTable(table), m_strPath(path), m_executor(executor)
    {}
    ~CFollowingLoad()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bAbandoned = !m_bClosed;  // never ended: what it read goes with the transaction
            m_bClosed = true;
        }
        m_changed.notify_all();
        if (m_loader.joinable())
            m_loader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFollowingLoad(const CFollowingLoad&) = delete;
    CFollowingLoad& operator=(const CFollowingLoad&) = delete;

    // The first `bytes` of the file can be read.
    void reached(std::uint64_t bytes)
    {
        if (!m_loader.joinable())
            m_loader = std::thread([this] { load(); });
        {
            std::lock_guard lock(m_mutex);
            m_nReadable = bytes;
        }
        m_changed.notify_all();
    }
    bool started() const { return m_loader.joinable(); }
    // The file is whole (ok) or lost rows; waits for the load; true when
    // it loaded every row.
    bool finish(bool ok)
    {
        {
            std::lock_guard lock(m_mutex);
            m_bAbandoned = m_bAbandoned || !ok;
            m_bClosed = true;
        }
        m_changed.notify_all();
        if (m_loader.joinable())
            m_loader.join();
        return m_bLoaded;
    }

private:
    std::size_t read(char* buffer, std::size_t size)
    {
        std::uint64_t readable = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_nReadable > m_nRead || m_bClosed; });
            if (m_bAbandoned)
                return 0;
            readable = m_nReadable;
        }
        if (readable <= m_nRead)
            return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, readable - m_nRead));
        for (;;) {
            const ssize_t n = ::pread(m_fd, buffer, want, static_cast<off_t>(m_nRead));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Bytes said to be written are not there: the load stops and fails.
                m_bReadFailed = true;
                return 0;
            }
            m_nRead += static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    }
    void load()
    {
        bool loaded = false;
        m_fd = ::open(kirva::WideToUtf8(m_strPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) {
            CKirvaRunTime::Error(L"The scan-data file %s could not be read: %s", m_strPath,
                                 CKirvaRunTime::ErrorText(static_cast<DWORD>(errno)));
        } else {
            try {
                loaded = m_executor.loadStream(m_strTable, [this](char* buffer, std::size_t size) {
                    return read(buffer, size);
                });
            } catch (...) {
                // logged where it was raised; the export rolls back
            }
        }
        std::lock_guard lock(m_mutex);
        m_bLoaded = loaded && !m_bReadFailed && !m_bAbandoned;
    }

    const CStdStr m_strTable;
    const CStdStr m_strPath;
    CBulkExec& m_executor;
    int m_fd = -1;
    std::uint64_t m_nRead = 0;  // the loader's
    bool m_bReadFailed = false;  // the loader's
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nReadable = 0;
    bool m_bClosed = false;
    bool m_bAbandoned = false;
    bool m_bLoaded = false;
    std::thread m_loader;  // last: it goes first
};

BcpDataFile::BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const CStdStr& fileName)
    : m_strLocalPath(localFolder + L"/" + fileName),
      m_strUncPath(uncFolder + L"\\" + fileName),
      m_bKeep(keep),
      m_file(m_strLocalPath, CBinaryFile::kWrite)
{
    m_file.write(kByteOrderMark, 1, sizeof kByteOrderMark);
}

BcpDataFile::BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const Subtable& subtable)
    : BcpDataFile(localFolder, uncFolder, keep, subtable.table + L".dat")
{
    m_strTableName = subtable.table;
}

BcpDataFile::~BcpDataFile()
{
    m_pStream.reset();
    m_pFollow.reset();
    m_file.close();
    if (!m_bKeep)
        ::unlink(kirva::WideToUtf8(m_strLocalPath).c_str());
}

bool BcpDataFile::write(std::u16string_view units)
{
    if (units.empty())
        return true;
    // Rows loaded as they are written reach the file only when it is kept:
    // nothing reads it back, and these are most of an export's rows.
    if (m_pStream) {
        m_pStream->write(units);
        if (!m_bKeep)
            return true;
    }
    if (!m_file.write(units.data(), 2, units.size())) {
        noteWriteError(errno);
        return false;
    }
    m_nWritten += 2 * units.size();
    if (m_pFollow && m_nWritten - m_nFollowed >= kFollowedBytes) {
        if (!m_file.flush()) {
            noteWriteError(errno);
            return false;
        }
        m_nFollowed = m_nWritten;
        m_pFollow->reached(m_nFollowed);
    }
    return true;
}

void BcpDataFile::noteWriteError(int error)
{
    if (m_nWriteError == 0)
        m_nWriteError = error != 0 ? error : EIO;
}

bool BcpDataFile::write(const CBcpRows& rows, LONG& rowCounter)
{
    if (m_pStream && !m_bKeep) {
        m_pStream->write(rows, rowCounter);
        return true;
    }
    m_numbered.clear();
    rows.appendTo(m_numbered, rowCounter);
    return write(m_numbered);
}

void BcpDataFile::loadWhileWriting(const CStdStr& table, CBulkExec& executor)
{
    m_pStream = std::make_unique<CStreamedLoad>(table, executor);
}

void BcpDataFile::loadBehindWriting(const CStdStr& table, CBulkExec& executor)
{
    m_pFollow = std::make_unique<CFollowingLoad>(table, m_strLocalPath, executor);
}

bool BcpDataFile::populateTable(const CStdStr& table, CBulkExec& executor)
{
    SetThreadState(12, true);
    if (m_file.isOpen() && !m_file.close())
        noteWriteError(errno);
    // A file that lost rows (a full disk) is not loaded: the scan's rows
    // would be missing from the database without a word.
    if (m_nWriteError != 0) {
        CKirvaRunTime::Error(L"The scan-data file %s could not be written: %s", m_strLocalPath,
                             CKirvaRunTime::ErrorText(static_cast<DWORD>(m_nWriteError)));
        if (m_pStream)
            m_pStream->finish();
        if (m_pFollow)
            m_pFollow->finish(false);
        return false;
    }
    if (m_pFollow && m_nWritten > m_nFollowed) {
        // Closed, the file is all there (the size it has, should a row have
        // been written past write()).
        m_nFollowed = std::max(m_nWritten, fileSize(m_strLocalPath));
        m_pFollow->reached(m_nFollowed);
    }
    const auto said = [&table](bool loaded) {
        CKirvaRunTime::Warning(kLoadCategory,
                               loaded ? L"bcpPopulateTable succeeded for table %s" : L"bcpPopulateTable failed for table %s.",
                               table);
        return loaded;
    };
    // A load that ran beside the writer ends here.
    const bool following = m_pFollow && m_pFollow->started();
    if (following || (m_pStream && m_pStream->started())) {
        TraceLoad(table, m_strUncPath, L"\\t", L"\\n");
        TraceQuery(table, m_strUncPath, L"\\t", L"\\n");
        return said(following ? m_pFollow->finish(true) : m_pStream->finish());
    }
    if (fileSize(m_strLocalPath) < 3) {
        CKirvaRunTime::Warning(kLoadCategory, L"bcpPopulateTable skipped for empty file, table %s", table);
        return true;
    }
    return said(bcpPopulateTable(table, m_strLocalPath, m_strUncPath, L"\\t", L"\\n", &executor));
}

std::uint64_t fileSize(const CStdStr& path)
{
    const std::string narrow = kirva::WideToUtf8(path);
    struct stat st {};
    if (path.empty() || ::access(narrow.c_str(), W_OK) != 0 || ::stat(narrow.c_str(), &st) != 0) {
        CKirvaRunTime::Trace(kDbCategory, L"fileSize() failed to find file: %s", path);
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool bcpPopulateTable(const CStdStr& table, const CStdStr& localPath, const CStdStr& uncPath,
                      const CStdStr& fieldTerminator, const CStdStr& rowTerminator, CBulkExec* executor)
{
    TraceLoad(table, uncPath, fieldTerminator, rowTerminator);
    if (table.empty() || localPath.empty() || fileSize(localPath) <= 2)
        return false;
    TraceQuery(table, uncPath, fieldTerminator, rowTerminator);
    if (executor)
        return executor->load(table, localPath);
    CBulkExec own(true);
    if (!own.load(table, localPath))
        return false;
    try {
        own.commit();
        return true;
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return false;  // the commit's failure is logged by the executor
    }
}
