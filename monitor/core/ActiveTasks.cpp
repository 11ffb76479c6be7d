#include "monitor/core/ActiveTasks.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/DateTime.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kirva::monitor {

namespace {

int IndexOfName(const std::string& name)
{
    int index = 0;
    for (const auto& event : EventList()) {
        if (event.name == name)
            return index;
        ++index;
    }
    return -1;
}

int IndexOfContents(const CEventInfo& wanted)
{
    int index = 0;
    for (const auto& event : EventList()) {
        if (SameContents(event, wanted))
            return index;
        ++index;
    }
    return -1;
}

bool NeedsScanner(const CEventInfo& event)
{
    return event.type == CEventInfo::typeAnalyzeSite || event.type == CEventInfo::typeCompareSites;
}

}  // namespace

bool SameContents(const CEventInfo& a, const CEventInfo& b)
{
    return a.site.site == b.site.site && a.comparisonSite.site == b.comparisonSite.site && a.type == b.type &&
           a.scheduleKind == b.scheduleKind && a.scheduleTime == b.scheduleTime && a.intervalCount == b.intervalCount &&
           a.intervalUnit == b.intervalUnit && a.mailRule == b.mailRule && a.recipient == b.recipient &&
           a.alert == b.alert && a.useSmtp == b.useSmtp &&
           (!a.useSmtp || (a.smtpServer == b.smtpServer && a.sender == b.sender)) &&
           a.stopIfLonger == b.stopIfLonger && (!a.stopIfLonger || a.timeLimit == b.timeLimit) &&
           a.launchCommand == b.launchCommand && a.htmlReports == b.htmlReports &&
           (!a.htmlReports || (a.reportFolder == b.reportFolder && a.reportsUrl == b.reportsUrl &&
                               a.reportFolderCopy == b.reportFolderCopy)) &&
           a.weekDays == b.weekDays;
}

CActiveTaskArray& ActiveTasks()
{
    static CActiveTaskArray tasks;
    return tasks;
}

CActiveTaskArray::~CActiveTaskArray()
{
    // The tasks go first: the dial-up task still points at the pseudo-event.
    while (!m_tasks.empty())
        delete m_tasks.back();  // its destructor takes it off the array
    m_dialupEvent.reset();
}

CActiveTask* CActiveTaskArray::activate(CEventInfo& event, CEventListCtrl* list)
{
    CActiveTask* task = nullptr;
    try {
        switch (event.type) {
        case CEventInfo::typeCheckServer: task = new CCheckAliveTask(event, list); break;
        case CEventInfo::typeAnalyzeSite:
        case CEventInfo::typeCompareSites:
            if (ports.scanTasks)
                task = ports.scanTasks(event, list);
            break;
        case CEventInfo::typeLaunch: task = new CLaunchAppTask(event, list); break;
        default: break;
        }
    } catch (...) {
        CKirvaRunTime::Trace(0x1, L"CActiveTaskArray::activate--Exception Thrown");
        task = nullptr;
    }
    // The scan lock was taken when the event was admitted; without a task
    // nothing else would give it back.
    if (!task && NeedsScanner(event) && ports.releaseScanLock)
        ports.releaseScanLock();
    return task;
}

void CActiveTaskArray::activateOrQueue(CEventInfo& event, CEventListCtrl* list)
{
    if (Settings().useDialup)
        queueForDialup(event);
    else
        activate(event, list);
}

void CActiveTaskArray::queueForDialup(CEventInfo& event)
{
    bool activateNow = false;
    bool start = false;
    {
        std::lock_guard connection(m_connectionLock);
        {
            std::lock_guard reference(m_referenceLock);
            start = ++m_dialupRefs == 1 && Settings().useDialup;
        }
        if (m_connected) {
            activateNow = true;
        } else {
            std::lock_guard queue(m_queueLock);
            m_waiting.push_back(&event);
        }
    }
    // The session starts and the task is built outside the connection lock:
    // the dial-up worker sets the connected flag under it, and a task that
    // cannot be built gives its reference back, which takes it too.
    if (start)
        startDialupSession();
    if (activateNow && !activate(event, nullptr))
        releaseDialupRef();
}

void CActiveTaskArray::addDialupRef()
{
    bool start = false;
    {
        std::lock_guard reference(m_referenceLock);
        start = ++m_dialupRefs == 1 && Settings().useDialup;
    }
    if (start)
        startDialupSession();
}

void CActiveTaskArray::releaseDialupRef()
{
    bool hangUp = false;
    {
        std::lock_guard connection(m_connectionLock);
        std::lock_guard reference(m_referenceLock);
        if (m_dialupRefs > 0)
            --m_dialupRefs;
        hangUp = m_dialupRefs == 0;
        if (hangUp)
            m_connected = 0;
    }
    if (hangUp && ports.dialup)
        ports.dialup->HangUp();
}

void CActiveTaskArray::startDialupSession()
{
    CKirvaRunTime::Trace(0x1, L"Starting dialup session\n");
    if (!m_dialupEvent)
        m_dialupEvent = std::make_unique<CEventInfo>();
    if (findTaskIndex(m_dialupEvent->id) == -1 && ports.dialup)
        ports.dialup->StartSession(*this, *m_dialupEvent);
}

void CActiveTaskArray::flushPending(bool connected)
{
    std::lock_guard queue(m_queueLock);
    m_handed.push_back({std::move(m_waiting), connected});
    m_waiting.clear();
}

void CActiveTaskArray::deliverPending()
{
    std::vector<Handed> handed;
    {
        std::lock_guard queue(m_queueLock);
        handed.swap(m_handed);
    }
    for (auto& batch : handed)
        for (CEventInfo* event : batch.events) {
            if (batch.connected && activate(*event, nullptr))
                continue;
            if (!batch.connected) {
                event->WriteLogLine(5028);
                if (NeedsScanner(*event) && ports.releaseScanLock)
                    ports.releaseScanLock();
            }
            releaseDialupRef();
        }
}

void CActiveTaskArray::setConnected(bool connected)
{
    std::lock_guard connection(m_connectionLock);
    m_connected = connected ? 1 : 0;
}

bool CActiveTaskArray::connected() const
{
    std::lock_guard connection(m_connectionLock);
    return m_connected != 0;
}

int CActiveTaskArray::dialupRefs() const
{
    std::lock_guard reference(m_referenceLock);
    return m_dialupRefs;
}

bool CActiveTaskArray::isWaitingForDialup(std::uint32_t id) const
{
    std::lock_guard queue(m_queueLock);
    return std::any_of(m_waiting.begin(), m_waiting.end(), [id](const CEventInfo* e) { return e->id == id; });
}

int CActiveTaskArray::findTaskIndex(std::uint32_t id) const
{
    for (std::size_t i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i]->eventId == id)
            return static_cast<int>(i);
    return -1;
}

int CActiveTaskArray::removeTask(CActiveTask* task)
{
    const auto found = std::find(m_tasks.begin(), m_tasks.end(), task);
    if (found != m_tasks.end())
        m_tasks.erase(found);
    return GetSize();
}

bool CActiveTaskArray::mayStart(CEventInfo& event, bool* lockRefused)
{
    if (lockRefused)
        *lockRefused = false;
    if (findTaskIndex(event.id) != -1)
        return false;
    if (!NeedsScanner(event))
        return true;
    if (m_scanTaskId == -1) {
        if (!ports.tryScanLock || ports.tryScanLock())
            return true;
        if (lockRefused)
            *lockRefused = true;
    }
    return false;
}

void CActiveTaskArray::postpone(CEventInfo& event, CEventListCtrl* list)
{
    event.nextRun = MonitorNow() + 60;
    if (list) {
        const int row = list->FindRow(event.name);
        if (row >= 0) {
            std::string text;
            event.GetScheduleText(text);
            list->SetCellText(row, 3, text + " - In Queue");
        }
    }
    if (ports.scheduleNext)
        ports.scheduleNext();
}

void CActiveTaskArray::admitFollower(CEventInfo& event, CEventListCtrl* list)
{
    bool lockRefused = false;
    const bool alive = findTaskIndex(event.id) != -1;
    if (!alive && mayStart(event, &lockRefused)) {
        CKirvaRunTime::Trace(0x20, L"Running task %d (%s) at index %d", static_cast<int>(event.id), event.name,
                             IndexOfName(event.name));
        activateOrQueue(event, list);
        return;
    }
    if (!alive)
        CKirvaRunTime::Trace(0x20, L"Unsafe to launch scan (Scan task ID = %d)", m_scanTaskId);
    postpone(event, list);
    CKirvaRunTime::Trace(0x20,
                         L"Task %d (%s)(%d) not started because previous instance is still running or scanner "
                         L"already busy\nRescheduling to %u",
                         static_cast<int>(event.id), event.name, IndexOfContents(event),
                         static_cast<unsigned>(event.nextRun));
}

void reapTasks()
{
    CActiveTaskArray& tasks = ActiveTasks();
    tasks.deliverPending();
    for (bool deleted = true; deleted;) {
        deleted = false;
        for (int i = 0; i < tasks.GetSize(); ++i) {
            CActiveTask* task = tasks.GetAt(i);
            if (!task->IsRunning() || task->isTimedOut()) {
                delete task;  // its destructor takes it off the array
                deleted = true;
                break;
            }
        }
    }
}

CActiveTask::CActiveTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list)
    : listCtrl(list), runKind(runKind), releaseFlag(releaseFlag), event(&event), eventId(event.id),
      m_array(ActiveTasks())
{
    if (runKind == 0) {
        event.WriteLogLine(5015);
        event.lastStart = MonitorNow();
    }
    {
        std::lock_guard lock(event.lock);
        event.rowRefreshed = 0;
    }
    CKirvaRunTime::Trace(0x1, L"URL = %s\n", event.site.site);
    m_array.append(this);
}

CActiveTask::~CActiveTask()
{
    CKirvaRunTime::Trace(0x40, L"~CActiveTask()");
    m_array.removeTask(this);
    if (runKind == 0) {
        event->WriteLogLine(5016);
        event->lastEnd = MonitorNow();
    }
    {
        std::lock_guard lock(event->lock);
        event->rowRefreshed = 0;
    }
    if (m_array.ports.saveTasks)
        m_array.ports.saveTasks();
    event->unsubscribed = 0;
    event->inNewLinkHandler = 0;
    event->inExpansionHandler = 0;
    event->busy4 = 0;
    if (!m_array.applicationClosing && (runKind == 2 || (runKind == 0 && state != TASK_NOTIFYING))) {
        for (auto& other : EventList())
            if (other.scheduleKind == 4 && other.scheduleTime == static_cast<std::int64_t>(eventId))
                m_array.admitFollower(other, listCtrl);
    }
    if (releaseFlag)
        m_array.releaseDialupRef();
}

bool CActiveTask::isTimedOut() const
{
    return event->stopIfLonger && MonitorNow() - event->lastStart > event->timeLimit;
}

void CActiveTask::writeTaskStatus(const std::string& file, const std::string& reason)
{
    CStdStr date;
    FormatDbDate(date, MonitorNow());
    const std::string text =
        "Task Status: " + WideToAnsi(date) + "\r\n\tResult: Failed\r\n\tReason: " + reason;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

void CActiveTask::playFailureSound()
{
    if (event->lastResult != 1 || !Settings().playSound || !m_array.ports.sound)
        return;
    m_array.ports.sound->PlayAlias(Settings().playDefault ? ".Default" : "EventFailure");
}

void CActiveTask::notifyByMail()
{
    const int result = event->lastResult;
    if (result == 7 || result == 2 || result == 8 || result == 9)
        return;
    bool send = false;
    switch (event->mailRule) {
    case 3: send = true; break;
    case 2:
        send = result != event->previousResult || (result == 1 && event->resultSum != event->previousResultSum);
        break;
    case 1:
        for (int r : {1, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16})
            send = send || result == r;
        break;
    default: break;
    }
    if (!send)
        return;
    m_array.addDialupRef();
    new CSendMailTask(*event, nullptr);
    state = TASK_NOTIFYING;
}

}  // namespace kirva::monitor
