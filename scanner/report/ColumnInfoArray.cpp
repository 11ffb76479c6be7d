#include "scanner/report/ColumnInfoArray.h"

#include "scanner/report/ReportNode.h"

#include <algorithm>

ColumnInfoArray::ColumnInfoArray()
{
    for (int id = 0; id < vt_reports::kFirstCustomColumn; ++id)
        m_columns.push_back({id, vt_reports::ColumnTitle(id), true});
}

int ColumnInfoArray::GetPosition(int id) const
{
    const auto it = std::find_if(m_columns.begin(), m_columns.end(), [id](const Column& c) { return c.id == id; });
    return it == m_columns.end() ? -1 : static_cast<int>(it - m_columns.begin());
}

const ColumnInfoArray::Column* ColumnInfoArray::GetColumn(int id) const
{
    const int position = GetPosition(id);
    return position < 0 ? nullptr : &m_columns[static_cast<std::size_t>(position)];
}

bool ColumnInfoArray::IsSelected(int id) const
{
    const Column* column = GetColumn(id);
    return column && column->selected;
}

int ColumnInfoArray::GetSelectedCount() const
{
    return static_cast<int>(std::count_if(m_columns.begin(), m_columns.end(), [](const Column& c) { return c.selected; }));
}
