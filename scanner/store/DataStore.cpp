#include "scanner/store/DataStore.h"

#include "common/cookie/CookieManager.h"
#include "common/db/BulkExec.h"
#include "common/db/ComponentPrefs.h"
#include "common/diskstore/DiskStore.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/runtime/kirvathreads.h"
#include "common/util/KillPoint.h"
#include "platform/kernel/ThreadName.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/SpillFile.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/LinkPipe.h"
#include "scanner/store/ProgressDetails.h"
#include "scanner/store/RecordIndex.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A record's key in the site map, as "%d" gives it: the end of a scan makes
// one for every link row that takes its target's id.
CStdStr RecordKey(LONG id) { return XTreeDecimal(id); }

constexpr LONG kProgressEvent = 28;
constexpr const wchar_t* kScanDataShare = L"%kirva_software_scans40$";
constexpr unsigned kPipeProgressText = 243;   // "Rebuilding list of unknown links is %d%% complete."
constexpr unsigned kIndexProgressText = 244;  // "Rebuilding of data store index is %u%% complete."

// A string-table text with a percentage filled in.
CStdStr ProgressText(unsigned id, LONG percent)
{
    RegisterEngineStrings();
    return kirva::fmt::Wide(ResourceTString(id).str().c_str(), percent);
}

void VerifyFailed(int line) { CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, line); }

using IndexRecord = RecordIndex::Record;

// The record's numbers as it stands (its texts are the index keys and stay).
void TakeNumbers(IndexRecord& entry, CDataCaddy& record)
{
    entry.m_nParent = record.getParent();
    entry.m_nLocation = record.getLocation();
    entry.m_nStatus = record.getStatus();
    entry.m_nFileSize = record.getFileSize();
}

}  // namespace

class CDataStore::DataStoreImpl
{
public:
    explicit DataStoreImpl(CDataStore& owner)
        : m_owner(owner), m_pipe(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)))
    {}
    ~DataStoreImpl()
    {
        setWriteBehind(false);
        summariseWrites({});
    }
    DataStoreImpl(const DataStoreImpl&) = delete;
    DataStoreImpl& operator=(const DataStoreImpl&) = delete;

    struct Slot
    {
        DWORD m_nTime = 0;
        std::unique_ptr<CDataCaddy> m_pRecord;
        // Hand-outs not yet released: the record lock is re-entrant, so a try
        // lock by the holder's own thread would not keep it from eviction.
        int m_nHeld = 0;
    };

    bool open(const CStdStr& path);
    void close();
    void readPreferences();
    int getNextCaddy();
    bool insert(CDataCaddy& record);
    bool insertUncached(CDataCaddy& record);
    bool privateInsert(CDataCaddy& record, LONG slot);
    bool lookup(IndexRecord* (DataStoreImpl::*find)(const void*), const void* key, CDataCaddy*& record);
    IndexRecord* findByText(const void* key);
    IndexRecord* findById(const void* key);
    bool reload(IndexRecord& entry);
    void refresh(int slot);
    void release(CDataCaddy*& record);
    bool store(const CStdStr& key, CDataCaddy& record);
    // Writes cached record `id` now (true when not cached, false when
    // unknown). `guard` holds the store lock; a record that another thread
    // holds is waited for with the lock released.
    bool storeCached(std::unique_lock<std::recursive_mutex>& guard, LONG id);
    // The write-behind of evicted records (see CDataStore::setWriteBehind).
    void setWriteBehind(bool on);
    // Under the store lock, the slot's record locked: the record goes to the
    // writer thread and a spare, locked, takes its place in the slot; false
    // when the write-behind is off.
    bool queueWrite(LONG id, int slot);
    // Under the write lock, with room in flight: a record object for the
    // writer's queue, held by nobody.
    std::unique_ptr<CDataCaddy> takeSpareLocked();
    // Under the write lock, which it releases: record `id` joins the writer's queue.
    void pushWrite(std::unique_lock<std::mutex>& guard, LONG id, std::unique_ptr<CDataCaddy> record);
    // Without the store lock: waits until the writer has room for one more
    // evicted record, so that an eviction does not wait for it under the
    // lock (which held up every thread that asks the indexes meanwhile).
    void waitForWriteRoom();
    // Without the write lock: a record queued meanwhile may take the room.
    bool hasWriteRoom() const { return m_nInFlight.load(std::memory_order_relaxed) < kMaxInFlight; }
    // Under the write lock: whether an evicted record can join the writer's queue now.
    bool writeRoomLocked() const { return !m_bWriteBehind || inFlightLocked() < kMaxInFlight; }
    std::size_t inFlightLocked() const { return m_pendingWrites.size() + m_writing.size(); }
    // Under the store lock: the contents of record `id` back from the
    // writer's queue into `record` (true), else false once any write of it
    // is done, so that the file holds it.
    bool takeBackWrite(LONG id, CDataCaddy& record);
    // Returns once every evicted record is in the file.
    void drainWrites();
    void writeLoop();
    bool remove(LONG id);
    bool nextCaddy(CDataCaddy*& record);
    // kIdOrderRowsApart: the records whose outbound rows are final (each
    // names its target by id, and the end of the scan has nothing to change
    // in the record) have those rows read apart from their trees.
    enum class Walk { kIdOrder, kFileOrderHeads, kIdOrderRowsApart };
    // flagged: a page flagged later may have final rows (its flag aside).
    bool rowsFinal(LONG id, const CXTreeBinaryRows& rows, bool flagged = false) const;
    void forEachRecord(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                       const std::function<void(CDataCaddy&, std::any*)>& visit, Walk walk,
                       const CDataStore::Wanted& wanted = {}, const CDataStore::SummaryReader& summarised = {},
                       bool flaggedApart = false);
    // The summaries (see CDataStore::summariseWrites).
    void summariseWrites(CDataStore::SummaryMaker make);
    // The records of a batch written, to be summarised (waits for room).
    void queueSummaries(std::vector<std::pair<LONG, std::unique_ptr<CDataCaddy>>>& written);
    void summariseLoop();
    // Every summary in the making done.
    void drainSummaries();
    // A write of the record by another road than the write-behind's.
    void writtenElsewhere(LONG id);
    void cacheAll();
    void loadIndex();
    void loadCookieSets();
    LONG resolveRedirectedId(CDataCaddy& record);
    bool readEntry(const CStdStr& key, CDynBinBuffer& buffer);
    void progress(const CStdStr& text, LONG first, LONG second)
    {
        if (m_callback)
            m_callback(kProgressEvent, ProgressDetails::MakeProgressDetailsXml(text, first, second), m_pContext);
    }
    bool crashRecovery() const { return !m_parameters.crash_file.empty(); }
    CStdStr uriKeyOf(CDataCaddy& record) { return record.getUri() ? record.getUri()->key() : CStdStr(); }

    ResourceIndexEntry entryOf(const IndexRecord& record) const
    {
        ResourceIndexEntry entry;
        static_cast<ResourceNumbers&>(entry) = record;
        entry.m_strMd5 = m_index.text(record.m_md5);
        entry.m_strUriKey = m_index.text(record.m_uriKey);
        return entry;
    }
    // The cached records by id, ascending.
    std::vector<std::pair<LONG, int>> cachedRecords();

    CDataStore& m_owner;
    RecordIndex m_index;
    std::multimap<DWORD, int> m_recency;
    DiskStore m_disk{1.5};
    CStartupParms2 m_parameters;
    // The records' settings: null (the scan's) until the settings are read
    // from the site map, m_parameters then.
    CStartupParms2* m_pRecordSettings = nullptr;
    ProgressCallback m_callback = nullptr;
    void* m_pContext = nullptr;
    CStdStr m_strDataShare;
    bool m_bOpen = false;
    bool m_bKeepFile = false;
    bool m_bNoDatabase = false;
    DWORD m_nCapacity = 30;
    DWORD m_nSlotsInUse = 0;
    DWORD m_nRecords = 0;
    // Of the last loadIndex: the records the site map lists and those of
    // them that could not be read (damaged, misfiled, outside the data).
    DWORD m_nStoredRecords = 0;
    DWORD m_nUnreadRecords = 0;
    std::vector<Slot> m_slots;
    std::unordered_map<const CDataCaddy*, int> m_slotOf;
    std::recursive_mutex m_lock;
    // Index reads are covered by the store lock, which every index access
    // holds, except the workers' duplicate check: it takes this lock alone
    // (shared), so that it is not held up while the master holds the store
    // lock for an eviction or a record read back. Changes of the index's
    // entries and chains take it too (exclusive), after the store lock.
    std::shared_mutex m_indexLock;
    std::vector<LONG> m_enumeration;  // the ids nextCaddy has still to visit, from m_nCursor
    std::size_t m_nCursor = 0;
    LONG m_nLastId = 0;
    std::unordered_set<LONG> m_brokenLinkPages;  // flagBrokenLinksLater's
    std::vector<LONG> m_goneIds;  // forgetGivenIds'
    LinkPipe m_pipe;
    CDynBinBuffer m_storeBuffer{8192};
    CDynBinBuffer m_enumBuffer;  // the record enumNext reads

    // The write-behind: records taken from the cache wait here for the
    // writer thread, which serialises and writes them, every record waiting
    // in one batch; their index numbers are taken at eviction. Under
    // m_writeLock, which is taken after m_lock and never before it.
    struct PendingWrite
    {
        LONG id = 0;
        std::unique_ptr<CDataCaddy> record;
    };
    // Records in flight: queued, or in the batch the writer is writing.
    static constexpr std::size_t kMaxInFlight = 16;
    // The writer is woken for this many records at once, or when a caller
    // waits for the file: each wake-up costs the master thread a system
    // call, and the writer takes all that wait when it wakes.
    static constexpr std::size_t kWriteBatch = kMaxInFlight / 2;
    std::mutex m_writeLock;
    std::condition_variable m_writeChanged;  // a write done, or a record taken back
    std::condition_variable m_writerWake;    // work for the writer
    int m_nDrains = 0;  // callers waiting for every write to be done
    std::deque<PendingWrite> m_pendingWrites;
    std::atomic<std::size_t> m_nInFlight{0};  // inFlightLocked(), for a look without the lock
    std::vector<std::unique_ptr<CDataCaddy>> m_spareRecords;
    std::vector<LONG> m_writing;  // the records of the batch the writer is writing now
    bool m_bWriteBehind = false;
    bool m_bWriteFailed = false;
    std::thread m_writer;
    CDynBinBuffer m_writerBuffer{8192};  // the batch's records, one after the other

    // The summaries of written records. A record's entry counts its writes:
    // a summary is kept only when no write came after the one it was made
    // of. Under m_summaryLock, which is taken after m_lock and m_writeLock
    // and never before them.
    struct Summary
    {
        std::uint64_t write = 0;  // the record's last write
        std::uint64_t at = 0;     // in the summary file
        std::uint32_t size = 0;   // 0: none (yet)
        std::any keep;
    };
    struct SummaryJob
    {
        LONG id = 0;
        std::uint64_t write = 0;
        std::unique_ptr<CDataCaddy> record;
    };
    static constexpr std::size_t kSummaryQueue = 8;
    std::mutex m_summaryLock;
    std::condition_variable m_summaryWake;     // work for the summarisers, or stop
    std::condition_variable m_summaryChanged;  // a job taken or done
    std::deque<SummaryJob> m_summaryJobs;
    std::size_t m_nSummarising = 0;  // jobs taken and not done
    std::uint64_t m_nWrites = 0;
    std::unordered_map<LONG, Summary> m_summaries;
    std::unique_ptr<vt_reports::CSpillFile> m_pSummaryFile;
    CDataStore::SummaryMaker m_makeSummary;
    std::atomic<bool> m_bSummarise{false};
    bool m_bSummaryStop = false;
    std::atomic<std::uint64_t> m_nRecordWrites{0};  // CDataStore::recordWrites
    std::vector<std::thread> m_summarisers;
};

bool CDataStore::DataStoreImpl::open(const CStdStr& path)
{
    m_nRecordWrites.fetch_add(1, std::memory_order_relaxed);  // other records, maybe
    m_bOpen = m_disk.open(path);
    if (!m_bOpen)
        return false;
    m_pipe.setStoreFile(path);
    m_nCapacity = 30;
    readPreferences();
    std::lock_guard guard(m_lock);
    m_slots.resize(m_nCapacity);
    for (int i = 0; i < static_cast<int>(m_slots.size()); ++i)
    {
        m_slots[i].m_pRecord = std::make_unique<CDataCaddy>();
        m_slots[i].m_pRecord->setStoreSettings(&m_pRecordSettings);
        m_slotOf[m_slots[i].m_pRecord.get()] = i;
    }
    return true;
}

void CDataStore::DataStoreImpl::readPreferences()
{
    CComponentPrefs prefs;
    CStdStr text;
    const int result = prefs.getPreferences(8, L"GLOBAL", text);
    CXTree tree;
    CXTreeNode* share = nullptr;
    if (result == kvtprefs::kOk && tree.parse(text))
    {
        CXTreeNode* node = nullptr;
        if (tree.findFirstElement(L"MaxCaddies", node) && node->asLong() > 0)
            m_nCapacity = static_cast<DWORD>(node->asLong());
        if (!tree.findFirstElement(L"DataShare", share) && tree.begin().node())
            share = tree.insertElement(L"DataShare", L"", tree.begin().node(), true);
        if (share && !share->text().empty())
        {
            m_strDataShare = share->text();
            if (m_strDataShare.back() != L'\\')
                m_strDataShare += L'\\';
            return;
        }
    }
    else if (result == kvtprefs::kMissing)
    {
        CXTreeNode* root = tree.addElement(L"datastore_metrics", L"", L"", true);
        tree.insertElement(L"MaxCaddies", CStdStr(std::to_wstring(m_nCapacity)), root, true);
        share = tree.insertElement(L"DataShare", L"", root, true);
    }
    else
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to retrieve datastore preferences from DB (%d). Using defaults",
                               result);
    if (!share)
        return;
    // The content root that the export gives each scan a folder under; the
    // scan-data folder and its share come with the export.
    m_strDataShare = kirva::fmt::Wide(L"\\\\%s\\%s\\gz\\", CKirvaRunTime::GetComputerInfo(), kScanDataShare);
    share->setString(m_strDataShare);
    tree.getXML(text, false);
    prefs.setPreferences(8, L"GLOBAL", text);
}

int CDataStore::DataStoreImpl::getNextCaddy()
try
{
    std::lock_guard guard(m_lock);
    int slot = -1;
    if (m_nSlotsInUse < m_nCapacity)
    {
        slot = static_cast<int>(m_nSlotsInUse++);
        m_slots[slot].m_pRecord->lock(__FILE__, __LINE__);
    }
    else
    {
        for (auto it = m_recency.begin(); it != m_recency.end(); ++it)
        {
            Slot& candidate = m_slots[it->second];
            if (candidate.m_nHeld > 0 || !candidate.m_pRecord->tryLock())
                continue;
            const LONG id = candidate.m_pRecord->getResourceId();
            if (id != 0)
            {
                if (!queueWrite(id, it->second) && !store(RecordKey(id), *candidate.m_pRecord))
                {
                    candidate.m_pRecord->unlock();
                    CKirvaRunTime::Error(L"Failed to store oldest caddy in memory");
                    throw CKirvaRunTime::CRuntimeException(L"Failed to store oldest caddy in memory", __FILE__, __LINE__);
                }
                if (IndexRecord* entry = m_index.byId(id); entry && entry->m_nCacheSlot == it->second)
                    entry->m_nCacheSlot = -1;
            }
            slot = it->second;
            m_recency.erase(it);
            break;
        }
        if (slot < 0)
        {
            CKirvaRunTime::Error(L"CDataStore::getNextCaddy() failed to get a caddy!");
            throw CKirvaRunTime::CRuntimeException(L"CDataStore::getNextCaddy() failed to get a caddy!", __FILE__, __LINE__);
        }
    }
    m_slots[slot].m_nTime = GetTickCount();
    m_recency.emplace(m_slots[slot].m_nTime, slot);
    return slot;
}
catch (...)
{
    CKirvaRunTime::Fatal(L"Exception in DataStoreImpl::getNextCaddy()");
    throw;
}

bool CDataStore::DataStoreImpl::insert(CDataCaddy& record)
{
    waitForWriteRoom();
    std::lock_guard guard(m_lock);
    SetThreadState(3, false);
    const int slot = getNextCaddy();
    CDataCaddy& cached = *m_slots[slot].m_pRecord;
    cached.swap(record);
    const bool added = privateInsert(cached, slot);
    if (!added)
    {
        // The refused record goes back to the caller; the slot holds nothing,
        // so it can never be written over the stored record of that id.
        cached.swap(record);
        cached.reset();
    }
    cached.unlock();
    return added;
}

bool CDataStore::DataStoreImpl::insertUncached(CDataCaddy& record)
{
    waitForWriteRoom();
    // Held until the record is queued: a find meanwhile would look for it in the file.
    std::lock_guard guard(m_lock);
    std::unique_lock writeGuard(m_writeLock);
    if (!m_bWriteBehind || m_bWriteFailed)
    {
        writeGuard.unlock();
        return insert(record);
    }
    m_writeChanged.wait(writeGuard, [this] { return inFlightLocked() < kMaxInFlight; });
    std::unique_ptr<CDataCaddy> written = takeSpareLocked();
    writeGuard.unlock();
    written->swap(record);
    if (!privateInsert(*written, -1))
    {
        written->swap(record);  // the refused record goes back to the caller
        return false;
    }
    const LONG id = written->getResourceId();
    writeGuard.lock();
    pushWrite(writeGuard, id, std::move(written));
    return true;
}

bool CDataStore::DataStoreImpl::privateInsert(CDataCaddy& record, LONG slot)
try
{
    SetThreadState(4, false);
    std::lock_guard guard(m_lock);
    const LONG id = record.getResourceId();
    const CStdStr uriKey = uriKeyOf(record);
    IndexRecord* entry = nullptr;
    {
        std::lock_guard indexGuard(m_indexLock);
        entry = m_index.add(id, record.getMd5(), uriKey);
    }
    if (!entry)
    {
        if (CKirvaRunTime::HasRunTime())
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to add caddy to the data store, Resource ID %u already exists",
                                   static_cast<DWORD>(id));
        return false;
    }
    TakeNumbers(*entry, record);
    entry->m_nCacheSlot = slot;
    ++m_nRecords;
    return true;
}
catch (...)
{
    CKirvaRunTime::Fatal(L"Exception thrown in DataStoreImpl::private_insert()");
    throw;
}

IndexRecord* CDataStore::DataStoreImpl::findByText(const void* key)
{
    const auto* keys = static_cast<const std::pair<const wchar_t*, const wchar_t*>*>(key);
    if (keys->first && *keys->first)
        return m_index.firstByMd5(keys->first);
    if (keys->second && *keys->second)
        return m_index.firstByUri(keys->second);
    CKirvaRunTime::Error(L"find() called with invalid parameters: MD5: %s\n, URI:%s\n", keys->first ? keys->first : L"",
                         keys->second ? keys->second : L"");
    return nullptr;
}

IndexRecord* CDataStore::DataStoreImpl::findById(const void* key) { return m_index.byId(*static_cast<const LONG*>(key)); }

void CDataStore::DataStoreImpl::refresh(int slot)
{
    Slot& s = m_slots[slot];
    auto [first, last] = m_recency.equal_range(s.m_nTime);
    for (auto it = first; it != last; ++it)
        if (it->second == slot)
        {
            m_recency.erase(it);
            s.m_nTime = GetTickCount();
            m_recency.emplace(s.m_nTime, slot);
            return;
        }
}

bool CDataStore::DataStoreImpl::reload(IndexRecord& entry)
{
    const int slot = getNextCaddy();
    CDataCaddy& record = *m_slots[slot].m_pRecord;
    if (takeBackWrite(entry.m_nResourceId, record))
    {
        entry.m_nCacheSlot = slot;
        ++m_slots[slot].m_nHeld;
        return true;
    }
    const CStdStr key = RecordKey(entry.m_nResourceId);
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        CDynBinBuffer buffer;
        if (!readEntry(key, buffer))
        {
            CKirvaRunTime::Error(L"Failed to find cached caddy %d", entry.m_nResourceId);
            break;
        }
        if (record.loadBinary(buffer.data(), buffer.size()))
        {
            entry.m_nCacheSlot = slot;
            ++m_slots[slot].m_nHeld;
            return true;
        }
        if (attempt == 1)
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"readBinaryBuffer failed in find() - retrying operation");
        else
            CKirvaRunTime::Error(L"find() Failed to reconstruct caddy %d from file", entry.m_nResourceId);
    }
    // Whatever the slot holds now must never be written over a stored record.
    record.reset();
    record.unlock();
    return false;
}

bool CDataStore::DataStoreImpl::lookup(IndexRecord* (DataStoreImpl::*find)(const void*), const void* key,
                                       CDataCaddy*& record)
try
{
    record = nullptr;
    std::unique_lock guard(m_lock);
    for (;;)
    {
        IndexRecord* entry = (this->*find)(key);
        if (!entry)
            return false;
        if (entry->m_nCacheSlot < 0)
        {
            if (!hasWriteRoom())
            {
                guard.unlock();
                waitForWriteRoom();
                guard.lock();
                continue;
            }
            if (!reload(*entry))
                return false;
            record = m_slots[entry->m_nCacheSlot].m_pRecord.get();
            return true;
        }
        const int slot = entry->m_nCacheSlot;
        const LONG id = entry->m_nResourceId;
        refresh(slot);
        Slot& s = m_slots[slot];
        ++s.m_nHeld;
        if (s.m_pRecord->tryLock())
        {
            record = s.m_pRecord.get();
            return true;
        }
        // Another thread holds the record and may wait for the store lock.
        guard.unlock();
        s.m_pRecord->lock(__FILE__, __LINE__);
        guard.lock();
        // While we waited the record may have been removed (the hold kept it
        // from eviction); look again then.
        const IndexRecord* again = m_index.byId(id);
        if (again && again->m_nCacheSlot == slot)
        {
            record = s.m_pRecord.get();
            return true;
        }
        --s.m_nHeld;
        s.m_pRecord->unlock();
    }
}
catch (...)
{
    CKirvaRunTime::Fatal(L"Exception thrown in DataStoreImpl::find()");
    throw;
}

void CDataStore::DataStoreImpl::release(CDataCaddy*& record)
{
    if (!record)
        return;
    {
        std::lock_guard guard(m_lock);
        if (auto it = m_slotOf.find(record); it != m_slotOf.end() && m_slots[it->second].m_nHeld > 0)
            --m_slots[it->second].m_nHeld;
    }
    record->unlock();
    record = nullptr;
}

bool CDataStore::DataStoreImpl::store(const CStdStr& key, CDataCaddy& record)
try
{
    if (record.rowsApart())
    {
        CKirvaRunTime::Error(L"A record read without its outbound rows was not written back (%d).",
                             record.getResourceId());
        return false;
    }
    std::lock_guard guard(m_lock);
    SetThreadState(1, false);
    m_storeBuffer.setSize(0);
    record.lock(__FILE__, __LINE__);
    record.getTree().getBinary(m_storeBuffer);
    if (IndexRecord* entry = m_index.byId(record.getResourceId()))
        TakeNumbers(*entry, record);
    record.unlock();
    writtenElsewhere(record.getResourceId());
    return m_disk.write(key, m_storeBuffer.data(), m_storeBuffer.size()) > 0;
}
catch (...)
{
    CKirvaRunTime::Fatal(L"Exception thrown in DataStoreImpl::store()");
    throw;
}

void CDataStore::DataStoreImpl::setWriteBehind(bool on)
{
    {
        std::lock_guard guard(m_writeLock);
        if (m_bWriteBehind == on)
            return;
        m_bWriteBehind = on;
    }
    if (!on)
    {
        m_writerWake.notify_one();
        m_writer.join();
        // The spares hold the contents of records written long ago.
        std::lock_guard guard(m_writeLock);
        m_spareRecords.clear();
        return;
    }
    try
    {
        m_writer = std::thread([this] { writeLoop(); });
    }
    catch (...)
    {
        std::lock_guard guard(m_writeLock);
        m_bWriteBehind = false;
        throw;
    }
}

bool CDataStore::DataStoreImpl::queueWrite(LONG id, int slot)
{
    std::unique_ptr<CDataCaddy>& cached = m_slots[slot].m_pRecord;
    // Before the write lock, which the writer waits for meanwhile otherwise
    // (a store without write-behind takes them again as it stores).
    if (IndexRecord* entry = m_index.byId(id))
        TakeNumbers(*entry, *cached);
    std::unique_lock guard(m_writeLock);
    if (!m_bWriteBehind || m_bWriteFailed)
        return false;
    // The writer keeps up, or the cache waits for it: evicted records stay few.
    m_writeChanged.wait(guard, [this] { return inFlightLocked() < kMaxInFlight; });
    std::unique_ptr<CDataCaddy> spare = takeSpareLocked();
    // The record object itself moves: nobody holds it (the eviction checked),
    // and a swap of its contents cost the master more than the move.
    spare->lock(__FILE__, __LINE__);
    std::swap(cached, spare);
    spare->unlock();
    const CDataCaddy* evicted = spare.get();
    pushWrite(guard, id, std::move(spare));
    m_slotOf.erase(evicted);
    m_slotOf[cached.get()] = slot;
    return true;
}

std::unique_ptr<CDataCaddy> CDataStore::DataStoreImpl::takeSpareLocked()
{
    if (m_spareRecords.empty())
    {
        auto spare = std::make_unique<CDataCaddy>();
        spare->setStoreSettings(&m_pRecordSettings);
        return spare;
    }
    std::unique_ptr<CDataCaddy> spare = std::move(m_spareRecords.back());
    m_spareRecords.pop_back();
    return spare;
}

void CDataStore::DataStoreImpl::pushWrite(std::unique_lock<std::mutex>& guard, LONG id,
                                          std::unique_ptr<CDataCaddy> record)
{
    m_nRecordWrites.fetch_add(1, std::memory_order_relaxed);
    m_pendingWrites.push_back({id, std::move(record)});
    m_nInFlight = inFlightLocked();
    const bool wake = m_pendingWrites.size() == kWriteBatch;
    guard.unlock();
    // Outside the lock, which the writer would wait for at once otherwise.
    if (wake)
        m_writerWake.notify_one();
}

void CDataStore::DataStoreImpl::waitForWriteRoom()
{
    if (hasWriteRoom())
        return;
    std::unique_lock guard(m_writeLock);
    m_writeChanged.wait(guard, [this] { return writeRoomLocked(); });
}

bool CDataStore::DataStoreImpl::takeBackWrite(LONG id, CDataCaddy& record)
{
    std::unique_lock guard(m_writeLock);
    const auto pending = std::find_if(m_pendingWrites.begin(), m_pendingWrites.end(),
                                      [id](const PendingWrite& write) { return write.id == id; });
    if (pending != m_pendingWrites.end())
    {
        record.swap(*pending->record);
        m_spareRecords.push_back(std::move(pending->record));
        m_pendingWrites.erase(pending);
        m_nInFlight = inFlightLocked();
        m_writeChanged.notify_all();
        return true;
    }
    m_writeChanged.wait(guard, [this, id] { return std::find(m_writing.begin(), m_writing.end(), id) == m_writing.end(); });
    return false;
}

void CDataStore::DataStoreImpl::drainWrites()
{
    std::unique_lock guard(m_writeLock);
    ++m_nDrains;
    m_writerWake.notify_one();
    m_writeChanged.wait(guard, [this] { return m_pendingWrites.empty() && m_writing.empty(); });
    --m_nDrains;
}

void CDataStore::DataStoreImpl::writeLoop()
{
    kirva::kernel::SetCurrentThreadName(L"Store writer");  // not the master's name it was started with
    std::vector<PendingWrite> batch;
    std::vector<DiskStore::Buffer> buffers;
    std::vector<DWORD> starts;  // of each record's bytes in the writer's buffer, then their end
    std::vector<std::pair<LONG, std::unique_ptr<CDataCaddy>>> summarised;
    std::unique_lock guard(m_writeLock);
    for (;;)
    {
        // Once awake, the writer writes until nothing is left.
        if (m_pendingWrites.empty())
            m_writerWake.wait(guard, [this] {
                return m_pendingWrites.size() >= kWriteBatch || (!m_pendingWrites.empty() && m_nDrains > 0) ||
                       !m_bWriteBehind;
            });
        if (m_pendingWrites.empty())
            return;
        // Every record waiting goes in one batch: one hold of this lock and
        // of the disk store for them all, their new blocks in one write.
        for (PendingWrite& write : m_pendingWrites)
        {
            m_writing.push_back(write.id);
            batch.push_back(std::move(write));
        }
        m_pendingWrites.clear();
        guard.unlock();
        // The records are this thread's alone now; the disk store has its own
        // lock. Their bytes go one after the other into the writer's buffer,
        // none for a record that cannot be serialised.
        m_writerBuffer.setSize(0);
        starts.clear();
        for (const PendingWrite& write : batch)
        {
            starts.push_back(m_writerBuffer.size());
            try
            {
                write.record->getTree().getBinary(m_writerBuffer);
            }
            catch (...)
            {
                m_writerBuffer.setSize(starts.back());
            }
        }
        starts.push_back(m_writerBuffer.size());
        buffers.clear();
        for (std::size_t n = 0; n < batch.size(); ++n)
            if (starts[n + 1] > starts[n])
                buffers.push_back({RecordKey(batch[n].id), m_writerBuffer.data() + starts[n], starts[n + 1] - starts[n]});
        std::vector<bool> written;
        try
        {
            written = m_disk.write(buffers);
        }
        catch (...)
        {
            written.assign(buffers.size(), false);
        }
        bool failed = false;
        for (std::size_t n = 0, b = 0; n < batch.size(); ++n)
            if (!(starts[n + 1] > starts[n] && written[b++]))
            {
                CKirvaRunTime::Error(L"Failed to store caddy %d", batch[n].id);
                failed = true;
                writtenElsewhere(batch[n].id);  // what the file holds is not known
            }
            else if (m_bSummarise.load(std::memory_order_relaxed))
                summarised.emplace_back(batch[n].id, std::move(batch[n].record));
        // Outside the write lock: the summarisers give their records back under it.
        if (!summarised.empty())
            queueSummaries(summarised);
        guard.lock();
        // A failed write makes the next eviction write itself, and report.
        m_bWriteFailed = m_bWriteFailed || failed;
        m_writing.clear();
        m_nInFlight = inFlightLocked();
        // A spare for each record that may be in flight: an eviction seldom makes one.
        for (PendingWrite& write : batch)
            if (write.record && m_spareRecords.size() < kMaxInFlight)
                m_spareRecords.push_back(std::move(write.record));
        batch.clear();
        m_writeChanged.notify_all();
    }
}

void CDataStore::DataStoreImpl::summariseWrites(CDataStore::SummaryMaker make)
{
    // The writer hands no more records to summarisers that are stopping.
    drainWrites();
    m_bSummarise = false;
    {
        std::lock_guard guard(m_summaryLock);
        m_bSummaryStop = true;
    }
    m_summaryWake.notify_all();
    m_summaryChanged.notify_all();
    for (std::thread& thread : m_summarisers)
        thread.join();
    m_summarisers.clear();
    std::unique_ptr<vt_reports::CSpillFile> file;
    if (make)
        try
        {
            file = std::make_unique<vt_reports::CSpillFile>();
        }
        catch (...)
        {
            make = nullptr;  // without summaries the end of the scan reads every record
        }
    {
        std::lock_guard guard(m_summaryLock);
        m_bSummaryStop = false;
        m_summaryJobs.clear();
        decltype(m_summaries)().swap(m_summaries);
        m_pSummaryFile = std::move(file);
        m_makeSummary = std::move(make);
    }
    if (!m_makeSummary)
        return;
    // Two or three keep up with six workers' pages.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 3u);
    try
    {
        for (unsigned n = 0; n < threads; ++n)
            m_summarisers.emplace_back([this] { summariseLoop(); });
    }
    catch (...)
    {
    }
    if (m_summarisers.empty())
    {
        std::lock_guard guard(m_summaryLock);
        m_makeSummary = nullptr;
        m_pSummaryFile.reset();
        return;
    }
    m_bSummarise = true;
}

void CDataStore::DataStoreImpl::queueSummaries(std::vector<std::pair<LONG, std::unique_ptr<CDataCaddy>>>& written)
{
    std::unique_lock guard(m_summaryLock);
    for (auto& [id, record] : written)
    {
        Summary& summary = m_summaries[id];
        summary.write = ++m_nWrites;
        summary.size = 0;
        summary.keep.reset();
        // The summarisers keep up, or the writer waits for them (and the
        // evictions for the writer): the records waiting stay few.
        m_summaryChanged.wait(guard, [this] { return m_summaryJobs.size() < kSummaryQueue || m_bSummaryStop; });
        if (m_bSummaryStop)
            break;
        m_summaryJobs.push_back({id, summary.write, std::move(record)});
        m_summaryWake.notify_one();
    }
    written.clear();
}

void CDataStore::DataStoreImpl::summariseLoop()
{
    kirva::kernel::SetCurrentThreadName(L"Record summary");
    CDynBinBuffer bytes(16384);
    std::unique_lock guard(m_summaryLock);
    for (;;)
    {
        m_summaryWake.wait(guard, [this] { return m_bSummaryStop || !m_summaryJobs.empty(); });
        if (m_summaryJobs.empty())
            return;
        SummaryJob job = std::move(m_summaryJobs.front());
        m_summaryJobs.pop_front();
        ++m_nSummarising;
        m_summaryChanged.notify_all();
        guard.unlock();
        bytes.setSize(0);
        std::any keep;
        bool made = false;
        std::uint64_t at = 0;
        try
        {
            made = m_makeSummary(*job.record, bytes, keep) && bytes.size() > 0;
            if (made)
                at = m_pSummaryFile->append(bytes.data(), bytes.size());
        }
        catch (...)
        {
            made = false;  // the record is read at the end
        }
        // A buffer that took a page of thousands of links is not kept.
        if (bytes.capacity() > 256 * 1024)
            bytes.release();
        {
            // Its spare goes back to the writer's (an eviction seldom makes one).
            std::lock_guard hold(m_writeLock);
            if (m_bWriteBehind && m_spareRecords.size() < kMaxInFlight)
                m_spareRecords.push_back(std::move(job.record));
        }
        job.record.reset();
        guard.lock();
        --m_nSummarising;
        if (const auto it = m_summaries.find(job.id); made && it != m_summaries.end() && it->second.write == job.write)
        {
            it->second.at = at;
            it->second.size = bytes.size();
            it->second.keep = std::move(keep);
        }
        m_summaryChanged.notify_all();
    }
}

void CDataStore::DataStoreImpl::drainSummaries()
{
    std::unique_lock guard(m_summaryLock);
    m_summaryChanged.wait(guard, [this] { return m_summaryJobs.empty() && m_nSummarising == 0; });
}

void CDataStore::DataStoreImpl::writtenElsewhere(LONG id)
{
    m_nRecordWrites.fetch_add(1, std::memory_order_relaxed);
    if (!m_bSummarise.load(std::memory_order_relaxed))
        return;
    std::lock_guard guard(m_summaryLock);
    if (const auto it = m_summaries.find(id); it != m_summaries.end())
    {
        it->second.write = ++m_nWrites;
        it->second.size = 0;
        it->second.keep.reset();
    }
}

bool CDataStore::DataStoreImpl::readEntry(const CStdStr& key, CDynBinBuffer& buffer)
{
    DWORD size = 0;
    if (!m_disk.getSize(key, size))
        return false;
    buffer.reserve(size);
    buffer.setSize(size);
    DWORD room = size;
    const DWORD read = size ? m_disk.read(key, buffer.data(), room) : 0;
    if (read != size)
        VerifyFailed(__LINE__);
    buffer.setSize(read);
    return true;
}

bool CDataStore::DataStoreImpl::remove(LONG id)
{
    CDataCaddy* record = nullptr;
    if (!lookup(&DataStoreImpl::findById, &id, record))
        return false;
    std::lock_guard guard(m_lock);
    const IndexRecord* entry = m_index.byId(id);
    if (!entry)
    {
        release(record);
        return false;
    }
    const int slot = entry->m_nCacheSlot;
    record->reset();
    {
        std::lock_guard indexGuard(m_indexLock);
        m_index.remove(id);
    }
    writtenElsewhere(id);
    m_disk.remove(RecordKey(id));
    if (slot >= 0)
        --m_slots[slot].m_nHeld;
    record->unlock();
    return true;
}

namespace {

// The stored form of the record's first list after "requests": the start of
// its element (tag 'N', then its name and a zero unit, in UTF-16LE units).
std::string_view FirstListAfterRequests()
{
    static const std::string bytes = [] {
        std::string units;
        for (char c : std::string_view("Nmeta_tags"))
            units += {c, '\0'};
        return units + std::string(2, '\0');
    }();
    return bytes;
}

// Where that element starts in a stored record (an even offset), or npos.
std::size_t FirstListAt(std::string_view bytes)
{
    const std::string_view mark = FirstListAfterRequests();
    for (std::size_t at = bytes.find(mark); at != std::string_view::npos; at = bytes.find(mark, at + 1))
        if (at % 2 == 0)
            return at;
    return std::string_view::npos;
}

// A new record's stored form from that element on: its empty lists.
const std::string& EmptyListsTail()
{
    static const std::string tail = [] {
        CDataCaddy blank;
        CDynBinBuffer buffer;
        blank.getTree().getBinary(buffer);
        const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        const std::size_t at = FirstListAt(bytes);
        return at == std::string_view::npos ? std::string() : std::string(bytes.substr(at));
    }();
    return tail;
}

// The record's properties and requests, its lists left empty: its stored
// bytes up to its first list after the requests, then those of a new
// record's empty lists. False when the record has no such list where it is
// looked for (a text holding the element's stored form comes first): only the
// whole record will do then.
bool LoadHead(CDataCaddy& record, const CDynBinBuffer& stored, std::string& head)
{
    const std::string_view bytes(reinterpret_cast<const char*>(stored.data()), stored.size());
    const std::size_t at = FirstListAt(bytes);
    const std::string& tail = EmptyListsTail();
    if (at == std::string_view::npos || tail.empty())
        return false;
    head.assign(bytes.substr(0, at));
    head += tail;
    return record.loadBinary(head.data(), head.size());
}

// Whether the end of the scan leaves the record's redirection as it is.
bool RedirectionFinal(CDataCaddy& record)
{
    const CXTreeNode* field = record.getTree().findFirst(L"redirected_to");
    return !field || field->text().empty() || IsResourceIdText(field->text());
}

// A walk's records in flight. The walking thread checks the records a little
// ahead of its visits (which are to be read from the file); the readers take
// those one after the other in the walk's order, each into a slot of its own,
// read and parse them (the file's lock lets one read at a time), and the
// walking thread visits them in order, freeing each slot for its reader's
// next record. A reader takes the next record as soon as it is done with
// one, so a large record holds up its own reader only, not the records
// behind it. The records ahead of the visits are bounded in number and in
// stored bytes: each holds a parsed record, and more would add to the end of
// a scan's peak memory without keeping the walking thread any busier.
class RecordWalk
{
public:
    enum class State : std::uint8_t { kRead, kGone, kCached, kParsed, kMissing, kDamaged };
    struct Slot
    {
        bool free = true;
        std::size_t size = 0;  // the stored bytes read for the record
        CDataCaddy record;
        CDynBinBuffer bytes;
        std::string head;  // a head-only read's bytes, or the record's without its rows
        CXTreeBinaryRows rows;  // those rows
        std::any prepared;
        bool summarised = false;  // prepared from the record's summary, the record unread
    };
    // On the walking thread: whether the record of an id is to be read
    // from the file (kRead), or why not.
    using Check = std::function<State(LONG id)>;
    // On a reader: the record of an id read into the slot and parsed
    // (kParsed, kMissing or kDamaged).
    using Parse = std::function<State(LONG id, Slot& slot)>;

    // Four readers at most: five or six cost more CPU a record (they wait
    // on each other's locks) and do not make the walk any shorter.
    RecordWalk(std::vector<LONG> ids, Check check, Parse parse)
        : m_ids(std::move(ids)), m_check(std::move(check)), m_parse(std::move(parse)), m_states(m_ids.size()),
          m_slots(std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1)
    {
        // More slots than the window holds records, so that some reader
        // always has a free one while the window has room.
        for (std::vector<Slot>& own : m_slots)
            own = std::vector<Slot>(kWindow / m_slots.size() + 2);
        try
        {
            for (std::size_t reader = 0; reader < m_slots.size(); ++reader)
                m_readers.emplace_back([this, reader] {
                    kirva::kernel::SetCurrentThreadName(L"Store reader");
                    parseAll(m_slots[reader]);
                });
        }
        catch (...)
        {
            stop();
            throw;
        }
    }
    ~RecordWalk() { stop(); }
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;

    std::size_t size() const { return m_ids.size(); }
    LONG id(std::size_t n) const { return m_ids[n]; }
    // The n-th record's state once it is parsed, n being the next to visit,
    // with its slot when it was read from the file.
    std::pair<State, Slot*> wait(std::size_t n)
    {
        if (m_nChecked < m_ids.size() && m_nChecked <= n + kWindow)
            checkAhead(n + 2 * kWindow);
        std::unique_lock guard(m_mutex);
        m_nAwaited = n;
        m_parsed.wait(guard, [this, n] { return m_states[n] != State::kRead; });
        m_nAwaited = kNone;
        return {m_states[n], m_window[n % kWindow]};
    }
    // The n-th record is visited: its slot takes a later record.
    void done(std::size_t n)
    {
        bool wake = false;
        {
            std::lock_guard guard(m_mutex);
            m_nVisited = n + 1;
            if (Slot*& slot = m_window[n % kWindow])
            {
                slot->free = true;
                m_nBytes -= slot->size;
                slot = nullptr;
            }
            // The readers that wait for room are woken a few records at a
            // time, not for every record visited (each wake costs the
            // walking thread a system call).
            wake = m_nIdle > 0 && claimable(kWindow / 4);
        }
        if (wake)
            m_work.notify_all();
    }

private:
    static constexpr std::size_t kNone = ~std::size_t(0);
    static constexpr std::size_t kWindow = 32;               // records ahead of the visits
    static constexpr std::size_t kWindowBytes = 4u << 20;  // their stored bytes

    // The records up to `last` are checked (outside the mutex: a check takes
    // the store's lock) and handed to the readers.
    void checkAhead(std::size_t last)
    {
        const std::size_t first = m_nChecked;
        last = std::min(last, m_ids.size());
        // Only the walking thread touches the states beyond m_nChecked.
        for (std::size_t m = first; m < last; ++m)
            m_states[m] = m_check(m_ids[m]);
        bool wake = false;
        {
            std::lock_guard guard(m_mutex);
            m_nChecked = last;
            skipUnread();
            wake = m_nIdle > 0 && claimable(0);
        }
        if (wake)
            m_work.notify_all();
    }
    // Under the mutex: m_nNext passes over the records that are not read.
    void skipUnread()
    {
        while (m_nNext < m_nChecked && m_states[m_nNext] != State::kRead)
            ++m_nNext;
    }
    // Under the mutex: whether a reader may take the next record, with
    // `slack` records of room to spare. The record the walking thread is
    // to visit next is always taken, however large the records ahead.
    bool claimable(std::size_t slack) const
    {
        if (m_nNext >= m_nChecked)
            return false;
        if (m_nNext <= m_nVisited)
            return true;
        return m_nNext + slack < m_nVisited + kWindow && m_nBytes < kWindowBytes;
    }
    void stop()
    {
        {
            std::lock_guard guard(m_mutex);
            m_bStop = true;
        }
        m_work.notify_all();
        for (std::thread& reader : m_readers)
            reader.join();
    }
    // A reader fills only slots of its own, so that it frees each slot's
    // previous record in the memory arena it was made in (a record freed by
    // another thread contends for that arena).
    void parseAll(std::vector<Slot>& own)
    {
        for (;;)
        {
            std::size_t n = 0;
            Slot* slot = nullptr;
            {
                std::unique_lock guard(m_mutex);
                const auto take = [&] {
                    if (!claimable(0))
                        return false;
                    const auto free = std::find_if(own.begin(), own.end(), [](const Slot& s) { return s.free; });
                    slot = free == own.end() ? nullptr : &*free;
                    return slot != nullptr;
                };
                ++m_nIdle;
                m_work.wait(guard, [&] { return m_bStop || take(); });
                --m_nIdle;
                if (m_bStop)
                    return;
                n = m_nNext++;
                skipUnread();
                slot->free = false;
                m_window[n % kWindow] = slot;
            }
            State state = State::kDamaged;
            try
            {
                state = m_parse(m_ids[n], *slot);
            }
            catch (...)
            {
                CKirvaRunTime::Error(L"Exception thrown reading caddy %d - skipping it", m_ids[n]);
            }
            bool awaited = false;
            {
                std::lock_guard guard(m_mutex);
                m_states[n] = state;
                slot->size = slot->bytes.size();
                m_nBytes += slot->size;
                awaited = m_nAwaited == n;
            }
            if (awaited)
                m_parsed.notify_one();
        }
    }

    const std::vector<LONG> m_ids;
    const Check m_check;
    const Parse m_parse;
    std::vector<State> m_states;  // by record: set when checked, then when parsed
    std::vector<std::vector<Slot>> m_slots;  // by reader
    std::array<Slot*, kWindow> m_window{};  // the slot of each record read, by record % kWindow
    std::mutex m_mutex;
    std::condition_variable m_work;    // the readers'
    std::condition_variable m_parsed;  // the walking thread's
    std::size_t m_nAwaited = kNone;    // the record the walking thread waits for
    std::size_t m_nChecked = 0;        // records checked
    std::size_t m_nNext = 0;           // the next record a reader takes
    std::size_t m_nVisited = 0;        // records visited
    std::size_t m_nBytes = 0;          // stored bytes of the records parsed and not yet visited
    std::size_t m_nIdle = 0;           // readers waiting for work
    bool m_bStop = false;
    std::vector<std::thread> m_readers;
};

// A stored buffer read whole. The buffer left by the record before is
// mostly large enough, so that most records take one call.
bool ReadStored(DiskStore& disk, const CStdStr& key, CDynBinBuffer& buffer)
{
    DWORD room = std::max<DWORD>(buffer.capacity(), 65536);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        buffer.reserve(room);
        DWORD size = buffer.capacity();
        const DWORD read = disk.read(key, buffer.data(), size);
        if (read > 0)
        {
            buffer.setSize(read);
            return true;
        }
        if (size <= buffer.capacity())  // not too small: missing, empty or unreadable
            return false;
        room = size;
    }
    return false;
}

// The start of a stored record, where a record of a crawl keeps its
// properties and requests (they take a few KB; its lists the rest): a walk
// of heads reads no more unless the lists start further on.
bool ReadHead(DiskStore& disk, const CStdStr& key, CDynBinBuffer& buffer)
{
    constexpr DWORD kHeadBytes = 8192;
    buffer.reserve(kHeadBytes);
    DWORD size = 0;
    const DWORD read = disk.readStart(key, buffer.data(), kHeadBytes, size);
    buffer.setSize(read);
    return read > 0;
}

}  // namespace

bool CDataStore::DataStoreImpl::rowsFinal(LONG id, const CXTreeBinaryRows& rows, bool flagged) const
{
    // Read only while the walk runs: the flags and the ids gone are set before.
    if (!flagged && m_brokenLinkPages.contains(id))
        return false;
    std::uint32_t row = UINT32_MAX;
    for (const CXTreeBinaryRows::Leaf& leaf : rows.leaves)
    {
        if (leaf.row == row)
            continue;
        row = leaf.row;  // a row's first child names its target
        const std::u16string_view target = rows.units(leaf);
        if (target.empty() || !std::all_of(target.begin(), target.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            return false;
        if (!m_goneIds.empty())
        {
            std::wstring text(target.begin(), target.end());
            if (std::binary_search(m_goneIds.begin(), m_goneIds.end(), static_cast<LONG>(std::wcstol(text.c_str(), nullptr, 10))))
                return false;
        }
    }
    return true;
}

void CDataStore::DataStoreImpl::forEachRecord(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                                              const std::function<void(CDataCaddy&, std::any*)>& visit, Walk walk,
                                              const CDataStore::Wanted& wanted,
                                              const CDataStore::SummaryReader& summarised, bool flaggedApart)
{
    drainWrites();
    const bool summaries = summarised && walk == Walk::kIdOrderRowsApart && m_bSummarise.load();
    if (summaries)
        drainSummaries();
    const bool heads = walk == Walk::kFileOrderHeads;
    std::vector<LONG> ids;
    if (heads)
    {
        // The records' keys in the order of the file (enumNext's).
        m_disk.beginEnumeration();
        CStdStr key;
        for (DWORD size = 0; m_disk.nextKey(key, size);)
            if (IsResourceIdText(key))
                if (const LONG id = std::wcstol(key.c_str(), nullptr, 10); RecordKey(id) == key)
                    ids.push_back(id);
    }
    else
    {
        std::lock_guard guard(m_lock);
        ids = m_index.ids();
    }
    using State = RecordWalk::State;
    // The index holds the numbers a record was last written with: a record
    // to be read that they make unwanted is passed over.
    const auto cached = [this, &wanted](LONG id) {
        std::lock_guard guard(m_lock);
        const IndexRecord* entry = m_index.byId(id);
        if (!entry)
            return State::kGone;
        if (entry->m_nCacheSlot >= 0)
            return State::kCached;
        return !wanted || wanted(*entry) ? State::kRead : State::kGone;
    };
    const bool apart = walk == Walk::kIdOrderRowsApart;
    std::atomic<std::size_t> fromSummaries{0};
    const auto parse = [this, &prepare, heads, apart, summaries, &summarised, &fromSummaries,
                        flaggedApart](LONG id, RecordWalk::Slot& slot) {
        slot.summarised = false;
        if (summaries && !m_brokenLinkPages.contains(id))
        {
            // The summary of the record's last write, if it has one; the
            // records are not written while the walk runs but by its visits,
            // which a summary's record never needs.
            Summary summary;
            {
                std::lock_guard guard(m_summaryLock);
                if (const auto it = m_summaries.find(id); it != m_summaries.end() && it->second.size > 0)
                    summary = it->second;
            }
            if (summary.size > 0 && m_pSummaryFile->read(summary.at, summary.size, slot.bytes) &&
                summarised(id, slot.bytes, summary.keep, slot.prepared))
            {
                ++fromSummaries;
                slot.summarised = true;
                return State::kParsed;
            }
        }
        const CStdStr key = RecordKey(id);
        slot.record.setStoreSettings(&m_pRecordSettings);
        if (apart)
        {
            if (!ReadStored(m_disk, key, slot.bytes))
                return State::kMissing;
            if (CutXTreeBinaryList(slot.bytes.data(), slot.bytes.size(), L"outbound_links", slot.head, slot.rows) &&
                rowsFinal(id, slot.rows, flaggedApart) && slot.record.loadBinary(slot.head.data(), slot.head.size()) &&
                RedirectionFinal(slot.record))
            {
                slot.record.setRowsApart(&slot.rows);
                prepare(slot.record, slot.prepared);
                return State::kParsed;
            }
            if (!slot.record.loadBinary(slot.bytes.data(), slot.bytes.size()))
                return State::kDamaged;
            prepare(slot.record, slot.prepared);
            return State::kParsed;
        }
        if (heads && ReadHead(m_disk, key, slot.bytes) && LoadHead(slot.record, slot.bytes, slot.head))
        {
            prepare(slot.record, slot.prepared);
            return State::kParsed;
        }
        if (!ReadStored(m_disk, key, slot.bytes))
            return State::kMissing;
        if (!(heads && LoadHead(slot.record, slot.bytes, slot.head)) &&
            !slot.record.loadBinary(slot.bytes.data(), slot.bytes.size()))
            return State::kDamaged;
        prepare(slot.record, slot.prepared);
        return State::kParsed;
    };
    RecordWalk records(std::move(ids), cached, parse);
    CDataCaddy blank;  // the visit's record of a summary
    for (std::size_t n = 0; n < records.size(); ++n)
    {
        auto [state, slot] = records.wait(n);
        LONG id = records.id(n);
        // A record the cache took after it was read (the visits may
        // look up records ahead) is visited there: a change the visit makes
        // must reach the copy that is written back.
        if (state == State::kParsed && cached(id) == State::kCached)
            state = State::kCached;
        CDataCaddy* record = nullptr;
        if (state == State::kParsed)
            visit(slot->summarised ? blank : slot->record, &slot->prepared);
        else if (state == State::kCached && lookup(&DataStoreImpl::findById, &id, record))
        {
            struct Release  // however the visit ends
            {
                DataStoreImpl& store;
                CDataCaddy*& record;
                ~Release() { store.release(record); }
            } hold{*this, record};
            visit(*record, nullptr);
        }
        else if (state == State::kMissing)
            CKirvaRunTime::Error(L"Failed to find cached caddy %d", id);
        else if (state == State::kDamaged)
            CKirvaRunTime::Error(L"find() Failed to reconstruct caddy %d from file", id);
        records.done(n);
    }
    if (summaries)
    {
        std::size_t made = 0;
        {
            std::lock_guard guard(m_summaryLock);
            for (const auto& entry : m_summaries)
                made += entry.second.size > 0;
        }
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"The end walk read %u of %u records from their summaries (%u made).",
                             static_cast<unsigned>(fromSummaries.load()), static_cast<unsigned>(records.size()),
                             static_cast<unsigned>(made));
    }
}

bool CDataStore::DataStoreImpl::nextCaddy(CDataCaddy*& record)
{
    record = nullptr;
    LONG id;
    {
        std::lock_guard guard(m_lock);
        // Ids removed since the enumeration began are passed over.
        do
        {
            if (m_nCursor >= m_enumeration.size())
            {
                m_enumeration = std::vector<LONG>();  // assigning {} would keep its room
                m_nCursor = 0;
                return false;
            }
            id = m_enumeration[m_nCursor++];
        } while (!m_index.byId(id));
    }
    // Outside the store lock: the lookup may wait for a record that another
    // thread holds.
    return lookup(&DataStoreImpl::findById, &id, record);
}

void CDataStore::DataStoreImpl::close()
{
    m_nRecordWrites.fetch_add(1, std::memory_order_relaxed);
    if (!m_bOpen)
        return;
    setWriteBehind(false);
    summariseWrites({});
    SetThreadState(13, false);
    std::lock_guard guard(m_lock);
    if (m_bKeepFile)
        m_disk.close();
    else
        m_disk.destroy();
    {
        std::lock_guard indexGuard(m_indexLock);
        m_index.clear();
    }
    m_brokenLinkPages.clear();
    m_goneIds.clear();
    m_enumeration = std::vector<LONG>();
    m_nCursor = 0;
    m_recency.clear();
    m_slotOf.clear();
    m_slots.clear();
    m_nCapacity = 0;
    m_nSlotsInUse = 0;
    m_bOpen = false;
    m_nLastId = 0;
    m_nRecords = 0;  // a store opened again counts its own records
    m_nStoredRecords = 0;
    m_nUnreadRecords = 0;
    m_pRecordSettings = nullptr;
}

std::vector<std::pair<LONG, int>> CDataStore::DataStoreImpl::cachedRecords()
{
    std::vector<std::pair<LONG, int>> cached;
    m_index.forEach([&](const IndexRecord& entry) {
        if (entry.m_nCacheSlot >= 0)
            cached.emplace_back(entry.m_nResourceId, entry.m_nCacheSlot);
    });
    std::sort(cached.begin(), cached.end());
    return cached;
}

void CDataStore::DataStoreImpl::cacheAll()
{
    drainWrites();
    std::unique_lock guard(m_lock);
    for (const auto& cached : cachedRecords())
        if (!storeCached(guard, cached.first))
            VerifyFailed(__LINE__);
    if (!crashRecovery())
    {
        CKirvaRunTime::Warning(1, L"Saving CookieSets to datastore has been bypassed.");
        return;
    }
    CXTree tree;
    TCookieManager::getInstance().writeTags(tree, L"");
    CDynBinBuffer buffer(1024);
    tree.getBinary(buffer);
    if (m_disk.write(L"CookieInfo", buffer.data(), buffer.size()) != buffer.size())
        VerifyFailed(__LINE__);
}

void CDataStore::DataStoreImpl::loadIndex()
{
    drainWrites();
    m_disk.lock();
    struct Unlock
    {
        DiskStore& disk;
        ~Unlock() { disk.unlock(); }
    } unlock{m_disk};

    CDynBinBuffer info;
    if (readEntry(L"LinkpipeInfo", info))
    {
        const auto report = [this](LONG first, LONG percent) {
            progress(ProgressText(kPipeProgressText, percent), first, percent);
        };
        if (!m_pipe.recoverLinkPipe(info, report))
        {
            CKirvaRunTime::Error(L"Unable to restore unknown links / LinkPipe information");
            throw CKirvaRunTime::CRuntimeException(L"Unable to restore unknown links / LinkPipe information", __FILE__,
                                                   __LINE__);
        }
    }
    progress(L"Building index ...", 1, 0);
    std::vector<std::pair<CStdStr, DWORD>> keys;
    m_disk.beginEnumeration();
    for (std::pair<CStdStr, DWORD> key; m_disk.nextKey(key.first, key.second);)
        keys.push_back(key);
    std::lock_guard guard(m_lock);
    m_nRecords = 0;
    // Records the index placed outside the data are gone before this.
    m_nUnreadRecords = static_cast<DWORD>(m_disk.droppedRecordKeys());
    m_nStoredRecords = m_nUnreadRecords;
    CDataCaddy record;
    record.setStoreSettings(&m_pRecordSettings);
    std::size_t n = 0;
    LONG lastPercent = -1;
    for (const auto& [key, size] : keys)
    {
        const LONG percent = static_cast<LONG>((++n * 100 + keys.size() / 2) / keys.size());
        // One event per percentage step, not per entry: a client that
        // shows them cannot fall behind on a large site map.
        if (percent != lastPercent)
            progress(ProgressText(kIndexProgressText, percent), 0, percent);
        lastPercent = percent;
        try
        {
            if (key == L"CookieInfo")
            {
                loadCookieSets();
                continue;
            }
            if (key.empty() || key[0] < L'0' || key[0] > L'9')
                continue;
            ++m_nStoredRecords;
            CDynBinBuffer buffer;
            if (!readEntry(key, buffer) || !record.loadBinary(buffer.data(), buffer.size()) ||
                RecordKey(record.getResourceId()) != key)
            {
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Skipped the damaged record %s of the site map", key);
                ++m_nUnreadRecords;
                continue;
            }
            if (!privateInsert(record, -1))
            {
                VerifyFailed(__LINE__);
                ++m_nUnreadRecords;
            }
        }
        catch (const std::exception& e)
        {
            CKirvaRunTime::Error(L"Exception thrown in loadIndex() - skipping %s\n%s", key, e.what());
            ++m_nUnreadRecords;
        }
        catch (...)
        {
            CKirvaRunTime::Error(L"Unknown Exception caught in enumNext() - skipping %s", key);
            ++m_nUnreadRecords;
        }
    }
    if (m_nUnreadRecords > 0)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The site map: %s",
                               CDataStore::UnreadRecordsText(m_nUnreadRecords, m_nStoredRecords));
    const std::vector<LONG> ids = m_index.ids();
    m_nLastId = ids.empty() ? 0 : ids.back();
    progress(ProgressText(kIndexProgressText, 100), 0, 100);
}

void CDataStore::DataStoreImpl::loadCookieSets()
{
    CDynBinBuffer buffer;
    CXTree tree;
    if (readEntry(L"CookieInfo", buffer) && tree.parseBinary(buffer.data(), buffer.size()))
        TCookieManager::getInstance().readTags(tree);
    else
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Skipped the damaged entry %s of the site map", L"CookieInfo");
}

LONG CDataStore::DataStoreImpl::resolveRedirectedId(CDataCaddy& record)
{
    CXTreeNode* field = record.getTree().findFirst(L"redirected_to");
    if (!field)
        return 0;
    // An id is all digits, a location always holds ':' (as for outbound rows).
    if (field->text().empty() || IsResourceIdText(field->text()))
        return field->asLong();
    const CUri* page = record.getUri();
    std::unique_ptr<CUri> target =
        createURIObjectFromBase(field->text(), page ? page->absolute() : CStdStr(), !m_parameters.case_sensitive,
                                false, page ? page->getCookieSetId() : 0, {});
    LONG id = 0;
    if (target)
    {
        CUri* uri = target.get();
        UriAnalyzer(m_parameters).isOutsideStartFolder(uri);
        std::lock_guard guard(m_lock);
        if (const IndexRecord* found = m_index.firstByUri(uri->key()))
            id = found->m_nResourceId;
    }
    if (id == 0)
    {
        CKirvaRunTime::Warning(4, L"Failed to find ID for redirected location of %s", uriKeyOf(record));
        field->setString(L"");
        return 0;
    }
    field->setLong(id);
    store(RecordKey(record.getResourceId()), record);
    return id;
}

// ---- CDataStore: forwards to the implementation.

CDataStore::CDataStore() : m_pImpl(std::make_unique<DataStoreImpl>(*this)) {}
CDataStore::~CDataStore()
{
    m_pReports.reset();  // it reads the store while it goes
    close();
    // The scan's settings may have been this store's own (the engine's store).
    if (CDataCaddy::currentStartupParameters() == &m_pImpl->m_parameters)
        CDataCaddy::setStartupParameters(nullptr);
}

bool CDataStore::open(const CStdStr& path) { return m_pImpl->open(path); }
void CDataStore::close()
{
    m_pImpl->close();
    emptyReports();
}
void CDataStore::setKeepFile(bool keep) { m_pImpl->m_bKeepFile = keep; }
void CDataStore::dontUseDB()
{
    m_pImpl->m_bKeepFile = true;
    m_pImpl->m_bNoDatabase = true;
}
void CDataStore::setCallback(ProgressCallback callback, void* context)
{
    m_pImpl->m_callback = callback;
    m_pImpl->m_pContext = context;
}
bool CDataStore::insert(CDataCaddy& record) { return m_pImpl->insert(record); }
bool CDataStore::insertUncached(CDataCaddy& record) { return m_pImpl->insertUncached(record); }

bool CDataStore::find(const wchar_t* md5, const wchar_t* uriKey, CDataCaddy*& record)
{
    const std::pair<const wchar_t*, const wchar_t*> keys(md5, uriKey);
    return m_pImpl->lookup(&DataStoreImpl::findByText, &keys, record);
}
bool CDataStore::findById(LONG id, CDataCaddy*& record) { return m_pImpl->lookup(&DataStoreImpl::findById, &id, record); }
void CDataStore::releaseCaddy(CDataCaddy*& record) { m_pImpl->release(record); }

LONG CDataStore::exists(const wchar_t* md5, const wchar_t* uriKey, LONG* id)
{
    std::shared_lock guard(m_pImpl->m_indexLock);
    LONG count = -1;
    const IndexRecord* first = nullptr;
    RecordIndex& index = m_pImpl->m_index;
    if (md5 && *md5)
    {
        count = 0;
        for (const IndexRecord* r = first = index.firstByMd5(md5); r; r = index.nextByMd5(*r))
            ++count;
    }
    else if (uriKey && *uriKey)
    {
        count = 0;
        for (const IndexRecord* r = first = index.firstByUri(uriKey); r; r = index.nextByUri(*r))
            ++count;
    }
    if (id)
        *id = first ? first->m_nResourceId : 0;
    return count;
}

bool CDataStore::DataStoreImpl::storeCached(std::unique_lock<std::recursive_mutex>& guard, LONG id)
{
    for (;;)
    {
        const IndexRecord* entry = m_index.byId(id);
        if (!entry)
            return false;
        const int slot = entry->m_nCacheSlot;
        if (slot < 0)
            return true;
        Slot& s = m_slots[slot];
        if (s.m_pRecord->tryLock())
        {
            const bool ok = store(RecordKey(id), *s.m_pRecord);
            s.m_pRecord->unlock();
            return ok;
        }
        // The holder may be waiting for the store lock: wait for the record
        // without it, the hold keeping the record in its slot meanwhile.
        ++s.m_nHeld;
        guard.unlock();
        s.m_pRecord->lock(__FILE__, __LINE__);
        guard.lock();
        --s.m_nHeld;
        const IndexRecord* again = m_index.byId(id);
        if (again && again->m_nCacheSlot == slot)
        {
            const bool ok = store(RecordKey(id), *s.m_pRecord);
            s.m_pRecord->unlock();
            return ok;
        }
        s.m_pRecord->unlock();
    }
}

bool CDataStore::updateCaddy(LONG id)
{
    std::unique_lock guard(m_pImpl->m_lock);
    return m_pImpl->storeCached(guard, id);
}

bool CDataStore::storeCachedByMd5(const CStdStr& md5)
{
    std::unique_lock guard(m_pImpl->m_lock);
    // The ids first: waiting for a record lets the index change.
    std::vector<LONG> ids;
    RecordIndex& index = m_pImpl->m_index;
    for (const IndexRecord* entry = index.firstByMd5(md5); entry; entry = index.nextByMd5(*entry))
        if (entry->m_nCacheSlot >= 0)
            ids.push_back(entry->m_nResourceId);
    bool ok = true;
    for (const LONG id : ids)
        ok = m_pImpl->storeCached(guard, id) && ok;
    return ok;
}

bool CDataStore::remove(LONG id) { return m_pImpl->remove(id); }

bool CDataStore::getResourceIndexEntry(LONG id, ResourceIndexEntry& entry)
{
    std::lock_guard guard(m_pImpl->m_lock);
    const IndexRecord* found = m_pImpl->m_index.byId(id);
    entry = found ? m_pImpl->entryOf(*found) : ResourceIndexEntry{};
    return found != nullptr;
}

bool CDataStore::getIndexEntryByUri(const CStdStr& uriKey, ResourceIndexEntry& entry)
{
    std::lock_guard guard(m_pImpl->m_lock);
    const IndexRecord* first = m_pImpl->m_index.firstByUri(uriKey);
    if (first)
        entry = m_pImpl->entryOf(*first);
    return first != nullptr;
}

bool CDataStore::getResourceNumbers(LONG id, ResourceNumbers& numbers)
{
    std::lock_guard guard(m_pImpl->m_lock);
    const IndexRecord* found = m_pImpl->m_index.byId(id);
    numbers = found ? static_cast<const ResourceNumbers&>(*found) : ResourceNumbers{};
    return found != nullptr;
}

bool CDataStore::getResourceNumbersByUri(std::wstring_view uriKey, ResourceNumbers& numbers)
{
    return getResourceNumbersByUri(uriKey, UriKeyHash(uriKey), numbers);
}

bool CDataStore::getResourceNumbersByUri(std::wstring_view uriKey, std::uint32_t keyHash, ResourceNumbers& numbers)
{
    std::lock_guard guard(m_pImpl->m_lock);
    const IndexRecord* first = m_pImpl->m_index.firstByUri(uriKey, keyHash);
    if (first)
        numbers = *first;
    return first != nullptr;
}

std::uint32_t CDataStore::UriKeyHash(std::wstring_view uriKey) { return store_index::TextArena::Hash(uriKey); }

DWORD CDataStore::count() { return m_pImpl->m_nRecords; }
LONG CDataStore::newResourceId() { return ++m_pImpl->m_nLastId; }

void CDataStore::beginEnumeration()
{
    m_pImpl->drainWrites();
    std::lock_guard guard(m_pImpl->m_lock);
    m_pImpl->m_enumeration = m_pImpl->m_index.ids();
    m_pImpl->m_nCursor = 0;
    m_pImpl->m_disk.beginEnumeration();
}

bool CDataStore::nextCaddy(CDataCaddy*& record) { return m_pImpl->nextCaddy(record); }
void CDataStore::forEachRecord(const std::function<void(CDataCaddy&)>& visit)
{
    m_pImpl->forEachRecord([](CDataCaddy&, std::any&) {}, [&visit](CDataCaddy& record, std::any*) { visit(record); },
                           DataStoreImpl::Walk::kIdOrder);
}
void CDataStore::forEachRecord(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                               const std::function<void(CDataCaddy&, std::any*)>& visit)
{
    m_pImpl->forEachRecord(prepare, visit, DataStoreImpl::Walk::kIdOrder);
}
void CDataStore::forEachRecordHead(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                                   const std::function<void(CDataCaddy&, std::any*)>& visit, const Wanted& wanted)
{
    m_pImpl->forEachRecord(prepare, visit, DataStoreImpl::Walk::kFileOrderHeads, wanted);
}
void CDataStore::forEachRecordRowsApart(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                                       const std::function<void(CDataCaddy&, std::any*)>& visit,
                                       const SummaryReader& summarised, bool flaggedApart)
{
    m_pImpl->forEachRecord(prepare, visit, DataStoreImpl::Walk::kIdOrderRowsApart, {}, summarised, flaggedApart);
}
void CDataStore::summariseWrites(SummaryMaker make) { m_pImpl->summariseWrites(std::move(make)); }
std::size_t CDataStore::summarisedCount()
{
    m_pImpl->drainSummaries();
    std::lock_guard guard(m_pImpl->m_summaryLock);
    return static_cast<std::size_t>(std::count_if(m_pImpl->m_summaries.begin(), m_pImpl->m_summaries.end(),
                                                  [](const auto& entry) { return entry.second.size > 0; }));
}
std::vector<LONG> CDataStore::givenIdsGone()
{
    std::lock_guard guard(m_pImpl->m_lock);
    return m_pImpl->m_goneIds;
}
CStartupParms2* CDataStore::getStartupParameters() { return &m_pImpl->m_parameters; }

bool CDataStore::testDatabaseConnection()
{
    // Opening begins a transaction; without a commit it ends with the object.
    const CBulkExec connection(false);
    return connection.isOpen();
}

std::size_t CDataStore::indexMemory()
{
    std::lock_guard guard(m_pImpl->m_lock);
    return m_pImpl->m_index.memory().total();
}

void CDataStore::traceMem()
{
    std::lock_guard guard(m_pImpl->m_lock);
    std::size_t records = 0;
    for (const auto& slot : m_pImpl->m_slots)
        records += slot.m_pRecord->getMemorySize();
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Caddies use %u bytes", static_cast<DWORD>(records));
    const RecordIndex::Memory memory = m_pImpl->m_index.memory();
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Uri index uses %u bytes", static_cast<DWORD>(memory.uri));
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"MD5 index uses %u bytes", static_cast<DWORD>(memory.md5));
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"MD5 index is using %u bytes", static_cast<DWORD>(indexMemory()));
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Uncached index is using %u bytes",
                         static_cast<DWORD>(8 * m_pImpl->m_recency.size()));
    m_pImpl->m_disk.logUsage();
}

CStdStr& CDataStore::cacheReport(CStdStr& text)
{
    std::lock_guard guard(m_pImpl->m_lock);
    text.clear();
    LONG line = 0;
    DWORD total = 0;
    for (const auto& [time, slot] : m_pImpl->m_recency)
    {
        CDataCaddy& record = *m_pImpl->m_slots[slot].m_pRecord;
        DWORD capacity = 0;
        for (LONG i = 0; i < record.getBufferCount(); ++i)
            if (IAggregateData::CaddyBuffer* buffer = nullptr; record.getBuffer(i, buffer) && buffer->content(0))
                capacity += buffer->content(0)->capacity();
        text += kirva::fmt::Wide(L"%3d:%2d bufs, cap %6d\n", line++, record.getBufferCount(), capacity);
        total += capacity;
    }
    text += kirva::fmt::Wide(L"Total Capacity: %d\n", total);
    return text;
}

void CDataStore::storeStartupParameters(const CStartupParms2& parameters)
{
    m_pImpl->m_parameters = parameters;
    m_pImpl->m_parameters.resolveStartLocation();
    CXTree tree;
    const_cast<CStartupParms2&>(parameters).writeXml(tree, L"");
    CDynBinBuffer buffer;
    tree.getBinary(buffer);
    m_pImpl->m_disk.write(L"StartupParameters", buffer.data(), buffer.size());
}

bool CDataStore::loadStartupParameters(CStartupParms2& parameters)
{
    CDynBinBuffer buffer;
    if (!m_pImpl->readEntry(L"StartupParameters", buffer))
        return false;
    CXTree tree;
    if (!tree.parseBinary(buffer.data(), buffer.size()))
        return false;
    parameters.readXml(tree);
    parameters.resolveStartLocation();
    m_pImpl->m_parameters = parameters;
    m_pImpl->m_parameters.resolveStartLocation();
    // This store's records read them; the scan's records keep the scan's.
    m_pImpl->m_pRecordSettings = &m_pImpl->m_parameters;
    return true;
}

void CDataStore::storeSiteProperties(const SiteProperties& properties)
{
    CDynBinBuffer buffer(4096);
    properties.writeToBuffer(buffer);
    m_pImpl->m_disk.write(L"SiteProperties", buffer.data(), buffer.size());
}

bool CDataStore::loadSiteProperties(SiteProperties& properties)
{
    CDynBinBuffer buffer;
    return m_pImpl->readEntry(L"SiteProperties", buffer) && properties.readFromBuffer(buffer);
}

bool CDataStore::saveOrphans(const CStdStr& text)
{
    CDynBinBuffer buffer;
    buffer.appendString(text);
    return m_pImpl->m_disk.write(L"Orphans", buffer.data(), buffer.size()) == buffer.size();
}

CStdStr CDataStore::loadOrphans()
{
    CDynBinBuffer buffer;
    CStdStr text;
    if (m_pImpl->readEntry(L"Orphans", buffer) && buffer.size() >= 2)
    {
        buffer.buffer(0);
        buffer.readString(text);
    }
    return text;
}

bool CDataStore::writeEntry(const CStdStr& name, const CDynBinBuffer& buffer)
{
    return m_pImpl->m_disk.write(name, buffer.data(), buffer.size()) == buffer.size();
}

bool CDataStore::readEntry(const CStdStr& name, CDynBinBuffer& buffer) { return m_pImpl->readEntry(name, buffer); }

DWORD CDataStore::unreadRecords() const { return m_pImpl->m_nUnreadRecords; }
DWORD CDataStore::storedRecords() const { return m_pImpl->m_nStoredRecords; }

CStdStr CDataStore::UnreadRecordsText(DWORD unread, DWORD stored)
{
    return kirva::fmt::Wide(L"%u of %u records could not be read", unread, stored);
}

CDataStore::ScanEnd CDataStore::scanEnd()
{
    SiteProperties site;
    if (!loadSiteProperties(site))
        return ScanEnd::kUnfinished;
    if (site.scan_status == kFailedStatus)
        return ScanEnd::kFailed;
    // The end of a scan writes the totals (with the final status), the
    // folder tree, then the report nodes, and closes the file: a map without
    // them, or left by a writer that did not close it, is of a scan that did
    // not end.
    if ((site.scan_status != kCompletedStatus && site.scan_status != kStoppedStatus) || !hasEntry(L"KIRVA_VH") ||
        (count() > 0 && !hasEntry(L"rn(1)")) || m_pImpl->m_disk.recovered())
        return ScanEnd::kUnfinished;
    return ScanEnd::kFinished;
}

bool CDataStore::hasEntry(const CStdStr& name)
{
    DWORD size = 0;
    return m_pImpl->m_disk.getSize(name, size);
}

std::vector<CStdStr> CDataStore::writeEntries(std::span<const CStdStr> names, std::span<const CDynBinBuffer> buffers)
{
    const std::size_t count = std::min(names.size(), buffers.size());
    std::vector<DiskStore::Buffer> batch;
    batch.reserve(count);
    for (std::size_t n = 0; n < count; ++n)
        batch.push_back({names[n], buffers[n].data(), buffers[n].size()});
    const std::vector<bool> written = m_pImpl->m_disk.write(batch);
    std::vector<CStdStr> failed;
    for (std::size_t n = 0; n < batch.size(); ++n)
        if (!written[n])
            failed.push_back(names[n]);
    return failed;
}

void CDataStore::cacheAll() { m_pImpl->cacheAll(); }

void CDataStore::releaseCache()
{
    DataStoreImpl& impl = *m_pImpl;
    impl.drainWrites();
    std::lock_guard guard(impl.m_lock);
    for (const auto& [id, number] : impl.cachedRecords())
    {
        DataStoreImpl::Slot& slot = impl.m_slots[number];
        if (slot.m_nHeld > 0 || !slot.m_pRecord->tryLock())
            continue;
        if (!impl.store(RecordKey(id), *slot.m_pRecord))
            VerifyFailed(__LINE__);
        // An emptied slot holds id 0: taking it again writes nothing. Its
        // contents go with a blank record's, which gives their memory back
        // (a reset keeps the tree's blocks for the next record).
        {
            CDataCaddy blank;
            slot.m_pRecord->swap(blank);
        }
        slot.m_pRecord->reset();
        slot.m_pRecord->unlock();
        impl.m_index.byId(id)->m_nCacheSlot = -1;
    }
}

bool CDataStore::saveIndex()
{
    m_pImpl->drainWrites();
    return m_pImpl->m_disk.flushIndex();
}

std::uint64_t CDataStore::recordWrites() const { return m_pImpl->m_nRecordWrites.load(); }

int CDataStore::writeError() { return m_pImpl->m_disk.writeError(); }

void CDataStore::setWriteBehind(bool on) { m_pImpl->setWriteBehind(on); }

std::recursive_mutex& CDataStore::storeLock() { return m_pImpl->m_lock; }
void CDataStore::loadIndex() { m_pImpl->loadIndex(); }

bool CDataStore::enumNext(CDataCaddy& record)
{
    m_pImpl->drainWrites();
    record.setStoreSettings(&m_pImpl->m_pRecordSettings);
    record.reset();
    CStdStr key;
    DWORD size = 0;
    CDynBinBuffer& buffer = m_pImpl->m_enumBuffer;
    while (m_pImpl->m_disk.nextKey(key, size))
    {
        if (key.empty() || key[0] < L'0' || key[0] > L'9')
            continue;
        try
        {
            // As in loadIndex, a record under another id's key is damaged.
            if (ReadStored(m_pImpl->m_disk, key, buffer) && record.loadBinary(buffer.data(), buffer.size()) &&
                RecordKey(record.getResourceId()) == key)
                return true;
            record.reset();
        }
        catch (const std::exception& e)
        {
            CKirvaRunTime::Error(L"Exception thrown in enumNext():%s\n Skipping %s\n%s", e.what(), key, e.what());
        }
        catch (...)
        {
            CKirvaRunTime::Error(L"Unknown Exception caught in enumNext() - skipping %s", key);
        }
    }
    buffer.release();  // the walk is over: its buffer is not kept
    record.setStoreSettings(nullptr);  // the record may outlive the store
    return false;
}

void CDataStore::checkpoint()
{
    cacheAll();
    CDynBinBuffer info(1024);
    m_pImpl->m_pipe.checkpointInfo(info);
    if (m_pImpl->m_disk.write(L"LinkpipeInfo", info.data(), info.size()) == info.size() && m_pImpl->m_disk.flushIndex())
        m_pImpl->m_pipe.checkpointDone();
}

void CDataStore::putLink(const LinkProperty& link, bool inMemory) { m_pImpl->m_pipe.putLink(link, inMemory); }
void CDataStore::putLinkRecords(const LinkRecords& records) { m_pImpl->m_pipe.putLinkRecords(records); }
bool CDataStore::getLink(LinkProperty& link) { return m_pImpl->m_pipe.getLink(link); }
bool CDataStore::getLinkRecord(CDynBinBuffer& record) { return m_pImpl->m_pipe.getLinkRecord(record); }
LONG CDataStore::unknownLinkCount() { return m_pImpl->m_pipe.unknownLinkCount(); }

void CDataStore::storeUnknownLinks()
{
    SetThreadState(6, false);
    if (m_pImpl->crashRecovery())
    {
        CDynBinBuffer info(1024);
        if (m_pImpl->m_pipe.buildLinkPipeInfo(info))
            m_pImpl->m_disk.write(L"LinkpipeInfo", info.data(), info.size());
        else
            CKirvaRunTime::Error(L"Failed to save LinkPipe information!");
    }
    else
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Saving of LinkPipe info to datastore file has been skipped.");
    m_pImpl->m_pipe.clearPipeFiles();
}

bool CDataStore::recoverLinkPipe(const CDynBinBuffer& info) { return m_pImpl->m_pipe.recoverLinkPipe(info, {}); }
LONG CDataStore::resolveRedirectedId(CDataCaddy& record) { return m_pImpl->resolveRedirectedId(record); }

bool CDataStore::resolveOutboundIds(CDataCaddy& record)
{
    std::lock_guard guard(m_pImpl->m_lock);
    const auto idOf = [this](const CStdStr& key) {
        const IndexRecord* found = m_pImpl->m_index.firstByUri(key);
        return found ? found->m_nResourceId : 0;
    };
    if (!resolveOutboundKeys(record, idOf))
        return false;
    m_pImpl->store(RecordKey(record.getResourceId()), record);
    return true;
}

bool CDataStore::resolveOutboundIds(CDataCaddy& record, const CUriKeyIds& ids)
{
    // A record read without its rows has nothing to resolve (the walk reads
    // those whole that have) and is never written as it is: a page flagged
    // later is written with its rows put back as they were stored.
    if (const CXTreeBinaryRows* apart = record.rowsApart())
    {
        if (!ids.flagsBrokenLinks(record.getResourceId()) || record.hasBrokenLinks())
            return false;
        record.setHasBrokenLinks();
        CDynBinBuffer head;
        record.getTree().getBinary(head);
        std::string whole;
        if (!PutXTreeBinaryListBack(head.data(), head.size(), L"outbound_links", *apart, whole))
        {
            CKirvaRunTime::Error(L"The page %d could not be flagged with its broken links: its rows were not put back.",
                                 record.getResourceId());
            return false;
        }
        kirva::KillPoint("end-walk-record");
        m_pImpl->writtenElsewhere(record.getResourceId());
        return m_pImpl->m_disk.writeAside(RecordKey(record.getResourceId()), whole.data(),
                                          static_cast<DWORD>(whole.size())) > 0;
    }
    const bool flag = ids.flagsBrokenLinks(record.getResourceId()) && !record.hasBrokenLinks();
    if (flag)
        record.setHasBrokenLinks();
    if (!resolveOutboundKeys(record, [&ids](const CStdStr& key) { return ids.find(key); }, &ids) && !flag)
        return false;
    // A buffer of the call's own: readers that kept theirs from record to
    // record would hold one the size of the largest record each.
    CDynBinBuffer bytes;
    record.getTree().getBinary(bytes);
    // Not over the record's own block: a scan killed here resumes with the
    // record as it was before (its rows resolved again), never without it.
    kirva::KillPoint("end-walk-record");
    m_pImpl->writtenElsewhere(record.getResourceId());
    return m_pImpl->m_disk.writeAside(RecordKey(record.getResourceId()), bytes.data(), bytes.size()) > 0;
}

bool CDataStore::resolveOutboundKeys(CDataCaddy& record, const std::function<LONG(const CStdStr& key)>& idOf,
                                     const CUriKeyIds* gone)
{
    CXTreeNode* list = nullptr;
    if (!record.getTree().findFirstElement(L"outbound_links", list))
        return false;
    const bool anyGone = gone && gone->anyGone();
    bool handled = false;
    for (CXTreeNode* row = list->firstChild(); row;)
    {
        CXTreeNode* next = row->nextSibling();
        CXTreeNode* target = row->firstChild();
        // An id is all digits; a key always holds ':', so ids of any length stay.
        if (anyGone && target && IsResourceIdText(target->text()) && gone->gone(target->asLong()))
        {
            handled = true;
            CKirvaRunTime::Warning(4, L"Failed to find ID four outbound:\nParent = %s\nOutbound = %s",
                                   record.getUri() ? record.getUri()->key() : CStdStr(), target->text());
            record.getTree().unlinkNode(row);
        }
        else if (target && !IsResourceIdText(target->text()))
        {
            handled = true;
            if (const LONG id = idOf(target->text()))
                target->setString(RecordKey(id));
            else
            {
                CKirvaRunTime::Warning(4, L"Failed to find ID four outbound:\nParent = %s\nOutbound = %s",
                                       record.getUri() ? record.getUri()->key() : CStdStr(), target->text());
                record.getTree().unlinkNode(row);
            }
        }
        row = next;
    }
    return handled;
}

void CDataStore::flagBrokenLinksLater(LONG id)
{
    std::lock_guard guard(m_pImpl->m_lock);
    m_pImpl->m_brokenLinkPages.insert(id);
}

void CDataStore::forgetGivenIds(std::vector<LONG> ids)
{
    std::sort(ids.begin(), ids.end());
    std::lock_guard guard(m_pImpl->m_lock);
    m_pImpl->m_goneIds = std::move(ids);
}

CUriKeyIds CDataStore::uriKeyIds()
{
    CUriKeyIds ids;
    std::lock_guard guard(m_pImpl->m_lock);
    ids.m_brokenLinkPages.assign(m_pImpl->m_brokenLinkPages.begin(), m_pImpl->m_brokenLinkPages.end());
    ids.m_goneIds = m_pImpl->m_goneIds;
    std::sort(ids.m_brokenLinkPages.begin(), ids.m_brokenLinkPages.end());
    RecordIndex& index = m_pImpl->m_index;
    ids.m_texts = index.texts();
    ids.m_entries.reserve(index.size());
    index.forEach([&](const IndexRecord& record) {
        if (record.m_uriKey == 0)
            return;
        const CStdStr key = index.text(record.m_uriKey);
        // Equal keys name the first record inserted with the key.
        if (index.firstByUri(key) != &record)
            return;
        ids.m_table.insert(store_index::TextArena::Hash(key), static_cast<std::uint32_t>(ids.m_entries.size()));
        ids.m_entries.push_back({record.m_uriKey, record.m_nResourceId});
    });
    return ids;
}

std::vector<LONG> CDataStore::statusesById(std::size_t limit)
{
    // Ids are handed out one after the other: a table by id is small and
    // its lookups take one read.
    std::vector<LONG> statuses;
    std::lock_guard guard(m_pImpl->m_lock);
    m_pImpl->m_index.forEach([&](const IndexRecord& record) {
        const auto id = static_cast<std::size_t>(record.m_nResourceId);
        if (record.m_nResourceId <= 0 || id > limit)
            return;
        if (id >= statuses.size())
            statuses.resize(id + 1, -1);
        statuses[id] = record.m_nStatus;
    });
    return statuses;
}
