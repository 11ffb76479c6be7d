// Next runs and schedule texts in two time zones with daylight-saving time,
// with the process clock set by hand.
#include "monitor/core/EventInfo.h"
#include "monitor/core/Schedule.h"

#include "platform/kernel/Clock.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <ctime>

using namespace kirva::monitor;

namespace {

struct Zone
{
    const char* tz;
    // A Friday two days before the zone's spring change, and the Monday after.
    int springFriday[3];
    int springMonday[3];
};

void PrintTo(const Zone& zone, std::ostream* out) { *out << zone.tz; }

const Zone kZones[] = {
    {"Europe/Berlin", {2026, 3, 27}, {2026, 3, 30}},
    {"America/New_York", {2026, 3, 6}, {2026, 3, 9}},
};

// Seconds since 1970 of a local time in the current zone.
std::int64_t Local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return kirva::kernel::FromLocalTime({year, month, day, hour, minute, second, 0}) / 1000;
}

std::string LocalText(std::int64_t moment)
{
    if (moment == 0)
        return "none";
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %a", &tm);
    return buffer;
}

struct NextRunCase
{
    const char* what;
    CEventInfo event;
    std::int64_t asked;
    std::int64_t next;
};

class ScheduleTest : public ::testing::TestWithParam<Zone>
{
protected:
    ScheduleTest() : m_tz("TZ", GetParam().tz) { ::tzset(); }
    void SetUp() override { kirva::kernel::SetProcessClock(&m_clock); }
    void TearDown() override { kirva::kernel::SetProcessClock(nullptr); }
    ~ScheduleTest() override { ::tzset(); }
    void AskAt(std::int64_t moment) { m_clock.SetEpochMs(moment * 1000); }
    template <std::size_t N>
    void ExpectNextRuns(const NextRunCase (&cases)[N])
    {
        for (const NextRunCase& c : cases) {
            SCOPED_TRACE(c.what);
            AskAt(c.asked);
            CEventInfo e = c.event;
            EXPECT_EQ(LocalText(e.ComputeNextRun()), LocalText(c.next));
            EXPECT_EQ(e.nextRun, c.next);
        }
    }

    kirva::testing::ScopedEnvironment m_tz;
    kirva::kernel::ManualClock m_clock;
};

CEventInfo Every(int count, int unit, std::int64_t start)
{
    CEventInfo e;
    e.scheduleKind = 1;
    e.intervalCount = count;
    e.intervalUnit = unit;
    e.scheduleTime = start;
    return e;
}

CEventInfo OnDays(int hour, int minute, std::array<std::int32_t, 7> days)
{
    CEventInfo e;
    e.scheduleKind = 2;
    e.scheduleTime = Local(1970, 1, 1, hour, minute);
    e.weekDays = days;
    return e;
}

constexpr int kMinute = 0, kHourUnit = 1, kDayUnit = 2;

}  // namespace

TEST_P(ScheduleTest, RepeatingRunsStayOnTheirGridAndDaysKeepTheirLocalHour)
{
    const NextRunCase cases[] = {
        {"every 2 hours from 09:00, asked at 10:15", Every(2, kHourUnit, Local(2026, 1, 12, 9, 0)),
         Local(2026, 1, 12, 10, 15), Local(2026, 1, 12, 11, 0)},
        {"every 2 hours from 09:00, asked at 08:00", Every(2, kHourUnit, Local(2026, 1, 12, 9, 0)),
         Local(2026, 1, 12, 8, 0), Local(2026, 1, 12, 9, 0)},
        {"every 2 hours, asked at a run's own second: the one after", Every(2, kHourUnit, Local(2026, 1, 12, 9, 0)),
         Local(2026, 1, 12, 11, 0), Local(2026, 1, 12, 13, 0)},
        {"every day from 06:00 in winter, asked in summer after six", Every(1, kDayUnit, Local(2026, 1, 12, 6, 0)),
         Local(2026, 7, 15, 10, 0), Local(2026, 7, 16, 6, 0)},
        {"every day from 06:00 in winter, asked in summer before six", Every(1, kDayUnit, Local(2026, 1, 12, 6, 0)),
         Local(2026, 7, 15, 5, 0), Local(2026, 7, 15, 6, 0)},
        {"every day from 06:00 in summer, asked in winter", Every(1, kDayUnit, Local(2026, 7, 15, 6, 0)),
         Local(2027, 1, 12, 10, 0), Local(2027, 1, 13, 6, 0)},
        // Minutes keep the grid in absolute time: an hour later by the summer clock.
        {"every 90 minutes from 06:00 in winter, asked in summer", Every(90, kMinute, Local(2026, 1, 12, 6, 0)),
         Local(2026, 7, 15, 10, 0), Local(2026, 7, 15, 11, 30)},
        {"a count of 0 after its start", Every(0, kHourUnit, Local(2026, 1, 12, 9, 0)), Local(2026, 1, 12, 10, 0),
         0},
    };
    ExpectNextRuns(cases);
}

TEST_P(ScheduleTest, WeekDayRunsFindTheNextFlaggedDay)
{
    const Zone& zone = GetParam();
    const auto& f = zone.springFriday;
    const auto& m = zone.springMonday;
    const NextRunCase cases[] = {
        {"Monday 08:00 asked at Monday 08:00:00", OnDays(8, 0, {1, 0, 0, 0, 0, 0, 0}), Local(2026, 1, 12, 8, 0),
         Local(2026, 1, 19, 8, 0)},
        {"Monday 08:00 asked at Monday 07:00", OnDays(8, 0, {1, 0, 0, 0, 0, 0, 0}), Local(2026, 1, 12, 7, 0),
         Local(2026, 1, 12, 8, 0)},
        {"Monday 08:00 asked in summer", OnDays(8, 0, {1, 0, 0, 0, 0, 0, 0}), Local(2026, 7, 13, 7, 0),
         Local(2026, 7, 13, 8, 0)},
        {"Monday and Wednesday asked on Sunday", OnDays(8, 0, {1, 0, 1, 0, 0, 0, 0}), Local(2026, 1, 18, 12, 0),
         Local(2026, 1, 19, 8, 0)},
        {"Sunday only asked on Monday: wraps round", OnDays(23, 30, {0, 0, 0, 0, 0, 0, 1}), Local(2026, 1, 12, 9, 0),
         Local(2026, 1, 18, 23, 30)},
        {"early morning, asked the evening before", OnDays(0, 30, {1, 1, 1, 1, 1, 1, 1}), Local(2026, 7, 14, 22, 0),
         Local(2026, 7, 15, 0, 30)},
        {"Monday over the spring change", OnDays(8, 0, {1, 0, 0, 0, 0, 0, 0}), Local(f[0], f[1], f[2], 9, 0),
         Local(m[0], m[1], m[2], 8, 0)},
        {"no day flagged", OnDays(8, 0, {0, 0, 0, 0, 0, 0, 0}), Local(2026, 1, 12, 7, 0), 0},
    };
    ExpectNextRuns(cases);
}

TEST_P(ScheduleTest, OnceDisabledAndAfterEventsHaveNoRunOfTheirOwn)
{
    AskAt(Local(2026, 1, 12, 10, 0));
    CEventInfo once;
    once.scheduleKind = 3;
    once.scheduleTime = Local(2026, 1, 12, 9, 0);
    once.nextRun = 99;
    EXPECT_EQ(once.ComputeNextRun(), 0);
    EXPECT_EQ(once.nextRun, 0);
    once.scheduleTime = Local(2026, 1, 12, 12, 0);
    EXPECT_EQ(once.ComputeNextRun(), once.scheduleTime);

    for (const int kind : {-1, -2, -3, -4, 0, 4, 5}) {
        SCOPED_TRACE(kind);
        CEventInfo e = Every(1, kHourUnit, Local(2026, 1, 12, 12, 0));
        e.weekDays = {1, 1, 1, 1, 1, 1, 1};
        e.scheduleKind = kind;
        EXPECT_EQ(e.ComputeNextRun(), 0);
    }
}

TEST_P(ScheduleTest, NextEventTakesTheEarliestAndTheEarlierOfATie)
{
    AskAt(Local(2026, 1, 12, 10, 0));
    CEventInfoList list;
    CEventInfo off;
    off.scheduleKind = -3;
    off.scheduleTime = Local(2026, 1, 12, 10, 30);
    off.id = 1;
    list.AddTail(off);
    CEventInfo later = Every(1, kHourUnit, Local(2026, 1, 12, 13, 0));
    later.id = 2;
    list.AddTail(later);
    CEventInfo first = Every(1, kHourUnit, Local(2026, 1, 12, 12, 0));
    first.id = 3;
    list.AddTail(first);
    CEventInfo tie = first;
    tie.id = 4;
    list.AddTail(tie);

    std::uint32_t id = 77;
    EXPECT_EQ(list.NextEvent(id), Local(2026, 1, 12, 12, 0));
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(list.CountScheduled(), 3);

    CEventInfoList none;
    none.AddTail(off);
    id = 77;
    EXPECT_EQ(none.NextEvent(id), 0);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(none.CountScheduled(), 0);
}

TEST_P(ScheduleTest, ChainsOfAfterEventsNeverCloseIntoALoop)
{
    CEventInfoList list;
    auto add = [&](std::uint32_t id, std::int32_t kind, std::int64_t follows) -> CEventInfo& {
        CEventInfo e;
        e.id = id;
        e.scheduleKind = kind;
        e.scheduleTime = follows;
        return list.AddTail(e);
    };
    CEventInfo& e1 = add(1, 4, 2);  // E1 runs after E2
    add(2, 4, 3);                   // E2 after E3
    CEventInfo& e3 = add(3, 1, 0);
    CEventInfo& orphan = add(4, 4, 999);  // follows an event that is gone
    CEventInfo& e5 = add(5, 3, 0);
    add(6, 4, 7);
    add(7, 4, 6);  // a loop left by an older version
    const struct
    {
        const char* what;
        CEventInfo& event;
        std::uint32_t follows;
        bool allowed;
    } cases[] = {
        {"E3 after E1 would close the chain", e3, 1, false},
        {"E3 after E2 likewise", e3, 2, false},
        {"E3 after itself", e3, 3, false},
        {"E1 after E3", e1, 3, true},
        {"after an event that follows a missing one", e5, 4, true},
        {"the orphan after E5", orphan, 5, true},
        {"after a loop that does not reach the event", e5, 6, true},
        {"after an id not in the list", e5, 42, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event.CanFollow(c.follows, list), c.allowed);
    }
}

TEST_P(ScheduleTest, ScheduleTexts)
{
    CEventInfoList list;
    CEventInfo nightly;
    nightly.id = 9;
    nightly.name = "Nightly";
    list.AddTail(nightly);

    auto kind = [](std::int32_t k, std::int64_t time) {
        CEventInfo e;
        e.scheduleKind = k;
        e.scheduleTime = time;
        return e;
    };
    const std::int64_t nine = Local(2026, 1, 12, 9, 5);
    const struct
    {
        const char* what;
        CEventInfo event;
        std::string text;
    } cases[] = {
        {"every hour", Every(1, kHourUnit, nine), "Every hour starting 09:05 01/12/26"},
        {"every 2 days", Every(2, kDayUnit, nine), "Every 2 days starting 09:05 01/12/26"},
        {"every 90 minutes", Every(90, kMinute, nine), "Every 90 minutes starting 09:05 01/12/26"},
        {"week days", OnDays(8, 30, {1, 0, 1, 0, 0, 0, 1}), "At 08:30 on Mon,Wed,Sun"},
        {"no week day", OnDays(8, 30, {0, 0, 0, 0, 0, 0, 0}), "Not set"},
        {"once", kind(3, nine), "09:05 01/12/26"},
        {"once at a moment without a local time", kind(3, LLONG_MAX), "Error"},
        {"after an event", kind(4, 9), "After event \"Nightly\""},
        {"after an event no longer listed", kind(4, 10), "Not set"},
        {"not set", kind(0, nine), "Not set"},
        {"disabled", Every(-1, kHourUnit, nine), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEventInfo e = c.event;
        if (c.text.empty())
            e.scheduleKind = -1;
        std::string text;
        e.GetScheduleText(text, list);
        EXPECT_EQ(text, c.text.empty() ? "Disabled" : c.text);
    }
    EXPECT_EQ(FormatEventTimeOfDay(LLONG_MAX), "Error");
}

INSTANTIATE_TEST_SUITE_P(Zones, ScheduleTest, ::testing::ValuesIn(kZones),
                         [](const auto& info) { return std::string(info.param.tz[0] == 'E' ? "Berlin" : "NewYork"); });
