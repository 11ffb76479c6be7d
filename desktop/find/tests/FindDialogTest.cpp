// The rules of the Find and Replace dialog against a scripted document and a
// window that records what it is told.
#include "desktop/find/FindDialog.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using findr::CDlgFindListCtrl;
using findr::CDlgFindReplace;

namespace {

class ScriptedDocument : public findr::IFindDocument, public findr::IFindResults
{
public:
    std::vector<std::string> calls;
    void OnEditFind(const std::string& find, const std::string& replace, int options) override
    {
        calls.push_back("OnEditFind " + find + "|" + replace + "|" + std::to_string(options));
    }
    void OnEditFindNext() override { calls.push_back("OnEditFindNext"); }
    void OnEditReplace(bool all) override { calls.push_back(all ? "OnEditReplace all" : "OnEditReplace"); }
    void RunFindReplace(bool replacing, const std::string& find, const std::string& replacement, int options) override
    {
        calls.push_back(std::string("RunFindReplace ") + (replacing ? "replace " : "find ") + find + "|" + replacement +
                        "|" + std::to_string(options));
    }
    void PerformGlobalFindReplace(bool) override { calls.push_back("PerformGlobalFindReplace"); }
    void ShowFindResult(const std::string& path, int key) override
    {
        calls.push_back("ShowFindResult " + path + " " + std::to_string(key));
    }
    void CloseFindReplace() override { calls.push_back("CloseFindReplace"); }
    void RemoveItem(int key) override { calls.push_back("RemoveItem " + std::to_string(key)); }
};

class RecordingView : public findr::IFindReplaceView
{
public:
    std::string find, replace;
    std::map<int, bool> checked;
    std::map<int, bool> enabled;
    std::map<int, bool> visible;
    std::map<int, std::string> texts;
    std::vector<std::pair<int, int>> moves;
    std::string title;
    bool cut = false, closed = false;
    int activations = 0;

    std::string FindText() override { return find; }
    std::string ReplaceText() override { return replace; }
    bool IsChecked(int control) override { return checked[control]; }
    void SetChecked(int control, bool value) override { checked[control] = value; }
    void SetEnabled(int control, bool value) override { enabled[control] = value; }
    void SetVisible(int control, bool value) override { visible[control] = value; }
    void SetText(int control, const std::string& text) override { texts[control] = text; }
    void SetTitle(const std::string& text) override { title = text; }
    void MoveToPlaceOf(int control, int place) override { moves.emplace_back(control, place); }
    void CutBelowOptions() override { cut = true; }
    void ActivateSourceView() override { ++activations; }
    void Close() override { closed = true; }
};

class FindDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dialog.OnInitDialog();
        m_dialog.setDocument(&m_document);
        m_dialog.list().setResults(&m_document);
    }
    // Clicks a check box: the window toggles it, then the rules hear of it.
    void Click(int box)
    {
        m_view.checked[box] = !m_view.checked[box];
        m_dialog.OnOptionClicked(box);
    }
    ScriptedDocument m_document;
    RecordingView m_view;
    CDlgFindReplace m_dialog{m_view};
};

}  // namespace

TEST_F(FindDialog, StartsWithIgnoreCaseAndOptionBitsTwo)
{
    EXPECT_TRUE(m_view.checked[CDlgFindReplace::kIgnoreCase]);
    EXPECT_EQ(m_dialog.options(), 2);
    m_view.find = "cat";
    m_dialog.OnFindNext();
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"OnEditFind cat||2"}));
}

TEST_F(FindDialog, TheTagOptionsExcludeEachOther)
{
    Click(CDlgFindReplace::kInsideTags);
    EXPECT_FALSE(m_view.enabled.at(CDlgFindReplace::kOutsideTags));
    Click(CDlgFindReplace::kInsideTags);
    EXPECT_TRUE(m_view.enabled.at(CDlgFindReplace::kOutsideTags));
    Click(CDlgFindReplace::kOutsideTags);
    EXPECT_FALSE(m_view.enabled.at(CDlgFindReplace::kInsideTags));
    Click(CDlgFindReplace::kOutsideTags);
    EXPECT_TRUE(m_view.enabled.at(CDlgFindReplace::kInsideTags));
}

TEST_F(FindDialog, ReplaceAfterFindNextReplacesThenAlternates)
{
    m_view.find = "cat";
    m_view.replace = "dog";
    m_dialog.OnFindNext();
    m_dialog.OnReplace();
    m_dialog.OnReplace();
    m_dialog.OnReplace();
    m_dialog.OnFindNext();
    m_dialog.OnReplace();
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"OnEditFind cat|dog|2", "OnEditReplace", "OnEditFindNext",
                                                          "OnEditReplace", "OnEditFindNext", "OnEditReplace"}));
    EXPECT_GE(m_view.activations, 6) << "the source view comes to the front whenever the texts are read";
}

TEST_F(FindDialog, ReplaceWithANewTextStartsANewSearch)
{
    m_view.find = "cat";
    m_dialog.OnReplace();
    m_dialog.OnReplace();
    m_view.find = "cow";
    m_dialog.OnReplace();
    EXPECT_EQ(m_document.calls,
              (std::vector<std::string>{"OnEditFind cat||2", "OnEditReplace", "OnEditFind cow||2"}));
}

TEST_F(FindDialog, AnOptionOnlyChangeStartsANewSearch)
{
    m_view.find = "cat";
    m_dialog.OnFindNext();
    m_dialog.OnFindNext();
    Click(CDlgFindReplace::kWholeWords);
    m_dialog.OnFindNext();
    m_dialog.OnFindNext();
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"OnEditFind cat||2", "OnEditFindNext", "OnEditFind cat||18",
                                                          "OnEditFindNext"}));
}

TEST_F(FindDialog, EmptyFindTextOrNoDocumentDoesNothing)
{
    m_dialog.OnFindNext();
    EXPECT_TRUE(m_document.calls.empty());
    m_dialog.setDocument(nullptr);
    m_view.find = "cat";
    m_dialog.OnFindNext();
    m_dialog.OnReplace();
    m_dialog.OnReplaceAll();
    EXPECT_TRUE(m_document.calls.empty());
}

TEST_F(FindDialog, ReplaceAllSearchesFirstWhenTheSearchChanged)
{
    m_view.find = "cat";
    m_view.replace = "dog";
    m_dialog.OnReplaceAll();
    m_dialog.OnReplaceAll();
    EXPECT_EQ(m_document.calls,
              (std::vector<std::string>{"OnEditFind cat|dog|2", "OnEditReplace all", "OnEditReplace all"}));
}

TEST_F(FindDialog, GlobalLayoutRelabelsAndRunsOverEveryRow)
{
    m_dialog.SetGlobalLayout();
    EXPECT_EQ(m_dialog.layout(), CDlgFindReplace::kGlobal);
    EXPECT_FALSE(m_view.visible.at(CDlgFindReplace::kReplaceAll));
    EXPECT_EQ(m_view.texts.at(CDlgFindReplace::kFindNext), "Global &Find");
    EXPECT_EQ(m_view.texts.at(CDlgFindReplace::kReplace), "&Replace All");
    EXPECT_EQ(m_view.texts.at(CDlgFindReplace::kResultsCaption), "Global Find/Replace files:");
    EXPECT_EQ(m_view.title, "Global Find and Replace");
    EXPECT_EQ(m_view.moves, (std::vector<std::pair<int, int>>{{CDlgFindReplace::kCancel, CDlgFindReplace::kReplaceAll},
                                                              {CDlgFindReplace::kHelp, CDlgFindReplace::kCancel}}));
    m_view.find = "old";
    m_view.replace = "new";
    m_dialog.OnFindNext();
    m_dialog.OnReplace();
    m_dialog.OnReplace();
    EXPECT_EQ(m_document.calls,
              (std::vector<std::string>{"RunFindReplace find old|new|2", "RunFindReplace replace old|new|2",
                                        "RunFindReplace replace old|new|2"}));
}

TEST_F(FindDialog, InViewLayoutOfAReadOnlyPageCannotReplace)
{
    m_dialog.SetInViewLayout(true);
    EXPECT_TRUE(m_view.cut);
    EXPECT_FALSE(m_view.enabled.at(CDlgFindReplace::kReplace));
    EXPECT_FALSE(m_view.enabled.at(CDlgFindReplace::kReplaceAll));
    EXPECT_FALSE(m_view.enabled.at(CDlgFindReplace::kReplaceEdit));
}

TEST_F(FindDialog, CancelGivesTheSourceViewBack)
{
    m_dialog.OnCancel();
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"CloseFindReplace"}));
    EXPECT_TRUE(m_view.closed);
}

TEST_F(FindDialog, MatchesSortsDescendingFirstByBytes)
{
    CDlgFindListCtrl& list = m_dialog.list();
    for (int key : {10, 9, 100})
        list.SetFileResult(list.AddFileRow(key, "/site/p" + std::to_string(key) + ".html") >= 0 ? key : -1,
                           "Completed", key);
    const auto matches = [&] {
        std::vector<std::string> out;
        for (const auto& e : list.entries())
            out.push_back(e.matches);
        return out;
    };
    list.SortByColumn(CDlgFindListCtrl::kMatches);
    EXPECT_EQ(matches(), (std::vector<std::string>{"Found 9", "Found 100", "Found 10"}));
    list.SortByColumn(CDlgFindListCtrl::kMatches);
    EXPECT_EQ(matches(), (std::vector<std::string>{"Found 10", "Found 100", "Found 9"}));
    for (std::size_t i = 0; i < list.entries().size(); ++i)
        EXPECT_EQ(list.entries()[i].row, static_cast<int>(i));

    kirva::testing::LogCapture log;
    list.SortByColumn(3);
    EXPECT_TRUE(log.containsError(L"Predicate LVItemCmp in CDlgFindReplace was improperly created."));
}

TEST_F(FindDialog, RowsStartNotSearchedAndTakeTheirResult)
{
    CDlgFindListCtrl& list = m_dialog.list();
    EXPECT_EQ(list.AddFileRow(7, "/site/a.html"), 0);
    EXPECT_EQ(list.AddFileRow(8, "/site/b.html"), 1);
    EXPECT_EQ(list.entries()[0].matches, "0");
    EXPECT_EQ(list.entries()[0].status, "Not Searched Yet");
    list.SetFileResult(8, "Find completed", 3);
    list.SetFileResult(99, "Failed", 1);
    EXPECT_EQ(list.entries()[1].matches, "Found 3");
    EXPECT_EQ(list.entries()[1].status, "Find completed");
    EXPECT_EQ(list.entries()[0].status, "Not Searched Yet");
    list.DoubleClickRow(1);
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"ShowFindResult /site/b.html 8"}));
    list.ClearRows(true);
    EXPECT_EQ(list.GetRowCount(), 0);
}

TEST_F(FindDialog, DeleteKeyRemovesTheRowAndTheDocumentsResult)
{
    CDlgFindListCtrl& list = m_dialog.list();
    list.AddFileRow(1, "/site/a.html");
    list.AddFileRow(2, "/site/b.html");
    list.AddFileRow(3, "/site/c.html");
    list.select(1);
    list.DeleteRow(list.selectedRow());
    EXPECT_EQ(m_document.calls, (std::vector<std::string>{"RemoveItem 2"}));
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.entries()[1].path, "/site/c.html");
    EXPECT_EQ(list.entries()[1].row, 1);
}

TEST_F(FindDialog, ProgressStepsPumpEventsAndEndWithTheLastRow)
{
    for (int key = 1; key <= 3; ++key)
        m_dialog.list().AddFileRow(key, "/site/" + std::to_string(key));
    int pumps = 0;
    m_dialog.setEventPump([&] { ++pumps; });
    m_dialog.StepProgress();
    kirva::desktop::CDlgProgress* progress = kirva::desktop::GetProgressDialog();
    EXPECT_EQ(progress, nullptr) << "the dialog holds the process's progress window";
    m_dialog.StepProgress();
    EXPECT_FALSE(m_dialog.IsProgressCancelled());
    m_dialog.StepProgress();
    EXPECT_EQ(pumps, 2) << "the last step closes the window and pumps no more";
    EXPECT_FALSE(m_dialog.IsProgressCancelled());
    kirva::desktop::CDlgProgress* again = kirva::desktop::GetProgressDialog();
    EXPECT_NE(again, nullptr) << "given back after the last row";
    kirva::desktop::DestroyProgressDialog(again);
}
