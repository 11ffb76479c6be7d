#include "StoreFixture.h"

#include "common/crypt/MD5.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStoreUtilities.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace store_tests;
using kirva::testing::LogCapture;
using vt_reports::ReportNode;


namespace {

// A stored record held for a test's scope.
class HeldPage
{
public:
    HeldPage(CDataStore& store, LONG id) : m_store(store) { EXPECT_TRUE(store.findById(id, m_pRecord)); }
    ~HeldPage()
    {
        if (m_pRecord)
            m_store.releaseCaddy(m_pRecord);
    }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;
    CDataCaddy* get() const { return m_pRecord; }

private:
    CDataStore& m_store;
    CDataCaddy* m_pRecord = nullptr;
};

class UtilitiesTest : public StoreTest
{
protected:
    void SetUp() override
    {
        setCapacity(50);
        ASSERT_TRUE(m_store.open(m_path));
        UriAnalyzer analyzer(m_parameters);  // builds the extension table
    }
    // A fetched record of id n with a size; its links are added by the test.
    CDataCaddy makeFetched(LONG n, ULONG size)
    {
        CDataCaddy record = MakeRecord(n);
        record.setStatus(1);
        record.setFileSize(size);
        return record;
    }
    static LinkProperty linkTo(LONG n, LONG type, bool byKey = false)
    {
        LinkProperty link = MakeLink(n);
        link.m_nOutboundType = type;
        if (byKey) {
            link.m_strOutUri = link.m_pUri->key();
            link.m_nResourceId = 0;
        }
        return link;
    }
    void insert(CDataCaddy record) { ASSERT_TRUE(m_store.insert(record)); }
    static CStdStr keyOf(LONG n) { return MakeLink(n).m_pUri->key(); }
    // Whether another thread can lock the stored record (no one holds it).
    bool isFree(LONG id)
    {
        CDataCaddy* record = nullptr;
        if (!m_store.findById(id, record))
            return false;
        CDataCaddy* cached = record;  // stays in its cache slot
        m_store.releaseCaddy(record);
        bool free = false;
        std::thread([&] {
            free = cached->tryLock();
            if (free)
                cached->unlock();
        }).join();
        return free;
    }
    LONG storedStatus(LONG id)
    {
        CDataCaddy* record = nullptr;
        if (!m_store.findById(id, record))
            return -1;
        const LONG status = record->getStatus();
        m_store.releaseCaddy(record);
        return status;
    }

    CDataStore m_store;
    CDataStoreUtilties m_utilities{&m_store};
};

TEST_F(UtilitiesTest, KindByExtension)
{
    ASSERT_NE(UriAnalyzer::kindFromExtension(L"html"), 0);
    struct Case
    {
        const wchar_t* name;
        LONG kind;
    };
    for (const Case& c : {Case{L"index.html", UriAnalyzer::kindFromExtension(L"html")},
                          Case{L"a.b.gif", UriAnalyzer::kindFromExtension(L"gif")}, Case{L".html", 0},
                          Case{L"README", 0}, Case{L"index.HTML", UriAnalyzer::kindFromExtension(L"HTML")}})
        EXPECT_EQ(CDataStoreUtilties::getKindByExtension(c.name), c.kind) << c.name;
}

TEST_F(UtilitiesTest, PageWeightAddsEmbeddedResourcesByCount)
{
    CDataCaddy page = makeFetched(1, 1000);
    for (int i = 0; i < 3; ++i)
        page.addOutbound(linkTo(2, CDataCaddy::kOutContained));
    page.addOutbound(linkTo(3, CDataCaddy::kOutFrame));
    page.addOutbound(linkTo(4, CDataCaddy::kOutExternal));
    insert(page);
    insert(makeFetched(2, 500));
    insert(makeFetched(3, 7000));
    insert(makeFetched(4, 9000));

    HeldPage held(m_store, 1);
    EXPECT_EQ(m_utilities.getPageWeight(held.get()), 2500u);
    EXPECT_EQ(m_utilities.getOutboundCount(held.get()), 5);
    EXPECT_TRUE(isFree(2)) << "the embedded record is released";
    EXPECT_EQ(m_utilities.getPageWeight(nullptr), 0u);
    EXPECT_EQ(m_utilities.getOutboundCount(nullptr), 0);

    held.get()->setStatus(4);
    EXPECT_EQ(m_utilities.getPageWeight(held.get()), 1000u) << "a page not read weighs its own size";
    EXPECT_EQ(m_utilities.getOutboundCount(held.get()), 0);
}

TEST_F(UtilitiesTest, PageWeightWarnsOfAMissingEmbeddedResource)
{
    CDataCaddy page = makeFetched(1, 1000);
    page.addOutbound(linkTo(99, CDataCaddy::kOutContainedExternal));
    insert(page);
    HeldPage held(m_store, 1);
    LogCapture log;
    EXPECT_EQ(m_utilities.getPageWeight(held.get()), 1000u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to find outbound with ResourceID 99"));
}

TEST_F(UtilitiesTest, FindCaddyForNodeByIdOrUri)
{
    insert(MakeRecord(17));
    insert(MakeRecord(3));
    struct Case
    {
        CStdStr key;
        LONG id;  // 0: none
    };
    for (const Case& c : {Case{L"17", 17}, Case{L"17abc", 17}, Case{L"99", 0}, Case{PageUri(3), 3},
                          Case{PageUri(5), 0}, Case{L"0", 0}}) {
        CDataCaddy* record = m_utilities.findCaddyForNode(c.key);
        EXPECT_EQ(record ? record->getResourceId() : 0, c.id) << kirva::WideToUtf8(c.key);
        if (record)
            m_store.releaseCaddy(record);
    }
}

TEST_F(UtilitiesTest, InboundListAndNodeValueFromTheReportNodes)
{
    std::vector<CStdStr> list{L"kept"};
    EXPECT_FALSE(m_utilities.GetInboundList(list, keyOf(1))) << "no report data yet";
    EXPECT_EQ(m_utilities.findReportNodeValue(keyOf(1)), 0);

    vt_reports::CVantrelReports* reports = m_store.createReports();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(m_store.createReports(), reports);
    reports->AddInbound(keyOf(1), PageUri(3).c_str(), nullptr, 2, {});
    reports->AddInbound(keyOf(1), PageUri(2).c_str(), nullptr, 1, {});
    ReportNode lonely;
    lonely.key_ = SharedText(keyOf(4));
    reports->addStoredNode(lonely);

    LogCapture log;
    EXPECT_TRUE(m_utilities.GetInboundList(list, keyOf(1)));
    EXPECT_EQ(list, (std::vector<CStdStr>{L"kept", keyOf(2), keyOf(3)}));
    EXPECT_EQ(m_utilities.findReportNodeValue(keyOf(1)), 3);

    EXPECT_FALSE(m_utilities.GetInboundList(list, keyOf(4))) << "a node without inbound links";
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(m_utilities.findReportNodeValue(keyOf(4)), 0);
    EXPECT_FALSE(m_utilities.GetInboundList(list, keyOf(5)));
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(UtilitiesTest, ReplaceResourceIdWithKeyAndRefresh)
{
    CDataCaddy page = makeFetched(1, 100);
    page.addOutbound(linkTo(2, CDataCaddy::kOutInternal));
    page.addOutbound(linkTo(3, CDataCaddy::kOutInternal));
    page.getTree().getElement(L"redirected_to")->setLong(2);
    CDataCaddy target = MakeRecord(2);

    m_utilities.replaceResourceIdWithKey(page, target);
    std::vector<CStdStr> outIds;
    for (CXTreeNode* row = page.getTree().findFirst(L"out_resource_id"); row; row = page.getTree().findNext())
        outIds.push_back(row->text());
    EXPECT_EQ(outIds, (std::vector<CStdStr>{keyOf(2), L"3"}));
    EXPECT_EQ(m_utilities.getNormalizedUri(page.getRedirectedTo()), keyOf(2));

    // Record 2 is fetched again under id 12; the page takes the new id.
    insert(page);
    CDataCaddy again = MakeRecord(2);
    again.setResourceId(12);
    again.setMd5(Md5Of(12));
    insert(again);
    std::set<CStdStr> records{keyOf(1), keyOf(8)};
    LogCapture log;
    m_utilities.RefreshResourceID({keyOf(2)}, records);
    EXPECT_EQ(records, std::set<CStdStr>{keyOf(1)}) << "a key without a record leaves the set";
    CDataCaddy* stored = nullptr;
    ASSERT_TRUE(m_store.findById(1, stored));
    EXPECT_EQ(stored->getTree().findFirst(L"out_resource_id")->text(), L"12");
    m_store.releaseCaddy(stored);
    EXPECT_TRUE(isFree(12));
}

TEST_F(UtilitiesTest, IsOutboundOfResolvesAgainstThePage)
{
    CDataCaddy page = makeFetched(1, 100);
    LinkProperty relative = linkTo(2, CDataCaddy::kOutInternal);
    relative.m_pUri = createURIObject(L"page2.htm", PageUri(2), true, false, 0);
    page.addOutbound(relative);
    insert(page);
    EXPECT_TRUE(m_utilities.isOutboundOf(keyOf(2), keyOf(1)));
    EXPECT_FALSE(m_utilities.isOutboundOf(keyOf(3), keyOf(1)));
    EXPECT_TRUE(isFree(1));
    LogCapture log;
    EXPECT_FALSE(m_utilities.isOutboundOf(keyOf(2), keyOf(7)));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"isOutboundOf() Failed to find resource " + keyOf(7)));
}

TEST_F(UtilitiesTest, ContentMd5OfReadableAndUnreadableFiles)
{
    const std::string folder = m_home.path() + "/site";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/page one.htm";
    std::string bytes(200000, 'x');
    bytes += "end";
    std::ofstream(file) << bytes;
    const std::string fifo = folder + "/pipe.htm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    CDynBinBuffer buffer;
    buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_EQ(m_utilities.GetContentMd5(kirva::AnsiToWide(file)), MD5HexOfBuffer(buffer));
    EXPECT_EQ(m_utilities.GetContentMd5(L"file://" + kirva::AnsiToWide(folder) + L"/page%20one.htm"),
              MD5HexOfBuffer(buffer));

    for (const std::string& unreadable : {folder + "/missing.htm", fifo, folder}) {
        const CStdStr path = kirva::AnsiToWide(unreadable);
        LogCapture log;
        EXPECT_EQ(m_utilities.GetContentMd5(path), MD5HexOfText(m_utilities.getNormalizedUri(path).c_str()))
            << unreadable;
        EXPECT_TRUE(log.contains(kirva::log::WARNING,
                                 L"CVantrelFileManager::GetContentMd5() -- Read File: " + path + L" failed"));
    }
}

TEST_F(UtilitiesTest, SortAndRemoveDuplicates)
{
    std::vector<CStdStr> list{L"b", L"a", L"b"};
    sortAndRemoveDuplicates(list);
    EXPECT_EQ(list, (std::vector<CStdStr>{L"a", L"b"}));
}

class WebServiceRunTest : public UtilitiesTest
{
protected:
    void SetUp() override
    {
        UtilitiesTest::SetUp();
        ::setenv("KIRVA_VORLINDE", KIRVA_TEST_VORLINDE, 1);
        CStartupParms2& parameters = *m_store.getStartupParameters();
        parameters.home_page_type = 2;
        WebServiceTest entry;
        entry.testName = L"t";
        entry.serviceName = keyOf(1);
        parameters.dotnet_assertions.push_back(entry);
        entry.serviceName = keyOf(9);  // no record
        parameters.dotnet_assertions.push_back(entry);
        insert(makeFetched(1, 10));
    }
    void TearDown() override { ::unsetenv("KIRVA_VORLINDE"); }
    CStdStr result()
    {
        CDataCaddy* record = nullptr;
        EXPECT_TRUE(m_store.findById(1, record));
        const CStdStr text = record ? record->getTree().findFirst(L"web_service_res")->text() : CStdStr();
        m_store.releaseCaddy(record);
        return text;
    }
};

TEST_F(WebServiceRunTest, ResultsGoToTheServicesRecords)
{
    m_utilities.runWebServiceTests();
    EXPECT_EQ(result(), L"<WebServiceResult><ServiceName>" + keyOf(1) + L"</ServiceName><Passed>1</Passed></WebServiceResult>");
}

TEST_F(WebServiceRunTest, NothingWithoutLibraryOrForAWebScan)
{
    ::setenv("KIRVA_VORLINDE", (m_home.path() + "/missing.so").c_str(), 1);
    m_utilities.runWebServiceTests();
    EXPECT_EQ(result(), L"");
    ::setenv("KIRVA_VORLINDE", KIRVA_TEST_VORLINDE_NOEXPORT, 1);
    m_utilities.runWebServiceTests();
    EXPECT_EQ(result(), L"");
    ::setenv("KIRVA_VORLINDE", KIRVA_TEST_VORLINDE, 1);
    m_store.getStartupParameters()->home_page_type = 1;
    m_utilities.runWebServiceTests();
    EXPECT_EQ(result(), L"");
}

}  // namespace

namespace {

// A page (1) that links twice to 2 and once to 3, with the report nodes the
// end of a scan makes of them.
class BreakLinksTest : public UtilitiesTest
{
protected:
    void SetUp() override
    {
        UtilitiesTest::SetUp();
        insert(makeFetched(1, 100));
        m_pReports = m_store.createReports();
        ReportNode page;
        page.key_ = SharedText(keyOf(1));
        page.url_ = SharedText(PageUri(1));
        page.outbound_.findOrInsert(SharedText(PageUri(2))).count_ = 2;
        page.outbound_.findOrInsert(SharedText(PageUri(3))).count_ = 1;
        m_pReports->addStoredNode(page);
        m_pReports->AddInbound(keyOf(2), PageUri(1).c_str(), nullptr, 2, {});
        m_pReports->AddInbound(keyOf(2), PageUri(4).c_str(), nullptr, 1, {});
    }
    CDataCaddy page() { return MakeRecord(1); }

    vt_reports::CVantrelReports* m_pReports = nullptr;
};

TEST_F(BreakLinksTest, TargetsForgetThePagesLinks)
{
    LogCapture log;
    CDataCaddy record = page();
    EXPECT_TRUE(m_utilities.BreakLinks(record));
    const auto target = m_pReports->findNode(keyOf(2));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->inboundCount_, 1) << "two links from one page lower the total by 2";
    ASSERT_EQ(target->inbound_.size(), 1u);
    EXPECT_EQ(target->inbound_.begin()->target_.wide(), PageUri(4));
    const auto made = m_pReports->findNode(keyOf(3));
    ASSERT_TRUE(made) << "a target without a node gets an empty one";
    EXPECT_TRUE(made->inbound_.empty());
    EXPECT_EQ(storedStatus(1), 0);
    EXPECT_TRUE(isFree(1));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CDataStoreUtilties::BreakLinks() success"));
}

TEST_F(BreakLinksTest, ATotalBelowTheCountStays)
{
    m_pReports->changeNode(keyOf(2), false, [](ReportNode& node) { node.inboundCount_ = 1; });
    CDataCaddy record = page();
    EXPECT_TRUE(m_utilities.BreakLinks(record));
    const auto target = m_pReports->findNode(keyOf(2));
    EXPECT_EQ(target->inboundCount_, 1);
    EXPECT_EQ(target->inbound_.size(), 1u) << "the entry goes all the same";
}

TEST_F(BreakLinksTest, MissingRecordOrNode)
{
    LogCapture log;
    CDataCaddy unknown = MakeRecord(42);
    EXPECT_FALSE(m_utilities.BreakLinks(unknown));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CDataStoreUtilties::BreakLinks() could not find caddy with 42"));

    ASSERT_TRUE(m_pReports->eraseNode(keyOf(1)));
    CDataCaddy record = page();
    EXPECT_FALSE(m_utilities.BreakLinks(record));
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CDataStoreUtilties::BreakLinks() could not find report node with " + keyOf(1)));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CDataStoreUtilties::BreakLinks() failed"));
    EXPECT_EQ(storedStatus(1), 0) << "the record is set back all the same";
    EXPECT_TRUE(isFree(1)) << "and released";
    EXPECT_EQ(m_pReports->findNode(keyOf(2))->inboundCount_, 3);
}

}  // namespace
