// The Regular Expression Match dialog's rules over a recording editor: the
// search steps through the matches and wraps, a sub-expression's parts are
// selected, match mode tests the whole page, the sub-expression list and
// its unbalanced warning, the history in the profile, and the document's one
// window.
#include "desktop/ProgramSettings.h"
#include "desktop/RegexMatch.h"
#include "desktop/VantrelDoc.h"
#include "DesktopTestSupport.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kirva::desktop {
namespace {

using testing::DesktopTest;
using Range = std::pair<int, int>;

struct RecordingEditor : IRegexEditor
{
    bool visible = true;
    std::string text;
    std::vector<Range> selections;
    std::vector<int> scrolledTo;
    int removed = 0;
    bool IsVisible() override { return visible; }
    std::string Text() override { return text; }
    int LineFromChar(int offset) override
    {
        return static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
    }
    void ScrollToLine(int line) override { scrolledTo.push_back(line); }
    void Select(int start, int end) override { selections.emplace_back(start, end); }
    void RemoveSelection() override { ++removed; }
};

class RegexMatchTest : public DesktopTest
{
protected:
    CRegexMatchDlg& Dialog(const std::string& text)
    {
        editor.text = text;
        dialog.OnInitDialog();
        return dialog;
    }
    RecordingEditor editor;
    CRegexMatchDlg dialog{&editor};
};

TEST_F(RegexMatchTest, ANewDialogSearchesWithoutCaseAndHasNoMatches)
{
    EXPECT_EQ(dialog.Status(), "No matches.");
    EXPECT_TRUE(dialog.SearchMode());
    EXPECT_EQ(dialog.SyntaxFlags(), 0x2001);
    EXPECT_FALSE(dialog.CaseSensitive());
    EXPECT_EQ(dialog.Position(), -1);

    Dialog("Kirva kirva KIRVA").OnExpressionChanged("kirva");
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.Matches().size(), 3u) << "case-insensitive until the box is checked";
    dialog.OnCaseSensitive();
    EXPECT_TRUE(dialog.CaseSensitive());
    EXPECT_EQ(dialog.SyntaxFlags(), 0x1);
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.Matches(), (std::vector<Range>{{6, 11}})) << "the list was built again";
    EXPECT_EQ(dialog.Status(), "Found 1 matches. 6 11");
}

TEST_F(RegexMatchTest, NextMatchCyclesThroughTheMatchesAndScrollsToEachEnd)
{
    Dialog("cat\ndog cat\n\ncat").OnExpressionChanged("cat");
    const char* const statuses[] = {"Found 3 matches. 0 3", "Found 3 matches. 8 11", "Found 3 matches. 13 16",
                                    "Found 3 matches. 0 3"};
    for (const char* status : statuses) {
        dialog.OnNextMatch();
        EXPECT_EQ(dialog.Status(), status);
    }
    EXPECT_EQ(editor.selections, (std::vector<Range>{{0, 3}, {8, 11}, {13, 16}, {0, 3}}));
    EXPECT_EQ(editor.scrolledTo, (std::vector<int>{0, 1, 3, 0}));
    EXPECT_EQ(dialog.Position(), 0);

    // Switching modes or sub-expression keeps the list; Clear Selection forgets it.
    dialog.SetSearchMode(false);
    dialog.SetSearchMode(true);
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.Position(), 1);
    const int removed = editor.removed;
    dialog.ClearSelection();
    EXPECT_EQ(dialog.Position(), -1);
    EXPECT_EQ(dialog.Status(), "No matches.");
    EXPECT_EQ(editor.removed, removed + 1);
}

TEST_F(RegexMatchTest, ASubExpressionSelectsItsPartOfEachMatch)
{
    Dialog("xyz xyz").OnExpressionChanged("x(y)z");
    dialog.OnSubExpressionDropDown();
    EXPECT_EQ(dialog.SubExpressionList(), (std::vector<std::string>{"0", "1"}));
    dialog.OnSubExpressionChosen(1);
    dialog.OnNextMatch();
    dialog.OnNextMatch();
    EXPECT_EQ(editor.selections, (std::vector<Range>{{1, 2}, {5, 6}}));
    EXPECT_EQ(dialog.Status(), "Found 2 matches. 5 6");
}

TEST_F(RegexMatchTest, EmptyMatchesEndTheSearch)
{
    // Each of these can match nothing; the list is built and the press returns.
    for (const char* expression : {"x*", ".*", "^", "(?=a)", "\\b"}) {
        CRegexMatchDlg fresh(&editor);
        editor.text = "aaa\nbbb";
        fresh.OnExpressionChanged(expression);
        fresh.OnNextMatch();
        EXPECT_LE(fresh.Matches().size(), editor.text.size() + 1) << expression;
        EXPECT_FALSE(fresh.Matches().empty()) << expression;
    }
    CRegexMatchDlg fresh(&editor);
    editor.text = "";
    fresh.OnExpressionChanged("x*");
    fresh.OnNextMatch();
    EXPECT_EQ(fresh.Matches(), (std::vector<Range>{{0, 0}}));
}

TEST_F(RegexMatchTest, MatchModeTestsTheWholePage)
{
    struct Case
    {
        const char* expression;
        int subExpression;
        const char* status;
        std::vector<Range> selected;
    };
    const Case cases[] = {
        {".*", 0, "Match succeeded!", {{0, 27}}},
        {"page", 0, "No matches.", {}},
        {"<html>(.*)</html>\\n", 1, "Match succeeded!", {{6, 19}}},
        {"<html>()(.*)</html>\\s", 1, "Match succeeded!", {}},  // an empty part selects nothing
        {"a(b", 0, "Invalid regular expression.", {}},
    };
    for (const Case& c : cases) {
        RecordingEditor page;
        page.text = "<html>the page\ntext</html>\n";
        CRegexMatchDlg match(&page);
        match.SetSearchMode(false);
        match.OnExpressionChanged(c.expression);
        match.OnSubExpressionChosen(c.subExpression);
        int waits = 0;
        match.waitCursor = [&](bool on) { waits += on ? 1 : -1; };
        match.OnNextMatch();
        EXPECT_EQ(match.Status(), c.status) << c.expression;
        EXPECT_EQ(page.selections, c.selected) << c.expression;
        EXPECT_EQ(waits, 0);
        EXPECT_TRUE(match.Matches().empty()) << "match mode leaves the list alone";
    }
}

TEST_F(RegexMatchTest, FailuresBecomeTheStatus)
{
    Dialog("text").OnExpressionChanged("a[b");
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.Status(), "Invalid regular expression.");
    EXPECT_EQ(dialog.Position(), -1);

    editor.visible = false;
    dialog.OnExpressionChanged("text");
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.Status(), "SourceView is not available.");
    EXPECT_TRUE(editor.selections.empty());
    EXPECT_EQ(dialog.History(), (std::vector<std::string>{"a[b"})) << "an unavailable view uses no expression";
}

TEST_F(RegexMatchTest, AnUnbalancedExpressionListsOnlyTheWholeMatch)
{
    struct Case
    {
        const char* expression;
        std::vector<std::string> list;
        bool warned;
    };
    const Case cases[] = {
        {"a(b", {"0"}, true},
        {"a\\(b", {"0"}, false},
        {"(a)(b(c))", {"0", "1", "2", "3"}, false},
        {"a)b", {"0"}, true},
    };
    for (const Case& c : cases) {
        kirva::testing::LogCapture log;
        CRegexMatchDlg fresh(&editor);
        std::vector<std::string> messages;
        fresh.stopMessage = [&](const std::string& text) { messages.push_back(text); };
        fresh.OnExpressionChanged(c.expression);
        fresh.OnSubExpressionDropDown();
        EXPECT_EQ(fresh.SubExpressionList(), c.list) << c.expression;
        EXPECT_EQ(messages.size(), c.warned ? 1u : 0u) << c.expression;
        if (c.warned) {
            EXPECT_EQ(messages[0],
                      "The regular expression contains an unbalanced sub-expression (missing '(' or ')').");
            EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unbalanced sub-expression in regular expression:\n" +
                                                              AnsiToWide(c.expression)));
        }
    }
    // A choice the shorter list does not hold falls back to the whole match.
    CRegexMatchDlg fresh(&editor);
    fresh.OnExpressionChanged("(a)(b)");
    fresh.OnSubExpressionDropDown();
    fresh.OnSubExpressionChosen(2);
    fresh.OnExpressionChanged("(a)b");
    fresh.OnSubExpressionDropDown();
    EXPECT_EQ(fresh.SubExpression(), 0);
}

TEST_F(RegexMatchTest, TheHistoryKeepsElevenExpressionsAndSplitsAtBars)
{
    Dialog("one two");
    for (int i = 0; i < 13; ++i) {
        dialog.OnExpressionChanged("e" + std::to_string(i));
        dialog.OnNextMatch();
    }
    dialog.OnExpressionChanged("e5");
    dialog.OnNextMatch();
    EXPECT_EQ(dialog.History().front(), "e5");
    EXPECT_EQ(std::count(dialog.History().begin(), dialog.History().end(), "e5"), 1);
    dialog.OnExpressionChanged("one|two");
    dialog.OnNextMatch();
    dialog.OnClose();
    EXPECT_EQ(GetProfileString("Settings", "RegEx"), "|one|two|e5|e12|e11|e10|e9|e8|e7|e6|e4|e3");

    CRegexMatchDlg next(&editor);
    next.OnInitDialog();
    EXPECT_EQ(next.History(),
              (std::vector<std::string>{"one", "two", "e5", "e12", "e11", "e10", "e9", "e8", "e7", "e6", "e4", "e3"}));
    WriteProfileString("Settings", "RegEx", "||a||b|");
    next.LoadHistory();
    EXPECT_EQ(next.History(), (std::vector<std::string>{"a", "b"}));
}

struct FakeWindow : IRegexMatchWindow
{
    explicit FakeWindow(IRegexEditor* editor) : dialog(editor) {}
    CRegexMatchDlg& rules() override { return dialog; }
    void BringForward() override { ++forward; }
    void ForgetDocument() override { forgotten = true; }
    bool forgotten = false;
    CRegexMatchDlg dialog;
    int forward = 0;
};

struct FakeWindows : IRegexMatchWindows
{
    IRegexMatchWindow* Create(KVTLDoc&) override
    {
        made.push_back(std::make_unique<FakeWindow>(&editor));
        return made.back().get();
    }
    RecordingEditor editor;
    std::vector<std::unique_ptr<FakeWindow>> made;
};

TEST_F(RegexMatchTest, TheDocumentKeepsOneWindowAndClearsItsMatchesOnAnotherPage)
{
    FakeWindows windows;  // the windows outlive the document, which tells them when it goes
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &engines});
    doc.OnEditRegex();  // no windows yet: nothing
    EXPECT_EQ(doc.RegexWindow(), nullptr);
    windows.editor.text = "abab";
    doc.SetRegexWindows(&windows);
    doc.OnEditRegex();
    doc.OnEditRegex();
    ASSERT_EQ(windows.made.size(), 1u);
    EXPECT_EQ(windows.made[0]->forward, 1);
    CRegexMatchDlg& rules = doc.RegexWindow()->rules();
    rules.OnExpressionChanged("b");
    rules.OnNextMatch();
    EXPECT_EQ(rules.Position(), 0);
    doc.ClearRegexSelection();
    EXPECT_EQ(rules.Position(), -1);
    EXPECT_EQ(rules.Status(), "No matches.");
    doc.OnRegexWindowClosed();
    doc.OnEditRegex();
    EXPECT_EQ(windows.made.size(), 2u);
}

TEST_F(RegexMatchTest, ADocumentThatGoesFirstIsForgottenByItsWindow)
{
    FakeWindows windows;
    {
        testing::RecordingMessageBox box;
        testing::RecordingExit exit;
        testing::QueuePoster poster;
        testing::TestEngineFactory engines;
        KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &engines});
        doc.SetRegexWindows(&windows);
        doc.OnEditRegex();
    }
    ASSERT_EQ(windows.made.size(), 1u);
    EXPECT_TRUE(windows.made[0]->forgotten);
}

}  // namespace
}  // namespace kirva::desktop
