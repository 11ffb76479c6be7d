#include "desktop/ui/grid/demo/GridDemoSheet.h"

#include "desktop/ui/grid/GridCellPainter.h"
#include "desktop/ui/grid/GridWidget.h"

namespace kirva::desktop::ui {

namespace {
const wchar_t* const kHeadings[GridDemoSheet::kColumns] = {L"Id",   L"Name",  L"Phone", L"Code",   L"Done",
                                                           L"Status", L"Trend", L"Note", L"Amount", L"Fixed"};
const wchar_t* const kStatuses[] = {L"New", L"Open", L"Waiting", L"Closed"};
}  // namespace

std::wstring GridDemoSheet::MadeText(int column, long row)
{
    const std::wstring n = std::to_wstring(row);
    switch (column) {
    case kIdColumn: return n;
    case kNameColumn: return L"Item " + n;
    case kPhoneColumn: return std::to_wstring(100 + row % 900) + L"-" + std::to_wstring(1000 + row % 9000);
    case kCodeColumn: return L"A" + std::to_wstring(10 + row % 90);
    case kDoneColumn: return row % 3 == 0 ? L"1" : L"0";
    case kStatusColumn: return kStatuses[row % 4];
    case kTrendColumn: return L"";
    case kNoteColumn: return L"";
    case kAmountColumn: return row % 7 == 1 ? L"" : std::to_wstring(row * 37 % 10000) + L".00";
    case kFixedColumn: return L"fixed " + n;
    default: return L"";
    }
}

void GridDemoSheet::Build(long rows)
{
    SetColumnCount(kColumns);
    SetRowCount(rows);
    SetUniformRowHeights(true);
    SetLockedColumnCount(2);
    SetSideHeadingWidth(56);
    EnableThumbHints(true, false);
    EnableColumnMoving(true);
    EnableMultipleSelection(true);
    for (int c = 0; c < kColumns; ++c) {
        GridCell heading;
        GetCell(c, -1, heading);
        heading.SetText(kHeadings[c]);
        SetCell(c, -1, heading);
    }
    SetColumnWidth(kIdColumn, 60);
    SetColumnWidth(kNameColumn, 90);
    SetColumnWidth(kDoneColumn, 50);
    SetColumnWidth(kTrendColumn, 50);
    SetColumnWidth(kNoteColumn, 110);
    GridCell cell;
    GetColumnDefault(kPhoneColumn, cell);
    cell.SetMask(L"999-0000");
    SetColumnDefault(kPhoneColumn, cell);
    GetColumnDefault(kCodeColumn, cell);
    cell.SetMask(L"\\A99");
    SetColumnDefault(kCodeColumn, cell);
    GetColumnDefault(kDoneColumn, cell);
    cell.SetCellType(GRID_TYPE_CHECKBOX);
    SetColumnDefault(kDoneColumn, cell);
    GetColumnDefault(kStatusColumn, cell);
    cell.SetCellType(GRID_TYPE_DROPLIST);
    cell.SetLabel(L"New\nOpen\nWaiting\nClosed\n");
    SetColumnDefault(kStatusColumn, cell);
    GetColumnDefault(kTrendColumn, cell);
    cell.SetCellType(GRID_TYPE_SIDEARROWS);
    SetColumnDefault(kTrendColumn, cell);
    GetColumnDefault(kAmountColumn, cell);
    cell.SetAlignment(GRID_ALIGN_RIGHT | GRID_ALIGN_VCENTER);
    SetColumnDefault(kAmountColumn, cell);
    GetColumnDefault(kFixedColumn, cell);
    cell.SetReadOnly(2);
    cell.SetBackColour(0xF4F4F4);
    SetColumnDefault(kFixedColumn, cell);
    // A join over three columns and two rows, near the top.
    for (long r = 2; r <= 3; ++r)
        for (int c = kNoteColumn; c <= kFixedColumn; ++c) {
            GetCell(c, r, cell);
            cell.SetText(c == kNoteColumn && r == 2 ? L"Joined over three columns and two rows" : L"");
            cell.SetAlignment(GRID_ALIGN_CENTER | GRID_ALIGN_VCENTER);
            SetCell(c, r, cell);
        }
    JoinCells(kNoteColumn, 2, kFixedColumn, 3);
    // Notes are stored: a neighbour's long text is found in the store.
    for (long r = 1; r < rows; r += 7) {
        GetCell(kNoteColumn, r, cell);
        cell.SetText(L"A longer note that runs over the empty cells on its right");
        SetCell(kNoteColumn, r, cell);
    }
    MoveToCell(kPhoneColumn, 0);
}

void GridDemoSheet::OnCellFetched(int column, long row, GridCell& cell)
{
    if (row < 0 || column >= kColumns)
        return;
    if (column < 0) {
        cell.SetText(std::to_wstring(row + 1));
        return;
    }
    if (column == kTrendColumn && !cell.IsPropertySet(GRID_CELL_CELLTYPEEX)) {
        static const long kStyles[] = {GRID_ARROW_RIGHT, GRID_ARROW_LEFT, GRID_ARROWS_RIGHT, GRID_ARROWS_LEFT};
        cell.SetCellTypeEx(kStyles[row % 4]);
    }
    if (column == kAmountColumn && row % 7 == 1)
        cell.ClearProperty(GRID_CELL_ALIGNMENT);  // a left-aligned empty cell lets the note run over
    if (!cell.IsPropertySet(GRID_CELL_TEXT))
        cell.SetText(MadeText(column, row));
}

void GridDemoSheet::OnDClicked(int column, long row, const GridRect&, GridPoint, int processed)
{
    if (!processed && column >= 0 && row >= 0)
        StartEdit(column, row);
}

void GridDemoSheet::OnCharTyped(unsigned& ch, int processed)
{
    if (processed || ch < 0x20 || GetCurrentColumn() < 0)
        return;
    StartEdit(GetCurrentColumn(), GetCurrentRow(), ch);
}

int GridDemoSheet::OnVerticalThumbHint(long row, std::wstring& text)
{
    text = L"Row " + std::to_wstring(row + 1) + L": " + MadeText(kNameColumn, row);
    return 1;
}

}  // namespace kirva::desktop::ui
