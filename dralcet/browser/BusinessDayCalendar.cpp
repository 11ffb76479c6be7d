#include "dralcet/browser/BusinessDayCalendar.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace dralcet::browser {

namespace {

// The leading decimal number of a piece of the text, as _wtoi reads it.
int NumberAt(const wchar_t* text, std::size_t from, std::size_t count)
{
    const std::size_t length = std::wcslen(text);
    if (from >= length)
        return 0;
    std::wstring piece(text + from, std::min(count, length - from));
    return static_cast<int>(std::wcstol(piece.c_str(), nullptr, 10));
}

// Midnight of a date in a calendar of its own: no time zone or summer time
// moves a day that is stepped over.
std::tm Normalised(std::tm date)
{
    date.tm_hour = date.tm_min = date.tm_sec = 0;
    date.tm_isdst = 0;
    const std::time_t seconds = ::timegm(&date);
    std::tm out{};
    ::gmtime_r(&seconds, &out);
    return out;
}

int LeapYearDay(int month, int day)
{
    static const int before[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    return before[month] + day - 1;
}

// Number flags without leading zeros are "%#d" where the dates were made and
// "%-d" here.
std::wstring PortableFormat(const std::wstring& format)
{
    std::wstring out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        out += format[i];
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L'%') {
                out += L'%';
                ++i;
            } else if (format[i + 1] == L'#' && i + 2 < format.size() &&
                       std::wcschr(L"dmyHIjMSUwWY", format[i + 2])) {
                out += L'-';
                ++i;
            }
        }
    }
    return out;
}

}  // namespace

CBusinessDayCalendar::CBusinessDayCalendar() { std::fill(std::begin(m_holidays), std::end(m_holidays), false); }

void CBusinessDayCalendar::LoadHolidays(const std::wstring& holidays)
{
    std::size_t begin = 0, end = holidays.size();
    while (begin < end && std::iswspace(holidays[begin]))
        ++begin;
    while (end > begin && std::iswspace(holidays[end - 1]))
        --end;
    const std::wstring text = holidays.substr(begin, end - begin);
    for (std::size_t at = 0; at + 5 <= text.size(); at += 6) {
        const std::wstring entry = text.substr(at, 5);
        const int day = NumberAt(entry.c_str(), 0, 2);
        const int month = NumberAt(entry.c_str(), 3, 2);
        if (month < 1 || month > 12 || day < 0)
            continue;
        // Read in a leap year, so 29/02 stands; 31/04 becomes 1 May as a
        // date of the year would.
        std::tm date{};
        date.tm_year = 2000 - 1900;
        date.tm_mon = month - 1;
        date.tm_mday = day;
        const std::tm normal = Normalised(date);
        if (normal.tm_year == date.tm_year)
            m_holidays[LeapYearDay(normal.tm_mon, normal.tm_mday)] = true;
    }
}

bool CBusinessDayCalendar::IsHoliday(const std::tm& date) const
{
    const std::tm normal = Normalised(date);
    return m_holidays[LeapYearDay(normal.tm_mon, normal.tm_mday)];
}

bool CBusinessDayCalendar::IsBusinessDay(const std::tm& date) const
{
    const std::tm normal = Normalised(date);
    return normal.tm_wday != 0 && normal.tm_wday != 6 && !IsHoliday(normal);
}

std::tm CBusinessDayCalendar::ParseDate(const wchar_t* date)
{
    std::tm parsed{};
    if (!date)
        return parsed;
    parsed.tm_mday = NumberAt(date, 0, 2);
    parsed.tm_mon = NumberAt(date, 3, 2) - 1;
    parsed.tm_year = NumberAt(date, 6, std::wstring::npos) - 1900;
    return Normalised(parsed);
}

int CBusinessDayCalendar::ParseDayOfYear(const wchar_t* date)
{
    if (!date)
        return -1;
    return ParseDate(date).tm_yday;
}

std::wstring CBusinessDayCalendar::Step(const std::wstring& date, const std::wstring& format, int n,
                                        int direction) const
{
    std::tm day = ParseDate(date.c_str());
    if (n == 0 && !IsBusinessDay(day))
        n = 1;
    while (n > 0) {
        day.tm_mday += direction;
        day = Normalised(day);
        if (IsBusinessDay(day))
            --n;
    }
    wchar_t buffer[128];
    const std::size_t written = std::wcsftime(buffer, 128, PortableFormat(format).c_str(), &day);
    return std::wstring(buffer, written);
}

std::wstring CBusinessDayCalendar::GetPreviousBusinessDay(const std::wstring& date, const std::wstring& format,
                                                          int n) const
{
    return Step(date, format, n, -1);
}

std::wstring CBusinessDayCalendar::GetNextBusinessDay(const std::wstring& date, const std::wstring& format,
                                                      int n) const
{
    return Step(date, format, n, +1);
}

}  // namespace dralcet::browser
