// The step dialogs' rules without a display: each writes its one step through
// the script parser, checked on the package text.
#include "dralcet/recorder/steps/tests/StepTesting.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace dralcet::recorder;
using dralcet::recorder::testing::StepTest;

namespace {

class StepRules : public StepTest
{
};

}  // namespace

TEST_F(StepRules, DateTestTypeAndOffset)
{
    const struct
    {
        bool today, plus;
        const wchar_t* days;
        const wchar_t* offset;
    } cases[] = {
        {false, true, L"3", L"+3d"},    // last business day, plus 3
        {true, false, L"5", L"-5d"},    // the default sign
        {true, false, L"0", L"0"},      // 0 days: no sign
        {true, true, L"0", L"0"},       // whichever sign
        {true, false, L"00", L"-00d"},  // only the text "0" counts as none
        {true, true, L"x1", L"+x1d"},   // not checked for a number
        {true, false, L"", L"-d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTestRules::Offset(c.plus, c.days), c.offset) << c.days;
        EXPECT_EQ(DateTestRules::Type(c.today), c.today ? L"today" : L"bd");
    }
    DateTestRules rules(parser.get());
    rules.Ok(false, true, L"3", L"dd:MM:yy");
    EXPECT_EQ(Steps(), L"<test><Date><Type>bd</Type><Offset>+3d</Offset><Format>dd:MM:yy</Format></Date></test>");
}

TEST_F(StepRules, DateTestWithZeroDaysWritesNoOffsetAndCutsLongTexts)
{
    DateTestRules rules(parser.get());
    rules.Ok(true, true, L"0", L"sd;mm;sy0123456789abcdef");
    EXPECT_EQ(Steps(), L"<test><Date><Type>today</Type><Format>sd;mm;sy0123456789a</Format></Date></test>");
}

TEST_F(StepRules, SleepSecondsFromTheEdit)
{
    const struct
    {
        const wchar_t* text;
        int seconds;
    } cases[] = {{L"", 0},       {L"12", 12},  {L" 7", 7},     {L"-3", -3},
                 {L"4s", 4},     {L"abc", 0},  {L"+9", 9},     {L"99999999999", 2147483647},
                 {L"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(SleepRules::Seconds(c.text), c.seconds) << "'" << kirva::WideToUtf8(c.text) << "'";
    SleepRules rules(parser.get());
    rules.Ok(L"");
    EXPECT_EQ(Steps(), L"<Sleep seconds=\"0\"/>");
}

TEST_F(StepRules, TextTestRefusesAnEmptyTextAndWritesTheChoices)
{
    TextTestRules rules(parser.get(), L"0.1", L"");
    EXPECT_TRUE(rules.initialText().empty());
    EXPECT_FALSE(rules.Ok(L"", true, true));
    EXPECT_EQ(Steps(), L"");
    EXPECT_TRUE(rules.Ok(L"Welcome", true, false));
    EXPECT_EQ(Steps(),
              L"<test Name=\"Name\"><TextString CS=\"yes\" Exists=\"false\" TargetId=\"0.1\">Welcome</TextString></test>");
    TextTestRules cut(parser.get(), L"0", L"x");
    EXPECT_TRUE(cut.Ok(std::wstring(300, L'a'), false, true));
    EXPECT_NE(Steps().find(L">" + std::wstring(255, L'a') + L"</TextString>"), std::wstring::npos);
}

TEST_F(StepRules, SentrelSetsWithoutAnySetWriteOnlyTheClosingStep)
{
    StoreRules();
    SentrelSetRules rules(parser.get(), L"http://a.test/p.htm", ui);
    ASSERT_EQ(rules.rules().size(), 3u);
    rules.Ok();
    const std::wstring steps = Steps();
    EXPECT_EQ(steps.find(L"match_pair"), std::wstring::npos) << kirva::WideToUtf8(steps);
}

TEST_F(StepRules, SentrelSetsAreWrittenInPathOrder)
{
    StoreRules();
    SentrelSetRules rules(parser.get(), L"http://a.test/p.htm", ui);
    EXPECT_EQ(rules.AddSet(false, {3, 1}), SentrelSetRules::Added::Added);
    EXPECT_EQ(rules.AddSet(true, {2}), SentrelSetRules::Added::Added);
    rules.Ok();
    EXPECT_EQ(Steps(),
              L"<Sentrels><match_pair Path=\"/\"><SentrelID Name=\"Titles\">2</SentrelID></match_pair></Sentrels>"
              L"<Sentrels><match_pair Path=\"http://a.test/p.htm\"><SentrelID Name=\"Images\">3</SentrelID>"
              L"<SentrelID Name=\"Links\">1</SentrelID></match_pair></Sentrels>");
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(StepRules, ReplacingASetIsAskedAndAnEmptySelectionRemovesIt)
{
    StoreRules();
    SentrelSetRules rules(parser.get(), L"http://a.test/p.htm", ui);
    ASSERT_EQ(rules.AddSet(true, {1}), SentrelSetRules::Added::Added);
    ui.answers = {false};
    EXPECT_EQ(rules.AddSet(true, {2}), SentrelSetRules::Added::Declined);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0], kTextReplaceSet);
    EXPECT_EQ(rules.sets().at(L"/").ruleIds, std::vector<DWORD>{1});
    ui.answers = {true};
    EXPECT_EQ(rules.AddSet(true, {2, 3}), SentrelSetRules::Added::Added);
    EXPECT_EQ(rules.sets().at(L"/").ruleIds, (std::vector<DWORD>{2, 3}));

    ui.answers = {true};
    EXPECT_EQ(rules.AddSet(true, {}), SentrelSetRules::Added::NothingSelected);
    EXPECT_TRUE(rules.sets().empty()) << "the existing set goes too";
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0], L"Please select one or more Sentrels.");
    EXPECT_EQ(rules.AddSet(false, {}), SentrelSetRules::Added::NothingSelected);
    EXPECT_TRUE(rules.sets().empty());
}

TEST_F(StepRules, WithoutAPageUrlEverySetIsForAllPages)
{
    StoreRules();
    SentrelSetRules rules(parser.get(), L"", ui);
    EXPECT_EQ(rules.Caption(), L"Sentrels");
    EXPECT_EQ(rules.AddSet(false, {1}), SentrelSetRules::Added::Added);
    ASSERT_EQ(rules.sets().count(L"/"), 1u);
    EXPECT_EQ(SentrelSetRules::Shown(L"/"), L"ALL");
    SentrelSetRules withUrl(parser.get(), L"http://a.test/", ui);
    EXPECT_EQ(withUrl.Caption(), L"Sentrels\u2122  to apply to all or only  http://a.test/");
}

TEST_F(StepRules, RulesDeletedAfterTheSetWasMadeAreWrittenWithoutName)
{
    StoreRules();
    SentrelSetRules rules(parser.get(), L"", ui);
    ASSERT_EQ(rules.AddSet(true, {1, 2}), SentrelSetRules::Added::Added);
    StoreRules(L"<sentrels_prefs nextRuleID=\"4\" nextTestID=\"12\"><sentrels></sentrels></sentrels_prefs>");
    rules.Refresh();
    EXPECT_TRUE(rules.rules().empty());
    rules.Ok();
    EXPECT_EQ(Steps(), L"<Sentrels><match_pair Path=\"/\"><SentrelID Name=\"\">1</SentrelID>"
                       L"<SentrelID Name=\"\">2</SentrelID></match_pair></Sentrels>");
}

TEST_F(StepRules, ManageSentrelsStartsTheToolsProgramOfTheProgramFolder)
{
    const std::filesystem::path folder = std::filesystem::path(home.path()) / "bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path marker = folder / "started";
    const auto program = folder / "KirvaToolsCenter.exe";
    {
        SentrelSetRules missing(parser.get(), L"", ui, folder.string());
        EXPECT_FALSE(missing.ManageSentrels()) << "no program there yet";
        // The user is told, with the path the program was looked for at.
        ASSERT_EQ(ui.told.size(), 1u);
        EXPECT_EQ(ui.told[0], L"The Sentrels\u2122 cannot be managed: the program \"" +
                                  kirva::AnsiToWide(program.string()) + L"\" could not be started.");
        ui.told.clear();
    }
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    SentrelSetRules rules(parser.get(), L"", ui, folder.string());
    ASSERT_TRUE(rules.ManageSentrels());
    EXPECT_TRUE(ui.told.empty());
    for (int i = 0; i < 500 && (!std::filesystem::exists(marker) || std::filesystem::file_size(marker) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker);
    std::string arguments;
    std::getline(in, arguments);
    EXPECT_EQ(arguments, "0") << "started without parameters";
}
