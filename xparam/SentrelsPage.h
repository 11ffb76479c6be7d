// The Sentrels page: simple content rules for this scan without the rule
// centre. Each rule made here is one rule with one test (presence or absence
// of one kind of construct, with an optional value) under a site path; such
// rules carry the category "~Vantrel~" and are the only ones the page lists.
// Every rule and test of the settings' "sentrels_prefs" is kept and written
// back; the match pairs of the settings say which rules apply under a path.
#pragma once

#include "sentrels/SentrelLoader.h"
#include "xparam/XparamPage.h"

#include <set>
#include <string>
#include <vector>

namespace xparam {

namespace sentrels_id {
constexpr int kStyle = 365;
constexpr int kCase = 1259;
constexpr int kType = 366;
constexpr int kName = 44;
constexpr int kValue = 1015;
constexpr int kPath = 43;
constexpr int kTree = 367;
constexpr int kAdd = 24;
constexpr int kEdit = 302;
constexpr int kRemove = 408;
constexpr int kHelp = 9;
constexpr int kStyleLabel = 1365;
constexpr int kTypeLabel = 1366;
constexpr int kNameLabel = 1044;
constexpr int kValueLabel = 2015;
constexpr int kPathLabel = 1043;
constexpr int kTreeLabel = 1367;
}  // namespace sentrels_id

inline constexpr const wchar_t* kVantrelCategory = L"~Vantrel~";
inline constexpr unsigned long kSentrelsHelpContext = 131281;

// The description and the expression of a page rule (style 0 presence,
// 1 absence; type 0 to 9 as the type list orders them).
std::wstring SentrelPageDescription(int style, int type, const std::wstring& value, bool caseSensitive);
std::wstring SentrelPageExpression(int type, const std::wstring& value);
// The value with every character that a regular expression gives a meaning
// to preceded by a backslash.
std::wstring EscapeRegexValue(const std::wstring& value);

class CSentrelsPage final : public CXparamPage
{
public:
    // The page's tree: site paths at the root, the rules below them.
    struct RuleItem
    {
        std::wstring text;  // "name : description"
        DWORD testId = 0;
        DWORD ruleId = 0;
        std::wstring name;
    };
    struct PathItem
    {
        std::wstring text;
        bool expanded = false;
        std::vector<RuleItem> rules;
    };
    // A position in the tree: rule -1 is the path item itself.
    struct Selection
    {
        int path = -1;
        int rule = -1;
    };

    CSentrelsPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

    const std::vector<PathItem>& tree() const { return m_tree; }
    void Select(Selection selection) { m_selection = selection; }
    // The rule item under a path's text, by rule name; false when there is none.
    bool SelectRule(const std::wstring& path, const std::wstring& name);
    Selection selection() const { return m_selection; }

    void OnAdd();
    void OnEdit();
    void OnRemove();
    void OnTypeChanged();

    const SentrelRules& rules() const { return m_mapRules; }
    const SentrelTests& tests() const { return m_mapTests; }
    const SentrelNextIds& nextIds() const { return m_nextIds; }

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void AddTreeItem(const std::wstring& path, RuleItem item);
    void FillTree();
    void RemoveSelected();
    bool Validate();

    int m_nStyle = 0;
    int m_nType = 0;
    SentrelTests m_mapTests;
    SentrelRules m_mapRules;
    SentrelNextIds m_nextIds;
    std::set<std::wstring> m_setNames;
    std::vector<PathItem> m_tree;
    Selection m_selection;
    // The stored rules could not be read: they are written back untouched.
    bool m_loadFailed = false;
};

}  // namespace xparam
