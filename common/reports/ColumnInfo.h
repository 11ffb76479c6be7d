// The column set of a report: one column per field the scanning object
// offers, with its selected, required and hidden flags, alignment and display
// position. Display positions always number the selected columns first, then
// the unselected visible ones, then the hidden ones, each group in its
// previous order. Sets are stored as "column_info" XML text and as a section
// of a private-profile settings file.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

struct ColumnInfo
{
    static constexpr int kNoField = 68;
    CStdStr title;
    int id = kNoField;
    bool selected = false;
    bool required = false;
    bool hidden = false;
    int align = 0;
    int order = 0;  // display position

    // The column in the error records: "%25.25s\tSel: %d, Req: %d, Hide: %d, pos: %d".
    CStdStr toString() const;
};

class ColumnInfoArray
{
public:
    static constexpr int kFirstCustomField = 28;
    static constexpr int kLastCustomField = 67;

    // One column per field in that order; only field 0 is selected (and required).
    void SetFromFields(const std::vector<CStdStr>& titles, const std::vector<int>& alignments,
                       const std::vector<int>& ids);
    void CopyFrom(const ColumnInfoArray& other) { m_columns = other.m_columns; }
    void Clear() { m_columns.clear(); }
    bool Empty() const { return m_columns.empty(); }
    std::size_t Size() const { return m_columns.size(); }
    const std::vector<ColumnInfo>& Columns() const { return m_columns; }

    CStdStr ToXml() const;
    // Replaces the set by that of the text; false (and empty) when it does not parse.
    bool LoadFromXml(const CStdStr& xml);
    void SaveToIni(const CStdStr& section, const CStdStr& file) const;
    // False when the section holds no layout. Entries change the columns of
    // the same title; when one matched, the positions are numbered again and
    // the section is written back.
    bool LoadFromIni(const CStdStr& section, const CStdStr& file);

    // The scanning object's own column model. add refuses (with an ERROR
    // record) a column whose id or title is taken; positions stay as given.
    bool add(const ColumnInfo& column);
    // Replaces the columns by the section's column lines; false, and nothing
    // changed, when the section has no "Size".
    bool load(const CStdStr& section, const CStdStr& file);
    // Numbers the display positions again.
    void Renumber() { renumber(); }

    // The id given to the new column (the first free one from 28 to 67, at the
    // place of the first unselected column), or kNoField when none is free.
    int AddCustomField(ColumnInfo column);
    bool RemoveCustomField(const CStdStr& title);
    // Moves between selected columns only; equal or empty positions count as done.
    bool Move(int from, int to);

    int GetIdAtPosition(int position) const;
    // The display position of a field, -1 when the set has no such field.
    int GetPosition(int id) const;
    // The column of a field, or null.
    const ColumnInfo* GetColumn(int id) const { return byId(id); }
    // Every column in display order.
    std::vector<ColumnInfo> InDisplayOrder() const;
    // The column, or an empty one with field id kNoField.
    ColumnInfo GetColumnByTitle(const CStdStr& title) const;
    int GetIdByTitle(const CStdStr& title) const { return GetColumnByTitle(title).id; }
    bool IsRequiredByTitle(const CStdStr& title) const { return GetColumnByTitle(title).required; }
    void SetSelectedByTitle(const CStdStr& title, bool selected);

    bool IsSelected(int id) const;
    bool IsRequired(int id) const;
    bool IsHidden(int id) const;
    void SetSelected(int id, bool selected);
    // A required column is also selected and visible.
    void SetRequired(int id, bool required);
    // Unselects the column and hides it.
    void Hide(int id);
    int GetSelectedCount() const;
    void UnselectAll();
    void SelectVisible();
    void ClearRequired();
    void ClearHidden();
    // Required columns become visible; every other one is unselected and hidden.
    void HideUnrequired();
    // The field ids of the selected columns in display order.
    std::vector<int> SelectedIds() const;
    // The selected columns in display order.
    std::vector<ColumnInfo> SelectedColumns() const;
    // Every field selected (the built-in set of a report that shows all).
    void SelectAll();

    void Dump() const;

private:
    ColumnInfo* byId(int id);
    const ColumnInfo* byId(int id) const;
    const ColumnInfo* atPosition(int position) const;
    void renumber();

    std::vector<ColumnInfo> m_columns;  // in insertion order
};
