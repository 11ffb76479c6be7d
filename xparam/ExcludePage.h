// The Excludes page: the rules whose matches the scan leaves out and the
// exceptions among them, each a plain path pattern or a regular expression
// with its syntax flags. The page keeps its rules in a set of its own while it
// is open and moves them to and from the settings in its data exchange.
#pragma once

#include "platform/core/WinTypes.h"
#include "xparam/XparamPage.h"

#include <string>
#include <vector>

namespace xparam {

namespace exclude_id {
constexpr int kPatternMatch = 1008;
constexpr int kOptions = 330;
constexpr int kExclude = 338;
constexpr int kExcept = 1006;
constexpr int kMatchRule = 343;
constexpr int kList = 342;
constexpr int kAdd = 24;
constexpr int kEdit = 334;
constexpr int kRemove = 23;
constexpr int kHelp = 350;
}  // namespace exclude_id

struct ExcludeRule
{
    bool isException = false;
    std::wstring pattern;
    int matchType = 0;  // 0 standard, 1 regular expression
    DWORD flags = 0;
    int id = 0;
};

// One line of the page's list.
struct ExcludeRow
{
    std::wstring description;
    std::wstring pattern;
    int ruleId;
};

// "Exclude - Standard", "Except - Regular Expression (CS,COL)" ...
std::wstring DescribeRule(const ExcludeRule& rule);

class CExclude2Page final : public CXparamPage
{
public:
    CExclude2Page(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

    const std::vector<ExcludeRule>& rules() const { return m_rules; }
    const std::vector<ExcludeRow>& rows() const { return m_rows; }
    // The selected line of the list, -1 for none.
    int selectedRow() const { return m_selectedRow; }
    void SelectRow(int row) { m_selectedRow = row; }
    // The flag word the option button edits.
    DWORD* flagWord() { return &m_flags; }
    bool editing() const { return m_editing; }

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    ExcludeRule RuleFromControls(int id) const;
    // False (nothing changed) when an equal rule is in the set.
    bool Insert(ExcludeRule rule);
    ExcludeRule* FindRule(int id);
    void FillList();
    void ResetFields();
    void OnAdd();
    void OnEdit();
    void OnRemove();

    std::vector<ExcludeRule> m_rules;  // in set order
    std::vector<ExcludeRow> m_rows;
    int m_selectedRow = -1;
    DWORD m_flags = 0;
    bool m_editing = false;
    int m_editId = -1;
};

}  // namespace xparam
