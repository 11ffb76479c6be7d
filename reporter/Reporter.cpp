#include "reporter/Reporter.h"

#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "common/fileio/PrivateProfile.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"
#include "reporter/ReportTypes.h"
#include "reporter/SiteStatistics.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"

#include <filesystem>

namespace {

constexpr DWORD kMethodCategory = 2;
constexpr const wchar_t* kSession = L"Reporter Session";
constexpr INT kSitePropertyDynamic = 65;

// Entry and exit of an IReporter method in the trace.
#define REPORTER_METHOD(name) const CRunTimeScope scope(kMethodCategory, L"STDMETHODIMP CReporter::" name L"()")

}  // namespace

CReporter::CReporter()
    : m_iniFile(GetIniFileName())
    , m_CustomReports(m_iniFile)
{
    InitFromStoredSessionInfo();
    CKirvaRunTime::Trace(1, L"Initial Report Type: %d", m_nReportType);
}

CStdStr CReporter::GetIniFileName()
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::GetIniFileName()");
    return kirva::profile::SettingsFilePath(L"Reports.ini");
}

int CReporter::RuleType(int type) const
{
    return report_types::IsCustom(type) ? m_CustomReports.GetDefinition(type).baseReportType : type;
}

void CReporter::InitFromStoredSessionInfo()
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::InitFromStoredSessionInfo()");
    m_nReportType = static_cast<int>(
        kirva::profile::GetPrivateProfileInt(kSession, L"LastReport", report_types::kHtmlPages, m_iniFile));
    if (m_pFields) {
        m_CustomReports.RetrieveFromStorage();
        SetColumnsForCurrentReport();
    }
}

void CReporter::StoreSessionInfo()
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::StoreSessionInfo()");
    kirva::profile::WritePrivateProfileString(kSession, L"LastReport", std::to_wstring(m_nReportType).c_str(),
                                              m_iniFile);
    // An empty set (no scanning object yet) would wipe the stored layout.
    const CStdStr section = report_types::SectionName(m_nReportType);
    if (!m_Columns.Empty() && !section.empty())
        m_Columns.SaveToIni(section, m_iniFile);
    m_CustomReports.Store();
}

void CReporter::SetColumnsForCurrentReport()
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::SetColumnsForCurrentReport()");
    const bool stored = m_Columns.LoadFromIni(report_types::SectionName(m_nReportType), m_iniFile);
    m_CustomReports.RetrieveFromStorage();
    const int ruleType = RuleType(m_nReportType);
    if (stored)
        report_types::SetRequiredFieldsForReport(m_Columns, ruleType);
    else
        report_types::SetDefaultColumns(m_Columns, ruleType, true);
    m_Columns.Dump();
}

void CReporter::SetReport(int type)
{
    const CRunTimeScope scope(kMethodCategory, L"void CReporter::SetReport()");
    if (type == m_nReportType)
        return;
    StoreSessionInfo();
    m_nReportType = type;
    SetColumnsForCurrentReport();
}

void CReporter::ColumnsChanged()
{
    m_Columns.Dump();
    StoreSessionInfo();
    SetColumnsForCurrentReport();
}

VARIANT CReporter::SelectedFieldIds() const
{
    SafeArray<LONG> ids;
    for (int id : m_Columns.SelectedIds())
        ids.push_back(id);
    return VARIANT(std::move(ids));
}

HRESULT CReporter::Fields(VARIANT* titles, VARIANT* alignments, VARIANT* required)
{
    REPORTER_METHOD(L"Fields");
    if (m_Columns.Empty())
        return E_FAIL;
    if (!titles || !alignments || !required)
        return E_POINTER;
    SafeArray<BSTR> names;
    SafeArray<LONG> aligns;
    SafeArray<LONG> requiredFlags;
    for (const ColumnInfo& column : m_Columns.SelectedColumns()) {
        names.push_back(column.title);
        aligns.push_back(column.align);
        requiredFlags.push_back(column.required ? 1 : 0);
    }
    *titles = VARIANT(std::move(names));
    *alignments = VARIANT(std::move(aligns));
    *required = VARIANT(std::move(requiredFlags));
    return S_OK;
}

HRESULT CReporter::SelectReport(INT reportType)
{
    REPORTER_METHOD(L"SelectReport");
    if (!m_pFields)
        return E_FAIL;
    SetReport(reportType);
    return m_pFields->SelectReport(RuleType(reportType));
}

HRESULT CReporter::SelectReport2(INT reportType, INT sortField, INT filterField, const BSTR& filterValue, LONG flag)
{
    REPORTER_METHOD(L"SelectReport2");
    if (!m_pFields)
        return E_FAIL;
    SetReport(reportType);
    return m_pFields->SelectReport2(RuleType(reportType), sortField, filterField, filterValue, flag);
}

HRESULT CReporter::SelectReport3(INT reportType, const BSTR& url)
{
    if (!m_pFields)
        return E_FAIL;
    SetReport(reportType);
    return m_pFields->SelectReport3(reportType, url);
}

HRESULT CReporter::EnumReset()
{
    REPORTER_METHOD(L"EnumReset");
    return m_pFields ? m_pFields->EnumReset(SelectedFieldIds()) : E_FAIL;
}

HRESULT CReporter::EnumResetTo(LONG index)
{
    REPORTER_METHOD(L"EnumResetTo");
    return m_pFields ? m_pFields->EnumResetTo(SelectedFieldIds(), index) : E_FAIL;
}

HRESULT CReporter::EnumNext(VARIANT* row, INT* imageIndex, LONG* itemData)
{
    return m_pFields ? m_pFields->EnumNext(row, imageIndex, itemData) : E_FAIL;
}

HRESULT CReporter::EnumResetList()
{
    REPORTER_METHOD(L"EnumResetList");
    return m_pFields ? m_pFields->EnumResetList() : E_FAIL;
}

HRESULT CReporter::SetScanningObject(IUnknown* scanningObject)
{
    REPORTER_METHOD(L"SetScanningObject");
    if (!scanningObject)
        return E_POINTER;
    const kirva::com::ComPtr<IUnknown> object(scanningObject);
    HRESULT hr = object.as(m_pSiteManager);
    if (FAILED(hr))
        return hr;
    LONG version = 0;
    KIRVA_VERIFY(SUCCEEDED(m_pSiteManager->GetSiteMapVersion(&version)));
    CStartupParms::SetSiteMapVersion(version);
    BSTR parameters;
    hr = m_pSiteManager->GetStartupParams(&parameters);
    if (FAILED(hr)) {
        ReleaseScanningObject();
        return hr;
    }
    CStartupParms2 current;
    current.readText(parameters);
    m_StartupParms.AssignFrom(current);
    hr = object.as(m_pFields);
    if (FAILED(hr))
        return hr;
    VARIANT titles;
    VARIANT alignments;
    VARIANT ids;
    hr = m_pFields->Fields(&titles, &alignments, &ids);
    std::vector<CStdStr> names;
    std::vector<int> aligns;
    std::vector<int> fieldIds;
    if (const auto* t = titles.get<SafeArray<BSTR>>())
        names.assign(t->begin(), t->end());
    if (const auto* a = alignments.get<SafeArray<LONG>>())
        aligns.assign(a->begin(), a->end());
    if (const auto* i = ids.get<SafeArray<LONG>>())
        fieldIds.assign(i->begin(), i->end());
    m_Columns.SetFromFields(names, aligns, fieldIds);
    SetColumnsForCurrentReport();
    return hr;
}

HRESULT CReporter::ReleaseScanningObject()
{
    REPORTER_METHOD(L"ReleaseScanningObject");
    ULONG count = 0;
    if (IFields2* fields = m_pFields.detach())
        count = fields->Release();
    if (ISite1Manager2* site = m_pSiteManager.detach())
        count = site->Release();
    return static_cast<HRESULT>(count);
}

HRESULT CReporter::get_Title(BSTR* title)
{
    REPORTER_METHOD(L"get_Title");
    if (!title)
        return E_POINTER;
    *title = report_types::IsCustom(m_nReportType) ? m_CustomReports.GetDefinition(m_nReportType).name
                                                    : report_types::DisplayTitle(m_nReportType);
    return S_OK;
}

HRESULT CReporter::get_ReportType(INT* reportType)
{
    REPORTER_METHOD(L"get_ReportType");
    if (!reportType)
        return E_POINTER;
    *reportType = m_nReportType;
    return S_OK;
}

HRESULT CReporter::MoveColumn(INT source, INT target)
{
    REPORTER_METHOD(L"MoveColumn");
    if (!m_Columns.Move(source, target))
        return E_FAIL;
    ColumnsChanged();
    return S_OK;
}

HRESULT CReporter::DeleteColumn(INT fieldId)
{
    REPORTER_METHOD(L"DeleteColumn");
    m_Columns.SetSelected(fieldId, false);
    ColumnsChanged();
    return S_OK;
}

HRESULT CReporter::AddColumn(INT fieldId)
{
    REPORTER_METHOD(L"AddColumn");
    m_Columns.SetSelected(fieldId, true);
    ColumnsChanged();
    return S_OK;
}

HRESULT CReporter::GetColumnIDFromPos(INT position, INT* fieldId)
{
    REPORTER_METHOD(L"GetColumnIDFromPos");
    if (!fieldId)
        return E_POINTER;
    *fieldId = m_Columns.GetIdAtPosition(position);
    return S_OK;
}

HRESULT CReporter::ResetFields()
{
    REPORTER_METHOD(L"ResetFields");
    m_Columns.UnselectAll();
    report_types::SetDefaultColumns(m_Columns, RuleType(m_nReportType), true);
    m_Columns.Dump();
    StoreSessionInfo();
    return S_OK;
}

HRESULT CReporter::IsFieldRequired(INT fieldId, INT* flag)
{
    REPORTER_METHOD(L"IsFieldRequired");
    if (!flag)
        return E_POINTER;
    *flag = m_Columns.IsRequired(fieldId) ? 1 : 0;
    return S_OK;
}

HRESULT CReporter::IsFieldSelected(INT fieldId, INT* flag)
{
    REPORTER_METHOD(L"IsFieldSelected");
    if (!flag)
        return E_POINTER;
    *flag = m_Columns.IsSelected(fieldId) ? 1 : 0;
    return S_OK;
}

HRESULT CReporter::IsFieldHidden(INT fieldId, INT* flag)
{
    REPORTER_METHOD(L"IsFieldHidden");
    if (!flag)
        return E_POINTER;
    *flag = m_Columns.IsHidden(fieldId) ? 1 : 0;
    return S_OK;
}

HRESULT CReporter::NumberOfItemsInReport(INT* count)
{
    REPORTER_METHOD(L"NumberOfItemsInReport");
    if (!count)
        return E_POINTER;
    *count = -1;
    if (!m_pFields)
        return E_FAIL;
    INT reported = 0;
    const HRESULT hr = m_pFields->NumberOfItemsReported(&reported);
    if (SUCCEEDED(hr))
        *count = reported;
    return hr;
}

HRESULT CReporter::DoSiteComparison(IUnknown*, IUnknown*, IUnknown**)
{
    CKirvaRunTime::Fatal(L"This method is obsolete! Comparison is generated from scanner.");
    return E_NOTIMPL;
}

HRESULT CReporter::CanReport(INT dynamic, INT* canReport)
{
    REPORTER_METHOD(L"CanReport");
    if (!canReport)
        return E_POINTER;
    *canReport = 0;
    if (!m_pSiteManager)
        return S_OK;
    INT value = 0;
    const HRESULT hr = m_pSiteManager->GetSitePropInt(kSitePropertyDynamic, &value);
    if (FAILED(hr))
        return hr;
    *canReport = dynamic != 0 || value != 2 ? 1 : 0;
    return S_OK;
}

HRESULT CReporter::SortAndFilter(INT sortPosition, INT filterPosition, const BSTR& filterValue, LONG flag)
{
    REPORTER_METHOD(L"SortAndFilter");
    if (!m_pFields)
        return E_FAIL;
    return m_pFields->SortAndFilter(m_Columns.GetIdAtPosition(sortPosition), m_Columns.GetIdAtPosition(filterPosition),
                                    filterValue, flag);
}

HRESULT CReporter::SetColumnsForDBTables()
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::SetColumnsForDBTables()");
    // Only the stored layout of "All Links" changes, not the live columns of
    // the current report.
    ColumnInfoArray all;
    all.CopyFrom(m_Columns);
    all.ClearHidden();
    all.SelectVisible();
    all.SaveToIni(report_types::SectionName(report_types::kAllLinks), m_iniFile);
    return S_OK;
}

HRESULT CReporter::GetListFromNextNode(INT listId, VARIANT* list)
{
    REPORTER_METHOD(L"GetListFromNextNode");
    return m_pFields ? m_pFields->GetListFromNextNode(listId, list) : E_FAIL;
}

HRESULT CReporter::GetAnchoredListFromNextNode(INT listId, VARIANT* tags, VARIANT* labels, VARIANT* states,
                                               VARIANT* pages)
{
    REPORTER_METHOD(L"GetAnchoredListFromNextNode");
    return m_pFields ? m_pFields->GetAnchoredListFromNextNode(listId, tags, labels, states, pages) : E_FAIL;
}

HRESULT CReporter::GetMetaDataListFromNextNode(VARIANT* names, VARIANT* contents)
{
    REPORTER_METHOD(L"GetMetaDataListFromNextNode");
    return m_pFields ? m_pFields->GetMetaDataListFromNextNode(names, contents) : E_FAIL;
}

HRESULT CReporter::SearchReport(const BSTR& uriKey, LONG* index)
{
    return m_pFields ? m_pFields->SearchSortedNodesCollection(uriKey, index) : E_FAIL;
}

HRESULT CReporter::GetColumns(BSTR* columnInfoXml)
{
    if (!columnInfoXml)
        return E_POINTER;
    *columnInfoXml = m_Columns.ToXml();
    return S_OK;
}

HRESULT CReporter::DumpSitePropertiesToXMLBuffer(BSTR* xml)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::DumpSitePropertiesToXMLBuffer()");
    if (!xml)
        return E_POINTER;
    if (!m_pFields)
        return E_FAIL;
    TSiteCounts counts;
    const HRESULT hr = m_pFields->GetSiteCounts(&counts);
    if (FAILED(hr)) {
        std::wstring text;
        kirva::SystemMessageText(static_cast<DWORD>(hr), text);
        CKirvaRunTime::Error(L"DumpSitePropertiesToXMLBuffer(): GetSiteCounts() failed:\n%s", CStdStr(text.substr(0, 127)));
        return hr;
    }
    *xml = SiteStatisticsXml(counts, m_StartupParms);
    return hr;
}

HRESULT CReporter::DumpSitePropertiesToXML(const BSTR& fileName, const wchar_t* headers)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::DumpSitePropertiesToXML()");
    BSTR xml;
    const HRESULT hr = DumpSitePropertiesToXMLBuffer(&xml);
    if (FAILED(hr))
        return hr;
    // The header (an XML declaration and a style-sheet instruction, say)
    // stands before the document.
    return SaveText(fileName, kirva::WideToAnsi(headers ? headers : L"") + kirva::WideToUtf8(xml)) ? S_OK : E_FAIL;
}

bool CReporter::SaveText(const BSTR& fileName, const std::string& bytes)
{
    // The file is replaced whole, also when it was read-only.
    std::error_code ec;
    std::filesystem::permissions(kirva::WideToUtf8(fileName), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    CFileIO io;
    if (SaveFileAtomically(io, fileName.c_str(), [&](base_transform_io& out) {
            return out.fwrite_(bytes.data(), 1, bytes.size()) == bytes.size();
        }))
        return true;
    CKirvaRunTime::Error(L"could not generate template file %s.", CStdStr(fileName));
    return false;
}

HRESULT CReporter::DumpReportDataToXMLBuffer(BSTR* xml, INT reportType)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::DumpReportDataToXMLBuffer()");
    if (!xml)
        return E_POINTER;
    if (FAILED(SelectReport(reportType)))
        return S_OK;
    m_Columns.Dump();
    return ReportDataXml(*xml, report_types::SectionName(reportType));
}

HRESULT CReporter::DumpReportDataToXMLBuffer2(BSTR* xml, INT reportType, const BSTR& url)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::DumpReportDataToXMLBuffer2()");
    if (!xml)
        return E_POINTER;
    if (FAILED(SelectReport3(reportType, url)))
        return S_OK;
    m_Columns.Dump();
    const std::unique_ptr<CUri> page = createURIObject(url, L"", false, false, 0);
    return ReportDataXml(*xml, page && page->isValid() ? L"Page Links, " + page->original() : CStdStr(L"Page Links,"));
}

HRESULT CReporter::ReportDataXml(BSTR& xml, const CStdStr& reportName)
{
    if (FAILED(EnumReset()))
        return S_OK;
    std::vector<CStdStr> names;
    for (const ColumnInfo& column : m_Columns.SelectedColumns())
        names.push_back(ReportColumnName(column.title));
    constexpr const wchar_t* kRoot = L"KIRVA_report_data";
    CXTree tree;
    CXTreeNode* root = tree.addElement(kRoot, L"", L"", true);
    m_StartupParms.WriteXml(tree, kRoot);
    tree.insertElement(L"report_name", reportName, root, true);
    INT count = -1;
    KIRVA_VERIFY(SUCCEEDED(NumberOfItemsInReport(&count)));
    tree.insertElement(L"number_of_items", std::to_wstring(count), root, true);
    tree.insertElement(L"site_url", m_StartupParms.start_URI, root, true);
    VARIANT row;
    INT image = 0;
    LONG item = 0;
    while (EnumNext(&row, &image, &item) == S_OK) {
        CXTreeNode* element = tree.insertElement(L"report_row", L"", root, true);
        if (const auto* cells = row.get<SafeArray<BSTR>>())
            for (std::size_t i = 0; i < cells->size() && i < names.size(); ++i)
                tree.insertElement(names[i], (*cells)[i], element, true);
    }
    CStdStr text;
    tree.getXML(text, false);
    xml = text;
    return S_OK;
}

HRESULT CReporter::DumpReportDataToXML(const BSTR& fileName, INT reportType, const wchar_t* headers)
{
    const CRunTimeScope scope(kMethodCategory, L"DumpReportDataToXML()");
    BSTR xml;
    const HRESULT hr = DumpReportDataToXMLBuffer(&xml, reportType);
    if (FAILED(hr))
        return hr;
    std::wstring header = headers ? headers : L"";
    if (!header.empty() && header.back() != L'\n')
        header += L'\n';
    return SaveText(fileName, kirva::WideToAnsi(header) + kirva::WideToUtf8(xml)) ? hr : E_FAIL;
}

// The dialogs come with the desktop program's dialogs, the rest of the report
// output (HTML pages, the event log) with the HTML reports; until then these
// answer E_NOTIMPL.
HRESULT CReporter::CustomizeReport() { return E_NOTIMPL; }
HRESULT CReporter::ManageCustomReports() { return E_NOTIMPL; }
HRESULT CReporter::GenerateHTMLReports(INT, BSTR*, BSTR*) { return E_NOTIMPL; }
HRESULT CReporter::DoWarvelReport(const BSTR&, const BSTR&, const BSTR&, LONG*) { return E_NOTIMPL; }
HRESULT CReporter::WriteEventLog() { return E_NOTIMPL; }
