#include "scanner/master/MasterControler.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/runtime/UnhandledExceptions.h"
#include "scanner/master/MasterControlerImpl.h"
#include "scanner/master/MasterTexts.h"
#include "scanner/crawl/WorkFlow.h"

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
