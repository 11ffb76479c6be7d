#include "common/util/DateTime.h"

#include "common/runtime/KirvaRunTime.h"

#include <cmath>
#include <ctime>
#include <cwchar>

namespace {

std::tm ToTm(const SYSTEMTIME& t, int isDst)
{
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = isDst;
    return tm;
}

SYSTEMTIME FromTm(const std::tm& tm, WORD milliseconds)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(tm.tm_year + 1900);
    t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    t.wDay = static_cast<WORD>(tm.tm_mday);
    t.wHour = static_cast<WORD>(tm.tm_hour);
    t.wMinute = static_cast<WORD>(tm.tm_min);
    t.wSecond = static_cast<WORD>(tm.tm_sec);
    t.wMilliseconds = milliseconds;
    return t;
}

// A conversion that fails leaves 1900-01 with every other field 0.
SYSTEMTIME FailedForm()
{
    SYSTEMTIME t{};
    t.wYear = 1900;
    t.wMonth = 1;
    return t;
}

std::int64_t UtcSeconds(const SYSTEMTIME& t)
{
    std::tm tm = ToTm(t, 0);
    return static_cast<std::int64_t>(timegm(&tm));
}

std::int64_t LocalSeconds(const SYSTEMTIME& t, int isDst)
{
    std::tm tm = ToTm(t, isDst);
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// "YYYY-MM-DD hh:mm:ss" of a complete date, else nothing; written digit by
// digit, as the records take several of these dates a fetch.
void AppendDbText(CStdStr& out, const SYSTEMTIME& t)
{
    if (t.wYear == 0 || t.wMonth == 0 || t.wDay == 0)
        return;
    AppendDecimal(out, t.wYear, 4);
    out += L'-';
    AppendDecimal(out, t.wMonth, 2);
    out += L'-';
    AppendDecimal(out, t.wDay, 2);
    out += L' ';
    AppendDecimal(out, t.wHour, 2);
    out += L':';
    AppendDecimal(out, t.wMinute, 2);
    out += L':';
    AppendDecimal(out, t.wSecond, 2);
}

const wchar_t* const kDayNames[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
const wchar_t* const kMonthNames[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};

}  // namespace

TDateTime& TDateTime::operator=(const TDateTime& other)
{
    m_seconds = other.m_seconds;
    m_milliseconds = other.m_milliseconds;
    m_timeZone = other.m_timeZone;
    m_daylight = other.m_daylight;
    deriveForms();
    return *this;
}

void TDateTime::deriveForms()
{
    const auto t = static_cast<std::time_t>(m_seconds);
    std::tm tm{};
    m_utc = gmtime_r(&t, &tm) ? FromTm(tm, m_milliseconds) : FailedForm();
    m_local = localtime_r(&t, &tm) ? FromTm(tm, m_milliseconds) : FailedForm();
}

TDateTime& TDateTime::setTime64(std::int64_t seconds)
{
    m_seconds = seconds;
    m_milliseconds = 0;
    m_timeZone = 0;
    m_daylight = 0;
    deriveForms();
    return *this;
}

TDateTime& TDateTime::setSystemTime(const SYSTEMTIME& time, bool isLocal)
{
    // UTC fields go straight through timegm: no detour through local time,
    // which is ambiguous in the repeated daylight-saving hour.
    m_seconds = isLocal ? LocalSeconds(time, -1) : UtcSeconds(time);
    m_milliseconds = time.wMilliseconds;
    deriveForms();
    return *this;
}

double TDateTime::asVariantTime() const
{
    const double days = static_cast<double>(UtcSeconds(m_utc)) / 86400.0 + 25569.0;
    if (days >= 0)
        return days;
    // Before 1899-12-30 the time of day counts forward from the (negative) day.
    const double day = std::floor(days);
    return day - (days - day);
}

void TDateTime::format(CStdStr& out, bool withMilliseconds) const
{
    out.clear();
    if (isNull())
        return;
    AppendDbText(out, m_utc);
    if (withMilliseconds && !out.empty()) {
        out += L'.';
        AppendDecimal(out, m_milliseconds, 3);
    }
}

void TDateTime::formatOrUnknown(CStdStr& out, bool local) const
{
    if (isNull()) {
        out = L"Unknown";
        return;
    }
    const SYSTEMTIME& t = local ? m_local : m_utc;
    CStdStr date;
    if (t.wDay != 0 && t.wMonth >= 1 && t.wMonth <= 12 && t.wYear != 0)
        date.Format(L"%s, %s %d, %d", kDayNames[t.wDayOfWeek % 7], kMonthNames[t.wMonth - 1], t.wDay, t.wYear);
    const int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    CStdStr clock;
    clock.Format(L"%d:%02d %s", hour12, t.wMinute, t.wHour < 12 ? L"AM" : L"PM");
    out = date.Left(128) + L" " + clock.Left(128);
}

bool IsCalendarTime(const SYSTEMTIME& time)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wYear > 30827)
        return false;
    const bool leap = (time.wYear % 4 == 0 && time.wYear % 100 != 0) || time.wYear % 400 == 0;
    const int days = kDays[time.wMonth - 1] + (time.wMonth == 2 && leap ? 1 : 0);
    return time.wDay <= days && time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 &&
           time.wMilliseconds < 1000;
}

std::int64_t SystemTimeToTime64(const SYSTEMTIME& time, std::int64_t& seconds, int mode)
{
    seconds = mode == 2 ? UtcSeconds(time) : LocalSeconds(time, mode);
    return seconds;
}

void FormatDbDate(CStdStr& out, std::int64_t seconds)
{
    out.clear();
    if (seconds <= 0)
        return;
    // The UTC form alone: a TDateTime derives the local form too, under the
    // time-zone lock. A time gmtime cannot convert gives no text, as there.
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (gmtime_r(&t, &tm))
        AppendDbText(out, FromTm(tm, 0));
}

std::int64_t ParseDbDate(const wchar_t* text)
{
    if (!text || !*text)
        return -1;
    unsigned short f[7] = {};
    const bool withMilliseconds =
        std::swscanf(text, L"%hu-%hu-%hu %hu:%hu:%hu.%hu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) == 7;
    if (!withMilliseconds) {
        f[6] = 0;
        if (std::swscanf(text, L"%hu-%hu-%hu %hu:%hu:%hu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to convert database input string \"%s\"", text);
            return 0;
        }
    }
    const SYSTEMTIME time{f[0], f[1], 0, f[2], f[3], f[4], f[5], f[6]};
    TDateTime value;
    return value.setSystemTime(time, false).time64();
}
