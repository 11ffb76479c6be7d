#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelLoader.h"
#include "sentrels/SentrelTest.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

CSentrelTest MakeTest(const wchar_t* description, const wchar_t* op, const wchar_t* chained)
{
    CSentrelTest::Fields f;
    f.id = L"7";
    f.description = description;
    f.expression = L"<\\s*applet[^<]*>";
    f.count = L"1";
    f.op = op;
    f.flags = L"8455";
    f.chained = chained;
    return CSentrelTest(f);
}

CSentrel Rule(const wchar_t* id, const wchar_t* name, const wchar_t* category, const wchar_t* siteRule = L"")
{
    CSentrel::Fields f;
    f.id = id;
    f.severity = L"2";
    f.name = name;
    f.description = L"Pages & their <applets>";
    f.statement = L"7 & (8 | 9)";
    f.category = category;
    f.siteRule = siteRule;
    return CSentrel(f);
}

TEST(SentrelTextForms, TheTestsTaskFormIsEncodedAndWellFormed)
{
    const CStdStr xml = MakeTest(L"Applets & objects", L"0", L"0").toTaskXml(12);
    EXPECT_EQ(xml,
              L"<SentrelTest><SentrelTestID>7</SentrelTestID><taskID>12</taskID>"
              L"<TestDescription>Applets &amp; objects</TestDescription>"
              L"<RegularExpressionCount>1</RegularExpressionCount><RegularExpressionOp>0</RegularExpressionOp>"
              L"<RegularExpressionFlags>8455</RegularExpressionFlags><ChainedExpression>0</ChainedExpression>"
              L"<RegularExpression>&lt;\\s*applet[^&lt;]*&gt;</RegularExpression></SentrelTest>");
    CXTree tree;
    ASSERT_TRUE(tree.parse(xml));
    EXPECT_EQ(tree.getElement(L"TestDescription")->text(), L"Applets & objects");
    EXPECT_EQ(tree.getElement(L"RegularExpression")->text(), L"<\\s*applet[^<]*>");
    EXPECT_EQ(tree.getElement(L"taskID")->text(), L"12");

    CXTree zero;
    ASSERT_TRUE(zero.parse(MakeTest(L"d", L"0", L"0").toTaskXml(0)));
    EXPECT_EQ(zero.getElement(L"taskID")->text(), L"0");
}

TEST(SentrelTextForms, TheTestsReadableLines)
{
    struct Case
    {
        const wchar_t* op;
        const wchar_t* chained;
        const wchar_t* operation;
        int chainedNumber;
    };
    const Case cases[] = {
        {L"0", L"2", L"less than", 2},
        {L"1", L"0", L"equal to", 0},
        {L"2", L"0", L"2", 0},  // the stored text: only 3 reads "more than" here
        {L"3", L"0", L"more than", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeTest(L"A & B", c.op, c.chained).toText(),
                  L"ID          = 7\nDescription = A & B\nRegex       = <\\s*applet[^<]*>\n#matches    = 1\n"
                  L"operation   = " + std::wstring(c.operation) + L"\nregex flags = 8455\nchained expr= " +
                      std::to_wstring(c.chainedNumber))
            << c.op;
    }
    // No chained_expr stored at all.
    CSentrelTest bare;
    EXPECT_TRUE(bare.toText().ends_with(L"\nchained expr= 0"));
    EXPECT_TRUE(bare.toText().starts_with(L"ID          = \nDescription = \n"));
}

TEST(SentrelTextForms, TheRulesTaskFormIsAnIndentedTree)
{
    const CStdStr xml = Rule(L"3", L"No applets", L"Objects").toTaskXml(0);
    CXTree tree;
    ASSERT_TRUE(tree.parse(xml));
    const CXTreeNode* top = tree.begin().node();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isNamed(L"Sentrel"));
    std::vector<std::pair<std::wstring, std::wstring>> children;
    for (const CXTreeNode* child = top->firstChild(); child; child = child->nextSibling())
        children.emplace_back(child->name(), child->text());
    EXPECT_EQ(children, (std::vector<std::pair<std::wstring, std::wstring>>{
                            {L"SentrelID", L"3"},
                            {L"SentrelName", L"No applets"},
                            {L"SentrelDescription", L"Pages & their <applets>"},
                            {L"SentrelCategory", L"Objects"},
                            {L"SentrelStatement", L"7 & (8 | 9)"},
                            {L"taskID", L"0"}}));
    EXPECT_NE(xml.find(L"\n\t<SentrelID>3</SentrelID>"), std::wstring::npos) << kirva::WideToUtf8(xml);
    EXPECT_NE(xml.find(L"Pages &amp; their &lt;applets&gt;"), std::wstring::npos);
}

void ExpectSameRule(const CSentrel& a, const CSentrel& b)
{
    const auto &x = a.fields(), &y = b.fields();
    EXPECT_EQ(x.version, y.version);
    EXPECT_EQ(std::vector<std::wstring>({x.id, x.severity, x.name, x.description, x.statement, x.category, x.siteRule}),
              std::vector<std::wstring>({y.id, y.severity, y.name, y.description, y.statement, y.category, y.siteRule}));
}

void ExpectSameTest(const CSentrelTest& a, const CSentrelTest& b)
{
    const auto &x = a.fields(), &y = b.fields();
    EXPECT_EQ(std::vector<std::wstring>({x.id, x.description, x.expression, x.count, x.op, x.flags, x.chained, x.target}),
              std::vector<std::wstring>({y.id, y.description, y.expression, y.count, y.op, y.flags, y.chained, y.target}));
}

// Rules and tests written into the settings read back equal, through the
// settings' own text form, and a second save replaces the first.
TEST(SaveSentrelsToPreferences, WritesWhatTheLoaderReadsBack)
{
    kirva::testing::TempHome home;
    SentrelRules rules;
    rules.emplace(10, Rule(L"10", L"Later", L"b"));
    rules.emplace(3, Rule(L"3", L"No applets", L"Objects & such"));
    rules.emplace(5, Rule(L"5", L"Contact page", L"Site", L"0"));
    SentrelTests tests;
    tests.emplace(9, CSentrelTest(9, L"Headers", L"Server: (\\w+)", 0, 2, 0x4107, false, 2));
    tests.emplace(7, MakeTest(L"Applets & objects", L"0", L"0"));
    tests.emplace(8, CSentrelTest(8, L"Chain", L"/<a/href/", 2, 1, 0x2107, true, 0));

    CStartupParms2 parameters;
    parameters.setDefaults();
    ASSERT_EQ(SaveSentrelsToPreferences(parameters, {{1, Rule(L"1", L"Old", L"x")}}, {}, {2, 2}), 0);
    ASSERT_EQ(SaveSentrelsToPreferences(parameters, rules, tests, {11, 12}), 0);
    EXPECT_EQ(parameters.extended_settings.countElements(L"sentrels_prefs", false), 1u);
    EXPECT_TRUE(parameters.displaySentrels());  // the other extended settings stay

    CStdStr text;
    parameters.writeText(text);
    CStartupParms2 reread;
    reread.readText(text);
    SentrelRules rulesBack;
    SentrelTests testsBack;
    SentrelNextIds ids;
    ASSERT_EQ(LoadSentrelsFromTree(reread.extended_settings, rulesBack, testsBack, ids), 0);
    EXPECT_EQ(ids.nextRuleID, 11u);
    EXPECT_EQ(ids.nextTestID, 12u);
    ASSERT_EQ(rulesBack.size(), 3u);
    ASSERT_EQ(testsBack.size(), 3u);
    for (const auto& [id, rule] : rules)
        ExpectSameRule(rulesBack.at(id), rule);  // NOLINT
    for (const auto& [id, test] : tests)
        ExpectSameTest(testsBack.at(id), test);
    EXPECT_TRUE(rulesBack.at(5).isSiteRule());
    EXPECT_EQ(testsBack.at(9).target(), 2);

    // In id order.
    const CXTreeNode* list = CXTree::findChild(reread.extended_settings.root(), L"sentrels");
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> order;
    for (const CXTreeNode* rule = list->firstChild(); rule; rule = rule->nextSibling())
        order.push_back(CXTree::findChild(const_cast<CXTreeNode*>(rule), L"sentrel_id")->text());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"3", L"5", L"10"}));
}

}  // namespace
