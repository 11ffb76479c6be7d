// ColumnInfoArray: the column model of the report lists, which columns a
// client shows and in which order. Ids 0 to 27 are the built-in columns,
// custom columns (a meta tag named like the title, in lower case) from 28.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

class ColumnInfoArray
{
public:
    struct Column
    {
        int id = 0;
        CStdStr title;
        bool selected = true;
    };

    // The built-in columns in id order, all selected.
    ColumnInfoArray();
    // The columns in display order.
    explicit ColumnInfoArray(std::vector<Column> columns) : m_columns(std::move(columns)) {}

    int GetCount() const { return static_cast<int>(m_columns.size()); }
    bool IsSelected(int id) const;
    // Display position of an id; -1 when the model has no such column.
    int GetPosition(int id) const;
    const Column* GetColumn(int id) const;
    int GetSelectedCount() const;
    const std::vector<Column>& columns() const { return m_columns; }

private:
    std::vector<Column> m_columns;
};
