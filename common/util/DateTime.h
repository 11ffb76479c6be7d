// TDateTime: seconds since 1970 (UTC) with its UTC and local calendar forms,
// and the database date texts ("%04d-%02d-%02d %02d:%02d:%02d", UTC).
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>

// Calendar fields as the Windows interfaces carry them.
struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

class TDateTime
{
public:
    TDateTime() = default;
    TDateTime(const TDateTime& other) { *this = other; }
    TDateTime& operator=(const TDateTime& other);

    bool isNull() const { return m_seconds == 0; }
    TDateTime& setTime64(std::int64_t seconds);
    // The given time is the local form when isLocal, else the UTC form.
    TDateTime& setSystemTime(const SYSTEMTIME& time, bool isLocal);

    std::int64_t time64() const { return m_seconds; }
    WORD milliseconds() const { return m_milliseconds; }
    const SYSTEMTIME& utc() const { return m_utc; }
    const SYSTEMTIME& local() const { return m_local; }

    // The UTC form as an OLE automation date (days since 1899-12-30).
    double asVariantTime() const;
    // The UTC form as a database date text, optionally with ".mmm".
    void format(CStdStr& out, bool withMilliseconds) const;
    // "Unknown" for a null value, else the long date and the time without seconds.
    void formatOrUnknown(CStdStr& out, bool local) const;

private:
    void deriveForms();

    std::int64_t m_seconds = 0;
    WORD m_milliseconds = 0;
    std::int16_t m_timeZone = 0;
    std::int16_t m_daylight = 0;
    SYSTEMTIME m_utc{};
    SYSTEMTIME m_local{};
};

// Whether the fields name a real date and time (the month's days in that
// year, leap years included): what SystemTimeToFileTime accepts, the year
// up to 30827.
bool IsCalendarTime(const SYSTEMTIME& time);

// Mode 2: the time is UTC; any other mode: local time, the mode being the
// daylight flag (-1: the library decides). The seconds are stored and returned.
std::int64_t SystemTimeToTime64(const SYSTEMTIME& time, std::int64_t& seconds, int mode);

// Empty text for 0 or negative seconds.
void FormatDbDate(CStdStr& out, std::int64_t seconds);
// -1 for a missing or empty text; 0 (with a WARNING) for a text of another form.
std::int64_t ParseDbDate(const wchar_t* text);
