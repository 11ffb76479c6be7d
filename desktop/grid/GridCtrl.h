// GridCtrl: the program's spreadsheet-like grid, without its window. It keeps
// the sheets, asks a data source for each cell, merges column and heading
// defaults, moves the current cell, lays out its parts and lists what must be
// redrawn; the widget draws the parts and feeds input in.
#pragma once

#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridCellType.h"
#include "desktop/grid/GridFontMetrics.h"
#include "desktop/grid/GridPtrList.h"
#include "desktop/grid/GridRedrawList.h"
#include "desktop/grid/GridSheetInfo.h"
#include "desktop/grid/GridTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

class GridPrint;
class GridDataSource;

// Step codes of the step operations.
constexpr int GRID_STEP_BACK = 0;
constexpr int GRID_STEP_FORWARD = 1;
constexpr int GRID_STEP_PAGE_BACK = 2;
constexpr int GRID_STEP_PAGE_FORWARD = 3;
constexpr int GRID_STEP_FIRST = 4;
constexpr int GRID_STEP_LAST = 5;

// Built-in cell-type indices.
constexpr int GRID_TYPE_NORMAL = 0;
constexpr int GRID_TYPE_DROPLIST = 1;
constexpr int GRID_TYPE_CHECKBOX = 2;
constexpr int GRID_TYPE_SIDEARROWS = 3;

// A request of the find/replace dialog.
struct GridFindRequest
{
    std::wstring findText;
    std::wstring replaceText;
    bool matchCase = false;
    bool wholeWord = false;
    bool down = true;
    bool replace = false;
    bool replaceAll = false;
};

// The in-place edit as the model sees it; the widget shows it.
struct GridEditState
{
    bool editing = false;
    int column = -1;
    long row = -1;
    int editId = GRID_EDIT_ID;
    GridRect rect;
    std::wstring text;
    const GridFont* font = nullptr;
    unsigned firstChar = 0;
    int section = GRID_SECTION_PANE;
};

struct GridMenuContext
{
    int column = -1;
    long row = -1;
    int section = 0;
    GridPoint point;
    bool open = false;
};

class GridCtrl
{
public:
    GridCtrl();
    virtual ~GridCtrl();
    GridCtrl(const GridCtrl&) = delete;
    GridCtrl& operator=(const GridCtrl&) = delete;

    bool InitFailed() const { return m_initFailed; }
    // Makes the grid live at the size given; nonzero on success.
    int CreateGrid(const GridRect& rect);
    // The client area changed: lays the parts out again.
    void OnSize(int width, int height);

    void SetFontMetrics(const GridFontMetrics* metrics) { m_metrics = metrics ? metrics : &m_fixedMetrics; }
    const GridFontMetrics& GetFontMetrics() const { return *m_metrics; }
    // What the widget has to paint next; it clears the requests once painted.
    GridRedrawRequests& Redraws() { return m_redraws; }
    GridSheetInfo& Sheet() { return *m_sheet; }
    const GridSheetInfo& Sheet() const { return *m_sheet; }
    // The latest input's source and flags, which decide how a move selects.
    void SetLatestInput(int source, unsigned flags);

    // Cell access.
    int GetCell(int column, long row, GridCell& cell);
    int SetCell(int column, long row, const GridCell& cell);
    // The same, taking the cell over: a fill's cells reach the sheet's own store uncopied.
    int SetCell(int column, long row, GridCell&& cell);
    std::wstring GetCellText(int column, long row);
    int SetCellText(int column, long row, const std::wstring& text);
    int SetCellAlignment(int column, long row, short alignment);
    int SetCellBorder(int column, long row, short border);
    int SetCellBitmap(int column, long row, int bitmapIndex);
    int GetColumnDefault(int column, GridCell& cell);
    int SetColumnDefault(int column, const GridCell& cell);
    GridCellType* GetCellType(int column, long row);
    GridCellType* GetCellTypeByIndex(int index);
    // Registers a cell type; its index, -1 when the list cannot grow.
    int AddCellType(GridCellType* type);
    int JoinCells(int startColumn, long startRow, int endColumn, long endRow);
    // 0; 1 joins disabled; 2 not joined.
    int GetJoinOrigin(int& column, long& row);
    int GetJoinOrigin(int& column, long& row, int& endColumn, long& endRow);
    int GetJoinRange(int& column, long& row, int& endColumn, long& endRow) { return GetJoinOrigin(column, row, endColumn, endRow); }
    int RedrawCell(int column, long row);
    int RedrawGrid();
    int SortBy(int column, int flags);

    // Rows, columns and sheets.
    int SetColumnCount(int count, bool redraw = true);
    int GetColumnCount() const { return m_sheet->numberCols; }
    int SetRowCount(long count, bool redraw = true);
    long GetRowCount() const { return m_sheet->numberRows; }
    int AppendRow();
    int DeleteRow(long row);
    int InsertColumn(int column);
    int RemoveColumn(int column);
    int MoveColumnPosition(int fromColumn, int toColumn, bool insertBefore);
    int SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    int GetColumnWidth(int column, int& width) const;
    int SetRowHeight(long row, int height);
    int GetRowHeight(long row) const;
    int GetRowHeight(long row, int& height) const;
    int SetDefaultRowHeight(int height);
    int SetUniformRowHeights(bool uniform);
    int SetTopHeadingRowCount(int count);
    int GetTopHeadingRowCount() const { return m_sheet->topHeadingRows; }
    int SetTopHeadingRowHeight(int headingRow, int height);
    int GetTopHeadingRowHeight(int headingRow) const;
    int SetTopHeadingHeight(int height);
    int GetTopHeadingHeight() const { return m_sheet->topHeadingHeight; }
    int SetSideHeadingColumnCount(int count);
    int GetSideHeadingColumnCount() const { return m_sheet->sideHeadingCols; }
    int SetSideHeadingColumnWidth(int headingColumn, int width);
    int GetSideHeadingColumnWidth(int headingColumn) const;
    int SetSideHeadingWidth(int width);
    int GetSideHeadingWidth() const { return m_sheet->sideHeadingWidth; }
    int SetLockedColumnCount(int count);
    int SetLockedRowCount(long count);
    int SetSheetCount(int count);
    int GetSheetCount() const { return static_cast<int>(m_sheets.size()); }
    int SelectSheet(int sheet, bool redraw = true);
    int GetCurrentSheet() const { return m_currentSheet; }
    // The sheet's data source; none gives back the sheet's own store.
    int SetDefaultDataSource(GridDataSource* source);
    GridDataSource* GetDataSource(int column = -1);
    GridMemDataSource* GetMemDataSource() { return m_sheet->defaultDataSource.get(); }
    int GetDataColumn(int column) const;
    // Columns whose data column is at or after `from` move by delta (the store's column changes).
    void ShiftDataColumns(int from, int delta);

    // Current cell, view and modes.
    int MoveToRow(long row);
    int MoveToColumn(int column);
    int MoveToCell(int column, long row);
    int SetTopRow(long row);
    int SetLeftColumn(int column);
    int StepCurrentRow(int how);
    int StepCurrentColumn(int how);
    int StepTopRow(int how);
    int StepLeftColumn(int how);
    int GetCurrentColumn() const { return m_sheet->currentCol; }
    long GetCurrentRow() const { return m_sheet->currentRow; }
    int GetLeftColumn() const { return m_sheet->leftCol; }
    int GetRightColumn() const { return m_sheet->rightCol; }
    long GetTopRow() const { return m_sheet->topRow; }
    long GetBottomRow() const { return m_sheet->bottomRow; }
    int GetCellRect(int column, long row, GridRect& rect);
    int GetCellFromPoint(int x, int y, int& column, long& row);
    int GetCellFromPoint(int x, int y, int& column, long& row, GridRect& rect);
    int SetCurrentCellStyle(int mode);
    int SetWholeRowHighlight(bool on, int clipping = 1);
    int EnableMultipleSelection(bool on);
    int SelectRange(int startColumn, long startRow, int endColumn, long endRow);
    int EnableUpdate(bool on);
    int EnableJoins(bool on);
    int EnableTextOverlap(bool on);
    int EnableGridLines(bool on);
    int EnableHeadingFlag(bool on);
    int SetEdgeWidth(int pixels);
    // Input settings the widget reads: autoscroll power and delay, key
    // acceleration, scroll-bar modes, heading sizing and column moving.
    int SetBallisticMode(int mode, int delayMs = 200);
    int SetBallisticKeyMode(int mode, int delayMs = 0);
    int SetVScrollMode(int mode);
    int SetHScrollMode(int mode);
    int SetUserSizingMode(int mode);
    int EnableColumnMoving(bool on);
    int EnableBestFitOnDoubleClick(bool on);
    int EnableThumbHints(bool vertical, bool horizontal);
    int EnableCellTips(bool on);
    int FitColumnsToContent(int firstColumn, int lastColumn, long rows, int flags);

    // Fonts, bitmaps and menus.
    int AddFont(const std::wstring& faceName, int height, int weight);
    int AddFontFromDescription(GridFontDescription description);
    const GridFont* GetFont(int index) const;
    int GetFontReferences(int index) const;
    int SetDefaultFont(const GridFont* font);
    int SetDefaultFont(int index);
    const GridFont* GetDefaultFont() const { return m_sheet->defaultFont; }
    int AddBitmap(int width, int height);
    const GridBitmap* GetBitmap(int index) const;
    int EnablePopupMenu(bool on);
    // 0 shown; 1 menus off; 2 refused by OnMenuOpening.
    int ShowPopupMenu(int column, long row, GridPoint point, int section);
    const GridMenuContext& GetMenuContext() const { return m_menu; }
    // A command chosen from the popup menu; true when it went to OnMenuChosen.
    bool OnMenuCommand(int command);

    // In-place editing.
    int StartEdit(int column, long row, unsigned firstChar = 0);
    // 0 finished; 1 refused, the edit stays open; 2 no edit was open.
    int FinishEdit(const std::wstring& text, bool cancel, bool continueEditing = false, int nextColumn = 1,
                   long nextRow = 0);
    const GridEditState& GetEditState() const { return m_edit; }

    // Find and replace: 0 found (and replaced where asked), 1 not found.
    int FindReplace(const GridFindRequest& request);
    void SetFindAllColumns(bool on) { m_findAllColumns = on; }
    const std::wstring& GetLastMessage() const { return m_lastMessage; }

    // Printing, done by the print layout.
    GridPrint& Print() { return *m_print; }
    int PrintSetOption(int option, long value);
    int PrintGetOption(int option, long& value) const;

    // The comparison the sort uses: missing first before present, numbers as
    // numbers, texts byte-wise; flag value 2 gives the descending order.
    static int CompareCells(const GridCell* a, const GridCell* b, int flags);

    // Hooks a derived grid overrides.
    virtual void OnPartGotFocus(int /*section*/) {}
    virtual int OnCellTypeEvent(int /*typeIndex*/, int /*column*/, long /*row*/, long /*message*/, long /*parameter*/) { return 1; }
    virtual void OnGridCreated() {}
    virtual void OnSheetCreated(int /*sheet*/) {}
    virtual int OnCanChangeCurrent(int /*oldColumn*/, long /*oldRow*/, int /*newColumn*/, long /*newRow*/) { return 1; }
    virtual int OnCanScrollView(int /*oldLeft*/, int /*newLeft*/, long /*oldTop*/, long /*newTop*/) { return 1; }
    virtual void OnPastLastRow(long /*rows*/, long /*rowsPast*/, long /*rowsFound*/) {}
    virtual int OnCanResizeColumn(int /*column*/) { return 1; }
    virtual void OnColumnResizing(int /*column*/, int& /*width*/) {}
    virtual void OnColumnResized(int /*column*/, int /*width*/) {}
    virtual int OnCanResizeRow(long /*row*/) { return 1; }
    virtual void OnRowResizing(long /*row*/, int& /*height*/) {}
    virtual void OnRowResized(long /*row*/, int /*height*/) {}
    virtual int OnCanResizeTopHeading() { return 1; }
    virtual int OnCanResizeSideHeading() { return 1; }
    virtual void OnTopHeadingResizing(int& /*height*/) {}
    virtual void OnSideHeadingResizing(int& /*width*/) {}
    virtual void OnTopHeadingResized(int /*height*/) {}
    virtual void OnSideHeadingResized(int /*width*/) {}
    virtual void OnCurrentColumnChanged(int /*oldColumn*/, int /*newColumn*/) {}
    virtual void OnCurrentRowChanged(long /*oldRow*/, long /*newRow*/) {}
    virtual void OnCurrentCellChanged(int /*oldColumn*/, int /*newColumn*/, long /*oldRow*/, long /*newRow*/) {}
    virtual void OnLeftColumnChanged(int /*oldColumn*/, int /*newColumn*/) {}
    virtual void OnTopRowChanged(long /*oldRow*/, long /*newRow*/) {}
    // Input, raised by the widget: processed is what the cell type answered
    // (nonzero: it handled the event); column and row -1 when no cell is hit.
    virtual void OnLClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                            int /*processed*/) {}
    virtual void OnRClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                            int /*processed*/) {}
    virtual void OnDClicked(int /*column*/, long /*row*/, const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    virtual void OnMouseMove(int /*column*/, long /*row*/, GridPoint /*point*/, unsigned /*flags*/, int /*processed*/) {}
    virtual void OnTH_LClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                               int /*processed*/) {}
    virtual void OnTH_RClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                               int /*processed*/) {}
    virtual void OnTH_DClicked(int /*column*/, long /*row*/, const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    virtual void OnSH_LClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                               int /*processed*/) {}
    virtual void OnSH_RClicked(int /*column*/, long /*row*/, int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/,
                               int /*processed*/) {}
    virtual void OnSH_DClicked(int /*column*/, long /*row*/, const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    virtual void OnCB_LClicked(int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    virtual void OnCB_RClicked(int /*upDown*/, const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    virtual void OnCB_DClicked(const GridRect& /*rect*/, GridPoint /*point*/, int /*processed*/) {}
    // Keys and characters by address: set to 0 to swallow.
    virtual void OnKeyDown(unsigned& /*key*/, int /*processed*/) {}
    virtual void OnKeyUp(unsigned& /*key*/, int /*processed*/) {}
    virtual void OnCharTyped(unsigned& /*ch*/, int /*processed*/) {}
    virtual void OnCellFetched(int /*column*/, long /*row*/, GridCell& /*cell*/) {}
    virtual void OnCellStored(int /*column*/, long /*row*/, GridCell& /*cell*/) {}
    virtual int OnEditBegin(int /*column*/, long /*row*/, int& /*editId*/) { return 1; }
    virtual int OnEditCheck(int /*column*/, long /*row*/, int /*editId*/, unsigned& /*key*/) { return 1; }
    virtual int OnEditEnd(int /*column*/, long /*row*/, int /*editId*/, const std::wstring& /*text*/, bool /*cancelled*/) { return 1; }
    virtual int OnEditMoveOn(int /*oldColumn*/, long /*oldRow*/, int& /*newColumn*/, long& /*newRow*/) { return 1; }
    virtual void OnMenuChosen(int /*column*/, long /*row*/, int /*section*/, int /*command*/) {}
    virtual int OnMenuOpening(int /*column*/, long /*row*/, int /*section*/) { return 1; }
    virtual int OnGetHelpId(int /*column*/, long /*row*/, int /*section*/) { return 0; }
    virtual int OnHintText(int column, long row, int section, std::wstring& text);
    virtual int OnVerticalThumbHint(long /*row*/, std::wstring& /*text*/) { return 1; }
    virtual int OnHorizontalThumbHint(int /*column*/, std::wstring& /*text*/) { return 1; }
    virtual int OnCompareCells(const GridCell* a, const GridCell* b, int flags) { return CompareCells(a, b, flags); }
    virtual void OnLayoutDone(const GridRect& /*pane*/, const GridRect& /*topHeading*/, const GridRect& /*sideHeading*/,
                              const GridRect& /*corner*/, const GridRect& /*tabBar*/, const GridRect& /*vScroll*/,
                              const GridRect& /*hScroll*/)
    {
    }
    virtual void OnSheetTabSelected(int /*tabId*/) {}
    virtual COLORREF OnGetDefaultBackColour(int section);
    virtual void OnPartLostFocus(int /*section*/) {}
    virtual int OnColumnMoveStart(int /*column*/) { return 1; }
    virtual int OnCanMoveColumn(int /*from*/, int /*to*/) { return 1; }
    virtual void OnColumnMoved(int /*from*/, int /*to*/) {}
    // The find dialog's message box; the widget shows it.
    virtual void ShowMessage(const std::wstring& text, const std::wstring& title);

    // Lays the parts out again from the client size.
    void AdjustComponentSizes();
    // The desktop's colours changed: every registered type hears of it and the
    // headings take the new button face.
    void SystemColoursChanged();
    // A message for a cell type (an index without a type: the normal one); its answer.
    long SendCellTypeMessage(int typeIndex, long parameter);

private:
    std::unique_ptr<GridSheetInfo> makeSheet();
    void pointPartsAtSheet();
    GridColumnInfo makeColumn(int number);
    void recalcLockedWidth();
    void recalcLockedHeight();
    void recalcMaxLeftColumn();
    void recalcMaxTopRow();
    void recalcRightColumn();
    void recalcBottomRow();
    long visibleRowCount();
    int visibleColumnCount();
    int rowHeight(long row) const;
    void applyMove();
    bool joinArea(int column, long row, int& startColumn, long& startRow, int& endColumn, long& endRow);
    int moveRow(long row, bool fromCell);
    int moveColumn(int column, bool fromCell);
    long topRowShowing(long row);
    int leftColumnShowing(int column);
    bool rowShown(long row);
    bool columnShown(int column);
    void redrawAll();
    // Lists the selection's whole area for redrawing.
    void redrawSelection();
    void redrawSection(int section);
    int replaceInCell(int column, long row, const GridFindRequest& request, int flags);
    bool cellMatches(const std::wstring& text, const GridFindRequest& request, int flags) const;

    bool m_initFailed = false;
    GridPtrList<GridFont> m_fonts;
    std::vector<std::unique_ptr<GridFont>> m_fontStore;
    GridPtrList<GridBitmap> m_bitmaps;
    std::vector<std::unique_ptr<GridBitmap>> m_bitmapStore;
    GridPtrList<GridCellType> m_cellTypes;
    GridCellType m_normalType;
    GridDropListType m_dropListType;
    GridCheckBoxType m_checkBoxType;
    GridSideArrowType m_sideArrowType;
    std::unique_ptr<GridPrint> m_print;
    GridMenuContext m_menu;

    std::vector<std::unique_ptr<GridSheetInfo>> m_sheets;
    int m_currentSheet = 0;
    GridSheetInfo* m_sheet = nullptr;

    int m_clientWidth = 0;
    int m_clientHeight = 0;
    bool m_created = false;
    bool m_inLayout = false;
    GridEditState m_edit;
    bool m_findAllColumns = false;
    std::wstring m_lastMessage;

    GridFixedPitchMetrics m_fixedMetrics;
    const GridFontMetrics* m_metrics = &m_fixedMetrics;
    GridRedrawRequests m_redraws;
};

}  // namespace kirva::desktop
