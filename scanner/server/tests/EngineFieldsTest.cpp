// The engine's report lists and columns, asked by a client of the engine
// executable after a real scan of the test's site.
#include "EngineViewsFixture.h"

#include "scanner/report/VantrelReports.h"

namespace views_tests {
namespace {

class ReportLists : public EngineViews
{
protected:
    struct Columns
    {
        std::vector<BSTR> titles;
        std::vector<LONG> alignments;
        std::vector<LONG> ids;
    };
    Columns fields()
    {
        VARIANT titles, alignments, ids;
        EXPECT_EQ(m_fields->Fields(&titles, &alignments, &ids), S_OK);
        Columns c;
        if (const auto* t = titles.get<SafeArray<BSTR>>())
            c.titles = *t;
        if (const auto* a = alignments.get<SafeArray<LONG>>())
            c.alignments = *a;
        if (const auto* i = ids.get<SafeArray<LONG>>())
            c.ids = *i;
        EXPECT_EQ(c.titles.size(), c.ids.size());
        EXPECT_EQ(c.alignments.size(), c.ids.size());
        return c;
    }
    // Every row of the selected report, from a reset with these columns.
    std::vector<std::vector<BSTR>> rows(const std::vector<LONG>& ids)
    {
        EXPECT_EQ(m_fields->EnumReset(VARIANT(SafeArray<LONG>(ids))), S_OK);
        std::vector<std::vector<BSTR>> out;
        VARIANT row;
        INT image = -1;
        LONG data = -1;
        for (HRESULT hr; (hr = m_fields->EnumNext(&row, &image, &data)) == S_OK;)
            out.push_back(*row.get<SafeArray<BSTR>>());
        EXPECT_EQ(m_fields->EnumNext(&row, &image, &data), S_FALSE);
        return out;
    }
    std::string iniFile() const { return m_home.path() + "/customFields.ini"; }
    std::string readIni() const
    {
        std::ifstream in(iniFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ReportLists, DefaultColumnsCustomFieldsAndRows)
{
    scan();
    // Without a custom-fields file: the 28 default columns in id order.
    Columns c = fields();
    ASSERT_EQ(c.ids.size(), 28u);
    for (LONG id = 0; id < 28; ++id)
        EXPECT_EQ(c.ids[static_cast<std::size_t>(id)], id);
    EXPECT_EQ(c.titles[0], L"Path");
    EXPECT_EQ(c.titles[1], L"File Name");
    EXPECT_EQ(c.titles[27], L"Generator");
    EXPECT_EQ(c.alignments[2], 2);
    EXPECT_EQ(c.alignments[7], 1);
    EXPECT_EQ(c.alignments[21], 0);

    INT id = -1;
    EXPECT_EQ(m_fields->GetIDFromFieldTitle(L"Title", &id), S_OK);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(m_fields->GetIDFromFieldTitle(L"No such column", &id), S_OK);
    EXPECT_EQ(id, 68);

    // A custom field goes before the first unselected column, hidden.
    EXPECT_EQ(m_fields->AddCustomField(L"keywords", &id), S_OK);
    EXPECT_EQ(id, 28);
    c = fields();
    ASSERT_EQ(c.ids.size(), 29u);
    EXPECT_EQ(c.titles[1], L"keywords");
    EXPECT_EQ(c.ids[1], 28);
    EXPECT_EQ(c.titles[2], L"File Name");
    EXPECT_EQ(m_fields->AddCustomField(L"keywords", &id), S_OK);
    EXPECT_EQ(id, 68);
    EXPECT_NE(logText().find("ColumnInfoArray::add(). Trying to add column with conflicting properties:\nNew ------> "),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(iniFile()));  // the model is not written

    // The pages report, shown with the columns asked for in that order.
    EXPECT_EQ(m_fields->SelectReport(1), S_OK);
    INT count = -1;
    EXPECT_EQ(m_fields->NumberOfItemsReported(&count), S_OK);
    const auto shown = rows({4, 0});
    EXPECT_EQ(count, static_cast<INT>(shown.size()));
    ASSERT_FALSE(shown.empty());
    bool sawIndex = false;
    for (const auto& row : shown) {
        ASSERT_EQ(row.size(), 2u);
        if (row[1] == url(L"index.htm")) {
            sawIndex = true;
            EXPECT_EQ(row[0], L"Home");
        }
    }
    EXPECT_TRUE(sawIndex);
    c = fields();
    EXPECT_EQ(c.titles[0], L"Title");
    EXPECT_EQ(c.titles[1], L"Path");

    // The lists of one node: found by key, the cursor put there.
    LONG index = -2;
    EXPECT_EQ(m_fields->SearchSortedNodesCollection(keyOf(url(L"c.htm")), &index), S_OK);
    ASSERT_GE(index, 0);
    EXPECT_EQ(m_fields->EnumResetTo(VARIANT(SafeArray<LONG>{0}), index), S_OK);
    VARIANT list;
    EXPECT_EQ(m_fields->GetListFromNextNode(1, &list), S_OK);
    EXPECT_EQ(*list.get<SafeArray<BSTR>>(), (SafeArray<BSTR>{url(L"d/e.htm"), url(L"index.htm"), url(L"moved.htm")}));
    EXPECT_EQ(m_fields->GetListFromNextNode(0, &list), S_OK);
    EXPECT_EQ(*list.get<SafeArray<BSTR>>(), SafeArray<BSTR>{url(L"b.htm")});
    EXPECT_EQ(m_fields->GetListFromNextNode(3, &list), S_OK);
    EXPECT_TRUE(list.get<SafeArray<BSTR>>()->empty());
    EXPECT_EQ(m_fields->SearchSortedNodesCollection(keyOf(url(L"unknown.htm")), &index), S_OK);
    EXPECT_EQ(index, -1);

    // Reports that depend on a page: its links (42); other types stay empty.
    EXPECT_EQ(m_fields->SelectReport3(42, url(L"index.htm")), S_OK);
    EXPECT_EQ(m_fields->NumberOfItemsReported(&count), S_OK);
    EXPECT_EQ(count, 6);  // b, c, d/e, gone, logo and moved
    EXPECT_EQ(m_fields->SelectReport3(1, url(L"index.htm")), S_OK);
    EXPECT_EQ(m_fields->NumberOfItemsReported(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_fields->SelectReport2(1, 0, 68, L"", vt_reports::kSortDescending), S_OK);
    EXPECT_EQ(m_fields->NumberOfItemsReported(&count), S_OK);
    EXPECT_EQ(static_cast<std::size_t>(count), shown.size());
    EXPECT_EQ(m_fields->SortAndFilter(0, 0, url(L"b.htm"), vt_reports::kSortAscending | vt_reports::kKeepEqual), S_OK);
    EXPECT_EQ(m_fields->NumberOfItemsReported(&count), S_OK);
    EXPECT_EQ(count, 1);
    VARIANT names, contents;
    EXPECT_EQ(m_fields->EnumResetList(), S_OK);
    EXPECT_EQ(m_fields->GetMetaDataListFromNextNode(&names, &contents), S_OK);
    EXPECT_EQ(names.get<SafeArray<BSTR>>()->size(), contents.get<SafeArray<BSTR>>()->size());

    EXPECT_EQ(m_fields->UpdateCustomFields(VARIANT()), E_NOTIMPL);
    VARIANT custom;
    EXPECT_EQ(m_fields->RetrieveCustomFields(&custom), E_NOTIMPL);
}

// The rows taken many at a time are the rows one at a time, whatever the
// size of the batches; a batch past the end answers S_FALSE and no rows.
TEST_F(ReportLists, RowsInBatchesAreTheRowsOneByOne)
{
    scan();
    EXPECT_EQ(m_fields->SelectReport(1), S_OK);
    const std::vector<LONG> ids{4, 0, 2};
    const auto single = rows(ids);
    ASSERT_GT(single.size(), 3u);
    ComPtr<IFieldRows> batches;
    ASSERT_EQ(m_engine.as(batches), S_OK);
    for (const LONG size : std::vector<LONG>{1, 3, static_cast<LONG>(single.size()), 1000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(m_fields->EnumReset(VARIANT(SafeArray<LONG>(ids))), S_OK);
        std::vector<std::vector<BSTR>> batched;
        VARIANT cells, widths;
        for (HRESULT hr; (hr = batches->EnumNextRows(size, &cells, &widths)) == S_OK;) {
            const auto& texts = *cells.get<SafeArray<BSTR>>();
            const auto& counts = *widths.get<SafeArray<LONG>>();
            ASSERT_GE(counts.size(), 1u);
            ASSERT_LE(counts.size(), static_cast<std::size_t>(size));
            auto at = texts.begin();
            for (const LONG count : counts) {
                ASSERT_LE(count, texts.end() - at);
                batched.emplace_back(at, at + count);
                at += count;
            }
            EXPECT_EQ(at, texts.end());
        }
        EXPECT_EQ(batched, single);
        EXPECT_EQ(batches->EnumNextRows(size, &cells, &widths), S_FALSE);
        EXPECT_TRUE(widths.get<SafeArray<LONG>>()->empty());
    }
}

TEST_F(ReportLists, CustomFieldsFileAndColumnInfo)
{
    // A version-0 file (no "ci_version"): nothing is hidden. A line longer
    // than 62 characters is read cut; the fields after the cut read the
    // title's text again (id 0). Positions with gaps give empty columns.
    {
        std::ofstream ini(iniFile());
        ini << "[Vantrel]\nSize=4\n"
            << "0=0~File Name~1~0~0~1~1\n"
            << "1=1~" << std::string(70, 'x') << "~30~0~0~2~0\n"
            << "2=\n"
            << "3=1~author~29~0~2~3~1\n";
    }
    connect();
    Columns c = fields();
    ASSERT_EQ(c.titles.size(), 3u);
    EXPECT_EQ(c.titles[0], std::wstring(60, L'x'));  // "1~" and 60 of the 70 make 62
    EXPECT_EQ(c.ids[0], 0);
    EXPECT_EQ(c.titles[1], L"File Name");
    EXPECT_EQ(c.titles[2], L"");  // no column at position 2
    EXPECT_EQ(c.ids[2], 68);
    INT id = -1;
    EXPECT_EQ(m_fields->GetIDFromFieldTitle(L"author", &id), S_OK);
    EXPECT_EQ(id, 29);

    // The defaults of the column_info XML are ignored; its custom fields
    // replace the model's and the file is written.
    const CStdStr xml = L"<column_info size=\"3\">"
                        L"<field id=\"1\" sel=\"true\" req=\"false\" hide=\"false\" align=\"2\" order=\"0\">File Name</field>"
                        L"<field id=\"40\" sel=\"true\" req=\"false\" hide=\"false\" align=\"1\" order=\"1\">robots</field>"
                        L"<field id=\"90\" sel=\"true\" req=\"false\" hide=\"false\" align=\"1\" order=\"2\">far</field>"
                        L"</column_info>";
    EXPECT_EQ(m_fields->UpdateCustomFields2(xml), S_OK);
    const std::string written = readIni();
    EXPECT_NE(written.find("ci_version=1"), std::string::npos) << written;
    EXPECT_NE(written.find("Size=3"), std::string::npos) << written;
    EXPECT_NE(written.find("0=0~File Name~1~0~0~2~0"), std::string::npos) << written;  // unselected, not hidden
    EXPECT_NE(written.find("2=1~robots~40~0~1~1~0"), std::string::npos) << written;
    EXPECT_EQ(written.find("author"), std::string::npos) << written;
    EXPECT_EQ(written.find("far"), std::string::npos) << written;
    EXPECT_EQ(m_fields->GetIDFromFieldTitle(L"author", &id), S_OK);
    EXPECT_EQ(id, 68);
    c = fields();  // read back from the file written
    EXPECT_EQ(c.titles, (std::vector<BSTR>{std::wstring(60, L'x'), L"robots", L"File Name"}));
}

TEST_F(ReportLists, SiteCountsOfTheStoredSiteProperties)
{
    connect();
    TSiteCounts counts;
    counts.m_scan_status = 99;
    EXPECT_EQ(m_fields->GetSiteCounts(&counts), S_OK);
    EXPECT_EQ(counts.m_scan_status, 0);  // nothing stored yet: all zero

    m_engine.reset();
    m_views.reset();
    m_fields.reset();
    scan();
    EXPECT_EQ(m_fields->GetSiteCounts(&counts), S_OK);
    EXPECT_EQ(counts.m_scan_status, 7);
    EXPECT_EQ(std::string(counts.m_status_string.data()), "Scan completed normally.");
    EXPECT_EQ(counts.m_all_files, counts.m_internal + counts.m_external);
    EXPECT_GT(counts.m_scan_start_time, 25569.0);  // after 1970
    EXPECT_GE(counts.m_scan_end_time, counts.m_scan_start_time);
    EXPECT_EQ(counts.m_assertions, 0u);
    EXPECT_EQ(counts.m_pages_with_activecontent, 0u);
}

}  // namespace
}  // namespace views_tests
