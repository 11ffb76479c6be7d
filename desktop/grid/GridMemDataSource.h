// GridMemDataSource: a sheet's own cell store. Sparse: rows and cells come
// into being when written (heading cells at negative numbers), reading an
// unwritten cell reports that nothing is stored.
#pragma once

#include "desktop/grid/GridCell.h"
#include "desktop/grid/GridDataSource.h"

#include <map>

namespace kirva::desktop {

class GridCtrl;

class GridMemDataSource : public GridDataSource
{
public:
    explicit GridMemDataSource(GridCtrl* grid = nullptr) : m_grid(grid) {}
    void SetGrid(GridCtrl* grid) { m_grid = grid; }

    long GetLastRow() override;
    int AppendRow() override { return 0; }
    int InsertRow(long row) override;
    int AppendColumn() override { return 0; }
    int InsertColumn(int column) override;
    int DeleteRow(long row) override;
    int RemoveColumn(int column) override;
    int DeleteCell(int column, long row) override;
    int DeleteAll() override;
    int GetCell(int column, long row, GridCell& cell) override;
    int SetCell(int column, long row, const GridCell& cell) override;
    // The same, taking the cell over: filling a sheet from cells made for it copies nothing.
    int SetCell(int column, long row, GridCell&& cell);
    int FindFirst(const std::wstring& text, int& column, long& row, int flags) override;
    int FindNext(const std::wstring& text, int& column, long& row, int flags) override;
    int SortRows(const int* columns, int count, int flags) override;
    int SortRows(int column, int flags) override;
    int FindOverflowText(int& column, long row) override;

    // Whether a row or cell record exists (records are made by writes and
    // keep existing, empty, when their cell is deleted).
    bool HasRowRecord(long row) const;
    bool HasCellRecord(int column, long row) const;
    // Whether a cell is stored there.
    bool HasCell(int column, long row) const;
    // Numbers of the first and last row records (0 and -1 when there are none).
    long FirstRowRecord() const { return m_rowsFirst; }
    long LastRowRecord() const { return m_rowsLast; }

private:
    // Cell records run from first to last and always hold column 0 once made;
    // only the cells written are kept.
    struct Row
    {
        int first = 0;
        int last = -1;
        std::map<int, GridCell> cells;
    };
    Row* rowAt(long row) const;
    Row& makeRow(long row);
    template <class Cell>
    int storeCell(int column, long row, Cell&& cell);
    int rowCount() const;
    int columnCount() const;

    GridCtrl* m_grid;
    // The last row reached: the next access to it or to its neighbour costs
    // one step (drawing, printing, find and fill go row after row).
    mutable std::map<long, Row>::iterator m_cursor;
    mutable bool m_cursorValid = false;
    void resetCursor() const { m_cursorValid = false; }
    // Row records run from m_rowsFirst to m_rowsLast; rows without cells
    // written are records all the same and are not kept in the map.
    std::map<long, Row> m_rows;
    long m_rowsFirst = 0;
    long m_rowsLast = -1;
};

}  // namespace kirva::desktop
