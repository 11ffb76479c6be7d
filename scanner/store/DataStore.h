// CDataStore: every record of a scan, kept in the site-map file (a DiskStore)
// with a small cache of live records, three in-memory indexes (id, MD5 text,
// URI key), the named entries of the site map and the link pipe of links whose
// fate is still unknown. Each operation forwards to DataStoreImpl.
#pragma once

#include "common/startup/StartupParms2.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/LinkProperty.h"
#include "scanner/store/LinkRecords.h"
#include "scanner/store/RecordIndex.h"
#include "scanner/vh/VirtualHierarchy.h"

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

struct SiteProperties;
namespace vt_reports {
class CVantrelReports;
}

// One record's entry in the indexes, copied out with its texts.
struct ResourceIndexEntry : ResourceNumbers
{
    CStdStr m_strMd5;
    CStdStr m_strUriKey;
};

// Resource ids by URI key, copied from a store's index, for lookups on
// threads that cannot take the store's lock. Each key is kept once, in the
// index's compact form (a byte a character for most keys).
class CUriKeyIds
{
    // The pages flagged later (CDataStore::flagBrokenLinksLater), ascending.
    std::vector<LONG> m_brokenLinkPages;
    std::vector<LONG> m_goneIds;  // ascending

public:
    // Whether the record of that id takes the flag of a page with broken links.
    bool flagsBrokenLinks(LONG id) const
    {
        return std::binary_search(m_brokenLinkPages.begin(), m_brokenLinkPages.end(), id);
    }
    // Whether rows may name that id though no record has it (an id given
    // to a URL when first seen whose resource was never stored).
    bool gone(LONG id) const { return std::binary_search(m_goneIds.begin(), m_goneIds.end(), id); }
    bool anyGone() const { return !m_goneIds.empty(); }
    // 0 when no record has the key.
    LONG find(std::wstring_view key) const
    {
        const std::uint32_t n = m_table.find(store_index::TextArena::Hash(key), [&](std::uint32_t number) {
            return m_texts.equals(m_entries[number].key, key);
        });
        return n == store_index::kNone ? 0 : m_entries[n].id;
    }

private:
    friend class CDataStore;
    struct Entry
    {
        std::uint32_t key;  // the handle of the index's text
        LONG id;
    };
    store_index::TextBlocks m_texts;  // the index's
    store_index::NumberTable m_table;  // entry numbers by key
    std::vector<Entry> m_entries;
};

class CDataStore
{
public:
    using ProgressCallback = void (*)(LONG code, const CStdStr& data, void* context);

    CDataStore();
    ~CDataStore();
    CDataStore(const CDataStore&) = delete;
    CDataStore& operator=(const CDataStore&) = delete;

    bool open(const CStdStr& path);
    void close();
    void setKeepFile(bool keep);
    void dontUseDB();
    void setCallback(ProgressCallback callback, void* context);

    // Moves the record's contents into a cache slot; the record gets the
    // slot's previous contents. False when the id is already stored.
    bool insert(CDataCaddy& record);
    // The same for a record nobody reads again soon (one the crawl settles
    // without a fetch): while the write-behind is on, its contents go to the
    // store's writer at once instead of into a cache slot, so that no cached
    // record is evicted for it; the record gets contents the writer is done
    // with. A find of it before the write takes it back, as of any evicted
    // record.
    bool insertUncached(CDataCaddy& record);
    // True with the record locked: release it with releaseCaddy.
    bool find(const wchar_t* md5, const wchar_t* uriKey, CDataCaddy*& record);
    bool findById(LONG id, CDataCaddy*& record);
    void releaseCaddy(CDataCaddy*& record);
    // Records with that MD5 (else that URI key); -1 when both are empty.
    LONG exists(const wchar_t* md5, const wchar_t* uriKey, LONG* id);
    bool updateCaddy(LONG id);
    bool storeCachedByMd5(const CStdStr& md5);
    bool remove(LONG id);
    bool getResourceIndexEntry(LONG id, ResourceIndexEntry& entry);
    bool getIndexEntryByUri(const CStdStr& uriKey, ResourceIndexEntry& entry);
    // The same entries' numbers alone, without a copy of their texts.
    bool getResourceNumbers(LONG id, ResourceNumbers& numbers);
    bool getResourceNumbersByUri(std::wstring_view uriKey, ResourceNumbers& numbers);
    // The same with the key's hash made beforehand by UriKeyHash (a worker
    // makes those of its page's links, so that the master does not).
    bool getResourceNumbersByUri(std::wstring_view uriKey, std::uint32_t keyHash, ResourceNumbers& numbers);
    static std::uint32_t UriKeyHash(std::wstring_view uriKey);
    DWORD count();
    LONG newResourceId();
    void beginEnumeration();
    bool nextCaddy(CDataCaddy*& record);
    // Every record stored when the walk begins, in id order, the walk itself
    // writing nothing: a cached record is visited in its slot (locked), any other is
    // read from the file into a record of the walk's own (parsed by a reader
    // thread) and never enters the cache. A walk over the whole store thus
    // evicts no live record and writes none back. A record that enters the
    // cache while the walk runs is visited in its slot. The walk may run
    // while its caller holds the store's lock.
    void forEachRecord(const std::function<void(CDataCaddy&)>& visit);
    // The same walk, each record read from the file first prepared on the
    // thread that read it (while it is fresh in that thread's cache): the
    // visit gets what the preparation left in the record's slot, or null for
    // a cached record, which is not prepared. A slot keeps its value from one
    // record to the next, for the preparation to reuse. The preparation runs
    // on the readers, several at once: it touches only the record and the slot.
    void forEachRecord(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                       const std::function<void(CDataCaddy&, std::any*)>& visit);
    // The same walk, with the outbound rows of each record that the end of
    // the scan leaves as they are (see CDataCaddy::rowsApart) read apart from
    // its tree: the walk's readers do not make its largest part.
    // A record summarised when it was last written (see summariseWrites)
    // is not read then: `summarised` gets its summary, on a reader, in
    // place of the preparation, and the visit gets a blank record with what
    // that left in the slot; false (the summary does not do) reads the
    // record after all.
    using SummaryReader = std::function<bool(LONG id, CDynBinBuffer& bytes, const std::any& keep, std::any& prepared)>;
    // With flaggedApart, the pages flagged later (flagBrokenLinksLater) whose
    // rows are final otherwise are read with their rows apart too: the
    // preparation must give them their flag (resolveOutboundIds with the
    // URI index's copy does, and writes them).
    void forEachRecordRowsApart(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                                const std::function<void(CDataCaddy&, std::any*)>& visit,
                                const SummaryReader& summarised = {}, bool flaggedApart = false);
    // Summaries of the records the write-behind writes, made while each is
    // still in memory, so that the end of a scan need not read it back: make
    // runs on threads of the store's, several at once, with the record as it
    // was written (it touches only the record and its arguments) and writes
    // the bytes (kept in a temporary file) and what is to stay in memory. A
    // record make refuses, or written since by any other road, has none.
    // Null: no more are made, and those made are forgotten.
    using SummaryMaker = std::function<bool(CDataCaddy& record, CDynBinBuffer& bytes, std::any& keep)>;
    void summariseWrites(SummaryMaker make);
    // The records that have a summary now (once the summaries in the making are done).
    std::size_t summarisedCount();
    // The ids forgetGivenIds was given, sorted.
    std::vector<LONG> givenIdsGone();
    // The same walk in the order of the file (enumNext's), each record read
    // from the file with its properties and requests only, its lists staying
    // empty, for a listing that needs no more: a cached record is still
    // visited whole in its slot. A record to be read whose numbers in the
    // index `wanted` refuses is passed over unread (a cached one is visited).
    using Wanted = std::function<bool(const ResourceNumbers& numbers)>;
    void forEachRecordHead(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                           const std::function<void(CDataCaddy&, std::any*)>& visit, const Wanted& wanted = {});
    CStartupParms2* getStartupParameters();
    // Whether a bulk-load connection to the scans database can be opened.
    bool testDatabaseConnection();
    void traceMem();
    CStdStr& cacheReport(CStdStr& text);
    // The memory the indexes hold, estimated (for the bench and traceMem).
    std::size_t indexMemory();

    // Site-map entries.
    void storeStartupParameters(const CStartupParms2& parameters);
    bool loadStartupParameters(CStartupParms2& parameters);
    void storeSiteProperties(const SiteProperties& properties);
    bool loadSiteProperties(SiteProperties& properties);
    bool saveOrphans(const CStdStr& text);
    CStdStr loadOrphans();
    void cacheAll();
    // Writes every cached record that nobody holds and drops it from the
    // cache, so later reads take the stored copy.
    void releaseCache();
    // Writes the site-map file's index; false when that failed.
    bool saveIndex();
    // The errno of the first write of the site-map file that failed since it
    // was opened (ENOSPC, EIO, EDQUOT...), 0 when none did: the file no
    // longer holds the scan, which ends as failed with the system's text.
    int writeError();
    // Counts the writes (and removals) of records, by any road: a change
    // of it says a record may differ from what was read before.
    std::uint64_t recordWrites() const;
    // While on (a crawl), a record evicted from the cache is serialised and
    // written by a thread of the store's own; a find of it before that takes
    // it back. Off waits for those writes; so do the walks, checkpoints and
    // index writes.
    void setWriteBehind(bool on);
    void loadIndex();
    // The next record in the order of the file (false after the last); the
    // record takes this store's settings until the walk ends.
    bool enumNext(CDataCaddy& record);
    // Writes the cached records, the link pipe's state ("LinkpipeInfo") and the
    // disk store's index, so that a scan killed afterwards resumes from here.
    void checkpoint();

    // The link pipe.
    void putLink(const LinkProperty& link, bool inMemory);
    // Links made ready beforehand (LinkPipe::putLinkRecords).
    void putLinkRecords(const LinkRecords& records);
    bool getLink(LinkProperty& link);
    // The next link in its stored form (LinkPipe::getLinkRecord).
    bool getLinkRecord(CDynBinBuffer& record);
    LONG unknownLinkCount();
    void storeUnknownLinks();
    bool recoverLinkPipe(const CDynBinBuffer& info);

    // After a scan: each outbound row that still names its target by key
    // takes the target's id; rows whose target is unknown are dropped. The
    // record (locked by the caller) is written when a row was handled, and
    // the result says whether one was.
    bool resolveOutboundIds(CDataCaddy& record);
    // The same resolution by a copy of the URI index, without the store
    // lock, so that the walk's readers may run it, several at once: a record
    // whose rows were handled is written straight to the site-map file (its
    // numbers in the index do not change with its links). A page flagged
    // later that was read with its rows apart takes its flag and is written
    // with its rows as they were stored.
    bool resolveOutboundIds(CDataCaddy& record, const CUriKeyIds& ids);
    // The same resolution by the ids that idOf gives (0: unknown), with the
    // record left unwritten; true when a row was handled.
    // Rows that name an id the ids' copy knows as gone are dropped too.
    static bool resolveOutboundKeys(CDataCaddy& record, const std::function<LONG(const CStdStr& key)>& idOf,
                                    const CUriKeyIds* gone = nullptr);
    // The URI index as it is now, with the pages flagged later.
    CUriKeyIds uriKeyIds();
    // Each record's index status as it is now, at its id (-1 where no record
    // has the id), for threads that cannot take the store's lock. Ids above
    // the limit (a damaged record's) are left out: the table is as long as
    // the largest id.
    std::vector<LONG> statusesById(std::size_t limit);
    // The stored page of that id has broken links: the flag goes into its
    // record when the end of the scan resolves its rows (resolveOutboundIds
    // with the URI index's copy, which writes it), so that the crawl does
    // not read the page back for it alone.
    void flagBrokenLinksLater(LONG id);
    // Ids the crawl gave to URLs when first seen that no record took: rows
    // that name them are dropped at the end of the scan, as rows whose
    // target is unknown are.
    void forgetGivenIds(std::vector<LONG> ids);
    // After a scan: a "redirected_to" location takes its target's id (the
    // record is written then) or, when the target is unknown, the empty text
    // (0). Returns the id; a field that already holds one is returned as it is.
    LONG resolveRedirectedId(CDataCaddy& record);

    // Of the last loadIndex: the records the site map lists, and those of
    // them that could not be read and were skipped (damaged, not under the
    // key of their id, placed outside the data by a damaged index).
    DWORD storedRecords() const;
    DWORD unreadRecords() const;
    // "N of M records could not be read"
    static CStdStr UnreadRecordsText(DWORD unread, DWORD stored);
    // What the site map says of its scan: finished (its end-of-scan entries
    // are there), unfinished (killed or still running: it may be resumed or
    // scanned again), or failed (the failed status).
    enum class ScanEnd { kFinished, kUnfinished, kFailed };
    static constexpr LONG kStoppedStatus = 4, kCompletedStatus = 7, kFailedStatus = 8;
    ScanEnd scanEnd();
    // Whether the site map holds an entry of that name.
    bool hasEntry(const CStdStr& name);
    // One named entry of the site map, written or read whole.
    bool writeEntry(const CStdStr& name, const CDynBinBuffer& buffer);
    bool readEntry(const CStdStr& name, CDynBinBuffer& buffer);
    // Named entries written as one batch of the site map (writers on several
    // threads take turns a batch at a time, new entries that follow one
    // another go out together); the names of those that could not be
    // written are returned.
    std::vector<CStdStr> writeEntries(std::span<const CStdStr> names, std::span<const CDynBinBuffer> buffers);

    // The site's folder tree and its entry "KIRVA_VH" (DataStoreHierarchy.cpp).
    CVirtualHierarchy& getVirtualHierarchy() { return m_hierarchy; }
    bool saveVirtualHierarchy();
    // After a scan: the tree of every fetched http or file resource inside the site.
    void rebuildVirtualHierarchy();
    // The empty tree with the scan's root and flags; then one record at a
    // time (true when it was added: a fetched http or file resource inside the site).
    void resetVirtualHierarchy();
    bool addToVirtualHierarchy(CDataCaddy& record);
    // The same in two steps: the record's URI when it goes in the tree (else
    // null), then that URI added (on any thread: the tree has a lock).
    static const CUri* VirtualHierarchyUri(CDataCaddy& record);
    bool addToVirtualHierarchy(const CUri& uri);
    // When a site map is opened; false when the entry is damaged.
    bool loadVirtualHierarchy();

    // The scan's report data (DataStoreReports.cpp): one object for the
    // store's life, made on first use and emptied when the store closes.
    vt_reports::CVantrelReports* getReports();

    // The store lock (recursive): held, no other thread reads or changes records.
    std::recursive_mutex& storeLock();

    class DataStoreImpl;

private:
    void emptyReports();

    std::unique_ptr<DataStoreImpl> m_pImpl;
    CVirtualHierarchy m_hierarchy;
    // Shared, so its deleter is bound where the type is complete.
    std::shared_ptr<vt_reports::CVantrelReports> m_pReports;
};
