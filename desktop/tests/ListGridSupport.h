// A list grid that records what the report list does to it.
#pragma once

#include "desktop/ReportList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kirva::desktop::testing {

// The grid as the list fill leaves it.
struct RecordingGrid : IListGrid
{
    void SetColumnCount(int count) override { headings.resize(count); formats.resize(count); borders.resize(count); }
    int ColumnCount() const override { return static_cast<int>(headings.size()); }
    void SetColumnFormat(int column, unsigned format) override { formats[column] = format; }
    void SetHeading(int column, const std::wstring& text, unsigned format, unsigned border) override
    {
        headings[column] = text;
        EXPECT_EQ(format, formats[column]);
        borders[column] = border;
    }
    std::wstring Heading(int column) const override { return headings[column]; }
    void SetEdgeWidth(int width) override { edge = width; }
    int RowCount() const override { return static_cast<int>(side.size()); }
    void AppendRow() override { side.emplace_back(); }
    void DeleteRow(int row) override
    {
        side.erase(side.begin() + row);
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.second == row ? cells.erase(it) : std::next(it);
        images.erase(row);
    }
    void SetSideHeading(int row, const std::wstring& text) override { side[row] = text; }
    void SetCellText(int column, int row, const std::wstring& text) override { cells[{column, row}] = text; }
    std::wstring CellText(int column, int row) const override
    {
        const auto it = cells.find({column, row});
        return it == cells.end() ? std::wstring() : it->second;
    }
    void SetCellBitmap(int column, int row, int image) override
    {
        EXPECT_EQ(column, 0);
        images[row] = image;
    }
    int LeftColumn() const override { return 0; }
    void FitColumnsToContent() override { ++fits; }
    void Redraw() override { ++redraws; }
    void MoveToRow(int row) override { currentRow = row; }
    void SetTitleText(const std::wstring& text) override { title = text; }

    std::vector<std::wstring> headings;
    std::vector<unsigned> formats, borders;
    int edge = 0;
    std::vector<std::wstring> side;
    std::map<std::pair<int, int>, std::wstring> cells;
    std::map<int, int> images;
    int fits = 0, redraws = 0, currentRow = -1;
    std::wstring title;
};

}  // namespace kirva::desktop::testing
