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
#include "common/util/Folders.h"
#include "platform/com/Com.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kMethodCategory = 2;
constexpr const wchar_t* kSession = L"Reporter Session";
constexpr INT kSitePropertyDynamic = 65;

// Entry and exit of an IReporter method in the trace.
#define REPORTER_METHOD(name) const CRunTimeScope scope(kMethodCategory, L"STDMETHODIMP CReporter::" name L"()")

constexpr const wchar_t* kReportDataRoot = L"KIRVA_report_data";
// The rows a report's data takes from the scanning object in one call.
constexpr LONG kRowsPerCall = 500;
// The pages of a list written at the same time.
constexpr int kPageWriters = 4;

CStdStr XmlText(const CXTree& tree)
{
    CStdStr text;
    tree.getXML(text, false);
    return text;
}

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
    return SaveText(fileName, kirva::WideToAnsi(headers ? headers : L"") + kirva::WideToUtf8(xml))
               ? S_OK
               : HRESULT_FROM_ERRNO(errno);
}

bool CReporter::SaveText(const BSTR& fileName, const std::string& bytes)
{
    // The file is replaced whole, also when it was read-only.
    std::error_code ec;
    std::filesystem::permissions(kirva::WideToUtf8(fileName), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    CFileIO io;
    io.setCreationMode(0666);  // report pages are meant to be served
    if (SaveFileAtomically(io, fileName.c_str(), [&](base_transform_io& out) {
            return out.fwrite_(bytes.data(), 1, bytes.size()) == bytes.size();
        }))
        return true;
    const int error = errno;  // the caller tells why
    CKirvaRunTime::Error(L"could not generate template file %s.", CStdStr(fileName));
    errno = error;
    return false;
}

HRESULT CReporter::DumpReportDataToXMLBuffer(BSTR* xml, INT reportType)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::DumpReportDataToXMLBuffer()");
    if (!xml)
        return E_POINTER;
    CXTree data;
    if (ReportData(reportType, data))
        *xml = XmlText(data);
    return S_OK;
}

bool CReporter::ReportData(int reportType, CXTree& data)
{
    if (FAILED(SelectReport(reportType)))
        return false;
    m_Columns.Dump();
    return ReportDataTree(data, report_types::SectionName(reportType));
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
    CXTree data;
    if (ReportDataTree(data, page && page->isValid() ? L"Page Links, " + page->original() : CStdStr(L"Page Links,")))
        *xml = XmlText(data);
    return S_OK;
}

bool CReporter::ReportDataTree(CXTree& tree, const CStdStr& reportName)
{
    if (FAILED(EnumReset()))
        return false;
    std::vector<CStdStr> names;
    for (const ColumnInfo& column : m_Columns.SelectedColumns())
        names.push_back(ReportColumnName(column.title));
    CXTreeNode* root = tree.addElement(kReportDataRoot, L"", L"", true);
    m_StartupParms.WriteXml(tree, kReportDataRoot);
    tree.insertElement(L"report_name", reportName, root, true);
    INT count = -1;
    KIRVA_VERIFY(SUCCEEDED(NumberOfItemsInReport(&count)));
    tree.insertElement(L"number_of_items", std::to_wstring(count), root, true);
    tree.insertElement(L"site_url", m_StartupParms.start_URI, root, true);
    const auto addRow = [&](const BSTR* cells, std::size_t cellCount) {
        CXTreeNode* element = tree.insertElement(L"report_row", L"", root, true);
        for (std::size_t i = 0; i < cellCount && i < names.size(); ++i)
            tree.insertElement(names[i], cells[i], element, true);
    };
    // An engine in another process gives its rows many at a time; one that
    // cannot, one by one.
    kirva::com::ComPtr<IFieldRows> batches;
    HRESULT hr = m_pFields.as(batches);
    for (VARIANT cells, widths; SUCCEEDED(hr) && (hr = batches->EnumNextRows(kRowsPerCall, &cells, &widths)) == S_OK;) {
        const auto* texts = cells.get<SafeArray<BSTR>>();
        const auto* counts = widths.get<SafeArray<LONG>>();
        if (!texts || !counts)
            return false;
        std::size_t at = 0;
        for (const LONG rowCells : *counts) {
            const std::size_t width =
                std::min(rowCells > 0 ? static_cast<std::size_t>(rowCells) : 0, texts->size() - at);
            addRow(texts->data() + at, width);
            at += width;
        }
    }
    if (hr == S_FALSE)
        return true;
    VARIANT row;
    INT image = 0;
    LONG item = 0;
    while (EnumNext(&row, &image, &item) == S_OK) {
        const auto* cells = row.get<SafeArray<BSTR>>();
        addRow(cells ? cells->data() : nullptr, cells ? cells->size() : 0);
    }
    return true;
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
    return SaveText(fileName, kirva::WideToAnsi(header) + kirva::WideToUtf8(xml)) ? hr : HRESULT_FROM_ERRNO(errno);
}

namespace {
CReporter::DialogUiFactory g_dialogUiFactory = nullptr;
}  // namespace

void CReporter::SetDialogUiFactory(DialogUiFactory factory) { g_dialogUiFactory = factory; }

IReportDialogUi* CReporter::DialogUi(const wchar_t* method)
{
    if (!m_ui && g_dialogUiFactory)
        m_ui = g_dialogUiFactory();
    if (!m_ui)
        CKirvaRunTime::Error(L"%s: this process shows no dialogs", method);
    return m_ui.get();
}

HRESULT CReporter::CustomizeReport()
{
    REPORTER_METHOD(L"CustomizeReport");
    IReportDialogUi* ui = DialogUi(L"CustomizeReport");
    if (!ui)
        return E_NOTIMPL;
    int type = m_nReportType;
    ReportEditorPresenter editor(m_Columns, &m_CustomReports, type, ReportEditorPresenter::kEditLayout, m_iniFile,
                                 *ui);
    if (!ui->RunReportEditor(editor))
        return S_FALSE;
    if (editor.applyToHtml)
        if (const int twin = report_types::HtmlTwin(m_nReportType); twin != 0)
            m_Columns.SaveToIni(report_types::SectionName(twin), m_iniFile);
    StoreSessionInfo();
    KIRVA_VERIFY(m_pFields && SUCCEEDED(m_pFields->UpdateCustomFields2(m_Columns.ToXml())));
    return S_OK;
}

HRESULT CReporter::ManageCustomReports()
{
    REPORTER_METHOD(L"ManageCustomReports");
    IReportDialogUi* ui = DialogUi(L"ManageCustomReports");
    if (!ui)
        return E_NOTIMPL;
    int type = m_nReportType;
    CustomReportsPresenter dialog(m_CustomReports, m_Columns, type, m_iniFile, *ui);
    const bool view = ui->RunCustomReports(dialog);
    m_Columns.Dump();
    KIRVA_VERIFY(m_pFields && SUCCEEDED(m_pFields->UpdateCustomFields2(m_Columns.ToXml())));
    if (view && report_types::IsCustom(type)) {
        SetReport(type);
        KIRVA_VERIFY(m_pFields && SUCCEEDED(m_pFields->SelectReport(RuleType(type))));
        return S_OK;
    }
    if (report_types::IsCustom(m_nReportType) &&
        m_CustomReports.GetDefinition(m_nReportType).baseReportType == report_types::kNoDefinition) {
        m_nReportType = report_types::kHtmlPages;
        kirva::profile::WritePrivateProfileString(kSession, L"LastReport", L"3", m_iniFile);
    }
    return view ? S_OK : S_FALSE;
}

namespace {

namespace hr_ = html_reports;

constexpr DWORD kCatXmlDump = 20;
constexpr DWORD kCatReportPaths = 22;
constexpr DWORD kCatCopy = 3;
constexpr std::size_t kMaxRootPath = 260;

// Shared by every Reporter of the process: the first run, and the first after
// a scan of another start URI, take the scan's own settings; once the user has
// confirmed the dialog, runs for that site take Reports.ini.
bool g_haveStartUri = false;
CStdStr g_rememberedStartUri;
bool g_useScanSettings = true;

// The eight list flags as the templates receive them.
struct FlagParameter
{
    const wchar_t* name;
    int HTMLReportSettings::*flag;
};
constexpr FlagParameter kFlagParameters[] = {
    {L"broken_links", &HTMLReportSettings::BrokenLinks},
    {L"pgswbroken_links", &HTMLReportSettings::PagesWithBrokenLinks},
    {L"broken_anchors", &HTMLReportSettings::BrokenAnchors},
    {L"pgswbroken_anchors", &HTMLReportSettings::PagesWithBrokenAnchors},
    {L"sentrels", &HTMLReportSettings::FaileSentrels},
    {L"slowpages", &HTMLReportSettings::SlowPages},
    {L"permmoved", &HTMLReportSettings::PermanentlyMovedPages},
    {L"orphans", &HTMLReportSettings::OrphanedFiles},
};

}  // namespace

// One paged problem list: its report type, flag, generator name (for the
// failure record), template and page name, scope name and the count it keeps.
struct CReporter::PagedList
{
    int type;
    int HTMLReportSettings::*flag;
    const wchar_t* generator;
    const wchar_t* name;
    const wchar_t* scope;
    LONG StandardReportCounts::*count;
};

namespace {
using Counts = CReporter::StandardReportCounts;
}

// A list's report data document cut into pages: a page's document holds the
// list's settings, title, row count and address and the rows of that page
// only, so that a page costs its own rows, not the whole list's.
class CReporter::ReportDataPages
{
public:
    explicit ReportDataPages(const CXTree& data)
        : m_data(data)
    {
        const CXTreeNode* top = data.root() ? data.root()->firstChild() : nullptr;
        CXTreeNode* root = m_header.addElement(kReportDataRoot, L"", L"", true);
        for (const CXTreeNode* node = top ? top->firstChild() : nullptr; node; node = node->nextSibling()) {
            if (node->isNamed(L"report_row"))
                m_rows.push_back(node);
            else
                data.copySubtreeInto(node, m_header, root, true);
        }
    }
    // The document of the rows from first (counted from 0), count of them.
    CStdStr Page(std::size_t first, std::size_t count) const
    {
        CXTree page(m_header);
        CXTreeNode* root = page.root()->firstChild();
        for (std::size_t i = first; i < m_rows.size() && i - first < count; ++i)
            m_data.copySubtreeInto(m_rows[i], page, root, true);
        return XmlText(page);
    }

private:
    const CXTree& m_data;
    CXTree m_header;
    std::vector<const CXTreeNode*> m_rows;
};

// The order in which a run writes the lists.
static const CReporter::PagedList kPagedLists[] = {
    {33, &HTMLReportSettings::BrokenLinks, L"GenerateBrokenLinksReport", L"broken_links", L"GenerateBrokenLinksReport()",
     nullptr},
    {34, &HTMLReportSettings::PagesWithBrokenLinks, L"GeneratePWBrokenLinksReport", L"pgswbroken_links",
     L"GeneratePWBrokenLinksReport()", nullptr},
    {35, &HTMLReportSettings::BrokenAnchors, L"GenerateBrokenAnchorsReport", L"broken_anchors",
     L"CReporter::GenerateBrokenAnchorsReport()", nullptr},
    {36, &HTMLReportSettings::PagesWithBrokenAnchors, L"GeneratePWBrokenAnchorsReport", L"pgswbroken_anchors",
     L"CReporter::GeneratePWBrokenAnchorsReport()", nullptr},
    {38, &HTMLReportSettings::FaileSentrels, L"GenerateSentrelsReport", L"sentrels", L"GenerateSentrelsReport()",
     &Counts::pagesWithFailedSentrels},
    {40, &HTMLReportSettings::OrphanedFiles, L"GenerateOrphansReport", L"orphans", L"GenerateOrphansReport()",
     &Counts::orphans},
    {39, &HTMLReportSettings::PermanentlyMovedPages, L"GeneratePermMovedReport", L"permmoved",
     L"GeneratePermMovedReport()", &Counts::permMoved},
    {37, &HTMLReportSettings::SlowPages, L"GenerateSlowPagesReport", L"slowpages", L"GenerateSlowPagesReport()",
     &Counts::slowPages},
};

HRESULT CReporter::GenerateHTMLReports(INT method, BSTR* templatePath, BSTR* rootFile)
{
    REPORTER_METHOD(L"GenerateHTMLReports");
    HTMLReportSettings settings;
    if (!g_haveStartUri) {
        g_rememberedStartUri = m_StartupParms.start_URI;
        g_haveStartUri = true;
    }
    if (method == 2) {
        settings.FromStartupParms(m_iniFile, m_StartupParms);
    } else {
        if (m_StartupParms.start_URI != g_rememberedStartUri) {
            g_useScanSettings = true;
            g_rememberedStartUri = m_StartupParms.start_URI;
        }
        if (g_useScanSettings)
            settings.FromStartupParms(m_iniFile, m_StartupParms);
        else
            settings.Load(m_iniFile);
    }
    if (method == 0) {
        IReportDialogUi* ui = DialogUi(L"GenerateHTMLReports");
        if (!ui)
            return E_NOTIMPL;
        const CStdStr shown = m_Columns.ToXml();
        HtmlReportsPresenter dialog(settings, m_StartupParms.home_page_type == 1, m_Columns, m_iniFile, *ui);
        const bool confirmed = ui->RunHtmlReports(dialog);
        // "Customize" leaves the last HTML list's layout in the live set; the
        // current report takes its own again before anything stores it.
        if (m_Columns.ToXml() != shown)
            SetColumnsForCurrentReport();
        if (!confirmed)
            return S_FALSE;
        g_useScanSettings = false;
        settings.Store(m_iniFile);
        KIRVA_VERIFY(m_pFields && SUCCEEDED(m_pFields->UpdateCustomFields2(m_Columns.ToXml())));
    }

    int previousType = m_nReportType;
    if (previousType >= 33 && previousType <= 39) {
        SelectReport(report_types::kHtmlPages);
        previousType = report_types::kHtmlPages;
    }
    if (templatePath && !templatePath->empty())
        settings.PathToTemplates = *templatePath;
    CKirvaRunTime::Trace(kCatReportPaths, L"Template path: %s\nSettings Template path: %s",
                         CStdStr(templatePath ? *templatePath : BSTR()), settings.PathToTemplates);

    CStdStr root = rootFile ? CStdStr(*rootFile) : CStdStr();
    if (const std::size_t slash = root.find_last_of(L"/\\"); slash != std::wstring::npos)
        root.erase(0, slash + 1);
    if (root.empty())
        root = L"summary.html";
    if (const HRESULT written = GenerateStandardReports(settings, root); FAILED(written)) {
        // A set that could not be written whole names no root page.
        SelectReport(previousType);
        return written;
    }
    if (rootFile)
        *rootFile = hr_::BuildPath(false, kMaxRootPath, {settings.PathToReport, root}).value_or(CStdStr());
    SelectReport(previousType);
    return S_OK;
}

HRESULT CReporter::CreateEmitter()
{
    return m_pEmitter ? S_OK : kirva::com::CreateInstance(xmlemitter_identity::kClassId, CLSCTX_ALL, m_pEmitter);
}

void CReporter::WriteFailed(int error)
{
    int none = 0;
    if (m_writeError.compare_exchange_strong(none, error != 0 ? error : EIO))
        CKirvaRunTime::Error(L"The report set is not written whole: %s", CKirvaRunTime::ErrorText(m_writeError.load()));
}

HRESULT CReporter::GenerateStandardReports(const HTMLReportSettings& settings, const CStdStr& rootFile)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::GenerateStandardReports()");
    if (FAILED(CreateEmitter())) {
        CKirvaRunTime::Error(L"CReporter::GenerateStandardReports() - CoCreateInstance of XMLEmitter failed.");
        return S_OK;
    }
    m_writeError = 0;
    const auto failure = [this] {
        m_pEmitter = nullptr;
        return HRESULT_FROM_ERRNO(m_writeError.load());
    };
    CopyReportImages(settings);
    if (WritesFailed())
        return failure();
    DeleteOldReportPages(settings);

    StandardReportCounts counts;
    // The first page of the broken links, which the summary names.
    CStdStr brokenLinks;
    for (const PagedList& list : kPagedLists) {
        if (!(settings.*list.flag))
            continue;
        CXTree data;
        if (ReportData(list.type, data)) {
            const ReportDataPages pages(data);
            GeneratePagedList(list, settings, rootFile, pages);
            if (WritesFailed())
                return failure();
            if (list.type == 33)
                brokenLinks = pages.Page(0, settings.RowsPerPage());
        }
        if (!list.count)
            continue;
        // The failed rules list counts pages with failed global rules, which
        // the site counts hold; the others count their rows.
        if (list.type == 38) {
            TSiteCounts site;
            if (m_pFields && SUCCEEDED(m_pFields->GetSiteCounts(&site)))
                counts.*list.count = static_cast<LONG>(site.m_pages_with_failed_global_Sentrels);
        } else {
            INT rows = 0;
            if (SUCCEEDED(NumberOfItemsInReport(&rows)))
                counts.*list.count = rows;
        }
    }

    BSTR properties;
    if (SUCCEEDED(DumpSitePropertiesToXMLBuffer(&properties)) && SUCCEEDED(m_pEmitter->LoadXMLData(properties))) {
        // The summary's template reads the broken links from a data file
        // beside the pages, there only while the summary is made.
        const CStdStr brokenLinksFile = hr_::CombinePath(settings.PathToReport, L"broken_links.xml");
        const bool haveFile = !brokenLinks.empty() && SaveText(brokenLinksFile, kirva::WideToUtf8(brokenLinks));
        if (!brokenLinks.empty() && !haveFile)
            WriteFailed(errno);
        if (!WritesFailed())
            GenerateSummaryReport(settings, rootFile, counts, haveFile ? brokenLinksFile : CStdStr());
        if (haveFile) {
            std::error_code ec;
            std::filesystem::remove(kirva::WideToUtf8(brokenLinksFile), ec);
        }
        if (!WritesFailed())
            GenerateProblemsReport(settings, rootFile, counts);
        if (!WritesFailed())
            GenerateSiteStatsReport(settings, rootFile);
        if (WritesFailed())
            return failure();
    }
    m_pEmitter = nullptr;
    return S_OK;
}

void CReporter::AddFlagParameters(IXMLEmitter& emitter, const HTMLReportSettings& settings)
{
    for (const FlagParameter& p : kFlagParameters)
        emitter.AddXSLParameter(p.name, VARIANT(LONG(settings.*p.flag)));
}

void CReporter::AddCountParameters(const StandardReportCounts& counts)
{
    m_pEmitter->AddXSLParameter(L"num_orphans", VARIANT(counts.orphans));
    m_pEmitter->AddXSLParameter(L"num_permmoved", VARIANT(counts.permMoved));
    m_pEmitter->AddXSLParameter(L"num_slowpages", VARIANT(counts.slowPages));
}

bool CReporter::TransformPage(IXMLEmitter& emitter, const CStdStr& path, const wchar_t* failure)
{
    const HRESULT hr = emitter.TransformToFile(path);
    if (SUCCEEDED(hr))
        return true;
    CKirvaRunTime::Error(L"%s", CStdStr(failure));
    // A page that was made but could not be written ends the set.
    if (const int error = ErrnoOfHresult(hr))
        WriteFailed(error);
    return false;
}

void CReporter::GeneratePagedList(const PagedList& list, const HTMLReportSettings& settings, const CStdStr& rootFile,
                                  const ReportDataPages& data)
{
    const CRunTimeScope scope(kMethodCategory, list.scope);
    const CStdStr name = list.name;
    const VARIANT styleSheet(BSTR(hr_::CombinePath(settings.PathToTemplates, name + L".xsl")));
    if (FAILED(m_pEmitter->LoadXSLFile(styleSheet)))
        return;
    const CStdStr time = hr_::TimeText();
    INT rows = 0;
    NumberOfItemsInReport(&rows);
    const int perPage = settings.RowsPerPage();
    const int pages = rows > 0 ? rows / perPage + (rows % perPage ? 1 : 0) : 1;
    // The pages are written side by side, each by an emitter of its own: a
    // page is a file synced before it takes its place, and a busy disk makes
    // the syncs one after another most of a long list's time.
    std::vector<kirva::com::ComPtr<IXMLEmitter>> emitters{m_pEmitter};
    while (emitters.size() < static_cast<std::size_t>(std::min(pages, kPageWriters))) {
        kirva::com::ComPtr<IXMLEmitter> emitter;
        if (FAILED(kirva::com::CreateInstance(xmlemitter_identity::kClassId, CLSCTX_ALL, emitter)) ||
            FAILED(emitter->LoadXSLFile(styleSheet)))
            break;
        emitters.push_back(std::move(emitter));
    }
    for (const auto& emitter : emitters) {
        AddFlagParameters(*emitter, settings);
        emitter->AddXSLParameter(L"current_time_date", VARIANT(BSTR(time)));
        emitter->AddXSLParameter(L"root_report", VARIANT(BSTR(rootFile)));
        emitter->AddXSLParameter(L"num_entries", VARIANT(LONG(perPage)));
        emitter->AddXSLParameter(L"total_num_pages", VARIANT(LONG(pages)));
    }
    const CStdStr firstPage = hr_::CombinePath(settings.PathToReport, name + L".html");
    const CStdStr failure = L"CReporter::" + CStdStr(list.generator) + L"() - failed to generate report";
    std::atomic<int> nextPage{1};
    std::mutex dataLock;  // the rows' document is read by one page at a time
    const auto write = [&](IXMLEmitter& emitter) {
        for (int page; !WritesFailed() && (page = nextPage++) <= pages;) {
            const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(perPage);
            CStdStr text;
            {
                const std::lock_guard lock(dataLock);
                text = data.Page(first, static_cast<std::size_t>(perPage));
            }
            emitter.AddXSLParameter(L"page_number", VARIANT(LONG(page)));
            if (FAILED(emitter.LoadXMLData(text)))
                CKirvaRunTime::Error(L"%s", failure);
            else
                TransformPage(emitter, hr_::PagePath(firstPage, page), failure.c_str());
        }
    };
    std::vector<std::jthread> writers;
    for (std::size_t i = 1; i < emitters.size(); ++i)
        writers.emplace_back(write, std::ref(*emitters[i]));
    write(*m_pEmitter);
}

void CReporter::GenerateSummaryReport(const HTMLReportSettings& settings, const CStdStr& rootFile,
                                      const StandardReportCounts& counts, const CStdStr& brokenLinks)
{
    const CRunTimeScope scope(kMethodCategory, L"GenerateSummaryReport()");
    if (FAILED(m_pEmitter->LoadXSLFile(VARIANT(BSTR(hr_::CombinePath(settings.PathToTemplates, L"summary.xsl"))))))
        return;
    const CStdStr time = hr_::TimeText();
    AddCountParameters(counts);
    AddFlagParameters(*m_pEmitter, settings);
    m_pEmitter->AddXSLParameter(L"current_time_date", VARIANT(BSTR(time)));
    m_pEmitter->AddXSLParameter(L"PagesWFailedSentrels", VARIANT(counts.pagesWithFailedSentrels));
    if (!brokenLinks.empty())
        m_pEmitter->AddXSLParameter(L"broken_links_data", VARIANT(BSTR(brokenLinks)));
    TransformPage(*m_pEmitter, hr_::CombinePath(settings.PathToReport, rootFile),
                  L"CReporter::GenerateSummaryReport() - failed to generate report.");
}

void CReporter::GenerateProblemsReport(const HTMLReportSettings& settings, const CStdStr& rootFile,
                                       const StandardReportCounts& counts)
{
    const CRunTimeScope scope(kMethodCategory, L"GenerateProblemsReport()");
    if (FAILED(m_pEmitter->LoadXSLFile(VARIANT(BSTR(hr_::CombinePath(settings.PathToTemplates, L"problems.xsl"))))))
        return;
    const CStdStr time = hr_::TimeText();
    AddCountParameters(counts);
    AddFlagParameters(*m_pEmitter, settings);
    m_pEmitter->AddXSLParameter(L"current_time_date", VARIANT(BSTR(time)));
    m_pEmitter->AddXSLParameter(L"root_report", VARIANT(BSTR(rootFile)));
    TransformPage(*m_pEmitter, hr_::CombinePath(settings.PathToReport, L"problems.html"),
                  L"CReporter::GenerateProblemsReport() - failed to generate report.");
}

void CReporter::GenerateSiteStatsReport(const HTMLReportSettings& settings, const CStdStr& rootFile)
{
    const CRunTimeScope scope(kMethodCategory, L"GenerateSiteStatsReport()");
    if (FAILED(m_pEmitter->LoadXSLFile(VARIANT(BSTR(hr_::CombinePath(settings.PathToTemplates, L"sitestats.xsl"))))))
        return;
    const CStdStr time = hr_::TimeText();
    m_pEmitter->AddXSLParameter(L"root_report", VARIANT(BSTR(rootFile)));
    m_pEmitter->AddXSLParameter(L"current_time_date", VARIANT(BSTR(time)));
    TransformPage(*m_pEmitter, hr_::CombinePath(settings.PathToReport, L"sitestats.html"),
                  L"CReporter::GenerateSiteStatsReport() - failed to generate report.");
}

void CReporter::CopyReportImages(const HTMLReportSettings& settings)
{
    namespace fs = std::filesystem;
    const CStdStr reportImages = hr_::CombinePath(settings.PathToReport, L"Images");
    CKirvaRunTime::Trace(kCatReportPaths, L"Path to report images: %s", reportImages);
    const CStdStr templateImages = hr_::CombinePath(settings.PathToTemplates, L"Images");
    CKirvaRunTime::Trace(kCatReportPaths, L"Path to template images: %s", templateImages);
    if (!CreateFolderPath(reportImages, false, kServedFolderMode)) {
        WriteFailed(errno);
        return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(kirva::WideToUtf8(templateImages), ec), end; !ec && it != end; it.increment(ec)) {
        const CStdStr name = kirva::AnsiToWide(it->path().filename().string());
        const CStdStr source = hr_::CombinePath(templateImages, name);
        const CStdStr target = hr_::CombinePath(reportImages, name);
        CKirvaRunTime::Trace(kCatReportPaths, L"strSourceImage == %s\nstrTargetImage == %s", source, target);
        std::error_code copyError;
        if (fs::copy_file(kirva::WideToUtf8(source), kirva::WideToUtf8(target), fs::copy_options::none, copyError))
            continue;
        CKirvaRunTime::Warning(kCatCopy, L"Failed to copy\n%s\nto\n%s", source, target);
        // An image already there stays; one that cannot be written fails the set.
        if (copyError && copyError != std::errc::file_exists) {
            WriteFailed(copyError.value());
            return;
        }
    }
}

void CReporter::DeleteOldReportPages(const HTMLReportSettings& settings)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> pages;
    for (fs::directory_iterator it(kirva::WideToUtf8(settings.PathToReport), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().extension() == ".html" && !it->is_directory())
            pages.push_back(it->path());
    for (const fs::path& page : pages)
        if (!fs::remove(page, ec))
            return;
}

bool CReporter::PrepareReportFolders(HTMLReportSettings& settings)
{
    if (!hr_::IsAddress(settings.PathToReport) && !CreateFolderPath(settings.PathToReport, true, kServedFolderMode))
        return false;
    settings.PathToTemplates = hr_::WithTrailingSeparator(settings.PathToTemplates);
    if (!hr_::IsAddress(settings.PathToTemplates) && !CreateFolderPath(settings.PathToTemplates, false, kServedFolderMode))
        return false;
    settings.PathToImages = hr_::WithTrailingSeparator(settings.PathToImages);
    return hr_::IsAddress(settings.PathToImages) || CreateFolderPath(settings.PathToImages, false, kServedFolderMode);
}

HRESULT CReporter::DoWarvelReport(const BSTR& templatePath, const BSTR& target, const BSTR& imagesUrl,
                                  LONG* pagesWithErrors)
{
    REPORTER_METHOD(L"DoWarvelReport");
    HTMLReportSettings settings;
    settings.PermanentlyMovedPages = 0;
    settings.OrphanedFiles = 0;
    settings.PathToImages = imagesUrl;
    settings.PathToTemplates = templatePath;
    settings.PathToReport = target;
    if (!PrepareReportFolders(settings))
        return E_FAIL;
    return GenerateWarvelReports(settings, pagesWithErrors) ? S_OK : E_FAIL;
}

bool CReporter::GenerateWarvelReports(const HTMLReportSettings& settings, LONG* pagesWithErrors)
{
    const CRunTimeScope scope(kMethodCategory, L"CReporter::GenerateWarvelReports()");
    if (const HRESULT hr = CreateEmitter(); FAILED(hr)) {
        CKirvaRunTime::Trace(kCatXmlDump, L"CReporter::GenerateWarvelReports() - CoCreateInstance failed.  HR = %x",
                             static_cast<DWORD>(hr));
        return false;
    }
    struct WarvelList
    {
        int HTMLReportSettings::*flag;
        const wchar_t* file;
        int type;
        const wchar_t* parameter;
        const wchar_t* failure;
    };
    static const WarvelList kLists[] = {
        {&HTMLReportSettings::BrokenLinks, L"broken_links.xml", 33, L"broken_links",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLBrokenLinks)."},
        {&HTMLReportSettings::PagesWithBrokenLinks, L"pgswbroken_links.xml", 34, L"pgswbroken_links",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLPagesWithBL)."},
        {&HTMLReportSettings::BrokenAnchors, L"broken_anchors.xml", 35, L"broken_anchors",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLBrokenAnchors)."},
        {&HTMLReportSettings::PagesWithBrokenAnchors, L"pgswbroken_anchors.xml", 36, L"pgswbroken_anchors",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLPagesWithBA)."},
        {&HTMLReportSettings::SlowPages, L"slowpages.xml", 37, L"slowpages",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLSlowPages)."},
        {&HTMLReportSettings::FaileSentrels, L"sentrels.xml", 38, L"failed_rules",
         L"CReporter::GenerateWarvelReports() - xml dump failed (kHTMLFailedRules)."},
    };

    // The list files lie beside the target page and only while it is made.
    std::vector<CStdStr> written;
    const CStdStr folder = hr_::FolderPart(settings.PathToReport);
    const auto run = [&] {
        if (FAILED(m_pEmitter->LoadXSLFile(VARIANT(BSTR(hr_::CombinePath(settings.PathToTemplates, L"warvel.xsl"))))))
            return false;
        for (const WarvelList& list : kLists) {
            if (!(settings.*list.flag))
                continue;
            const CStdStr file = folder + list.file;
            if (FAILED(DumpReportDataToXML(file, list.type, nullptr))) {
                CKirvaRunTime::Trace(kCatXmlDump, L"%s", CStdStr(list.failure));
                return false;
            }
            written.push_back(file);
            if (list.type == 34 || list.type == 37) {
                INT rows = 0;
                NumberOfItemsInReport(&rows);
                if (list.type == 34 && pagesWithErrors)
                    *pagesWithErrors = rows;
                if (list.type == 37)
                    m_pEmitter->AddXSLParameter(L"num_slowpages", VARIANT(LONG(rows)));
            }
            m_pEmitter->AddXSLParameter(list.parameter, VARIANT(BSTR(file)));
        }
        BSTR properties;
        if (FAILED(DumpSitePropertiesToXMLBuffer(&properties)) || FAILED(m_pEmitter->LoadXMLData(properties)))
            return false;
        m_pEmitter->AddXSLParameter(L"current_time_date", VARIANT(BSTR(hr_::TimeText())));
        m_pEmitter->AddXSLParameter(L"images", VARIANT(BSTR(settings.PathToImages)));
        return SUCCEEDED(m_pEmitter->TransformToFile(settings.PathToReport));
    };
    const bool done = run();
    std::error_code ec;
    for (const CStdStr& file : written)
        std::filesystem::remove(kirva::WideToUtf8(file), ec);
    m_pEmitter = nullptr;
    return done;
}

HRESULT CReporter::WriteEventLog()
{
    REPORTER_METHOD(L"WriteEventLog");
    if (!m_eventLog || !m_eventLog->RegisterSource(L"KIRVAVantrel7")) {
        CKirvaRunTime::Error(L"Failed to register the KIRVA Vantrel Event source.\nFailed to write to event log.");
        return S_OK;
    }
    const CStartupParms& p = m_StartupParms;
    const struct
    {
        int id;
        EventLogType type;
        int first;
        int second;  // 0: none
        bool considered;
    } events[] = {
        {256, EventLogType::Information, 23, 0, p.display_slow_pages != 0},
        {257, EventLogType::Error, 16, 17,
         p.display_broken_internal || p.display_broken_external || p.display_pages_with_broken},
        {258, EventLogType::Warning, 20, 19, p.display_broken_anchors || p.display_pages_with_broken_anchors},
        {259, EventLogType::Warning, 22, 0, p.display_moved_pages != 0},
        {260, EventLogType::Error, 21, 0, p.display_assertions != 0},
        {261, EventLogType::Warning, 24, 0, p.display_orphans != 0},
    };
    const auto rowCount = [&](int type) {
        INT rows = 0;
        if (FAILED(SelectReport(type)) || FAILED(NumberOfItemsInReport(&rows)))
            rows = 0;
        return rows;
    };
    for (const auto& event : events) {
        if (!event.considered)
            continue;
        const INT first = rowCount(event.first);
        const INT second = event.second ? rowCount(event.second) : 0;
        if (first == 0 && second == 0)
            continue;
        m_eventLog->ReportEvent(event.type, 0, event.id,
                                {p.start_URI, std::to_wstring(first),
                                 event.second ? CStdStr(std::to_wstring(second)) : CStdStr()});
    }
    m_eventLog->DeregisterSource();
    return S_OK;
}
