// The threaded, mail and process tasks.
#include "monitor/core/ActiveTasks.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MailNotify.h"
#include "monitor/core/Schedule.h"
#include "monitor/core/ServerCheck.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace kirva::monitor {

namespace {

std::atomic<int> g_liveWorkers{0};

void Pause(CActiveTaskArray& tasks, std::chrono::milliseconds wait)
{
    if (tasks.ports.sleep)
        tasks.ports.sleep(wait);
    else
        std::this_thread::sleep_for(wait);
}

// Runs the program of the words without a shell; 0 or the error number.
int Spawn(const std::vector<std::string>& words, pid_t& pid)
{
    if (words.empty() || words[0].empty())
        return ENOENT;
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

bool IsOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string file = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void SystemSound::PlayAlias(const std::string& alias)
{
    const std::string file = fileOf ? fileOf(alias) : std::string();
    if (file.empty())
        return;
    for (const char* player : {"paplay", "aplay"}) {
        if (!IsOnPath(player))
            continue;
        pid_t pid = -1;
        if (Spawn({player, file}, pid) == 0)
            std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return;
    }
}

std::string LaunchCommandLine(const CLaunchCommand& command)
{
    if (command.arguments.empty())
        return "\"" + command.programPath + "\"";
    return "\"" + command.programPath + "\" " + command.arguments;
}

// Threaded tasks.

CThreadedTask::CThreadedTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list)
    : CActiveTask(event, runKind, releaseFlag, list)
{
}

int CThreadedTask::LiveWorkers() { return g_liveWorkers.load(); }

void CThreadedTask::startWorker(std::function<void(const std::shared_ptr<Shared>&)> work)
{
    ++g_liveWorkers;
    try {
        m_worker = std::thread([shared = m_shared, work = std::move(work)] {
            work(shared);
            --g_liveWorkers;
        });
    } catch (...) {
        --g_liveWorkers;
        m_shared->state = TASK_DONE;
        throw;
    }
}

CThreadedTask::~CThreadedTask()
{
    CKirvaRunTime::Trace(0x40, L"~CThreadedTask()");
    m_array.removeTask(this);
    if (m_shared->state != TASK_DONE) {
        {
            std::lock_guard lock(m_shared->lock);
            if (m_shared->state != TASK_DONE)
                m_shared->state = TASK_STOPPING;
        }
        CKirvaRunTime::Trace(0x1, L"Task %lx still running. ", static_cast<unsigned long>(eventId));
        for (int i = 0; i < 10; ++i) {
            if (m_shared->state == TASK_DONE)
                break;
            CKirvaRunTime::Trace(0x1, L"...Waiting");
            Pause(m_array, std::chrono::milliseconds(500));
        }
        CKirvaRunTime::Trace(0x1, L"\n");
    }
    bool abandoned = false;
    {
        std::lock_guard lock(m_shared->lock);
        if (m_shared->state != TASK_DONE) {
            // From here the worker touches nothing but the shared state, and
            // its transfer ends at its next progress report.
            m_shared->abandoned = true;
            m_shared->cancel = true;
            abandoned = true;
        }
    }
    if (abandoned) {
        if (m_worker.joinable())
            m_worker.detach();
        event->lastResult = isTimedOut() ? 3 : 2;
        CKirvaRunTime::Trace(0x1, L"Killing task %lx\n", static_cast<unsigned long>(eventId));
    } else if (m_worker.joinable()) {
        m_worker.join();
    }
    if (state != TASK_NOTIFYING)
        state = m_shared->state.load();
    if (runKind == 0) {
        playFailureSound();
        notifyByMail();
    }
}

CCheckAliveTask::CCheckAliveTask(CEventInfo& event, CEventListCtrl* list) : CThreadedTask(event, 0, 1, list)
{
    CKirvaRunTime::Trace(0x1, L"*** Check alive state ***\n");
    CEventInfo* target = &event;
    startWorker([target, url = event.site.site](const std::shared_ptr<Shared>& shared) {
        {
            std::lock_guard lock(shared->lock);
            if (shared->state != TASK_WAITING) {
                shared->state = TASK_DONE;
                return;
            }
            shared->state = TASK_RUNNING;
        }
        const bool alive = CheckServerResponse(url, &shared->cancel);
        std::lock_guard lock(shared->lock);
        if (!shared->abandoned && shared->state == TASK_RUNNING) {
            std::lock_guard eventLock(target->lock);
            if (alive) {
                ++target->successes;
            } else {
                ++target->warnings;
                target->alert = 1;
            }
            target->previousResult = target->lastResult;
            target->lastResult = alive ? 0 : 1;
        } else {
            CKirvaRunTime::Trace(0x1, L"Task stopped\n");
        }
        shared->state = TASK_DONE;
    });
}

bool CCheckAliveTask::IsRunning()
{
    const int now = m_shared->state.load();
    if (state != TASK_NOTIFYING)
        state = now;
    return now != TASK_DONE;
}

CSendMailTask::CSendMailTask(CEventInfo& event, CEventListCtrl* list) : CThreadedTask(event, 2, 1, list)
{
    CKirvaRunTime::Trace(0x1, L"*** Send Mail ***\n");
    // A status tick during the mail must not end the event's task for its time limit.
    const int stopIfLonger = event.stopIfLonger;
    event.stopIfLonger = 0;
    if (m_array.ports.sendMail)
        m_array.ports.sendMail(event);
    else
        SendEventNotification(event);
    event.stopIfLonger = stopIfLonger;
    event.unsubscribed = 0;
    m_shared->state = TASK_DONE;
    state = TASK_DONE;
}

// Process tasks.

CProcessTask::CProcessTask(CEventInfo& event, int runKind, int releaseFlag, CEventListCtrl* list)
    : CActiveTask(event, runKind, releaseFlag, list)
{
}

bool CProcessTask::IsRunning()
{
    if (state == TASK_WAITING)
        return true;
    if (state != TASK_RUNNING || m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
    if (got == 0)
        return true;
    if (got != m_pid)
        return false;
    m_reaped = true;
    const unsigned code = WIFEXITED(status) ? static_cast<unsigned>(WEXITSTATUS(status))
                                            : 128u + static_cast<unsigned>(WTERMSIG(status));
    if (runKind == 0)
        event->RecordOutcome(code);
    state = TASK_DONE;
    return false;
}

bool CProcessTask::launch(const std::string& commandLine)
{
    pid_t pid = -1;
    const int error = Spawn(SplitCommandLine(commandLine), pid);
    const bool started = error == 0;
    if (started) {
        m_pid = pid;
        state = TASK_RUNNING;
    } else {
        state = TASK_DONE;
    }
    if (event->type != CEventInfo::typeLaunch) {
        if (!started) {
            char text[160];
            std::snprintf(text, sizeof text, "%s,Unable to spawn process. Error code is %lx, ",
                          FormatEventTime(MonitorNow()).c_str(), static_cast<unsigned long>(error));
            AppendEventLog(eventId, text);
            event->previousResult = event->lastResult;
            event->lastResult = 7;
        }
        return started;
    }
    if (started) {
        event->lastResult = 0;
        ++event->successes;
        state = TASK_DONE;
    } else {
        event->lastResult = 14;
        ++event->failures;
        event->alert = 1;
    }
    return started;
}

CProcessTask::~CProcessTask()
{
    CKirvaRunTime::Trace(0x40, L"~CProcessTask()");
    m_array.removeTask(this);
    if (IsRunning() || stage == 5) {
        if ((event->type == CEventInfo::typeAnalyzeSite || event->type == CEventInfo::typeCompareSites) &&
            m_array.ports.shutDownScanner)
            m_array.ports.shutDownScanner(*this);
        const int result = event->lastResult;
        if (stage != 5 && result != 8 && result != 9 && result != 12 && result != 14)
            event->lastResult = isTimedOut() ? 3 : 2;
        Pause(m_array, std::chrono::milliseconds(1000));
        event->DeleteTempFiles();
    }
    // A program the task does not wait for is still reaped when it ends.
    if (m_pid > 0 && !m_reaped)
        std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); }).detach();
    playFailureSound();
    notifyByMail();
    CKirvaRunTime::Trace(0x1, L"Task %lx terminated\n", static_cast<unsigned long>(eventId));
}

CLaunchAppTask::CLaunchAppTask(CEventInfo& event, CEventListCtrl* list) : CProcessTask(event, 0, 1, list)
{
    CKirvaRunTime::Trace(0x1, L"*** Launching Application ***\n");
    event.previousResult = event.lastResult;
    launch(LaunchCommandLine(event.launchCommand));
}

}  // namespace kirva::monitor
