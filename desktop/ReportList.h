// The document's half of the list view: which report a List View command
// shows, the grid's columns, one page of rows at a time, the empty report,
// sorting and the column edits, and the Marked for Deployment list that the
// report generator does not serve. The paging rules of the list view's bar
// sit beside it. Both talk to the grid through IListGrid, so they run
// without windows.
#pragma once

#include "common/reports/ColumnInfo.h"
#include "desktop/ScannerPort.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kirva::desktop {

// Cell formats of the list grid: horizontal alignment with vertical centring,
// and the heading border words.
namespace list_format {
constexpr unsigned kLeft = 33;
constexpr unsigned kRight = 34;
constexpr unsigned kCentre = 36;
constexpr unsigned kHeadingBorder = 8192;
constexpr unsigned kHeadingPressed = 4096;
}  // namespace list_format

// List View commands and the report types they stand for.
namespace list_commands {
constexpr int kFirst = 32799;
constexpr int kHtmlPages = 32801;
constexpr int kAllProblems = 32813;
constexpr int kDeployment = 32831;
constexpr int kFirstPageDetail = 49209;
constexpr int kLastPageDetail = 49212;
constexpr int kDeploymentType = 85;
constexpr int kAllProblemsType = 15;
constexpr bool IsPageDetailType(int type) { return type >= 41 && type <= 44; }
// The report type of a List View command (85 for Marked for Deployment).
constexpr int TypeOf(int command)
{
    if (command == kDeployment)
        return kDeploymentType;
    return command < kFirstPageDetail ? command - 32798 : command - 49168;
}
}  // namespace list_commands

// What the list fill does to the list view's grid and paging bar.
class IListGrid
{
public:
    virtual ~IListGrid() = default;
    virtual void SetColumnCount(int count) = 0;
    virtual int ColumnCount() const = 0;
    // The column's default cell format.
    virtual void SetColumnFormat(int column, unsigned format) = 0;
    virtual void SetHeading(int column, const std::wstring& text, unsigned format, unsigned border) = 0;
    virtual std::wstring Heading(int column) const = 0;
    virtual void SetEdgeWidth(int width) = 0;
    virtual int RowCount() const = 0;
    virtual void AppendRow() = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void SetSideHeading(int row, const std::wstring& text) = 0;
    // The side heading of a row: its number in the whole list.
    virtual void SetRowNumber(int row, int number);
    virtual void SetCellText(int column, int row, const std::wstring& text) = 0;
    virtual std::wstring CellText(int column, int row) const = 0;
    virtual void SetCellBitmap(int column, int row, int image) = 0;
    // A cell's text and image (-1: none) at once; the text is taken over.
    virtual void StoreCell(int column, int row, std::wstring&& text, int image)
    {
        SetCellText(column, row, text);
        if (image >= 0)
            SetCellBitmap(column, row, image);
    }
    virtual int LeftColumn() const = 0;
    virtual void FitColumnsToContent() = 0;
    virtual void Redraw() = 0;
    // Off while a page fills: the grid lists no redraw per cell; on again
    // redraws it once.
    virtual void EnableUpdate(bool /*on*/) {}
    virtual void MoveToRow(int row) = 0;
    // The paging bar's title.
    virtual void SetTitleText(const std::wstring& text) = 0;
};

// The first column whose heading equals the text ignoring case, -1 when none.
int FindColumnByHeading(const IListGrid& grid, const std::wstring& heading);

// Every per-cent sign followed by two hexadecimal digits becomes that byte,
// and the bytes are read as UTF-8 ("%C3%A9" is one "é").
std::wstring PercentDecodeUtf8(const std::wstring& text);
std::wstring RowNumber(int number);

// The list view's own state: list type, page and rows per page.
struct ListViewState
{
    int listType = 3;
    bool deployment = false;
    int currentPage = 0;
    int rowsPerPage = 20;
    bool paging = true;
    // A List View command: the type, page 0, paging on.
    int SetListType(int command);
    // A custom report: no paging.
    void SetListTypeNoPaging(int type);
};

class ReportList;

// What the document supplies: its report generator, the selected node and
// the marked-for-deployment set.
struct ReportListContext
{
    std::function<IReportGenerator*()> reporter;
    // The normalised key and the file name of the selected node; empty key: none.
    std::function<std::wstring()> selectedKey;
    std::function<std::wstring()> selectedFileName;
    // The main frame's operation state (4 file operations, 6 rechecking).
    std::function<int()> operationState;
    const std::set<std::string>* deployMarks = nullptr;
    // Whether a row's path is marked (the document's own spelling of the
    // path); without it the path is looked up in the set as it stands.
    std::function<bool(const std::wstring& path)> isMarked;
    // All views updated with the report-list hint.
    std::function<void()> listChanged;
    // A row's path becomes the document's selected node.
    std::function<void(const std::wstring& path)> selectNode;
};

// One entry of a list's heading menu: command 40200 + the column id.
struct ColumnMenuEntry
{
    int command = 0;
    std::wstring text;
    bool checked = false;
};
constexpr int kFirstColumnCommand = 40200;
constexpr int kLastColumnCommand = 40278;

class ReportList
{
public:
    ReportList(ReportListContext context, ListViewState& view, IListGrid& grid);

    // A List View command. `inFront`: the list view is the view in front;
    // otherwise only the type changes and bringing the view forward refills it.
    void OnGenerateListViewReport(int command, bool inFront);
    void UpdateGrid();
    bool GetNextSet(int start, int count);
    bool DisplayEmptyReport();
    void FillDeploymentList(int start, int count);
    void SortListView(int start, int column, bool secondDirection);
    void MoveListColumn(int from, int to);
    void RemoveListColumn(int columnId);
    void AddListColumn(int columnId);
    // The generator's column description; false without a generator, after
    // a failure or when the text does not read.
    bool GetColumnInfo(ColumnInfoArray& columns);
    // The heading menu: every column the list may show, a column of the
    // report's own (id 28 on) between "<" and ">"; none for the Marked for
    // Deployment list. A chosen entry removes a shown column or adds a hidden one.
    std::vector<ColumnMenuEntry> ColumnMenu();
    void OnColumnMenuCommand(int command);
    // The path of a row: its cell under the heading "Path*" (empty without one).
    std::wstring PathOfRow(int row) const;
    // A row clicked or reached by key: its path becomes the selected node; false without one.
    bool SelectRow(int row);
    // The report editor and custom reports (the generator's dialogs).
    void OnListReportEditor();
    void OnListCustomReports();

    int CurrentCommand() const { return m_command; }
    bool Updating() const { return m_updating; }
    // Set when a scan starts or externals are checked: the next update selects again.
    void SetReselect() { m_reselect = true; }
    void SetShowProblems(bool on) { m_showProblems = on; }
    // Runs inside an update, while the guard holds (tests post events there).
    std::function<void()> duringFill;

    // The first fill of each list kind best-fits the columns, once a run.
    static void ResetFitFlags();

    // The paging bar's buttons: previous, go to a typed page (1 first),
    // next, and a new number of rows per page (true when it changed).
    void PreviousPage();
    void GoToTypedPage(int typed);
    void NextPage();
    bool SetRowsPerPage(int rows);
    void GoToPage(int page);
    // A heading click: sorts by the column with the run's alternating direction.
    void SortByColumn(int column);
    static void ResetSortDirection();

private:
    IReportGenerator* Reporter() const;
    void Changed();
    // The list type selected, then one of the generator's dialogs.
    HRESULT RunDialog(HRESULT (IReportGenerator::*dialog)());
    std::wstring Title(const std::wstring& name, int items, int page, int pages) const;
    void DeleteSurplusRows(int filled);
    bool IsMarked(const std::wstring& path) const;

    ReportListContext m_context;
    ListViewState& m_view;
    IListGrid& m_grid;
    int m_command = list_commands::kHtmlPages;
    bool m_updating = false;
    bool m_reselect = false;
    bool m_showProblems = false;
};

// The row context menu of the list view, prepared for the clicked row and
// the rows selected with it.
namespace row_menu {
constexpr int kRecheck = 49170;
constexpr int kOutboundLinks = 49210;
constexpr int kContainedLinks = 49211;
constexpr int kInboundLinks = 49209;
constexpr int kSentrels = 49212;
constexpr int kSourceView = 49172;
constexpr int kBrowserView = 49173;
constexpr int kOpenWith = 40158;
constexpr int kEditor = 40158;
constexpr int kNotepad = 40159;
constexpr int kWordpad = 40160;
constexpr int kOther = 40161;
constexpr int kCopyPath = 40177;
constexpr int kAddSentrels = 40120;
constexpr int kMark = 49178;
constexpr int kClearMark = 49179;
constexpr int kDeploySite = 49184;
constexpr int kEnterDefect = 40143;
constexpr int kFixLink = 49192;
constexpr int kProperties = 40103;
// The image of a row whose link was not checked yet.
constexpr int kImageNotChecked = 6;
}  // namespace row_menu

struct RowMenuFacts
{
    int selectedRows = 1;
    // Every selected row's path cell shows the not-checked image.
    bool allUnchecked = false;
    // The selected node (the clicked row's page).
    bool image = false;
    bool page = false;
    bool siteRoot = false;
    long inboundLinks = 0;
    int status = 1;
    bool localSite = false;  // the site starts from a local folder
    bool anyMarked = false;
    bool marked = false;     // the clicked path is marked for deployment
    bool defectsPossible = false;
};

struct RowMenuEntry
{
    int id = 0;  // 0: a separator
    std::wstring text;
    bool enabled = true;
    bool checked = false;
    std::vector<RowMenuEntry> entries;  // a submenu
};

std::vector<RowMenuEntry> RowMenuEntries(const RowMenuFacts& facts);

// The defect texts for several pages: a short description to fill in and a
// long one naming every page.
void BuildMultiDefectText(const std::vector<std::string>& urls, std::string& shortText, std::string& longText);

// Where a heading dragged from column `dragged` and released on column
// `target` lands: one nearer to the dragged column when released in the half
// of the target that faces it.
int ColumnDropTarget(int dragged, int target, bool inLeftHalf);

// Page numbers shown in the titles: the page that holds `start` (1 first)
// and the number of pages of `items`.
int PageOfStart(int start, int count);
int PagesOf(int items, int count);

}  // namespace kirva::desktop
