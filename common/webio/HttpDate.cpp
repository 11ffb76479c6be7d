#include "common/webio/HttpDate.h"

#include "common/util/DateTime.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

namespace kirva::webio {

namespace {

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The value of `count` decimal digits at `at`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "Www, DD Mmm YYYY HH:MM:SS GMT" with a valid date from 1970 on, else -1.
std::time_t ParseFixedDate(std::string_view text)
{
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return -1;
    bool weekday = false;
    for (const auto day : kDays)
        weekday = weekday || text.substr(0, 3) == day;
    int month = 0;
    for (std::size_t i = 0; i < kMonths.size() && month == 0; ++i)
        if (text.substr(8, 3) == kMonths[i])
            month = static_cast<int>(i) + 1;
    const int day = Digits(text, 5, 2);
    const int year = Digits(text, 12, 4);
    const int hour = Digits(text, 17, 2);
    const int minute = Digits(text, 20, 2);
    const int second = Digits(text, 23, 2);
    if (!weekday || month == 0 || year < 1970 || std::min({day, hour, minute, second}) < 0)
        return -1;
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    if (!IsCalendarTime(time))
        return -1;
    std::int64_t seconds = 0;
    return static_cast<std::time_t>(SystemTimeToTime64(time, seconds, 2));
}

}  // namespace

std::time_t ParseHttpDate(std::string_view text)
{
    if (const std::time_t fixed = ParseFixedDate(text); fixed != -1)
        return fixed;
    return curl_getdate(std::string(text).c_str(), nullptr);
}

}  // namespace kirva::webio
