#include "desktop/ReportList.h"

#include "common/reports/ColumnInfo.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextConv.h"

#include <cwctype>

namespace kirva::desktop {

namespace {

// Trace categories: the page fetch, the grid update and the command (G-25);
// the empty report and the ignored view synchronisation (G-21).
constexpr DWORD kCatG25 = 0x1000000;
constexpr DWORD kCatG21 = 0x100000;

constexpr const wchar_t* kPathHeading = L"Path*";
constexpr const wchar_t* kListTitle = L"%s - %d item(s) found. Page %d of %d.";
constexpr const wchar_t* kPageDetailTitle = L"%s, %s - %d item(s) found. Page %d of %d.";
constexpr const wchar_t* kDeploymentTitle = L"Marked for Deployment";

// Images of a row whose path is marked for deployment.
constexpr int kImageMarkedPage = 14;
constexpr int kImageMarked = 16;

bool g_fitReportList = true;
bool g_fitDeploymentList = true;
bool g_secondSortDirection = false;

std::wstring ErrorText(HRESULT hr) { return CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)); }

}  // namespace

void IListGrid::SetRowNumber(int row, int number) { SetSideHeading(row, RowNumber(number)); }

int FindColumnByHeading(const IListGrid& grid, const std::wstring& heading)
{
    const auto same = [](const std::wstring& a, const std::wstring& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::towlower(a[i]) != std::towlower(b[i]))
                return false;
        return true;
    };
    for (int column = 0; column < grid.ColumnCount(); ++column)
        if (same(grid.Heading(column), heading))
            return column;
    return -1;
}

// A row's number for its side heading (without the C library's formatting,
// which costs as much as the rest of the row's store).
std::wstring RowNumber(int number)
{
    wchar_t digits[12];
    wchar_t* end = digits + 12;
    wchar_t* at = end;
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        *--at = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    if (number < 0)
        *--at = L'-';
    return std::wstring(at, end);
}

std::wstring PercentDecodeUtf8(const std::wstring& text)
{
    if (text.find(L'%') == std::wstring::npos)
        return text;
    std::string bytes;
    std::wstring units;  // the same decoded one unit a byte, for bytes that are not UTF-8
    bytes.reserve(text.size());
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == L'%' && i + 2 < text.size() && (high = HexDigitValue(text[i + 1])) >= 0 &&
            (low = HexDigitValue(text[i + 2])) >= 0) {
            const int byte = high * 16 + low;
            bytes.push_back(static_cast<char>(byte));
            units.push_back(static_cast<wchar_t>(byte));
            i += 2;
            continue;
        }
        if (text[i] < 0x80)
            bytes.push_back(static_cast<char>(text[i]));
        else
            bytes += WideToUtf8(std::wstring_view(&text[i], 1));
        units.push_back(text[i]);
    }
    std::wstring decoded;
    return TryUtf8ToWide(bytes, decoded) ? decoded : units;
}

int ListViewState::SetListType(int command)
{
    deployment = command == list_commands::kDeployment;
    listType = list_commands::TypeOf(command);
    paging = true;
    currentPage = 0;
    return listType;
}

void ListViewState::SetListTypeNoPaging(int type)
{
    listType = type;
    deployment = false;
    paging = false;
    currentPage = 0;
}

int PageOfStart(int start, int count)
{
    return (start + 1) / count + ((start + 1) % count != 0 ? 1 : 0);
}

int PagesOf(int items, int count)
{
    return items / count + (items % count != 0 ? 1 : 0);
}

int ColumnDropTarget(int dragged, int target, bool inLeftHalf)
{
    if (target > dragged && inLeftHalf)
        return target - 1;
    if (target < dragged && !inLeftHalf)
        return target + 1;
    return target;
}

void ReportList::ResetFitFlags()
{
    g_fitReportList = true;
    g_fitDeploymentList = true;
}

void ReportList::ResetSortDirection() { g_secondSortDirection = false; }

ReportList::ReportList(ReportListContext context, ListViewState& view, IListGrid& grid)
    : m_context(std::move(context)), m_view(view), m_grid(grid)
{
}

IReportGenerator* ReportList::Reporter() const
{
    return m_context.reporter ? m_context.reporter() : nullptr;
}

void ReportList::Changed()
{
    if (m_context.listChanged)
        m_context.listChanged();
}

void ReportList::OnGenerateListViewReport(int command, bool inFront)
{
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::OnGenerateListViewReport(%d) - start", command);
    m_command = command;
    const int type = m_view.SetListType(command);
    if (!inFront)
        return;
    if (command != list_commands::kDeployment) {
        IReportGenerator* reporter = Reporter();
        if (!reporter)
            return;
        HRESULT hr = S_OK;
        if (list_commands::IsPageDetailType(type)) {
            const std::wstring key = m_context.selectedKey ? m_context.selectedKey() : std::wstring();
            if (!key.empty())
                hr = reporter->SelectReport3(type, key);
        } else {
            hr = reporter->SelectReport(type);
        }
        if (FAILED(hr))
            CKirvaRunTime::Error(L"IReporter::SelectReport() failed:\n%s", ErrorText(hr));
    }
    Changed();
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::OnGenerateListViewReport(%d) - end", command);
}

void ReportList::UpdateGrid()
{
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::UpdateGrid() - start");
    if (m_updating) {
        CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::UpdateGrid - Grid is already updating data returning");
        return;
    }
    m_updating = true;
    struct Release
    {
        bool& flag;
        ~Release() { flag = false; }
    } release{m_updating};
    if (duringFill)
        duringFill();
    const int count = m_view.rowsPerPage;
    if (m_command == list_commands::kDeployment) {
        FillDeploymentList(m_view.currentPage * count, count);
        return;
    }
    IReportGenerator* reporter = Reporter();
    if (!reporter)
        return;
    const std::wstring key = m_context.selectedKey ? m_context.selectedKey() : std::wstring();
    if (m_showProblems) {
        reporter->SelectReport(list_commands::kAllProblemsType);
    } else {
        int current = -1;
        reporter->get_ReportType(current);
        const int type = m_view.listType;
        if (!m_reselect && type == current) {
            const int state = m_context.operationState ? m_context.operationState() : 0;
            if (type < 41) {
                if (state == 4 || state == 6)
                    reporter->SelectReport(type);
            } else if (list_commands::IsPageDetailType(type) && !key.empty()) {
                reporter->SelectReport3(type, key);
            }
        } else {
            m_reselect = false;
            reporter->SelectReport(type);
        }
    }
    std::vector<std::wstring> names;
    std::vector<long> alignments, required;
    if (SUCCEEDED(reporter->Fields(names, alignments, required)) && alignments.size() == names.size() &&
        required.size() == names.size()) {
        m_grid.SetColumnCount(static_cast<int>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) {
            const unsigned format = alignments[i] == 1   ? list_format::kRight
                                    : alignments[i] == 2 ? list_format::kCentre
                                                         : list_format::kLeft;
            const int column = static_cast<int>(i);
            m_grid.SetColumnFormat(column, format);
            m_grid.SetHeading(column, names[i] + (required[i] ? L"*" : L""), format, list_format::kHeadingBorder);
        }
        m_grid.SetEdgeWidth(1);
    }
    if (!key.empty()) {
        long row = -1;
        if (FAILED(reporter->SearchReport(key, row)) || row < 0) {
            GoToPage(m_view.currentPage);
        } else {
            GoToPage(static_cast<int>(row / count));
            m_grid.MoveToRow(static_cast<int>(row % count));
        }
    } else {
        GetNextSet(0, count);
        m_view.currentPage = 0;
        CKirvaRunTime::Trace(kCatG21,
                             L"KVTLDoc::UpdateGrid() - view synchronization ignored... no selected uri available");
    }
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::UpdateGrid() - end");
}

std::wstring ReportList::Title(const std::wstring& name, int items, int page, int pages) const
{
    if (list_commands::IsPageDetailType(m_view.listType)) {
        const std::wstring file = m_context.selectedFileName ? m_context.selectedFileName() : std::wstring();
        return kirva::fmt::Wide(kPageDetailTitle, name, file, items, page, pages);
    }
    return kirva::fmt::Wide(kListTitle, name, items, page, pages);
}

void ReportList::DeleteSurplusRows(int filled)
{
    for (int row = m_grid.RowCount() - 1; row >= filled; --row)
        m_grid.DeleteRow(row);
}

bool ReportList::GetNextSet(int start, int count)
{
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::GetNextSet - start");
    if (count <= 0)
        return false;
    if (m_command == list_commands::kDeployment) {
        if (m_context.deployMarks && start < static_cast<int>(m_context.deployMarks->size())) {
            FillDeploymentList(start, count);
            return true;
        }
        return false;
    }
    IReportGenerator* reporter = Reporter();
    if (!reporter) {
        CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::GetNextSet - exiting cause their is no reporter");
        return false;
    }
    int items = 0;
    reporter->NumberOfItemsInReport(items);
    if (items <= 0) {
        CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::GetNextSet - exiting cause their is nothing to report (0 items)");
        return DisplayEmptyReport();
    }
    if (start >= items) {
        CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::GetNextSet() - Start position >= number of items in report");
        return false;
    }
    reporter->EnumResetTo(start);
    std::wstring name;
    reporter->get_Title(name);
    m_grid.SetTitleText(Title(name, items, PageOfStart(start, count), PagesOf(items, count)));
    const int pathColumn = FindColumnByHeading(m_grid, kPathHeading);
    const int imageColumn = m_grid.LeftColumn();
    std::vector<std::wstring> cells;
    int filled = 0;
    const bool anyMarked = m_context.deployMarks && !m_context.deployMarks->empty();
    m_grid.EnableUpdate(false);
    for (int i = 0; i < count; ++i) {
        bool hasCells = false;
        int image = 0;
        long data = 0;
        if (reporter->EnumNext(cells, hasCells, image, data) != S_OK)
            break;
        if (i >= m_grid.RowCount())
            m_grid.AppendRow();
        filled = i + 1;
        m_grid.SetRowNumber(i, start + i + 1);
        if (!hasCells)
            continue;
        for (std::wstring& cell : cells)
            if (cell.find(L'%') != std::wstring::npos)
                cell = PercentDecodeUtf8(cell);
        if (pathColumn >= 0 && anyMarked && static_cast<std::size_t>(pathColumn) < cells.size() &&
            IsMarked(cells[static_cast<std::size_t>(pathColumn)]))
            image = image == 1 ? kImageMarkedPage : kImageMarked;
        // Each cell is stored once, with the row's image on the image column.
        for (std::size_t j = 0; j < cells.size(); ++j)
            m_grid.StoreCell(static_cast<int>(j), i, std::move(cells[j]), static_cast<int>(j) == imageColumn ? image : -1);
        if (imageColumn < 0 || static_cast<std::size_t>(imageColumn) >= cells.size())
            m_grid.SetCellBitmap(imageColumn, i, image);
    }
    DeleteSurplusRows(filled);
    m_grid.EnableUpdate(true);
    if (g_fitReportList) {
        g_fitReportList = false;
        m_grid.FitColumnsToContent();
    } else {
        m_grid.Redraw();
    }
    CKirvaRunTime::Trace(kCatG25, L"KVTLDoc::GetNextSet - end");
    return true;
}

bool ReportList::IsMarked(const std::wstring& path) const
{
    if (m_context.isMarked)
        return m_context.isMarked(path);
    return m_context.deployMarks && m_context.deployMarks->count(WideToUtf8(path)) != 0;
}

bool ReportList::DisplayEmptyReport()
{
    CKirvaRunTime::Trace(kCatG21, L"KVTLDoc::DisplayEmptyReport() - Zero items in selected report");
    IReportGenerator* reporter = Reporter();
    if (!reporter)
        return false;
    std::wstring name;
    reporter->get_Title(name);
    m_grid.SetTitleText(Title(name, 0, 0, 0));
    DeleteSurplusRows(0);
    return true;
}

void ReportList::FillDeploymentList(int start, int count)
{
    m_grid.SetColumnCount(1);
    m_grid.SetColumnFormat(0, list_format::kLeft);
    m_grid.SetHeading(0, kPathHeading, list_format::kLeft, list_format::kHeadingBorder);
    m_grid.SetEdgeWidth(1);
    const int marked = m_context.deployMarks ? static_cast<int>(m_context.deployMarks->size()) : 0;
    m_grid.SetTitleText(kirva::fmt::Wide(kListTitle, kDeploymentTitle, marked, count > 0 ? PageOfStart(start, count) : 0,
                                         count > 0 ? PagesOf(marked, count) : 0));
    int filled = 0;
    if (marked > 0 && start < marked) {
        auto path = m_context.deployMarks->begin();
        std::advance(path, start);
        for (int i = 0; i < count && path != m_context.deployMarks->end(); ++i, ++path) {
            if (i >= m_grid.RowCount())
                m_grid.AppendRow();
            m_grid.SetSideHeading(i, std::to_wstring(start + i + 1));
            m_grid.SetCellText(0, i, AnsiToWide(*path));
            m_grid.SetCellBitmap(0, i, kImageMarked);
            filled = i + 1;
        }
    }
    DeleteSurplusRows(filled);
    if (g_fitDeploymentList) {
        g_fitDeploymentList = false;
        m_grid.FitColumnsToContent();
    } else {
        m_grid.Redraw();
    }
}

void ReportList::SortListView(int start, int column, bool secondDirection)
{
    if (m_command == list_commands::kDeployment)
        return;
    IReportGenerator* reporter = Reporter();
    if (!reporter)
        return;
    if (const HRESULT hr = reporter->SortAndFilter(column, 0, std::wstring(), secondDirection ? 2 : 1); FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to sort list view:\n%s", ErrorText(hr));
        return;
    }
    GetNextSet(start, m_view.rowsPerPage);
}

void ReportList::MoveListColumn(int from, int to)
{
    if (from == -1 || to == -1)
        return;
    IReportGenerator* reporter = Reporter();
    if (!reporter)
        return;
    if (const HRESULT hr = reporter->MoveColumn(from, to); FAILED(hr))
        CKirvaRunTime::Error(L"Failed to move column in list view:\n%s", ErrorText(hr));
    Changed();
}

void ReportList::RemoveListColumn(int columnId)
{
    if (IReportGenerator* reporter = Reporter()) {
        KIRVA_VERIFY(SUCCEEDED(reporter->DeleteColumn(columnId)));
        Changed();
    }
}

void ReportList::AddListColumn(int columnId)
{
    if (IReportGenerator* reporter = Reporter()) {
        KIRVA_VERIFY(SUCCEEDED(reporter->AddColumn(columnId)));
        Changed();
    }
}

HRESULT ReportList::RunDialog(HRESULT (IReportGenerator::*dialog)())
{
    IReportGenerator* reporter = Reporter();
    if (!reporter)
        return E_POINTER;
    HRESULT hr = reporter->SelectReport(m_view.listType);
    if (SUCCEEDED(hr))
        hr = (reporter->*dialog)();
    if (FAILED(hr))
        CKirvaRunTime::Error(L"CustomizeReport() failed:\n%s", ErrorText(hr));
    return hr;
}

void ReportList::OnListReportEditor()
{
    if (SUCCEEDED(RunDialog(&IReportGenerator::CustomizeReport)))
        Changed();
}

void ReportList::OnListCustomReports()
{
    const HRESULT hr = RunDialog(&IReportGenerator::ManageCustomReports);
    if (FAILED(hr))
        return;
    // S_OK: the user chose a custom report to show.
    if (hr == S_OK) {
        m_command = 0;
        int type = m_view.listType;
        Reporter()->get_ReportType(type);
        m_view.SetListTypeNoPaging(type);
    }
    Changed();
}

void ReportList::GoToPage(int page)
{
    CKirvaRunTime::Trace(kCatG25, L"CGridView::GoToPage() - start");
    if (page >= 0 && GetNextSet(page * m_view.rowsPerPage, m_view.rowsPerPage))
        m_view.currentPage = page;
    CKirvaRunTime::Trace(kCatG25, L"CGridView::GoToPage() - end");
}

void ReportList::PreviousPage()
{
    if (m_view.currentPage > 0) {
        --m_view.currentPage;
        GetNextSet(m_view.currentPage * m_view.rowsPerPage, m_view.rowsPerPage);
    }
}

void ReportList::GoToTypedPage(int typed)
{
    if (typed - 1 >= 0 && typed != m_view.currentPage + 1)
        GoToPage(typed - 1);
}

void ReportList::NextPage()
{
    ++m_view.currentPage;
    if (!GetNextSet(m_view.currentPage * m_view.rowsPerPage, m_view.rowsPerPage))
        --m_view.currentPage;
}

bool ReportList::SetRowsPerPage(int rows)
{
    if (rows <= 0 || rows == m_view.rowsPerPage)
        return false;
    m_view.currentPage = 0;
    m_view.rowsPerPage = rows;
    GetNextSet(0, rows);
    return true;
}

void ReportList::SortByColumn(int column)
{
    SortListView(m_view.currentPage * m_view.rowsPerPage, column, g_secondSortDirection);
    g_secondSortDirection = !g_secondSortDirection;
}

bool ReportList::GetColumnInfo(ColumnInfoArray& columns)
{
    IReportGenerator* reporter = Reporter();
    std::wstring xml;
    if (!reporter || FAILED(reporter->GetColumns(xml)))
        return false;
    return columns.LoadFromXml(CStdStr(xml));
}

std::vector<ColumnMenuEntry> ReportList::ColumnMenu()
{
    std::vector<ColumnMenuEntry> menu;
    if (m_view.deployment)
        return menu;
    ColumnInfoArray columns;
    if (!GetColumnInfo(columns))
        return menu;
    for (const ColumnInfo& column : columns.Columns()) {
        if (column.hidden)
            continue;
        std::wstring text = column.id < ColumnInfoArray::kFirstCustomField ? std::wstring(column.title)
                                                                           : L"<" + column.title + L">";
        if (column.required)
            text += L"*";
        menu.push_back({kFirstColumnCommand + column.id, text, column.selected});
    }
    return menu;
}

void ReportList::OnColumnMenuCommand(int command)
{
    if (command < kFirstColumnCommand || command > kLastColumnCommand)
        return;
    const int id = command - kFirstColumnCommand;
    ColumnInfoArray columns;
    if (!GetColumnInfo(columns) || !columns.GetColumn(id))
        return;
    if (columns.IsSelected(id))
        RemoveListColumn(id);
    else
        AddListColumn(id);
}

std::wstring ReportList::PathOfRow(int row) const
{
    if (row < 0 || row >= m_grid.RowCount())
        return {};
    for (int column = 0; column < m_grid.ColumnCount(); ++column)
        if (m_grid.Heading(column) == kPathHeading)
            return m_grid.CellText(column, row);
    return {};
}

bool ReportList::SelectRow(int row)
{
    const std::wstring path = PathOfRow(row);
    if (path.empty() || !m_context.selectNode)
        return false;
    m_context.selectNode(path);
    return true;
}

}  // namespace kirva::desktop

namespace kirva::desktop {

std::vector<RowMenuEntry> RowMenuEntries(const RowMenuFacts& f)
{
    using namespace row_menu;
    std::vector<RowMenuEntry> menu;
    const auto add = [&menu](int id, std::wstring text, bool enabled = true, bool checked = false) {
        menu.push_back({id, std::move(text), enabled, checked, {}});
    };
    const bool several = f.selectedRows > 1;
    std::wstring recheck = f.allUnchecked ? L"Check Link" : L"Recheck Link";
    if (several)
        recheck += L"s";
    add(kRecheck, recheck, !(f.localSite && !f.siteRoot && f.inboundLinks == 0));
    add(0, L"");
    add(kInboundLinks, L"&Inbound Links");
    add(kOutboundLinks, L"&Outbound Links", f.page);
    add(kContainedLinks, L"&Contained Links", f.page);
    add(kSentrels, L"Sentrels");
    add(0, L"");
    add(kSourceView, L"Source View", !several && f.status != 0);
    add(kBrowserView, L"Browser View", !several);
    RowMenuEntry openWith{0, L"&Open With", true, false, {}};
    openWith.entries = {{kEditor, L"&Editor", true, false, {}},
                        {kNotepad, L"&Notepad", !f.image, false, {}},
                        {kWordpad, L"&Wordpad", !f.image, false, {}},
                        {kOther, L"&Other...", true, false, {}}};
    menu.push_back(std::move(openWith));
    add(0, L"");
    add(kCopyPath, several ? L"Copy Paths" : L"Copy Path");
    add(kAddSentrels, L"Add Sentrels", !several);
    if (f.localSite) {
        add(0, L"");
        add(kMark, L"Mark for Deployment", !f.marked, f.marked);
        add(kClearMark, L"Clear Deployment Mark", f.marked, !f.marked);
        add(kDeploySite, L"Deploy Site...", f.anyMarked);
        add(0, L"");
        add(kFixLink, L"Fix Link", !several && f.status == 0);
    } else {
        add(0, L"");
    }
    add(kEnterDefect, L"Enter a Defect", f.defectsPossible);
    add(0, L"");
    add(kProperties, L"&Properties...", !several);
    return menu;
}

void BuildMultiDefectText(const std::vector<std::string>& urls, std::string& shortText, std::string& longText)
{
    shortText = "Enter Defect Here";
    longText = "Defects found for:\r\n\r\n";
    for (const std::string& url : urls)
        longText += url + "\r\n";
}

}  // namespace kirva::desktop
