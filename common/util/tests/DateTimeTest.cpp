#include "common/util/DateTime.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

using kirva::testing::LogCapture;

namespace {

TEST(DbDate, FormatsUtcSeconds)
{
    CStdStr text = L"x";
    FormatDbDate(text, 0);
    EXPECT_TRUE(text.empty());
    FormatDbDate(text, -5);
    EXPECT_TRUE(text.empty());
    FormatDbDate(text, 86400);
    EXPECT_EQ(text, L"1970-01-02 00:00:00");
    FormatDbDate(text, 1798197600);
    EXPECT_EQ(text, L"2026-12-25 11:20:00");
}

TEST(DbDate, FormatsEveryFieldPaddedAsTheDateValueDoes)
{
    const struct
    {
        std::int64_t seconds;
        const wchar_t* text;
    } cases[] = {
        {1, L"1970-01-01 00:00:01"},
        {951782400, L"2000-02-29 00:00:00"},
        {951868799, L"2000-02-29 23:59:59"},
        {4107542399, L"2100-02-28 23:59:59"},
        {4107542400, L"2100-03-01 00:00:00"},
        {253402300799, L"9999-12-31 23:59:59"},
        {253402300800, L"10000-01-01 00:00:00"},
        {std::numeric_limits<std::int64_t>::max(), L""},  // beyond gmtime
    };
    for (const auto& c : cases) {
        CStdStr text = L"x";
        FormatDbDate(text, c.seconds);
        EXPECT_EQ(text, c.text) << c.seconds;
        TDateTime value;
        value.setTime64(c.seconds).format(text, false);
        EXPECT_EQ(text, c.text) << c.seconds;
    }
}

TEST(DbDate, ParsesWithAndWithoutMilliseconds)
{
    EXPECT_EQ(ParseDbDate(L"2026-12-25 11:20:00"), 1798197600);
    EXPECT_EQ(ParseDbDate(L"2026-12-25 11:20:00.250"), 1798197600);
    EXPECT_EQ(ParseDbDate(L"1970-01-02 00:00:00"), 86400);
    EXPECT_EQ(ParseDbDate(L""), -1);
    EXPECT_EQ(ParseDbDate(nullptr), -1);

    LogCapture log;
    EXPECT_EQ(ParseDbDate(L"25.12.2026 11:20:00"), 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to convert database input string \"25.12.2026 11:20:00\""));
}

TEST(DbDate, RoundTripsAcrossTheYear)
{
    for (std::int64_t seconds = 3600; seconds < 4102444800; seconds += 86400 * 37 + 3671) {
        CStdStr text;
        FormatDbDate(text, seconds);
        EXPECT_EQ(ParseDbDate(text.c_str()), seconds) << seconds;
    }
}

TEST(DateTimeValue, NullFormsAndSetters)
{
    TDateTime value;
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(value.utc().wYear, 0);
    CStdStr text = L"x";
    value.format(text, true);
    EXPECT_TRUE(text.empty());
    value.formatOrUnknown(text, false);
    EXPECT_EQ(text, L"Unknown");

    const SYSTEMTIME utc{2026, 12, 0, 18, 14, 5, 9, 7};
    value.setSystemTime(utc, false);
    EXPECT_EQ(value.time64(), 1797602709);
    EXPECT_EQ(value.utc().wDayOfWeek, 5);
    value.format(text, true);
    EXPECT_EQ(text, L"2026-12-18 14:05:09.007");
    value.formatOrUnknown(text, false);
    EXPECT_EQ(text, L"Friday, December 18, 2026 2:05 PM");

    TDateTime copy;
    copy = value;
    EXPECT_EQ(copy.time64(), value.time64());
    EXPECT_EQ(copy.milliseconds(), 7);

    TDateTime fromLocal;
    fromLocal.setSystemTime(value.local(), true);
    EXPECT_EQ(fromLocal.time64(), value.time64());

    value.setTime64(86400);
    EXPECT_EQ(value.milliseconds(), 0);
    EXPECT_DOUBLE_EQ(value.asVariantTime(), 25570.0);
    value.setTime64(-86400 * 2 + 21600);  // 1969-12-30 06:00
    EXPECT_DOUBLE_EQ(value.asVariantTime(), 25567.25);
}

TEST(DateTimeValue, SystemTimeToSeconds)
{
    const SYSTEMTIME utc{1970, 1, 0, 2, 0, 0, 0, 0};
    std::int64_t seconds = 0;
    EXPECT_EQ(SystemTimeToTime64(utc, seconds, 2), 86400);
    EXPECT_EQ(seconds, 86400);
    TDateTime value;
    value.setTime64(86400);
    EXPECT_EQ(SystemTimeToTime64(value.local(), seconds, -1), 86400);
}

}  // namespace
