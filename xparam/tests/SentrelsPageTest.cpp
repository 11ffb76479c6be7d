// The Sentrels page on the sheet without a display: rules made in one step,
// the messages of a refused rule, the match pairs it keeps, the edit of a
// rule, rules of other categories and what the sheet's output holds.
#include "XparamTestSupport.h"

#include "xparam/SentrelsPage.h"

#include <gtest/gtest.h>

namespace xparam::testing {
namespace {

using namespace sentrels_id;

constexpr int kSentrelsPosition = 5;

class SentrelsPageTest : public XparamTest
{
protected:
    void Open(const std::wstring& document)
    {
        sheet = std::make_unique<Sheet>(document, xprm_flags::kSentrelPage);
        ASSERT_TRUE(sheet->started);
        ASSERT_EQ(sheet->dlg.activePosition(), kSentrelsPosition);
        page = dynamic_cast<CSentrelsPage*>(sheet->dlg.activePage());
        ASSERT_TRUE(page);
    }
    void Fill(int style, int type, const std::wstring& name, const std::wstring& value, const std::wstring& path,
              bool caseSensitive = false)
    {
        DialogModel& c = page->controls();
        c.at(kStyle).selection = style;
        c.at(kType).selection = type;
        sheet->Command(*page, kType, Notify::SelChange);
        c.setText(kName, name);
        c.setText(kValue, value);
        c.setText(kPath, path);
        c.setCheck(kCase, caseSensitive ? 1 : 0);
    }
    void Add(int style, int type, const std::wstring& name, const std::wstring& value, const std::wstring& path,
             bool caseSensitive = false)
    {
        Fill(style, type, name, value, path, caseSensitive);
        sheet->Command(*page, kAdd);
    }
    const CSentrel* Rule(const std::wstring& name) const
    {
        for (const auto& [id, rule] : page->rules())
            if (rule.fields().name == name)
                return &rule;
        return nullptr;
    }
    const CSentrelTest& TestOf(const CSentrel& rule) const
    {
        std::vector<DWORD> ids;
        rule.parseStatement(ids);
        return page->tests().at(ids.at(0));
    }
    // The rule ids of the match pair of a path (empty when there is none).
    std::vector<LONG> Pair(const CStartupParms2& p, const std::wstring& path) const
    {
        std::vector<LONG> ids;
        for (const SentrelScope& scope : p.Sentrels)
            if (scope.path() == path)
                for (const SentrelRef& ref : scope.m_refs)
                    ids.push_back(ref.id);
        return ids;
    }
    std::vector<std::wstring> TreeTexts() const
    {
        std::vector<std::wstring> texts;
        for (const auto& path : page->tree()) {
            texts.push_back(path.text);
            for (const auto& rule : path.rules)
                texts.push_back(L"  " + rule.text);
        }
        return texts;
    }
    std::wstring Confirm()
    {
        sheet->dlg.OnCommand(sheet_id::kOk);
        EXPECT_TRUE(sheet->dlg.ended());
        return sheet->dlg.document();
    }

    std::unique_ptr<Sheet> sheet;
    CSentrelsPage* page = nullptr;
};

bool Finds(const CSentrelTest& test, const std::wstring& text)
{
    bool chained = false;
    DWORD expressions = 0;
    int count = 0, op = 0, part = 0;
    const boost::wregex* re = test.regex(chained, expressions, count, op, part, 0);
    return re && boost::regex_search(text, *re);
}

TEST_F(SentrelsPageTest, AbsenceOfJavaAppletsUnderShopIsOneRuleOneTestAndOneMatchPair)
{
    Open(WebDocument());
    Add(1, 7, L"NoApplets", L"", L"/shop");
    EXPECT_TRUE(sheet->ui.shown.empty());
    const CSentrel* rule = Rule(L"NoApplets");
    ASSERT_TRUE(rule);
    const CSentrelTest& test = TestOf(*rule);
    EXPECT_EQ(test.fields().expression, L"<\\s*applet[^<]*>");
    EXPECT_EQ(test.op(), 1);
    EXPECT_EQ(test.count(), 0);
    EXPECT_EQ(test.syntaxFlags(), 0x2107u);
    EXPECT_EQ(test.fields().target, L"buffer");
    EXPECT_EQ(rule->fields().category, L"~Vantrel~");
    EXPECT_EQ(rule->fields().severity, L"3");
    EXPECT_EQ(rule->statement(), test.fields().id);
    EXPECT_EQ(TreeTexts(), (std::vector<std::wstring>{L"/shop", L"  NoApplets : Absence of Java applet."}));
    EXPECT_TRUE(page->tree()[0].expanded);
    EXPECT_EQ(page->controls().text(kPath), L"/");
    EXPECT_EQ(page->controls().text(kName), L"");

    const CStartupParms2 out = ReadBack(Confirm());
    EXPECT_EQ(Pair(out, L"/shop"), std::vector<LONG>{static_cast<LONG>(rule->id())});
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    ASSERT_EQ(LoadSentrelsFromTree(out.extended_settings, rules, tests, next), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->second.fields().name, L"NoApplets");
    EXPECT_EQ(tests.begin()->second.fields().expression, L"<\\s*applet[^<]*>");
    EXPECT_EQ(next.nextRuleID, 2u);
    EXPECT_EQ(next.nextTestID, 2u);
}

TEST_F(SentrelsPageTest, DescriptionsAndFlagsOfTheKinds)
{
    Open(WebDocument());
    const struct
    {
        int style, type;
        const wchar_t* value;
        bool caseSensitive;
        const wchar_t* description;
        DWORD flags;
    } cases[] = {
        {0, 0, L"abc", true, L"Presence of display text \"abc\".  Case sensitive.", 0x107},
        {1, 1, L"x", false, L"Absence of tag text \"x\". ", 0x2107},
        {0, 2, L"/a.htm", false, L"Presence of link \"/a.htm\". ", 0x2107},
        {0, 3, L"", false, L"Presence of frame tag.", 0x2107},
        {1, 4, L"/go", true, L"Absence of form with action url: \"/go\". ", 0x107},
        {0, 5, L"a+b", false, L"Match of provided regular expression.", 0x2107},
        {1, 5, L"a+b", false, L"No match of provided regular expression.", 0x2107},
        {0, 9, L"", false, L"Presence of JavaScript.", 0x2107},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"rule" + std::to_wstring(++n);
        Add(c.style, c.type, name, c.value, L"/", c.caseSensitive);
        const CSentrel* rule = Rule(name);
        ASSERT_TRUE(rule) << n;
        EXPECT_EQ(rule->fields().description, c.description) << n;
        EXPECT_EQ(TestOf(*rule).syntaxFlags(), c.flags) << n;
        EXPECT_EQ(TestOf(*rule).op(), c.style == 0 ? 2 : 1) << n;
    }
    EXPECT_TRUE(sheet->ui.shown.empty());
}

TEST_F(SentrelsPageTest, AValueIsTextNotAnExpression)
{
    Open(WebDocument());
    Add(0, 0, L"dot", L"a.b", L"/");
    Add(0, 1, L"paren", L"(", L"/");
    EXPECT_TRUE(sheet->ui.shown.empty()) << "\"(\" is a valid value";
    const CSentrel* dot = Rule(L"dot");
    ASSERT_TRUE(dot && Rule(L"paren"));
    EXPECT_EQ(dot->fields().description, L"Presence of display text \"a.b\". ");
    EXPECT_TRUE(Finds(TestOf(*dot), L"<p>a.b</p>"));
    EXPECT_FALSE(Finds(TestOf(*dot), L"<p>axb</p>"));
    EXPECT_TRUE(Finds(TestOf(*Rule(L"paren")), L"<a title=\"(\">"));

    // The edit gives the value back as it was typed.
    ASSERT_TRUE(page->SelectRule(L"/", L"dot"));
    sheet->Command(*page, kEdit);
    EXPECT_EQ(page->controls().text(kValue), L"a.b");
    EXPECT_EQ(page->controls().at(kType).selection, 0);
}

TEST_F(SentrelsPageTest, ARefusedRuleShowsOneMessageTheLastCheckThatFailed)
{
    Open(WebDocument());
    Add(0, 0, L"taken", L"v", L"/");
    const struct
    {
        int type;
        const wchar_t *name, *value, *path;
        const wchar_t* message;
        int focus;
    } cases[] = {
        {0, L"", L"", L"", L"Please enter a Sentrel name", kName},
        {0, L"n", L"", L"/", L"Please enter a Sentrel value.", kValue},
        {5, L"n", L"", L"/", L"Please enter a Sentrel value.", kValue},
        {0, L"n", L"v", L"", L"Please enter a path", kPath},
        {0, L"taken", L"v", L"/", L"Sentrel name exists. A unique name is required.", kName},
        {7, L"", L"", L"/", L"Please enter a Sentrel name", kName},
    };
    for (const auto& c : cases) {
        sheet->ui.shown.clear();
        Add(0, c.type, c.name, c.value, c.path);
        ASSERT_EQ(sheet->ui.texts(), std::vector<std::wstring>{c.message}) << kirva::WideToUtf8(c.message);
        EXPECT_EQ(page->controls().focused(), c.focus) << kirva::WideToUtf8(c.message);
    }
    EXPECT_EQ(page->rules().size(), 1u);
    EXPECT_EQ(page->nextIds().nextRuleID, 2u);
}

TEST_F(SentrelsPageTest, AnExpressionThatDoesNotCompileAddsNothing)
{
    Open(WebDocument());
    Add(0, 5, L"bad", L"(", L"/");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Invalid regular expression."});
    EXPECT_TRUE(page->rules().empty());
    EXPECT_TRUE(page->tree().empty());
    EXPECT_TRUE(sheet->dlg.params().Sentrels.empty());
    EXPECT_EQ(page->nextIds().nextTestID, 1u);
}

TEST_F(SentrelsPageTest, RulesOfAPathShareItsPairAndRemovingTheLastRemovesPairAndItem)
{
    Open(WebDocument());
    Add(1, 7, L"a", L"", L"/shop");
    Add(1, 6, L"b", L"", L"/shop");
    Add(1, 8, L"c", L"", L"/SHOP");
    const CStartupParms2& p = sheet->dlg.params();
    EXPECT_EQ(Pair(p, L"/shop").size(), 2u);
    EXPECT_EQ(Pair(p, L"/SHOP").size(), 1u) << "paths that differ in case: two pairs";
    ASSERT_EQ(page->tree().size(), 1u) << "... and one tree item";
    EXPECT_EQ(page->tree()[0].rules.size(), 3u);

    for (const wchar_t* name : {L"a", L"b"}) {
        ASSERT_TRUE(page->SelectRule(L"/shop", name));
        sheet->Command(*page, kRemove);
    }
    EXPECT_TRUE(Pair(p, L"/shop").empty());
    EXPECT_EQ(p.Sentrels.size(), 1u);
    ASSERT_EQ(page->tree().size(), 1u);
    page->Select({0, -1});  // a path item: nothing to remove
    sheet->Command(*page, kRemove);
    EXPECT_EQ(page->tree().size(), 1u);
    EXPECT_FALSE(Rule(L"a") || Rule(L"b"));
    EXPECT_TRUE(Rule(L"c"));
}

TEST_F(SentrelsPageTest, EditOfARegularExpressionRuleTakesItOutUntilItIsAddedAgain)
{
    Open(WebDocument());
    Add(1, 5, L"rx", L"colou?r", L"/docs", true);
    ASSERT_TRUE(page->SelectRule(L"/docs", L"rx"));
    sheet->Command(*page, kEdit);
    DialogModel& c = page->controls();
    EXPECT_EQ(c.text(kValue), L"colou?r");
    EXPECT_EQ(c.text(kName), L"rx");
    EXPECT_EQ(c.text(kPath), L"/docs");
    EXPECT_EQ(c.at(kType).selection, 5);
    EXPECT_EQ(c.at(kStyle).selection, 1);
    EXPECT_FALSE(Rule(L"rx"));
    EXPECT_TRUE(page->tree().empty());
    // Leaving the page without adding it again drops the rule.
    const CStartupParms2 out = ReadBack(Confirm());
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    ASSERT_EQ(LoadSentrelsFromTree(out.extended_settings, rules, tests, next), 0);
    EXPECT_TRUE(rules.empty());
    EXPECT_TRUE(out.Sentrels.empty());
}

// A settings document with a rule of the rule centre ("Mine") and one of
// this page, both under "/".
std::wstring DocumentWithRules()
{
    return Settings([](CStartupParms2& p) {
        p.start_URI = L"http://www.site.example/";
        SentrelRules rules;
        SentrelTests tests;
        tests[4] = CSentrelTest(4, L"centre test", L"x+y", 2, 0, 0x107, false, 0);
        tests[5] = CSentrelTest(5, L"Presence of tag text \"b\". ", L"<[^>]*(b)[^>]*>", 0, 2, 0x2107, false, 0);
        CSentrel::Fields mine{1, L"7", L"2", L"Mine", L"of the centre", L"4", L"Site checks", L""};
        CSentrel::Fields page{1, L"8", L"3", L"OnPage", L"Presence of tag text \"b\". ", L"5", L"~Vantrel~", L""};
        rules[7] = CSentrel(mine);
        rules[8] = CSentrel(page);
        SaveSentrelsToPreferences(p, rules, tests, SentrelNextIds{9, 6});
        SentrelScope scope;
        scope.matchPair().setAttributeString(L"path", L"/");
        scope.m_refs = {{7, L""}, {8, L""}};
        p.Sentrels.insert(scope);
    });
}

TEST_F(SentrelsPageTest, RulesOfOtherCategoriesAreKeptButNotListed)
{
    Open(DocumentWithRules());
    EXPECT_EQ(TreeTexts(), (std::vector<std::wstring>{L"/", L"  OnPage : Presence of tag text \"b\". "}));
    Add(0, 7, L"Applets", L"", L"/");
    EXPECT_EQ(page->nextIds().nextRuleID, 10u);
    const CSentrel* added = Rule(L"Applets");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id(), 9u);
    EXPECT_EQ(added->statement(), L"6");

    const CStartupParms2 out = ReadBack(Confirm());
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    ASSERT_EQ(LoadSentrelsFromTree(out.extended_settings, rules, tests, next), 0);
    ASSERT_TRUE(rules.count(7));
    const CSentrel::Fields& mine = rules.at(7).fields();
    EXPECT_EQ(mine.name, L"Mine");
    EXPECT_EQ(mine.description, L"of the centre");
    EXPECT_EQ(mine.category, L"Site checks");
    EXPECT_EQ(mine.statement, L"4");
    EXPECT_EQ(tests.at(4).fields().expression, L"x+y");
    EXPECT_EQ(tests.at(4).op(), 0);
    EXPECT_EQ(rules.size(), 3u);
    EXPECT_EQ(Pair(out, L"/"), (std::vector<LONG>{7, 8, 9}));
}

TEST_F(SentrelsPageTest, StoredRulesThatCannotBeReadAreWrittenBackUntouched)
{
    const std::wstring document = Settings([](CStartupParms2& p) {
        p.start_URI = L"http://www.site.example/";
        CXTreeNode* top = p.extended_settings.findFirst(L"extended_settings");
        if (!top)
            top = p.extended_settings.insertElement(L"extended_settings", L"", p.extended_settings.ensureRoot(), true);
        p.extended_settings.insertElementWithAttributes(L"sentrels_prefs", L"", top, true, {{L"nextRuleID", L"3"}});
    });
    Open(document);
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Invalid Sentrels encountered"});
    EXPECT_FALSE(page->controls().at(kAdd).enabled);
    CStartupParms2 out = ReadBack(Confirm());
    const CXTreeNode* prefs = out.extended_settings.findFirst(L"sentrels_prefs");
    ASSERT_TRUE(prefs);
    EXPECT_EQ(std::wstring(prefs->getAttribute(L"nextRuleID")), L"3");
    EXPECT_FALSE(CXTree::findChild(const_cast<CXTreeNode*>(prefs), L"sentrels"));
}

TEST_F(SentrelsPageTest, KindsWithoutAValueTurnTheCaseBoxOffAndHelpHasItsContext)
{
    Open(WebDocument());
    DialogModel& c = page->controls();
    c.setCheck(kCase, 1);
    c.at(kType).selection = 7;
    sheet->Command(*page, kType, Notify::SelChange);
    EXPECT_FALSE(c.at(kValue).enabled);
    EXPECT_FALSE(c.at(kCase).enabled);
    EXPECT_EQ(c.check(kCase), 0);
    c.at(kType).selection = 5;
    sheet->Command(*page, kType, Notify::SelChange);
    EXPECT_TRUE(c.at(kValue).enabled);
    EXPECT_TRUE(c.at(kCase).enabled);
    sheet->Command(*page, kHelp);
    EXPECT_EQ(sheet->ui.helps, std::vector<unsigned long>{131281});
}

}  // namespace
}  // namespace xparam::testing
