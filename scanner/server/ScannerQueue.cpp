#include "scanner/server/ScannerQueue.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Event.h"
#include "scanner/server/EngineStatics.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr DWORD kQueueCategory = 0x10;
constexpr DWORD kShutdownCategory = 0x200;

void EndProcess(int exitCode)
{
    static constexpr char kWhy[] =
        "KirvaScanTask: the server did not end within 10 seconds of its last engine object; ending it\n";
    [[maybe_unused]] auto n = ::write(2, kWhy, sizeof kWhy - 1);
    ::_exit(exitCode);
}

struct QueueState
{
    TMutex mutex{L"KIRVAScannerMutex"};
    std::vector<DWORD> ids;
    std::atomic<DWORD> first{0};
    std::shared_ptr<kirva::kernel::Event> allDone;
    std::shared_ptr<kirva::kernel::Event> normalShutdown;
    std::unique_ptr<TThread> monitor;
    std::atomic<DWORD> graceMs{10000};
    std::atomic<CScannerQueue::ProcessExit> exit{&EndProcess};
};
// Created when the process starts; never destroyed, the monitor may outlive main.
QueueState& State()
{
    // The log is running before the mutex is made, so its creation is traced.
    static QueueState* state = (engine_statics::StartEngineRunTime(), new QueueState);
    return *state;
}
[[maybe_unused]] const QueueState& g_createdAtStart = State();

class QueueLock
{
public:
    QueueLock() { State().mutex.lock(INFINITE); }
    ~QueueLock() { State().mutex.unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
};

DWORD ShutdownMonitor(void*)
{
    auto& s = State();
    std::shared_ptr<kirva::kernel::Event> allDone, normalShutdown;
    {
        QueueLock lock;
        allDone = s.allDone;
        normalShutdown = s.normalShutdown;
    }
    for (;;) {
        allDone->Wait(INFINITE);
        CKirvaRunTime::Trace(kShutdownCategory, L"app_all_done_ event received, waiting 10 seconds before shutting down");
        const bool normal = normalShutdown->Wait(s.graceMs) == WAIT_OBJECT_0;
        QueueLock lock;
        if (normal) {
            CKirvaRunTime::Trace(kShutdownCategory, L"Application shutting down normally.");
        } else if (!s.ids.empty()) {
            // A client came back during the grace time: its engine object lives on.
            continue;
        } else {
            CKirvaRunTime::Warning(kShutdownCategory,
                                   L"Application failed to shutdown within 10 seconds\nForcefully shutting down.");
            s.exit.load()(2);
        }
        s.allDone.reset();
        s.normalShutdown.reset();
        return 0;
    }
}

}  // namespace

void CScannerQueue::queue(DWORD id)
{
    auto& s = State();
    QueueLock lock;
    CKirvaRunTime::Trace(kQueueCategory, L"Queuing id %u", id);
    s.ids.push_back(id);
    s.first = s.ids.front();
    if (s.ids.size() != 1 || s.allDone)
        return;
    s.allDone = std::make_shared<kirva::kernel::Event>(false);
    s.normalShutdown = std::make_shared<kirva::kernel::Event>(false);
    s.monitor = std::make_unique<TThread>(&ShutdownMonitor, nullptr);
    if (!s.monitor->start()) {
        s.allDone.reset();
        s.normalShutdown.reset();
        CKirvaRunTime::Error(L"Failed to launch shutdown monitoring thread:\n%s", CKirvaRunTime::ErrorText(errno));
        return;
    }
    CKirvaRunTime::Trace(kShutdownCategory, L"Launching shutdown monitoring thread %u (0x%x)",
                         s.monitor->threadId(), s.monitor->threadId());
}

void CScannerQueue::unqueue(DWORD id)
{
    auto& s = State();
    QueueLock lock;
    CKirvaRunTime::Trace(kQueueCategory, L"Un-Queuing id %u", id);
    std::erase(s.ids, id);
    s.first = s.ids.empty() ? 0 : s.ids.front();
    if (!s.ids.empty())
        return;
    if (s.allDone) {
        CKirvaRunTime::Trace(kShutdownCategory, L"Setting shutdown monitoring app_all_done_ event.");
        s.allDone->Set();
    } else {
        CKirvaRunTime::Error(L"Setting app_all_done_ event with uninitialized event HANDLE");
    }
}

bool CScannerQueue::isFirst(DWORD id)
{
    auto& s = State();
    QueueLock lock;
    return !s.ids.empty() && s.ids.front() == id;
}

DWORD CScannerQueue::firstId() { return State().first; }

void CScannerQueue::do_normal_shutdown_()
{
    auto& s = State();
    QueueLock lock;
    if (s.normalShutdown) {
        CKirvaRunTime::Trace(kShutdownCategory, L"CScannerQueue::do_normal_shutdown_()");
        s.normalShutdown->Set();
    } else {
        CKirvaRunTime::Warning(kShutdownCategory, L"Calling doNormalShutDown with uninitialized event HANDLE");
    }
}

void CScannerQueue::setWatchdog(DWORD graceMs, ProcessExit exit)
{
    auto& s = State();
    s.graceMs = graceMs;
    s.exit = exit ? exit : &EndProcess;
}
