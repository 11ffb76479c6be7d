// The monitor window's side of its scans: the adaptor objects the site
// analysis and comparison tasks hold, the sink of the adaptor's events, the
// completion of a site analysis (reports, site map, the scanner given back),
// the progress of a scan, the end of the engine a scan started, and the edit
// of a site's scan settings in the scan-parameters sheet. Everything but the
// engine's end and the site map's copy runs on the window's thread.
#pragma once

#include "desktop/ScanParamsEditing.h"
#include "desktop/ScannerPort.h"
#include "monitor/core/ActiveTasks.h"
#include "monitor/core/MonitorLoop.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class CStartupParms2;

namespace kirva::monitor {

class TarnocController;
class ScanControl;

inline constexpr unsigned TARNOC_MSG_SITE_EXPANSION_COMPLETE = 1133;
inline constexpr unsigned TARNOC_MSG_CHECKING_NEW_LINK = 1135;
// A background step of a scan (the engine's end, the site map's copy) is over;
// wParam is its ticket.
inline constexpr unsigned TARNOC_MSG_SCAN_WORK_DONE = 1190;

// The programs' file names as the events and the other programs know them,
// and the names they have in this build.
struct ProgramFileName
{
    const char* knownAs;
    const char* fileName;
};
inline constexpr ProgramFileName kProgramFileNames[] = {
    {"KIRVAVantrel701.exe", "KIRVAVantrel701"},
    {"KIRVAScanTask_vt.exe", "KirvaScanTask"},
};
// This build's name of the program (the name itself when the table has none).
std::string BuildProgramName(const std::string& knownAs);

// Copies a site map over `target`: free space checked first, the bytes
// cloned or copied in the kernel into a temporary name beside the target,
// flushed, then renamed over it. False (the target unchanged) on failure.
bool CopySiteMapFile(const std::string& source, const std::string& target);

// True when the text ends in ".xkvt" exactly (letter case counts).
bool EndsWithSiteMapExtension(const std::string& text);

// What the monitor's sink receives from the adaptor, on the window's thread.
class CScanEventSink final : public desktop::IScannerEvents
{
public:
    explicit CScanEventSink(ScanControl& control) : m_control(control) {}
    HRESULT SentSubscriberEvent(long window, UINT message, const wchar_t* description, desktop::LPARAM lParam2) override;
    HRESULT SentProgressDetails(const wchar_t* text) override;

private:
    ScanControl& m_control;
};

// The adaptor object a scan task holds while its scan runs.
class CScanHolder
{
public:
    virtual ~CScanHolder() = default;
    // The sink outlives the connection that calls it.
    std::unique_ptr<CScanEventSink> sink;
    std::unique_ptr<desktop::IScannerConnection> scanner;
    DWORD cookie = 0;
    bool advised = false;
    // The engine process this adaptor started (0: none, or one that served
    // before the adaptor was made, which is not the monitor's to end).
    pid_t engine = 0;
    // The engine reported the site expansion complete.
    bool scanEnded = false;
    // The window's scan lock, taken when the event was admitted.
    bool lockHeld = true;
};

// What giving back an adaptor object leaves to do.
struct ScannerRelease
{
    pid_t engine = 0;
    ULONG lastCount = 0;  // the adaptor's references left after the last release
};

class ScanControl
{
public:
    // Plugs the scan tasks into the task array and the window's messages.
    ScanControl(TarnocController& window, MonitorLoop& loop);
    ~ScanControl();
    ScanControl(const ScanControl&) = delete;
    ScanControl& operator=(const ScanControl&) = delete;

    // The window's messages that belong to scans; false for any other.
    bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Hands the engine's waiting events to the sinks (each status tick).
    void DeliverScanEvents();

    void OnCheckingNewLink(std::intptr_t lParam);
    void OnSiteExpansionComplete();
    // The HTML report set of the task's scan; the home page written in `reportPath`.
    bool GenerateHtmlReport(CActiveTask& task, const CStartupParms2& settings, std::string& reportPath);
    // Shuts the task's scanner down, then copies the site map off the
    // window's thread once the engine has ended; `done` runs on the window's
    // thread with true when the map was copied.
    void SaveSiteMapAs(CActiveTask* task, const std::string& source, const std::string& target,
                       std::function<void(bool)> done);
    ScannerRelease ShutDownScanner(CActiveTask& task);
    // Waits for the engine a scan started to end by itself (unless skipped),
    // then ends it: SIGTERM, then SIGKILL. Only that process, and only while
    // it still runs the engine's program. Blocks: call it off the window's thread.
    bool KillLeftoverScanners(pid_t engine, bool waitSkipped) const;
    // The site's settings edited in the scan-parameters sheet; true when accepted.
    bool EditStartupParms(CStartupParms2& settings);

    // For the tasks.
    bool CreateScanner(CScanHolder& holder);
    bool AdviseSink(CScanHolder& holder);
    HRESULT Subscribe(CScanHolder& holder);
    // Unsubscribes, stops a scan that has not reported its end (when asked),
    // releases the adaptor object and, when asked, the scan lock.
    ScannerRelease GiveBack(CActiveTask& task, CScanHolder& holder, bool stopScan, bool releaseLock);
    // The engine's end and then `then` off the window's thread; `done` on it.
    void EndEngineThen(std::uint32_t eventId, ScannerRelease release, std::function<bool()> then,
                       std::function<void(bool)> done);
    // The scan-task id becomes -1 once no background step of the event is left.
    void ReleaseScanTaskId(std::uint32_t eventId);
    // The end of a task's run: the adaptor object, its engine, the scan lock
    // and the scan-task id go back.
    void EndScanTask(CActiveTask& task, CScanHolder& holder, bool stopScan);
    // A task still scanning when deleted (time limit, Stop, exit).
    void StopRunningScan(CActiveTask& task);
    void SetStatus(const std::string& text);
    void RestartStatusTimer();
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    std::string ReportTemplates() const;

    // Waits for the background steps; their ends are posted to the loop.
    void WaitForBackground();
    bool BackgroundPending() const;

    // Ports; tests put their own in.
    desktop::IScannerFactory* scanners;
    desktop::IXprmFactory* editors;
    std::function<pid_t()> engineProcess;  // the engine serving this user now, or -1
    long windowHandle = 1;                 // the window the adaptor is told about
    std::chrono::milliseconds engineExitWait{20000};
    std::chrono::milliseconds engineGrace{3000};
    std::string htmlTemplates;             // empty: the installed report templates
    // Each status line shown (the window repaints its status bar).
    std::function<void(const std::string&)> onStatus;

private:
    struct Job
    {
        std::uint32_t eventId;
        std::function<void(bool)> done;
        std::thread worker;
        bool ok = false;
        bool finished = false;
    };
    void JobDone(unsigned ticket);

    TarnocController& m_window;
    MonitorLoop& m_loop;
    std::unique_ptr<desktop::IScannerFactory> m_ownScanners;
    std::unique_ptr<desktop::IXprmFactory> m_ownEditors;
    mutable std::mutex m_jobsLock;
    std::map<unsigned, std::unique_ptr<Job>> m_jobs;
    unsigned m_nextTicket = 0;
    std::map<std::uint32_t, int> m_busy;
    std::set<std::uint32_t> m_releaseWanted;
};

// The holder of a task, or null for tasks without an adaptor object.
CScanHolder* HolderOf(CActiveTask& task);

}  // namespace kirva::monitor
