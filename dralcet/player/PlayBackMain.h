// The player's object `PlayBackMain`: it keeps a run's state and return code,
// starts the worker thread that runs everything else, forwards stops and URLs
// to it as thread messages and sends progress texts to the advised client.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/ThreadMessageQueue.h"
#include "dralcet/player/StepTable.h"
#include "scanner/PlayerInterfaces.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dralcet::playback {
class CMasterTargetIdTable;
}

namespace dralcet {

class CPlayBackMain;
struct DBReportInfo;

// The worker's thread messages (WM_USER + n).
enum PlayerMessage : UINT {
    WM_STARTBROWSER_MSG = 0x464,
    WM_DESTROYWINDOWCOLLECTION_MSG = 0x465,
    WM_WATCHINTERNETEXPLORER_MSG = 0x466,
    WM_EXITINTERNETEXPLORER_MSG = 0x467,
    WM_IECRASHED_MSG = 0x468,
    WM_UPDATE_INTERPRETERTHREADID = 0x469,
    WM_CLICK_MODAL_DIALOG = 0x46A,
    WM_SENDFEEDBACK_TO_CLIENT = 0x46B,
    WM_SETRESTART_AT_PACKAGELEVEL = 0x46C,
    WM_CURRENTSCRIPT_COMPLETE = 0x46D,
    WM_UPDATE_TARGET_IDTABLE = 0x46E,
    WM_STOPWATCHING_MSG = 0x46F,
    WM_SETMAXEXECUTIONTIME_MSG = 0x470,
    WM_FULLSTOP_MSG = 0x472,
    WM_INTERPRETERDONE_MSG = 0x473,
    WM_UPDATESCRIPTABLERETURNCODE = 0x474,
    WM_SETCOMPLETIONTEXT_MSG = 0x475,
    WM_ENDDIALOGWAIT_MSG = 0x476,
    WM_RETURNSINGLESCRIPTINFO_MSG = 0x477,
    WM_EXECUTENEXTSCRIPT_MSG = 0x478,
};

// One run's record, made by Start or RunScript and owned by the object.
// Events travel in a message's wParam or lParam as their address; the sender
// keeps them alive while it waits for them.
struct PlaybackThreadInfo
{
    std::wstring packageText;
    std::wstring logFileName;
    CPlayBackMain* playback = nullptr;
    DWORD workerThreadId = 0;
    DWORD watcherThreadId = 0;
    int startScriptNumber = 1;
    bool resume = false;
    std::atomic<bool>* crashFlag = nullptr;
    bool continuation = false;
    bool browserVisible = false;
    LONG taskId = 0;
    // The browser settings of the package, kept across browser restarts.
    BrowserSettings browser;
    // A database task's result record, kept across a continuation.
    std::shared_ptr<DBReportInfo> report;
    kirva::kernel::Event stopEvent{true};
    kirva::kernel::Event interpreterStopped{true};
    // Set by the worker when the engine names the next address.
    kirva::kernel::Event handOverContinue{false};
    // The worker's table of windows while it has one (the interpreter's steps
    // reach the windows and the capture buffers through it).
    std::atomic<playback::CMasterTargetIdTable*> table{nullptr};
};

// The interpreter thread's body (the package player). It runs on its own
// thread, talks to the worker only by thread messages and returns when the
// package ended or the stop event was set; the thread then sets the
// interpreter-stopped event.
using InterpreterPort = std::function<void(PlaybackThreadInfo& info)>;
// Null puts the built-in one back (RunInterpreter).
void SetInterpreterPort(InterpreterPort port);

// The waits of a run; tests shorten them.
struct PlayerWaits
{
    DWORD watcherStartMs = 60000;
    DWORD browserWatchMs = 60000;
    DWORD interpreterEndMs = 60000;
    DWORD postRetryMs = 2000;
    DWORD secondMs = 1000;  // one second of Stop's and the maximum execution time's counts
    DWORD replyMs = 60000;     // the interpreter's waits for the worker and the watcher
    DWORD scriptEndMs = 1000;  // the look at the stop event when a script ends
    DWORD navigationCycleMs = 1000;  // one look of the navigation wait at the browser's activity
    DWORD requestReportMs = 10000;   // the navigation wait's time for a request in flight, as for a call's answer
    DWORD watchCycleMs = 10000;  // one look of the browser watcher at the crash semaphore
    DWORD dialogLookMs = 1000;   // one of the 30 looks for an expected dialog
    DWORD sleepSliceMs = 250;    // a sleep step looks at the stop event and the crash flag this often
};
PlayerWaits& Waits();
// How the process ends when a stop timed out (exit code 1) or Terminate (3).
using ProcessExit = std::function<void(int code)>;
void SetProcessExit(ProcessExit exit);

// The folder of the engine's Corvisk result log: the "Template" value of the
// report options, else the per-user data folder's "Template".
std::wstring CorviskLogFolder();
// The per-user temporary folder of plain runs' logs, created when missing.
std::wstring PlayerTempFolder();

class CPlayBackMain final
    : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptable>, kirva::com::NoLateBinding<IPlayBackMain>,
                                   IConnectionPointContainer>
{
public:
    CPlayBackMain();
    ~CPlayBackMain() override;
    HRESULT FinalConstruct();

    HRESULT Start(const BSTR& script, LONG taskId, VARIANT_BOOL* ok) override;
    HRESULT Stop(LONG seconds, VARIANT_BOOL* ok) override;
    HRESULT Pause(VARIANT_BOOL* ok) override;
    HRESULT Resume(VARIANT_BOOL* ok) override;
    HRESULT GetResults(BSTR* results) override;
    HRESULT GetStatus(LONG* status) override;
    HRESULT GetReturnCode(LONG* code) override;
    HRESULT Terminate() override;
    HRESULT Detach() override;

    HRESULT RunScript(const BSTR& script, const BSTR& logFileName, LONG ieVisible) override;
    HRESULT RunScriptForUrl(const BSTR& url) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // For the worker thread.
    void PassInfoToHost(const std::wstring& text, int code);
    void SetReturnCode(LONG code);
    void SetStatus(LONG status) { m_status = status; }
    // A scanner-mode hand-over: what GetResults answers next.
    void HandOver(const std::wstring& text);
    std::atomic<bool>& crashFlag() { return m_crashFlag; }

private:
    HRESULT StartRun(std::shared_ptr<PlaybackThreadInfo> info, bool keepThreadId);
    void WriteStartFailure(const std::wstring& logFileName);

    std::atomic<LONG> m_status{1};
    std::atomic<LONG> m_returnCode{0};
    std::atomic<bool> m_crashFlag{false};
    std::thread m_worker;
    std::atomic<DWORD> m_workerThreadId{0};
    // Shared with the run's threads: an interpreter left behind after a stop
    // that timed out still has its record.
    std::shared_ptr<PlaybackThreadInfo> m_info;
    std::wstring m_logFileName;
    kirva::com::ConnectionPoint m_point{*this, IKIRVAScriptableSink::iid};
    // The server process lives while an object does.
    kirva::com::ModuleLockHolder m_moduleLock;
};

// The process-wide values of the server (one run at a time).
struct PlayerProcessState
{
    std::mutex lock;
    bool scannerMode = false;
    bool corviskMode = false;
    std::wstring currentLogName;
    std::wstring packageName;
    std::wstring nextUrl;
    std::wstring sessionVariables;  // of the package's metadata, for every element search
    std::wstring handedOver;  // the whole text of the last hand-over
    std::wstring pending;     // what of it GetResults has not answered yet
};
PlayerProcessState& ProcessState();

}  // namespace dralcet
