// The end-of-scan processing without the database, on a store the test fills.
#include "scanner/master/PostProcess.h"

#include "common/db/ComponentPrefs.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/ProgressDetails.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::pair<int, std::wstring>>;

class PostProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server"));
        RegisterEngineStrings();
        kvtprefs::setNoDatabase();
        m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        m_parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        m_store.dontUseDB();
        ASSERT_TRUE(m_store.open(kirva::AnsiToWide(m_home.path() + "/site.kdb")));
        m_store.storeStartupParameters(m_parameters);
    }
    void TearDown() override
    {
        m_store.close();
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        CKirvaRunTime::StopRuntime();
    }

    void Run()
    {
        CScanPostProcess process(m_store, {{}, [this](int id, const CStdStr& text) { m_events.emplace_back(id, text); }});
        process.DoPostProcess(true);
    }
    static CDataCaddy Record(LONG id, const wchar_t* uri)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(uri, {}, true, false, 0);
        link.m_nResourceId = id;
        link.m_nParentId = id == 1 ? 0 : 1;
        link.m_nOutboundType = CDataCaddy::kOutInternal;
        CDataCaddy record(link);
        record.setResourceId(id);
        record.setMd5(kirva::fmt::Wide(L"%032d", id));
        record.setKind(1);
        record.setStatus(1);
        return record;
    }
    static std::pair<int, std::wstring> Progress(const wchar_t* text, LONG first, LONG second)
    {
        return {28, ProgressDetails::MakeProgressDetailsXml(text, first, second)};
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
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
    CDataCaddy home = Record(1, L"http://127.0.0.1/docs/index.htm");
    CStdStr link = L"page2.htm";
    home.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, L"a", L"html");
    CDataCaddy page = Record(2, L"http://127.0.0.1/docs/page2.htm");
    ASSERT_TRUE(m_store.insert(home));
    ASSERT_TRUE(m_store.insert(page));
    Run();

    CDataCaddy stored;
    m_store.beginEnumeration();
    std::vector<std::wstring> targets;
    while (m_store.enumNext(stored)) {
        CXTreeNode* list = nullptr;
        if (stored.getResourceId() == 1 && stored.getTree().findFirstElement(L"outbound_links", list))
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                targets.push_back(row->firstChild()->text());
    }
    EXPECT_EQ(targets, std::vector<std::wstring>{L"2"});
    // The site's counts come from the two records.
    SiteProperties site;
    ASSERT_TRUE(m_store.loadSiteProperties(site));
    EXPECT_EQ(site.internal_links, 2u);
    EXPECT_EQ(site.kind_counters[1], 2u);
}

}  // namespace
