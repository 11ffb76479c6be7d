// Business days of the date tests, written and read as "%d/%m/%Y".
#include "dralcet/browser/BusinessDayCalendar.h"

#include <gtest/gtest.h>

using dralcet::browser::CBusinessDayCalendar;

namespace {

std::tm Date(int day, int month, int year) { return CBusinessDayCalendar::ParseDate(
    (std::to_wstring(100 + day).substr(1) + L"/" + std::to_wstring(100 + month).substr(1) + L"/" +
     std::to_wstring(year)).c_str()); }

}  // namespace

TEST(BusinessDayCalendar, StepTable)
{
    struct Case
    {
        const wchar_t* holidays;
        const wchar_t* date;
        bool previous;
        int n;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"", L"05/01/2026", true, 1, L"02/01/2026"},   // Monday, n 1: the Friday before
        {L"", L"05/01/2026", true, 0, L"05/01/2026"},   // a business day with n 0 is itself
        {L"", L"10/01/2026", true, 0, L"09/01/2026"},   // Saturday, n 0: the Friday before
        {L"", L"10/01/2026", false, 0, L"12/01/2026"},  // Saturday, n 0 forward: the Monday
        {L"", L"09/01/2026", false, 1, L"12/01/2026"},  // over the weekend
        {L"", L"06/01/2026", true, 5, L"30/12/2025"},   // into the year before
        {L"14/01", L"13/01/2026", false, 1, L"15/01/2026"},  // a Wednesday holiday: Tuesday + 1 is Thursday
        {L"14/01", L"15/01/2026", true, 1, L"13/01/2026"},
        // A holiday on 1 January is met stepping back from 2 January, in a leap
        // year and in the year after, though the step crosses New Year.
        {L"25/12,01/01", L"02/01/2024", true, 1, L"29/12/2023"},
        {L"25/12,01/01", L"02/01/2025", true, 1, L"31/12/2024"},
        {L"25/12,01/01", L"29/12/2025", true, 2, L"24/12/2025"},
        {L"  29/02  ", L"28/02/2024", false, 1, L"01/03/2024"},  // 29 February holds in a leap year
        {L"", L"31/02/2026", true, 0, L"03/03/2026"},            // read dates are normalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.date) + L" " + c.holidays);
        CBusinessDayCalendar calendar;
        calendar.LoadHolidays(c.holidays);
        const std::wstring result = c.previous ? calendar.GetPreviousBusinessDay(c.date, L"%d/%m/%Y", c.n)
                                               : calendar.GetNextBusinessDay(c.date, L"%d/%m/%Y", c.n);
        EXPECT_EQ(result, c.result);
    }
}

TEST(BusinessDayCalendar, HolidaysAreDaysOfTheirYear)
{
    CBusinessDayCalendar calendar;
    calendar.LoadHolidays(L"25/12,01/01");
    // 25 December is day 358 of 2025 and day 359 of the leap year 2024.
    EXPECT_EQ(CBusinessDayCalendar::ParseDayOfYear(L"25/12/2025"), 358);
    EXPECT_EQ(CBusinessDayCalendar::ParseDayOfYear(L"25/12/2024"), 359);
    EXPECT_EQ(CBusinessDayCalendar::ParseDayOfYear(L"01/01/2024"), 0);
    EXPECT_EQ(CBusinessDayCalendar::ParseDayOfYear(nullptr), -1);
    for (int year : {2023, 2024, 2025}) {
        SCOPED_TRACE(year);
        EXPECT_TRUE(calendar.IsHoliday(Date(25, 12, year)));
        EXPECT_TRUE(calendar.IsHoliday(Date(1, 1, year)));
        EXPECT_FALSE(calendar.IsHoliday(Date(24, 12, year)));
        EXPECT_FALSE(calendar.IsHoliday(Date(26, 12, year)));
    }
    EXPECT_FALSE(CBusinessDayCalendar().IsHoliday(Date(25, 12, 2025)));
    // Thursday 25 December 2025 is a weekday but no business day.
    EXPECT_FALSE(calendar.IsBusinessDay(Date(25, 12, 2025)));
    EXPECT_TRUE(calendar.IsBusinessDay(Date(24, 12, 2025)));
    EXPECT_FALSE(calendar.IsBusinessDay(Date(27, 12, 2025)));
}

TEST(BusinessDayCalendar, FormatsWithoutLeadingZerosAndAnEmptyListChangesNothing)
{
    CBusinessDayCalendar calendar;
    calendar.LoadHolidays(L"");
    EXPECT_EQ(calendar.GetNextBusinessDay(L"02/01/2026", L"%#d/%#m/%Y", 0), L"2/1/2026");
    EXPECT_EQ(calendar.GetNextBusinessDay(L"02/01/2026", L"%Y-%m-%d %%", 0), L"2026-01-02 %");
}
