// The Regular Expression Match dialog (332) as rules: a workbench that tries
// an expression on the page of the source view, stepping through its matches
// (search mode) or testing the whole page (match mode), with a history of
// expressions in the profile. A Qt window shows it; the document keeps the
// one window open and brings it forward.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kirva::desktop {

class KVTLDoc;

// The source view's editor as the dialog reaches it. Offsets count the
// characters of Text() from its start.
class IRegexEditor
{
public:
    virtual ~IRegexEditor() = default;
    // The source view's window shows (its tab is in front).
    virtual bool IsVisible() = 0;
    virtual std::string Text() = 0;
    virtual int LineFromChar(int offset) = 0;
    virtual void ScrollToLine(int line) = 0;
    // Selects [start, end) and shows the selection.
    virtual void Select(int start, int end) = 0;
    // Removes the selection and hides it.
    virtual void RemoveSelection() = 0;
};

class CRegexMatchDlg
{
public:
    enum : int {
        kIdd = 332,
        kIdExpression = 1453,
        kIdSearch = 1500,
        kIdMatch = 1499,
        kIdSubExpression = 1501,
        kIdCaseSensitive = 1259,
        kIdStatus = 1454,
        kIdNextMatch = 1449,
        kIdClearSelection = 31,
        kIdClearExpression = 1451,
        kIdClose = 8,
        kIdHelp = 9,
    };
    static constexpr const char* kCaption = "Regular Expression Match";
    static constexpr const char* kNoMatches = "No matches.";                   // string 108
    static constexpr const char* kMatchSucceeded = "Match succeeded!";         // string 110
    static constexpr const char* kInvalid = "Invalid regular expression.";    // string 112
    static constexpr const char* kFound = "Found %d matches. %d %d";           // string 115
    static constexpr const char* kNoSourceView = "SourceView is not available.";  // string 118
    static constexpr const char* kUnbalanced =
        "The regular expression contains an unbalanced sub-expression (missing '(' or ')').";  // string 120
    static constexpr int kInitialFlags = 0x2001;  // escape in lists, case insensitive
    static constexpr int kIgnoreCase = 0x2000;
    static constexpr int kHistoryKept = 11;
    static constexpr int kHelpContext = 0x20000 + kIdd;

    explicit CRegexMatchDlg(IRegexEditor* editor);

    // Checks "Search" and loads the history.
    void OnInitDialog();
    void OnNextMatch();
    void ClearSelection();
    void OnClearExpression();
    // The check box was clicked.
    void OnCaseSensitive();
    // The combo box's text was edited or another entry chosen.
    void OnExpressionChanged(const std::string& text);
    void SetSearchMode(bool search) { m_search = search; }
    // An entry of the sub-expression list (-1: none chosen, the whole match).
    void OnSubExpressionChosen(int index) { m_subExpression = index < 0 ? 0 : index; }
    // The sub-expression list is about to drop down.
    void OnSubExpressionDropDown();
    // Escape, Close or the window closing: the history is stored.
    void OnClose() { SaveHistory(); }
    void LoadHistory();
    void SaveHistory() const;

    const std::string& Expression() const { return m_expression; }
    const std::string& Status() const { return m_status; }
    bool SearchMode() const { return m_search; }
    bool CaseSensitive() const { return (m_flags & kIgnoreCase) == 0; }
    int SyntaxFlags() const { return m_flags; }
    int Position() const { return m_position; }
    int SubExpression() const { return m_subExpression; }
    const std::vector<std::pair<int, int>>& Matches() const { return m_matches; }
    // The combo boxes' lists.
    const std::vector<std::string>& History() const { return m_history; }
    const std::vector<std::string>& SubExpressionList() const { return m_subExpressions; }

    // The window shows the fields again.
    std::function<void()> showFields;
    // A message box with the stop icon.
    std::function<void(const std::string& text)> stopMessage;
    // The wait cursor on (true) and off.
    std::function<void(bool on)> waitCursor;

private:
    void Search();
    void Match();
    void UseExpression();
    void BuildMatchList(const std::string& text);
    void Show() const
    {
        if (showFields)
            showFields();
    }

    std::string m_expression;
    std::string m_status = kNoMatches;
    int m_position = -1;
    std::vector<std::pair<int, int>> m_matches;
    IRegexEditor* m_editor;
    int m_subExpression = 0;
    int m_flags = kInitialFlags;
    bool m_restart = false;
    bool m_search = true;
    std::vector<std::string> m_history;
    std::vector<std::string> m_subExpressions{"0"};
};

// The window the document opened and keeps while it exists.
class IRegexMatchWindow
{
public:
    virtual ~IRegexMatchWindow() = default;
    virtual CRegexMatchDlg& rules() = 0;
    virtual void BringForward() = 0;
    // The document goes before the window: the window no longer tells it.
    virtual void ForgetDocument() = 0;
};

// Makes the window; it tells the document (OnRegexWindowClosed) when it is gone.
class IRegexMatchWindows
{
public:
    virtual ~IRegexMatchWindows() = default;
    virtual IRegexMatchWindow* Create(KVTLDoc& document) = 0;
};

}  // namespace kirva::desktop
