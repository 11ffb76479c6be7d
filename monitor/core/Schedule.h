// When the monitor's events run: the clock they read, and the time texts of
// the event list.
#pragma once

#include <cstdint>
#include <string>

namespace kirva::monitor {

// Seconds since 1970 UTC from the process clock (tests set a manual one).
std::int64_t MonitorNow();

// The local time, a blank and the short date, without seconds; "Error" when
// the moment has no local time.
std::string FormatEventTime(std::int64_t moment);
// The local time of day without seconds; "Error" likewise.
std::string FormatEventTimeOfDay(std::int64_t moment);

// Whether the moment falls in local daylight-saving time (false when it has
// no local time).
bool IsDaylightSaving(std::int64_t moment);

}  // namespace kirva::monitor
