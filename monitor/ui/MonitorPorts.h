// The monitor window's ways out to its dialogs and to the desktop. The real
// program puts Qt dialogs behind them; tests put scripted fakes. Each dialog
// is shown modally and returns when the user has closed it.
#pragma once

#include "monitor/core/EventInfo.h"

#include <string>

namespace kirva::monitor::ui {

// What the event editor is asked to do besides editing the event.
struct EventEditorRequest
{
    // Set by "/setuplogevent": the type is fixed to "Analyze log files".
    bool logSetup = false;
    // False when another event is the log analysis: that type is not offered.
    bool offerLogType = true;
    // The events of the list (for the "after event" choice); never null.
    const CEventInfoList* events = nullptr;
};

// The event editor sheet (its pages: type and sites, schedule, mail).
class IEventEditor
{
public:
    virtual ~IEventEditor() = default;
    // True when the user finished the sheet; `event` then holds the edits.
    // On false the event is left as it was given.
    virtual bool Edit(CEventInfo& event, const EventEditorRequest& request) = 0;
};

// The Details dialog of an event (its most recent results, history, counts).
class IDetailsDialog
{
public:
    virtual ~IDetailsDialog() = default;
    // The event is the stored one; the dialog may change its counts and
    // results ("Clear Report"); the window stores the events afterwards.
    virtual void Show(CEventInfo& event) = 0;
};

// The event-log view of every event.
inline constexpr int kHistoryClearLog = 5431;

class IHistoryDialog
{
public:
    virtual ~IHistoryDialog() = default;
    // kHistoryClearLog when the user asked to clear the log (the window then
    // deletes it); any other value otherwise.
    virtual int Show() = 0;
};

// The monitor's Preferences (sound, start-up entry, mail defaults).
class IPreferencesDialog
{
public:
    virtual ~IPreferencesDialog() = default;
    virtual void Show() = 0;
};

// The dial-up connection settings.
class IDialupDialog
{
public:
    virtual ~IDialupDialog() = default;
    // False when no dial-up provider is loaded: the command is disabled.
    virtual bool Available() const = 0;
    virtual void Show() = 0;
};

// Starts a program beside the monitor with an argument vector (no shell).
class IProgramStarter
{
public:
    virtual ~IProgramStarter() = default;
    virtual bool Exists(const std::string& path) const = 0;
    virtual bool Start(const std::string& path) = 0;
};

// The dialogs the window opens. A null member leaves its command doing nothing
// (and, for the dial-up one, disabled).
struct MonitorDialogs
{
    IEventEditor* editor = nullptr;
    IDetailsDialog* details = nullptr;
    IHistoryDialog* history = nullptr;
    IPreferencesDialog* preferences = nullptr;
    IDialupDialog* dialup = nullptr;
};

}  // namespace kirva::monitor::ui
