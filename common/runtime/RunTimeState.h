// Internal: the process-wide state of the run-time log, shared by the files
// that implement CKirvaRunTime (records, monitor, environment information).
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/RunTimeLogFile.h"
#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Mailslot.h"
#include "platform/kernel/NamedMutex.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

namespace kirva::runtime {

struct WindowsVersion
{
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
};

struct EventEntry
{
    CKirvaRunTime::EventHandler handler = nullptr;
    void* context = nullptr;
};

// Shared between the run-time object and its monitor thread, so a monitor that
// does not stop in time can be left behind without touching a deleted object.
struct MonitorThread
{
    kirva::kernel::Event stop{false};
    kirva::kernel::Event finished{true};
    std::thread thread;
};

struct RunTimeState
{
    // StartRuntime and StopRuntime run on any thread: the reference count
    // and the instance change under this lock.
    std::mutex lifeLock;
    std::atomic<CKirvaRunTime*> instance{nullptr};
    int refCount = 0;

    // Settings: plain words, read by every logging thread without a lock.
    std::atomic<int> outputMode{0};
    std::atomic<DWORD> warningsMask{0};
    std::atomic<DWORD> traceMask{0};
    std::atomic<bool> treatErrorAsWarning{false};
    std::atomic<bool> server{true};

    CStdStr runtimeKey;
    CStdStr modulePath;
    CStdStr moduleFileName;
    CStdStr moduleFolder;

    // Guarded by the run-time lock "CKirvaRunTime::cs_Maps".
    CStdStr moduleLabel;
    CStdStr processLabel = L"unnamed";
    std::map<DWORD, CStdStr> threadNames;
    std::atomic<std::uint64_t> threadNamesVersion{1};  // changed under the lock, read without it
    std::map<std::string, EventEntry> eventHandlers;

    // Guarded by logFileLock; the log file also by the file-log mutex between
    // processes. The two mutexes exist while the object does.
    std::mutex logFileLock;
    CRunTimeLogFile logFile;
    std::unique_ptr<kirva::kernel::NamedMutex> fileLogMutex;
    std::unique_ptr<kirva::kernel::NamedMutex> crashLogMutex;

    std::optional<WindowsVersion> windowsVersion;
    std::mutex computerLock;
    CStdStr computerName;

    std::atomic<DWORD> monitorPollMs{1000};
    std::atomic<DWORD> monitorStopTimeoutMs{5000};

    // Held shared while the test sink is called, so that replacing the sink
    // waits for the calls in flight on other threads.
    std::shared_mutex sinkLock;
    std::atomic<CKirvaRunTime::RecordSink> sink{nullptr};
    std::atomic<void*> sinkContext{nullptr};
};

RunTimeState& State();
TCriticalSection& MapsLock();

// Starts the monitor thread of the run time (when this process owns the
// mailslot) and stops it again.
void StartMonitor(CKirvaRunTime::Kernel& kernel);
void StopMonitor(std::shared_ptr<MonitorThread>& monitor);
// Reads the Windows version record a setting may supply.
void InitVersionInfo();

}  // namespace kirva::runtime

struct CKirvaRunTime::Kernel
{
    std::unique_ptr<kirva::kernel::Mailslot> mailslot;
    std::shared_ptr<kirva::runtime::MonitorThread> monitor;
};
