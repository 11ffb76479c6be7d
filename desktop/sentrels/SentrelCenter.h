// The Sentrel centre as plain classes: the rules, tests and sets of the open
// site's settings, edited on three pages (tests tried on the source view's
// page, rules composed from tests, sets tying rules to paths). The windows
// in desktop/ui show them and pass the user's actions on; the centre reaches
// the user and the source view only through the ports below, so it runs
// without a display.
#pragma once

#include "common/startup/StartupParms2.h"
#include "desktop/Ports.h"
#include "sentrels/SentrelLoader.h"
#include "widgets/SentrelTreeModel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kirva::desktop::sentrels {

struct MatchColour
{
    int red, green, blue;
    bool operator==(const MatchColour&) const = default;
};
// A range of characters [start, end) coloured black on its background.
struct ColouredRange
{
    int start;
    int end;
    MatchColour background;
};
// The background of the matches of a chain's expression (the last row for 5 and above).
MatchColour MatchBackground(int expressionIndex);

// The source view's editor as the centre uses it. Positions count characters
// (code points) of Text(), as the rule engine counts them.
class ISentrelEditor
{
public:
    virtual ~ISentrelEditor() = default;
    virtual std::string Text() const = 0;  // UTF-8
    virtual void Select(int start, int end) = 0;
    virtual void HideSelection(bool hide) = 0;
    // Replaces every earlier colouring by these ranges in one step; a later
    // range is drawn over an earlier one.
    virtual void ColourRanges(const std::vector<ColouredRange>& ranges) = 0;
    virtual void ScrollToLine(int line) = 0;
    virtual bool IsReadOnly() const = 0;
};

// The small dialog that shows the colouring of many matches.
class ISentrelTestProgress
{
public:
    virtual ~ISentrelTestProgress() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void Step() = 0;
    virtual bool Cancelled() const = 0;
};

// Control ids the presenters give the focus to.
enum SentrelControl : int {
    kCtlTestDescription = 42,
    kCtlTestExpression = 1283,
    kCtlTestCount = 223,
    kCtlRuleName = 42 + 10000,  // the rule page's name field (42 on its own page)
    kCtlRuleStatement = 1012,
    kCtlRuleCategory = 1008,
    kCtlSetPath = 1503,
};

// What the centre reaches outside itself; the windows implement it.
class ISentrelCenterUi
{
public:
    virtual ~ISentrelCenterUi() = default;
    virtual int Message(const std::string& text, UINT flags) = 0;
    // The Logical Association dialog, modal: the statement joined with the test.
    virtual std::string JoinTest(const std::string& statement, DWORD testId) = 0;
    // The dialog listing the rules that use a test about to be deleted.
    virtual void ShowRulesUsingTest(const std::string& list) = 0;
    virtual std::unique_ptr<ISentrelTestProgress> OpenProgress(int lower, int upper) = 0;
    // The name to save under (empty when cancelled), overwriting confirmed.
    virtual std::string SaveFileName(const std::string& defaultExtension, const std::string& initialName,
                                     const std::string& filter) = 0;
    // Posts a command to the main window, to run after the current handler.
    virtual void PostCommand(int id) = 0;
    virtual void Help(DWORD context) = 0;
    virtual void Focus(int control, bool selectAll) = 0;
    virtual void Busy(bool on) = 0;
};

// The Logical Association dialog's rules: how a test joins a statement.
class CLogicalOpModel
{
public:
    CLogicalOpModel(std::string statement, DWORD testId);
    void OnAnd();
    void OnOr();
    int op() const { return m_op; }  // 0 AND, 1 OR
    const std::string& result() const { return m_result; }

private:
    std::string m_previous;
    int m_op = 0;
    DWORD m_testId;
    std::string m_result;
};

// The deletion dialog's list: one "%s (%d)" line per rule, each ended by "\r\n".
std::string RulesUsingTestText(const std::vector<std::string>& entries);

class CSentrelCenter;

// The rule modes of both editing pages.
enum SentrelPageMode : int { kModeView = 0, kModeNew = 1, kModeEdit = 2 };

// A button's state.
struct ButtonState
{
    bool enabled = false;
    std::string text;
};

class CSentrelTestPage
{
public:
    // The fields as the controls show them.
    struct Fields
    {
        DWORD testId = 0;
        std::string description;
        std::string expression;
        std::string count = "0";  // the count field's text
        int op = 1;               // 0 less than, 1 equal to, 2 more than
        std::string status;
        bool chained = false;
    };
    struct Controls
    {
        bool fieldsEnabled = false;  // description, expression, count, operation, chained, option button
        ButtonState add, edit, remove, newTest;
        bool test = false;
    };
    static constexpr DWORD kHelpContext = 0x2200C;
    static constexpr std::size_t kHistorySize = 21;
    static constexpr DWORD kDefaultFlags = 8193;

    explicit CSentrelTestPage(CSentrelCenter& centre);

    void OnInitDialog();
    bool created() const { return m_created; }
    void ShowTest(const CSentrelTest& test);
    void SaveExpressionHistory();

    void OnNew();
    void OnEdit();
    void OnAdd();
    void OnRemove();
    void OnTest();
    void OnHelp();
    // The expression field was typed in (not picked from the list).
    void OnExpressionTyped(const std::string& text);

    Fields& fields() { return m_fields; }
    const Controls& controls() const { return m_controls; }
    DWORD& flags() { return m_flags; }
    const std::vector<std::string>& history() const { return m_history; }
    int mode() const { return m_mode; }
    bool changed() const { return m_changed; }
    // Colours the matches of the last run in the editor, in one step (the
    // progress shows for many matches or a long text).
    void ColourMatches(std::size_t textLength);
    // Per chain index, the matches of the last run.
    const std::map<int, std::vector<std::pair<int, int>>>& matches() const { return m_matches; }

private:
    void UpdateControls();
    void ClearFields();
    // The count field's value; false (after the integer message) when it holds none.
    bool ReadCount();
    // Builds the test of the fields; message 150 and false when it does not compile.
    bool CheckExpression();

    CSentrelCenter& m_centre;
    bool m_created = false;
    bool m_changed = false;
    int m_mode = kModeView;
    DWORD m_flags = kDefaultFlags;
    int m_count = 0;  // the last integer the count field held
    Fields m_fields;
    Controls m_controls;
    std::vector<std::string> m_history;
    std::map<int, std::vector<std::pair<int, int>>> m_matches;
};

class CSentrelPage
{
public:
    struct Fields
    {
        DWORD ruleId = 0;
        std::string name;
        std::string description;
        std::string statement;
        std::string category;
        int severity = 2;  // index: severity - 1
    };
    struct Controls
    {
        bool fieldsEnabled = false;
        ButtonState edit, add, newRule;
        bool remove = false;
    };
    static constexpr DWORD kHelpContext = 0x22011;

    explicit CSentrelPage(CSentrelCenter& centre);

    void OnInitDialog();
    bool created() const { return m_created; }
    void ShowSentrel(widgets::TreeItem item);
    void ShowCurrent();
    void FillCategories();
    void AppendTest(const CSentrelTest& test);

    void OnNew();
    void OnEdit();
    void OnAdd();
    void OnRemove();
    void OnHelp();

    Fields& fields() { return m_fields; }
    const Controls& controls() const { return m_controls; }
    const std::vector<std::string>& categories() const { return m_categories; }
    widgets::TreeItem current() const { return m_current; }
    int mode() const { return m_mode; }
    bool changed() const { return m_changed; }

private:
    void UpdateControls();
    void ClearFields();

    CSentrelCenter& m_centre;
    bool m_created = false;
    bool m_changed = false;
    int m_mode = kModeView;
    widgets::TreeItem m_current = 0;
    Fields m_fields;
    Controls m_controls;
    std::vector<std::string> m_categories;
};

class CSentrelSetsPage
{
public:
    // An item of the sets tree: a path (data 0) or a rule of its set (the rule id).
    struct Item
    {
        std::string text;
        DWORD data = 0;
        std::vector<Item> children;
        bool expanded = false;
    };
    static constexpr DWORD kHelpContext = 0x22009;

    explicit CSentrelSetsPage(CSentrelCenter& centre);

    void OnInitDialog();
    bool created() const { return m_created; }
    void FillSetsTree();
    void OnAdd();
    // The selected item of the sets tree: null for none.
    void OnRemove(const Item* selected, const std::string& parentText);
    void OnHelp();

    std::string& path() { return m_path; }
    const std::vector<Item>& tree() const { return m_tree; }
    bool changed() const { return m_changed; }

private:
    void AddItem(const std::string& path, const std::string& text, DWORD ruleId);

    CSentrelCenter& m_centre;
    bool m_created = false;
    bool m_changed = false;
    std::vector<Item> m_tree;
    std::string m_path;
};

class CSentrelCenter
{
public:
    // Both the settings and the editor must be given: otherwise an ERROR
    // record and CKirvaRunTime::CRuntimeException.
    CSentrelCenter(CStartupParms2* parameters, ISentrelEditor* editor, ISentrelCenterUi* ui);
    CSentrelCenter(const CSentrelCenter&) = delete;
    CSentrelCenter& operator=(const CSentrelCenter&) = delete;

    // The centre is modeless: refused with an ERROR record and 3.
    int DoModal();
    void OnInitDialog();

    // Tree notifications.
    void OnTestSelected(DWORD testId);
    // A double click; 0 when no test item is selected.
    void OnTestDoubleClicked(DWORD testId);
    void OnRuleSelected(widgets::TreeItem item);
    void OnExport();
    // Done: writes the rules and tests back; the window then goes.
    void OnDone();

    // Services of the pages.
    void UpdateDoneButton();
    void RefreshTestTree();
    void RefreshSentrelTree();
    widgets::TreeItem SelectSentrel(DWORD ruleId);
    bool IsSentrelItem(widgets::TreeItem item) const { return m_ruleTree.IsRuleItem(item); }
    const CSentrel* GetSentrelOfItem(widgets::TreeItem item) const { return m_ruleTree.GetRule(item); }
    int GetSentrelCount() const { return m_ruleTree.GetRuleCount(); }
    void GetCategories(std::vector<CStdStr>& out) const { m_ruleTree.GetCategories(out); }
    bool GetCheckedSentrels(std::vector<std::pair<DWORD, CStdStr>>& out) const
    {
        return m_ruleTree.GetCheckedRules(out);
    }
    void CollectSentrelsUsingTest(std::vector<std::string>& out, DWORD testId) const;

    // The centre's state, for the pages and the windows.
    SentrelRules& rules() { return m_rules; }
    SentrelTests& tests() { return m_tests; }
    SentrelNextIds& nextIds() { return m_nextIds; }
    CStartupParms2& parameters() { return *m_parameters; }
    ISentrelEditor& editor() { return *m_editor; }
    ISentrelCenterUi& ui() { return *m_ui; }
    widgets::SentrelSelectionModel& ruleTree() { return m_ruleTree; }
    // The test tree: (test id, "%d - %s") by id.
    const std::vector<std::pair<DWORD, std::string>>& testTree() const { return m_testTree; }
    bool doneEnabled() const { return m_doneEnabled; }
    CSentrelTestPage& testPage() { return *m_testPage; }
    CSentrelPage& rulePage() { return *m_rulePage; }
    CSentrelSetsPage& setsPage() { return *m_setsPage; }
    // Told after every change the windows must show.
    std::function<void()> onChanged;
    void Changed() const
    {
        if (onChanged)
            onChanged();
    }

private:
    CStartupParms2* m_parameters;
    ISentrelEditor* m_editor;
    ISentrelCenterUi* m_ui;
    SentrelRules m_rules;
    SentrelTests m_tests;
    SentrelNextIds m_nextIds;
    widgets::SentrelSelectionModel m_ruleTree{false};
    std::vector<std::pair<DWORD, std::string>> m_testTree;
    bool m_doneEnabled = true;
    bool m_unreadable = false;  // the settings' rules and tests could not be read
    std::unique_ptr<CSentrelTestPage> m_testPage;
    std::unique_ptr<CSentrelPage> m_rulePage;
    std::unique_ptr<CSentrelSetsPage> m_setsPage;
};

// The texts the centre shows.
namespace texts {
inline constexpr const char* kRescan =
    "Do you wish to run the scan with your updated Sentrels?\r\nIf not, Sentrels will not be saved with the site map.";
inline constexpr const char* kNothingToExport = "There are no Sentrels to export!";
inline constexpr const char* kExportFilter = "Exported Sentrels (*.xml)";
inline constexpr const char* kTestIncomplete = "Test MUST have a description and a regular expression.";
inline constexpr const char* kInvalidRegex = "Invalid regular expression";
inline constexpr const char* kEnterRegex = "Please enter a regular expression.";
inline constexpr const char* kEnterInteger = "Please enter an integer.";
inline constexpr const char* kAllFields = "All fields must be completed.";
inline constexpr const char* kEnterPath =
    "Please enter path to resource this set applies. '*' and '?' wildcard characters are allowed.";
inline constexpr const char* kSelectSentrels = "Please select one or more Sentrels.";
}  // namespace texts

inline constexpr int kCmdStartScan = 49194;

// Whether this installation carries the centre: the machine key
// "Software\KIRVA Software Inc.\NVXCentral", looked for once per process.
bool SentrelCenterInstalled();
inline constexpr const wchar_t* kSentrelCenterKey = L"Software\\KIRVA Software Inc.\\NVXCentral";

}  // namespace kirva::desktop::sentrels
