// The monitor window's scheduling without the window: the timer of the next
// due event, the status tick that reaps tasks and animates the tray and the
// rows, and the progress messages of the programs that carry out events.
// The window (or a test) owns the loop and the list.
#pragma once

#include "common/runtime/kirvathreads.h"
#include "monitor/core/ActiveTasks.h"
#include "monitor/core/MonitorLoop.h"

#include <functional>
#include <string>

namespace kirva::monitor {

inline constexpr unsigned START_NOW_EVENT_ID = 256;
inline constexpr unsigned UPDATE_STATUS_EVENT_ID = 1792;
inline constexpr unsigned UPDATE_REGISTRY_EVENT_ID = 2048;
inline constexpr unsigned MAPI_EVENT_ID = 3598;

inline constexpr unsigned TARNOC_MSG_TASK_STAGE = 1061;
inline constexpr unsigned TARNOC_MSG_FILES_DONE = 1062;
inline constexpr unsigned TARNOC_MSG_FILES_LEFT = 1063;
inline constexpr unsigned TARNOC_MSG_MAPI_LOGON = 1064;
inline constexpr unsigned TARNOC_MSG_LOG_FILE = 1065;
inline constexpr unsigned TARNOC_MSG_BYTES_DONE = 1066;
inline constexpr unsigned TARNOC_MSG_BYTES_TOTAL = 1067;
inline constexpr unsigned TARNOC_MSG_DOCS_LOGIN_FAILED = 1068;

class TarnocController final : public MonitorLoopSink
{
public:
    // Takes the task array's window ports (scan lock, schedule timer).
    TarnocController(MonitorLoop& loop, CEventListCtrl* list);
    ~TarnocController() override;

    // The window's initialisation: the status tick starts.
    void Start();
    void ScheduleNextEvent();
    void OnTimer(unsigned id) override;
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    bool TryScanLock();
    void ReleaseScanLock();
    MonitorLoop& loop() { return m_loop; }

    // Window state the status tick reads and writes.
    std::uint32_t nextEventId = 0;
    int selectedRow = -1;
    bool refresh = true;
    bool visible = true;
    bool setupFlag = false;
    bool runFlag = false;
    int trayIcon = 0;       // the icon in the tray (0: none yet)
    int trayChanges = 0;    // how often the tray icon was set
    int windowIcon = 0;
    int frame = 0;
    std::string statusLine;

    // Hooks of the window half; each may stay empty.
    std::function<void()> setupLogEvent;
    std::function<void()> runLogEvent;
    std::function<void()> offerPreviousEvents;    // timer 2048
    std::function<void()> confirmProfileChooser;  // timer 3598
    std::function<std::string()> dialupStateText;
    // The name of log file `number` of the event (message 1065).
    std::function<std::string(const CEventInfo&, int)> logFileName;

private:
    void RunDueEvent();
    void StatusTick();
    MonitorLoop& m_loop;
    CEventListCtrl* m_list;
    TMutex m_scanLock;
};

}  // namespace kirva::monitor
