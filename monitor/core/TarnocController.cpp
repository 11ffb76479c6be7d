#include "monitor/core/TarnocController.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/core/Schedule.h"

#include <algorithm>
#include <cstdio>

namespace kirva::monitor {

namespace {

constexpr int kAlertFrames[10] = {5057, 5061, 5059, 5061, 5057, 5064, 5061, 5064, 5059, 5061};
constexpr int kFrames[10] = {5027, 5023, 5029, 5023, 5027, 5030, 5023, 5030, 5029, 5023};

int ImageOfResult(int result)
{
    switch (result) {
    case 0:
    case 13: return 2;
    case 1:
    case 3:
    case 18: return 3;
    case 2:
    case 7:
    case 8: return 0;
    default: return result > 18 ? 0 : 1;
    }
}

std::string TimeOrNever(std::int64_t moment) { return moment == 0 ? "Never" : FormatEventTime(moment); }

CActiveTask* RunTaskOf(std::uint32_t id)
{
    CActiveTaskArray& tasks = ActiveTasks();
    for (int i = 0; i < tasks.GetSize(); ++i)
        if (tasks.GetAt(i)->eventId == id && tasks.GetAt(i)->runKind == 0)
            return tasks.GetAt(i);
    return nullptr;
}

}  // namespace

TarnocController::TarnocController(MonitorLoop& loop, CEventListCtrl* list)
    : m_loop(loop), m_list(list), m_scanLock(L"KIRVAMasterMonitorMutex")
{
    m_loop.setSink(this);
    auto& ports = ActiveTasks().ports;
    ports.tryScanLock = [this] { return TryScanLock(); };
    ports.releaseScanLock = [this] { ReleaseScanLock(); };
    ports.scheduleNext = [this] { ScheduleNextEvent(); };
}

TarnocController::~TarnocController()
{
    m_loop.setSink(nullptr);
    auto& ports = ActiveTasks().ports;
    ports.tryScanLock = nullptr;
    ports.releaseScanLock = nullptr;
    ports.scheduleNext = nullptr;
}

bool TarnocController::TryScanLock()
{
    const DWORD got = m_scanLock.lock(0);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

void TarnocController::ReleaseScanLock() { m_scanLock.unlock(); }

void TarnocController::Start() { m_loop.setTimer(UPDATE_STATUS_EVENT_ID, 200); }

void TarnocController::ScheduleNextEvent()
{
    CKirvaRunTime::Trace(0x2, L"CTarnocDialog::ScheduleNextEvent()");
    m_loop.killTimer(START_NOW_EVENT_ID);
    std::uint32_t id = nextEventId;
    const std::int64_t time = EventList().NextEvent(id);
    nextEventId = id;
    if (time == 0)
        return;
    const std::int64_t now = MonitorNow();
    // A run weeks away would overflow the timer's milliseconds; a day's wait
    // finds it still far and arms the timer again.
    const std::int64_t wait = time > now ? std::min<std::int64_t>(time - now, 86400) * 1000 : 50;
    m_loop.setTimer(START_NOW_EVENT_ID, static_cast<unsigned>(wait));
}

void TarnocController::RunDueEvent()
{
    CEventInfo* event = nullptr;
    const int index = EventList().FindById(nextEventId, event);
    if (index < 0 || !event) {
        CKirvaRunTime::Trace(0x2, L"Task %lx not found\n", static_cast<unsigned long>(nextEventId));
        ScheduleNextEvent();
        return;
    }
    const std::int64_t now = MonitorNow();
    CKirvaRunTime::Trace(0x2, L"TaskID = %d - name = %s\ntime = %u\nnow = %u", static_cast<int>(event->id),
                         event->name, static_cast<unsigned>(event->nextRun), static_cast<unsigned>(now));
    // Woken long after (or long before) its time: not run late, computed again.
    if (event->nextRun - now > 60 || now - event->nextRun > 60) {
        event->nextRun = 0;
        ScheduleNextEvent();
        return;
    }
    CActiveTaskArray& tasks = ActiveTasks();
    if (tasks.findTaskIndex(event->id) == -1) {
        bool start = true;
        if (event->type == CEventInfo::typeAnalyzeSite || event->type == CEventInfo::typeCompareSites) {
            const int scanTask = tasks.getScanTaskID();
            start = scanTask == -1 && TryScanLock();
            if (!start)
                CKirvaRunTime::Trace(0x2, L"Unsafe to launch scan (Scan task ID = %d)", scanTask);
        }
        if (start) {
            event->ComputeNextRun();
            tasks.activateOrQueue(*event, m_list);
            ScheduleNextEvent();
            return;
        }
    }
    event->nextRun = now + 60;
    if (m_list) {
        std::string text;
        event->GetScheduleText(text);
        m_list->SetCellText(index, 3, text + " - In Queue");
    }
    CKirvaRunTime::Trace(0x2,
                         L"Task %d (%s) not started because previous instance is still running or scanner already "
                         L"busy\nRescheduling to %u",
                         static_cast<int>(event->id), event->name, static_cast<unsigned>(event->nextRun));
    ScheduleNextEvent();
}

void TarnocController::StatusTick()
{
    reapTasks();
    CActiveTaskArray& tasks = ActiveTasks();
    bool alert = false;
    for (const auto& event : EventList())
        alert = alert || event.alert;
    bool running = false;
    for (int i = 0; i < tasks.GetSize(); ++i)
        running = running || tasks.GetAt(i)->runKind == 0;
    int icon = 0;
    if (running) {
        icon = alert ? kAlertFrames[frame] : kFrames[frame];
        frame = (frame + 1) % 10;
    } else {
        icon = alert ? 5066 : 5021;
    }
    if (icon != trayIcon) {
        trayIcon = icon;
        ++trayChanges;
    }
    if (visible) {
        windowIcon = icon;
        int row = 0;
        for (auto& event : EventList()) {
            if (event.alert) {
                std::lock_guard lock(event.lock);
                event.alert = 0;
            }
            if (event.scheduleKind == 4 && EventList().IndexOfId(static_cast<std::uint32_t>(event.scheduleTime)) == -1) {
                event.scheduleKind = 0;
                if (m_list) {
                    std::string text;
                    event.GetScheduleText(text);
                    m_list->SetCellText(row, 3, text);
                }
            }
            if (!event.rowRefreshed) {
                {
                    std::lock_guard lock(event.lock);
                    event.rowRefreshed = 1;
                }
                if (m_list) {
                    m_list->SetCellText(row, 4, TimeOrNever(event.lastStart));
                    m_list->SetCellText(row, 5, TimeOrNever(event.lastEnd));
                }
            }
            int image = m_list ? m_list->GetImage(row) : 0;
            if (CActiveTask* task = RunTaskOf(event.id)) {
                if (row == selectedRow && (refresh || task->changed)) {
                    task->changed = 0;
                    if (task->stage == 12) {
                        char text[512];
                        const int total = task->bytesTotal;
                        const int done = task->bytesDone;
                        if (total != 0)
                            std::snprintf(text, sizeof text, "Retrieving Log File %s. %s/%s (%d%%) done.",
                                          task->logFileName.c_str(), FormatByteSize(done).c_str(),
                                          FormatByteSize(total).c_str(),
                                          static_cast<int>(static_cast<long long>(done) * 100 / total));
                        else
                            std::snprintf(text, sizeof text, "Retrieving Log File %s. %s done.",
                                          task->logFileName.c_str(), FormatByteSize(done).c_str());
                        statusLine = text;
                    }
                    refresh = false;
                }
                image = image <= 4 ? 5 : image >= 8 ? 4 : image + 1;
            } else {
                if (row == selectedRow)
                    statusLine = tasks.isWaitingForDialup(event.id) && dialupStateText ? dialupStateText() : "";
                image = ImageOfResult(event.lastResult);
            }
            if (m_list)
                m_list->SetImage(row, image);
            ++row;
        }
    }
    if (setupFlag) {
        setupFlag = false;
        if (setupLogEvent)
            setupLogEvent();
    } else if (runFlag) {
        runFlag = false;
        if (runLogEvent)
            runLogEvent();
    }
}

void TarnocController::OnTimer(unsigned id)
{
    CKirvaRunTime::Trace(0x20000000, L"CTarnocDialog::OnTimer() entering OnTimer, %x", id);
    switch (id) {
    case START_NOW_EVENT_ID:
        CKirvaRunTime::Trace(0x2, L"CTarnocDialog::OnTimer() event - START_NOW_EVENT_ID");
        RunDueEvent();
        break;
    case UPDATE_STATUS_EVENT_ID:
        CKirvaRunTime::Trace(0x20000000, L"CTarnocDialog::OnTimer() event - UPDATE_STATUS_EVENT_ID");
        StatusTick();
        break;
    case UPDATE_REGISTRY_EVENT_ID:
        CKirvaRunTime::Trace(0x2, L"CTarnocDialog::OnTimer() event - UPDATE_REGISTRY_EVENT_ID");
        m_loop.killTimer(id);
        if (offerPreviousEvents)
            offerPreviousEvents();
        break;
    case MAPI_EVENT_ID:
        CKirvaRunTime::Trace(0x2, L"CTarnocDialog::OnTimer() event - MAPI_EVENT_ID");
        m_loop.killTimer(id);
        if (confirmProfileChooser)
            confirmProfileChooser();
        break;
    default: break;
    }
}

void TarnocController::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == TARNOC_MSG_MAPI_LOGON) {
        m_loop.setTimer(MAPI_EVENT_ID, 60000);
        return;
    }
    CActiveTaskArray& tasks = ActiveTasks();
    const auto id = static_cast<std::uint32_t>(wParam);
    const int index = tasks.findTaskIndex(id);
    if (index < 0)
        return;  // no task of that event: dropped
    CActiveTask* task = tasks.GetAt(index);
    const int value = static_cast<int>(lParam);
    switch (message) {
    case TARNOC_MSG_TASK_STAGE: {
        const int stage = static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xffff);
        const int code = static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xffff);
        if (stage == task->stage)
            break;
        task->changed = 1;
        task->stage = stage;
        if (stage == 5) {
            CEventInfo& event = *task->event;
            event.RecordOutcome(static_cast<unsigned>(code));
            task->state = TASK_DONE;
            if (event.type == CEventInfo::typeAnalyzeLogs)
                event.missingLogs = ReadFailureList();
            delete task;
        }
        break;
    }
    case TARNOC_MSG_FILES_DONE:
        if (task->filesDone != value) {
            task->changed = 1;
            task->filesDone = value;
        }
        break;
    case TARNOC_MSG_FILES_LEFT:
        if (task->filesLeft != value) {
            task->changed = 1;
            task->filesLeft = value;
        }
        break;
    case TARNOC_MSG_LOG_FILE:
        if (task->logFileNumber != value) {
            task->changed = 1;
            task->logFileNumber = value;
            task->bytesDone = 0;
            task->bytesTotal = 0;
            task->logFileName = logFileName ? logFileName(*task->event, value) : std::to_string(value);
        }
        break;
    case TARNOC_MSG_BYTES_DONE:
        if (task->bytesDone != value) {
            task->changed = 1;
            task->bytesDone = value;
        }
        break;
    case TARNOC_MSG_BYTES_TOTAL:
        if (task->bytesTotal != value) {
            task->bytesDone = 0;
            task->bytesTotal = value;
        }
        break;
    case TARNOC_MSG_DOCS_LOGIN_FAILED:
        AppendEventLog(id, FormatEventTime(MonitorNow()) + ",Failed to login to DOCS.");
        break;
    default: break;
    }
}

}  // namespace kirva::monitor
