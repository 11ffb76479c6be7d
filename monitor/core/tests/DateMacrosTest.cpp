// Date macros of log-file names on fixed days, wildcard patterns and file
// names made of event names.
#include "monitor/core/DateMacros.h"

#include "platform/kernel/Clock.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace kirva::monitor;

namespace {

class DateMacrosTest : public ::testing::Test
{
protected:
    DateMacrosTest() : m_tz("TZ", "Europe/Berlin") { ::tzset(); }
    ~DateMacrosTest() override
    {
        kirva::kernel::SetProcessClock(nullptr);
        ::tzset();
    }
    void Today(int year, int month, int day)
    {
        m_clock.SetEpochMs(kirva::kernel::FromLocalTime({year, month, day, 12, 0, 0, 0}));
        kirva::kernel::SetProcessClock(&m_clock);
    }

    kirva::testing::ScopedEnvironment m_tz;
    kirva::kernel::ManualClock m_clock;
};

}  // namespace

TEST_F(DateMacrosTest, MacrosBecomeDatesRelativeToToday)
{
    struct Case
    {
        int today[3];
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {{2004, 3, 1}, "ex$(yymmdd-1d).log", "ex040229.log"},
        {{2004, 3, 1}, "ex$(yymmdd).log", "ex040301.log"},
        {{2003, 1, 31}, "$(yyyymmdd+1m)", "20030303"},
        {{2004, 3, 1}, "$(dd + 2 d)", "03"},
        {{2004, 3, 1}, "$(dd+2d)", "03"},
        {{2004, 3, 1}, "$(mm-d)", "02"},
        {{2004, 3, 1}, "$(yy+3x)", "04"},
        {{2003, 3, 1}, "$(yyyymmdd-1d)", "20030228"},
        {{2004, 1, 5}, "$(yyyymmdd-2w)", "20031222"},
        {{2004, 2, 10}, "$(yyyymm-13m)", "200301"},
        // A minus sign always moves the date: here by a month, then by thirteen.
        {{2004, 2, 10}, "$(yyyy-mm-13m)", "2002"},
        {{2004, 12, 31}, "$(yyyymmdd+1d)", "20050101"},
        {{2004, 3, 1}, "/logs/in$(yymm)/ex$(yymmdd-1d).log", "/logs/in0403/ex040229.log"},
        // An unclosed macro runs to the end and loses its last character as a closing one would.
        {{2004, 3, 1}, "ex$(yymmdd", "ex0403d"},
        {{2004, 3, 1}, "ex040301.log", "ex040301.log"},
        {{2004, 3, 1}, "a$()b", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Today(c.today[0], c.today[1], c.today[2]);
        EXPECT_EQ(ExpandDateMacros(c.text), c.expanded);
    }
}

TEST_F(DateMacrosTest, HugeCountsEndQuickly)
{
    Today(2004, 3, 1);
    EXPECT_EQ(ExpandDateMacros("$(yyyy-999999999999999999999d)").size(), 4u);
}

TEST(WildcardTest, PatternsMatchCharacterByCharacter)
{
    const struct
    {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"ex040301.log", "ex*.log", true},
        {"ex040301.log", "*", true},
        {"ex040301.log", "ex??????.log", true},
        {"ex040301.log", "ex[0-9]*.LOG", false},
        {"ex040301.log", "[^a-z]*", false},
        {"ex040301.log", "ex[0-9]*.log", true},
        {"ex040301.log", "[^0-9]x*", true},
        {"ex040301.log", "ex?????.log", false},
        {"ex040301.log", "ex[0-9*", false},
        {"ex040301.log", "*.txt", false},
        {"ex040301.log", "ex040301.log", true},
        {"ex040301.log", "ex040301.lo", false},
        {"", "*", true},
        {"", "?", false},
        {"", "*x", false},
        {"abc", "a*", true},
        {"ab", "a[bc]", true},
        {"ad", "a[bc]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match);
    }
}

TEST(FileNameTest, ForbiddenCharactersAndBlanks)
{
    std::string name = "Site: main/report?";
    MakeFileName(name);
    EXPECT_EQ(name, "Site_ main_report_");
    name = "a\"b*c<d>e|f\\g";
    MakeFileName(name);
    EXPECT_EQ(name, "a_b_c_d_e_f_g");

    std::string path = "C:\\my logs\\ex $(yy mm)\t.log";
    RemoveBlanksInFileName(path);
    EXPECT_EQ(path, "C:\\my logs\\ex$(yymm).log");
    path = " a b ";
    RemoveBlanksInFileName(path);
    EXPECT_EQ(path, "ab");
}
