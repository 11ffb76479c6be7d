// The schedule timer of an event far ahead: the wait is at most a day, after
// which the event is found still far and the timer is armed again, never run
// early.
#include "TaskTestSupport.h"

#include "monitor/core/MonitorLoop.h"
#include "monitor/core/Schedule.h"
#include "monitor/core/TarnocController.h"

using namespace kirva::monitor;
using namespace kirva::monitor::testing;

namespace {

class FarScheduleTest : public TaskTest
{
protected:
    TestMonitorLoop loop{testClock};
    TarnocController controller{loop, &list};
};

TEST_F(FarScheduleTest, AnEventSixtyDaysAheadWaitsADayAtATime)
{
    CEventInfo& event = AddLaunch("Quarterly");
    event.scheduleKind = 3;
    event.scheduleTime = MonitorNow() + 60 * 86400;
    event.nextRun = event.scheduleTime;
    controller.ScheduleNextEvent();
    EXPECT_EQ(loop.timerPeriod(START_NOW_EVENT_ID), 86400LL * 1000);
    loop.advance(86400LL * 1000);
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    EXPECT_EQ(event.nextRun, event.scheduleTime) << "computed again, still the same day";
    EXPECT_EQ(loop.timerPeriod(START_NOW_EVENT_ID), 86400LL * 1000);
}

}  // namespace
