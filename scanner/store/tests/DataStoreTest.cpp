#include "StoreFixture.h"

#include "common/diskstore/DiskStore.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <future>
#include <set>
#include <thread>

using namespace store_tests;
using kirva::testing::LogCapture;

namespace {

class DataStoreTest : public StoreTest
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.open(m_path)); }
    void insertRange(LONG first, LONG last)
    {
        for (LONG n = first; n <= last; ++n)
        {
            CDataCaddy record = MakeRecord(n);
            ASSERT_TRUE(m_store.insert(record)) << n;
        }
    }
    // Closes the store keeping its file, then opens the file again: it holds
    // records 1..count, those of `changed` with status 0.
    void expectStoredAfterClose(LONG count, const std::set<LONG>& changed = {})
    {
        m_store.cacheAll();
        ASSERT_TRUE(m_store.saveIndex());
        m_store.setKeepFile(true);
        m_store.close();
        CDataStore reopened;
        ASSERT_TRUE(reopened.open(m_path));
        reopened.loadIndex();
        ASSERT_EQ(reopened.count(), static_cast<DWORD>(count));
        for (LONG id = 1; id <= count; ++id)
        {
            CDataCaddy* record = nullptr;
            ASSERT_TRUE(reopened.findById(id, record)) << id;
            EXPECT_EQ(record->getMd5(), Md5Of(id));
            EXPECT_EQ(record->getStatus(), changed.count(id) ? 0 : MakeRecord(id).getStatus()) << id;
            reopened.releaseCaddy(record);
        }
    }
    // Each record of `ids` found (cached, queued for the writer or in the
    // file) and given status 0.
    void changeStatus(const std::set<LONG>& ids)
    {
        for (LONG id : ids)
        {
            CDataCaddy* record = nullptr;
            ASSERT_TRUE(m_store.findById(id, record)) << id;
            EXPECT_EQ(record->getMd5(), Md5Of(id));
            record->setStatus(0);
            m_store.releaseCaddy(record);
        }
    }
    LONG slotOf(LONG id)
    {
        ResourceIndexEntry entry;
        EXPECT_TRUE(m_store.getResourceIndexEntry(id, entry)) << id;
        return entry.m_nCacheSlot;
    }
    CDataStore m_store;
};

TEST_F(DataStoreTest, EvictsTheLeastRecentlyUsedAndReloadsOnFind)
{
    insertRange(1, 3);
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(m_store.findById(1, record));  // 1 is now the most recent
    m_store.releaseCaddy(record);
    EXPECT_EQ(record, nullptr);
    insertRange(4, 4);
    EXPECT_EQ(slotOf(2), -1);  // the oldest unlocked record went to disk
    EXPECT_GE(slotOf(1), 0);
    const LONG slotOf3 = slotOf(3);

    ASSERT_TRUE(m_store.find(Md5Of(2).c_str(), nullptr, record));
    EXPECT_EQ(record->getResourceId(), 2);
    EXPECT_EQ(record->getMd5(), Md5Of(2));
    EXPECT_EQ(record->getUri()->key(), MakeRecord(2).getUri()->key());
    m_store.releaseCaddy(record);
    EXPECT_EQ(slotOf(3), -1);  // the next oldest made room
    EXPECT_EQ(slotOf(2), slotOf3);
    EXPECT_EQ(m_store.count(), 4u);
}

TEST_F(DataStoreTest, WriteBehindKeepsEveryEvictedRecordAndItsLaterChanges)
{
    m_store.setWriteBehind(true);
    insertRange(1, 40);  // three slots: nearly every record goes to the writer
    // Found again (from the writer's queue or from the file), changed and evicted again.
    const std::set<LONG> changed{1, 20, 39};
    changeStatus(changed);
    insertRange(41, 50);
    m_store.setWriteBehind(false);
    ResourceIndexEntry entry;
    ASSERT_TRUE(m_store.getResourceIndexEntry(20, entry));
    EXPECT_EQ(entry.m_nStatus, 0) << "the index takes the numbers of an evicted record";
    expectStoredAfterClose(50, changed);
}

TEST_F(DataStoreTest, RecordsWaitingForTheWriterReachTheFileBeforeAWalkAndAtTheEnd)
{
    m_store.setWriteBehind(true);
    insertRange(1, 5);  // two records evicted: fewer than the writer waits for
    std::set<LONG> visited;
    m_store.forEachRecord([&visited](CDataCaddy& record) {
        EXPECT_EQ(record.getMd5(), Md5Of(record.getResourceId()));
        visited.insert(record.getResourceId());
    });
    EXPECT_EQ(visited, (std::set<LONG>{1, 2, 3, 4, 5}));
    insertRange(6, 7);  // two more evicted, and the writer is asleep again
    m_store.setWriteBehind(false);
    expectStoredAfterClose(7);
}

TEST_F(DataStoreTest, RecordsInsertedUncachedEvictNothingAndAreFoundAndKept)
{
    m_store.setWriteBehind(true);
    insertRange(1, 3);  // every slot taken
    for (LONG n = 4; n <= 30; ++n)
    {
        CDataCaddy record = MakeRecord(n);
        ASSERT_TRUE(m_store.insertUncached(record)) << n;
    }
    for (LONG id : {1, 2, 3})
        EXPECT_GE(slotOf(id), 0) << id;
    EXPECT_EQ(slotOf(17), -1);
    EXPECT_EQ(m_store.count(), 30u);
    LONG found = 0;
    EXPECT_EQ(m_store.exists(nullptr, MakeRecord(25).getUri()->key().c_str(), &found), 1);
    EXPECT_EQ(found, 25);
    // Found again from the writer's queue or from the file, changed, and kept.
    const std::set<LONG> changed{4, 30};
    changeStatus(changed);
    LogCapture log;
    CDataCaddy duplicate = MakeRecord(20, 42);
    EXPECT_FALSE(m_store.insertUncached(duplicate));
    EXPECT_EQ(duplicate.getMd5(), Md5Of(42));  // the caller keeps the refused record
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Resource ID 20 already exists"));
    m_store.setWriteBehind(false);
    // Without the write-behind the record takes a slot, as inserted.
    CDataCaddy last = MakeRecord(31);
    ASSERT_TRUE(m_store.insertUncached(last));
    EXPECT_GE(slotOf(31), 0);
    expectStoredAfterClose(31, changed);
}

// Records that need no parsing (here: empty on disk) are visited as soon as
// they are read, so their slots of the walk's ring are freed or refilled at
// once, often before the slot's reader has woken for them: the walk must
// still reach the records that do need parsing, the last one among them.
TEST_F(DataStoreTest, WalkThroughRecordsThatNeedNoParsingVisitsTheRest)
{
    constexpr LONG count = 3000;
    constexpr int walks = 5;
    insertRange(1, count);
    m_store.cacheAll();
    const auto parsed = [](LONG id) { return id % 97 == 0 || id == count; };
    std::vector<LONG> expected;
    for (LONG id = 1; id <= count; ++id)
    {
        if (parsed(id))
            expected.push_back(id);
        else
            ASSERT_TRUE(m_store.writeEntry(std::to_wstring(id), CDynBinBuffer()));
    }
    for (int walk = 0; walk < walks; ++walk)
    {
        std::vector<LONG> visited;
        m_store.forEachRecord([&visited](CDataCaddy& record) {
            if (record.getMd5() == Md5Of(record.getResourceId()))
                visited.push_back(record.getResourceId());
        });
        // The few records the cache still holds are visited from there.
        std::erase_if(visited, [&parsed](LONG id) { return !parsed(id); });
        ASSERT_EQ(visited, expected) << "walk " << walk;
    }
}

TEST_F(DataStoreTest, AStoreOpenedAgainCountsOnlyItsOwnRecords)
{
    insertRange(1, 3);
    m_store.close();
    ASSERT_TRUE(m_store.open(m_path + L".next"));
    EXPECT_EQ(m_store.count(), 0u) << "the next scan's limit starts from nothing";
    insertRange(1, 2);
    EXPECT_EQ(m_store.count(), 2u);
}

TEST_F(DataStoreTest, NoSlotWhenEveryCachedRecordIsHeld)
{
    insertRange(1, 3);
    CDataCaddy* held[3] = {};
    for (LONG n = 1; n <= 3; ++n)
        ASSERT_TRUE(m_store.findById(n, held[n - 1]));
    LogCapture log;
    CDataCaddy extra = MakeRecord(4);
    try
    {
        m_store.insert(extra);
        FAIL() << "insert found a slot";
    }
    catch (const CKirvaRunTime::CRuntimeException& e)
    {
        EXPECT_EQ(e.message(), L"CDataStore::getNextCaddy() failed to get a caddy!");
    }
    EXPECT_TRUE(log.containsError(L"CDataStore::getNextCaddy() failed to get a caddy!"));
    m_store.releaseCaddy(held[1]);
    CDataCaddy again = MakeRecord(4);
    EXPECT_TRUE(m_store.insert(again));
    EXPECT_EQ(slotOf(2), -1);
    for (CDataCaddy*& record : held)
        m_store.releaseCaddy(record);
}

TEST_F(DataStoreTest, LookupsByDigestAndKey)
{
    insertRange(1, 2);
    CDataCaddy twin = MakeRecord(3, 1);  // same digest as 1
    ASSERT_TRUE(m_store.insert(twin));
    const CStdStr key2 = MakeRecord(2).getUri()->key();

    LONG id = -5;
    EXPECT_EQ(m_store.exists(Md5Of(1).c_str(), nullptr, &id), 2);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(m_store.exists(nullptr, key2.c_str(), &id), 1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(m_store.exists(Md5Of(9).c_str(), key2.c_str(), &id), 0);  // the digest decides alone
    EXPECT_EQ(id, 0);
    EXPECT_EQ(m_store.exists(L"", L"", &id), -1);

    CDataCaddy* record = nullptr;
    ASSERT_TRUE(m_store.find(Md5Of(1).c_str(), nullptr, record));
    EXPECT_EQ(record->getResourceId(), 1);  // the first inserted of equals
    m_store.releaseCaddy(record);
    EXPECT_FALSE(m_store.find(Md5Of(9).c_str(), key2.c_str(), record));
    EXPECT_EQ(record, nullptr);
    ASSERT_TRUE(m_store.find(nullptr, key2.c_str(), record));
    EXPECT_EQ(record->getResourceId(), 2);
    m_store.releaseCaddy(record);

    LogCapture log;
    EXPECT_FALSE(m_store.find(L"", nullptr, record));
    EXPECT_TRUE(log.containsError(L"find() called with invalid parameters"));

    ResourceIndexEntry entry;
    EXPECT_TRUE(m_store.getIndexEntryByUri(key2, entry));
    EXPECT_EQ(entry.m_nResourceId, 2);
    EXPECT_FALSE(m_store.getIndexEntryByUri(L"", entry));
    EXPECT_FALSE(m_store.getResourceIndexEntry(77, entry));
    EXPECT_EQ(entry.m_nResourceId, 0);
}

TEST_F(DataStoreTest, DuplicateCheckAnswersWhileTheStoreLockIsHeld)
{
    insertRange(1, 2);
    // A worker's duplicate check must not wait for the master's hold of the
    // store lock (an eviction waiting for the writer, a record read back).
    std::unique_lock held(m_store.storeLock());
    auto answer = std::async(std::launch::async, [&] {
        LONG id = 0;
        return std::make_pair(m_store.exists(Md5Of(2).c_str(), nullptr, &id), id);
    });
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.get(), std::make_pair(LONG(1), LONG(2)));
}

TEST_F(DataStoreTest, IndexEntryFollowsTheRecordAsLastWritten)
{
    CDataCaddy record = MakeRecord(1);
    record.setFileSize(1234);
    record.setStatus(1);
    ASSERT_TRUE(m_store.insert(record));
    ResourceIndexEntry entry;
    ASSERT_TRUE(m_store.getResourceIndexEntry(1, entry));
    EXPECT_EQ(entry.m_nFileSize, 1234);
    EXPECT_EQ(entry.m_nStatus, 1);

    CDataCaddy* cached = nullptr;
    ASSERT_TRUE(m_store.findById(1, cached));
    cached->setFileSize(99);
    cached->setStatus(0);
    m_store.releaseCaddy(cached);
    ASSERT_TRUE(m_store.getResourceIndexEntry(1, entry));
    EXPECT_EQ(entry.m_nFileSize, 1234);  // not written yet
    ASSERT_TRUE(m_store.updateCaddy(1));
    ASSERT_TRUE(m_store.getResourceIndexEntry(1, entry));
    EXPECT_EQ(entry.m_nFileSize, 99);
    EXPECT_EQ(entry.m_nStatus, 0);
}

// A walk over the store reads evicted records from the file into records of
// its own and prepares them on the reading thread: the cache keeps the
// records it held, a cached record is seen (unprepared) with its unsaved
// changes, and a damaged record is skipped with an error.
TEST_F(DataStoreTest, WalkReadsEveryRecordAndLeavesTheCacheAlone)
{
    insertRange(1, 40);
    CDynBinBuffer garbage;
    garbage.appendString(L"not a tree");
    ASSERT_TRUE(m_store.writeEntry(L"7", garbage));
    CDataCaddy* cached = nullptr;
    ASSERT_TRUE(m_store.findById(39, cached));
    cached->setMd5(Md5Of(1000));
    m_store.releaseCaddy(cached);
    std::vector<LONG> slots;
    for (LONG id = 1; id <= 40; ++id)
        slots.push_back(slotOf(id));

    LogCapture log;
    std::vector<LONG> ids;
    std::vector<LONG> unprepared;
    CStdStr md5Of39;
    m_store.forEachRecord([](CDataCaddy& record, std::any& prepared) { prepared = record.getResourceId(); },
                          [&](CDataCaddy& record, std::any* prepared) {
                              const LONG id = record.getResourceId();
                              ids.push_back(id);
                              if (!prepared)
                                  unprepared.push_back(id);
                              else
                                  EXPECT_EQ(std::any_cast<LONG>(*prepared), id);
                              if (id == 39)
                                  md5Of39 = record.getMd5();
                          });
    std::vector<LONG> expected;
    for (LONG id = 1; id <= 40; ++id)
        if (id != 7)
            expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(unprepared, (std::vector<LONG>{38, 39, 40}));  // the cached ones
    EXPECT_EQ(md5Of39, Md5Of(1000));
    EXPECT_TRUE(log.containsError(L"Failed to reconstruct caddy 7"));
    for (LONG id = 1; id <= 40; ++id)
        EXPECT_EQ(slotOf(id), slots[static_cast<std::size_t>(id - 1)]) << id;
    // The cached records were not written out to make room.
    m_store.beginEnumeration();
    CDataCaddy stored;
    LONG onDisk = 0;
    while (m_store.enumNext(stored))
        ++onDisk;
    EXPECT_EQ(onDisk, 36);
}

// Records far larger than the rest (two of them beyond what the walk reads ahead)
// hold up only their own reader: every record is still handed over once, in
// id order, prepared from its own bytes, whole or as a head.
TEST_F(DataStoreTest, WalkAroundHugeRecordsHandsOverEveryRecordInOrder)
{
    constexpr LONG count = 400;
    const std::set<LONG> huge{2, 150, 151, count};  // 150 and 151 beyond the bytes read ahead together
    constexpr LONG hugeLinks = 15000;
    for (LONG n = 1; n <= count; ++n)
    {
        CDataCaddy record = MakeRecord(n);
        for (LONG i = 1; i <= (huge.count(n) ? hugeLinks : 3); ++i)
            record.addOutbound(MakeLink(n * 100000 + i));
        ASSERT_TRUE(m_store.insert(record)) << n;
    }
    m_store.releaseCache();
    for (const bool heads : {false, true})
    {
        std::vector<LONG> ids;
        std::vector<std::pair<LONG, std::size_t>> links;  // what each preparation saw
        const auto prepare = [](CDataCaddy& record, std::any& prepared) {
            std::vector<LinkProperty> outbound;
            record.collectOutboundLinks(outbound);
            prepared = std::pair<LONG, std::size_t>(record.getResourceId(), outbound.size());
        };
        const auto visit = [&](CDataCaddy& record, std::any* prepared) {
            ids.push_back(record.getResourceId());
            ASSERT_NE(prepared, nullptr) << record.getResourceId();
            links.push_back(std::any_cast<std::pair<LONG, std::size_t>>(*prepared));
        };
        if (heads)
            m_store.forEachRecordHead(prepare, visit);
        else
            m_store.forEachRecord(prepare, visit);
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(count)) << heads;
        for (LONG n = 1; n <= count; ++n)
        {
            const std::size_t at = static_cast<std::size_t>(n - 1);
            EXPECT_EQ(ids[at], n) << heads;
            EXPECT_EQ(links[at].first, n) << heads;
            const std::size_t expected = heads ? 0 : huge.count(n) ? hugeLinks : 3;
            EXPECT_EQ(links[at].second, expected) << n << (heads ? " head" : "");
        }
    }
}

TEST_F(DataStoreTest, DuplicateIdIsRefusedAndLeavesTheStoredRecord)
{
    insertRange(1, 3);
    LogCapture log;
    CDataCaddy duplicate = MakeRecord(2, 42);
    EXPECT_FALSE(m_store.insert(duplicate));
    EXPECT_EQ(duplicate.getMd5(), Md5Of(42));  // the caller keeps the refused record
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Resource ID 2 already exists"));
    EXPECT_EQ(m_store.count(), 3u);
    // Push everything out and back: the stored record of 2 is the first one.
    insertRange(4, 7);
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(m_store.findById(2, record));
    EXPECT_EQ(record->getMd5(), Md5Of(2));
    m_store.releaseCaddy(record);
    EXPECT_EQ(m_store.exists(Md5Of(42).c_str(), nullptr, nullptr), 0);
}

TEST_F(DataStoreTest, RemoveDropsRecordFromIndexesCacheAndDisk)
{
    insertRange(1, 4);  // 1 is on disk only
    EXPECT_FALSE(m_store.remove(99));
    for (LONG id : {1, 4})
    {
        const CStdStr key = MakeRecord(id).getUri()->key();
        ASSERT_TRUE(m_store.remove(id)) << id;
        EXPECT_EQ(m_store.exists(Md5Of(id).c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(m_store.exists(nullptr, key.c_str(), nullptr), 0);
        CDataCaddy* record = nullptr;
        EXPECT_FALSE(m_store.findById(id, record));
    }
    EXPECT_EQ(m_store.count(), 4u);  // removals do not lower the count
    // An emptied slot is reused without writing anything back.
    insertRange(5, 8);
    m_store.setKeepFile(true);
    m_store.close();
    CDataStore reopened;
    ASSERT_TRUE(reopened.open(m_path));
    reopened.loadIndex();
    ResourceIndexEntry entry;
    EXPECT_FALSE(reopened.getResourceIndexEntry(1, entry));
    EXPECT_FALSE(reopened.getResourceIndexEntry(4, entry));
}

TEST_F(DataStoreTest, CloseDeletesTheFileUnlessKept)
{
    insertRange(1, 2);
    m_store.close();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(DataStoreTest, ReopenedSiteMapLoadsCountAndNextIdAndSkipsDamagedRecords)
{
    insertRange(1, 5);
    CDataCaddy high = MakeRecord(12);
    ASSERT_TRUE(m_store.insert(high));
    ASSERT_TRUE(m_store.saveOrphans(L"/docs/lost.htm"));
    m_store.cacheAll();
    m_store.setKeepFile(true);
    m_store.close();
    {
        DiskStore raw;
        ASSERT_TRUE(raw.open(m_path));
        const char garbage[] = "\x01\x02 not a tree";
        raw.write(L"8", garbage, sizeof garbage);
        raw.write(L"9", "", 0);
        CDynBinBuffer truncated;
        MakeRecord(10).getTree().getBinary(truncated);
        raw.write(L"10", truncated.data(), truncated.size() / 2);
        // A sound record under another id's key would shadow record 3.
        CDynBinBuffer misfiled;
        MakeRecord(3, 77).getTree().getBinary(misfiled);
        raw.write(L"11", misfiled.data(), misfiled.size());
        raw.close();
    }
    LogCapture log;
    CDataStore reopened;
    ASSERT_TRUE(reopened.open(m_path));
    std::vector<CStdStr> progress;
    CollectProgress(reopened, progress);
    reopened.loadIndex();
    EXPECT_EQ(reopened.count(), 6u);
    EXPECT_EQ(reopened.newResourceId(), 13);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"damaged record 8"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"damaged record 10"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"damaged record 11"));
    // Every record listed is counted, and each that could not be read is said.
    EXPECT_EQ(reopened.storedRecords(), 10u);
    EXPECT_EQ(reopened.unreadRecords(), 4u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"4 of 10 records could not be read"));
    EXPECT_EQ(reopened.exists(Md5Of(77).c_str(), nullptr, nullptr), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), L"<P><K>3</K><S>Building index ...</S><R>1</R><I>0</I></P>");
    EXPECT_EQ(progress.back(), L"<P><K>3</K><S>Rebuilding of data store index is 100% complete.</S><R>0</R><I>100</I></P>");
    EXPECT_EQ(reopened.loadOrphans(), L"/docs/lost.htm");
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(reopened.find(Md5Of(3).c_str(), nullptr, record));
    EXPECT_EQ(record->getResourceId(), 3);
    reopened.releaseCaddy(record);

    reopened.beginEnumeration();
    std::vector<LONG> ids;
    while (reopened.nextCaddy(record))
    {
        ids.push_back(record->getResourceId());
        reopened.releaseCaddy(record);
    }
    EXPECT_EQ(ids, (std::vector<LONG>{1, 2, 3, 4, 5, 12}));
    CDataCaddy walked;
    std::size_t stored = 0;
    while (reopened.enumNext(walked))
        ++stored;
    EXPECT_EQ(stored, 6u);
}

TEST_F(DataStoreTest, StartupParametersRoundTrip)
{
    CDataStore empty;
    CStartupParms2 loaded;
    m_parameters.crash_file = L"/tmp/none.crash";
    m_store.storeStartupParameters(m_parameters);
    EXPECT_TRUE(m_store.loadStartupParameters(loaded));
    EXPECT_EQ(loaded.start_URI, m_parameters.start_URI);
    EXPECT_EQ(m_store.getStartupParameters()->crash_file, L"/tmp/none.crash");
    CDataCaddy::setStartupParameters(&m_parameters);
}

// A second store opened beside the scan's (as a site comparison does) gives
// its records its own settings and leaves the scan's records theirs, before
// and after it is gone.
TEST_F(DataStoreTest, ASecondStoreGivesItsRecordsItsOwnSettingsAndLeavesTheScansAlone)
{
    insertRange(1, 2);
    const std::string other = m_home.path() + "/other.kdb";
    {
        CDataStore writer;
        ASSERT_TRUE(writer.open(CStdStr(kirva::AnsiToWide(other))));
        CStartupParms2 settings = m_parameters;
        settings.case_sensitive = true;
        writer.storeStartupParameters(settings);
        CDataCaddy record = MakeRecord(7);
        ASSERT_TRUE(writer.insert(record));
        writer.cacheAll();
        ASSERT_TRUE(writer.saveIndex());
        writer.setKeepFile(true);
    }
    CDataCaddy::setStartupParameters(&m_parameters);
    {
        CDataStore second;
        ASSERT_TRUE(second.open(CStdStr(kirva::AnsiToWide(other))));
        second.setKeepFile(true);
        CStartupParms2 loaded;
        ASSERT_TRUE(second.loadStartupParameters(loaded));
        second.loadIndex();
        EXPECT_EQ(CDataCaddy::currentStartupParameters(), &m_parameters);
        CDataCaddy* record = nullptr;
        ASSERT_TRUE(second.findById(7, record));
        EXPECT_TRUE(record->isCaseSensitive());
        second.releaseCaddy(record);
        ASSERT_TRUE(m_store.findById(1, record));
        EXPECT_FALSE(record->isCaseSensitive());
        m_store.releaseCaddy(record);
    }
    EXPECT_EQ(CDataCaddy::currentStartupParameters(), &m_parameters);
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(m_store.findById(2, record));
    EXPECT_FALSE(record->isCaseSensitive());
    EXPECT_EQ(record->getStartupParameters(), &m_parameters);
    m_store.releaseCaddy(record);
}

// Node writers store their batches side by side: new entries, and entries
// written again smaller (in place) or larger (moved). Each name reads back
// what its last batch gave it.
TEST_F(DataStoreTest, NamedEntriesWrittenInBatchesOnSeveralThreadsReadBackAsLastWritten)
{
    const auto content = [](int thread, int entry, int round) {
        CDynBinBuffer buffer;
        const std::string bytes(100 + static_cast<std::size_t>((entry * 977 + round * 3001) % 20000),
                                static_cast<char>('a' + (thread * 7 + entry + round) % 26));
        buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
        return buffer;
    };
    constexpr int kThreads = 3, kEntries = 40, kRounds = 4;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int first = 0; first < kEntries; first += 16) {
                    std::vector<CStdStr> names;
                    std::vector<CDynBinBuffer> buffers;
                    for (int e = first; e < std::min(first + 16, kEntries); ++e) {
                        names.push_back(kirva::fmt::Wide(L"rn(%d)", t * kEntries + e));
                        buffers.push_back(content(t, e, round));
                    }
                    failed += static_cast<int>(m_store.writeEntries(names, buffers).size());
                }
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failed, 0);
    for (int t = 0; t < kThreads; ++t)
        for (int e = 0; e < kEntries; ++e) {
            CDynBinBuffer stored;
            ASSERT_TRUE(m_store.readEntry(kirva::fmt::Wide(L"rn(%d)", t * kEntries + e), stored));
            const CDynBinBuffer expected = content(t, e, kRounds - 1);
            ASSERT_EQ(stored.size(), expected.size()) << t << " " << e;
            EXPECT_EQ(std::memcmp(stored.data(), expected.data(), expected.size()), 0) << t << " " << e;
        }
}

// The copy of the URI index answers as the index does: equal keys name the
// first record inserted with the key, keys beyond Latin-1 are found too.
TEST_F(DataStoreTest, UriKeyIdsAnswerAsTheIndex)
{
    insertRange(1, 2);
    const auto insertAt = [this](LONG id, const CStdStr& uri) {
        LinkProperty link = MakeLink(id);
        link.m_pUri = createURIObject(uri, {}, true, false, 0);
        CDataCaddy record(link);
        record.setResourceId(id);
        const CStdStr key = record.getUri()->key();
        EXPECT_TRUE(m_store.insert(record)) << id;
        return key;
    };
    const CStdStr wide = insertAt(3, L"http://127.0.0.1/docs/\x0441\x0442\x0440.htm");
    insertAt(4, PageUri(1));  // the key of record 1 again
    const CUriKeyIds ids = m_store.uriKeyIds();
    ResourceNumbers numbers;
    ASSERT_TRUE(m_store.getResourceNumbersByUri(wide, numbers));
    EXPECT_EQ(numbers.m_nResourceId, 3);
    struct Case
    {
        CStdStr key;
        LONG id;
    };
    const auto expectAnswers = [&] {
        for (const Case& c : {Case{MakeRecord(1).getUri()->key(), 1}, Case{MakeRecord(2).getUri()->key(), 2},
                              Case{wide, 3}, Case{MakeRecord(5).getUri()->key(), 0}, Case{L"", 0}})
            EXPECT_EQ(ids.find(c.key), c.id) << kirva::WideToUtf8(c.key);
    };
    expectAnswers();
    // The copy reads the texts of the index: it answers the same while the
    // store adds records (their texts filling new blocks) and once it is closed.
    insertRange(10, 20000);
    expectAnswers();
    m_store.close();
    expectAnswers();
}

// Addresses of a deep folder tree, of many hosts and of the folders
// themselves, whose texts share their folders level by level: every record
// is found by its key and its digest as stored, with some removed and
// stored again, and in the store opened again from its file, as a resume
// opens it.
TEST_F(DataStoreTest, RecordsOfDeepFolderTreesAreFoundByKeyBeforeAndAfterAReopen)
{
    std::vector<CStdStr> addresses;
    for (const CStdStr host : {L"http://127.0.0.1/", L"https://www3.vendor.invalid/", L"http://www4.vendor.invalid/"})
    {
        CStdStr folder = host;
        for (int level = 0; level < 24; ++level)
        {
            addresses.push_back(folder);
            addresses.push_back(folder + L"page" + CStdStr(std::to_wstring(level)) + L".htm");
            addresses.push_back(folder + L"\x0441\x0442" + CStdStr(std::to_wstring(level)) + L".htm");
            folder += L"d" + CStdStr(std::to_wstring(level % 4)) + L"/";
        }
    }
    const auto insertAt = [this](const CStdStr& address, LONG id) {
        LinkProperty link = MakeLink(id);
        link.m_pUri = createURIObject(address, {}, true, false, 0);
        CDataCaddy record(link);
        record.setResourceId(id);
        record.setMd5(Md5Of(id));
        const CStdStr key = record.getUri()->key();
        EXPECT_TRUE(m_store.insert(record)) << kirva::WideToUtf8(address);
        return key;
    };
    LONG last = 0;
    std::map<CStdStr, std::pair<CStdStr, LONG>> ids;  // address and id by key
    for (const CStdStr& address : addresses)
    {
        const LONG id = ++last;
        ids[insertAt(address, id)] = {address, id};
    }
    ASSERT_EQ(ids.size(), addresses.size());
    const auto expectFound = [&](CDataStore& store) {
        for (const auto& [key, stored] : ids)
        {
            const LONG id = stored.second;
            ResourceIndexEntry entry;
            ASSERT_TRUE(store.getIndexEntryByUri(key, entry)) << kirva::WideToUtf8(key);
            EXPECT_EQ(entry.m_nResourceId, id) << kirva::WideToUtf8(key);
            EXPECT_EQ(entry.m_strUriKey, key);
            LONG found = 0;
            EXPECT_EQ(store.exists(Md5Of(id).c_str(), nullptr, &found), 1) << id;
            EXPECT_EQ(found, id);
            EXPECT_EQ(store.uriKeyIds().find(key), id) << kirva::WideToUtf8(key);
            // One character more or less is another key.
            EXPECT_FALSE(store.getIndexEntryByUri(key + L"/", entry));
            EXPECT_FALSE(store.getIndexEntryByUri(key.substr(0, key.size() - 1), entry));
        }
    };
    expectFound(m_store);
    // Every fifth removed and stored again under a new id.
    std::size_t n = 0;
    for (auto& [key, stored] : ids)
        if (n++ % 5 == 0)
        {
            ASSERT_TRUE(m_store.remove(stored.second));
            ResourceIndexEntry entry;
            EXPECT_FALSE(m_store.getIndexEntryByUri(key, entry));
            stored.second = ++last;
            EXPECT_EQ(insertAt(stored.first, stored.second), key);
        }
    expectFound(m_store);
    m_store.cacheAll();
    m_store.setKeepFile(true);
    m_store.close();
    CDataStore reopened;
    ASSERT_TRUE(reopened.open(m_path));
    reopened.loadIndex();
    EXPECT_EQ(reopened.count(), ids.size());
    expectFound(reopened);
}

// Ids with gaps between them (records removed or never stored) and a record
// whose status changed after it was stored: the table answers as the index.
TEST_F(DataStoreTest, StatusesByIdAnswerAsTheIndex)
{
    for (const auto& [id, status] : {std::pair(1, 1), std::pair(2, 0), std::pair(5, 1), std::pair(9, 3)})
    {
        CDataCaddy record = MakeRecord(id);
        record.setStatus(status);
        ASSERT_TRUE(m_store.insert(record)) << id;
    }
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(m_store.findById(5, record));
    record->setStatus(0);
    m_store.releaseCaddy(record);
    ASSERT_TRUE(m_store.updateCaddy(5));
    const std::vector<LONG> statuses = m_store.statusesById(1000);
    for (LONG id = 0; id <= 12; ++id)
    {
        ResourceNumbers numbers;
        const LONG expected = m_store.getResourceNumbers(id, numbers) ? numbers.m_nStatus : -1;
        const LONG answered = static_cast<std::size_t>(id) < statuses.size() ? statuses[id] : -1;
        EXPECT_EQ(answered, expected) << id;
    }
    EXPECT_EQ(statuses[5], 0);
    // A damaged record's id far beyond the rest does not make the table that long.
    EXPECT_EQ(m_store.statusesById(6).size(), 6u);
}

// Both roads: under the store lock, and by a copy of the URI index without
// it (written straight to the file, as the walk's readers do).
TEST_F(DataStoreTest, OutboundRowsTakeTheirTargetsIdsAndIdsOfAnyLengthStay)
{
    insertRange(1, 2);
    const CUriKeyIds ids = m_store.uriKeyIds();
    for (const bool byCopy : {false, true})
    {
        SCOPED_TRACE(byCopy ? "by a copy of the index" : "under the store lock");
        CDataCaddy page = MakeRecord(byCopy ? 6 : 5);
        const auto row = [&page](LONG n, LONG id, const CStdStr& key) {
            LinkProperty link = MakeLink(n);
            link.m_nResourceId = id;
            link.m_strOutUri = key;
            page.addOutbound(link);
        };
        row(2, 0, MakeRecord(2).getUri()->key());  // a known key
        row(8, 0, MakeRecord(8).getUri()->key());  // nobody has it
        row(9, 123456789, L"");                    // an id of nine digits
        LogCapture log;
        EXPECT_TRUE(byCopy ? m_store.resolveOutboundIds(page, ids) : m_store.resolveOutboundIds(page));
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to find ID four outbound"));
        CDynBinBuffer stored;
        ASSERT_TRUE(m_store.readEntry(kirva::fmt::Wide(L"%d", page.getResourceId()), stored));
        CDataCaddy reread;
        ASSERT_TRUE(reread.loadBinary(stored.data(), stored.size()));
        for (CDataCaddy* record : {&page, &reread})
        {
            std::vector<CStdStr> targets;
            CXTreeNode* list = nullptr;
            ASSERT_TRUE(record->getTree().findFirstElement(L"outbound_links", list));
            for (CXTreeNode* r = list->firstChild(); r; r = r->nextSibling())
                targets.push_back(r->firstChild()->text());
            EXPECT_EQ(targets, (std::vector<CStdStr>{L"2", L"123456789"}));
        }
        // Nothing left to resolve: nothing is written.
        EXPECT_FALSE(m_store.resolveOutboundIds(page, ids));
    }
}

// A walk in file order that reads only the records' heads gives each record
// as the whole walk does, without its lists. A title that holds the stored
// form of the first list's start is read whole instead.
TEST_F(DataStoreTest, HeadOnlyWalkGivesThePropertiesAndRequestsOfEveryRecord)
{
    for (LONG n = 1; n <= 6; ++n)
    {
        CDataCaddy record = MakeRecord(n);
        record.setStatus(n == 4 ? 0 : 1);
        record.setTitle(n == 3 ? CStdStr(L"xNmeta_tags") : kirva::fmt::Wide(L"Page %d", n));
        record.addRemoteRequest(CDataCaddy::kGet, n == 4 ? 404 : 200, 0, {}, {}, {}, {}, {});
        for (LONG target = 1; target <= 3; ++target)
            record.addOutbound(MakeLink(target + 10));
        ASSERT_TRUE(m_store.insert(record));
    }
    m_store.releaseCache();  // every record is read from the file
    struct Seen
    {
        LONG id, status, location, kind, code;
        CStdStr uri, title;
        std::size_t links;
        bool operator==(const Seen&) const = default;
    };
    const auto see = [](CDataCaddy& record) {
        LONG code = 0;
        record.getField(L"http_ret_code", &code, kFieldLong);
        CStdStr title;
        record.getField(L"title", &title, kFieldString);
        CXTreeNode* list = nullptr;
        std::size_t links = 0;
        if (record.getTree().findFirstElement(L"outbound_links", list))
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                ++links;
        return Seen{record.getResourceId(), record.getStatus(), record.getLocation(), record.getKind(), code,
                    record.getUri() ? record.getUri()->absolute() : CStdStr(), title, links};
    };
    LogCapture log;
    std::vector<Seen> whole;
    m_store.beginEnumeration();
    for (CDataCaddy record; m_store.enumNext(record);)
        whole.push_back(see(record));
    std::vector<Seen> heads;
    m_store.forEachRecordHead([](CDataCaddy&, std::any&) {},
                              [&](CDataCaddy& record, std::any*) { heads.push_back(see(record)); });
    ASSERT_EQ(whole.size(), 6u);
    for (Seen& record : whole)
    {
        EXPECT_EQ(record.links, 3u) << record.id;
        if (record.id != 3)
            record.links = 0;
    }
    EXPECT_EQ(heads, whole);
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](const Seen& r) { return r.id == 4 && r.code == 404; }));
}

// The end walk reads the rows of a record apart from its tree when the end
// of the scan leaves the record as it is; a record with a row still naming
// its target by key, a page flagged later, a redirection still to resolve or
// a row naming an id no record took is read whole. A record read without its
// rows is never written.
// Page n, titled, with links to 11, 12 and 13 by id, each as adjust leaves it.
static CDataCaddy TitledPageLinking(LONG n, const std::function<void(LinkProperty&, LONG target)>& adjust = {})
{
    CDataCaddy record = MakeRecord(n);
    record.setTitle(kirva::fmt::Wide(L"Page %d", n));
    for (LONG target = 1; target <= 3; ++target)
    {
        LinkProperty link = MakeLink(target + 10);
        link.m_nResourceId = target + 10;
        if (adjust)
            adjust(link, target);
        record.addOutbound(link);
    }
    return record;
}

TEST_F(DataStoreTest, RowsApartWalkReadsWholeOnlyTheRecordsTheEndChanges)
{
    for (LONG n = 1; n <= 6; ++n)
    {
        CDataCaddy record = TitledPageLinking(n, [n](LinkProperty& link, LONG target) {
            const bool byKey = target == 2 && n == 3;
            link.m_nResourceId = byKey ? 0 : target == 3 && n == 6 ? 77 : target + 10;
            link.m_strOutUri = byKey ? MakeRecord(12).getUri()->key() : CStdStr();
        });
        if (n == 5)
            record.setRedirectedTo(L"http://127.0.0.1/elsewhere.htm");
        ASSERT_TRUE(m_store.insert(record));
    }
    m_store.flagBrokenLinksLater(4);
    m_store.forgetGivenIds({77});
    m_store.releaseCache();
    const auto rowsOf = [](CDataCaddy& record) {
        std::vector<CStdStr> targets;
        CXTreeNode* list = nullptr;
        if (record.getTree().findFirstElement(L"outbound_links", list))
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                targets.push_back(row->firstChild()->text());
        return targets;
    };
    const CUriKeyIds ids = m_store.uriKeyIds();
    std::map<LONG, std::pair<bool, std::vector<CStdStr>>> seen;
    std::map<LONG, CStdStr> titles;
    m_store.forEachRecordRowsApart([](CDataCaddy&, std::any&) {},
                                   [&](CDataCaddy& record, std::any*) {
                                       const CXTreeBinaryRows* apart = record.rowsApart();
                                       std::vector<CStdStr> targets = rowsOf(record);
                                       if (apart)
                                       {
                                           EXPECT_TRUE(targets.empty());
                                           std::wstring text;
                                           std::uint32_t row = UINT32_MAX;
                                           for (const CXTreeBinaryRows::Leaf& leaf : apart->leaves)
                                               if (leaf.row != row)
                                               {
                                                   row = leaf.row;
                                                   apart->text(leaf, text);
                                                   targets.push_back(text);
                                               }
                                           // Nothing to resolve, and nothing written.
                                           EXPECT_FALSE(m_store.resolveOutboundIds(record, ids));
                                       }
                                       seen[record.getResourceId()] = {apart != nullptr, targets};
                                       record.getField(L"title", &titles[record.getResourceId()], kFieldString);
                                   });
    ASSERT_EQ(seen.size(), 6u);
    for (LONG n = 1; n <= 6; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(seen[n].first, n == 1 || n == 2) << "read apart";
        EXPECT_EQ(seen[n].second.size(), 3u);
        EXPECT_EQ(titles[n], kirva::fmt::Wide(L"Page %d", n));
        CDynBinBuffer stored;
        ASSERT_TRUE(m_store.readEntry(kirva::fmt::Wide(L"%d", n), stored));
        CDataCaddy reread;
        ASSERT_TRUE(reread.loadBinary(stored.data(), stored.size()));
        EXPECT_EQ(rowsOf(reread), seen[n].second);
    }
    EXPECT_EQ(seen[1].second, (std::vector<CStdStr>{L"11", L"12", L"13"}));
}

// Asked to, the rows-apart walk reads a page flagged later with its rows
// apart too when they are final otherwise: the end of the scan gives it its
// flag and writes it with its rows put back, the very bytes of the whole
// record flagged; a page with nothing to flag is left unwritten.
TEST_F(DataStoreTest, RowsApartWalkWritesAFlaggedPageWithItsRowsAsStored)
{
    for (LONG n = 1; n <= 3; ++n)
    {
        CDataCaddy record = TitledPageLinking(n);
        ASSERT_TRUE(m_store.insert(record));
    }
    m_store.flagBrokenLinksLater(2);
    m_store.releaseCache();
    const auto storedBytes = [this](LONG id) {
        CDynBinBuffer stored;
        EXPECT_TRUE(m_store.readEntry(kirva::fmt::Wide(L"%d", id), stored));
        return std::string(reinterpret_cast<const char*>(stored.data()), stored.size());
    };
    // What the walk wrote before: the whole record read, flagged and written.
    std::string expected;
    {
        const std::string before = storedBytes(2);
        CDataCaddy whole;
        ASSERT_TRUE(whole.loadBinary(before.data(), before.size()));
        ASSERT_FALSE(whole.hasBrokenLinks());
        whole.setHasBrokenLinks();
        CDynBinBuffer bytes;
        whole.getTree().getBinary(bytes);
        expected.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string untouched = storedBytes(1);
    const CUriKeyIds ids = m_store.uriKeyIds();
    std::map<LONG, std::pair<bool, bool>> seen;  // read apart, written
    m_store.forEachRecordRowsApart(
        [](CDataCaddy&, std::any&) {},
        [&](CDataCaddy& record, std::any*) {
            const bool apart = record.rowsApart() != nullptr;
            seen[record.getResourceId()] = {apart, m_store.resolveOutboundIds(record, ids)};
        },
        {}, true);
    ASSERT_EQ(seen.size(), 3u);
    for (LONG n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_TRUE(seen[n].first) << "read apart";
        EXPECT_EQ(seen[n].second, n == 2) << "written";
    }
    EXPECT_EQ(storedBytes(2), expected);
    EXPECT_EQ(storedBytes(1), untouched);
    const std::string flagged = storedBytes(2);
    CDataCaddy reread;
    ASSERT_TRUE(reread.loadBinary(flagged.data(), flagged.size()));
    EXPECT_TRUE(reread.hasBrokenLinks());
}

// The write-behind summarises each record it writes; the rows-apart walk
// hands the summary of a record's last write over in place of the record,
// and reads the record whole when it has none: written since by another
// road (here the end's release of the cache, after a change), a page
// flagged later, refused by the maker, or refused by the walk's reader.
TEST_F(DataStoreTest, RowsApartWalkTakesTheSummaryOfARecordsLastWriteOnly)
{
    m_store.setWriteBehind(true);
    m_store.summariseWrites([](CDataCaddy& record, CDynBinBuffer& bytes, std::any& keep) {
        if (record.getResourceId() == 7)
            return false;
        bytes.appendString(kirva::fmt::Wide(L"%d %d", record.getResourceId(), record.getStatus()));
        keep = record.getResourceId();
        return true;
    });
    insertRange(1, 12);  // three slots: most records go to the writer
    CDataCaddy* changed = nullptr;
    ASSERT_TRUE(m_store.findById(3, changed));  // written and summarised before
    changed->setStatus(0);
    m_store.releaseCaddy(changed);
    m_store.flagBrokenLinksLater(5);
    m_store.releaseCache();
    const std::size_t summarised = m_store.summarisedCount();
    struct Seen
    {
        bool summary = false;
        CStdStr text;
    };
    std::map<LONG, Seen> seen;
    std::vector<LONG> order;
    m_store.forEachRecordRowsApart(
        [](CDataCaddy& record, std::any& own) { own = CStdStr(kirva::fmt::Wide(L"%d %d", record.getResourceId(), record.getStatus())); },
        [&](CDataCaddy& record, std::any* own) {
            ASSERT_NE(own, nullptr);
            const bool summary = !record.getUri();
            const LONG id = summary ? static_cast<LONG>(std::wcstol(std::any_cast<CStdStr>(*own).c_str(), nullptr, 10))
                                    : record.getResourceId();
            order.push_back(id);
            seen[id] = {summary, std::any_cast<CStdStr>(*own)};
        },
        [](LONG id, CDynBinBuffer& bytes, const std::any& keep, std::any& own) {
            EXPECT_EQ(std::any_cast<LONG>(keep), id);
            if (id == 9)
                return false;
            CStdStr text;
            bytes.buffer(0);
            bytes.readString(text);
            own = text;
            return true;
        });
    EXPECT_EQ(order, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    std::size_t fromSummaries = 0;
    for (LONG id = 1; id <= 12; ++id)
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(seen[id].text, kirva::fmt::Wide(L"%d %d", id, id == 3 ? 0 : MakeRecord(id).getStatus()));
        if (id == 3 || id == 5 || id == 7 || id == 9) {
            EXPECT_FALSE(seen[id].summary);
        }
        fromSummaries += seen[id].summary;
    }
    // The records the end's release wrote were never summarised; 7 was refused.
    EXPECT_GE(fromSummaries, 5u);
    EXPECT_EQ(summarised, fromSummaries + 2) << "all but 5 and 9 are read from their summaries";
    m_store.summariseWrites({});
    EXPECT_EQ(m_store.summarisedCount(), 0u);
}

// Six threads insert, find, release and move links through the pipe against
// a cache of three; afterwards every record is found with its own fields.
// With more threads than slots a slot may be missing for a moment; the
// operation is then tried again.
template <class F>
auto Retrying(F operation)
{
    for (;;)
    {
        try
        {
            return operation();
        }
        catch (const CKirvaRunTime::CRuntimeException& e)
        {
            if (e.message() != L"CDataStore::getNextCaddy() failed to get a caddy!")
                throw;
            std::this_thread::yield();
        }
    }
}

// Each thread changes the records it finds again; with the write-behind on,
// those are taken back from the writer's queue, waited for while the writer
// has them, or read from the file, beside the other threads' evictions and
// records inserted uncached.
void SixThreadsKeepTheInvariants(CDataStore& store)
{
    constexpr LONG kPerThread = 60;
    const auto otherOf = [](LONG t, LONG i) { return t * 1000 + 1 + (i * 37 + 11) % i; };  // one of its own
    std::atomic<int> failures{0};
    std::atomic<LONG> linksTaken{0};
    std::vector<std::thread> threads;
    for (LONG t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            try
            {
                for (LONG i = 1; i <= kPerThread; ++i)
                {
                    const LONG id = t * 1000 + i;
                    // Every third goes to the writer without a slot (with the write-behind on).
                    CDataCaddy record = MakeRecord(id);
                    if (!Retrying([&] { return i % 3 == 0 ? store.insertUncached(record) : store.insert(record); }))
                        ++failures;
                    // The duplicate check reads the index beside the others' inserts.
                    LONG same = 0;
                    if (store.exists(Md5Of(id).c_str(), nullptr, &same) != 1 || same != id)
                        ++failures;
                    CDataCaddy* found = nullptr;
                    const LONG other = otherOf(t, i);  // evicted or not
                    if (Retrying([&] { return store.findById(other, found); }))
                    {
                        if (found->getResourceId() != other)
                            ++failures;
                        found->setStatus(0);
                        store.releaseCaddy(found);
                    }
                    else
                        ++failures;
                    store.putLink(MakeLink(id), i % 5 == 0);
                    LinkProperty link;
                    if (store.getLink(link))
                        ++linksTaken;
                }
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    store.setWriteBehind(false);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store.count(), 6u * kPerThread);
    EXPECT_EQ(linksTaken + store.unknownLinkCount(), 6 * kPerThread);
    std::set<LONG> changed;
    for (LONG t = 0; t < 6; ++t)
        for (LONG i = 1; i <= kPerThread; ++i)
            changed.insert(otherOf(t, i));
    LONG cached = 0;
    for (LONG t = 0; t < 6; ++t)
        for (LONG i = 1; i <= kPerThread; ++i)
        {
            const LONG id = t * 1000 + i;
            ResourceIndexEntry entry;
            ASSERT_TRUE(store.getResourceIndexEntry(id, entry));
            cached += entry.m_nCacheSlot >= 0;
            CDataCaddy* record = nullptr;
            ASSERT_TRUE(store.find(Md5Of(id).c_str(), nullptr, record));
            EXPECT_EQ(record->getResourceId(), id);
            EXPECT_EQ(record->getStatus(), changed.count(id) ? 0 : MakeRecord(id).getStatus()) << id;
            store.releaseCaddy(record);
        }
    EXPECT_LE(cached, 3);
}

TEST_F(DataStoreTest, SixThreadsKeepTheInvariants) { SixThreadsKeepTheInvariants(m_store); }

TEST_F(DataStoreTest, SixThreadsKeepTheInvariantsWithWriteBehind)
{
    m_store.setWriteBehind(true);
    SixThreadsKeepTheInvariants(m_store);
}

}  // namespace

// A thread that holds a record and then calls the store goes on while another
// thread is writing that record out: the writer waits for the record with the
// store lock released, and writes it once the holder lets it go.
TEST_F(DataStoreTest, WritingAHeldRecordOutLetsItsHolderUseTheStore)
{
    struct Case
    {
        const char* name;
        std::function<bool(CDataStore&)> write;
    };
    const Case cases[] = {
        {"updateCaddy", [](CDataStore& store) { return store.updateCaddy(1); }},
        {"storeCachedByMd5", [](CDataStore& store) { return store.storeCachedByMd5(Md5Of(1)); }},
    };
    insertRange(1, 2);
    LONG size = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++size;
        std::atomic<bool> holding{false}, writing{false}, written{false};
        bool result = false;
        auto holder = std::async(std::launch::async, [&] {
            CDataCaddy* held = nullptr;
            if (!m_store.findById(1, held))
                return false;
            held->setFileSize(size);
            holding = true;
            while (!writing)
                std::this_thread::yield();
            // The writer meanwhile reaches the record's lock and waits there.
            for (int n = 0; n < 300; ++n)
            {
                CDataCaddy* other = nullptr;
                if (!m_store.findById(2, other) || m_store.exists(Md5Of(2).c_str(), nullptr, nullptr) != 1)
                    return false;
                m_store.releaseCaddy(other);
                std::this_thread::yield();
            }
            const bool waited = !written;
            m_store.releaseCaddy(held);
            return waited;
        });
        std::thread writer([&] {
            while (!holding)
                std::this_thread::yield();
            writing = true;
            result = c.write(m_store);
            written = true;
        });
        if (holder.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the holder and the writer wait for each other";
            std::_Exit(1);
        }
        writer.join();
        EXPECT_TRUE(holder.get());
        EXPECT_TRUE(result);
        ResourceIndexEntry entry;
        ASSERT_TRUE(m_store.getResourceIndexEntry(1, entry));
        EXPECT_EQ(entry.m_nFileSize, size);
    }
}
