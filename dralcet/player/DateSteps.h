// What the date tests share with their tests: the clock that says what day
// it is, and the writing of a date with fixed English day and month names
// (the machine's language does not change what a page is expected to show).
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace dralcet {

// Seconds since 1970 UTC; the date tests take the local date of it.
using DateClock = std::function<std::time_t()>;
// Null puts the system's clock back.
void SetDateClock(DateClock clock);
std::time_t DateTestNow();

// A date written with a strftime format: %A, %a, %B, %b, %d, %m, %y, %Y,
// %j and their "-" forms without leading zeros are written here, any other
// conversion by the C library.
std::wstring FormatDate(const std::tm& date, const std::wstring& format);

}  // namespace dralcet
