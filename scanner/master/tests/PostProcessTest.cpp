// The end-of-scan processing without the database, on a store the test fills.
#include "scanner/master/PostProcess.h"

#include "scanner/export/ScanExport.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/store/ProgressDetails.h"
#include "scanner/store/tests/StoreFixture.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::pair<int, std::wstring>>;

class PostProcess : public store_tests::StoreTest
{
protected:
    void SetUp() override
    {
        RegisterEngineStrings();
        m_store.dontUseDB();
        ASSERT_TRUE(m_store.open(m_path));
        m_store.storeStartupParameters(m_parameters);
    }
    void TearDown() override { m_store.close(); }

    void Run()
    {
        CScanPostProcess process(m_store, {{}, [this](int id, const CStdStr& text) { m_events.emplace_back(id, text); }});
        process.DoPostProcess(true);
    }
    static CDataCaddy Page(LONG n)
    {
        CDataCaddy record = store_tests::MakeRecord(n);
        record.setKind(1);
        record.setStatus(1);
        return record;
    }
    // A page whose one link, to page<target>.htm, names its target by key.
    static CDataCaddy PageLinkingTo(LONG n, LONG target)
    {
        CDataCaddy record = Page(n);
        CStdStr link = kirva::fmt::Wide(L"page%d.htm", target);
        record.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
        return record;
    }
    // What the outbound rows of the stored record name as their targets.
    std::vector<std::wstring> storedTargets(LONG id)
    {
        std::vector<std::wstring> targets;
        m_store.beginEnumeration();
        for (CDataCaddy stored; m_store.enumNext(stored);) {
            CXTreeNode* list = nullptr;
            if (stored.getResourceId() == id && stored.getTree().findFirstElement(L"outbound_links", list))
                for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                    targets.push_back(row->firstChild()->text());
        }
        return targets;
    }
    static std::pair<int, std::wstring> Progress(const wchar_t* text, LONG first, LONG second)
    {
        return {28, ProgressDetails::MakeProgressDetailsXml(text, first, second)};
    }

    CDataStore m_store;
    Events m_events;
};

TEST_F(PostProcess, AnEmptyStoreGetsTheSavingStepsAndNoReportNode)
{
    Run();
    const Events expected = {{27, L"Preparing for post-process"},      {27, L"Post processing ..."},
                             Progress(L"Post processing ...", 0, 0),   Progress(L"Saving site properties...", 1, 0),
                             Progress(L"Saving directories ...", 0, 35), Progress(L"Saving index ...", 0, 60),
                             Progress(L"Saving index ...", 0, 100)};
    EXPECT_EQ(m_events, expected);
    CDynBinBuffer entry;
    EXPECT_TRUE(m_store.readEntry(L"SiteProperties", entry));
    EXPECT_TRUE(m_store.readEntry(L"KIRVA_VH", entry));
    EXPECT_FALSE(m_store.readEntry(L"rn(1)", entry));
    ASSERT_NE(m_store.getReports(), nullptr);
    EXPECT_EQ(m_store.getReports()->nodeCount(), 0u);
}

// A record still in the cache names its link's target by key; the walk
// resolves the stored copy to the target's id, and the cached copy, written
// out before the walk, is never written over it afterwards.
TEST_F(PostProcess, LinksResolvedInTheFileStayResolved)
{
    CDataCaddy home = PageLinkingTo(1, 2);
    CDataCaddy page = Page(2);
    ASSERT_TRUE(m_store.insert(home));
    ASSERT_TRUE(m_store.insert(page));
    Run();

    EXPECT_EQ(storedTargets(1), std::vector<std::wstring>{L"2"});
    // The site's counts come from the two records.
    SiteProperties site;
    ASSERT_TRUE(m_store.loadSiteProperties(site));
    EXPECT_EQ(site.internal_links, 2u);
    EXPECT_EQ(site.kind_counters[1], 2u);
}

// What the walk leaves in a page's stored rows, however the crawl left
// them: an id stays, a key takes its target's id, a key that no record has
// loses its row, the others keeping their order; a page flagged later gets
// its flag though its rows need nothing.
TEST_F(PostProcess, EachStoredPageEndsWithTheIdsOfItsTargetsAndItsLateFlag)
{
    enum class Row { kId, kKey, kUnknownKey };
    struct Case
    {
        const char* name;
        std::vector<std::pair<Row, LONG>> rows;  // how the crawl left each row, and its target
        bool flaggedLater;
        std::vector<std::wstring> targets;
    };
    const Case cases[] = {
        {"rows that took their ids in the crawl", {{Row::kId, 2}, {Row::kId, 3}}, false, {L"2", L"3"}},
        {"rows that kept their targets' keys", {{Row::kKey, 3}, {Row::kKey, 2}}, false, {L"3", L"2"}},
        {"a target that never got an id",
         {{Row::kId, 2}, {Row::kUnknownKey, 9}, {Row::kKey, 3}},
         false,
         {L"2", L"3"}},
        {"a page flagged later with its rows resolved", {{Row::kId, 3}}, true, {L"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        std::filesystem::remove(file());
        SetUp();
        CDataCaddy page = Page(1);
        for (const auto& [row, target] : c.rows) {
            CStdStr link = kirva::fmt::Wide(L"page%d.htm", target);
            page.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
            if (row == Row::kId)
                page.resolveReferences(store_tests::MakeRecord(target).getUri()->key(), target, L"");
        }
        for (LONG n : {1, 2, 3}) {
            CDataCaddy record = n == 1 ? std::move(page) : Page(n);
            ASSERT_TRUE(m_store.insert(record));
        }
        if (c.flaggedLater)
            m_store.flagBrokenLinksLater(1);
        Run();

        EXPECT_EQ(storedTargets(1), c.targets);
        m_store.beginEnumeration();
        for (CDataCaddy stored; m_store.enumNext(stored);) {
            if (stored.getResourceId() == 1) {
                EXPECT_EQ(stored.hasBrokenLinks(), c.flaggedLater);
            }
        }
    }
}

// The redirecting page brings its target into the cache before the walk
// reaches the target, whose stored copy the walk's readers may hold already:
// the links resolved when the walk gets there are the ones the site map keeps.
TEST_F(PostProcess, ARecordCachedDuringTheWalkKeepsItsResolvedLinks)
{
    CDataCaddy home = Page(1);
    home.getTree().getElement(L"redirected_to")->setString(store_tests::PageUri(2));
    CDataCaddy target = PageLinkingTo(2, 3);
    CDataCaddy last = Page(3);
    ASSERT_TRUE(m_store.insert(home));
    ASSERT_TRUE(m_store.insert(target));
    ASSERT_TRUE(m_store.insert(last));
    Run();

    EXPECT_EQ(storedTargets(2), std::vector<std::wstring>{L"3"});
    const auto page = m_store.getReports()->findNode(store_tests::MakeRecord(1).getUri()->key());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->column(vt_reports::kColRedirection), store_tests::PageUri(2));
}

// The readers count the records apart, and the folder tree is filed on a
// thread of its own: the site's counts and the tree are still those of one
// pass over the records in id order.
TEST_F(PostProcess, CountsAndFolderTreeAreThoseOfOnePassInIdOrder)
{
    constexpr LONG kRecords = 300;  // many more than the walk holds at once
    for (LONG n = 1; n <= kRecords; ++n) {
        LinkProperty link = store_tests::MakeLink(n);
        link.m_pUri = createURIObject(kirva::fmt::Wide(L"http://127.0.0.1/docs/d%d/s%d/page%d.htm", n % 7, n % 3, n),
                                      {}, true, false, 0);
        CDataCaddy record(link);
        record.setResourceId(n);
        record.setMd5(store_tests::Md5Of(n));
        record.setKind(n % 4 == 0 ? 2 : 1);
        record.setStatus(n % 11 == 0 ? 0 : n % 13 == 0 ? 2 : 1);
        int location = n % 5 == 0 ? 1 : n % 9 == 0 ? 3 : 0;
        record.setField(L"location", &location, kFieldInt);
        record.setLevelFound(n % 17);
        record.setFileSize(static_cast<ULONG>(100 + n));
        ASSERT_TRUE(m_store.insert(record));
    }
    Run();
    SiteProperties counted;
    ASSERT_TRUE(m_store.loadSiteProperties(counted));
    CDynBinBuffer tree;
    ASSERT_TRUE(m_store.readEntry(L"KIRVA_VH", tree));

    SiteProperties serial = counted;
    ResetCountedFields(serial);
    m_store.forEachRecord([&serial](CDataCaddy& record) { serial.countCaddy(record, true); });
    ASSERT_GT(serial.broken_links, 0u);
    CDynBinBuffer countedBytes;
    CDynBinBuffer serialBytes;
    counted.writeToBuffer(countedBytes);
    serial.writeToBuffer(serialBytes);
    EXPECT_EQ(std::vector<BYTE>(countedBytes.data(), countedBytes.data() + countedBytes.size()),
              std::vector<BYTE>(serialBytes.data(), serialBytes.data() + serialBytes.size()));

    m_store.rebuildVirtualHierarchy();
    CDynBinBuffer rebuilt;
    ASSERT_TRUE(m_store.readEntry(L"KIRVA_VH", rebuilt));
    EXPECT_EQ(std::vector<BYTE>(tree.data(), tree.data() + tree.size()),
              std::vector<BYTE>(rebuilt.data(), rebuilt.data() + rebuilt.size()));
}

}  // namespace
