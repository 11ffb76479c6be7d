// The Sentrel centre's rules through the ports a window gives it: the
// source view's editor and the user's answers are fakes that record.
#include "desktop/sentrels/SentrelCenter.h"

#include "DesktopTestSupport.h"
#include "common/xtree/XTree.h"
#include "sentrels/Sentrels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop::sentrels {
namespace {

struct FakeEditor : ISentrelEditor
{
    std::string Text() const override { return text; }
    void Select(int, int) override {}
    void HideSelection(bool) override {}
    void ColourRanges(const std::vector<ColouredRange>& r) override
    {
        ranges = r;
        ++colourings;
    }
    void ScrollToLine(int) override {}
    bool IsReadOnly() const override { return true; }
    std::string text;
    std::vector<ColouredRange> ranges;
    int colourings = 0;
};

struct FakeProgress : ISentrelTestProgress
{
    explicit FakeProgress(int* steps, int cancelAfter, std::string* text)
        : steps(steps), cancelAfter(cancelAfter), text(text)
    {
    }
    void SetText(const std::string& t) override { *text = t; }
    void Step() override { ++*steps; }
    bool Cancelled() const override { return cancelAfter >= 0 && *steps >= cancelAfter; }
    int* steps;
    int cancelAfter;
    std::string* text;
};

struct FakeUi : ISentrelCenterUi
{
    int Message(const std::string& text, UINT) override
    {
        messages.push_back(text);
        if (answers.empty())
            return kIdOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::string JoinTest(const std::string& statement, DWORD testId) override
    {
        CLogicalOpModel model(statement, testId);
        if (chooseOr)
            model.OnOr();
        return model.result();
    }
    void ShowRulesUsingTest(const std::string& list) override { deletionLists.push_back(list); }
    std::unique_ptr<ISentrelTestProgress> OpenProgress(int lower, int upper) override
    {
        progressBounds = {lower, upper};
        ++progressOpened;
        return std::make_unique<FakeProgress>(&steps, cancelAfter, &progressText);
    }
    std::string SaveFileName(const std::string& extension, const std::string& name, const std::string& filter) override
    {
        saveAsked = {extension, name, filter};
        return savePath;
    }
    void PostCommand(int id) override { posted.push_back(id); }
    void Help(DWORD context) override { help.push_back(context); }
    void Focus(int control, bool) override { focus = control; }
    void Busy(bool) override {}

    std::vector<std::string> messages;
    std::deque<int> answers;
    bool chooseOr = false;
    std::vector<std::string> deletionLists;
    std::pair<int, int> progressBounds;
    int progressOpened = 0;
    int steps = 0;
    int cancelAfter = -1;
    std::string progressText;
    std::vector<std::string> saveAsked;
    std::string savePath;
    std::vector<int> posted;
    std::vector<DWORD> help;
    int focus = 0;
};

class SentrelCenterTest : public testing::DesktopTest
{
protected:
    std::unique_ptr<CSentrelCenter> Open()
    {
        auto centre = std::make_unique<CSentrelCenter>(&params, &editor, &ui);
        centre->OnInitDialog();
        centre->rulePage().OnInitDialog();
        centre->setsPage().OnInitDialog();
        return centre;
    }
    // Adds a test through the test page.
    static void AddTest(CSentrelCenter& c, const std::string& description, const std::string& expression,
                        const std::string& count = "0", int op = 1, bool chained = false)
    {
        CSentrelTestPage& page = c.testPage();
        page.OnNew();
        page.fields().description = description;
        page.fields().expression = expression;
        page.fields().count = count;
        page.fields().op = op;
        page.fields().chained = chained;
        page.OnAdd();
    }
    static void AddRule(CSentrelCenter& c, const std::string& name, const std::string& statement,
                        const std::string& category = "Markup")
    {
        CSentrelPage& page = c.rulePage();
        page.OnNew();
        page.fields().name = name;
        page.fields().statement = statement;
        page.fields().category = category;
        page.OnAdd();
    }
    CXTreeNode* Prefs()
    {
        return params.extended_settings.findFirst(L"sentrels_prefs");
    }

    CStartupParms2 params;
    FakeEditor editor;
    FakeUi ui;
};

TEST_F(SentrelCenterTest, EmptySettingsGiveEmptyTreesAndFirstIds)
{
    auto c = Open();
    EXPECT_TRUE(c->testTree().empty());
    EXPECT_EQ(c->GetSentrelCount(), 0);
    c->testPage().OnNew();
    EXPECT_EQ(c->testPage().fields().testId, 1u);
    c->testPage().OnNew();  // cancel
    c->rulePage().OnNew();
    EXPECT_EQ(c->rulePage().fields().ruleId, 1u);
}

TEST_F(SentrelCenterTest, MissingPortsAreRefused)
{
    const struct
    {
        bool params, editor, ui;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& k : cases) {
        EXPECT_THROW(CSentrelCenter(k.params ? &params : nullptr, k.editor ? &editor : nullptr, k.ui ? &ui : nullptr),
                     CKirvaRunTime::CRuntimeException);
    }
    EXPECT_TRUE(Logged(L"Invalid parameters passed to CSentrelCenter()"));
}

TEST_F(SentrelCenterTest, DoModalIsRefused)
{
    auto c = Open();
    EXPECT_EQ(c->DoModal(), 3);
    EXPECT_TRUE(Logged(L"This dialog should only be modeless"));
}

TEST_F(SentrelCenterTest, DoneWithoutChangesWritesBackAndAsksNothing)
{
    auto c = Open();
    c->OnDone();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.posted.empty());
    ASSERT_NE(Prefs(), nullptr);
    EXPECT_EQ(std::wstring(Prefs()->getAttribute(L"nextRuleID")), L"1");
}

TEST_F(SentrelCenterTest, DoneAfterChangesOffersTheScan)
{
    for (const int answer : {kIdNo, kIdYes}) {
        CStartupParms2 fresh;
        params = fresh;
        ui = FakeUi{};
        ui.answers = {answer};
        auto c = Open();
        AddTest(*c, "Applets", "<applet");
        c->OnDone();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0], texts::kRescan);
        EXPECT_EQ(ui.posted, answer == kIdYes ? std::vector<int>{49194} : std::vector<int>{});
        // The edits are in the settings whatever the answer.
        SentrelRules rules;
        SentrelTests tests;
        SentrelNextIds ids;
        ASSERT_EQ(LoadSentrelsFromTree(params.extended_settings, rules, tests, ids), 0);
        EXPECT_EQ(tests.size(), 1u);
        EXPECT_EQ(ids.nextTestID, 2u);
    }
}

TEST_F(SentrelCenterTest, EscapeDropsRuleAndTestEditsButKeepsSets)
{
    {
        auto c = Open();
        AddTest(*c, "Applets", "<applet");
        AddRule(*c, "No applets", "1");
        c->ruleTree().CheckRules({1});
        c->setsPage().path() = "*/pages/*";
        c->setsPage().OnAdd();
    }  // closed without Done
    EXPECT_EQ(Prefs(), nullptr);
    ASSERT_EQ(params.Sentrels.size(), 1u);
    EXPECT_EQ(params.Sentrels.begin()->path(), L"*/pages/*");
}

TEST_F(SentrelCenterTest, ExportNeedsRulesAndWritesTheSection)
{
    const std::string path = std::string(std::getenv("KIRVA_HOME")) + "/ExportedSentrels.xml";
    ui.savePath = path;
    {
        auto c = Open();
        c->OnExport();  // no section at all
        AddTest(*c, "Applets", "<applet");
        c->OnDone();
        c->OnExport();  // tests but no rules
    }
    EXPECT_EQ(ui.messages, (std::vector<std::string>{texts::kNothingToExport, texts::kRescan,
                                                     texts::kNothingToExport}));
    EXPECT_FALSE(std::filesystem::exists(path));
    ui.messages.clear();
    auto c = Open();
    AddRule(*c, "No applets", "1");
    c->OnDone();
    c->OnExport();
    EXPECT_EQ(ui.saveAsked, (std::vector<std::string>{"xml", "ExportedSentrels", "Exported Sentrels (*.xml)"}));
    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CXTree expected;
    params.extended_settings.copySubtree(Prefs(), expected);
    CStdStr text;
    expected.getXML(text, false);
    EXPECT_EQ(written, WideToAnsi(text));
    EXPECT_EQ(written.find('\n'), std::string::npos);
    EXPECT_EQ(written.rfind("<sentrels_prefs", 0), 0u) << written;
}

TEST_F(SentrelCenterTest, TestPageRefusesIncompleteAndUnusableTests)
{
    const struct
    {
        const char* description;
        const char* expression;
        const char* count;
        const char* message;
        int focus;
    } cases[] = {
        {"", "<applet", "0", texts::kTestIncomplete, kCtlTestDescription},
        {"Applets", "", "0", texts::kTestIncomplete, kCtlTestExpression},
        {"Applets", "z*", "0", texts::kInvalidRegex, kCtlTestExpression},
        {"Applets", "(unclosed", "0", texts::kInvalidRegex, kCtlTestExpression},
        {"Applets", "<applet", "", texts::kEnterInteger, kCtlTestCount},
    };
    auto c = Open();
    for (const auto& k : cases) {
        ui.messages.clear();
        c->testPage().OnNew();
        c->testPage().fields().description = k.description;
        c->testPage().fields().expression = k.expression;
        c->testPage().fields().count = k.count;
        c->testPage().OnAdd();
        ASSERT_FALSE(ui.messages.empty()) << k.expression;
        EXPECT_EQ(ui.messages[0], k.message) << k.expression;
        EXPECT_EQ(ui.focus, k.focus) << k.expression;
        EXPECT_TRUE(c->tests().empty());
        EXPECT_EQ(c->testPage().mode(), kModeNew);
        EXPECT_FALSE(c->doneEnabled());
        c->testPage().OnNew();  // cancel
        EXPECT_TRUE(c->doneEnabled());
    }
    EXPECT_EQ(c->nextIds().nextTestID, 1u);
}

TEST_F(SentrelCenterTest, TestUsedByRulesIsNotDeleted)
{
    auto c = Open();
    AddTest(*c, "Applets", "<applet");
    AddTest(*c, "Fonts", "<font");
    AddRule(*c, "No applets", "1 & 2");
    AddRule(*c, "No fonts", "(2)");
    c->OnTestSelected(2);
    ui.messages.clear();
    c->testPage().OnRemove();
    ASSERT_EQ(ui.deletionLists.size(), 1u);
    EXPECT_EQ(ui.deletionLists[0], "No applets (1)\r\nNo fonts (2)\r\n");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(c->tests().count(2), 1u);

    // A test no rule names goes after the question, answered Cancel, then OK.
    AddTest(*c, "Frames", "<frame");
    c->OnTestSelected(3);
    ui.answers = {kIdCancel, kIdOk};
    c->testPage().OnRemove();
    EXPECT_EQ(c->tests().count(3), 1u);
    c->testPage().OnRemove();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Delete test 3?", "Delete test 3?"}));
    EXPECT_EQ(c->tests().count(3), 0u);
    EXPECT_EQ(c->testPage().fields().testId, 0u);
    EXPECT_FALSE(c->testPage().controls().remove.enabled);
}

TEST_F(SentrelCenterTest, ATestSelectedWhileEditingLeavesTheFields)
{
    auto c = Open();
    AddTest(*c, "Applets", "<applet");
    AddTest(*c, "Fonts", "<font");
    c->OnTestSelected(1);
    c->testPage().OnEdit();
    c->testPage().fields().description = "typed";
    c->OnTestSelected(2);
    EXPECT_EQ(c->testPage().fields().description, "typed");
    c->testPage().OnEdit();  // Cancel Edit keeps what was typed
    EXPECT_EQ(c->testPage().fields().description, "typed");
    EXPECT_EQ(c->tests().at(1).fields().description, L"Applets");
    c->OnTestSelected(1);
    EXPECT_EQ(c->testPage().fields().description, "Applets");
}

TEST_F(SentrelCenterTest, TestTreeListsTestsByNumber)
{
    auto c = Open();
    for (int n = 0; n < 10; ++n)
        AddTest(*c, n % 2 ? "Alpha" : "Zulu", "<p" + std::to_string(n));
    ASSERT_EQ(c->testTree().size(), 10u);
    EXPECT_EQ(c->testTree()[1].second, "2 - Alpha");
    EXPECT_EQ(c->testTree()[9].second, "10 - Alpha");
}

TEST_F(SentrelCenterTest, RunOnThePageReportsAndColours)
{
    const struct
    {
        const char* text;
        const char* expression;
        const char* count;
        int op;
        bool chained;
        const char* status;
        std::vector<std::pair<int, MatchColour>> starts;  // coloured ranges in drawing order
    } cases[] = {
        {"<html><body>plain</body></html>", "<applet", "0", 1, false,
         "The Sentrel test SUCCEEDED. The test found 0 matche(s).", {}},
        {"<p>a</p><p>b</p>", "<p>", "1", 2, false, "The Sentrel test SUCCEEDED. The test found 2 matche(s).",
         {{8, {0, 255, 0}}, {0, {0, 255, 0}}}},
        // The engine stops counting once the outcome is decided.
        {"<p>a</p><p>b</p>", "<p>", "0", 2, false, "The Sentrel test SUCCEEDED. The test found 1 matche(s).",
         {{0, {0, 255, 0}}}},
        {"<p>a</p><p>b</p>", "<p>", "5", 1, false, "The Sentrel test FAILED. The test found 2 matche(s).",
         {{8, {0, 255, 0}}, {0, {0, 255, 0}}}},
        // Three expressions, each searched in the match of the one before.
        {"xx<div><b>one</b></div>", "/<div>.*div>/<b>[^<]*/one/", "1", 1, true,
         "The Sentrel test SUCCEEDED. The test found 1 matche(s).",
         {{2, {0, 255, 0}}, {7, {255, 128, 128}}, {10, {192, 192, 192}}}},
        // Characters beyond one byte count once, as the editor counts them.
        {"\xC3\xA9t\xC3\xA9 <b>", "<b>", "1", 1, false, "The Sentrel test SUCCEEDED. The test found 1 matche(s).",
         {{4, {0, 255, 0}}}},
    };
    auto c = Open();
    for (const auto& k : cases) {
        editor.text = k.text;
        c->testPage().fields().expression = k.expression;
        c->testPage().fields().count = k.count;
        c->testPage().fields().op = k.op;
        c->testPage().fields().chained = k.chained;
        const int before = editor.colourings;
        c->testPage().OnTest();
        EXPECT_EQ(c->testPage().fields().status, k.status) << k.expression;
        EXPECT_EQ(editor.colourings, before + 1) << "one colouring per run";
        ASSERT_EQ(editor.ranges.size(), k.starts.size()) << k.expression;
        for (std::size_t n = 0; n < k.starts.size(); ++n) {
            EXPECT_EQ(editor.ranges[n].start, k.starts[n].first) << k.expression << " " << n;
            EXPECT_EQ(editor.ranges[n].background, k.starts[n].second) << k.expression << " " << n;
        }
    }
    EXPECT_EQ(ui.progressOpened, 0);
}

TEST_F(SentrelCenterTest, RunRefusesUnusableExpressions)
{
    auto c = Open();
    editor.text = "<p>a</p>";
    const struct
    {
        const char* expression;
        const char* message;
    } cases[] = {{"", texts::kEnterRegex}, {"z*", texts::kInvalidRegex}, {"[a", texts::kInvalidRegex}};
    for (const auto& k : cases) {
        ui.messages.clear();
        c->testPage().fields().expression = k.expression;
        c->testPage().OnTest();
        EXPECT_EQ(ui.messages, std::vector<std::string>{k.message}) << k.expression;
    }
    EXPECT_EQ(editor.colourings, 0);
}

TEST_F(SentrelCenterTest, ManyMatchesShowProgressAndCancelStopsColouring)
{
    auto c = Open();
    std::string text;
    for (int n = 0; n < 80; ++n)
        text += "<b>x</b>";
    editor.text = text;
    c->testPage().fields().expression = "<b>";
    c->testPage().fields().count = "100";  // counting stops only beyond 101
    c->testPage().OnTest();
    EXPECT_EQ(ui.progressOpened, 1);
    EXPECT_EQ(ui.progressBounds, std::make_pair(0, 80));
    EXPECT_EQ(ui.progressText, "Processing 80 selections...");
    EXPECT_EQ(editor.ranges.size(), 80u);
    EXPECT_EQ(editor.ranges.front().start, 79 * 8) << "last match first";

    ui.steps = 0;
    ui.cancelAfter = 10;
    c->testPage().OnTest();
    EXPECT_EQ(editor.ranges.size(), 11u) << "the matches coloured before the cancel keep their colours";
}

TEST_F(SentrelCenterTest, EditedTestRunsAsEditedAndTheRuleBaseFollows)
{
    auto c = Open();
    AddTest(*c, "Bold", "<b>");
    editor.text = "<b>x</b><i>y</i>";
    for (const char* expression : {"<b>", "<i>"}) {
        c->OnTestSelected(1);
        c->testPage().OnEdit();
        c->testPage().fields().expression = expression;
        c->testPage().OnAdd();
        c->testPage().OnTest();
        EXPECT_EQ(editor.ranges.size(), 1u);
        EXPECT_EQ(editor.ranges[0].start, std::string(expression) == "<b>" ? 0 : 8);
        ASSERT_EQ(CSentrelEngine::tests().count(1), 1u);
        EXPECT_EQ(WideToAnsi(CSentrelEngine::tests().at(1).fields().expression), expression);
    }
    EXPECT_EQ(CSentrelEngine::ruleSource(), 1u);
}

TEST_F(SentrelCenterTest, RuleBaseThatDoesNotLoadIsLoggedAndTheTestStillRuns)
{
    SentrelScope set;
    set.matchPair().setAttributeString(L"path", L"*");
    set.m_refs.push_back({9, L"Gone"});
    params.Sentrels.insert(set);
    auto c = Open();
    editor.text = "<b>x</b>";
    c->testPage().fields().expression = "<b>";
    c->testPage().OnTest();
    EXPECT_EQ(c->testPage().fields().status, "The Sentrel test FAILED. The test found 1 matche(s).");
    EXPECT_TRUE(Logged(L"Sentrel 9 which was not found"));
}

TEST_F(SentrelCenterTest, HistoryKeepsTwentyOneAndFlagsDefault)
{
    {
        auto c = Open();
        EXPECT_EQ(c->testPage().flags(), 8193u);
    }
    for (int n = 0; n < 25; ++n) {
        auto c = Open();
        c->testPage().fields().expression = "<p" + std::to_string(n) + ">";
        c->OnDone();
    }
    // An expression already there, in other case, moves to the top.
    {
        auto c = Open();
        c->testPage().fields().expression = "<P20>";
        c->testPage().flags() = 0x2107;
        c->OnDone();
    }
    auto c = Open();
    const auto& history = c->testPage().history();
    ASSERT_EQ(history.size(), 21u);
    EXPECT_EQ(history[0], "<P20>");
    EXPECT_EQ(history[1], "<p24>");
    EXPECT_EQ(history[20], "<p4>");
    EXPECT_EQ(c->testPage().fields().expression, "<P20>");
    EXPECT_EQ(c->testPage().flags(), 0x2107u);
    EXPECT_EQ(GetProfileString("Settings", "sentrel_Regex").rfind("<c><n>&lt;P20&gt;</n><n>", 0), 0u)
        << GetProfileString("Settings", "sentrel_Regex");
}

TEST_F(SentrelCenterTest, RulePageNewCancelAndStatements)
{
    auto c = Open();
    AddTest(*c, "Applets", "<applet");
    AddTest(*c, "Fonts", "<font");
    CSentrelPage& page = c->rulePage();
    page.OnNew();
    EXPECT_EQ(page.fields().ruleId, 1u);
    page.OnNew();  // Cancel New
    EXPECT_EQ(page.fields().ruleId, 0u);
    EXPECT_EQ(page.fields().severity, 2);
    page.OnNew();
    EXPECT_EQ(page.fields().ruleId, 1u);

    // A double click puts the test in the statement, joined as chosen.
    c->OnTestDoubleClicked(2);
    EXPECT_EQ(page.fields().statement, "2");
    page.fields().statement = "3";
    ui.chooseOr = true;
    c->OnTestDoubleClicked(7);  // no such test
    EXPECT_EQ(page.fields().statement, "3");
    c->OnTestDoubleClicked(0);
    EXPECT_EQ(page.fields().statement, "3");
    page.fields().statement = "3";
    c->tests().emplace(7, CSentrelTest(7, L"Seven", L"<seven", 0, 1, 8193, false, 0));
    c->OnTestDoubleClicked(7);
    EXPECT_EQ(page.fields().statement, "3 | 7");
    ui.chooseOr = false;
    c->OnTestDoubleClicked(1);
    EXPECT_EQ(page.fields().statement, "3 | 7 & 1");

    // Add without a category is refused, and marks the page changed all the same.
    page.fields().name = "No applets";
    ui.messages.clear();
    page.OnAdd();
    EXPECT_EQ(ui.messages, std::vector<std::string>{texts::kAllFields});
    EXPECT_EQ(ui.focus, kCtlRuleCategory);
    EXPECT_TRUE(page.changed());
    page.fields().category = "Obsolete";
    page.fields().severity = 4;
    page.OnAdd();
    ASSERT_EQ(c->rules().count(1), 1u);
    EXPECT_EQ(std::wstring(c->rules().at(1).fields().severity), L"5");
    EXPECT_EQ(c->nextIds().nextRuleID, 2u);
    EXPECT_EQ(page.categories(), std::vector<std::string>{"Obsolete"});
    EXPECT_EQ(page.mode(), kModeView);
    EXPECT_TRUE(c->IsSentrelItem(page.current()));

    // Update keeps the id and moves the rule to its new category.
    page.OnEdit();
    page.fields().category = "Markup";
    page.OnAdd();
    EXPECT_EQ(c->rules().size(), 1u);
    EXPECT_EQ(std::wstring(c->rules().at(1).fields().category), L"Markup");
    EXPECT_EQ(page.categories(), std::vector<std::string>{"Markup"});
    EXPECT_EQ(page.fields().ruleId, 1u);

    // In view mode a double click changes nothing.
    c->OnTestDoubleClicked(2);
    EXPECT_EQ(page.fields().statement, "3 | 7 & 1");
}

TEST_F(SentrelCenterTest, SelectingARuleDropsTheNewOne)
{
    auto c = Open();
    AddRule(*c, "No applets", "1");
    CSentrelPage& page = c->rulePage();
    page.OnNew();
    page.fields().name = "typed";
    c->OnRuleSelected(c->ruleTree().FindRuleItem(1));
    EXPECT_EQ(page.mode(), kModeView);
    EXPECT_EQ(page.fields().name, "No applets");
    EXPECT_TRUE(c->doneEnabled());
    // A category item shows empty fields.
    c->OnRuleSelected(c->ruleTree().Roots().front());
    EXPECT_EQ(page.fields().ruleId, 0u);
    EXPECT_FALSE(page.controls().remove);
}

TEST_F(SentrelCenterTest, RuleSelectedBeforeThePageOpensIsNotShown)
{
    auto c = std::make_unique<CSentrelCenter>(&params, &editor, &ui);
    c->rules().emplace(4, CSentrel(CSentrel::Fields{1, L"4", L"3", L"Four", L"", L"1", L"Cat", L""}));
    c->OnInitDialog();
    c->OnRuleSelected(c->ruleTree().FindRuleItem(4));
    c->rulePage().OnInitDialog();
    EXPECT_EQ(c->rulePage().fields().ruleId, 0u);
    c->OnRuleSelected(c->ruleTree().FindRuleItem(4));
    EXPECT_EQ(c->rulePage().fields().ruleId, 4u);
}

TEST_F(SentrelCenterTest, SetsMergeByExactPath)
{
    auto c = Open();
    for (const char* name : {"One", "Two", "Three", "Four", "Five"})
        AddRule(*c, name, "1");
    CSentrelSetsPage& sets = c->setsPage();
    ui.messages.clear();
    sets.OnAdd();
    c->ruleTree().CheckRules({2, 5});
    sets.path() = "*/docs/*";
    sets.OnAdd();
    c->ruleTree().CheckRules({4, 2});
    sets.OnAdd();
    ASSERT_EQ(params.Sentrels.size(), 1u);
    std::vector<LONG> ids;
    for (const SentrelRef& ref : params.Sentrels.begin()->m_refs)
        ids.push_back(ref.id);
    EXPECT_EQ(ids, (std::vector<LONG>{2, 4, 5}));

    // A path differing only in case is a set of its own, shown under one item.
    c->ruleTree().CheckRules({1});
    sets.path() = "*/DOCS/*";
    sets.OnAdd();
    EXPECT_EQ(params.Sentrels.size(), 2u);
    ASSERT_EQ(sets.tree().size(), 1u);
    EXPECT_EQ(sets.tree()[0].text, "*/DOCS/*");
    EXPECT_EQ(sets.tree()[0].children.size(), 4u);
    EXPECT_EQ(sets.tree()[0].children[0].text, "Five (5)");

    c->ruleTree().UncheckAll();
    sets.OnAdd();
    sets.path().clear();
    sets.OnAdd();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{texts::kEnterPath, texts::kSelectSentrels, texts::kEnterPath}));
}

TEST_F(SentrelCenterTest, SetsRemoveARuleOrAWholeSet)
{
    auto c = Open();
    AddRule(*c, "One", "1");
    AddRule(*c, "Two", "1");
    CSentrelSetsPage& sets = c->setsPage();
    c->ruleTree().CheckRules({1, 2});
    sets.path() = "*/a/*";
    sets.OnAdd();
    sets.path() = "*/b/*";
    sets.OnAdd();
    const auto tree = sets.tree();
    sets.OnRemove(&tree[0].children[1], tree[0].text);  // "Two (2)" of */a/*
    EXPECT_EQ(sets.tree()[0].children.size(), 1u);
    sets.OnRemove(&sets.tree()[1], "");
    EXPECT_EQ(params.Sentrels.size(), 1u);
    sets.OnRemove(nullptr, "");
    EXPECT_TRUE(sets.changed());

    // Removing a rule leaves the sets naming it as they are; the tree skips it.
    c->OnRuleSelected(c->ruleTree().FindRuleItem(1));
    c->rulePage().OnRemove();
    EXPECT_EQ(params.Sentrels.begin()->m_refs.size(), 1u);
    c->setsPage().FillSetsTree();
    EXPECT_TRUE(sets.tree().empty());
}

TEST_F(SentrelCenterTest, SiteRulesAreHiddenButWrittenBack)
{
    CSentrel::Fields site{1, L"3", L"3", L"Contact page", L"", L"1", L"Site", L"0"};
    SentrelTests tests;
    SentrelRules rules{{3, CSentrel(site)}};
    ASSERT_EQ(SaveSentrelsToPreferences(params, rules, tests, SentrelNextIds{4, 1}), 0);
    auto c = Open();
    EXPECT_EQ(c->GetSentrelCount(), 0);
    c->OnDone();
    SentrelRules back;
    SentrelNextIds ids;
    ASSERT_EQ(LoadSentrelsFromTree(params.extended_settings, back, tests, ids), 0);
    ASSERT_EQ(back.count(3), 1u);
    EXPECT_TRUE(back.at(3).isSiteRule());
    EXPECT_EQ(ids.nextRuleID, 4u);
}

TEST_F(SentrelCenterTest, UnreadableStoredSentrelsAreNotWrittenOverByNothing)
{
    const struct
    {
        const wchar_t* prefs;
    } cases[] = {
        // A rule list missing, and a test whose expression does not compile.
        {L"<sentrels_prefs nextRuleID=\"3\" nextTestID=\"2\"><sentrel_tests/></sentrels_prefs>"},
        {L"<sentrels_prefs nextRuleID=\"3\" nextTestID=\"2\"><sentrels/><sentrel_tests><sentrel_test>"
         L"<sentrelt_id>1</sentrelt_id><sentrelt_description>d</sentrelt_description>"
         L"<sentrelt_regex count=\"0\" op=\"1\" flags=\"8193\">(unclosed</sentrelt_regex></sentrel_test>"
         L"</sentrel_tests></sentrels_prefs>"},
    };
    for (const auto& k : cases) {
        CStartupParms2 fresh;
        params = fresh;
        params.extended_settings.parse(std::wstring(L"<extended_settings>") + k.prefs + L"</extended_settings>");
        CStdStr before;
        params.extended_settings.getXML(before, false);
        auto c = Open();
        EXPECT_TRUE(c->tests().empty());
        EXPECT_EQ(c->nextIds().nextRuleID, 1u);
        c->OnDone();
        CStdStr after;
        params.extended_settings.getXML(after, false);
        EXPECT_EQ(after, before) << WideToAnsi(k.prefs);
        // Rules made here do take their place.
        AddRule(*c, "New", "1");
        c->OnDone();
        SentrelRules rules;
        SentrelTests tests;
        SentrelNextIds ids;
        ASSERT_EQ(LoadSentrelsFromTree(params.extended_settings, rules, tests, ids), 0);
        EXPECT_EQ(rules.size(), 1u);
    }
}

TEST(SentrelLogicalOp, JoinsWithTheChosenOperator)
{
    CLogicalOpModel ok("3", 7);
    EXPECT_EQ(ok.result(), "3 & 7");
    CLogicalOpModel toggled("(1 | 2)", 12);
    toggled.OnOr();
    EXPECT_EQ(toggled.result(), "(1 | 2) | 12");
    toggled.OnAnd();
    EXPECT_EQ(toggled.result(), "(1 | 2) & 12");
    EXPECT_EQ(toggled.op(), 0);
}

TEST(SentrelMatchColours, ByExpressionIndex)
{
    EXPECT_EQ(MatchBackground(0), (MatchColour{0, 255, 0}));
    EXPECT_EQ(MatchBackground(1), (MatchColour{255, 128, 128}));
    EXPECT_EQ(MatchBackground(2), (MatchColour{192, 192, 192}));
    EXPECT_EQ(MatchBackground(5), (MatchColour{128, 128, 255}));
    EXPECT_EQ(MatchBackground(9), (MatchColour{128, 128, 255}));
}

}  // namespace
}  // namespace kirva::desktop::sentrels
