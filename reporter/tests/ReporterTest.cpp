// The Reporter over a scanning object of the test's own that offers the 28
// built-in fields and records what the Reporter asks of it.
#include "reporter/Reporter.h"

#include "common/fileio/PrivateProfile.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "reporter/CustomReports.h"
#include "reporter/SiteStatistics.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "reporter/tests/FakeScanningObject.h"

namespace {

using namespace reporter_test;

TEST_F(Reporter, NoFieldsBeforeTheScanningObjectAndDefaultsAfter)
{
    VARIANT a, b, c;
    EXPECT_EQ(reporter->Fields(&a, &b, &c), E_FAIL);
    EXPECT_EQ(reporter->SelectReport(5), E_FAIL) << "nothing to ask without a scanning object";
    INT type = 0;
    ASSERT_EQ(reporter->get_ReportType(&type), S_OK);
    EXPECT_EQ(type, 3) << "the default report before anything was stored, and still current";
    attach();
    EXPECT_EQ(reporter->SelectReport(5), S_OK);
    EXPECT_EQ(scanning->selected.back(), 5);
    EXPECT_EQ(columnTitles(), (std::vector<CStdStr>{L"Path", L"File Name", L"Extension", L"Size", L"Last Modified",
                                                    L"Width", L"Height"}));
    EXPECT_EQ(flagged(&IReporter::IsFieldRequired), std::set<int>{0});
    EXPECT_EQ(flagged(&IReporter::IsFieldHidden), (std::set<int>{24, 25}));
}

// Each type's fields without a stored layout: selected, required, hidden.
TEST_F(Reporter, FieldRulesOfTheReportTypes)
{
    attach();
    struct Case
    {
        int type;
        std::set<int> selected, required, hidden;
    };
    std::set<int> hidden15 = {1, 2, 4, 5, 26, 27}, hidden17 = {22, 23, 26, 27};
    for (int id = 6; id <= 20; ++id)
        hidden15.insert(id), hidden17.insert(id);
    std::set<int> notMoved;
    for (int id = 0; id < 28; ++id)
        if (id != 0 && id != 3 && id != 24 && id != 25)
            notMoved.insert(id);
    const Case cases[] = {
        {3, {0, 1, 2, 4, 5, 8, 10, 12, 13, 16}, {0}, {24, 25}},
        {13, {0}, {0}, {24, 25}},
        {15, {0, 3, 24, 25}, {0, 24, 25}, hidden15},
        {17, {0, 3, 24, 25}, {0, 3, 24, 25}, hidden17},
        {21, {0, 21, 22, 23, 24, 25}, {0, 22, 23, 24, 25}, {}},
        {22, {0, 3, 24, 25}, {0, 3, 24, 25}, notMoved},
        {24, {0, 1, 5}, {0}, {11, 14}},
        {25, {0, 1, 2, 4, 5, 8, 10, 12, 13, 16}, {0}, {22, 23, 24, 25}},
        {38, {0, 22, 23, 24, 25}, {0, 22, 23}, {}},
        {44, {0, 21, 22, 23}, {0}, {24, 25}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reporter->SelectReport(c.type), S_OK);
        EXPECT_EQ(flagged(&IReporter::IsFieldSelected), c.selected) << c.type;
        EXPECT_EQ(flagged(&IReporter::IsFieldRequired), c.required) << c.type;
        EXPECT_EQ(flagged(&IReporter::IsFieldHidden), c.hidden) << c.type;
    }
}

TEST_F(Reporter, TitlesOfBuiltInPageDetailAndCustomReports)
{
    CustomReportArray custom(CReporter::GetIniFileName());
    custom.definitions().push_back({L"My pages", L"mine", 17, 45});
    custom.Store();
    attach();
    struct Case
    {
        int type;
        const wchar_t* title;
    };
    for (const Case& c : {Case{0, L""}, Case{3, L"HTML Pages"}, Case{41, L"Page Details - Inbound Links"},
                          Case{44, L"Page Details - Sentrels"}, Case{45, L"My pages"}, Case{46, L""}}) {
        reporter->SelectReport(c.type);
        EXPECT_EQ(title(), c.title) << c.type;
    }
}

TEST_F(Reporter, CustomReportsAskForTheirBaseTypeAndKeepTheirOwnLayout)
{
    CustomReportArray custom(CReporter::GetIniFileName());
    custom.definitions().push_back({L"Missing pages", L"", 17, 46});
    custom.Store();
    attach();
    ASSERT_EQ(reporter->SelectReport(46), S_OK);
    EXPECT_EQ(scanning->selected.back(), 17) << "the rows are the base report's";
    ASSERT_EQ(reporter->AddColumn(4), S_OK);
    EXPECT_EQ(ini(L"CustomSection2", L"Size"), L"28") << "the custom report's own section";
    EXPECT_TRUE(ini(L"Links Not Found", L"Size").empty());
    ASSERT_EQ(reporter->ResetFields(), S_OK);
    EXPECT_EQ(flagged(&IReporter::IsFieldSelected), (std::set<int>{0, 3, 24, 25})) << "the base type's defaults";
    ASSERT_EQ(reporter->SelectReport(47), S_OK) << "no such definition";
    EXPECT_EQ(scanning->selected.back(), 85);
    EXPECT_EQ(flagged(&IReporter::IsFieldSelected), std::set<int>{0});
    EXPECT_EQ(flagged(&IReporter::IsFieldHidden), (std::set<int>{24, 25}));
}

TEST_F(Reporter, RowWalkSortAndFilterPassFieldIdsInDisplayOrder)
{
    attach();
    ASSERT_EQ(reporter->SelectReport(5), S_OK);
    ASSERT_EQ(reporter->MoveColumn(0, 3), S_OK);
    ASSERT_EQ(reporter->EnumReset(), S_OK);
    EXPECT_EQ(scanning->resetIds, (SafeArray<LONG>{1, 2, 7, 0, 8, 19, 20}));
    VARIANT row;
    INT image = 0;
    LONG item = 0;
    EXPECT_EQ(reporter->EnumNext(&row, &image, &item), S_OK);
    ASSERT_TRUE(row.get<SafeArray<BSTR>>());
    EXPECT_EQ(row.get<SafeArray<BSTR>>()->size(), 7u);
    EXPECT_EQ(image, 4);
    EXPECT_EQ(reporter->EnumNext(&row, &image, &item), S_OK);
    EXPECT_EQ(reporter->EnumNext(&row, &image, &item), S_FALSE);
    ASSERT_EQ(reporter->SortAndFilter(2, 99, L"gif", 0), S_OK);
    EXPECT_EQ(scanning->sortIds, (std::vector<int>{7, 68})) << "display positions become field ids";
    EXPECT_EQ(scanning->filter, L"gif");
    INT count = 0;
    EXPECT_EQ(reporter->NumberOfItemsInReport(&count), S_OK);
    EXPECT_EQ(count, 12);
    scanning->countResult = E_FAIL;
    EXPECT_EQ(reporter->NumberOfItemsInReport(&count), E_FAIL);
    EXPECT_EQ(count, -1);
}

TEST_F(Reporter, ColumnChangesKeepTheRulesAndRefusedMovesStoreNothing)
{
    attach();
    ASSERT_EQ(reporter->SelectReport(5), S_OK);
    ASSERT_EQ(reporter->DeleteColumn(0), S_OK);
    INT flag = 0;
    reporter->IsFieldSelected(0, &flag);
    EXPECT_EQ(flag, 1) << "a required field comes back";
    ASSERT_EQ(reporter->DeleteColumn(1), S_OK);
    reporter->IsFieldSelected(1, &flag);
    EXPECT_EQ(flag, 0);
    const std::wstring stored = ini(L"Image Files", L"1");
    kirva::testing::LogCapture log;
    EXPECT_EQ(reporter->MoveColumn(0, 20), E_FAIL);
    EXPECT_TRUE(log.containsError(L"Moving unselected fields:\nsource -> "));
    EXPECT_EQ(ini(L"Image Files", L"1"), stored);
    BSTR xml;
    ASSERT_EQ(reporter->GetColumns(&xml), S_OK);
    EXPECT_NE(xml.find(L"<column_info size=\"28\">"), BSTR::npos);
}

TEST_F(Reporter, SessionAndLayoutsLiveInReportsIni)
{
    attach();
    ASSERT_EQ(reporter->SelectReport(3), S_OK);
    ASSERT_EQ(reporter->SelectReport(5), S_OK);
    EXPECT_EQ(ini(L"Reporter Session", L"LastReport"), L"3") << "the report that was left";
    EXPECT_EQ(ini(L"HTML Pages", L"ci_version"), L"1");
    EXPECT_EQ(ini(L"HTML Pages", L"Size"), L"28");
    EXPECT_EQ(ini(L"HTML Pages", L"0"), L"1~Path~0~1~0~0~0");
    ASSERT_EQ(reporter->AddColumn(3), S_OK);
    EXPECT_EQ(ini(L"Reporter Session", L"LastReport"), L"5") << "a column change stores the current report";

    const ComPtr<CReporter> next = MakeComObject<CReporter>();
    INT type = 0;
    next->get_ReportType(&type);
    EXPECT_EQ(type, 5);
    ASSERT_EQ(next->SetScanningObject(static_cast<ISite1Manager2*>(scanning.get())), S_OK);
    INT flag = 0;
    next->IsFieldSelected(3, &flag);
    EXPECT_EQ(flag, 1) << "the stored layout of Image Files";

    ASSERT_EQ(reporter->SetColumnsForDBTables(), S_OK);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(ini(L"All Links", std::to_wstring(i)).substr(0, 2), L"1~") << "every field selected";
    reporter->IsFieldSelected(26, &flag);
    EXPECT_EQ(flag, 0) << "the live columns stay the current report's";
}

TEST_F(Reporter, SiteQuestionsReleaseAndObsoleteComparison)
{
    INT can = 5;
    EXPECT_EQ(reporter->CanReport(0, &can), S_OK);
    EXPECT_EQ(can, 0);
    attach();
    EXPECT_EQ(reporter->CanReport(1, &can), E_NOTIMPL) << "the adaptor does not answer the property";
    EXPECT_EQ(can, 0);
    scanning->sitePropResult = S_OK;
    scanning->siteProp = 2;
    EXPECT_EQ(reporter->CanReport(1, &can), S_OK);
    EXPECT_EQ(can, 1);
    EXPECT_EQ(reporter->CanReport(0, &can), S_OK);
    EXPECT_EQ(can, 0);
    kirva::testing::LogCapture log;
    EXPECT_EQ(reporter->DoSiteComparison(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"This method is obsolete! Comparison is generated from scanner."));
    EXPECT_GT(reporter->ReleaseScanningObject(), 0) << "the test still holds the object";
    EXPECT_EQ(reporter->EnumReset(), E_FAIL);
    EXPECT_EQ(columnTitles().front(), L"Path") << "the columns stay";
}

TEST_F(Reporter, FailedStartupParametersReleaseTheScanningObject)
{
    scanning->startupResult = E_UNEXPECTED;
    EXPECT_EQ(reporter->SetScanningObject(static_cast<ISite1Manager2*>(scanning.get())), E_UNEXPECTED);
    EXPECT_EQ(reporter->SelectReport(3), E_FAIL);
}

TEST(SiteStatistics, SizeTexts)
{
    struct Case
    {
        LONGLONG bytes;
        const wchar_t* text;
    };
    for (const Case& c : {Case{0, L"0.00 Bytes"}, Case{512, L"512.00 Bytes"}, Case{1536, L"1.50 KB"},
                          Case{1048576, L"1.00 MB"}, Case{3221225472LL, L"3.00 GB"}})
        EXPECT_EQ(SiteSizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ScanTimeText(25569.0), L"Unknown") << "the start of 1970, a time that was never set";
}

TEST_F(Reporter, SiteStatisticsDocumentAndFile)
{
    scanning->counts.m_all_files = 40;
    scanning->counts.m_pages_with_broken_links = 3;
    scanning->counts.m_size_of_site = 1536;
    scanning->counts.m_kinds[1] = 30;
    std::snprintf(scanning->counts.m_server_type.data(), 260, "nginx & co");
    attach();
    BSTR xml;
    ASSERT_EQ(reporter->DumpSitePropertiesToXMLBuffer(&xml), S_OK);
    EXPECT_EQ(xml.rfind(L"<KIRVA_site_statistics><startup_parameters>", 0), 0u) << kirva::WideToUtf8(xml);
    for (const wchar_t* part : {L"<server_type>nginx &amp; co</server_type><all_files>40</all_files>",
                                L"<pages_with_broken_links>3</pages_with_broken_links>",
                                L"<size_of_site>1.50 KB</size_of_site>", L"<scan_status>Unknown status</scan_status>",
                                L"<kkunknown>0</kkunknown><kkhtml>30</kkhtml>", L"<kkjava_applet>0</kkjava_applet>",
                                L"<kkbarf>0</kkbarf></KIRVA_site_statistics>"})
        EXPECT_NE(xml.find(part), BSTR::npos) << kirva::WideToUtf8(part);

    const std::string file = home.path() + "/site.xml";
    std::ofstream(file) << "old";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    ASSERT_EQ(reporter->DumpSitePropertiesToXML(kirva::AnsiToWide(file), L"<?xml version=\"1.0\"?>\n"), S_OK);
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str().rfind("<?xml version=\"1.0\"?>\n<KIRVA_site_statistics>", 0), 0u);

    scanning->countsResult = E_UNEXPECTED;
    kirva::testing::LogCapture log;
    EXPECT_EQ(reporter->DumpSitePropertiesToXMLBuffer(&xml), E_UNEXPECTED);
    EXPECT_TRUE(log.containsError(L"DumpSitePropertiesToXMLBuffer(): GetSiteCounts() failed:\n"));
}

TEST(ReportData, ColumnNamesAreXmlNames)
{
    struct Case
    {
        const wchar_t* title;
        const wchar_t* name;
    };
    for (const Case& c : {Case{L"1st Level", L"_1st_Level"}, Case{L"Page Size.Total", L"Page_Size_Total"},
                          Case{L"404 Count", L"_404_Count"}, Case{L"Links <In>", L"Links__In_"}, Case{L"Path", L"Path"}})
        EXPECT_EQ(ReportColumnName(c.title), c.name) << kirva::WideToUtf8(c.title);
}

TEST_F(Reporter, ReportDataDocumentsOfAReportAndOfAPage)
{
    attach();
    BSTR xml = L"untouched";
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&xml, 99), S_OK);
    EXPECT_EQ(xml, L"untouched") << "a report that cannot be selected gives no document";

    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&xml, 5), S_OK);
    EXPECT_EQ(xml.rfind(L"<KIRVA_report_data><startup_parameters>", 0), 0u);
    const std::wstring row = L"<report_row><Path>cell</Path><File_Name>cell</File_Name><Extension>cell</Extension>"
                             L"<Size>cell</Size><Last_Modified>cell</Last_Modified><Width>cell</Width>"
                             L"<Height>cell</Height></report_row>";
    EXPECT_NE(xml.find(L"</startup_parameters><report_name>Image Files</report_name>"
                       L"<number_of_items>12</number_of_items><site_url/>" + row + row +
                       L"</KIRVA_report_data>"),
              BSTR::npos)
        << kirva::WideToUtf8(xml);

    scanning->rows = 0;
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer2(&xml, 41, L"http://h.test/a.html"), S_OK);
    EXPECT_NE(xml.find(L"<report_name>Page Links, http://h.test/a.html</report_name>"), BSTR::npos);
    EXPECT_EQ(xml.find(L"<report_row>"), BSTR::npos);
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer2(&xml, 41, L""), S_OK);
    EXPECT_NE(xml.find(L"<report_name>Page Links,</report_name>"), BSTR::npos);

    const std::string file = home.path() + "/rows.xml";
    ASSERT_EQ(reporter->DumpReportDataToXML(kirva::AnsiToWide(file), 5, L"x"), S_OK);
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str().rfind("x\n<KIRVA_report_data>", 0), 0u);
}

// The report's rows are the same document whether the scanning object gives
// them one by one or in batches of any size; a batch that fails before the
// first row leaves them to EnumNext.
TEST_F(Reporter, ReportDataOfRowsInBatchesIsTheDocumentOfSingleRows)
{
    attach();
    scanning->rowsOf[5] = 7;
    scanning->cell = [](int, int row, std::size_t column) { return kirva::fmt::Wide(L"r%dc%d", row, int(column)); };
    BSTR single;
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&single, 5), S_OK);
    EXPECT_EQ(scanning->batchCalls, 0);
    EXPECT_NE(single.find(L"<Path>r6c0</Path>"), BSTR::npos) << kirva::WideToUtf8(single);
    struct Case
    {
        HRESULT result;
        LONG rows;
        int calls;  // the last one finds no rows
    };
    for (const Case& c : {Case{S_OK, 1, 8}, Case{S_OK, 3, 4}, Case{S_OK, 7, 2}, Case{S_OK, 500, 2},
                          Case{E_FAIL, 500, 0}}) {
        SCOPED_TRACE(c.rows);
        scanning->batchResult = c.result;
        scanning->batchRows = c.rows;
        scanning->batchCalls = 0;
        BSTR batched;
        ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&batched, 5), S_OK);
        EXPECT_EQ(batched, single);
        EXPECT_EQ(scanning->batchCalls, c.calls);
    }
}

TEST(CustomReportArray, StoreReversesIdsAndLimits)
{
    kirva::testing::TempHome home;
    const CStdStr file = CReporter::GetIniFileName();
    CustomReportArray custom(file);
    custom.definitions().push_back({L"A", L"first", 5, 45});
    custom.definitions().push_back({L"B", L"second", 17, 47});
    EXPECT_EQ(custom.GetNewCustomID(), 46) << "the smallest free id";
    custom.Store();
    std::wstring names;
    kirva::profile::GetPrivateProfileString(L"Reporter Session", L"Custom names", L"", names, 1024, file);
    EXPECT_EQ(names, L"B~A");
    CustomReportArray read(file);
    read.RetrieveFromStorage();
    ASSERT_EQ(read.definitions().size(), 2u);
    EXPECT_EQ(read.definitions()[0].name, L"B");
    EXPECT_EQ(read.definitions()[0].baseReportType, 17);
    EXPECT_EQ(read.definitions()[1].description, L"first");
    EXPECT_EQ(read.GetDefinitionFromName(L"A").customId, 45);
    EXPECT_EQ(read.GetDefinition(44).baseReportType, 85);

    kirva::profile::WritePrivateProfileString(L"Reporter Session", L"NumCustomReports", L"0", file);
    read.RetrieveFromStorage();
    EXPECT_TRUE(read.definitions().empty()) << "no count, no definitions";

    CustomReportArray full(file);
    for (int id = 45; id <= 84; ++id)
        full.definitions().push_back({L"R" + std::to_wstring(id), L"", 3, id});
    EXPECT_EQ(full.GetNewCustomID(), 85);
}

}  // namespace
