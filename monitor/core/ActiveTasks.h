// The monitor's running work: one active task per run of an event, the
// process-wide array that admits events, serialises scans behind the scan
// lock, holds events back for a dial-up connection and deletes tasks that
// ended or ran over their time limit. Everything but the check workers and
// the dial-up worker runs on the window's thread.
#pragma once

#include "monitor/core/EventInfo.h"
#include "platform/kernel/CommandLine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kirva::monitor {

class CActiveTask;
class CActiveTaskArray;

enum TaskState { TASK_WAITING = 0, TASK_RUNNING = 1, TASK_STOPPING = 2, TASK_DONE = 3, TASK_NOTIFYING = 4 };

// The rows of the main window's event list, as the tasks see them.
class CEventListCtrl
{
public:
    virtual ~CEventListCtrl() = default;
    // The row of the event with that name, or -1.
    virtual int FindRow(const std::string& name) const = 0;
    virtual void SetCellText(int row, int column, const std::string& text) = 0;
    virtual int GetImage(int /*row*/) const { return 0; }
    virtual void SetImage(int /*row*/, int /*image*/) {}
};

// The failure sound: an alias of the user's sound scheme played without waiting.
class SoundPort
{
public:
    virtual ~SoundPort() = default;
    virtual void PlayAlias(const std::string& alias) = 0;
};

// Plays the scheme's file of the alias with paplay or aplay when either is
// installed; nothing otherwise.
class SystemSound final : public SoundPort
{
public:
    void PlayAlias(const std::string& alias) override;
    // The sound file of an alias in the user's scheme ("" for none).
    std::function<std::string(const std::string&)> fileOf;
};

// Where a dial-up session is started and ended.
class DialupSessionPort
{
public:
    virtual ~DialupSessionPort() = default;
    // Starts the connection attempt for the pseudo-event (a task of run
    // kind 1 that ends with flushPending).
    virtual void StartSession(CActiveTaskArray& tasks, CEventInfo& pseudoEvent) = 0;
    virtual void HangUp() = 0;
};

// What the tasks need of the rest of the monitor; an empty member does the
// monitor's own part or nothing.
struct TaskPorts
{
    std::function<void(const CEventInfo&)> sendMail;                          // empty: SendEventNotification
    SoundPort* sound = nullptr;                                               // null: no sound
    std::function<void(std::chrono::milliseconds)> sleep;                     // empty: a real pause
    std::function<CActiveTask*(CEventInfo&, CEventListCtrl*)> scanTasks;      // types 2 and 3
    DialupSessionPort* dialup = nullptr;
    std::function<bool()> tryScanLock;   // the window's "KIRVAMasterMonitorMutex" without waiting
    std::function<void()> releaseScanLock;
    std::function<void()> scheduleNext;  // the window's ScheduleNextEvent
    std::function<void()> saveTasks;     // the window's SaveTasks
    std::function<void(CActiveTask&)> shutDownScanner;
};

class CActiveTaskArray
{
public:
    CActiveTaskArray() = default;
    // Destroys the pseudo-event, then the remaining tasks from the last.
    ~CActiveTaskArray();
    CActiveTaskArray(const CActiveTaskArray&) = delete;
    CActiveTaskArray& operator=(const CActiveTaskArray&) = delete;

    CActiveTask* activate(CEventInfo& event, CEventListCtrl* list);
    void activateOrQueue(CEventInfo& event, CEventListCtrl* list);
    void queueForDialup(CEventInfo& event);
    void addDialupRef();
    void releaseDialupRef();
    void startDialupSession();
    // The dial-up worker's report; the events are activated or dropped on the
    // window's thread at its next status tick (deliverPending).
    void flushPending(bool connected);
    void deliverPending();
    void setConnected(bool connected);
    bool connected() const;
    int dialupRefs() const;
    bool isWaitingForDialup(std::uint32_t id) const;
    CEventInfo* dialupEvent() const { return m_dialupEvent.get(); }

    int findTaskIndex(std::uint32_t id) const;
    int removeTask(CActiveTask* task);
    void append(CActiveTask* task) { m_tasks.push_back(task); }
    void setScanTaskID(int id) { m_scanTaskId = id; }
    int getScanTaskID() const { return m_scanTaskId; }
    int GetSize() const { return static_cast<int>(m_tasks.size()); }
    // Throws std::out_of_range outside the array.
    CActiveTask* GetAt(int index) const { return m_tasks.at(static_cast<std::size_t>(index)); }

    // Rules of an admission: no run of the event alive, and for a scan or a
    // comparison no scan task and the scan lock taken without waiting.
    bool mayStart(CEventInfo& event, bool* lockRefused = nullptr);
    // Admission of an event that follows a finished task.
    void admitFollower(CEventInfo& event, CEventListCtrl* list);
    // Puts a refused event back by 60 seconds and marks its row " - In Queue".
    void postpone(CEventInfo& event, CEventListCtrl* list);

    TaskPorts ports;
    std::atomic<bool> applicationClosing{false};

private:
    std::vector<CActiveTask*> m_tasks;
    mutable std::mutex m_queueLock;
    std::vector<CEventInfo*> m_waiting;
    struct Handed
    {
        std::vector<CEventInfo*> events;
        bool connected;
    };
    std::vector<Handed> m_handed;  // under the queue lock
    mutable std::mutex m_referenceLock;
    int m_dialupRefs = 0;
    std::unique_ptr<CEventInfo> m_dialupEvent;
    mutable std::mutex m_connectionLock;
    int m_connected = 0;
    int m_scanTaskId = -1;
};

// The process-wide array.
CActiveTaskArray& ActiveTasks();
// Deletes every task that ended or ran over its time limit.
void reapTasks();
// Whether two events have the same contents (the position traced on a refusal).
bool SameContents(const CEventInfo& a, const CEventInfo& b);

class CActiveTask
{
public:
    CActiveTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list);
    virtual ~CActiveTask();
    CActiveTask(const CActiveTask&) = delete;
    CActiveTask& operator=(const CActiveTask&) = delete;

    virtual bool IsRunning() = 0;
    bool isTimedOut() const;
    static void writeTaskStatus(const std::string& file, const std::string& reason);
    void playFailureSound();
    void notifyByMail();

    CEventListCtrl* listCtrl;
    int runKind;
    int releaseFlag;
    std::atomic<int> changed{0};
    std::atomic<int> state{TASK_WAITING};
    CEventInfo* event;
    std::uint32_t eventId;
    // Progress, written by the window's message handlers.
    std::atomic<int> stage{0};
    std::atomic<int> logFileNumber{-1};
    std::atomic<int> filesDone{0};
    std::atomic<int> filesLeft{0};
    std::atomic<int> bytesDone{0};
    std::atomic<int> bytesTotal{0};
    std::string logFileName;
    std::atomic<int> stage2{0};
    std::atomic<int> filesDone2{0};
    std::atomic<int> filesLeft2{0};

protected:
    CActiveTaskArray& m_array;
};

// Work on a worker thread. A worker is never ended from outside: a stop that
// outlasts the waits abandons it, cancels its transfer and leaves it the
// shared state it still uses.
class CThreadedTask : public CActiveTask
{
public:
    CThreadedTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list);
    ~CThreadedTask() override;
    bool IsRunning() override { return state != TASK_DONE; }
    // Workers of every threaded task still running in the process.
    static int LiveWorkers();

protected:
    struct Shared
    {
        std::mutex lock;
        std::atomic<int> state{TASK_WAITING};
        std::atomic<bool> cancel{false};
        bool abandoned = false;  // under lock: the task and its event are gone
    };
    // Starts the worker; it keeps `shared` alive until it returns.
    void startWorker(std::function<void(const std::shared_ptr<Shared>&)> work);
    void syncState() { state = m_shared->state.load(); }
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_worker;

};

class CCheckAliveTask final : public CThreadedTask
{
public:
    CCheckAliveTask(CEventInfo& event, CEventListCtrl* list);
    bool IsRunning() override;
};

class CSendMailTask final : public CThreadedTask
{
public:
    CSendMailTask(CEventInfo& event, CEventListCtrl* list);
};

class CProcessTask : public CActiveTask
{
public:
    CProcessTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list);
    ~CProcessTask() override;
    bool IsRunning() override;
    // Starts the program of the command line: the first word (quoted or not)
    // is the program, the rest its arguments; no shell reads it.
    bool launch(const std::string& commandLine);
    pid_t processId() const { return m_pid; }

protected:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

class CLaunchAppTask final : public CProcessTask
{
public:
    CLaunchAppTask(CEventInfo& event, CEventListCtrl* list);
};

// "\"%s\" %s", or "\"%s\"" without arguments.
std::string LaunchCommandLine(const CLaunchCommand& command);
using kernel::SplitCommandLine;

}  // namespace kirva::monitor
