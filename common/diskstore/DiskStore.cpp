#include "common/diskstore/DiskStore.h"

#include "common/diskstore/DiskStoreJournal.h"
#include "common/diskstore/StoreFileIO.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using diskstore::ByteReader;
using diskstore::ByteWriter;
using diskstore::DiskStoreJournal;
using diskstore::DiskStoreState;
using diskstore::ReadFully;
using diskstore::WriteFully;
using diskstore::WritePadded;
using diskstore::kFirstBlock;

namespace {

constexpr char kSignature[] = "KIRVA_Data_Store_v100";
constexpr std::size_t kSignatureSize = sizeof kSignature - 1;  // 21, no terminator
constexpr off_t kIndexPositionAt = kSignatureSize;
constexpr DWORD kTraceStore = 0x10000;
constexpr DWORD kTraceOffsets = 1;
constexpr DWORD kWarnKeys = 4;
// Saved free-block positions have 32 bits; blocks above are left out (their
// space is lost, never handed out twice).
constexpr std::int64_t kFreeListLimit = std::int64_t(1) << 32;

std::atomic<double> g_growthFactor{1.5};

bool Fits(std::int64_t position, std::uint32_t capacity, std::int64_t limit)
{
    return position >= kFirstBlock && position <= limit && capacity <= limit - position;
}

// Keys one a line, for the warnings that name them.
CStdStr KeyList(const std::vector<std::u16string>& keys)
{
    CStdStr list;
    for (const auto& key : keys)
        list += kirva::Utf16ToWide(key) + L"\n";
    return list;
}

}  // namespace

class DiskStore::CSI
{
public:
    CSI() : m_section(L"CashedStoreCs") {}
    ~CSI() { close(); }
    CSI(const CSI&) = delete;
    CSI& operator=(const CSI&) = delete;

    bool open(const CStdStr& path);
    void close();
    void destroy();
    std::vector<bool> write(std::span<const DiskStore::Buffer> buffers);
    DWORD read(const CStdStr& key, void* buffer, DWORD room, DWORD& size, bool whole);
    bool getSize(const CStdStr& key, DWORD& size);
    void remove(const CStdStr& key);
    void beginEnumeration();
    bool nextKey(CStdStr& key, DWORD& size);
    bool flushIndex();
    void logUsage();
    void waitForIdle();
    TCriticalSection& section() { return m_section; }
    int writeError() const { return m_writeError.load(); }
    std::size_t droppedRecordKeys() const { return m_nDroppedRecordKeys; }
    bool recovered() const { return m_bRecovered; }

    // The first write that failed (its errno) is kept for the store's owner.
    void failedWrite(int error)
    {
        int none = 0;
        m_writeError.compare_exchange_strong(none, error != 0 ? error : EIO);
    }

private:
    // A read whose bytes are copied outside the section: a write over its
    // block meanwhile marks it, and the read is done again.
    struct Reading
    {
        std::int64_t position;
        std::uint32_t length;
        bool overwritten = false;
    };
    // The file stays open while a read outside the section still uses it.
    struct OpenFile
    {
        explicit OpenFile(int file) : fd(file) {}
        ~OpenFile() { ::close(fd); }
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        const int fd;
    };
    void markOverwritten(std::int64_t position, std::size_t length);

    // New keys appended one after the other, in memory already, their bytes
    // and journal records not yet written.
    struct AppendRun
    {
        std::int64_t start = 0;
        diskstore::GatheredWrite data;
        std::vector<std::size_t> numbers;  // of the buffers
        std::vector<std::pair<std::u16string, DiskStoreEntry>> entries;
    };
    std::optional<DiskStoreEntry> place(const CStdStr& key, const DiskStoreEntry* existing, DWORD size) const;
    // Writes the run in two calls (data, journal); its buffers are written,
    // or all of them fail and leave no entry. With `release`, the last step
    // of a write, its data is copied outside the section.
    void writeRun(AppendRun& run, std::span<const DiskStore::Buffer> buffers, std::vector<bool>& written,
                  TCriticalSectionLock* release);
    // One buffer on its own (the section held, the change prepared); a
    // rewrite in place copies its data outside the section with `release`.
    bool writeOne(const DiskStore::Buffer& buffer, const std::u16string& k, TCriticalSectionLock* release);
    // A rewrite of a stored key into another block, its old one kept until
    // the new one is journaled; copied outside the section with `release`.
    bool writeAside(const DiskStore::Buffer& buffer, const std::u16string& k, const DiskStoreEntry& entry,
                    TCriticalSectionLock* release);

    // Data copied into blocks that are the writer's alone (new keys' blocks
    // past the data, a key's own block) while the section is let go; the
    // copy is finished (journal, entries) under the section, by its writer
    // or by any operation that needs its keys or the whole store first.
    struct Copy
    {
        std::vector<std::u16string> keys;
        std::function<void(bool copied)> finish;
        bool done = false;  // under m_copyLock
        bool copied = false;
        int error = 0;  // the copy's errno
    };
    // `copy(fd)` outside the section when `release` lets it go, else in it;
    // then `finish` with its result, the section held (it is let go after).
    void copyData(TCriticalSectionLock* release, std::vector<std::u16string> keys,
                  const std::function<bool(int fd)>& copy, std::function<void(bool copied)> finish);
    // Finishes every copy in flight (the section held).
    void settle();
    bool copying(std::u16string_view key) const;

    // A key of the enumeration: its units in m_enumerationKeys (one block,
    // not a string of its own each: a site map of 100,000 pages holds about
    // 600,000 keys, most of them longer than a short string's own room).
    struct EnumeratedKey
    {
        std::int64_t position;
        std::size_t at;
        std::uint32_t length;
        std::uint32_t size;
    };
    // Lets go of the enumeration's memory, not only of its keys.
    void endEnumeration()
    {
        std::vector<EnumeratedKey>().swap(m_enumeration);
        std::u16string().swap(m_enumerationKeys);
        m_cursor = 0;
    }

    bool openExisting();
    bool create();
    bool loadIndex(std::int64_t indexPosition, std::int64_t length);
    bool recover(std::int64_t length);
    // Takes the free blocks listed for m_state in list order.
    void dropUnsound(std::int64_t limit, const std::vector<DiskStoreRecord>& freeBlocks);
    bool prepareChange();
    bool writeIndexPosition(std::int64_t position);
    bool saveIndex();
    void closeFile();
    std::string journalPath() const { return DiskStoreJournal::PathFor(m_narrowPath); }

    DiskStoreState m_state;
    CStdStr m_path;
    std::string m_narrowPath;
    std::vector<EnumeratedKey> m_enumeration;
    std::u16string m_enumerationKeys;
    std::size_t m_cursor = 0;
    int m_fd = -1;
    std::shared_ptr<const OpenFile> m_file;  // owns m_fd
    std::vector<Reading*> m_readings;         // under the section
    std::vector<Copy*> m_copies;              // under the section
    std::mutex m_copyLock;
    std::condition_variable m_copyDone;
    TCriticalSection m_section;
    bool m_changed = false;
    // The header points at an index that describes the file as it is.
    bool m_indexOnDisk = false;
    DiskStoreJournal m_journal;
    std::atomic<int> m_writeError{0};
    std::size_t m_nDroppedRecordKeys = 0;  // at open: entries of all-digit keys outside the data
    bool m_bRecovered = false;             // at open: the state came from the journal
};

bool DiskStore::CSI::open(const CStdStr& path)
{
    TCriticalSectionLock lock(m_section);
    close();
    m_writeError = 0;
    m_nDroppedRecordKeys = 0;
    m_bRecovered = false;
    m_path = path;
    m_narrowPath = kirva::WideToUtf8(path);
    m_fd = ::open(m_narrowPath.c_str(), O_RDWR | O_CLOEXEC);
    const int error = m_fd < 0 ? errno : 0;
    if (m_fd >= 0)
        m_file = std::make_shared<const OpenFile>(m_fd);
    if (m_fd < 0 && error != ENOENT)
        CKirvaRunTime::Error(L"DiskStore::CSI::open() - Failed to open file:\n%s\n%s", m_path,
                             CKirvaRunTime::ErrorText(error));
    const bool opened = m_fd >= 0 ? openExisting() : error == ENOENT && create();
    if (!opened) {
        closeFile();
        return false;
    }
    CKirvaRunTime::Trace(kTraceOffsets, L"Append offset: %I64d", m_state.appendOffset);
    return true;
}

bool DiskStore::CSI::create()
{
    m_fd = ::open(m_narrowPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        CKirvaRunTime::Error(L"DiskStore::CSI::open() - Failed to open file:\n%s\n%s", m_path,
                             CKirvaRunTime::ErrorText(errno));
        return false;
    }
    m_file = std::make_shared<const OpenFile>(m_fd);
    ByteWriter header;
    header.raw(kSignature, kSignatureSize);
    header.i64(0);
    if (!WriteFully(m_fd, 0, header.bytes().data(), header.bytes().size())) {
        failedWrite(errno);
        CKirvaRunTime::Error(L"Failed to get flush file in DiskStore::open():\n%s", CKirvaRunTime::ErrorText(writeError()));
        return false;
    }
    ::unlink(journalPath().c_str());  // left by a store of that name that was deleted
    m_state = DiskStoreState{};
    return true;
}

bool DiskStore::CSI::openExisting()
{
    struct stat st{};
    char header[kFirstBlock];
    if (::fstat(m_fd, &st) != 0 || ReadFully(m_fd, 0, header, sizeof header) != kFirstBlock ||
        std::memcmp(header, kSignature, kSignatureSize) != 0) {
        CKirvaRunTime::Error(L"DiskStore::CSI::open() - Invalid file content");
        return false;
    }
    const std::int64_t length = st.st_size;
    std::int64_t indexPosition = 0;
    std::memcpy(&indexPosition, header + kSignatureSize, sizeof indexPosition);
    if (indexPosition > length || indexPosition < 0 || (indexPosition != 0 && indexPosition < kFirstBlock)) {
        CKirvaRunTime::Error(L"Corrupted cache file! %s", m_path);
        return false;
    }
    if (indexPosition == 0)
        return recover(length);
    if (!loadIndex(indexPosition, length))
        return false;
    // A journal beside a valid index is what a save left before it ended.
    ::unlink(journalPath().c_str());
    m_indexOnDisk = true;
    return true;
}

bool DiskStore::CSI::loadIndex(std::int64_t indexPosition, std::int64_t length)
{
    std::string bytes(static_cast<std::size_t>(length - indexPosition), '\0');
    std::vector<DiskStoreRecord> freeBlocks;
    try {
        if (ReadFully(m_fd, indexPosition, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
            throw std::out_of_range("index unreadable");
        ByteReader in(bytes.data(), bytes.size());
        DiskStoreState state;
        state.appendOffset = indexPosition;
        std::vector<std::u16string> repeated;
        const std::uint32_t entries = in.u32();
        for (std::uint32_t n = entries; n > 0; --n) {
            std::u16string key = in.text();
            DiskStoreEntry entry;
            entry.position = in.i64();
            entry.capacity = in.u32();
            entry.size = in.u32();
            // A key listed twice keeps its first entry.
            if (!state.index.try_emplace(key, entry).second)
                repeated.push_back(std::move(key));
        }
        if (!repeated.empty())
            CKirvaRunTime::Warning(kWarnKeys,
                                   L"DiskStore::CSI::open() - the index of %s lists %u keys more than once; the first "
                                   L"entry of each is kept:\n%s",
                                   m_path, static_cast<unsigned>(repeated.size()), KeyList(repeated));
        for (std::uint32_t n = in.u32(); n > 0; --n) {
            DiskStoreRecord block;
            block.position = in.u32();
            block.capacity = in.u32();
            freeBlocks.push_back(block);
        }
        m_state = std::move(state);
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"Exception thrown while trying to load index! %s", m_path);
        return false;
    }
    dropUnsound(indexPosition, freeBlocks);
    return true;
}

// No valid index on disk: an empty new store, or the state in the journal of
// a writer that did not close. Data without either is refused.
bool DiskStore::CSI::recover(std::int64_t length)
{
    const std::string journal = journalPath();
    if (::access(journal.c_str(), F_OK) != 0) {
        if (length == kFirstBlock) {
            m_state = DiskStoreState{};
            return true;
        }
        CKirvaRunTime::Error(L"Corrupted cache file! %s", m_path);
        return false;
    }
    DiskStoreState state;
    if (!DiskStoreJournal::Replay(journal, state) || state.appendOffset > length) {
        CKirvaRunTime::Error(L"Corrupted cache file! %s", m_path);
        return false;
    }
    m_state = std::move(state);
    m_bRecovered = true;
    dropUnsound(length, m_state.freeBlocks.inListOrder());
    CKirvaRunTime::Warning(kWarnKeys, L"DiskStore::CSI::open() - %s was not closed; its last changes were recovered.",
                           m_path);
    m_changed = true;
    if (!saveIndex())
        return false;
    ::unlink(journal.c_str());
    return true;
}

// Entries that do not fit the data and free blocks that would hand out space
// already in use are dropped in memory only: a session that just reads leaves
// the file as it is.
void DiskStore::CSI::dropUnsound(std::int64_t limit, const std::vector<DiskStoreRecord>& freeBlocks)
{
    std::vector<std::u16string> dropped;
    m_state.index.eraseIf([&](std::u16string_view key, const DiskStoreEntry& entry) {
        if (entry.size <= entry.capacity && Fits(entry.position, entry.capacity, limit))
            return false;
        dropped.emplace_back(key);
        return true;
    });
    m_nDroppedRecordKeys = static_cast<std::size_t>(std::count_if(dropped.begin(), dropped.end(), [](const std::u16string& key) {
        return !key.empty() && std::all_of(key.begin(), key.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    }));
    if (!dropped.empty()) {
        std::sort(dropped.begin(), dropped.end());
        CKirvaRunTime::Warning(kWarnKeys, L"DiskStore::CSI::open() - dropped %u entries of %s that lie outside the data:\n%s",
                               static_cast<unsigned>(dropped.size()), m_path, KeyList(dropped));
    }

    // The live blocks by start, each with the furthest end among it and those before.
    std::vector<std::pair<std::int64_t, std::int64_t>> live;
    live.reserve(m_state.index.size());
    m_state.index.forEach([&](std::u16string_view, const DiskStoreEntry& entry) {
        if (entry.capacity > 0)
            live.emplace_back(entry.position, entry.position + entry.capacity);
    });
    std::sort(live.begin(), live.end());
    for (std::size_t i = 1; i < live.size(); ++i)
        live[i].second = std::max(live[i].second, live[i - 1].second);
    auto overlapsLive = [&](std::int64_t start, std::int64_t end) {
        const auto after = std::lower_bound(live.begin(), live.end(), std::pair{end, std::int64_t(0)});
        return after != live.begin() && std::prev(after)->second > start;
    };

    std::map<std::int64_t, std::int64_t> kept;  // start to end of the free blocks kept so far
    auto overlapsKept = [&](std::int64_t start, std::int64_t end) {
        const auto after = kept.lower_bound(end);
        return after != kept.begin() && std::prev(after)->second > start;
    };
    diskstore::FreeBlockList sound;
    CStdStr refused;
    unsigned refusedCount = 0;
    for (const auto& block : freeBlocks) {
        const std::int64_t end = block.position + block.capacity;
        const bool fits = Fits(block.position, block.capacity, limit);
        if (fits && (block.capacity == 0 || (!overlapsLive(block.position, end) && !overlapsKept(block.position, end)))) {
            if (block.capacity > 0)
                kept.emplace(block.position, end);
            sound.add(block);
            continue;
        }
        if (fits) {
            ++refusedCount;
            refused += kirva::fmt::Wide(L"%I64d (%u bytes)\n", block.position, block.capacity);
        }
    }
    if (refusedCount > 0)
        CKirvaRunTime::Warning(kWarnKeys,
                               L"DiskStore::CSI::open() - dropped %u free blocks of %s that overlap stored data or "
                               L"each other:\n%s",
                               refusedCount, m_path, refused);
    m_state.freeBlocks = std::move(sound);
}

void DiskStore::CSI::close()
{
    TCriticalSectionLock lock(m_section);
    settle();
    if (m_fd < 0)
        return;
    if (m_changed)
        saveIndex();
    closeFile();
}

void DiskStore::CSI::closeFile()
{
    m_file.reset();  // closes the file unless a read still uses it
    m_fd = -1;
    m_journal.close();
    m_state = DiskStoreState{};
    endEnumeration();
    m_indexOnDisk = false;
    m_changed = false;
}

void DiskStore::CSI::destroy()
{
    TCriticalSectionLock lock(m_section);
    close();
    if (!m_narrowPath.empty()) {
        ::unlink(m_narrowPath.c_str());
        ::unlink(journalPath().c_str());
    }
}

bool DiskStore::CSI::writeIndexPosition(std::int64_t position)
{
    return WriteFully(m_fd, kIndexPositionAt, &position, sizeof position);
}

// Before the first change after a save: start the journal, then mark the
// index on disk stale, since appends will overwrite it.
bool DiskStore::CSI::prepareChange()
{
    if (!m_journal.active() && !m_journal.begin(journalPath(), m_state)) {
        const int error = errno;
        failedWrite(error);
        CKirvaRunTime::Error(L"DiskStore::CSI - Failed to start the journal of %s:\n%s", m_path,
                             CKirvaRunTime::ErrorText(error));
        return false;
    }
    if (m_indexOnDisk) {
        if (!writeIndexPosition(0)) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"Failed to set file position:\n%s", CKirvaRunTime::ErrorText(error));
            return false;
        }
        m_indexOnDisk = false;
    }
    return true;
}

std::vector<bool> DiskStore::CSI::write(std::span<const DiskStore::Buffer> buffers)
{
    TCriticalSectionLock lock(m_section);
    std::vector<bool> written(buffers.size(), false);
    if (m_fd < 0) {
        CKirvaRunTime::Error(L"DiskStore::CSI::write() - write called on closed file.");
        return written;
    }
    AppendRun run;
    for (std::size_t n = 0; n < buffers.size(); ++n) {
        const DiskStore::Buffer& buffer = buffers[n];
        CKirvaRunTime::Trace(kTraceStore, L"Storing %s of size %d", buffer.key, buffer.size);
        if (!buffer.data && buffer.size > 0)
            continue;
        std::u16string k = kirva::WideToUtf16(buffer.key);
        if (copying(k))
            settle();
        if (!prepareChange())
            continue;
        m_changed = true;
        // A new key that goes at the end joins the run of those before it:
        // their blocks follow one another, and no live data lies there.
        if (!m_state.index.contains(k)) {
            const auto entry = place(buffer.key, nullptr, buffer.size);
            if (!entry)
                continue;
            if (entry->position == m_state.appendOffset) {
                if (run.numbers.empty())
                    run.start = entry->position;
                markOverwritten(entry->position, entry->capacity);
                run.data.add(buffer.data, buffer.size);
                run.data.addFill(entry->capacity - buffer.size, 'S');
                run.numbers.push_back(n);
                DiskStoreJournal::ApplyWrite(m_state, k, *entry);
                run.entries.emplace_back(std::move(k), *entry);
                continue;
            }
        }
        // Anything else may go over a block that the journal on disk still
        // gives an entry of the run: the run is written first.
        writeRun(run, buffers, written, nullptr);
        written[n] = writeOne(buffer, k, n + 1 == buffers.size() ? &lock : nullptr);
    }
    writeRun(run, buffers, written, &lock);
    return written;
}

// Where `size` bytes of the key go: in place when its block holds them, else
// the best-fitting free block, else the end of the data; none when too large.
std::optional<DiskStoreEntry> DiskStore::CSI::place(const CStdStr& key, const DiskStoreEntry* existing,
                                                    DWORD size) const
{
    DiskStoreEntry entry;
    entry.size = size;
    if (existing && existing->capacity >= size) {
        entry.position = existing->position;
        entry.capacity = existing->capacity;
        return entry;
    }
    const double wanted = static_cast<double>(size) * g_growthFactor.load() + 1;
    if (wanted > std::numeric_limits<std::uint32_t>::max()) {
        CKirvaRunTime::Error(L"DiskStore::CSI::write() - %s is too large to store.", key);
        return std::nullopt;
    }
    const std::uint32_t required = std::max<std::uint32_t>(static_cast<std::uint32_t>(wanted), size);
    if (const auto block = m_state.freeBlocks.bestFit(required)) {
        entry.position = block->position;
        entry.capacity = block->capacity;
    } else {
        entry.position = m_state.appendOffset;
        entry.capacity = required;
    }
    return entry;
}

void DiskStore::CSI::writeRun(AppendRun& run, std::span<const DiskStore::Buffer> buffers, std::vector<bool>& written,
                              TCriticalSectionLock* release)
{
    if (run.numbers.empty())
        return;
    std::vector<std::u16string> keys;
    for (const auto& [k, entry] : run.entries)
        keys.push_back(k);
    const std::int64_t end = m_state.appendOffset;
    const auto finish = [&, end](bool copied) {
        bool ok = copied;
        if (!ok) {
            const int error = errno;
            failedWrite(error);
            for (std::size_t n : run.numbers)
                CKirvaRunTime::Error(L"DiskStore::CSI::write() - Failed to write %s:\n%s", buffers[n].key,
                                     CKirvaRunTime::ErrorText(error));
        } else if (!m_journal.recordWrites(run.entries)) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"DiskStore::CSI - Failed to write the journal of %s:\n%s", m_path,
                                 CKirvaRunTime::ErrorText(error));
            ok = false;
        }
        if (ok) {
            for (std::size_t n : run.numbers) {
                CKirvaRunTime::Trace(kTraceStore, L"Wrote %d bytes for key %s", buffers[n].size, buffers[n].key);
                written[n] = true;
            }
            CKirvaRunTime::Trace(kTraceOffsets, L"Append offset: %I64d", m_state.appendOffset);
        } else if (m_state.appendOffset == end) {
            // The run's keys were new: the store goes back to what it was before them.
            for (const auto& [k, entry] : run.entries)
                m_state.index.erase(k);
            m_state.appendOffset = run.start;
        } else {
            // Appended to meanwhile: the run's blocks are free space now.
            for (const auto& [k, entry] : run.entries)
                DiskStoreJournal::ApplyRemove(m_state, k);
        }
        run.data.clear();
        run.numbers.clear();
        run.entries.clear();
    };
    copyData(release, std::move(keys), [&](int fd) { return run.data.writeAt(fd, run.start); }, finish);
}

bool DiskStore::CSI::writeOne(const DiskStore::Buffer& buffer, const std::u16string& k, TCriticalSectionLock* release)
{
    const DiskStoreEntry* existing = m_state.index.find(k);
    if (existing)
        CKirvaRunTime::Trace(kTraceStore, L"Entry already exists for key %s", buffer.key);
    const std::optional<DiskStoreEntry> placed = place(buffer.key, buffer.aside ? nullptr : existing, buffer.size);
    if (!placed)
        return false;
    const DiskStoreEntry entry = *placed;
    if (buffer.aside && existing)
        return writeAside(buffer, k, entry, release);
    const bool inPlace = existing && entry.position == existing->position;
    // Once the block is overwritten its old content is gone: the journal
    // drops the key first, so a writer that dies here leaves no torn entry.
    if (inPlace && !m_journal.recordRemove(k)) {
        const int error = errno;
        failedWrite(error);
        CKirvaRunTime::Error(L"DiskStore::CSI - Failed to write the journal of %s:\n%s", m_path,
                             CKirvaRunTime::ErrorText(error));
        return false;
    }

    // Only an appended block gets padding; a reused one keeps its old tail.
    const bool appended = entry.position == m_state.appendOffset;
    markOverwritten(entry.position, entry.capacity);
    bool stored = false;
    const auto finish = [&](bool copied) {
        bool written = copied;
        if (written)
            CKirvaRunTime::Trace(kTraceStore, L"Wrote %d bytes for key %s", buffer.size, buffer.key);
        if (written && !m_journal.recordWrite(k, entry)) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"DiskStore::CSI - Failed to write the journal of %s:\n%s", m_path,
                                 CKirvaRunTime::ErrorText(error));
            written = false;
        } else if (!written) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"DiskStore::CSI::write() - Failed to write %s:\n%s", buffer.key,
                                 CKirvaRunTime::ErrorText(error));
        }
        if (!written) {
            if (inPlace)
                DiskStoreJournal::ApplyRemove(m_state, k);
            return;
        }
        DiskStoreJournal::ApplyWrite(m_state, k, entry);
        if (appended)
            CKirvaRunTime::Trace(kTraceOffsets, L"Append offset: %I64d", m_state.appendOffset);
        stored = true;
    };
    // A block elsewhere is taken only when the entry is applied: its copy
    // stays in the section.
    copyData(
        inPlace ? release : nullptr, {k},
        [&](int fd) {
            return WritePadded(fd, entry.position, buffer.data, buffer.size, appended ? entry.capacity - buffer.size : 0,
                               'S');
        },
        finish);
    return stored;
}

bool DiskStore::CSI::writeAside(const DiskStore::Buffer& buffer, const std::u16string& k, const DiskStoreEntry& entry,
                                TCriticalSectionLock* release)
{
    // The block is taken now, so that no other write takes it while the
    // data is copied outside the section; the key moves to it (and its old
    // block is freed) only once the copy is journaled. A writer that dies
    // before leaves the old entry, and the block free in the journal's state.
    const bool appended = entry.position == m_state.appendOffset;
    if (appended)
        m_state.appendOffset = entry.position + entry.capacity;
    else
        m_state.freeBlocks.removeAt(entry.position);
    markOverwritten(entry.position, entry.capacity);
    bool stored = false;
    const auto finish = [&](bool copied) {
        bool written = copied;
        if (!written) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"DiskStore::CSI::write() - Failed to write %s:\n%s", buffer.key,
                                 CKirvaRunTime::ErrorText(error));
        } else if (!m_journal.recordWrite(k, entry)) {
            const int error = errno;
            failedWrite(error);
            CKirvaRunTime::Error(L"DiskStore::CSI - Failed to write the journal of %s:\n%s", m_path,
                                 CKirvaRunTime::ErrorText(error));
            written = false;
        }
        if (!written) {
            // The block goes back: to the end of the data when nothing followed it.
            if (appended && m_state.appendOffset == entry.position + entry.capacity)
                m_state.appendOffset = entry.position;
            else
                m_state.freeBlocks.add({entry.position, entry.capacity});
            return;
        }
        CKirvaRunTime::Trace(kTraceStore, L"Wrote %d bytes for key %s", buffer.size, buffer.key);
        DiskStoreJournal::ApplyWrite(m_state, k, entry);
        stored = true;
    };
    copyData(
        release, {k},
        [&](int fd) {
            return WritePadded(fd, entry.position, buffer.data, buffer.size, appended ? entry.capacity - buffer.size : 0,
                               'S');
        },
        finish);
    return stored;
}

void DiskStore::CSI::copyData(TCriticalSectionLock* release, std::vector<std::u16string> keys,
                              const std::function<bool(int fd)>& copy, std::function<void(bool copied)> finish)
{
    if (!release) {
        finish(copy(m_fd));
        return;
    }
    Copy pending{std::move(keys), std::move(finish)};
    m_copies.push_back(&pending);
    const std::shared_ptr<const OpenFile> file = m_file;
    release->unlock();
    const bool copied = copy(file->fd);
    {
        std::lock_guard guard(m_copyLock);
        pending.error = errno;
        pending.done = true;
        pending.copied = copied;
    }
    m_copyDone.notify_all();
    TCriticalSectionLock relock(m_section);
    if (std::erase(m_copies, &pending) > 0) {
        errno = pending.error;  // for its messages
        pending.finish(copied);
    }
}

void DiskStore::CSI::settle()
{
    if (m_copies.empty())
        return;
    {
        std::unique_lock guard(m_copyLock);
        m_copyDone.wait(guard, [this] {
            return std::all_of(m_copies.begin(), m_copies.end(), [](const Copy* copy) { return copy->done; });
        });
    }
    for (Copy* copy : std::exchange(m_copies, {})) {
        errno = copy->error;
        copy->finish(copy->copied);
    }
}

bool DiskStore::CSI::copying(std::u16string_view key) const
{
    return std::any_of(m_copies.begin(), m_copies.end(), [key](const Copy* copy) {
        return std::find(copy->keys.begin(), copy->keys.end(), key) != copy->keys.end();
    });
}

void DiskStore::CSI::markOverwritten(std::int64_t position, std::size_t length)
{
    for (Reading* reading : m_readings)
        if (reading->position < position + static_cast<std::int64_t>(length) &&
            position < reading->position + reading->length)
            reading->overwritten = true;
}

DWORD DiskStore::CSI::read(const CStdStr& key, void* buffer, DWORD room, DWORD& size, bool whole)
{
    const std::u16string k = kirva::WideToUtf16(key);
    TCriticalSectionLock lock(m_section);
    if (m_fd < 0) {
        CKirvaRunTime::Error(L"DiskStore::CSI::read() - read called on closed file.");
        return 0;
    }
    if (copying(k))
        settle();
    const DiskStoreEntry* found = m_state.index.find(k);
    if (!found) {
        CKirvaRunTime::Warning(kWarnKeys, L"Invalid key passed to DiskStore::CSI::read(): %s", key);
        return 0;
    }
    const DiskStoreEntry entry = *found;
    CKirvaRunTime::Trace(kTraceStore, L"%s size = %d - buffer size = %d", key, entry.size, room);
    if (whole && entry.size > room) {
        size = entry.size;
        return 0;
    }
    if (!whole)
        size = entry.size;
    // Readers copy their bytes side by side, each outside the section; a
    // read that a write went over while it ran is done again inside it.
    Reading reading{entry.position, std::min(entry.size, room)};
    const std::shared_ptr<const OpenFile> file = m_file;
    m_readings.push_back(&reading);
    lock.unlock();
    long long got = ReadFully(file->fd, reading.position, buffer, reading.length);
    const int error = errno;
    TCriticalSectionLock relock(m_section);
    std::erase(m_readings, &reading);
    if (reading.overwritten) {
        if (copying(k))
            settle();
        const DiskStoreEntry* now = m_state.index.find(k);
        if (!now || m_fd < 0)
            return 0;
        if (whole && now->size > room) {
            size = now->size;
            return 0;
        }
        if (!whole)
            size = now->size;
        got = ReadFully(m_fd, now->position, buffer, std::min(now->size, room));
    }
    if (got < 0) {
        CKirvaRunTime::Error(L"DiskStore::CSI::read() - Failed to read %s:\n%s", key,
                             CKirvaRunTime::ErrorText(reading.overwritten ? errno : error));
        return 0;
    }
    CKirvaRunTime::Trace(kTraceStore, L"bytesRead = %d", got);
    return static_cast<DWORD>(got);
}

bool DiskStore::CSI::getSize(const CStdStr& key, DWORD& size)
{
    const std::u16string k = kirva::WideToUtf16(key);
    TCriticalSectionLock lock(m_section);
    if (copying(k))
        settle();
    const DiskStoreEntry* found = m_state.index.find(k);
    if (!found)
        return false;
    size = found->size;
    return true;
}

void DiskStore::CSI::remove(const CStdStr& key)
{
    TCriticalSectionLock lock(m_section);
    const std::u16string k = kirva::WideToUtf16(key);
    if (copying(k))
        settle();
    if (m_fd < 0 || !m_state.index.contains(k) || !prepareChange())
        return;
    m_changed = true;
    if (!m_journal.recordRemove(k)) {
        const int error = errno;
        failedWrite(error);
        CKirvaRunTime::Error(L"DiskStore::CSI - Failed to write the journal of %s:\n%s", m_path,
                             CKirvaRunTime::ErrorText(error));
        return;
    }
    DiskStoreJournal::ApplyRemove(m_state, k);
}

void DiskStore::CSI::beginEnumeration()
{
    TCriticalSectionLock lock(m_section);
    settle();
    endEnumeration();
    m_enumeration.reserve(m_state.index.size());
    std::size_t units = 0;
    m_state.index.forEach([&](std::u16string_view key, const DiskStoreEntry&) { units += key.size(); });
    m_enumerationKeys.reserve(units);
    m_state.index.forEach([&](std::u16string_view key, const DiskStoreEntry& entry) {
        m_enumeration.push_back(
            {entry.position, m_enumerationKeys.size(), static_cast<std::uint32_t>(key.size()), entry.size});
        m_enumerationKeys += key;
    });
    std::sort(m_enumeration.begin(), m_enumeration.end(),
              [](const EnumeratedKey& a, const EnumeratedKey& b) { return a.position < b.position; });
    m_cursor = 0;
}

bool DiskStore::CSI::nextKey(CStdStr& key, DWORD& size)
{
    TCriticalSectionLock lock(m_section);
    if (m_cursor >= m_enumeration.size()) {
        endEnumeration();
        return false;
    }
    const EnumeratedKey& at = m_enumeration[m_cursor++];
    key = kirva::Utf16ToWide(std::u16string_view(m_enumerationKeys).substr(at.at, at.length));
    size = at.size;
    return true;
}

// Writes the index at the append offset, where the next append will start,
// then points the header at it; the journal is no longer needed afterwards.
bool DiskStore::CSI::saveIndex()
{
    CKirvaRunTime::Trace(kTraceStore, L"DiskStore::CSI::saveIndex()");
    settle();
    ByteWriter index;
    index.u32(static_cast<std::uint32_t>(m_state.index.size()));
    m_state.index.forEachInKeyOrder([&](std::u16string_view key, const DiskStoreEntry& entry) {
        index.text(key);
        index.i64(entry.position);
        index.u32(entry.capacity);
        index.u32(entry.size);
    });
    std::vector<DiskStoreRecord> blocks = m_state.freeBlocks.inListOrder();
    std::erase_if(blocks, [](const DiskStoreRecord& b) { return b.position >= kFreeListLimit; });
    index.u32(static_cast<std::uint32_t>(blocks.size()));
    for (const auto& block : blocks) {
        index.u32(static_cast<std::uint32_t>(block.position));
        index.u32(block.capacity);
    }
    const std::int64_t position = m_state.appendOffset;
    const std::int64_t end = position + static_cast<std::int64_t>(index.bytes().size());
    if (!WriteFully(m_fd, position, index.bytes().data(), index.bytes().size()) || ::ftruncate(m_fd, end) != 0 ||
        !writeIndexPosition(position)) {
        const int error = errno;
        failedWrite(error);
        CKirvaRunTime::Error(L"DiskStore::CSI::saveIndex() - Failed to write the index of %s:\n%s", m_path,
                             CKirvaRunTime::ErrorText(error));
        return false;
    }
    m_indexOnDisk = true;
    m_changed = false;
    m_journal.discard();
    return true;
}

void DiskStore::CSI::waitForIdle()
{
    TCriticalSectionLock lock(m_section);
    settle();
}

bool DiskStore::CSI::flushIndex()
{
    TCriticalSectionLock lock(m_section);
    return m_fd >= 0 && saveIndex();
}

void DiskStore::CSI::logUsage()
{
    TCriticalSectionLock lock(m_section);
    // Rough cost of a free block's three lookups.
    constexpr std::size_t kPerFreeBlock = sizeof(DiskStoreRecord) + 112;
    const std::size_t bytes = sizeof(CSI) + 2 * m_path.capacity() + kPerFreeBlock * m_state.freeBlocks.size() +
                              m_state.index.memory();
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Disktore is using %u bytes.", bytes);
}

DiskStore::DiskStore(double growthFactor) : m_csi(std::make_unique<CSI>()) { g_growthFactor = growthFactor; }
DiskStore::~DiskStore() = default;
bool DiskStore::open(const CStdStr& path) { return m_csi->open(path); }
void DiskStore::close() { m_csi->close(); }
void DiskStore::destroy() { m_csi->destroy(); }
DWORD DiskStore::write(const CStdStr& key, const void* buffer, DWORD size)
{
    const Buffer one{key, buffer, size};
    return m_csi->write({&one, 1}).front() ? size : 0;
}
DWORD DiskStore::writeAside(const CStdStr& key, const void* buffer, DWORD size)
{
    Buffer one{key, buffer, size};
    one.aside = true;
    return m_csi->write({&one, 1}).front() ? size : 0;
}
std::vector<bool> DiskStore::write(std::span<const Buffer> buffers) { return m_csi->write(buffers); }
DWORD DiskStore::read(const CStdStr& key, void* buffer, DWORD& size) { return m_csi->read(key, buffer, size, size, true); }
DWORD DiskStore::readStart(const CStdStr& key, void* buffer, DWORD room, DWORD& size)
{
    return m_csi->read(key, buffer, room, size, false);
}
bool DiskStore::getSize(const CStdStr& key, DWORD& size) { return m_csi->getSize(key, size); }
void DiskStore::remove(const CStdStr& key) { m_csi->remove(key); }
void DiskStore::beginEnumeration() { m_csi->beginEnumeration(); }
bool DiskStore::nextKey(CStdStr& key, DWORD& size) { return m_csi->nextKey(key, size); }
bool DiskStore::flushIndex() { return m_csi->flushIndex(); }
void DiskStore::lock() { m_csi->section().lock(); }
void DiskStore::unlock() { m_csi->section().unlock_(); }
void DiskStore::waitForIdle() { m_csi->waitForIdle(); }
void DiskStore::logUsage() { m_csi->logUsage(); }
int DiskStore::writeError() const { return m_csi->writeError(); }
std::size_t DiskStore::droppedRecordKeys() const { return m_csi->droppedRecordKeys(); }
bool DiskStore::recovered() const { return m_csi->recovered(); }
