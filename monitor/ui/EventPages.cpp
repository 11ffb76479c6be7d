#include "monitor/ui/EventPages.h"

#include "monitor/core/Schedule.h"
#include "monitor/ui/EventTypePages.h"
#include "monitor/ui/MailNotifyPage.h"
#include "monitor/ui/TarnocWindow.h"
#include "platform/kernel/Folders.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>

namespace kirva::monitor::ui {

namespace {

int LocalYear(std::int64_t moment)
{
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return 0;
    return local.tm_year + 1900;
}

bool YearAllowed(std::int64_t moment)
{
    const int year = LocalYear(moment);
    return year >= 1998 && year <= 2037;
}

// 1 January 1970 at the local time of day of `now`.
std::int64_t TimeOfDayOf(std::int64_t now)
{
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    std::tm day{};
    day.tm_year = 70;
    day.tm_mon = 0;
    day.tm_mday = 1;
    day.tm_hour = local.tm_hour;
    day.tm_min = local.tm_min;
    day.tm_sec = local.tm_sec;
    day.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&day));
}

// The locale's time format without its seconds (and the separator before them).
QString TimeFormatWithoutSeconds()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    const QString separator = QLocale().timeFormat(QLocale::ShortFormat).contains(':') ? ":" : ".";
    const int at = format.indexOf("ss");
    if (at >= 0) {
        const bool withSeparator = at > 0 && format.mid(at - 1, 1) == separator;
        format.remove(withSeparator ? at - 1 : at, withSeparator ? 3 : 2);
    }
    return format;
}

// A picker that gets the focus chooses its option button.
class ChooseOnFocus final : public QObject
{
public:
    ChooseOnFocus(QWidget* picker, QRadioButton* button) : QObject(picker), m_button(button)
    {
        picker->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_button->setChecked(true);
        return QObject::eventFilter(watched, event);
    }

private:
    QRadioButton* m_button;
};

QDateTime ToPicker(std::int64_t moment) { return QDateTime::fromSecsSinceEpoch(moment); }

std::int64_t FromPicker(const QDateTime& moment)
{
    return moment.date().year() < 1900 ? 0 : moment.toSecsSinceEpoch();
}

}  // namespace

EventPagePorts& EventPageServices()
{
    static EventPagePorts ports;
    return ports;
}

desktop::IMessageBox& EventPageBox()
{
    static TarnocMessageBox own;
    return EventPageServices().box ? *EventPageServices().box : own;
}

std::string EventPageDataFolder()
{
    std::string folder = EventPageServices().dataFolder.empty() ? kernel::DataFolder() : EventPageServices().dataFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ChoosePageFile(const std::string& filter)
{
    if (EventPageServices().chooseFile)
        return EventPageServices().chooseFile(filter);
    return QFileDialog::getOpenFileName(QApplication::activeModalWidget(), "Open", QString(),
                                        QString::fromStdString(filter))
        .toStdString();
}

std::string ChoosePageFolder(const std::string& title)
{
    if (EventPageServices().chooseFolder)
        return EventPageServices().chooseFolder(title);
    return QFileDialog::getExistingDirectory(QApplication::activeModalWidget(), QString::fromStdString(title))
        .toStdString();
}

std::string IntegerRangeText(int low, int high)
{
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

void ScheduleRules::SetLimitUnit(ScheduleState& state, int limitUnit)
{
    state.limitUnit = limitUnit;
    if (state.limitValue > LimitMaximum(limitUnit))
        state.limitValue = LimitMaximum(limitUnit);
}

ScheduleState ScheduleRules::Load(const CEventInfo& event, const CEventInfoList& list, std::int64_t now)
{
    ScheduleState state;
    state.stopAllowed = event.type != CEventInfo::typeLaunch;
    const std::int64_t start = event.scheduleTime != 0 ? event.scheduleTime : (now / 86400 + 1) * 86400;
    const int kind = std::abs(event.scheduleKind);
    state.kind = kind == 1 || kind == 2 || kind == 4 ? kind : 3;
    state.count = event.intervalCount != 0 ? event.intervalCount : 1;
    state.unit = event.intervalUnit >= 0 && event.intervalUnit < 4 ? event.intervalUnit : 0;
    for (std::size_t day = 0; day < 7; ++day)
        state.days[day] = event.weekDays[day] != 0;
    const std::int32_t limit = event.timeLimit;
    if (limit % 3600 == 0) {
        state.limitUnit = kLimitHours;
        state.limitValue = limit / 3600;
    } else if (limit % 60 == 0) {
        state.limitUnit = kLimitMinutes;
        state.limitValue = limit / 60;
    } else {
        state.limitUnit = kLimitSeconds;
        state.limitValue = limit;
    }
    state.stop = event.stopIfLonger != 0;
    const bool pickersAtStart = state.kind == 1 || state.kind == 3;
    state.everyStart = state.onceAt = pickersAtStart ? start : now;
    state.timeOfDay = state.kind == 2 ? event.scheduleTime : TimeOfDayOf(now);
    auto& events = const_cast<CEventInfoList&>(list);
    auto& edited = const_cast<CEventInfo&>(event);
    for (const CEventInfo& other : list)
        if (other.id != event.id && edited.CanFollow(other.id, events)) {
            if (state.kind == 4 && static_cast<std::int64_t>(other.id) == event.scheduleTime)
                state.followIndex = static_cast<int>(state.followable.size());
            state.followable.emplace_back(other.name, other.id);
        }
    if (state.followIndex < 0 && !state.followable.empty())
        state.followIndex = 0;
    return state;
}

ScheduleRules::Check ScheduleRules::Validate(ScheduleState& state, std::int64_t now, std::string& message)
{
    message.clear();
    if (state.count < 1 || state.count > 100) {
        message = IntegerRangeText(1, 100);
        return Check::Refused;
    }
    if (state.stop && (state.limitValue < 1 || state.limitValue > LimitMaximum(state.limitUnit))) {
        message = IntegerRangeText(1, LimitMaximum(state.limitUnit));
        return Check::Refused;
    }
    if (state.kind == 1 && !YearAllowed(state.everyStart)) {
        state.everyStart = now;
        return Check::ResetEveryStart;
    }
    if (state.kind == 3 && !YearAllowed(state.onceAt)) {
        state.onceAt = now;
        return Check::ResetOnceAt;
    }
    return Check::Ok;
}

void ScheduleRules::Store(const ScheduleState& state, CEventInfo& event)
{
    event.stopIfLonger = state.stop ? 1 : 0;
    if (state.stop)
        event.timeLimit = state.limitValue * (state.limitUnit == kLimitHours     ? 3600
                                              : state.limitUnit == kLimitMinutes ? 60
                                                                                 : 1);
    switch (state.kind) {
    case 1:
        event.intervalUnit = state.unit;
        event.intervalCount = state.count;
        event.scheduleTime = state.everyStart;
        break;
    case 2:
        event.scheduleTime = state.timeOfDay;
        for (std::size_t day = 0; day < 7; ++day)
            event.weekDays[day] = state.days[day] ? 1 : 0;
        break;
    case 4:
        if (state.followIndex >= 0 && state.followIndex < static_cast<int>(state.followable.size()))
            event.scheduleTime = state.followable[static_cast<std::size_t>(state.followIndex)].second;
        break;
    default:
        event.scheduleTime = state.onceAt;
        break;
    }
    event.scheduleKind = state.kind;
    event.nextRun = 0;
}

QWidget* CSchedulePage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    auto* grid = new QGridLayout(m_widget);
    m_kinds = new QButtonGroup(m_widget);
    auto radio = [&](int kind, const char* text) {
        auto* button = new QRadioButton(text);
        button->setObjectName(QString("scheduleKind%1").arg(kind));
        m_kinds->addButton(button, kind);
        return button;
    };
    const QString full = QLocale().dateFormat(QLocale::LongFormat) + " " + TimeFormatWithoutSeconds();
    auto picker = [&](const char* name) {
        auto* edit = new QDateTimeEdit;
        edit->setObjectName(name);
        edit->setDisplayFormat(full);
        edit->setCalendarPopup(true);
        return edit;
    };

    QRadioButton* every = radio(1, "Run &every");
    m_count = new QSpinBox;
    m_count->setObjectName("intervalCount");
    m_count->setRange(0, 100);
    m_unit = new QComboBox;
    m_unit->setObjectName("intervalUnit");
    m_unit->addItems({"Minute(s)", "Hour(s)", "Day(s)", "Week(s)"});
    m_everyStart = picker("everyStart");
    auto* everyRow = new QHBoxLayout;
    everyRow->addWidget(m_count);
    everyRow->addWidget(m_unit);
    auto* starting = new QLabel("startin&g");
    starting->setBuddy(m_everyStart);
    everyRow->addWidget(starting);
    everyRow->addWidget(m_everyStart, 1);
    grid->addWidget(every, 0, 0);
    grid->addLayout(everyRow, 0, 1);

    QRadioButton* at = radio(2, "Run &at");
    m_timeOfDay = new QTimeEdit;
    m_timeOfDay->setObjectName("timeOfDay");
    m_timeOfDay->setDisplayFormat(TimeFormatWithoutSeconds());
    auto* atRow = new QHBoxLayout;
    atRow->addWidget(m_timeOfDay);
    const char* days[] = {"&Mon", "&Tue", "&Wed", "T&hu", "F&ri", "&Sat", "S&un"};
    for (std::size_t day = 0; day < 7; ++day) {
        m_days[day] = new QCheckBox(days[day]);
        m_days[day]->setObjectName(QString("weekDay%1").arg(day));
        atRow->addWidget(m_days[day]);
    }
    atRow->addStretch();
    grid->addWidget(at, 1, 0);
    grid->addLayout(atRow, 1, 1);

    QRadioButton* once = radio(3, "Run &one time at");
    m_onceAt = picker("onceAt");
    grid->addWidget(once, 2, 0);
    grid->addWidget(m_onceAt, 2, 1);

    QRadioButton* after = radio(4, "Run after e&vent");
    m_after = new QComboBox;
    m_after->setObjectName("afterEvent");
    grid->addWidget(after, 3, 0);
    grid->addWidget(m_after, 3, 1);

    m_stop = new QCheckBox("Stop event if it &lasts longer than:");
    m_stop->setObjectName("stopIfLonger");
    m_limit = new QSpinBox;
    m_limit->setObjectName("timeLimit");
    m_limitUnit = new QComboBox;
    m_limitUnit->setObjectName("timeLimitUnit");
    m_limitUnit->addItems({"Hour(s)", "Minute(s)", "Second(s)"});
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(m_limit);
    limitRow->addWidget(m_limitUnit);
    limitRow->addStretch();
    grid->addWidget(m_stop, 4, 0);
    grid->addLayout(limitRow, 4, 1);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);

    new ChooseOnFocus(m_everyStart, every);
    new ChooseOnFocus(m_timeOfDay, at);
    new ChooseOnFocus(m_onceAt, once);
    QObject::connect(m_stop, &QCheckBox::toggled, m_widget, [this](bool on) {
        m_limit->setEnabled(on);
        m_limitUnit->setEnabled(on);
    });
    QObject::connect(m_limitUnit, &QComboBox::currentIndexChanged, m_widget, [this](int unit) {
        if (unit < 0)
            return;
        ScheduleState state;
        state.limitValue = m_limit->value();
        ScheduleRules::SetLimitUnit(state, unit);
        // 0 stays visible as it is stored; leaving the page refuses it when stopping.
        m_limit->setRange(0, ScheduleRules::LimitMaximum(unit));
        m_limit->setValue(state.limitValue);
    });
    return m_widget;
}

void CSchedulePage::load(const CEventInfo& event, const EventEditorRequest& request)
{
    widget();
    static const CEventInfoList none;
    m_state = ScheduleRules::Load(event, request.events ? *request.events : none, MonitorNow());
    Show(m_state);
}

void CSchedulePage::Show(const ScheduleState& state)
{
    if (QAbstractButton* button = m_kinds->button(state.kind))
        button->setChecked(true);
    m_count->setValue(state.count);
    m_unit->setCurrentIndex(state.unit);
    m_everyStart->setDateTime(ToPicker(state.everyStart));
    m_onceAt->setDateTime(ToPicker(state.onceAt));
    m_timeOfDay->setTime(ToPicker(state.timeOfDay).time());
    for (std::size_t day = 0; day < 7; ++day)
        m_days[day]->setChecked(state.days[day]);
    m_after->clear();
    for (const auto& [name, id] : state.followable)
        m_after->addItem(QString::fromStdString(name), static_cast<qulonglong>(id));
    m_after->setCurrentIndex(state.followIndex);
    m_after->setEnabled(!state.followable.empty());
    m_kinds->button(4)->setEnabled(!state.followable.empty());
    m_stop->setEnabled(state.stopAllowed);
    m_limitUnit->setCurrentIndex(-1);
    m_limit->setRange(0, 120);
    m_limit->setValue(state.limitValue);
    m_limitUnit->setCurrentIndex(state.limitUnit);
    m_stop->setChecked(state.stop);
    m_limit->setEnabled(state.stop);
    m_limitUnit->setEnabled(state.stop);
}

ScheduleState CSchedulePage::Read() const
{
    ScheduleState state = m_state;
    state.kind = m_kinds->checkedId() > 0 ? m_kinds->checkedId() : 3;
    state.count = m_count->value();
    state.unit = m_unit->currentIndex();
    state.everyStart = FromPicker(m_everyStart->dateTime());
    state.onceAt = FromPicker(m_onceAt->dateTime());
    state.timeOfDay = QDateTime(QDate(1970, 1, 1), m_timeOfDay->time()).toSecsSinceEpoch();
    for (std::size_t day = 0; day < 7; ++day)
        state.days[day] = m_days[day]->isChecked();
    state.followIndex = m_after->currentIndex();
    state.stop = m_stop->isChecked();
    state.limitValue = m_limit->value();
    state.limitUnit = m_limitUnit->currentIndex();
    return state;
}

bool CSchedulePage::validate(QString& message)
{
    ScheduleState state = Read();
    std::string text;
    const auto check = ScheduleRules::Validate(state, MonitorNow(), text);
    message = QString::fromStdString(text);
    if (check == ScheduleRules::Check::ResetEveryStart) {
        m_everyStart->setDateTime(ToPicker(state.everyStart));
        m_everyStart->setFocus();
    } else if (check == ScheduleRules::Check::ResetOnceAt) {
        m_onceAt->setDateTime(ToPicker(state.onceAt));
        m_onceAt->setFocus();
    }
    return check == ScheduleRules::Check::Ok;
}

void CSchedulePage::store(CEventInfo& event) { ScheduleRules::Store(Read(), event); }

void CSchedulePage::activate(const CEventInfo& edited)
{
    // The type may have changed on the first page: a program launched is never stopped.
    m_state.stopAllowed = edited.type != CEventInfo::typeLaunch;
    m_stop->setEnabled(m_state.stopAllowed);
}

EventSheetPages MakeEventPages()
{
    EventSheetPages pages;
    pages.push_back(std::make_unique<CEventTypePage>());
    pages.push_back(std::make_unique<CSchedulePage>());
    pages.push_back(std::make_unique<CMailNotifyPage>());
    return pages;
}

}  // namespace kirva::monitor::ui
