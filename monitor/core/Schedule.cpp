#include "monitor/core/Schedule.h"

#include "monitor/core/EventInfo.h"
#include "monitor/core/MonitorUtil.h"
#include "platform/kernel/Clock.h"

#include <ctime>

namespace kirva::monitor {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

// A remainder that is never negative, so grids reach back before 1970 too.
std::int64_t Mod(std::int64_t value, std::int64_t period)
{
    const std::int64_t r = value % period;
    return r < 0 ? r + period : r;
}

bool ToLocal(std::int64_t moment, std::tm& local)
{
    const std::time_t t = static_cast<std::time_t>(moment);
    return ::localtime_r(&t, &local) != nullptr;
}

std::int64_t UnitLength(std::int32_t unit)
{
    static const std::int64_t lengths[] = {60, kHour, kDay, 7 * kDay};
    return unit >= 0 && unit < 4 ? lengths[unit] : 0;
}

const char* UnitText(std::int32_t unit, bool plural)
{
    static const char* const one[] = {"minute", "hour", "day", "week"};
    static const char* const many[] = {"minutes", "hours", "days", "weeks"};
    if (unit < 0 || unit >= 4)
        return "";
    return plural ? many[unit] : one[unit];
}

// The zone's distance west of UTC in minutes, in standard time.
std::int64_t StandardZoneMinutes()
{
    ::tzset();
    return static_cast<std::int64_t>(::timezone) / 60;
}

std::int64_t EveryNUnits(const CEventInfo& e, std::int64_t T)
{
    const std::int64_t S = e.scheduleTime;
    const std::int64_t P = static_cast<std::int64_t>(e.intervalCount) * UnitLength(e.intervalUnit);
    if (S >= T)
        return S;
    if (P <= 0)
        return 0;  // no period: only the first run, which is past
    // Days and weeks keep the local time of day across daylight-saving changes.
    const bool longUnits = e.intervalUnit == 2 || e.intervalUnit == 3;
    const std::int64_t Ds = longUnits && IsDaylightSaving(S) ? kHour : 0;
    const std::int64_t Dt = longUnits && IsDaylightSaving(T) ? kHour : 0;
    std::int64_t next = T - Mod(T, P) + Mod(S, P) + Ds - Dt;
    if (next < T)
        next += P;
    if (longUnits) {
        const std::int64_t Dn = IsDaylightSaving(next) ? kHour : 0;
        if (Dn != Dt)
            next += Dt - Dn;
        if (next < T)
            next += P;
    }
    return next;
}

std::int64_t OnWeekDays(const CEventInfo& e, std::int64_t T)
{
    const std::int64_t L = T - 60 * StandardZoneMinutes();
    std::int64_t X = L - Mod(L, kDay) + e.scheduleTime;
    const bool dstNow = IsDaylightSaving(T);
    if (dstNow)
        X -= kHour;
    if (X < T)
        X += kDay;
    std::tm local{};
    if (!ToLocal(X, local))
        return 0;
    const int first = (local.tm_wday + 6) % 7;  // Monday 0
    int days = 0;
    while (days < 7 && !e.weekDays[static_cast<std::size_t>((first + days) % 7)])
        ++days;
    if (days == 7)
        return 0;
    std::int64_t next = X + kDay * days;
    const bool dstNext = IsDaylightSaving(next);
    if (dstNow != dstNext)
        next += (dstNow ? kHour : 0) - (dstNext ? kHour : 0);
    return next;
}

}  // namespace

std::int64_t MonitorNow()
{
    const std::int64_t ms = kernel::ProcessClock().EpochMs();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

bool IsDaylightSaving(std::int64_t moment)
{
    std::tm local{};
    return ToLocal(moment, local) && local.tm_isdst > 0;
}

namespace {

std::string EventTimeText(std::int64_t moment, int dateStyle, bool timeFirst)
{
    std::tm local{};
    if (!ToLocal(moment, local))
        return "Error";
    std::string text;
    FormatTimeText(text, moment, dateStyle, 1, timeFirst);
    return text.empty() ? "Error" : text;
}

}  // namespace

std::string FormatEventTime(std::int64_t moment) { return EventTimeText(moment, 1, true); }

std::string FormatEventTimeOfDay(std::int64_t moment) { return EventTimeText(moment, 0, false); }

std::int64_t CEventInfo::ComputeNextRun()
{
    const std::int64_t T = MonitorNow() + 1;
    std::int64_t next = 0;
    switch (scheduleKind) {
    case 1: next = EveryNUnits(*this, T); break;
    case 2: next = OnWeekDays(*this, T); break;
    case 3: next = scheduleTime >= T ? scheduleTime : 0; break;
    default: break;  // not set, after another event, disabled
    }
    nextRun = next;
    return next;
}

bool CEventInfo::CanFollow(std::uint32_t followedId) { return CanFollow(followedId, EventList()); }

bool CEventInfo::CanFollow(std::uint32_t followedId, CEventInfoList& list)
{
    std::uint32_t current = followedId;
    for (std::size_t step = 0; step < list.size(); ++step) {
        CEventInfo* found = nullptr;
        if (list.FindById(current, found) < 0)
            return true;
        found->ComputeNextRun();
        if (found->id == id)
            return false;
        if (found->scheduleKind != 4)
            return true;
        current = static_cast<std::uint32_t>(found->scheduleTime);
    }
    return true;  // a loop that never reaches this event
}

void CEventInfo::GetScheduleText(std::string& out) const { GetScheduleText(out, EventList()); }

void CEventInfo::GetScheduleText(std::string& out, const CEventInfoList& list) const
{
    out = "Not set";
    if (scheduleKind < 0) {
        out = "Disabled";
    } else if (scheduleKind == 1) {
        std::string unit = UnitText(intervalUnit, false);
        if (intervalCount != 1)
            unit = std::to_string(intervalCount) + " " + UnitText(intervalUnit, true);
        out = "Every " + unit + " starting " + FormatEventTime(scheduleTime);
    } else if (scheduleKind == 2) {
        static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        std::string days;
        for (std::size_t i = 0; i < 7; ++i)
            if (weekDays[i])
                days += (days.empty() ? "" : ",") + std::string(names[i]);
        if (!days.empty())
            out = "At " + FormatEventTimeOfDay(scheduleTime) + " on " + days;
    } else if (scheduleKind == 3) {
        out = FormatEventTime(scheduleTime);
    } else if (scheduleKind == 4) {
        for (const CEventInfo& other : list)
            if (other.id == static_cast<std::uint32_t>(scheduleTime)) {
                out = "After event \"" + other.name + "\"";
                break;
            }
    }
}

int CEventInfoList::CountScheduled()
{
    int count = 0;
    for (CEventInfo& e : *this) {
        if (e.nextRun == 0)
            e.ComputeNextRun();
        if (e.nextRun != 0)
            ++count;
    }
    return count;
}

std::int64_t CEventInfoList::NextEvent(std::uint32_t& id)
{
    std::int64_t earliest = 0;
    for (CEventInfo& e : *this) {
        if (e.nextRun == 0)
            e.ComputeNextRun();
        if (e.nextRun != 0 && (earliest == 0 || e.nextRun < earliest)) {
            earliest = e.nextRun;
            id = e.id;
        }
    }
    return earliest;
}

}  // namespace kirva::monitor
