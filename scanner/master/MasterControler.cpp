#include "scanner/master/MasterControler.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/webio/CallTiming.h"
#include "scanner/master/MasterControlerImpl.h"
#include "scanner/master/MasterTexts.h"
#include "scanner/crawl/WorkFlow.h"
#include "scanner/export/ScanExport.h"

#include <algorithm>
#include <cstdint>

using namespace master_texts;

namespace {

void VerifyFailed(int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, line);
}

bool IsFinalOrIdle(LONG state)
{
    return state == CMasterControler::kIdle || state == CMasterControler::kStopped ||
           state == CMasterControler::kCompleted || state == CMasterControler::kFailed;
}

// The master thread writes its final state and sends its final event just
// before it ends; a new run waits this long for it to be gone.
constexpr DWORD kThreadEndWaitMs = 10000;
constexpr int kWaitingForWork = 33;
constexpr std::size_t kDumpSlice = 4000;
constexpr std::size_t kCacheReportSlice = 3500;

void WarnInSlices(const CStdStr& text, std::size_t slice)
{
    for (std::size_t at = 0; at == 0 || at < text.size(); at += slice)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s", text.substr(at, slice));
}

// The run time keeps the last handler registered under a name, with its
// context, for the rest of the process; so the diagnostic events act on the
// newest controller alive, which its destructor withdraws under this lock.
struct LiveControllers
{
    std::mutex lock;
    std::vector<CMasterControler::MC*> alive;
};
LiveControllers& Live()
{
    static auto* live = new LiveControllers;  // the run time's thread may ask until the process ends
    return *live;
}

template <class Action>
void OnNewestController(Action action)
{
    LiveControllers& live = Live();
    std::lock_guard guard(live.lock);
    if (!live.alive.empty())
        action(*live.alive.back());
}

}  // namespace

// ---- ExitStatus

void CMasterControler::MC::ExitStatus::set(LONG status, const CStdStr& text, const wchar_t* place)
{
    m_nStatus = status;
    m_strText = text;
    if (place)
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Setting exit status at \"%s\": %d - %s", place, status, text);
}

CMasterControler::MC::ExitStatus::~ExitStatus()
{
    try {
        m_controller.setState(m_nStatus);
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Sending final status to taskmanager: %d - %s", m_nStatus, m_strText);
        m_controller.fireEvent(m_nStatus, m_strText);
    } catch (...) {
    }
}

// ---- construction and control

CMasterControler::MC::MC()
{
    m_pOutOfMemory = &m_ownOutOfMemory;
    rebuildWaitSet();
    registerDiagnostics();
    CRegistry debugKeys(L"SOFTWARE\\KIRVA Software Inc.\\Debug Keys", kirva::reg::KEY_READ);
    DWORD limit = 0;
    if (debugKeys.Open() && debugKeys.queryDword(L"LimitScanTo", limit) && limit != 0) {
        m_bLimited = true;
        m_nLimit = limit;
    }
}

CMasterControler::MC::~MC()
{
    CRunTimeScope scope(kirva::log::CAT_ALL, L"MC::~MC()");
    {
        LiveControllers& live = Live();
        std::lock_guard guard(live.lock);
        std::erase(live.alive, this);
    }
    // A scan under way uses this record: it is stopped and waited for.
    if (m_bStarted) {
        stop(INFINITE);
        m_masterThread.waitForThreadToFinish(INFINITE);
    }
    m_masterThread.close();
    if (m_bStarted && m_monitorThread.isActive()) {
        m_bMonitorPaused = false;
        m_monitorStop.Set();
        if (m_monitorThread.waitForThreadToFinish(10000) != WAIT_OBJECT_0)
            CKirvaRunTime::Error(L"Monitoring thread failed to shutdown.");
    }
    m_monitorThread.close();
}

void CMasterControler::MC::fireEvent(int id, const CStdStr& text)
{
    EventCallback callback;
    void* context;
    {
        std::lock_guard guard(m_callbackLock);
        callback = m_callback;
        context = m_pContext;
    }
    if (callback && wants(id))
        callback(id, text, context);
}

void CMasterControler::MC::WorkerEvent(int id, const wchar_t* text, void* controller)
{
    static_cast<MC*>(controller)->fireEvent(id, text ? CStdStr(text) : CStdStr());
}

bool CMasterControler::MC::WantsWorkerEvent(int id, void* controller)
{
    return static_cast<MC*>(controller)->wants(id);
}

void CMasterControler::MC::StoreEvent(LONG id, const CStdStr& text, void* controller)
{
    static_cast<MC*>(controller)->fireEvent(id, text);
}

void CMasterControler::MC::restartThread(TThread& thread)
{
    if (m_bStarted && thread.isActive())
        thread.waitForThreadToFinish(kThreadEndWaitMs);
    if (!thread.close())
        VerifyFailed(__LINE__);
    if (!thread.start())
        VerifyFailed(__LINE__);
}

bool CMasterControler::MC::run(DWORD taskId, CStartupParms2* parameters, int mode)
{
    // Initialising from here on refuses a second run, also one that races this.
    LONG state = m_nState;
    do {
        if (!IsFinalOrIdle(state))
            return false;
    } while (!m_nState.compare_exchange_weak(state, kInitialising));
    m_pParameters = parameters;
    m_nTaskId = taskId;
    m_nScanMode = mode;
    m_stop.Reset();
    m_pause.Reset();
    m_resume.Reset();
    m_pOutOfMemory->Reset();
    m_hung.Reset();
    m_monitorStop.Reset();
    m_bMonitorPaused = false;
    m_nStopTimeout = INFINITE;
    restartThread(m_monitorThread);
    if (m_bStarted && m_masterThread.isActive())
        m_masterThread.waitForThreadToFinish(kThreadEndWaitMs);
    if (!m_masterThread.close())
        VerifyFailed(__LINE__);
    if (!m_masterThread.start()) {
        m_nState = kFailed;
        return false;
    }
    m_bStarted = true;
    return true;
}

void CMasterControler::MC::stop(DWORD timeoutMs)
{
    m_nStopTimeout = timeoutMs;
    m_stop.Set();
    m_bMonitorPaused = false;
    m_monitorStop.Set();
}

void CMasterControler::MC::pause()
{
    m_pause.Set();
    // A paused scan is never judged hung.
    m_bMonitorPaused = true;
}

void CMasterControler::MC::resume()
{
    m_resume.Set();
    m_bMonitorPaused = false;
}

void CMasterControler::MC::exit_due_to_all_threads_timed_out()
{
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"exit_due_to_all_threads_timed_out() - Setting hung threads event");
    m_hung.Set();
}

DWORD CMasterControler::MC::ThreadMonitor(void* controller)
{
    static_cast<MC*>(controller)->monitor();
    return 0;
}

void CMasterControler::MC::monitor()
{
    CRunTimeScope scope(kirva::log::CAT_ALL, L"ThreadMonitor()");
    DWORD wait = m_monitorStop.Wait(kMonitorFirstWaitMs);
    while (wait == WAIT_TIMEOUT) {
        if (!m_bMonitorPaused && CrashState::allThreadsStaleFor(kHungAfterMs)) {
            CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"All threads have timed out!");
            exit_due_to_all_threads_timed_out();
            return;
        }
        wait = m_monitorStop.Wait(kMonitorNextWaitMs);
    }
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Monitoring thread WaitForSingleObject() returned 0x%X, Exiting thread.",
                         wait);
}

// ---- crashed and hung workers

bool CMasterControler::MC::recoverCrashedWorkflow(std::size_t n, std::deque<std::size_t>& idle)
try {
    WorkFlow& workflow = *m_workflows[n];
    if (workflow.getState() != kWorkflowFatal)
        return true;
    const CUri* uri = workflow.getCaddy().getUri();
    CKirvaRunTime::Error(L"Workflow thread encountered serious problems while processing:\n%s.\nAbandoning thread %d (%d).",
                         uri ? uri->absolute() : CStdStr(), static_cast<int>(n), workflow.getThread()->threadId());
    removeWorkflow(n, idle);
    if (m_workflows.empty()) {
        CKirvaRunTime::Error(L"%s", L"No more workflows to work with, they ALL crashed!!!%$@#^%$#");
        return false;
    }
    return true;
} catch (...) {
    CKirvaRunTime::Fatal(L"Failed to recover from crashed workflow");
    return false;
}

bool CMasterControler::MC::recoverHungThreads(std::deque<std::size_t>& idle)
try {
    const DWORD now = GetTickCount();
    std::size_t waiting = 0;
    std::vector<std::size_t> hung;
    for (std::size_t n = 0; n < m_workflows.size(); ++n) {
        const DWORD thread = m_workflows[n]->getThread()->threadId();
        // Signed difference: a tick moved on into the future is recent.
        const auto idleMs = static_cast<std::int32_t>(now - CrashState::getStateTicks(thread));
        if (CrashState::getStateId(thread) == kWaitingForWork)
            ++waiting;
        else if (idleMs >= static_cast<std::int64_t>(kBusyWaitMs))
            hung.push_back(n);
    }
    if (waiting == m_workflows.size()) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Master thread timed out but all threads are waiting for work??");
        return true;
    }
    if (hung.size() == m_workflows.size())
        return false;
    // Highest first, so the lower numbers stay valid.
    for (auto it = hung.rbegin(); it != hung.rend(); ++it)
        removeWorkflow(*it, idle);
    return true;
} catch (...) {
    CKirvaRunTime::Error(L"Exception thrown handling hung threads, exiting");
    return false;
}

void CMasterControler::MC::removeWorkflow(std::size_t n, std::deque<std::size_t>& idle)
{
    // The links held back for the worker's target are retried: nothing
    // waits for a fetch that will not come.
    const CStdStr key = m_busyKeys[n];
    // A queued link that the worker took up is lost with it, as its present one.
    takeBackQueuedLink(n);
    const std::deque<CStdStr> queuedKeys = std::exchange(m_queuedKeys[n], {});
    for (const CStdStr& queuedKey : queuedKeys)
        releaseKey(queuedKey);
    markIdle(n);
    std::unique_ptr<WorkFlow> removed;
    {
        std::lock_guard guard(m_workflowsLock);
        removed = std::move(m_workflows[n]);
        m_workflows.erase(m_workflows.begin() + static_cast<std::ptrdiff_t>(n));
    }
    m_busyKeys.erase(m_busyKeys.begin() + static_cast<std::ptrdiff_t>(n));
    m_queuedKeys.erase(m_queuedKeys.begin() + static_cast<std::ptrdiff_t>(n));
    rebuildWaitSet();
    std::erase(idle, n);
    for (auto& entry : idle)
        if (entry > n)
            --entry;
    // A hung worker's thread is not waited for (the master is in state 23)
    // and keeps what it uses until it ends.
    removed.reset();
    retryPendingLinks(key);
    for (const CStdStr& queuedKey : queuedKeys)
        retryPendingLinks(queuedKey);
}

// ---- diagnostics

void CMasterControler::MC::getStateDump(CStdStr& text)
try {
    static constexpr const wchar_t* kControlNames[] = {L"Exit", L"Pause", L"Resume", L"Out of memory"};
    const kirva::kernel::Event* control[] = {&m_stop, &m_pause, &m_resume, m_pOutOfMemory, &m_hung};
    const auto signalled = [](const kirva::kernel::Event& e) { return e.IsSet() ? L"signaled" : L"not signaled"; };
    text.clear();
    std::lock_guard guard(m_workflowsLock);
    for (auto& workflow : m_workflows) {
        CStdStr state = L"NULL workflow...";
        if (workflow)
            workflow->getStateText(state);
        text += state + L"\n\n";
    }
    if (m_workflows.empty())
        text += L"No workflow left alive!\n\n";
    text += kirva::fmt::Wide(L"Dumping state of MasterController events:\nWaiting for all (%s)\nTimeout (%u)\n",
                             m_bWaitAll ? L"true" : L"false", m_nWaitTimeout.load());
    for (DWORD i = 0; i < kDone; ++i)
        if (control[i]) {
            if (i < kHung)
                text += kirva::fmt::Wide(L"Event %d (%s) is %s\n", i, kControlNames[i], signalled(*control[i]));
            else
                text += kirva::fmt::Wide(L"Workflow %d is %s\n", i, signalled(*control[i]));
        }
    for (std::size_t n = 0; n < m_workflows.size(); ++n)
        if (m_workflows[n])
            text += kirva::fmt::Wide(L"Workflow %d is %s\n", static_cast<int>(n),
                                     signalled(m_workflows[n]->getEvent(WorkFlow::kDoneEvent)));
    text += L"Application state dump:\n" + GetApplicationStateText();
} catch (...) {
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Exception caught during CMasterController::MC::DumpThreadState");
}

void CMasterControler::MC::DumpThreadState(const char*, void* controller)
{
    CStdStr dump;
    static_cast<MC*>(controller)->getStateDump(dump);
    WarnInSlices(L"Dumping state of all Workflow threads:\n" + dump, kDumpSlice);
}

void CMasterControler::MC::registerDiagnostics()
{
    {
        LiveControllers& live = Live();
        std::lock_guard guard(live.lock);
        live.alive.push_back(this);
    }
    const auto add = [this](const char* name, CKirvaRunTime::EventHandler handler) {
        CKirvaRunTime::RegisterEventHandler(name, handler, this);
    };
    add("Threads State", [](const char* arguments, void*) {
        OnNewestController([arguments](MC& c) { DumpThreadState(arguments, &c); });
    });
    add("Locked Critical Sections", [](const char*, void*) {
        OnNewestController([](MC&) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Dumping state of all locked critical sections:\n%s",
                                   TCriticalSection::dumpAll());
        });
    });
    add("Memory Usage", [](const char*, void*) { OnNewestController([](MC& c) { c.m_store.traceMem(); }); });
    add("Sizeof DataCaddy ResourceBuffers", [](const char*, void*) {
        OnNewestController([](MC& c) {
            try {
                CStdStr report;
                WarnInSlices(c.m_store.cacheReport(report), kCacheReportSlice);
            } catch (...) {
                CKirvaRunTime::Error(L"LARGE_TRACE threw :-(");
            }
        });
    });
    add("Performance", [](const char*, void*) {
        OnNewestController([](MC&) {
            CCallTiming::dumpStatistics();
            DumpThreadStateTimes();
        });
    });
    add("Simulate hung threads", [](const char*, void*) {
        OnNewestController([](MC& c) {
            c.m_monitorStop.Set();
            if (c.m_bStarted && c.m_monitorThread.isActive() &&
                c.m_monitorThread.waitForThreadToFinish(10000) != WAIT_OBJECT_0)
                VerifyFailed(__LINE__);
            c.exit_due_to_all_threads_timed_out();
        });
    });
}

// ---- CMasterControler

CMasterControler::CMasterControler() : m_pMC(std::make_unique<MC>())
{
    SetThreadStateController(m_pMC.get());
    CKirvaRunTime::GetRunTime();
}

CMasterControler::~CMasterControler()
{
    ClearThreadStateController(m_pMC.get());
}

bool CMasterControler::start(DWORD taskId, CStartupParms2* parameters) { return m_pMC->run(taskId, parameters); }

bool CMasterControler::recheckLinks(UriSet rechecked, UriSet referrers)
{
    // The sets belong to the run: a refused recheck leaves those of a run under way.
    if (!IsFinalOrIdle(m_pMC->m_nState))
        return false;
    m_pMC->m_recheckUris = std::move(rechecked);
    m_pMC->m_recheckReferrers = std::move(referrers);
    return m_pMC->run(m_pMC->m_nTaskId, m_pMC->m_store.getStartupParameters(), kRecheck);
}

bool CMasterControler::processCorviskLinks()
{
    return m_pMC->run(0, m_pMC->m_store.getStartupParameters(), kActiveContent);
}
void CMasterControler::stop(DWORD timeoutMs) { m_pMC->stop(timeoutMs); }
void CMasterControler::pause() { m_pMC->pause(); }
void CMasterControler::resume() { m_pMC->resume(); }
LONG CMasterControler::getState() const { return m_pMC->m_nState.load(); }
SiteProperties* CMasterControler::getSiteProperties() { return &m_pMC->m_site; }

void CMasterControler::getResults(CStdStr& text)
{
    SiteProperties copy = m_pMC->m_site;
    copy.scan_status = m_pMC->m_nState;
    copy.writeText(text);
}

void CMasterControler::setCallback(EventCallback callback, void* context, EventFilter filter)
{
    {
        std::lock_guard guard(m_pMC->m_callbackLock);
        m_pMC->m_callback = callback;
        m_pMC->m_pContext = context;
        m_pMC->m_filter = filter;
    }
    m_pMC->m_store.setCallback(callback ? &MC::StoreEvent : nullptr, m_pMC.get());
}

void CMasterControler::fireEvent(int id, const CStdStr& text) { m_pMC->fireEvent(id, text); }

void CMasterControler::dontUseDB()
{
    m_pMC->m_bNoDatabase = true;
    kvtprefs::setNoDatabase();
    m_pMC->m_store.dontUseDB();
}

void CMasterControler::exportFollowsScans(bool follows) { m_pMC->m_bExportFollows = follows; }

std::shared_ptr<CStagedExport> CMasterControler::takeStagedExport()
{
    std::lock_guard guard(m_pMC->m_stagedLock);
    return std::move(m_pMC->m_stagedExport);
}

void CMasterControler::MC::dropStagedExport()
{
    std::shared_ptr<CStagedExport> staged;
    {
        std::lock_guard guard(m_stagedLock);
        staged = std::move(m_stagedExport);
    }
    if (staged)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The export staged by the last scan was not asked for: rolled back.");
}

bool CMasterControler::usesDatabase() const { return !m_pMC->m_bNoDatabase; }
CDataStore* CMasterControler::getDataStore() { return &m_pMC->m_store; }

bool CMasterControler::loadSiteProperties()
{
    if (!IsFinalOrIdle(m_pMC->m_nState) || !m_pMC->m_store.loadSiteProperties(m_pMC->m_site))
        return false;
    if (!IsFinalOrIdle(m_pMC->m_site.scan_status))
        m_pMC->m_site.scan_status = kIdle;
    m_pMC->m_nState = m_pMC->m_site.scan_status;
    return true;
}
