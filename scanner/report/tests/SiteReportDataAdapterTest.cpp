// The file manager's view of a scan's report data, and the store's one
// report object.
#include "ReportFixture.h"

#include "scanner/report/SiteReportDataAdapter.h"

namespace report_tests {
namespace {

class SiteReportDataTest : public ReportTest
{
protected:
    void SetUp() override
    {
        CDataCaddy& index = add(1, Page(L"index.htm"));
        link(index, 2, Page(L"b.htm"), CDataCaddy::kOutInternal, 2);
        link(index, 3, Page(L"c.htm"));
        CDataCaddy& c = add(3, Page(L"c.htm"));
        link(c, 2, Page(L"b.htm"));
        add(2, Page(L"b.htm"), 1, 0, 2);
        build();
    }

    std::vector<CStdStr> broken;
    CSiteReportDataAdapter adapter{m_reports, [this](CDataCaddy& record) {
                                       broken.push_back(record.getUri()->key());
                                       return true;
                                   }};
};

TEST_F(SiteReportDataTest, NodeFactsAndInboundPagesComeFromTheNode)
{
    ReportNodeFacts facts;
    ASSERT_TRUE(adapter.getNode(KeyOf(Page(L"b.htm")), facts));
    EXPECT_EQ(facts.column(kColPath), Page(L"b.htm"));
    EXPECT_EQ(facts.column(kColLinksIn), L"3");
    EXPECT_EQ(facts.column(kColAuthor), L"");
    EXPECT_EQ(facts.m_nInboundCount, 3);
    EXPECT_EQ(facts.m_nStatus, 1);
    EXPECT_EQ(facts.m_nLocation, 0);
    EXPECT_EQ(facts.m_nKind, 2);
    ASSERT_TRUE(adapter.getNode(KeyOf(Page(L"index.htm")), facts));
    EXPECT_EQ(facts.m_nOutboundCount, 3);
    EXPECT_EQ(facts.m_nInboundCount, 0);

    EXPECT_EQ(adapter.getInboundUrls(KeyOf(Page(L"b.htm"))),
              (std::vector<CStdStr>{Page(L"c.htm"), Page(L"index.htm")}));
    EXPECT_TRUE(adapter.getInboundUrls(KeyOf(Page(L"index.htm"))).empty());

    EXPECT_FALSE(adapter.getNode(KeyOf(Page(L"none.htm")), facts));
    EXPECT_TRUE(adapter.getInboundUrls(KeyOf(Page(L"none.htm"))).empty());
}

TEST_F(SiteReportDataTest, UpkeepAddsBreaksAndErasesNodes)
{
    CDataCaddy& fresh = add(4, Page(L"new.htm"));
    EXPECT_TRUE(adapter.addNode(fresh));
    ReportNodeFacts facts;
    EXPECT_TRUE(adapter.getNode(KeyOf(Page(L"new.htm")), facts));

    EXPECT_TRUE(adapter.breakLinks(fresh));
    EXPECT_EQ(broken, std::vector<CStdStr>{KeyOf(Page(L"new.htm"))});

    adapter.eraseNode(KeyOf(Page(L"new.htm")));
    EXPECT_FALSE(adapter.getNode(KeyOf(Page(L"new.htm")), facts));
    EXPECT_TRUE(adapter.getNode(KeyOf(Page(L"b.htm")), facts));
}

TEST_F(ReportTest, TheStoreKeepsOneReportObjectAndEmptiesItWhenItCloses)
{
    add(1, Page(L"index.htm"));
    store();
    CVantrelReports* reports = m_store.getReports();
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(m_store.getReports(), reports);
    ASSERT_TRUE(reports->buildFromStore());
    EXPECT_EQ(reports->nodeCount(), 1u);
    m_store.close();
    EXPECT_EQ(m_store.getReports(), reports);
    EXPECT_EQ(reports->nodeCount(), 0u);
}

}  // namespace
}  // namespace report_tests
