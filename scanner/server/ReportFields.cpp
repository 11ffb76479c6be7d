// The engine object's report lists (IFields2): the column model and its
// custom fields, the selected report of the scan's report data and its rows
// and per-node lists, and the site counts.
#include "common/runtime/KirvaRunTime.h"
#include "common/util/DateTime.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/KirvaScanner.h"
#include "scanner/server/ReportColumns.h"
#include "scanner/store/DataStore.h"

#include <cstddef>
#include <cstring>
#include <iterator>

using vt_reports::CVantrelReports;

// The site counts keep the record's layout of 824 bytes.
static_assert(sizeof(TSiteCounts) == 824);
static_assert(offsetof(TSiteCounts, m_scan_start_time) == 88 && offsetof(TSiteCounts, m_server_type) == 120 &&
              offsetof(TSiteCounts, m_kinds) == 380 && offsetof(TSiteCounts, m_status_string) == 564);

namespace {

constexpr DWORD kFieldsCategory = 0x2;  // G-02
constexpr LONG kNoField = ColumnInfo::kNoField;
constexpr int kMaxColumns = 68;

SafeArray<BSTR> Texts(std::vector<CStdStr> texts) { return SafeArray<BSTR>(texts.begin(), texts.end()); }

// The ids of an EnumReset argument; false when it holds no array of ids.
bool FieldIds(const VARIANT& fields, std::vector<LONG>& ids)
{
    const auto* array = fields.get<SafeArray<LONG>>();
    if (!array)
        return false;
    ids = *array;
    return true;
}

// A narrow text of at most 259 characters and its terminating zero.
void CopyNarrow(const CStdStr& text, std::array<char, 260>& out)
{
    const std::string narrow = kirva::WideToAnsi(text);
    const std::size_t length = std::min(narrow.size(), out.size() - 1);
    std::memcpy(out.data(), narrow.data(), length);
    out[length] = '\0';
}

double AutomationDate(const ScanTimeStamp& stamp)
{
    return TDateTime().setTime64(stamp.time).asVariantTime() + stamp.millitm / 86400000.0;
}

}  // namespace

HRESULT CReportFields::Fields(VARIANT* titles, VARIANT* alignments, VARIANT* ids)
{
    if (!titles || !alignments || !ids)
        return E_POINTER;
    CRunTimeScope scope(kFieldsCategory, L"Fields");
    std::lock_guard guard(ColumnModelLock());
    ColumnInfoArray& shared = GetColumnInfoArray();
    // A layout in the file stands; without one the client sees the order of its own last reset.
    const bool fromFile = shared.load(kCustomFieldsSection, CustomFieldsFile());
    const ColumnInfoArray model = fromFile ? shared : clientModel();
    SafeArray<BSTR> titleList;
    SafeArray<LONG> alignmentList, idList;
    // Element i is the column at position i; a position that a hand-made
    // file left free gives an empty column.
    for (int position = 0; position < static_cast<int>(model.Size()); ++position) {
        const ColumnInfo* column = model.GetColumn(model.GetIdAtPosition(position));
        titleList.push_back(column ? column->title : CStdStr());
        alignmentList.push_back(column ? column->align : 0);
        idList.push_back(column ? column->id : kNoField);
    }
    *titles = std::move(titleList);
    *alignments = std::move(alignmentList);
    *ids = std::move(idList);
    return S_OK;
}

HRESULT CReportFields::SelectReport(INT reportType)
{
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    reports->QueryNodes(reportType, kNoField, kNoField, L"", vt_reports::kSortAscending, m_id);
    return S_OK;
}

HRESULT CReportFields::EnumReset(const VARIANT& fields)
{
    std::vector<LONG> ids;
    if (!FieldIds(fields, ids))
        return E_INVALIDARG;
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    // The client's columns come from a copy: another client's reset never
    // moves or hides them.
    ColumnInfoArray model;
    {
        std::lock_guard guard(ColumnModelLock());
        m_shownIds = ids;
        m_reset = true;
        model = clientModel();
    }
    reports->setColumns(ShownColumns(model), m_id);
    reports->resetEnumeration(0, m_id);
    return S_OK;
}

HRESULT CReportFields::EnumNext(VARIANT* row, INT* imageIndex, LONG* itemData)
{
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    std::vector<CStdStr> texts;
    LONG image = 0;
    if (!reports->enumNext(&texts, image, m_id))
        return S_FALSE;
    if (row)
        *row = Texts(std::move(texts));
    if (imageIndex)
        *imageIndex = image;
    if (itemData)
        *itemData = 0;
    return S_OK;
}

HRESULT CReportFields::EnumNextRows(LONG maxRows, VARIANT* cells, VARIANT* widths)
{
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    std::vector<CStdStr> all;
    std::vector<LONG> counts;
    std::vector<CStdStr> texts;
    LONG image = 0;
    for (LONG n = 0; n < maxRows && reports->enumNext(&texts, image, m_id); ++n) {
        counts.push_back(static_cast<LONG>(texts.size()));
        std::move(texts.begin(), texts.end(), std::back_inserter(all));
        texts.clear();
    }
    if (cells)
        *cells = Texts(std::move(all));
    if (widths)
        *widths = SafeArray<LONG>(counts.begin(), counts.end());
    return counts.empty() ? S_FALSE : S_OK;
}

HRESULT CReportFields::NumberOfItemsReported(INT* count)
{
    if (!count)
        return E_POINTER;
    CVantrelReports* reports = siteReports();
    *count = reports ? reports->getNodeCount(m_id) : 0;
    return S_OK;
}

HRESULT CReportFields::UpdateCustomFields(const VARIANT&) { return E_NOTIMPL; }
HRESULT CReportFields::RetrieveCustomFields(VARIANT*) { return E_NOTIMPL; }

HRESULT CReportFields::SortAndFilter(INT sortField, INT filterField, const BSTR& filterValue, LONG flag)
{
    CRunTimeScope scope(kFieldsCategory, L"SortAndFilter");
    try {
        if (CVantrelReports* reports = siteReports())
            reports->sortAndFilter(sortField, filterField, filterValue.c_str(), flag, m_id);
    } catch (...) {
        // A client's sort or filter never ends its connection.
    }
    return S_OK;
}

HRESULT CReportFields::SelectReport2(INT reportType, INT sortField, INT filterField, const BSTR& filterValue,
                                     LONG flag)
{
    try {
        if (CVantrelReports* reports = siteReports())
            reports->QueryNodes(reportType, sortField, filterField, filterValue.c_str(), flag, m_id);
    } catch (...) {
        // As SortAndFilter.
    }
    return S_OK;
}

HRESULT CReportFields::GetIDFromFieldTitle(const BSTR& title, INT* fieldId)
{
    if (!fieldId)
        return E_POINTER;
    std::lock_guard guard(ColumnModelLock());
    *fieldId = GetColumnInfoArray().GetIdByTitle(title);
    return S_OK;
}

HRESULT CReportFields::AddCustomField(const BSTR& title, INT* fieldId)
{
    if (!fieldId)
        return E_POINTER;
    std::lock_guard guard(ColumnModelLock());
    ColumnInfoArray& model = GetColumnInfoArray();
    if (model.Size() >= kMaxColumns)
        return E_FAIL;
    ColumnInfo column;
    column.title = title;
    column.hidden = true;
    // A title the model holds already is refused (and logged) as add refuses it.
    if (model.GetIdByTitle(title) != kNoField) {
        model.add(column);
        *fieldId = kNoField;
        return S_OK;
    }
    *fieldId = model.AddCustomField(column);
    return S_OK;
}

HRESULT CReportFields::EnumResetList()
{
    if (CVantrelReports* reports = siteReports())
        reports->resetEnumeration(0, m_id);
    return S_OK;
}

HRESULT CReportFields::GetListFromNextNode(INT listId, VARIANT* row)
{
    if (!row)
        return E_POINTER;
    std::vector<CStdStr> texts;
    if (CVantrelReports* reports = siteReports()) {
        if (listId == 0)
            reports->getOutboundKeys(texts, m_id);
        else if (listId == 1)
            reports->getInboundKeys(texts, m_id);
        else if (listId == 2)
            reports->getContainedKeys(texts, m_id);
    }
    *row = Texts(std::move(texts));
    return S_OK;
}

HRESULT CReportFields::GetAnchoredListFromNextNode(INT listId, VARIANT* tags, VARIANT* labels, VARIANT* states,
                                                   VARIANT* pages)
{
    if (!tags || !labels || !states || !pages)
        return E_POINTER;
    std::vector<CStdStr> tagList, labelList, stateList, pageList;
    if (CVantrelReports* reports = siteReports(); reports && listId == 0)
        reports->getAnchoredLinks(tagList, labelList, stateList, pageList, m_id);
    *tags = Texts(std::move(tagList));
    *labels = Texts(std::move(labelList));
    *states = Texts(std::move(stateList));
    *pages = Texts(std::move(pageList));
    return S_OK;
}

HRESULT CReportFields::GetMetaDataListFromNextNode(VARIANT* names, VARIANT* contents)
{
    if (!names || !contents)
        return E_POINTER;
    CRunTimeScope scope(kFieldsCategory, L"CRovIvirovi::GetMetaDataListFromNextNode()");
    std::vector<CStdStr> nameList, contentList;
    if (CVantrelReports* reports = siteReports())
        reports->getMetaData(nameList, contentList, m_id);
    *names = Texts(std::move(nameList));
    *contents = Texts(std::move(contentList));
    return S_OK;
}

HRESULT CReportFields::EnumResetTo(const VARIANT& fields, LONG index)
{
    const HRESULT hr = EnumReset(fields);
    if (SUCCEEDED(hr))
        siteReports()->resetEnumeration(index, m_id);
    return hr;
}

HRESULT CReportFields::SearchSortedNodesCollection(const BSTR& uriKey, LONG* index)
{
    if (!index)
        return E_POINTER;
    CVantrelReports* reports = siteReports();
    *index = reports ? reports->findNodeIndex(uriKey, m_id) : -1;
    return S_OK;
}

HRESULT CReportFields::GetSiteCounts(TSiteCounts* counts)
{
    if (!counts)
        return E_POINTER;
    *counts = TSiteCounts();
    SiteProperties site;
    if (!m_scanner.m_engine.getDataStore()->loadSiteProperties(site))
        return S_OK;
    counts->m_internal = site.internal_links;
    counts->m_external = site.external_links;
    counts->m_all_files = site.internal_links + site.external_links;
    counts->m_failed_assertions = site.failed_assertions;
    counts->m_pages_with_failed_global_Sentrels = site.pages_with_failed_sentrels;
    counts->m_broken_internal = site.broken_internal;
    counts->m_broken_external = site.broken_external;
    counts->m_broken_links = site.broken_links;
    counts->m_broken_anchors = site.broken_anchors;
    counts->m_pages_with_broken_links = site.pages_with_broken_links;
    counts->m_pages_with_broken_anchors = site.pages_with_broken_anchors;
    counts->m_not_verified = site.not_verified;
    counts->m_pages_with_forms = site.pages_with_forms;
    counts->m_pages_with_frames = site.pages_with_frames;
    counts->m_pages_with_java = site.pages_with_java;
    counts->m_pages_with_java_script = site.pages_with_java_script;
    counts->m_pages_with_vbscript = site.pages_with_vbscript;
    counts->m_pages_with_activex = site.pages_with_activex;
    counts->m_scan_start_time = AutomationDate(site.scan_start_time);
    counts->m_scan_end_time = AutomationDate(site.scan_end_time);
    counts->m_size_of_site = site.size_of_site;
    counts->m_num_levels = static_cast<LONG>(site.num_levels);
    counts->m_scan_status = site.scan_status;
    CopyNarrow(site.server_type, counts->m_server_type);
    for (std::size_t kind = 0; kind < counts->m_kinds.size(); ++kind)
        counts->m_kinds[kind] = static_cast<LONG>(site.kind_counters[kind]);
    CopyNarrow(site.status_string, counts->m_status_string);
    return S_OK;
}

HRESULT CReportFields::UpdateCustomFields2(const BSTR& columnInfoXml)
{
    ColumnInfoArray given;
    given.LoadFromXml(columnInfoXml);
    const auto isCustom = [](const ColumnInfo& c) {
        return c.id >= ColumnInfoArray::kFirstCustomField && c.id <= ColumnInfoArray::kLastCustomField;
    };
    // The custom fields are replaced; the default columns keep their state.
    std::lock_guard guard(ColumnModelLock());
    ColumnInfoArray& model = GetColumnInfoArray();
    for (const ColumnInfo& c : std::vector<ColumnInfo>(model.Columns()))
        if (isCustom(c))
            model.RemoveCustomField(c.title);
    for (const ColumnInfo& c : given.Columns())
        if (isCustom(c))
            model.add(c);
    model.Renumber();
    model.SaveToIni(kCustomFieldsSection, CustomFieldsFile());
    return S_OK;
}

HRESULT CReportFields::SelectReport3(INT reportType, const BSTR& url)
{
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    const auto uri = createURIObject(url, L"", m_scanner.caseInsensitive(), false, 0);
    reports->selectPageReport(reportType, kNoField, kNoField, L"", uri ? uri->key() : CStdStr(url),
                              vt_reports::kSortAscending, m_id);
    return S_OK;
}

CVantrelReports* CReportFields::siteReports() { return m_scanner.siteReports(); }

ColumnInfoArray CReportFields::clientModel() const
{
    ColumnInfoArray model;
    model.CopyFrom(GetColumnInfoArray());
    if (!m_reset)
        return model;
    model.UnselectAll();
    for (std::size_t i = 0; i < m_shownIds.size(); ++i) {
        if (!model.GetColumn(m_shownIds[i]))
            continue;
        model.SetSelected(m_shownIds[i], true);
        model.Move(model.GetPosition(m_shownIds[i]), static_cast<int>(i));
    }
    return model;
}

void CReportFields::release()
{
    // Without building report data that nobody asked for.
    if (CVantrelReports* reports = m_scanner.m_engine.getDataStore()->getReports())
        reports->releaseClient(m_id);
}

CEngineFieldsClient::CEngineFieldsClient(CKirvaScanner& scanner)
    : m_fields(scanner, reinterpret_cast<vt_reports::ClientId>(this))
{
    scanner.QueryInterface(IID_IUnknown, m_owner.putVoid());
}

CEngineFieldsClient::~CEngineFieldsClient() { m_fields.release(); }

#define KIRVA_DETAIL_SCANNER_FIELDS(name, params, args) \
    HRESULT CKirvaScanner::name params { return m_fields.name args; }
KIRVA_IFIELDS2(KIRVA_DETAIL_SCANNER_FIELDS)
KIRVA_IFIELDROWS(KIRVA_DETAIL_SCANNER_FIELDS)
#undef KIRVA_DETAIL_SCANNER_FIELDS

HRESULT CKirvaScanner::NewFieldsClient(IFields2** client)
{
    if (!client)
        return E_POINTER;
    *client = nullptr;
    try {
        auto made = kirva::com::MakeComObject<CEngineFieldsClient>(*this);
        *client = made.detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
