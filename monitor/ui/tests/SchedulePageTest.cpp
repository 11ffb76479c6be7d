// The scheduling page: how the stored time limit and schedule show, the
// checks of leaving the page, and an event scheduled through the sheet of the
// real window, stored and loaded back.
#include "MonitorUiTestSupport.h"

#include "monitor/core/EventStore.h"
#include "monitor/ui/EventPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <ctime>

namespace kirva::monitor::ui {
namespace {

constexpr std::int64_t kNow = 1'700'000'123;  // 2023-11-14

CEventInfo Event(std::uint32_t id, const std::string& name, int kind = 3, std::int64_t time = kNow + 60)
{
    CEventInfo event;
    event.id = id;
    event.name = name;
    event.type = CEventInfo::typeCheckServer;
    event.scheduleKind = kind;
    event.scheduleTime = time;
    return event;
}

std::int64_t LocalMoment(int year, int month, int day)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

struct LimitCase
{
    std::int32_t seconds;
    int unit;
    int value;
};

class LimitShows : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(LimitShows, InTheLargestWholeUnit)
{
    CEventInfo event = Event(1, "Shop");
    event.timeLimit = GetParam().seconds;
    const ScheduleState state = ScheduleRules::Load(event, CEventInfoList(), kNow);
    EXPECT_EQ(state.limitUnit, GetParam().unit);
    EXPECT_EQ(state.limitValue, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(SchedulePage, LimitShows,
                         ::testing::Values(LimitCase{5400, ScheduleRules::kLimitMinutes, 90},
                                           LimitCase{3600, ScheduleRules::kLimitHours, 1},
                                           LimitCase{45, ScheduleRules::kLimitSeconds, 45},
                                           LimitCase{0, ScheduleRules::kLimitHours, 0},
                                           LimitCase{7200 + 60, ScheduleRules::kLimitMinutes, 121}));

TEST(SchedulePage, HoursLowerALargerLimitTo48)
{
    ScheduleState state;
    state.limitUnit = ScheduleRules::kLimitSeconds;
    state.limitValue = 100;
    ScheduleRules::SetLimitUnit(state, ScheduleRules::kLimitMinutes);
    EXPECT_EQ(state.limitValue, 100);
    ScheduleRules::SetLimitUnit(state, ScheduleRules::kLimitHours);
    EXPECT_EQ(state.limitValue, 48);
}

TEST(SchedulePage, TheFollowListLeavesOutTheEventAndItsFollowers)
{
    CEventInfoList list;
    list.AddTail(Event(1, "E1"));
    EXPECT_TRUE(ScheduleRules::Load(list.front(), list, kNow).followable.empty());
    list.AddTail(Event(2, "E2", 4, 1));  // runs after E1
    list.AddTail(Event(3, "E3"));
    const ScheduleState first = ScheduleRules::Load(list.front(), list, kNow);
    ASSERT_EQ(first.followable.size(), 1u);
    EXPECT_EQ(first.followable[0].second, 3u);
    EXPECT_EQ(first.followIndex, 0);
    const ScheduleState second = ScheduleRules::Load(*std::next(list.begin()), list, kNow);
    EXPECT_EQ(second.kind, 4);
    ASSERT_EQ(second.followable.size(), 2u);
    EXPECT_EQ(second.followable[static_cast<std::size_t>(second.followIndex)].first, "E1");
}

TEST(SchedulePage, ANewEventOpensOnOneTimeAtTheNextUtcMidnight)
{
    CEventInfo event;
    const ScheduleState state = ScheduleRules::Load(event, CEventInfoList(), kNow);
    EXPECT_EQ(state.kind, 3);
    EXPECT_EQ(state.onceAt, (kNow / 86400 + 1) * 86400);
    EXPECT_EQ(state.onceAt % 86400, 0);
    EXPECT_GT(state.onceAt, kNow);
}

TEST(SchedulePage, ADisabledEveryEventShowsItsKindAndIsEnabledOnSave)
{
    CEventInfo event = Event(1, "Shop", -1, kNow + 600);
    event.intervalCount = 2;
    event.intervalUnit = 1;
    ScheduleState state = ScheduleRules::Load(event, CEventInfoList(), kNow);
    EXPECT_EQ(state.kind, 1);
    EXPECT_EQ(state.everyStart, kNow + 600);
    std::string message;
    ASSERT_EQ(ScheduleRules::Validate(state, kNow, message), ScheduleRules::Check::Ok);
    ScheduleRules::Store(state, event);
    EXPECT_EQ(event.scheduleKind, 1);
    EXPECT_EQ(event.intervalCount, 2);
    EXPECT_EQ(event.intervalUnit, 1);
    EXPECT_EQ(event.scheduleTime, kNow + 600);
}

struct CheckCase
{
    const char* label;
    int kind;
    int count;
    bool stop;
    int limitValue;
    int limitUnit;
    int year;  // of the picker of the kind
    ScheduleRules::Check check;
    const char* message;
};

class LeavingThePage : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(LeavingThePage, RefusesOrResetsAsTheRulesSay)
{
    const CheckCase& c = GetParam();
    ScheduleState state;
    state.kind = c.kind;
    state.count = c.count;
    state.stop = c.stop;
    state.limitValue = c.limitValue;
    state.limitUnit = c.limitUnit;
    state.everyStart = state.onceAt = LocalMoment(c.year, 6, 1);
    std::string message;
    EXPECT_EQ(ScheduleRules::Validate(state, kNow, message), c.check);
    EXPECT_EQ(message, c.message);
    if (c.check == ScheduleRules::Check::ResetOnceAt) {
        EXPECT_EQ(state.onceAt, kNow);
    }
    if (c.check == ScheduleRules::Check::ResetEveryStart) {
        EXPECT_EQ(state.everyStart, kNow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SchedulePage, LeavingThePage,
    ::testing::Values(
        CheckCase{"Plain", 3, 1, false, 0, 0, 2030, ScheduleRules::Check::Ok, ""},
        CheckCase{"CountZero", 1, 0, false, 0, 0, 2030, ScheduleRules::Check::Refused,
                  "Please enter an integer between 1 and 100."},
        CheckCase{"LimitZeroWhenStopping", 3, 1, true, 0, 0, 2030, ScheduleRules::Check::Refused,
                  "Please enter an integer between 1 and 48."},
        CheckCase{"LimitZeroNotStopping", 3, 1, false, 0, 0, 2030, ScheduleRules::Check::Ok, ""},
        CheckCase{"MinutesUpTo120", 3, 1, true, 121, 1, 2030, ScheduleRules::Check::Refused,
                  "Please enter an integer between 1 and 120."},
        CheckCase{"OnceAfter2037", 3, 1, false, 0, 0, 2038, ScheduleRules::Check::ResetOnceAt, ""},
        CheckCase{"OnceBefore1998", 3, 1, false, 0, 0, 1997, ScheduleRules::Check::ResetOnceAt, ""},
        CheckCase{"Every2037", 1, 1, false, 0, 0, 2037, ScheduleRules::Check::Ok, ""},
        CheckCase{"EveryBefore1998", 1, 1, false, 0, 0, 1997, ScheduleRules::Check::ResetEveryStart, ""},
        CheckCase{"AtIgnoresTheYear", 2, 1, false, 0, 0, 1970, ScheduleRules::Check::Ok, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SchedulePage, ALaunchEventCannotBeStopped)
{
    CEventInfo event = Event(1, "Run");
    event.type = CEventInfo::typeLaunch;
    EXPECT_FALSE(ScheduleRules::Load(event, CEventInfoList(), kNow).stopAllowed);
}

using SchedulePageSheetTest = testing::MonitorWindowTest;

TEST_F(SchedulePageSheetTest, AnEventScheduledThroughTheWindowsSheetIsStoredWithEveryField)
{
    EventSheet sheet(nullptr, MakeEventPages);
    Add(CEventInfo::typeCheckServer, "Only").id = 7;
    MonitorDialogs dialogs;
    dialogs.editor = &sheet;
    OpenWith(dialogs);
    bool filled = false;
    QTimer::singleShot(0, [&] {
        EventSheet* open = EventSheet::Open();
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open->findChild<QRadioButton*>("typeServer"), Qt::LeftButton);
        open->findChild<QLineEdit*>("eventName")->setText("Shop");
        open->findChild<QLineEdit*>("eventSite")->setText("127.0.0.1:8/shop/");
        QTest::mouseClick(open->nextButton(), Qt::LeftButton);
        ASSERT_EQ(open->pageIndex(), 1);
        EXPECT_TRUE(open->findChild<QRadioButton*>("scheduleKind3")->isChecked());
        // The one other event is offered to follow.
        EXPECT_TRUE(open->findChild<QRadioButton*>("scheduleKind4")->isEnabled());
        auto* limit = open->findChild<QSpinBox*>("timeLimit");
        auto* limitUnit = open->findChild<QComboBox*>("timeLimitUnit");
        EXPECT_EQ(limit->value(), 1);  // the default limit, an hour
        EXPECT_EQ(limitUnit->currentIndex(), ScheduleRules::kLimitHours);
        open->findChild<QCheckBox*>("stopIfLonger")->setChecked(true);
        limitUnit->setCurrentIndex(ScheduleRules::kLimitSeconds);
        limit->setValue(100);
        limitUnit->setCurrentIndex(ScheduleRules::kLimitHours);
        EXPECT_EQ(limit->value(), 48);
        limitUnit->setCurrentIndex(ScheduleRules::kLimitMinutes);
        limit->setValue(90);
        open->findChild<QRadioButton*>("scheduleKind2")->setChecked(true);
        open->findChild<QTimeEdit*>("timeOfDay")->setTime(QTime(6, 30));
        open->findChild<QCheckBox*>("weekDay0")->setChecked(true);
        open->findChild<QCheckBox*>("weekDay4")->setChecked(true);
        filled = true;
        QTest::mouseClick(open->finishButton(), Qt::LeftButton);
    });
    window->dialog().OnCommand(ID_ADD_EVENT);
    ASSERT_TRUE(filled);
    ASSERT_EQ(EventList().size(), 2u);

    CEventInfoList stored;
    LoadTasks(stored);
    ASSERT_EQ(stored.size(), 2u);
    const CEventInfo& added = stored.back();
    EXPECT_EQ(added.name, "Shop");
    EXPECT_EQ(added.site.site, "http://127.0.0.1:8/shop/");
    EXPECT_EQ(added.scheduleKind, 2);
    EXPECT_EQ(added.scheduleTime, QDateTime(QDate(1970, 1, 1), QTime(6, 30)).toSecsSinceEpoch());
    EXPECT_EQ(added.weekDays, (std::array<std::int32_t, 7>{1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(added.stopIfLonger, 1);
    EXPECT_EQ(added.timeLimit, 5400);
    // The stored event is scheduled: the list shows its next run.
    CEventInfo copy = added;
    EXPECT_GT(copy.ComputeNextRun(), 0);
}

}  // namespace
}  // namespace kirva::monitor::ui
