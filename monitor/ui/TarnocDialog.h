// The monitor's main window without Qt: the event list's rows, the commands
// on events with their enabling rules, the closing and exiting rules, the
// window profile values, the site histories and the log-analysis commands.
// The Qt window (TarnocWindow) and the tests drive it through the same calls.
#pragma once

#include "desktop/Ports.h"
#include "monitor/core/TarnocController.h"
#include "monitor/ui/MonitorPorts.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kirva::monitor::ui {

// Commands of the window, its menus and its tool bar.
enum Command : int {
    ID_OPEN_CLOSE_WINDOW = 34001,
    ID_ENABLE_EVENT = 34002,
    ID_START_NOW = 34016,
    ID_STOP_NOW = 34017,
    ID_EVENT_HISTORY = 34018,
    ID_ABOUT = 34020,
    ID_DELETE_EVENT = 34021,
    ID_ADD_EVENT = 34022,
    ID_EDIT_EVENT = 34023,
    ID_REPORT = 34024,
    ID_PREFERENCES = 34025,
    ID_EXIT = 34026,
    ID_LAUNCH_MAIN_APP = 34028,
    ID_DIALUP = 34029,
    ID_HELP_TOPICS = 57670,
};

// Messages of the list and the tray to the window.
inline constexpr unsigned TARNOC_MSG_TRAY = 1025;
inline constexpr unsigned TARNOC_MSG_DELETE = 1026;
inline constexpr unsigned TARNOC_MSG_ADD = 1027;

// The texts the window shows.
inline constexpr const char* kTextTooManyEvents = "The number of events is limited to ten.";
inline constexpr const char* kTextOnlyFirstTen = "Only the first ten events can be edited or started.";
inline constexpr const char* kTextConfirmDelete = "Are you sure you want to delete this event?";
inline constexpr const char* kTextScanBusy =
    "Failed to start scan because either\r\na scan is already in progress or\r\nKIRVA Vantrel is running.";
inline constexpr const char* kTextExitQuestion =
    "You have %d scheduled event(s)\nKIRVA Tarnoc will not be able to run these events if you exit the "
    "program.\nAre you sure you want to exit anyway?";
inline constexpr const char* kTextUnableToRun = "Unable to run \"%1\"";
inline constexpr const char* kTextLogEventExists =
    "An 'Analyze Logs' event already exists.  Do you want to edit this event?";
inline constexpr const char* kTextCopyOldEvents =
    "To copy your existing Tarnoc events into the new version of Tarnoc, click Yes.";
inline constexpr const char* kTextAfterEvent = "After event \"%s\"";
inline constexpr const char* kMainProgramName = "KIRVAVantrel701";
inline constexpr const char* kColumnHeadings[6] = {"Name",         "URL/Application path", "Action",
                                                   "Scheduled at", "Last Started",         "Last Finished"};
inline constexpr const char* kDefaultColumnWidths = "160,120,200,150,150,150";

// The list view as the window fills it (the task queue's part included).
class EventRows : public CEventListCtrl
{
public:
    virtual int AddColumn(int column, const std::string& heading, int width) = 0;
    // The new row's index; an image of -1 leaves the row without one.
    virtual int AddItem(const std::string& text, std::uintptr_t data, int image, bool atTop) = 0;
    virtual void DeleteItem(int row) = 0;
    virtual int GetItemCount() const = 0;
    virtual std::string GetCellText(int row, int column) const = 0;
    // Selected and focused, or neither.
    virtual void SelectItem(int row, bool select) = 0;
    virtual void DeselectAll() = 0;
    // -1 when the width cannot be read.
    virtual int GetColumnWidth(int column) const = 0;
    virtual void EnsureVisible(int /*row*/) {}
    // The row under the last left or right click, -1 for none.
    virtual int ClickedRow() const = 0;

    // By the name in column 0.
    int FindRow(const std::string& name) const override;
};

// The window itself as the rules see it.
class MonitorWindow
{
public:
    virtual ~MonitorWindow() = default;
    virtual bool IsVisible() const = 0;
    // Shown normally (also from minimised) and brought to the front.
    virtual void ShowAndRaise() = 0;
    virtual void HideWindow() = 0;
    virtual void Minimise() = 0;
    // The window's dialog ends: the program ends.
    virtual void EndDialog() = 0;
    // A close request, handled later by OnClose.
    virtual void PostClose() = 0;
    virtual void RemoveTrayIcon() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetWaitCursor(bool /*on*/) {}
    virtual void OpenHelp() {}
    virtual void ShowAbout() {}
};

// "MonitorWindowPos": placement flags, show command, minimised and maximised
// positions, normal rectangle.
struct WindowPlacement
{
    unsigned flags = 0;
    unsigned showCommand = 1;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr unsigned kShowNormal = 1;
inline constexpr unsigned kShowMinimised = 2;
inline constexpr unsigned kShowMaximised = 3;
// False unless the text holds exactly ten numbers.
bool ParseWindowPlacement(const std::string& text, WindowPlacement& out);
std::string FormatWindowPlacement(const WindowPlacement& placement);

// "MonitorColumnWidth" in the order columns 1 to 5, then 0; the result is
// indexed by column. Missing numbers take the default widths; a 0 for
// column 0 reads as 150.
std::array<int, 6> ParseColumnWidths(const std::string& text);
// Widths by column; a 0 is stored as 5.
std::string FormatColumnWidths(const std::array<int, 6>& widths);

// A history of sites shared with the main program's profile.
class SiteHistory
{
public:
    // `prefix` is "History-" or "StatsHistory-".
    explicit SiteHistory(std::string prefix) : m_prefix(std::move(prefix)) {}
    void Load();
    void Add(const std::string& entry);
    // The first 20 entries with "/" for "\".
    void Save() const;
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::string m_prefix;
    std::vector<std::string> m_entries;
};

// How a command shows in a menu or on the tool bar.
struct CommandState
{
    bool enabled = true;
    int id = 0;        // a menu's Start/Stop item may take the other command
    std::string text;  // empty: the item's own text
};

class CTarnocDialog
{
public:
    CTarnocDialog(TarnocController& controller, EventRows& rows, MonitorWindow& window, desktop::IMessageBox& box,
                  MonitorDialogs dialogs, IProgramStarter* starter, std::string programFolder);
    ~CTarnocDialog();
    CTarnocDialog(const CTarnocDialog&) = delete;
    CTarnocDialog& operator=(const CTarnocDialog&) = delete;

    // Start-up switches (before OnInitDialog).
    bool hideFlag = false;
    void SetSwitches(bool hide, bool setupLogEvent, bool runLogEvent);

    // The list, the status tick, the hidden start; the window's placement
    // comes from RestoredPlacement.
    void OnInitDialog();
    bool RestoredPlacement(WindowPlacement& out) const;
    void LoadList();

    // The selection (list order).
    int selectedRow() const { return m_controller.selectedRow; }
    void SetActiveItem(int row);
    // A double click; `hitRow` is the row under it, -1 for none.
    void OnDblclkEventlist(int hitRow);

    void OnAdd();
    // The editor on `event`: 2 for a site analysis or comparison, 1 for the
    // other types, 0 when cancelled.
    int Edit(CEventInfo& event, bool logSetup);
    void AddEvent(const CEventInfo& event);
    void OnEdit();
    void OnRemove();
    void OnDetails();
    void OnEnable();
    void OnStartNow();
    void OnStopNow();
    void OnEventHistory();
    void OnLaunchMainApp();
    void OnPreferences();
    void OnDialUp();
    void OnOpenCloseWindow();
    void OnExit();
    void OnExitNoWarning();
    // The close request: true when the program ends (the placement and the
    // widths were stored), false when the window was only hidden.
    bool OnClose(const WindowPlacement& placement);
    void OnCommand(int id);
    CommandState StateOf(int id, bool inMenu) const;

    // Messages: 1026/1027 from the list, 1123-1125 from a second instance.
    void OnListMessage(unsigned message);
    void OnInstanceMessage(int message);
    // A double click on the tray icon.
    void OnTrayDoubleClick(bool minimised);
    void SetTrayMenuOpen(bool open) { m_trayMenuOpen = open; }
    bool trayMenuOpen() const { return m_trayMenuOpen; }
    // After each status tick: the status line.
    void AfterStatusTick();

    int DoesLogEventExist() const;
    void SetupLogEvent();
    void RunLogEvent();
    // Timer 2048: the previous version's events, on Yes.
    void OfferPreviousEvents();

    bool SaveTasks();
    bool exitFlag() const { return m_exit; }
    // The texts of a row's columns 0 to 5.
    void WriteRow(int row, const CEventInfo& event, int firstColumn = 0, int lastColumn = 5);
    CEventInfo* EventAt(int row);
    CEventInfo* SelectedEvent();

    SiteHistory urlHistory{"History-"};
    SiteHistory statsHistory{"StatsHistory-"};

private:
    bool HasResultData(const CEventInfo& event) const;
    bool SelectedHasRunTask() const;
    CActiveTask* RunTaskOf(std::uint32_t id) const;
    std::string MainProgramPath() const;

    TarnocController& m_controller;
    EventRows& m_rows;
    MonitorWindow& m_window;
    desktop::IMessageBox& m_box;
    MonitorDialogs m_dialogs;
    IProgramStarter* m_starter;
    std::string m_programFolder;
    bool m_exit = false;
    bool m_trayMenuOpen = false;
    std::string m_shownStatus;
};

// "After event \"%s\"" with the name.
std::string AfterEventText(const std::string& name);
// Whether the event has results the Details dialog can show.
bool HasResultData(const CEventInfo& event);

}  // namespace kirva::monitor::ui
