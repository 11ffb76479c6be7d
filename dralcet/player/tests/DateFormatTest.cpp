// The date notation of the scripts, offsets of the today test and the
// English writing of dates, whatever the machine's language.
#include "dralcet/player/DateSteps.h"
#include "dralcet/player/Interpreter.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <clocale>

using dralcet::CInterpreter;

namespace {

std::tm Date(int year, int month, int day)
{
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    const std::time_t seconds = ::timegm(&date);
    ::gmtime_r(&seconds, &date);
    return date;
}

std::wstring Written(const std::tm& date, const std::wstring& scriptFormat)
{
    return dralcet::FormatDate(date, CInterpreter::ConvertDateFormat(scriptFormat));
}

TEST(DateFormat, ScriptCodesBecomeDatesOf5March2004)
{
    struct Case
    {
        std::wstring format;
        std::wstring conversion;
        std::wstring written;
    };
    const std::vector<Case> cases{
        {L"dd/mm/YY", L"%d/%m/%Y", L"05/03/2004"},
        {L"sd.sm.yy", L"%-d.%-m.%y", L"5.3.04"},
        {L"DD, MM dd", L"%A, %B %d", L"Friday, March 05"},
        {L"am sd sy", L"%b %-d %-y", L"Mar 5 4"},
        {L"YY.", L"%Y.", L"2004."},
        {L"", L"", L""},
        {L"d", L"d", L"d"},
        {L"Dd mM", L"Dd mM", L"Dd mM"},
        // A plain % is text, not a conversion.
        {L"100% dd", L"100%% %d", L"100% 05"},
    };
    const std::tm date = Date(2004, 3, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.format));
        EXPECT_EQ(CInterpreter::ConvertDateFormat(c.format), c.conversion);
        EXPECT_EQ(Written(date, c.format), c.written);
    }
}

TEST(DateFormat, NamesStayEnglishInAnyLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Any other installed locale will do; the C library's names would follow it.
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_ALL, locale))
            break;
    EXPECT_EQ(Written(Date(2004, 12, 6), L"DD MM am"), L"Monday December Dec");
    std::setlocale(LC_ALL, before.c_str());
}

TEST(DateFormat, TodayOffsets)
{
    struct Case
    {
        std::tm from;
        std::wstring offset;
        std::wstring result;  // dd/mm/YY
    };
    const std::vector<Case> cases{
        {Date(2004, 12, 31), L"+1d", L"01/01/2005"},
        {Date(2003, 3, 31), L"-1m", L"03/03/2003"},
        {Date(2004, 3, 31), L"-1m", L"02/03/2004"},
        {Date(2003, 1, 31), L"+1m", L"03/03/2003"},
        {Date(2004, 2, 29), L"+1y", L"01/03/2005"},
        {Date(2004, 3, 5), L"-10d", L"24/02/2004"},
        {Date(2004, 3, 5), L"+2D", L"05/03/2004"},
        {Date(2004, 3, 5), L"1d", L"05/03/2004"},
        {Date(2004, 3, 5), L"+d", L"05/03/2004"},
        {Date(2004, 3, 5), L"+0d", L"05/03/2004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.offset) + " from " + kirva::WideToUtf8(Written(c.from, L"dd/mm/YY")));
        EXPECT_EQ(Written(CInterpreter::ApplyDateOffset(c.from, c.offset), L"dd/mm/YY"), c.result);
    }
}

}  // namespace
