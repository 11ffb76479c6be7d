// A scanning object of the tests' own that offers the 28 built-in fields and
// records what the Reporter asks of it, and the fixture of a Reporter over it.
#pragma once

#include "reporter/Reporter.h"

#include "common/fileio/PrivateProfile.h"
#include "common/runtime/KirvaRunTime.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace reporter_test {

using kirva::com::ComPtr;
using kirva::com::MakeComObject;

inline const std::vector<CStdStr> kFieldTitles = {
    L"Path", L"File Name", L"Extension", L"HTTP Code", L"Title", L"Author", L"Background", L"Size", L"Last Modified",
    L"Created", L"Total Size", L"Links In Count", L"Links Out Count", L"External Links", L"Anchors In Count",
    L"Anchors Out Count", L"28.8 bps Speed", L"ISDN Speed", L"T1 Speed", L"Width", L"Height", L"Sentrel Name",
    L"Sentrel Type", L"Sentrel Value", L"Defect", L"Defect Info", L"Redirection Location", L"Generator"};

class FakeScanningObject final : public kirva::com::ComObject<ISite1Manager2, IFields2, IFieldRows>
{
public:
    // ISite1Manager2: only what the Reporter asks; the rest as the adaptor answers.
    HRESULT DoSiteComparison(const BSTR&, const BSTR&, const BSTR&, const BSTR&, const BSTR&) override { return S_OK; }
    HRESULT GetScanInfo(INT*, UINT*, UINT*) override { return S_OK; }
    HRESULT LoadSiteMap(const BSTR&) override { return S_OK; }
    HRESULT GetStartupParams(BSTR* parameters) override
    {
        *parameters = startupParams;
        return startupResult;
    }
    HRESULT GetSitePropInt(INT, INT* value) override
    {
        if (FAILED(sitePropResult))
            return sitePropResult;
        *value = siteProp;
        return S_OK;
    }
    HRESULT fetch_site_properties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetSiteRoot(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetTotalSiteSize(double*) override { return E_NOTIMPL; }
    HRESULT GetHomePage(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetSiteMapVersion(LONG* version) override
    {
        *version = 0;
        return S_OK;
    }
    HRESULT GetStartTime(INT, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetScanDuration(BSTR*) override { return E_NOTIMPL; }
    HRESULT ServerTypeString(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetUserAgent(INT*) override { return E_NOTIMPL; }
    HRESULT GetRobotsText(INT*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetSiteString(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetSiteProp(INT, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetEndTime(INT, BSTR*) override { return E_NOTIMPL; }

    // IFields2: fields 0-27, one row per call of EnumNext until rows are used up.
    HRESULT Fields(VARIANT* titles, VARIANT* alignments, VARIANT* ids) override
    {
        SafeArray<BSTR> names(kFieldTitles.begin(), kFieldTitles.end());
        SafeArray<LONG> aligns(names.size(), 0);
        SafeArray<LONG> numbers;
        for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i)
            numbers.push_back(i);
        *titles = VARIANT(std::move(names));
        *alignments = VARIANT(std::move(aligns));
        *ids = VARIANT(std::move(numbers));
        return S_OK;
    }
    HRESULT SelectReport(INT type) override
    {
        selected.push_back(type);
        return type == 99 || failingTypes.count(type) ? E_INVALIDARG : S_OK;
    }
    HRESULT EnumReset(const VARIANT& fields) override
    {
        resetIds = *fields.get<SafeArray<LONG>>();
        if (const auto found = rowsOf.find(current()); found != rowsOf.end())
            rows = found->second;
        nextRow = 0;
        return S_OK;
    }
    HRESULT EnumNext(VARIANT* row, INT* image, LONG* item) override
    {
        if (rows == 0)
            return S_FALSE;
        --rows;
        SafeArray<BSTR> cells(resetIds.size(), L"cell");
        if (cell)
            for (std::size_t i = 0; i < cells.size(); ++i)
                cells[i] = cell(current(), nextRow, i);
        ++nextRow;
        *row = VARIANT(std::move(cells));
        *image = 4;
        *item = 0;
        return S_OK;
    }
    HRESULT NumberOfItemsReported(INT* count) override
    {
        const auto found = rowsOf.find(current());
        *count = found != rowsOf.end() ? found->second : 12;
        return countResult;
    }
    HRESULT UpdateCustomFields(const VARIANT&) override { return E_NOTIMPL; }
    HRESULT RetrieveCustomFields(VARIANT*) override { return E_NOTIMPL; }
    HRESULT SortAndFilter(INT sortField, INT filterField, const BSTR& value, LONG) override
    {
        sortIds = {sortField, filterField};
        filter = value;
        return S_OK;
    }
    HRESULT SelectReport2(INT type, INT, INT, const BSTR&, LONG) override { return SelectReport(type); }
    HRESULT GetIDFromFieldTitle(const BSTR&, INT*) override { return E_NOTIMPL; }
    HRESULT AddCustomField(const BSTR&, INT*) override { return E_NOTIMPL; }
    HRESULT EnumResetList() override { return S_OK; }
    HRESULT GetListFromNextNode(INT, VARIANT*) override { return S_OK; }
    HRESULT GetAnchoredListFromNextNode(INT, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return S_OK; }
    HRESULT GetMetaDataListFromNextNode(VARIANT*, VARIANT*) override { return S_OK; }
    HRESULT EnumResetTo(const VARIANT& fields, LONG) override { return EnumReset(fields); }
    HRESULT SearchSortedNodesCollection(const BSTR&, LONG* index) override
    {
        *index = 3;
        return S_OK;
    }
    HRESULT GetSiteCounts(TSiteCounts* site) override
    {
        if (SUCCEEDED(countsResult))
            *site = counts;
        return countsResult;
    }
    HRESULT UpdateCustomFields2(const BSTR& columns) override
    {
        customFields.push_back(columns);
        return S_OK;
    }
    HRESULT SelectReport3(INT type, const BSTR&) override { return SelectReport(type); }

    // IFieldRows: the rows of EnumNext, at most batchRows of them a call;
    // batchResult instead while it is a failure.
    HRESULT EnumNextRows(LONG maxRows, VARIANT* cells, VARIANT* widths) override
    {
        if (FAILED(batchResult))
            return batchResult;
        SafeArray<BSTR> texts;
        SafeArray<LONG> counts;
        VARIANT row;
        INT image = 0;
        LONG item = 0;
        while (static_cast<LONG>(counts.size()) < std::min<LONG>(maxRows, batchRows) &&
               EnumNext(&row, &image, &item) == S_OK) {
            const auto& rowCells = *row.get<SafeArray<BSTR>>();
            texts.insert(texts.end(), rowCells.begin(), rowCells.end());
            counts.push_back(static_cast<LONG>(rowCells.size()));
        }
        *cells = VARIANT(std::move(texts));
        const bool none = counts.empty();
        *widths = VARIANT(std::move(counts));
        ++batchCalls;
        return none ? S_FALSE : S_OK;
    }

    HRESULT startupResult = S_OK;
    HRESULT sitePropResult = E_NOTIMPL;
    HRESULT countResult = S_OK;
    HRESULT countsResult = S_OK;
    TSiteCounts counts;
    INT siteProp = 0;
    int rows = 2;
    std::vector<int> selected;
    SafeArray<LONG> resetIds;
    std::vector<int> sortIds;
    BSTR filter;
    // The settings document the scan hands over, rows per report type (the
    // count of the others is 12), the texts of the cells (row and column
    // from 0; "cell" without) and the types whose selection fails.
    BSTR startupParams;
    std::map<int, int> rowsOf;
    std::function<CStdStr(int type, int row, std::size_t column)> cell;
    std::set<int> failingTypes;
    std::vector<BSTR> customFields;
    // An adaptor whose engine takes no rows in batches answers E_NOTIMPL.
    HRESULT batchResult = E_NOTIMPL;
    LONG batchRows = 500;
    int batchCalls = 0;
    int current() const { return selected.empty() ? 0 : selected.back(); }
    int nextRow = 0;
};

class Reporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As the library does when it is loaded.
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaReporter", L"desktop");
        scanning = MakeComObject<FakeScanningObject>();
        reporter = MakeComObject<CReporter>();
    }
    void TearDown() override { CKirvaRunTime::StopRuntime(); }
    void attach() { ASSERT_EQ(reporter->SetScanningObject(static_cast<ISite1Manager2*>(scanning.get())), S_OK); }
    std::vector<CStdStr> columnTitles()
    {
        VARIANT titles, aligns, required;
        EXPECT_EQ(reporter->Fields(&titles, &aligns, &required), S_OK);
        const auto* names = titles.get<SafeArray<BSTR>>();
        return names ? std::vector<CStdStr>(names->begin(), names->end()) : std::vector<CStdStr>{};
    }
    std::set<int> flagged(HRESULT (IReporter::*query)(INT, INT*))
    {
        std::set<int> ids;
        for (int id = 0; id < 28; ++id) {
            INT flag = 0;
            EXPECT_EQ((reporter.get()->*query)(id, &flag), S_OK);
            if (flag)
                ids.insert(id);
        }
        return ids;
    }
    std::wstring ini(const std::wstring& section, const std::wstring& key)
    {
        std::wstring value;
        kirva::profile::GetPrivateProfileString(section, key, L"", value, 1024, CReporter::GetIniFileName());
        return value;
    }
    CStdStr title()
    {
        BSTR text;
        EXPECT_EQ(reporter->get_Title(&text), S_OK);
        return text;
    }

    kirva::testing::TempHome home;
    ComPtr<FakeScanningObject> scanning;
    ComPtr<CReporter> reporter;
};

}  // namespace reporter_test
