// The web-service tests of a local site run when its scan ends.
#include "ScanFixture.h"

#include <cstdlib>
#include <filesystem>

using namespace master_tests;

namespace {

class WebServiceScan : public ScanFixture
{
protected:
    void TearDown() override
    {
        ::unsetenv("KIRVA_VORLINDE");
        ScanFixture::TearDown();
    }
    CStdStr Result(const std::string& url)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return L"none";
        const CStdStr text = record->getTree().findFirst(L"web_service_res")->text();
        Store().releaseCaddy(record);
        return text;
    }
};

TEST_F(WebServiceScan, ResultsAreStoredWithTheServicesRecords)
{
    ::setenv("KIRVA_VORLINDE", KIRVA_TEST_VORLINDE, 1);
    std::filesystem::create_directory(m_home.path() + "/site");
    WriteFile("site/index.html", "<html><body><a href=\"service.asmx\">s</a></body></html>");
    WriteFile("site/service.asmx", "service");
    CStartupParms2 parameters = Settings(FileUrl("site/index.html"));
    WebServiceTest test;
    test.testName = L"t";
    test.serviceName = createURIObject(kirva::AnsiToWide(FileUrl("site/service.asmx")), L"", true, false, 0)->key();
    parameters.dotnet_assertions.push_back(test);
    ASSERT_TRUE(m_engine->start(1, parameters));
    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Result(FileUrl("site/service.asmx")),
              L"<WebServiceResult><ServiceName>" + test.serviceName + L"</ServiceName><Passed>1</Passed></WebServiceResult>");
    EXPECT_EQ(Result(FileUrl("site/index.html")), L"");
}

}  // namespace
