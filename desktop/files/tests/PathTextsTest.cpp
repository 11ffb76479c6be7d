#include "desktop/files/PathTexts.h"

#include <clocale>
#include <gtest/gtest.h>

using namespace kirva::desktop;

namespace {

struct SplitCase
{
    const char* url;
    const char* folder;
    const char* file;
};

class SplitUrlPathTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitUrlPathTest, FolderAndFile)
{
    const SplitCase& c = GetParam();
    std::string folder = "stale", file = "stale";
    SplitUrlPath(c.url, folder, file);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(file, c.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitUrlPathTest,
                         ::testing::Values(SplitCase{"site/dir/page.htm?x=a/b", "site/dir/", "page.htm?x=a/b"},
                                           SplitCase{"d:\\site\\page.htm", "d:\\site\\", "page.htm"},
                                           SplitCase{"page.htm", "", ""},
                                           SplitCase{"/srv/site/a b.htm", "/srv/site/", "a b.htm"},
                                           SplitCase{"/srv/site/", "/srv/site/", ""},
                                           SplitCase{"?q=/x", "", ""}, SplitCase{"", "", ""},
                                           SplitCase{"http://host/a\\b/c.htm", "http://host/a\\b/", "c.htm"}));

TEST(PathTexts, ForwardSlashesBecomeBackslashes)
{
    std::string path = "/site/dir/page.htm";
    ReplaceForwardSlashesStd(path);
    EXPECT_EQ(path, "\\site\\dir\\page.htm");
}

struct DateCase
{
    std::int32_t time;
    int dateStyle;
    int timeStyle;
    bool timeFirst;
    const char* text;
};

class FormatDateTimeTest : public ::testing::TestWithParam<DateCase>
{
protected:
    void SetUp() override { std::setlocale(LC_TIME, "C"); }
};

TEST_P(FormatDateTimeTest, CLocaleTexts)
{
    const DateCase& c = GetParam();
    EXPECT_EQ(FormatDateTime(c.time, c.dateStyle, c.timeStyle, c.timeFirst), c.text);
}

// 1 000 000 000 s is Sunday 9 September 2001, 01:46:40 UTC.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDateTimeTest,
    ::testing::Values(DateCase{1000000000, 1, 1, true, "01:46 09/09/01"},
                      DateCase{1000000000, 1, 1, false, "09/09/01 01:46"},
                      DateCase{1000000000, 1, 2, false, "09/09/01 01:46:40"},
                      DateCase{1000000000, 2, 0, false, "Sunday, September 09, 2001"},
                      DateCase{1000000000, 0, 2, true, "01:46:40"}, DateCase{1000000000, 0, 0, true, ""},
                      DateCase{0, 1, 2, false, "01/01/70 00:00:00"},
                      DateCase{-1, 1, 2, false, "12/31/69 23:59:59"},
                      DateCase{2147483647, 1, 2, false, "01/19/38 03:14:07"}));

TEST(PathTexts, InvalidDateGivesEmptyText)
{
    COleDateTime date;
    date.m_status = COleDateTime::invalid;
    EXPECT_EQ(FormatOleDateTime(date, 1, 1, true), "");
    EXPECT_EQ(FormatOleDateTime(COleDateTime(2001, 2, 29, 0, 0, 0), 1, 0, false), "");
    EXPECT_EQ(FormatOleDateTime(COleDateTime(1e9), 1, 0, false), "");
}

TEST(PathTexts, OleDatesBeforeTheirEpochCountTheTimeForward)
{
    std::setlocale(LC_TIME, "C");
    // -1.25 is 29 December 1899, 06:00.
    EXPECT_EQ(FormatOleDateTime(COleDateTime(-1.25), 1, 2, false), "12/29/99 06:00:00");
    EXPECT_EQ(FormatOleDateTime(COleDateTime(1899, 12, 29, 6, 0, 0), 2, 2, false), "Friday, December 29, 1899 06:00:00");
    EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 30, 12, 0, 0).m_dt, 0.5);
}

}  // namespace
