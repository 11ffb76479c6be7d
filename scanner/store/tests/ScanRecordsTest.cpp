// The scan-level entries of a site map (site properties, cookie sets), the
// redirection half of the link-target resolution, the progress messages, the
// connection test and the data-file copy.
#include "StoreFixture.h"

#include "common/cookie/CookieManager.h"
#include "common/diskstore/DiskStore.h"
#include "common/xtree/XTag.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/DataFileCopy.h"
#include "scanner/store/ProgressDetails.h"

#include <fstream>
#include <sys/stat.h>

using namespace store_tests;
using kirva::testing::LogCapture;

namespace {

class ScanRecordsTest : public StoreTest
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.open(m_path)); }
    // Closes the store keeping its file and opens it again, loaded.
    void reopen()
    {
        m_store.setKeepFile(true);
        m_store.close();
        ASSERT_TRUE(m_store.open(m_path));
        m_store.loadIndex();
    }
    bool hasEntry(const wchar_t* key)
    {
        DiskStore raw;
        DWORD size = 0;
        return raw.open(m_path) && raw.getSize(key, size);
    }
    CDataStore m_store;
};

TEST_F(ScanRecordsTest, SitePropertiesAreStoredWithTheSiteMap)
{
    SiteProperties properties;
    EXPECT_FALSE(m_store.loadSiteProperties(properties));

    properties.ScanId = 41;
    properties.internal_links = 7;
    properties.status_string = L"Scan completed normally.";
    m_store.storeSiteProperties(properties);
    properties.ScanId = 42;  // stored again: the entry holds the second
    m_store.storeSiteProperties(properties);
    reopen();
    SiteProperties loaded;
    ASSERT_TRUE(m_store.loadSiteProperties(loaded));
    EXPECT_EQ(loaded.ScanId, 42);
    EXPECT_EQ(loaded.internal_links, 7u);
    EXPECT_EQ(loaded.status_string, L"Scan completed normally.");
    EXPECT_EQ(m_store.count(), 0u);  // not taken for a record

    // A damaged entry reads false.
    m_store.setKeepFile(true);
    m_store.close();
    {
        DiskStore raw;
        ASSERT_TRUE(raw.open(m_path));
        raw.write(L"SiteProperties", "garbage", 7);
    }
    ASSERT_TRUE(m_store.open(m_path));
    LogCapture log;
    EXPECT_FALSE(m_store.loadSiteProperties(loaded));
}

TEST_F(ScanRecordsTest, CookieSetsAreKeptOnlyForACrashFile)
{
    TCookieManager& cookies = TCookieManager::getInstance();
    cookies.clear();
    const auto uri = createURIObject(L"http://127.0.0.1/docs/index.htm", {}, true, false, 0);
    cookies.setCookie(L"Set-Cookie: a=1; path=/\r\n", *uri, 0);
    const std::size_t sets = cookies.setCount();
    ASSERT_GT(sets, 0u);
    {
        LogCapture log;
        m_store.cacheAll();
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Saving CookieSets to datastore has been bypassed."));
    }
    m_parameters.crash_file = L"/tmp/scan.crash";
    m_store.storeStartupParameters(m_parameters);
    CDataCaddy::setStartupParameters(&m_parameters);
    m_store.cacheAll();
    m_store.setKeepFile(true);
    m_store.close();
    EXPECT_TRUE(hasEntry(L"CookieInfo"));

    cookies.clear();
    ASSERT_TRUE(m_store.open(m_path));
    m_store.loadIndex();
    EXPECT_EQ(cookies.setCount(), sets);
    cookies.clear();

    // A damaged entry is named in the log and the load goes on.
    m_store.close();
    {
        DiskStore raw;
        ASSERT_TRUE(raw.open(m_path));
        raw.write(L"CookieInfo", "\x01\x02garbage", 9);
    }
    ASSERT_TRUE(m_store.open(m_path));
    LogCapture log;
    m_store.loadIndex();
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"damaged entry CookieInfo"));
    EXPECT_EQ(cookies.setCount(), 0u);
}

TEST_F(ScanRecordsTest, RedirectionTakesTheTargetsId)
{
    for (LONG n : {2, 3}) {
        CDataCaddy record = MakeRecord(n);
        ASSERT_TRUE(m_store.insert(record));
    }
    struct Case
    {
        const char* what;
        CStdStr text;
        LONG result;
        CStdStr after;
    };
    const Case cases[] = {
        {"a known location", PageUri(3), 3, L"3"},
        {"a location relative to the page", L"page2.htm", 2, L"2"},
        {"an unknown location", PageUri(9), 0, L""},
        {"an id of seven digits", L"1234567", 1234567, L"1234567"},
        {"an id of nine digits", L"123456789", 123456789, L"123456789"},
        {"nothing", L"", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDataCaddy page = MakeRecord(5);
        page.getTree().getElement(L"redirected_to")->setString(c.text);
        LogCapture log;
        EXPECT_EQ(m_store.resolveRedirectedId(page), c.result);
        EXPECT_EQ(page.getTree().getElement(L"redirected_to")->text(), c.after);
        EXPECT_EQ(log.contains(kirva::log::WARNING, L"Failed to find ID for redirected location of"),
                  c.after.empty() && !c.text.empty());
    }
    // A resolved record is written: its stored form holds the id.
    CDataCaddy page = MakeRecord(5);
    ASSERT_TRUE(m_store.insert(page));
    CDataCaddy* cached = nullptr;
    ASSERT_TRUE(m_store.findById(5, cached));
    cached->getTree().getElement(L"redirected_to")->setString(PageUri(2));
    EXPECT_EQ(m_store.resolveRedirectedId(*cached), 2);
    m_store.releaseCaddy(cached);
    m_store.beginEnumeration();
    CDataCaddy stored;
    bool seen = false;
    while (m_store.enumNext(stored))
        if (stored.getResourceId() == 5)
            seen = stored.getTree().getElement(L"redirected_to")->text() == L"2";
    EXPECT_TRUE(seen);
}

TEST_F(ScanRecordsTest, ProgressDetailsMessages)
{
    struct Case
    {
        const wchar_t* text;
        LONG first, second;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"Post processing ...", 0, 0, L"<P><K>3</K><S>Post processing ...</S><R>0</R><I>0</I></P>"},
        {L"Building index ...", 1, -5, L"<P><K>3</K><S>Building index ...</S><R>1</R><I>-5</I></P>"},
        {L"a < b", -2, 100, L"<P><K>3</K><S>a &lt; b</S><R>-2</R><I>100</I></P>"},
    };
    for (const Case& c : cases) {
        const CStdStr message = ProgressDetails::MakeProgressDetailsXml(c.text, c.first, c.second);
        EXPECT_EQ(message, c.message);
        CXTag tag;
        ASSERT_TRUE(tag.parse(message));
        EXPECT_EQ(CStdStr(tag.getElement(L"S")->text()), CStdStr(c.text));
    }
}

TEST_F(ScanRecordsTest, RecoveryProgressStartsWithOneAndEndsAtAHundred)
{
    m_parameters.crash_file = L"/tmp/scan.crash";
    m_store.storeStartupParameters(m_parameters);
    for (LONG n = 1; n <= 3; ++n)
        m_store.putLink(MakeLink(n), false);
    m_store.storeUnknownLinks();
    m_store.setKeepFile(true);
    m_store.close();

    CDataStore reopened;
    ASSERT_TRUE(reopened.open(m_path));
    std::vector<CStdStr> progress;
    CollectProgress(reopened, progress);
    reopened.loadIndex();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[0], L"<P><K>3</K><S>Rebuilding list of unknown links is 0% complete.</S><R>1</R><I>0</I></P>");
    EXPECT_EQ(progress[1], L"<P><K>3</K><S>Rebuilding list of unknown links is 100% complete.</S><R>0</R><I>100</I></P>");
    EXPECT_EQ(reopened.unknownLinkCount(), 3);
    LinkProperty link;
    ASSERT_TRUE(reopened.getLink(link));
    EXPECT_EQ(link.m_nResourceId, 1);
    reopened.storeUnknownLinks();
}

TEST_F(ScanRecordsTest, DatabaseConnectionTest)
{
    {
        // No scans catalog is configured for the test's machine.
        LogCapture log;
        EXPECT_FALSE(m_store.testDatabaseConnection());
    }
    // A scans catalog in the test's own folder (the SQLite back end).
    ASSERT_EQ(CComponentPrefs().setPreferences(
                  3, L"GLOBAL",
                  L"<NVXCentralTask_Preferences><ScanDbCatalogName>store_scans</ScanDbCatalogName>"
                  L"<ScanDbCatalogName2>store_scans</ScanDbCatalogName2><ScanDbMachineName>localhost</ScanDbMachineName>"
                  L"</NVXCentralTask_Preferences>"),
              kvtprefs::kOk);
    EXPECT_TRUE(m_store.testDatabaseConnection());
}

// Counts the calls of a copy and can stop it.
struct CopyWatch
{
    int calls = 0;
    LONGLONG lastTransferred = 0;
    LONGLONG total = 0;
    bool streamIsFile = true;
    int stopAfter = 0;

    static DWORD routine(LONGLONG total, LONGLONG transferred, LONGLONG streamSize, LONGLONG streamTransferred,
                         DWORD streamNumber, DWORD reason, int, int, void* data)
    {
        auto& self = *static_cast<CopyWatch*>(data);
        ++self.calls;
        self.total = total;
        self.lastTransferred = transferred;
        self.streamIsFile = self.streamIsFile && streamSize == total && streamTransferred == transferred &&
                            streamNumber == 1 && reason == 0;
        DataFileCopyProgress(total, transferred, streamSize, streamTransferred, streamNumber, reason, -1, -1, nullptr);
        return self.stopAfter && self.calls >= self.stopAfter ? 1 : 0;
    }
};

TEST_F(ScanRecordsTest, DataFilesAreCopiedInChunksWithProgress)
{
    const std::string folder = m_home.path();
    const std::string source = folder + "/rows.dat";
    const std::string bytes(2 * (1 << 20) + 12345, 'r');
    std::ofstream(source, std::ios::binary) << bytes;
    const CStdStr from = kirva::AnsiToWide(source);
    const CStdStr to = kirva::AnsiToWide(folder + "/copy.dat");

    CopyWatch watch;
    ASSERT_TRUE(CopyFileWithProgress(from, to, &CopyWatch::routine, &watch));
    EXPECT_EQ(watch.calls, 3);
    EXPECT_EQ(watch.total, static_cast<LONGLONG>(bytes.size()));
    EXPECT_EQ(watch.lastTransferred, watch.total);
    EXPECT_TRUE(watch.streamIsFile);
    std::ifstream copied(folder + "/copy.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), bytes);
    struct stat st{};
    ASSERT_EQ(::stat((folder + "/copy.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The routine lets every copy go on and marks the thread as moving files.
    bool moving = false;
    for (const auto& [key, time] : ThreadStateTimes())
        moving = moving || (key >> 16) == 42;
    EXPECT_TRUE(moving);
    for (DWORD reason : {0u, 1u, 7u})
        EXPECT_EQ(DataFileCopyProgress(1, 1, 1, 1, 1, reason, -1, -1, nullptr), 0u);

    CopyWatch stopping;
    stopping.stopAfter = 1;
    EXPECT_FALSE(CopyFileWithProgress(from, to, &CopyWatch::routine, &stopping));
    EXPECT_FALSE(std::filesystem::exists(folder + "/copy.dat"));
    EXPECT_FALSE(CopyFileWithProgress(kirva::AnsiToWide(folder + "/missing.dat"), to, nullptr, nullptr));
    EXPECT_FALSE(CopyFileWithProgress(kirva::AnsiToWide(folder), to, nullptr, nullptr));  // not a regular file
}

}  // namespace

namespace {

class StorePreferencesTest : public StoreTest
{
protected:
    CStdStr preferences()
    {
        CStdStr text;
        EXPECT_EQ(CComponentPrefs().getPreferences(8, L"GLOBAL", text), kvtprefs::kOk);
        return text;
    }
    const CStdStr m_share = L"\\\\" + CKirvaRunTime::GetComputerInfo() + L"\\%kirva_software_scans40$\\gz\\";
};

TEST_F(StorePreferencesTest, OpeningCompletesTheStorePreferences)
{
    // None yet: the defaults are written.
    kvtprefs::resetProcessState();
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"store_prefs_new");
    {
        CDataStore store;
        ASSERT_TRUE(store.open(m_path));
    }
    EXPECT_EQ(preferences(),
              L"<datastore_metrics><MaxCaddies>30</MaxCaddies><DataShare>" + m_share + L"</DataShare></datastore_metrics>");

    // A document without a share gets the default one; the capacity stays.
    ASSERT_EQ(CComponentPrefs().setPreferences(8, L"GLOBAL", L"<datastore_metrics><MaxCaddies>3</MaxCaddies></datastore_metrics>"),
              kvtprefs::kOk);
    {
        CDataStore store;
        ASSERT_TRUE(store.open(m_path));
        for (LONG n = 1; n <= 4; ++n) {
            CDataCaddy record = MakeRecord(n);
            ASSERT_TRUE(store.insert(record));
        }
        ResourceIndexEntry entry;
        ASSERT_TRUE(store.getResourceIndexEntry(1, entry));
        EXPECT_EQ(entry.m_nCacheSlot, -1);  // a cache of three
    }
    EXPECT_EQ(preferences(),
              L"<datastore_metrics><MaxCaddies>3</MaxCaddies><DataShare>" + m_share + L"</DataShare></datastore_metrics>");

    // A share of its own is kept as it is.
    setCapacity(3);
    {
        CDataStore store;
        ASSERT_TRUE(store.open(m_path));
    }
    EXPECT_EQ(preferences(), L"<datastore_metrics><MaxCaddies>3</MaxCaddies><DataShare>x</DataShare></datastore_metrics>");
}

}  // namespace
