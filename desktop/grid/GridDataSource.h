// GridDataSource: where a sheet's cells come from. The base answers -1 (not
// supported) to the storage operations and yes to the editing questions.
#pragma once

#include <string>

namespace kirva::desktop {

class GridCell;

// Find flags.
constexpr int GRID_FIND_PARTIAL = 1;
constexpr int GRID_FIND_IGNORE_CASE = 2;
constexpr int GRID_FIND_UP = 4;
constexpr int GRID_FIND_ALL_COLUMNS = 8;

// Sort flags: descending is the value 2.
constexpr int GRID_SORT_ASCENDING = 0;
constexpr int GRID_SORT_DESCENDING = 2;

class GridDataSource
{
public:
    virtual ~GridDataSource() = default;

    virtual long GetLastRow() { return -1; }
    virtual int AppendRow() { return -1; }
    virtual int InsertRow(long /*row*/) { return -1; }
    virtual int AppendColumn() { return -1; }
    virtual int InsertColumn(int /*column*/) { return -1; }
    virtual int DeleteRow(long /*row*/) { return -1; }
    virtual int RemoveColumn(int /*column*/) { return -1; }
    virtual int DeleteCell(int /*column*/, long /*row*/) { return -1; }
    virtual int DeleteAll() { return -1; }
    virtual int GetCell(int /*column*/, long /*row*/, GridCell& /*cell*/) { return -1; }
    virtual int SetCell(int /*column*/, long /*row*/, const GridCell& /*cell*/) { return -1; }
    // Starts before the first cell (before the first row with flag 8) and goes on as FindNext.
    virtual int FindFirst(const std::wstring& /*text*/, int& /*column*/, long& /*row*/, int /*flags*/) { return -1; }
    // 0 when found, with the cell's column and row.
    virtual int FindNext(const std::wstring& /*text*/, int& /*column*/, long& /*row*/, int /*flags*/) { return -1; }
    virtual int SortRows(const int* /*columns*/, int /*count*/, int /*flags*/) { return -1; }
    virtual int SortRows(int /*column*/, int /*flags*/) { return -1; }
    virtual int OnPastLastRow(long /*rows*/, long /*rowsPast*/, long& /*rowsAdded*/) { return -1; }
    virtual void OnCurrentRowChanged(long /*oldRow*/, long /*newRow*/) {}
    virtual void OnCurrentColumnChanged(int /*oldColumn*/, int /*newColumn*/) {}
    virtual int OnCanChangeCurrent(int /*oldColumn*/, long /*oldRow*/, int /*newColumn*/, long /*newRow*/) { return 1; }
    virtual int OnEditBegin(int /*column*/, long /*row*/, int& /*editId*/) { return 1; }
    virtual int OnEditCheck(int /*column*/, long /*row*/, int /*editId*/, unsigned& /*key*/) { return 1; }
    virtual int OnEditEnd(int /*column*/, long /*row*/, int /*editId*/, const std::wstring& /*text*/, bool /*cancelled*/)
    {
        return 1;
    }
    virtual int OnEditMoveOn(int /*column*/, long /*row*/, int& /*newColumn*/, long& /*newRow*/) { return 1; }
    // 0 when a column left of the given one holds text in that row; the column is then that one.
    virtual int FindOverflowText(int& /*column*/, long /*row*/) { return 1; }
};

}  // namespace kirva::desktop
