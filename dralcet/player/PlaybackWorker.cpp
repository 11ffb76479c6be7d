#include "dralcet/player/PlaybackWorker.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/BrowserWatcher.h"
#include "dralcet/player/DialogDetectorDrvr.h"
#include "dralcet/player/HelperLibraries.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"

#include <unistd.h>

namespace dralcet {
namespace {

using kirva::kernel::Event;
using kirva::kernel::MessageParam;
using kirva::kernel::PostThreadMessage;
using kirva::kernel::ThreadMessage;
using kirva::kernel::ThreadMessageQueue;

std::mutex& PortLock()
{
    static std::mutex lock;
    return lock;
}

InterpreterPort& Port()
{
    static InterpreterPort port;
    return port;
}

playback::CMasterTargetIdTable::BrowserStarter& Starter()
{
    static playback::CMasterTargetIdTable::BrowserStarter starter;
    return starter;
}

CaptureObserver& Observer()
{
    static CaptureObserver observer;
    return observer;
}

MessageObserver& Watching()
{
    static MessageObserver observer;
    return observer;
}

void Observe(bool watcher, const ThreadMessage& message)
{
    MessageObserver observer;
    {
        std::lock_guard guard(PortLock());
        observer = Watching();
    }
    if (observer)
        observer(watcher, message);
}

std::wstring CurrentLogName()
{
    std::lock_guard guard(ProcessState().lock);
    return ProcessState().currentLogName;
}

Event* EventOf(MessageParam param) { return reinterpret_cast<Event*>(param); }
void SetIf(MessageParam param)
{
    if (Event* e = EventOf(param))
        e->Set();
}

class Worker
{
public:
    explicit Worker(std::shared_ptr<PlaybackThreadInfo> info) : m_shared(std::move(info)), m_info(*m_shared) {}
    DWORD Run(std::promise<DWORD>* id);

private:
    bool LaunchThreads();
    void JoinThreads();
    void Drain(kirva::kernel::DatagramMailslot& slot, std::string& into);
    // Both mailslots, into the table's buffers.
    void DrainAll();
    // True when the worker ends.
    bool Handle(ThreadMessage& message);
    void StartBrowser(MessageParam doneEvent);
    void DestroyWindowCollection(MessageParam doneEvent);
    void DestroyTable();
    void BrowserUnavailable();
    void Retry();
    bool FullStop(MessageParam seconds);
    void TimerHandler(MessageParam timerId);
    void Notify();
    // The browser's end that the player makes itself is no crash.
    void ReleaseTrap()
    {
        ReleaseBrowser(m_browserPid);
        m_browserPid = 0;
    }
    void ClickModalDialog(ThreadMessage& message);
    bool PostWatch();
    bool ScannerMode() const
    {
        std::lock_guard guard(ProcessState().lock);
        return ProcessState().scannerMode;
    }

    std::shared_ptr<PlaybackThreadInfo> m_shared;
    PlaybackThreadInfo& m_info;
    ThreadMessageQueue* m_queue = nullptr;
    int m_scriptCounter = 1;
    int m_attempts = 1;
    bool m_restartAtPackageLevel = false;
    std::wstring m_completionText;
    MessageParam m_timer = 0;
    Event* m_continueEvent = nullptr;
    std::thread m_watcher;
    std::thread m_interpreter;
    CaptureBuffers m_capture;
    bool m_objectGone = false;
    std::unique_ptr<playback::CMasterTargetIdTable> m_table;
    std::unique_ptr<kirva::kernel::DatagramMailslot> m_pilfer;
    std::unique_ptr<kirva::kernel::DatagramMailslot> m_reqResp;
    // No browser could be started: the run ends once the interpreter stopped.
    bool m_browserFailed = false;
    CDialogDetectorDrvr m_dialogs;
    // Dialog detection could not be set up: the first browser's log says so.
    bool m_dialogNotice = false;
    int m_browserPid = 0;
};

bool Worker::LaunchThreads()
{
    Event started(false);
    DWORD watcherId = 0;
    try {
        m_watcher = std::thread(RunBrowserWatcher, WatcherStart{&started, &watcherId, m_info.crashFlag});
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"Unable to launch the IE Watcher thread!");
        return false;
    }
    if (started.Wait(Waits().watcherStartMs) != WAIT_OBJECT_0) {
        CKirvaRunTime::Error(L"The spy thread seems to be hung.");
        return false;
    }
    m_info.watcherThreadId = watcherId;
    InterpreterPort port;
    {
        std::lock_guard guard(PortLock());
        port = Port() ? Port() : InterpreterPort([](PlaybackThreadInfo& info) { RunInterpreter(info); });
    }
    m_info.interpreterStopped.Reset();
    try {
        m_interpreter = std::thread([info = m_shared, port] {
            port(*info);
            info->interpreterStopped.Set();
        });
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"Unable to launch the Interpreter thread!");
        std::wstring name = m_info.logFileName;
        CScriptLogger log(name, false);
        log.WriteXMLTag(L"KIRVALog");
        log.WriteXMLTag(L"InternalError location=\"Unable to create Interpreter Thread\"", L"", {}, true);
        log.WriteXMLTag(L"/KIRVALog");
        log.CloseLog();
        return false;
    }
    return true;
}

void Worker::JoinThreads()
{
    if (m_info.watcherThreadId)
        PostThreadMessage(m_info.watcherThreadId, WM_EXITINTERNETEXPLORER_MSG);
    if (m_watcher.joinable())
        m_watcher.join();
    // An interpreter that never stopped is left behind, never killed.
    if (m_interpreter.joinable()) {
        if (m_info.interpreterStopped.IsSet())
            m_interpreter.join();
        else
            m_interpreter.detach();
    }
}

void Worker::Drain(kirva::kernel::DatagramMailslot& slot, std::string& into)
{
    // One event may stand for several records, and a record may come before
    // its event: every record there is taken now.
    std::vector<std::uint8_t> message;
    while (slot.NextMessageSize()) {
        if (!slot.Read(message)) {
            CKirvaRunTime::Error(L"RunMainWorkerThread() ReadFile failed");
            return;
        }
        into.append(message.begin(), message.end());
        // Each record is one UTF-16LE datagram.
        if (m_table) {
            const std::wstring text = kirva::Utf16LEToWide(message.data(), message.size());
            if (&slot == m_pilfer.get())
                m_table->AppendPilfer(text);
            else
                m_table->AppendReqResp(text);
        }
    }
    // The capture object's records that found the slot full go now.
    if (m_table)
        m_table->FlushCapture();
    CaptureObserver observer;
    {
        std::lock_guard guard(PortLock());
        observer = Observer();
    }
    if (observer)
        observer(m_capture);
}

void Worker::DrainAll()
{
    if (m_pilfer)
        Drain(*m_pilfer, m_capture.pilfer);
    if (m_reqResp)
        Drain(*m_reqResp, m_capture.reqResp);
}

void Worker::StartBrowser(MessageParam doneEvent)
{
    CKirvaRunTime::Group1Trace(L"RunMainWorkerThread()Starting to run script number: %d", m_scriptCounter);
    // Once the run is stopping the sender no longer waits for its event.
    if (m_info.stopEvent.IsSet())
        return;
    std::wstring window;
    // The package's idle limit holds for the browser's navigation waits.
    if (m_table && m_info.browser.idleLimitSeconds)
        m_table->SetIdleLimit(*m_info.browser.idleLimitSeconds);
    ReleaseTrap();
    if (!m_table || !m_table->ResetCollection(window)) {
        CKirvaRunTime::Error(L"RunMainWorkerThread() Error: Unable to reset the windows collection - expecting "
                             L"Interpreter thread to time out");
        BrowserUnavailable();
        return;
    }
    if (auto* engine = m_table->Engine()) {
        m_browserPid = engine->ProcessId();
        m_dialogs.Attach(*engine);
        engine->SetCrashHook([pid = m_browserPid] { ReportBrowserCrashed(pid); });
    }
    if (m_dialogNotice) {
        m_dialogNotice = false;
        std::wstring name = CurrentLogName();
        CScriptLogger log(name, false);
        log.ReOpenLogFile();
        log.WriteXMLComment(L"KirvaScriptTask was unable to initialize ie dialog detection. KirvaIEDD.dll must be "
                            L"in same directory as ksplayback.dll");
        log.CloseLog();
    }
    if (PostWatch())
        SetIf(doneEvent);
}

bool Worker::PostWatch()
{
    Event watched(false);
    bool posted = false;
    for (int attempt = 0; attempt <= 10 && !posted; ++attempt) {
        posted = PostThreadMessage(m_info.watcherThreadId, WM_WATCHINTERNETEXPLORER_MSG,
                                   reinterpret_cast<MessageParam>(&watched), static_cast<MessageParam>(m_browserPid));
        if (!posted && attempt < 10) {
            CKirvaRunTime::Group1Trace(L"Unable to post WM_WATCHINTERNETEXPLORER_MSG to spy thread will retry in 2 seconds.");
            ::usleep(Waits().postRetryMs * 1000);
        }
    }
    if (!posted) {
        CKirvaRunTime::Error(L"Critical Failure trying to post a WM_WATCHINTERNETEXPLORER_MSG to the spy thread");
        return false;
    }
    CKirvaRunTime::Group1Trace(L"Posted WM_WATCHINTERNETEXPLORER_MSG to InternetExplorer Spy Thread");
    watched.Wait(Waits().browserWatchMs);
    return true;
}

void Worker::DestroyTable()
{
    ReleaseTrap();
    if (!m_table)
        return;
    m_info.table = nullptr;
    m_table->DestroyCollection();
    m_table.reset();
}

// Without a browser no script can play: rather than have every script wait
// out its time for a browser that never comes, the run stops with code 4.
void Worker::BrowserUnavailable()
{
    m_browserFailed = true;
    m_info.playback->SetReturnCode(4);
    m_info.playback->PassInfoToHost(L"Unable to Automate Internet Explorer.", 4);
    m_info.stopEvent.Set();
}

void Worker::DestroyWindowCollection(MessageParam doneEvent)
{
    CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() - WM_DESTROYWINDOWCOLLECTION_MSG");
    CKirvaRunTime::Group1Trace(L"destroy window called . script done reg key deleted %d",
                               static_cast<int>(playback::RemoveCaptureObject()));
    if (m_timer) {
        if (!m_queue->KillTimer(m_timer))
            CKirvaRunTime::Warning(1, L"Unable to kill timer thread");
        m_timer = 0;
    }
    DestroyTable();
    SetIf(doneEvent);
    // A session of the engine keeps one log for all its packages: it ends here.
    if (ScannerMode()) {
        CKirvaRunTime::Group1Trace(L"close log: ");
        std::wstring name = CurrentLogName();
        CScriptLogger log(name, false);
        log.ReOpenLogFile();
        log.WriteXMLTag(L"/KIRVALog");
        log.CloseLog();
    }
}

void Worker::Retry()
{
    if (m_attempts < 4) {
        ++m_attempts;
        m_info.continuation = true;
        CKirvaRunTime::Group1Trace(L"Retrying to run package - attempt %d", m_attempts);
        ReleaseTrap();
        if (m_table)
            m_table->DestroyCollectionIECrashed();
        // The interpreter ends after reporting the crash; its stopped event
        // must be its own before the next one starts.
        m_info.interpreterStopped.Wait(Waits().interpreterEndMs);
        JoinThreads();
        if (m_info.crashFlag)
            *m_info.crashFlag = false;
        if (m_restartAtPackageLevel) {
            m_info.resume = false;
            m_info.startScriptNumber = 1;
            m_scriptCounter = 0;
        } else {
            m_info.startScriptNumber = m_scriptCounter;
            m_info.resume = true;
        }
        CKirvaRunTime::Group1Trace(L"Telling Interpreter thread to start at script number: %d", m_info.startScriptNumber);
        if (!LaunchThreads()) {
            DestroyTable();
            m_info.playback->PassInfoToHost(L"Unable to relaunch threads after Internet Explorer crashed.", 6);
        }
        return;
    }
    std::wstring name = CurrentLogName();
    CScriptLogger log(name, false);
    log.ReOpenLogFile();
    log.WriteXMLTag(L"/KIRVALog");
    log.CloseLog();
    const std::wstring text = kirva::fmt::Wide(L"Retried this package (%d) times - Giving up", m_attempts);
    CKirvaRunTime::Group1Trace(L"%s", text);
    DestroyTable();
    m_info.playback->PassInfoToHost(text, 1);
}

bool Worker::FullStop(MessageParam seconds)
{
    CKirvaRunTime::Group1Trace(L"HandleFullStopRequestedEvent() - Full Stop Requested");
    PostThreadMessage(m_info.watcherThreadId, WM_EXITINTERNETEXPLORER_MSG);
    m_info.stopEvent.Set();
    const std::uint64_t wait = static_cast<std::uint64_t>(seconds) * Waits().secondMs;
    const DWORD result = m_info.interpreterStopped.Wait(static_cast<DWORD>(std::min<std::uint64_t>(wait, INFINITE - 1)));
    if (result == WAIT_OBJECT_0) {
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread - InterpreterThread has stopped.");
        m_info.playback->PassInfoToHost(L"Script Stopped Prematurely.", 2);
        DestroyTable();
        return true;
    }
    if (result == WAIT_TIMEOUT) {
        CKirvaRunTime::Error(L"RunMainWorkerThread - Timed out waiting to stop. Commiting hari kari");
        DestroyTable();
        EndProcess(1);
        return true;  // a process-exit hook that returns (tests) ends the worker
    }
    return false;
}

void Worker::TimerHandler(MessageParam timerId)
{
    CKirvaRunTime::Group1Trace(L"TimerHandler has been fired we must have exceeded Max_Execution_Time().");
    std::wstring package;
    {
        std::lock_guard guard(ProcessState().lock);
        package = ProcessState().packageName;
    }
    std::wstring warning;
    if (CKirvaRunTime::HasRunTime()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        char domain[256] = {};
        ::getdomainname(domain, sizeof domain - 1);
        const std::wstring hostName = kirva::AnsiToWide(host);
        const std::wstring domainName = kirva::AnsiToWide(domain);
        warning = kirva::fmt::Wide(L"Warning: The package: \"%s\" on %s\\%s did not complete within the alloted time as "
                                   L"specified by the Max_Execution_Time.",
                                   package, domainName, hostName);
    } else {
        warning = kirva::fmt::Wide(L"Warning: The package: \"%s\" did not complete within the alloted time as specified "
                                   L"by the Max_Execution_Time.",
                                   package);
    }
    NotifySystemFailure(warning);
    if (!m_queue->KillTimer(timerId))
        CKirvaRunTime::Warning(1, L"TimerHandler() - Unable to Kill Timer(%s).", CKirvaRunTime::Win32ErrorText(0));
    m_timer = 0;
}

// The step's own copy of the expected dialog: "title\nbutton". While the
// driver waits for the dialog the browser's events go on; the run's other
// messages wait their turn in their order.
void Worker::ClickModalDialog(ThreadMessage& message)
{
    const auto newline = message.text.find(L'\n');
    const std::wstring title = message.text.substr(0, newline);
    const std::wstring button = newline == std::wstring::npos ? std::wstring() : message.text.substr(newline + 1);
    auto* done = EventOf(message.lParam);
    if (!m_dialogs.Hooked() || title.empty()) {
        SetIf(message.lParam);
        return;
    }
    std::vector<ThreadMessage> later;
    m_dialogs.HandleExpectedDialogEvent(
        title, button, done, CurrentLogName(), m_info.playback, *m_queue, m_table ? m_table->Engine() : nullptr,
        [&](ThreadMessage& other) {
            if (m_table && m_table->Engine() && m_table->Engine()->Dispatch(other))
                return;
            if (other.message == kirva::kernel::kWmTimer) {
                m_queue->DispatchMessage(other);
                return;
            }
            later.push_back(std::move(other));
        });
    for (auto& other : later)
        PostThreadMessage(m_queue->threadId(), std::move(other));
}

bool Worker::Handle(ThreadMessage& message)
{
    Observe(false, message);
    switch (message.message) {
    case kirva::kernel::kWmQuit:
        // The object went away: the run ends at once without telling anyone,
        // so that the client's last release is not held up; an interpreter
        // that has not stopped yet is asked to and left to end on its own.
        m_objectGone = true;
        m_info.stopEvent.Set();
        return true;
    case WM_STARTBROWSER_MSG:
        StartBrowser(message.wParam);
        return false;
    case WM_DESTROYWINDOWCOLLECTION_MSG:
        DestroyWindowCollection(message.wParam);
        return false;
    case WM_IECRASHED_MSG:
        Retry();
        return false;
    case WM_CLICK_MODAL_DIALOG:
        ClickModalDialog(message);
        return false;
    case WM_SENDFEEDBACK_TO_CLIENT:
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() Recieved WM_SENDFEEDBACK_TO_CLIENT msg");
        if (!message.text.empty())
            m_info.playback->PassInfoToHost(message.text, 1);
        SetIf(message.lParam);
        return false;
    case WM_SETRESTART_AT_PACKAGELEVEL:
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() Recieved WM_SETRESTART_AT_PACKAGELEVEL msg");
        m_restartAtPackageLevel = true;
        return false;
    case WM_CURRENTSCRIPT_COMPLETE:
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() Recieved WM_CURRENTSCRIPT_COMPLETE msg");
        ++m_scriptCounter;
        // The watcher stopped at the script's end, but the browser plays the
        // next script too: unwatched, its crash would go unnoticed.
        if (m_browserPid > 0 && m_table && m_table->Engine() && m_table->Engine()->Alive())
            PostWatch();
        return false;
    case WM_UPDATE_TARGET_IDTABLE:
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() Received WM_UPDATE_TARGET_IDTABLE msg");
        // What the browser sent until now belongs to the collection.
        DrainAll();
        if (m_table)
            m_table->SynchronizeNewFrames();
        SetIf(message.wParam);
        return false;
    case WM_SETMAXEXECUTIONTIME_MSG: {
        const std::uint64_t ms = static_cast<std::uint64_t>(message.lParam) * Waits().secondMs;
        m_timer = m_queue->SetTimer(static_cast<UINT>(std::min<std::uint64_t>(ms, 0x7FFFFFFF)),
                                    [this](MessageParam id) { TimerHandler(id); });
        if (!m_timer)
            CKirvaRunTime::Warning(1, L"RunMainWorkerThread() - Unable to start Timer()");
        return false;
    }
    case WM_FULLSTOP_MSG:
        return FullStop(message.wParam);
    case WM_INTERPRETERDONE_MSG:
        CKirvaRunTime::Group1Trace(L"Interpreter thread has finished. I'm stopping.");
        SetIf(message.lParam);
        m_info.interpreterStopped.Wait(Waits().interpreterEndMs);
        return true;
    case WM_UPDATESCRIPTABLERETURNCODE:
        CKirvaRunTime::Group1Trace(L"WM_UPDATESCRIPTABLERETURNCODE recieved code is: %d", static_cast<int>(message.wParam));
        m_info.playback->SetReturnCode(static_cast<LONG>(message.wParam));
        SetIf(message.lParam);
        return false;
    case WM_SETCOMPLETIONTEXT_MSG:
        if (!message.text.empty())
            m_completionText = message.text;
        SetIf(message.lParam);
        return false;
    case WM_RETURNSINGLESCRIPTINFO_MSG:
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() - WM_RETURNSINGLESCRIPTINFO_MSG buffer size %d",
                                   static_cast<int>((message.text.size() + 1) * 2));
        m_info.playback->HandOver(message.text);
        CKirvaRunTime::Group1Trace(L"scanner was notified");
        m_continueEvent = EventOf(message.wParam);
        return false;
    case WM_EXECUTENEXTSCRIPT_MSG:
        CKirvaRunTime::Group1Trace(L"WM_EXECUTENEXTSCRIPT_MSG received");
        if (m_continueEvent)
            m_continueEvent->Set();
        return false;
    default:
        // The browser's DevTools events come through this queue too.
        if (m_table && m_table->Engine() && m_table->Engine()->Dispatch(message))
            return false;
        m_queue->DispatchMessage(message);
        return false;
    }
}

DWORD Worker::Run(std::promise<DWORD>* id)
{
    CKirvaRunTime::Group1Trace(L"RunMainWorkerThread");
    ThreadMessageQueue queue;
    m_queue = &queue;
    m_info.workerThreadId = queue.threadId();
    m_info.stopEvent.Reset();
    m_info.interpreterStopped.Reset();
    // Channels come before the threads, so that nothing a thread sends is lost.
    m_pilfer = kirva::kernel::DatagramMailslot::Create(kPilferMailslot, 100);
    m_reqResp = m_pilfer ? kirva::kernel::DatagramMailslot::Create(kReqRespMailslot, 100) : nullptr;
    auto& pilfer = m_pilfer;
    auto& reqResp = m_reqResp;
    if (id)
        id->set_value(queue.threadId());
    if (!pilfer || !reqResp) {
        CKirvaRunTime::Error(pilfer ? L"Playback failed to create KIRVAPlaybackReqRespPipe pipe."
                                    : L"Playback failed to create KIRVAPlaybackPilferPipe pipe.");
        m_info.playback->SetReturnCode(4);
        if (!ScannerMode()) {
            m_info.playback->SetStatus(3);
            m_info.playback->PassInfoToHost(L"Playback has completed.", 3);
        }
        return 0;
    }
    {
        std::lock_guard guard(PortLock());
        m_table = std::make_unique<playback::CMasterTargetIdTable>(
            Starter() ? Starter() : playback::CMasterTargetIdTable::ChromiumStarter());
    }
    m_table->SetBrowserVisible(m_info.browserVisible);
    m_info.table = m_table.get();
    // The dialog channel comes before the threads, as the capture channels do.
    const bool dialogs = m_dialogs.Init() && m_dialogs.InstallHook();
    CKirvaRunTime::Group1Trace(L"IE dialog detection enabled: %s", dialogs ? L"True" : L"Flase");
    m_dialogNotice = !dialogs;
    if (!LaunchThreads()) {
        m_info.playback->SetReturnCode(4);
        m_info.playback->PassInfoToHost(L"LaunchThreads() failed.", 4);
    }
    std::vector<Event*> events{&m_dialogs.DialogEvent(), &PilferEvent(), &ReqRespEvent()};
    for (;;) {
        // Without a browser the run ends once the interpreter has stopped.
        if (m_browserFailed && events.size() == 3)
            events.push_back(&m_info.interpreterStopped);
        const DWORD result = queue.MsgWaitForMultipleObjects(events, INFINITE);
        if (result == WAIT_OBJECT_0 + events.size()) {
            ThreadMessage message;
            if (queue.PeekMessage(message) && Handle(message))
                break;
        } else if (result == WAIT_OBJECT_0 + 3) {
            CKirvaRunTime::Group1Trace(L"RunMainWorkerThread - the interpreter stopped without a browser.");
            break;
        } else if (result == WAIT_OBJECT_0) {
            CKirvaRunTime::Group1Trace(L"***there is info avaialable on the IE mailslot ***");
            m_dialogs.ReadUnexpectedDialog(m_table ? m_table->Engine() : nullptr, CurrentLogName());
        } else if (result == WAIT_OBJECT_0 + 1) {
            Drain(*pilfer, m_capture.pilfer);
        } else if (result == WAIT_OBJECT_0 + 2) {
            Drain(*reqResp, m_capture.reqResp);
        }
    }
    JoinThreads();
    DestroyTable();
    CKirvaRunTime::Group1Trace(L"RunMainWorkerThread - Cleaning up.");
    if (!ScannerMode() && !m_objectGone) {
        m_info.playback->SetStatus(3);
        m_info.playback->PassInfoToHost(m_completionText.empty() ? std::wstring(L"Playback has completed.")
                                                                 : m_completionText,
                                        3);
    }
    CKirvaRunTime::Group1Trace(L"RunMainWorkerThread - GoodBye");
    return 0;
}

}  // namespace

void ObserveMessage(bool watcher, const ThreadMessage& message) { Observe(watcher, message); }

void SetBrowserStarter(playback::CMasterTargetIdTable::BrowserStarter starter)
{
    std::lock_guard guard(PortLock());
    Starter() = std::move(starter);
}

void SetInterpreterPort(InterpreterPort port)
{
    std::lock_guard guard(PortLock());
    Port() = std::move(port);
}

void SetMessageObserver(MessageObserver observer)
{
    std::lock_guard guard(PortLock());
    Watching() = std::move(observer);
}

void SetCaptureObserver(CaptureObserver observer)
{
    std::lock_guard guard(PortLock());
    Observer() = std::move(observer);
}

Event& PilferEvent()
{
    static Event event(false);
    return event;
}

Event& ReqRespEvent()
{
    static Event event(false);
    return event;
}

DWORD RunMainWorkerThread(std::shared_ptr<PlaybackThreadInfo> info, std::promise<DWORD>* id)
{
    Worker worker(std::move(info));
    return worker.Run(id);
}

}  // namespace dralcet
