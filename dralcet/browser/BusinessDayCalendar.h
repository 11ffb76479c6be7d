// Business days for the player's date tests: weekdays that are not holidays.
// Dates are texts "dd/mm/yyyy" read by fixed positions. A holiday is a day and
// a month, so it holds in whatever year the date being tested lies: stepping
// back over New Year, or through a leap year, meets the holidays of that year.
#pragma once

#include <ctime>
#include <string>

namespace dralcet::browser {

class CBusinessDayCalendar
{
public:
    // No holidays.
    CBusinessDayCalendar();

    // Entries of five characters, day and month with one separator between
    // them ("25/12"), each followed by one separator character
    // ("25/12,01/01"); the text is trimmed first. An empty text does nothing.
    void LoadHolidays(const std::wstring& holidays);
    bool IsHoliday(const std::tm& date) const;
    // Neither Saturday, Sunday nor a holiday.
    bool IsBusinessDay(const std::tm& date) const;

    // The n-th business day before or after the date, written with `format`
    // (strftime's, with "%#d" style flags for numbers without leading zeros);
    // n = 0 gives the date itself when it is a business day, else as n = 1.
    std::wstring GetPreviousBusinessDay(const std::wstring& date, const std::wstring& format, int n) const;
    std::wstring GetNextBusinessDay(const std::wstring& date, const std::wstring& format, int n) const;

    // Day of the year (0-365) of a date text; -1 for none.
    static int ParseDayOfYear(const wchar_t* date);
    // The date at midnight, normalised (31/02 becomes 3 March).
    static std::tm ParseDate(const wchar_t* date);

private:
    std::wstring Step(const std::wstring& date, const std::wstring& format, int n, int direction) const;
    // By day of the year in a leap year, so 29 February has its own place.
    bool m_holidays[366];
};

}  // namespace dralcet::browser
