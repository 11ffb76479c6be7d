// The Excludes page: its order of rules shown and stored, the descriptions
// with the option words, duplicates, refused patterns (also when a rule is
// edited) and the Except switch.
#include "ListPagesSupport.h"

#include "xparam/ExcludePage.h"

namespace xparam::testing {
namespace {

using namespace exclude_id;

class ExcludePageTest : public XparamTest
{
protected:
    std::unique_ptr<Sheet> Open(const std::function<void(CStartupParms2&)>& edit)
    {
        auto sheet = std::make_unique<Sheet>(Settings([&](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            edit(p);
        }));
        ShowPage(*sheet, PageSlot::Excludes);
        return sheet;
    }
    static CExclude2Page& Page(Sheet& sheet) { return PageOf<CExclude2Page>(sheet, PageSlot::Excludes); }
    static std::vector<std::wstring> Shown(Sheet& sheet)
    {
        std::vector<std::wstring> shown;
        for (const ExcludeRow& row : Page(sheet).rows())
            shown.push_back(row.description + L" | " + row.pattern);
        return shown;
    }
    // Types a rule and presses Add.
    static void Add(Sheet& sheet, const std::wstring& text, bool regex, bool exception = false)
    {
        CExclude2Page& page = Page(sheet);
        page.controls().setRadioValue({kExclude, kExcept}, exception ? 1 : 0);
        page.controls().at(kPatternMatch).selection = regex ? 0 : 1;
        sheet.Command(page, kPatternMatch, Notify::SelChange);
        page.controls().setText(kMatchRule, text);
        sheet.Command(page, kAdd);
    }
};

std::vector<std::wstring> Patterns(const MatchPatternList& list)
{
    std::vector<std::wstring> patterns;
    for (const MatchPattern& m : list)
        patterns.push_back(m.pattern + L"/" + CStdStr(std::to_wstring(m.type)));
    return patterns;
}

TEST_F(ExcludePageTest, RulesAreShownInSetOrderAndStoredReversed)
{
    kirva::testing::LogCapture log;
    auto sheet = Open([](CStartupParms2& p) {
        p.exclude_paths2 = {{L"b", 0, 0}, {L"a", 0, 0}, {L"x", 1, 0}};
    });
    const std::vector<std::wstring> expected = {L"Exclude - Standard | b", L"Exclude - Standard | a",
                                                L"Exclude - Regular Expression (CS,COL) | x"};
    EXPECT_EQ(Shown(*sheet), expected);
    EXPECT_TRUE(sheet->Select(0));
    EXPECT_EQ(Patterns(sheet->dlg.params().exclude_paths2), (std::vector<std::wstring>{L"x/1", L"a/0", L"b/0"}));
    // Back on the page: the same rules, and no duplicate was met on loading.
    ShowPage(*sheet, PageSlot::Excludes);
    EXPECT_EQ(Shown(*sheet), expected);
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"Unable to add"));
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    EXPECT_EQ(Patterns(ReadBack(sheet->dlg.document()).exclude_paths2),
              (std::vector<std::wstring>{L"x/1", L"a/0", L"b/0"}));
}

TEST_F(ExcludePageTest, ADuplicateInTheSettingsIsDroppedWithAWarning)
{
    kirva::testing::LogCapture log;
    auto sheet = Open([](CStartupParms2& p) {
        p.exclude_paths2 = {{L"a", 0, 0}, {L"a", 0, 4}};
        p.exclude_exception_paths2 = {{L"e", 1, 0}, {L"e", 1, 0}};
    });
    EXPECT_EQ(Page(*sheet).rules().size(), 2u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"Unable to add exclude rule to collection while loading from StartUpParameters."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"Unable to add exception rule to collection while loading from StartUpParameters."));
}

TEST_F(ExcludePageTest, DescriptionsNameTheOptions)
{
    const struct
    {
        bool exception;
        int type;
        DWORD flags;
        const wchar_t* description;
    } cases[] = {
        {false, 0, 0x7, L"Exclude - Standard"},
        {true, 1, 0, L"Except - Regular Expression (CS,COL)"},
        {false, 1, 0x1 | 0x2 | 0x4 | 0x2000 | 0x4000, L"Exclude - Regular Expression (EL,CC,IV)"},
        {false, 1, 0x2000 | 0x4000, L"Exclude - Regular Expression"},
        {false, 1, 0x4 | 0x4000, L"Exclude - Regular Expression (IV,CS)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeRule({c.exception, L"p", c.type, c.flags, 0}), c.description);
}

TEST_F(ExcludePageTest, DuplicatesRefusedAndOtherKindsOfTheSameTextAllowed)
{
    auto sheet = Open([](CStartupParms2&) {});
    Add(*sheet, L"/private/", false);
    EXPECT_TRUE(sheet->ui.shown.empty());
    Add(*sheet, L"/private/", false);
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"This rule has already been defined."});
    Add(*sheet, L"/private/", true);
    Add(*sheet, L"/private/", false, true);
    EXPECT_EQ(sheet->ui.shown.size(), 1u);
    EXPECT_EQ(Shown(*sheet), (std::vector<std::wstring>{L"Except - Standard | /private/",
                                                        L"Exclude - Standard | /private/",
                                                        L"Exclude - Regular Expression (CS,COL) | /private/"}));
}

TEST_F(ExcludePageTest, UnusablePatternsAreRefusedWhenAddedAndWhenEdited)
{
    auto sheet = Open([](CStartupParms2& p) { p.exclude_paths2 = {{L"keep", 1, 0}}; });
    CExclude2Page& page = Page(*sheet);
    for (const wchar_t* pattern : {L"z*", L"a(b"}) {
        sheet->ui.shown.clear();
        Add(*sheet, pattern, true);
        EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Invalid regular expression"}) << pattern;
        EXPECT_EQ(page.controls().focused(), kMatchRule);
    }
    EXPECT_EQ(page.rules().size(), 1u);

    // Editing the kept rule into "z*" or into nothing changes nothing either.
    for (const wchar_t* pattern : {L"z*", L""}) {
        sheet->ui.shown.clear();
        page.SelectRow(0);
        sheet->Command(page, kEdit);
        EXPECT_EQ(page.controls().text(kMatchRule), L"keep");
        EXPECT_TRUE(page.controls().at(kOptions).enabled);
        page.controls().setText(kMatchRule, pattern);
        sheet->Command(page, kAdd);
        ASSERT_EQ(page.rules().size(), 1u);
        EXPECT_EQ(page.rules()[0].pattern, L"keep");
    }
    // A usable change is taken.
    page.controls().setText(kMatchRule, L"kept$");
    sheet->Command(page, kAdd);
    EXPECT_FALSE(page.editing());
    sheet->dlg.OnOK();
    EXPECT_EQ(Patterns(ReadBack(sheet->dlg.document()).exclude_paths2), std::vector<std::wstring>{L"kept$/1"});
}

TEST_F(ExcludePageTest, EditingIntoAnotherRuleLeavesThatOne)
{
    auto sheet = Open([](CStartupParms2& p) { p.exclude_paths2 = {{L"b", 0, 0}, {L"a", 0, 0}}; });
    CExclude2Page& page = Page(*sheet);
    const int kept = page.rules()[1].id;  // "a"
    page.SelectRow(0);
    sheet->Command(page, kEdit);
    page.controls().setText(kMatchRule, L"a");
    sheet->Command(page, kAdd);
    ASSERT_EQ(page.rules().size(), 1u);
    EXPECT_EQ(page.rules()[0].id, kept);
}

TEST_F(ExcludePageTest, ExceptNeedsAnExcludeRuleAndTheFlagsCarryOver)
{
    auto sheet = Open([](CStartupParms2& p) { p.exclude_exception_paths2 = {{L"/open/", 0, 0}}; });
    CExclude2Page& page = Page(*sheet);
    EXPECT_FALSE(page.controls().at(kExcept).enabled);
    EXPECT_FALSE(page.controls().at(kOptions).enabled);
    *page.flagWord() = 0x4;
    Add(*sheet, L"^/a", true);
    EXPECT_TRUE(page.controls().at(kExcept).enabled);
    Add(*sheet, L"^/b", true);
    for (const ExcludeRule& rule : page.rules())
        if (rule.matchType == 1) {
            EXPECT_EQ(rule.flags, 0x4u) << kirva::WideToUtf8(rule.pattern);
        }
    // Removing leaves the other rules; help opens the page's topic.
    page.SelectRow(0);
    sheet->Command(page, kRemove);
    EXPECT_EQ(page.rules().size(), 2u);
    EXPECT_FALSE(std::any_of(page.rules().begin(), page.rules().end(),
                             [](const ExcludeRule& r) { return r.isException; }));
    sheet->Command(page, kHelp);
    EXPECT_EQ(sheet->ui.helps, std::vector<unsigned long>{0x20000 + 205});
}

}  // namespace
}  // namespace xparam::testing
