#include "desktop/files/PathTexts.h"

#include "desktop/TextHelpers.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <string_view>

namespace kirva::desktop {

void ReplaceForwardSlashesStd(std::string& path)
{
    std::string copy = path;
    ReplaceForwardSlashes(copy);
    path = copy;
}

namespace {

// The OLE range: 1 January 100 to 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.999999;
// Day 0 of an OLE date counted from 1 January 1970.
constexpr std::int64_t kOleEpochFromUnixDays = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// One part through strftime, limited to 255 characters; empty on failure.
std::string FormatPart(const char* format, const SYSTEMTIME& f)
{
    std::tm tm{};
    tm.tm_year = f.wYear - 1900;
    tm.tm_mon = f.wMonth - 1;
    tm.tm_mday = f.wDay;
    tm.tm_hour = f.wHour;
    tm.tm_min = f.wMinute;
    tm.tm_sec = f.wSecond;
    tm.tm_wday = f.wDayOfWeek;
    char buffer[256];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

// The locale's time form without its seconds field and the separator before it.
std::string WithoutSeconds(std::string format)
{
    const std::size_t at = format.find("%S");
    if (at == std::string::npos)
        return format;
    std::size_t from = at;
    while (from > 0 && format[from - 1] != 'M' && format[from - 1] != 'H' && format[from - 1] != 'I')
        --from;
    format.erase(from, at + 2 - from);
    return format;
}

}  // namespace

COleDateTime::COleDateTime(double date) : m_dt(date)
{
    m_status = std::isfinite(date) && date >= kMinDate && date <= kMaxDate ? valid : invalid;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        m_status = invalid;
        return;
    }
    int y = 0, m = 0, d = 0;
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    CivilFromDays(days, y, m, d);
    if (d != day || m != month) {
        m_status = invalid;
        return;
    }
    const double oleDays = static_cast<double>(days - kOleEpochFromUnixDays);
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    m_dt = oleDays >= 0 ? oleDays + fraction : oleDays - fraction;
}

COleDateTime COleDateTime::FromUnixSeconds(std::int64_t seconds)
{
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const std::int64_t rest = seconds - days * 86400;
    const double oleDays = static_cast<double>(days - kOleEpochFromUnixDays);
    const double fraction = rest / 86400.0;
    return COleDateTime(oleDays >= 0 ? oleDays + fraction : oleDays - fraction);
}

bool DateToSystemTime(double date, SYSTEMTIME& fields)
{
    if (!std::isfinite(date) || date < kMinDate || date > kMaxDate + 1)
        return false;
    // Whole days, and the fraction that counts forward from midnight on either side of the epoch.
    double days = std::trunc(date);
    double fraction = std::fabs(date - days);
    std::int64_t seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date >= 0 ? 1 : -1;
    }
    const std::int64_t unixDays = static_cast<std::int64_t>(days) + kOleEpochFromUnixDays;
    int year = 0, month = 0, day = 0;
    CivilFromDays(unixDays, year, month, day);
    fields = SYSTEMTIME{};
    fields.wYear = static_cast<WORD>(year);
    fields.wMonth = static_cast<WORD>(month);
    fields.wDay = static_cast<WORD>(day);
    fields.wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    fields.wHour = static_cast<WORD>(seconds / 3600);
    fields.wMinute = static_cast<WORD>(seconds / 60 % 60);
    fields.wSecond = static_cast<WORD>(seconds % 60);
    return true;
}

std::string FormatOleDateTime(const COleDateTime& date, int dateStyle, int timeStyle, bool timeFirst)
{
    // String 6228, which the program does not carry.
    if (date.m_status != COleDateTime::valid)
        return std::string();
    SYSTEMTIME fields{};
    if (!DateToSystemTime(date.m_dt, fields))
        return std::string();
    std::string timeText;
    if (timeStyle != 0) {
        const std::string format = nl_langinfo(T_FMT);
        timeText = FormatPart((timeStyle == 1 ? WithoutSeconds(format) : format).c_str(), fields);
    }
    std::string dateText;
    if (dateStyle != 0) {
        // LC_TIME has no long date form: the locale's day and month names in a fixed order.
        dateText = FormatPart(dateStyle == 2 ? "%A, %B %d, %Y" : nl_langinfo(D_FMT), fields);
    }
    if (timeStyle == 0)
        return dateStyle == 0 ? std::string() : dateText;
    if (dateStyle == 0)
        return timeText;
    return timeFirst ? timeText + " " + dateText : dateText + " " + timeText;
}

std::string FormatDateTime(std::int32_t time, int dateStyle, int timeStyle, bool timeFirst)
{
    return FormatOleDateTime(COleDateTime::FromUnixSeconds(static_cast<std::int64_t>(time)), dateStyle, timeStyle,
                             timeFirst);
}

}  // namespace kirva::desktop
