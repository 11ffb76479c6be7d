#include "sentrels/ChainedExpression.h"
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelShortDescription.h"
#include "sentrels/SentrelTest.h"

#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

using kirva::testing::LogCapture;

namespace {

struct ChainCase
{
    const wchar_t* text;
    bool valid;
    std::vector<std::pair<std::wstring, int>> parts;
};

std::vector<std::pair<std::wstring, int>> Parts(const CStdStr& text)
{
    std::vector<std::pair<std::wstring, int>> parts;
    for (const ChainedPart& p : ParseChainedExpression(text))
        parts.emplace_back(p.expression, p.number);
    return parts;
}

}  // namespace

TEST(ChainedExpression, SplitsPartsAndNumbers)
{
    const ChainCase cases[] = {
        {L"/a/b/", true, {{L"a", 0}, {L"b", 0}}},
        {L"//2//a/b/", true, {{L"a", 2}, {L"b", 0}}},
        {L"/a/", true, {{L"a", 0}}},
        {L"//3//x/", true, {{L"x", 3}}},
        {L"#a/b#c#", true, {{L"a/b", 0}, {L"c", 0}}},
        {L"/a", false, {}},
        {L"ab/", false, {}},
        {L"/a//", false, {}},   // the rest "//" is too short
        {L"//3/x/", false, {}}, // a part number must end with a doubled delimiter
        {L"", false, {}},
    };
    for (const ChainCase& c : cases) {
        if (c.valid) {
            EXPECT_EQ(Parts(c.text), c.parts) << c.text;
        } else {
            try {
                ParseChainedExpression(c.text);
                ADD_FAILURE() << c.text << " was accepted";
            } catch (const boost::regex_error& e) {
                EXPECT_STREQ(e.what(), "Invalid chained regular expression.") << c.text;
            }
        }
    }
}

TEST(SentrelTestRecord, ValueConstructorSetsAttributesAndCompiles)
{
    const CSentrelTest test(12, L"Presence of link \"x\"", L"//1//<a (href)/h/", 2, 0, 0, true, 2);
    EXPECT_EQ(test.id(), 12u);
    EXPECT_EQ(test.target(), 2);
    EXPECT_EQ(test.fields().target, L"response_header");
    EXPECT_EQ(test.fields().count, L"2");
    EXPECT_EQ(test.fields().chained, L"1");
    bool chained = false;
    DWORD expressions = 0;
    int count = 0, op = 0, part = 0;
    ASSERT_NE(test.regex(chained, expressions, count, op, part, 0), nullptr);
    EXPECT_TRUE(chained);
    EXPECT_EQ(expressions, 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(part, 1);
    test.regex(chained, expressions, count, op, part, 1);
    EXPECT_EQ(part, 0);

    LogCapture log;
    EXPECT_NE(test.regex(chained, expressions, count, op, part, 2), nullptr);
    EXPECT_EQ(part, 0);
    EXPECT_TRUE(log.containsError(L"CSentrelTest::regex() called with invalid ChainIndex!"));

    EXPECT_THROW(CSentrelTest(1, L"", L"(unclosed", 0, 0, 0, false, 0), boost::regex_error);
    EXPECT_EQ(CSentrelTest(1, L"", L"a", 0, 0, 0, false, 7).fields().target, L"");  // unknown target stays unset
}

TEST(SentrelTestRecord, StoredFormDefaults)
{
    CSentrelTest::Fields stored;
    stored.id = L"4";
    stored.expression = L"abc";
    stored.op = L"7";
    stored.count = L"x";
    const CSentrelTest test(stored);
    EXPECT_EQ(test.fields().chained, L"0");  // missing chained_expr
    EXPECT_EQ(test.target(), 0);             // missing apply_to: the body
    EXPECT_EQ(test.fields().target, L"buffer");
    EXPECT_EQ(test.count(), 0);  // non-numeric
    EXPECT_EQ(test.op(), 7);
    EXPECT_FALSE(test.chained());

    stored.chained = L"true";
    stored.expression = L"/a";
    EXPECT_THROW(CSentrelTest{stored}, boost::regex_error);

    for (const auto& [text, number] : std::vector<std::pair<CStdStr, int>>{
             {L"buffer", 0}, {L"request_header", 1}, {L"response_header", 2}, {L"Response_Header", 0}, {L"", 0}})
        EXPECT_EQ(CSentrelTest::TargetNumber(text), number) << text.c_str();
}

TEST(SentrelRecord, ParseStatementAndSiteRule)
{
    CSentrel::Fields f;
    f.statement = L"(12 & 7) | 3";
    CSentrel rule(f);
    std::vector<DWORD> ids;
    rule.parseStatement(ids);
    EXPECT_EQ(ids, (std::vector<DWORD>{12, 7, 3}));

    ids.clear();
    CSentrel::Fields odd;
    odd.statement = L"x & 4";
    CSentrel(odd).parseStatement(ids);
    EXPECT_EQ(ids, (std::vector<DWORD>{0, 4}));

    EXPECT_FALSE(rule.isSiteRule());
    f.siteRule = L"0";
    CSentrel site(f);
    EXPECT_TRUE(site.isSiteRule());
    EXPECT_EQ(site.siteRuleResourceId(), 0u);
    site.setSiteRuleResourceId(77);
    EXPECT_EQ(site.siteRuleResourceId(), 77u);

    // Rules written before site rules existed are page-level rules.
    f.version = 0;
    EXPECT_FALSE(CSentrel(f).isSiteRule());
}

TEST(SentrelRecord, NewRuleAndText)
{
    const CSentrel fresh;
    EXPECT_EQ(fresh.fields().version, 1);
    EXPECT_TRUE(fresh.fields().id.empty());
    EXPECT_FALSE(fresh.isSiteRule());

    CSentrel::Fields f;
    f.id = L"3";
    f.severity = L"2";
    f.name = L"N";
    f.description = L"D";
    f.statement = L"1 & 2";
    f.category = L"C";
    f.siteRule = L"9";
    CStdStr text;
    CSentrel(f).toText(text);
    EXPECT_EQ(text, L"ID          = 3\nName        = N\nDescription = D\nStatement   = 1 & 2\nCategory    = C\n"
                    L"SiteRule_ResourceID  = 9\n");
}

TEST(SentrelRows, RuleRowCutsAndFiltersFields)
{
    const ColumnSizes sizes = {{L"sentrelname", {64, 0}},      {L"sentreldescription", {256, 0}},
                                  {L"sentrelstatement", {256, 0}}, {L"sentrelcategory", {64, 0}},
                                  {L"testdescription", {256, 0}},  {L"regularexpression", {512, 0}}};
    CSentrel::Fields f;
    f.id = L"5";
    f.severity = L"1";
    f.name = std::wstring(70, L'n');
    f.description = L"tab\there\r\nline";
    f.statement = L"1|2";
    f.category = L"cat";
    CSentrel page(f);
    EXPECT_EQ(page.bcpRow(42, L"\t", L"\r\n", sizes, MakeBcpSafe, 1000),
              L"5\t42\t\t1\t" + std::wstring(64, L'n') + L"\ttab here\rline\t1|2\tcat\r\n");
    EXPECT_EQ(page.fields().name.size(), 70u);  // kept whole in the rule base

    f.siteRule = L"0";
    EXPECT_EQ(CSentrel(f).bcpRow(1, L"|", L"#", {}, nullptr, 1000),
              L"5|1|0|1|" + std::wstring(70, L'n') + L"|tab\there\r\nline|1|2|cat#");
    f.siteRule = L"17";
    EXPECT_EQ(CSentrel(f).bcpRow(1, L"|", L"#", sizes, nullptr, 1000).substr(0, 10), L"5|1|1017|1");

    // Widths count UTF-16 units: a character outside the BMP takes two.
    f.name = std::wstring(63, L'n') + L"\U0001F600";
    EXPECT_NE(CSentrel(f).bcpRow(1, L"|", L"#", sizes, nullptr, 0).find(L"|" + std::wstring(63, L'n') + L"|"),
              std::wstring::npos);
}

TEST(SentrelRows, TestRowKeepsStoredAttributeTexts)
{
    const ColumnSizes sizes = {{L"testdescription", {256, 0}}, {L"regularexpression", {512, 0}}};
    CSentrelTest::Fields stored;
    stored.id = L"8";
    stored.description = L"Presence of\tx";
    stored.expression = std::wstring(600, L'a');
    stored.count = L"1";
    stored.op = L"2";
    stored.target = L"request_header";
    const CSentrelTest test(stored);
    EXPECT_EQ(test.bcpRow(3, L"\t", L"\r\n", sizes, MakeBcpSafe),
              L"8\t3\tPresence of x\t1\t2\t\t0\t" + std::wstring(512, L'a') + L"\t1\r\n");
}

TEST(SentrelRows, AppendedAsUtf16Lines)
{
    kirva::testing::TempHome home;
    const CStdStr path = CStdStr(kirva::AnsiToWide(home.path() + "/Sentrels.dat"));
    CSentrel::Fields f;
    f.id = L"1";
    f.name = L"Kl\u00e4ger";
    const CSentrel rule(f);
    const CSentrelTest test(2, L"d", L"x", 1, 1, 0, false, 0);
    {
        CBinaryFile file(path, CBinaryFile::kAppend);
        EXPECT_TRUE(rule.appendBcpRow(file, 7, L"\t", L"\r\n", {}, MakeBcpSafe, 0));
        EXPECT_TRUE(test.appendBcpRow(file, 7, L"\t", L"\r\n", {}, MakeBcpSafe));
    }
    std::ifstream in(home.path() + "/Sentrels.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, kirva::WideToUtf16LE(L"1\t7\t\t\tKl\u00e4ger\t\t\t\r\n2\t7\td\t1\t1\t0\t0\tx\t0\r\n"));
}

TEST(SentrelFailed, Record)
{
    CFailedSentrel failed;
    failed.set(4, 9);
    EXPECT_EQ(failed.ruleId(), 4u);
    EXPECT_EQ(failed.testId(), 9u);
}

TEST(SentrelShortDescription, StandardPhrasings)
{
    struct Case
    {
        const wchar_t* description;
        bool known;
        const wchar_t* label;
        const wchar_t* quoted;
    };
    const Case cases[] = {
        {L"Presence of link \"x\"", true, L"Presence of link", L"x"},
        {L"Absence of display text \"Hello \"World\"\"", true, L"Abscence of display text", L"Hello \"World\""},
        {L"Presence of tag text \"b\"", true, L"Presence of tag text", L"b"},
        {L"Presence of frame with src url: \"f.htm\"", true, L"Presence of frame src URL", L"f.htm"},
        {L"Absence of form with action url: \"/go\"", true, L"Abscence of form action text", L"/go"},
        {L"Presence of link \"", true, L"Presence of link", L""},
        {L"Presence of a frame tag.", true, L"Presence of frame tag", L""},
        {L"Absence of a form tag.", true, L"Abscence of form tag", L""},
        {L"Match of provided regular expression.", true, L"Presence of ", L""},
        {L"No match of provided regular expression.", true, L"Abscence of ", L""},
        {L"Presence of an ActiveX control.", true, L"Presence of ActiveX control", L""},
        {L"Presence of a Java applet.", true, L"Presence of Java applet", L""},
        {L"Absence of VB script.", true, L"Abscence of VB script", L""},
        {L"Presence of JavaScript.", true, L"Presence of JavaScript", L""},
        {L"Presence of something else", false, nullptr, nullptr},
        {L"Some link \"x\"", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CStdStr label, quoted;
        EXPECT_EQ(SentrelTestShortDescription(c.description, label, quoted), c.known) << c.description;
        if (c.known) {
            EXPECT_EQ(label, c.label) << c.description;
            EXPECT_EQ(quoted, c.quoted) << c.description;
        }
    }
}
