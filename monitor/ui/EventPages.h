// The event editor's pages beyond the basic set. Each page's rules sit in a
// plain class over CEventInfo (tests drive them without a display); the page
// itself only shows them.
#pragma once

#include "desktop/Ports.h"
#include "monitor/ui/EventSheet.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QSpinBox;
class QTimeEdit;

namespace kirva::monitor::ui {

inline constexpr UINT kMbIconQuestion = 0x20;

// What the event editor's pages use of the rest of the program. An empty
// member takes the page's own way.
struct EventPagePorts
{
    desktop::IMessageBox* box = nullptr;  // null: a box titled "KIRVA Tarnoc"
    // The scan-settings sheet over a site's settings (true when accepted);
    // empty: the "Select..." buttons change nothing.
    std::function<bool(CStartupParms2&)> editStartupParms;
    // An existing file (`filter` in the file dialog's form), or "" when none
    // was chosen.
    std::function<std::string(const std::string& filter)> chooseFile;
    std::function<std::string(const std::string& title)> chooseFolder;
    // Ends with "/"; empty: the per-user data folder.
    std::string dataFolder;
    // How long the mail page waits for an SMTP server's greeting.
    std::chrono::milliseconds smtpWait{10000};
};
EventPagePorts& EventPageServices();
// The ports' box, or the program's own.
desktop::IMessageBox& EventPageBox();
std::string EventPageDataFolder();
// The ports' choosers, or the file dialogs.
std::string ChoosePageFile(const std::string& filter);
std::string ChoosePageFolder(const std::string& title);

// The framework's text for a number out of its range.
std::string IntegerRangeText(int low, int high);

// The scheduling page's values as the user sees them.
struct ScheduleState
{
    int kind = 3;                 // 1 every, 2 at, 3 once, 4 after
    int count = 1;                // of kind 1
    int unit = 0;                 // "Minute(s)" .. "Week(s)"
    std::int64_t everyStart = 0;  // picker of kind 1
    std::int64_t onceAt = 0;      // picker of kind 3
    std::int64_t timeOfDay = 0;   // picker of kind 2: 1 January 1970 at that time, local
    std::array<bool, 7> days{};   // Monday first
    std::vector<std::pair<std::string, std::uint32_t>> followable;
    int followIndex = -1;
    bool stopAllowed = true;  // not for a program to launch
    bool stop = false;
    int limitValue = 0;
    int limitUnit = 0;  // "Hour(s)", "Minute(s)", "Second(s)"
};

class ScheduleRules
{
public:
    static constexpr int kLimitHours = 0;
    static constexpr int kLimitMinutes = 1;
    static constexpr int kLimitSeconds = 2;
    static int LimitMaximum(int limitUnit) { return limitUnit == kLimitHours ? 48 : 120; }
    // A new unit lowers a value above its maximum.
    static void SetLimitUnit(ScheduleState& state, int limitUnit);

    // `now` is the time of opening; `list` the events offered to follow.
    static ScheduleState Load(const CEventInfo& event, const CEventInfoList& list, std::int64_t now);

    enum class Check { Ok, Refused, ResetEveryStart, ResetOnceAt };
    // The checks of leaving the page: a refused number sets `message`; a
    // picker outside 1998-2037 is reset to `now` in `state` without one.
    static Check Validate(ScheduleState& state, std::int64_t now, std::string& message);
    // Writes a validated state; the stored kind is always enabled.
    static void Store(const ScheduleState& state, CEventInfo& event);
};

class CSchedulePage final : public EventSheetPage
{
public:
    QString title() const override { return "Enter Scheduling Information"; }
    QWidget* widget() override;
    void load(const CEventInfo& event, const EventEditorRequest& request) override;
    bool validate(QString& message) override;
    void store(CEventInfo& event) override;
    void activate(const CEventInfo& edited) override;

private:
    ScheduleState Read() const;
    void Show(const ScheduleState& state);

    QWidget* m_widget = nullptr;
    QButtonGroup* m_kinds = nullptr;
    QSpinBox* m_count = nullptr;
    QComboBox* m_unit = nullptr;
    QDateTimeEdit* m_everyStart = nullptr;
    QTimeEdit* m_timeOfDay = nullptr;
    std::array<QCheckBox*, 7> m_days{};
    QDateTimeEdit* m_onceAt = nullptr;
    QComboBox* m_after = nullptr;
    QCheckBox* m_stop = nullptr;
    QSpinBox* m_limit = nullptr;
    QComboBox* m_limitUnit = nullptr;
    ScheduleState m_state;
};

// The editor's three pages: type and sites, schedule, mail.
EventSheetPages MakeEventPages();

}  // namespace kirva::monitor::ui
