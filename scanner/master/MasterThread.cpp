// The master thread: one scan from its checks to its final status.
#include "common/crypt/MD5.h"
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/uri/UriUtils.h"
#include "common/util/KillPoint.h"
#include "common/webio/CallTiming.h"
#include "common/webio/WebIO.h"
#include "common/xtree/XTree.h"
#include "p3p/SysP3P.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/ThreadName.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/crawl/WorkFlow.h"
#include "scanner/export/ScanExport.h"
#include "scanner/master/MasterControlerImpl.h"
#include "scanner/master/MasterTexts.h"
#include "scanner/master/PostProcess.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStoreUtilities.h"
#include "sentrels/Sentrels.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

using namespace master_texts;
using Clock = std::chrono::steady_clock;

namespace {

constexpr DWORD kStatsCategory = 0x4000;      // warning bit 14
constexpr DWORD kTimeoutCategory = 0x20;      // warning bit 5
constexpr DWORD kWebTimeoutMs = 30000;
constexpr DWORD kConnectRetries = 5;
constexpr long long kDefaultFreeDisk = 1073741824LL;
constexpr long long kDefaultFreeMemory = 402653184LL;
constexpr long long kMeasurementFailed = -1;
// A busy worker's fetch is bounded by the web time-outs; the resource limit
// waits that long at most before it ends the scan.
constexpr DWORD kLimitWaitMs = 4 * kWebTimeoutMs;
// A scan that can be resumed writes a consistent checkpoint this often.
constexpr auto kCheckpointInterval = std::chrono::seconds(2);

[[noreturn]] void Fail(const CStdStr& text)
{
    throw CKirvaRunTime::CRuntimeException(text, __FILE__, __LINE__);
}

CStdStr Text(unsigned id) { return CStdStr(ResourceId{id}); }

// A limit in MiB from the global preferences, in bytes.
long long RequiredBytes(CXTree& preferences, const wchar_t* name, long long fallback)
{
    CXTreeNode* node = nullptr;
    if (!preferences.root() || !preferences.findFirstElement(name, node) || !node)
        return fallback;
    return static_cast<long long>(node->asInt64()) * 1048576LL;
}

// The call timings and the thread-state times go to the log when the
// master thread has ended its run, after its final event.
class StatisticsAtEnd
{
public:
    StatisticsAtEnd() = default;
    ~StatisticsAtEnd()
    {
        CCallTiming::dumpStatistics();
        DumpThreadStateTimes();
    }
    StatisticsAtEnd(const StatisticsAtEnd&) = delete;
    StatisticsAtEnd& operator=(const StatisticsAtEnd&) = delete;
};

// The kinds of outbound link of the site itself (location 0).
bool IsOfTheSite(const LinkProperty& link) { return link.m_nOutboundType >= 0 && link.m_nOutboundType <= 2; }

// The kinds of outbound link off the site (locations 1 and 2).
bool IsOffTheSite(const LinkProperty& link)
{
    return link.m_nOutboundType == CDataCaddy::kOutExternal || link.m_nOutboundType == CDataCaddy::kOutContainedExternal;
}

// The scheme and authority of an address ("http://host:port"); empty when it has none.
std::wstring_view OriginOf(const CStdStr& address)
{
    const std::size_t scheme = address.find(L"://");
    const std::size_t end = scheme == CStdStr::npos ? CStdStr::npos : address.find_first_of(L"/?#", scheme + 3);
    return end == CStdStr::npos ? std::wstring_view() : std::wstring_view(address).substr(0, end);
}

// Whether a scan without the database summarises its records as they are
// written, for the end walk (see startScan): off unless KIRVA_SUMMARISE_WRITES
// is 1 (the benchmarks and the tests compare both).
bool SummarisesWrittenRecords()
{
    const char* on = std::getenv("KIRVA_SUMMARISE_WRITES");
    return on && std::string_view(on) == "1";
}

// The keep_buffers choice of the scan's extended settings.
bool KeepsPageBodies(const CStartupParms2& parameters)
{
    const CXTreeNode* keep = CXTree::findChild(parameters.extended_settings.root(), L"keep_buffers");
    return keep && keep->asBool();
}

// The key a busy worker is known by while it has the link.
CStdStr BusyKey(const LinkProperty& link) { return link.m_pUri ? link.m_pUri->key() : link.m_strOutUri; }

class ThreadName
{
public:
    explicit ThreadName(const wchar_t* name) : m_id(CurrentThreadId())
    {
        CKirvaRunTime::SetThreadName(m_id, name);
        kirva::kernel::SetCurrentThreadName(name);  // for ps, perf and debuggers
    }
    ~ThreadName() { CKirvaRunTime::RemoveThreadName(m_id); }

private:
    DWORD m_id;
};

}  // namespace

struct CMasterControler::MC::Run
{
    explicit Run(MC& controller) : exitStatus(controller) {}
    ExitStatus exitStatus;
    std::deque<std::size_t> idle;
    CUri* startFolder = nullptr;  // held by the settings
    bool initialPage = false;
    unsigned passes = 0;
    LONG handedOut = 0;
    LONG popped = 0;
    Clock::time_point loopStart;
    bool resumable = false;
    Clock::time_point lastCheckpoint;
    bool orphansDone = false;
    bool hung = false;  // the workers were judged hung: they are not waited for
    // The end-of-scan processing belongs to a run that got as far as its
    // workers; one that failed its start checks has nothing to process.
    bool workersCreated = false;
};

DWORD CMasterControler::MC::MasterThread(void* controller)
{
    static_cast<MC*>(controller)->masterThread();
    return 1;
}

void CMasterControler::MC::masterThread()
{
    StatisticsAtEnd statistics;
    ThreadName name(L"Master");
    // A new run changes the store: what the last scan staged of its export goes.
    dropStagedExport();
    m_site = SiteProperties();
    m_site.scan_start_time = ScanTimeStamp::now();
    Run run(*this);
    PlaybackScriptGuard scripts(m_scripts);
    bool failed = true;
    try {
        startScan(run);
        loop(run);
        failed = false;
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        run.exitStatus.set(kFailed, e.message(), L"qcr Exception");
        CKirvaRunTime::GetRunTime().WriteCrashLog(e.message());
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"Caught std::exception: %S", e.what());
        run.exitStatus.set(kFailed, kTextSeriousProblem, L"std::exception() caught");
    } catch (...) {
        CKirvaRunTime::GetRunTime().WriteCrashLog(CStdStr(L"Unknown exception caught in MasterControler.\n") +
                                                  GetApplicationStateText());
        run.exitStatus.set(kFailed, kTextSeriousProblem, L"Unknown exception");
    }
    // Whatever a lost write of the site map made fail (a record the cache
    // could not evict), the scan ends with the system's text for it.
    if (const int error = m_store.writeError(); failed && error)
        run.exitStatus.set(kFailed, CKirvaRunTime::ErrorText(static_cast<DWORD>(error)), L"site map write");
    // The end of the scan, in a fixed order on every road; the final status
    // (run's exit status) is published last, when run goes.
    m_store.setWriteBehind(false);
    m_settledRecord.reset();  // whatever the store gave them back
    m_handedRecord.reset();
    m_pBlanks.reset();
    run.idle.clear();
    CWebIO::closeAllConnections();
    scripts.release();
    saveSiteProperties(run.exitStatus.status(), run.exitStatus.text());
    if (run.workersCreated)
        stopMonitor(run, failed);
    else
        m_monitorStop.Set();
    if (run.hung)
        SetThreadState(23, false);
    destroyWorkflows();
}

void CMasterControler::MC::startScan(Run& run)
{
    CStartupParms2& parameters = *m_pParameters;
    CKirvaRunTime::SetProcessName(parameters.start_URI);
    m_site.starting_uri = parameters.start_URI.substr(0, SiteProperties::kTextCapacity - 1);
    m_nState = kInitialising;
    SetThreadState(0, true);

    CXTree preferences;
    if (CComponentPrefs().getPreferences(11, L"GLOBAL", preferences) != kvtprefs::kOk ||
        (!m_bNoDatabase && !m_store.testDatabaseConnection())) {
        CKirvaRunTime::Fatal(L"The rovivirovi has detected a network or configuration problem: database is not "
                             L"available or scanner preferences don't exist. Aborting scan.");
        Fail(Text(kEnvironmentInvalid));
    }
    const long long disk = CKirvaRunTime::GetFreeDiskSpace();
    if (disk == kMeasurementFailed)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The free disk space could not be measured.");
    else if (disk < RequiredBytes(preferences, L"req_free_disk_space", kDefaultFreeDisk))
        Fail(Text(kNoDiskSpace));
    const long long memory = CKirvaRunTime::GetMemoryStatus();
    if (memory == kMeasurementFailed)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The available memory could not be measured.");
    else if (memory < RequiredBytes(preferences, L"req_free_phys_mem", kDefaultFreeMemory)) {
        CKirvaRunTime::Fatal(L"The rovivirovi has detected there is insufficent free physical memory left on this "
                             L"system to safely perform a scan. Aborting scan.");
        Fail(Text(kNoMemory));
    }
    if (parameters.site_map.empty())
        Fail(Text(kNoDataFile));

    CDataCaddy::setStartupParameters(&parameters);
    // The workers share these settings: the root objects they ask for are
    // made here, before any of them runs, so that they only ever read them.
    parameters.getSiteRootUri();
    parameters.getInternetSiteRootUri();
    // A new scan exports only the privacy files it asked for itself; a
    // recheck keeps those its unchanged records name.
    if (m_nScanMode == kScan)
        P3P::CSysP3P::resetCaches();
    // The process may have run another scan, with rules of its own.
    CSentrelEngine::forgetRuleBase();
    fireEvent(27, kTextInitializingWorkflow);
    SetThreadState(22, false);
    createWorkflows();
    run.workersCreated = true;

    // A resume of a crashed scan, or a run (recheck, active content) that goes
    // on with the open store's records and links: the counters go on too.
    const bool resume = m_nScanMode == kScan && parameters.save_site_map != 0;
    if (resume || m_nScanMode != kScan) {
        if (resume)
            m_store.loadIndex();  // the kept file's records, indexes and links of unknown fate
        SiteProperties saved;
        if (m_store.loadSiteProperties(saved)) {
            saved.scan_start_time = m_site.scan_start_time;
            m_site = saved;
        }
    }

    SetThreadState(21, false);
    bool scriptsStarted = true;
    initScripts(scriptsStarted);
    if (!scriptsStarted) {
        CKirvaRunTime::Error(L"%s", kTextScriptTaskNotStarted);
        Fail(kTextScriptTaskNotStarted);
    }
    CWebIOSettings web;
    web.agent = parameters.agent;
    web.proxy_address = parameters.proxy_address;
    web.proxy_exceptions = parameters.proxy_exceptions;
    web.proxy_username = parameters.proxy_username;
    web.proxy_password = parameters.proxy_password;
    web.max_download_size = parameters.max_download_size;
    web.ignore_unknown_certificate = parameters.ignore_unknown_certificate;
    web.site_root = parameters.site_root;
    for (const auto& realm : parameters.realms)
        web.realms.push_back({realm.realName, realm.userName, realm.password});
    if (!CWebIO::init(web, kWebTimeoutMs, kWebTimeoutMs, kWebTimeoutMs, kConnectRetries))
        Fail(Text(kNetworkInitFailed));

    CHttpUri::enableSessionHandling(m_nScanMode != kRecheck);
    uriUtils::setSessionIdRules(parameters.session_id.c_str());
    run.startFolder = parameters.getStartFolderUri();
    parameters.getUserAgent(m_strUserAgent);
    UriAnalyzer::reset();
    CExclusionEvaluator::setStartupParameters(&parameters);

    if (resume) {
        // A scan killed once every link was settled (in its end) goes on
        // with the end of the scan: the loop's first look finds nothing left.
        if (m_store.unknownLinkCount() == 0)
            CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Resuming from a crash file with no unknown links: the end of "
                                                      L"the scan follows");
    } else if (m_nScanMode == kScan) {
        LinkProperty link;
        link.m_nLevelFound = 1;
        link.m_pUri = createURIObject(parameters.start_URI, L"", !parameters.case_sensitive, true, 0);
        const CUri* uri = link.m_pUri.get();
        if (!uri || !uri->isValid() || (uri->kind() != CUri::khttp && uri->kind() != CUri::kfile)) {
            const CStdStr text = kirva::fmt::Wide(Text(kInvalidStartUri).c_str(), parameters.start_URI);
            CKirvaRunTime::Error(L"%s", text);
            Fail(text);
        }
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Initial Link: %s", uri->absolute());
        UriAnalyzer(parameters).analyzeLink(link, false);
        if (!parameters.html_buffer.empty()) {
            // The first page comes with its text: only it is checked.
            parameters.level_limit = 1;
            parameters.honor_robots = 0;
            run.initialPage = true;
        }
        m_store.putLink(link, false);
    }
    kirva::KillPoint("first-page");

    SetThreadState(20, false);
    CExclusionEvaluator::setExceptions(parameters.exclude_exception_paths2);
    CExclusionEvaluator::setExcludes(parameters.exclude_paths2);

    if (m_nScanMode != kRecheck && parameters.home_page_type == 1 && parameters.honor_robots) {
        SetThreadState(19, false);
        fireEvent(27, kTextProcessingRobots);
        const int robots = FetchAndParseRobotsText(run.startFolder);
        if (robots == 0)
            CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Finished with robots.txt");
        else {
            const CStdStr text = Text(robots == 2 ? kUnableToConnect : kUnableToConnectUndetermined);
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Exiting due to network problem:\n%s", text);
            CKirvaRunTime::Error(L"%s", text);
            Fail(text);
        }
    }

    m_anchors.clear();
    m_brokenLinkPages.clear();
    m_flaggedLater.clear();
    m_flagOnlyPages.clear();
    m_nBrokenStored = 0;
    m_unfetchedHosts.clear();
    m_offSiteLinks.clear();
    m_leadingHosts.clear();
    m_nFirstRunId = 0;
    for (std::size_t n = 0; n < m_workflows.size(); ++n)
        run.idle.push_back(n);
    SetThreadState(14, false);
    // Records that leave the store's cache during the crawl are written by
    // the store's own thread, not this one.
    m_store.setWriteBehind(true);
    m_nState = kRunning;
    fireEvent(2, kTextStartingScan);
    m_nWaitTimeout = 0;
    run.loopStart = Clock::now();
    run.resumable = !parameters.crash_file.empty();
    m_givenIds.clear();
    m_bGiveIdsEarly = m_nScanMode == kScan && parameters.save_site_map == 0 && !run.resumable && !m_bLimited &&
                      !KeepsPageBodies(parameters) && !m_scripts.m_pPlayer;
    // Such a scan's records are final when written, mostly: without the
    // database, the end walk can read the summaries the store makes of them
    // then, not the records. Off: beside the walk that reads the records (a
    // 10,000-page site, six workers, a busy machine) the walk took 0.80-0.92
    // of its time, but the summaries' work during the crawl cost as much
    // (wall and CPU about 1.03 times, peak 4-9 MB more): off by default
    // until they cost less.
    if (m_bGiveIdsEarly && m_bNoDatabase && SummarisesWrittenRecords())
        CScanPostProcess::SummariseWrites(m_store);
    else
        m_store.summariseWrites({});
    run.lastCheckpoint = run.loopStart;
    CKirvaRunTime::Warning(kStatsCategory, L"MasterController Stats,SecondsElapsed,LinksAssigned,PoppedLinks,UnknownLinks,"
                                           L"PhysicalMem,VirtualMem,PageFaults,CPU Time");
}

void CMasterControler::MC::createWorkflows()
{
    // The process is not pinned to one processor: the workers parse in parallel.
    const int count = std::clamp(m_pParameters->num_scanning_threads, 1, 6);
    for (int n = 0; n < count; ++n) {
        auto workflow =
            std::make_unique<WorkFlow>(m_pParameters, &m_store, &m_site, &MC::WorkerEvent, this, m_pOutOfMemory,
                                       &MC::WantsWorkerEvent);
        std::lock_guard guard(m_workflowsLock);
        m_workflows.push_back(std::move(workflow));
    }
    m_busyKeys.assign(m_workflows.size(), CStdStr());
    m_queuedKeys.assign(m_workflows.size(), {});
    rebuildWaitSet();
}

void CMasterControler::MC::destroyWorkflows()
{
    std::vector<std::unique_ptr<WorkFlow>> workflows;
    {
        std::lock_guard guard(m_workflowsLock);
        workflows.swap(m_workflows);
    }
    try {
        workflows.clear();
    } catch (...) {
    }
    m_busyKeys.clear();
    m_queuedKeys.clear();
    m_keysInProgress.clear();
    rebuildWaitSet();
}

void CMasterControler::MC::rebuildWaitSet()
{
    m_waitSet = kirva::kernel::WaitSet();
    m_waitSet.Add(m_stop);
    m_waitSet.Add(m_pause);
    m_waitSet.Add(m_resume);
    m_waitSet.Add(*m_pOutOfMemory);
    m_waitSet.Add(m_hung);
    for (auto& workflow : m_workflows)
        m_waitSet.Add(workflow->getEvent(WorkFlow::kDoneEvent));
    // The workers are served in turn: a busy master served the lowest
    // numbers first while the others waited to hand over their records.
    m_waitSet.takeTurnsFrom(kDone);
}

bool CMasterControler::MC::allIdle(const Run& run) const { return run.idle.size() == m_workflows.size(); }

void CMasterControler::MC::loop(Run& run)
{
    for (;; ++run.passes) {
        if (run.passes % 100 == 0 && CKirvaRunTime::IsEnabled(kStatsCategory, kirva::log::WARNING)) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - run.loopStart).count();
            CKirvaRunTime::Warning(kStatsCategory, L"MasterController Stats, %d,%d,%d,%d\n", static_cast<int>(seconds),
                                   run.handedOut, run.popped, m_store.unknownLinkCount());
        }
        SetThreadState(40, false);
        const DWORD result = waitForEvents(m_nWaitTimeout);
        if (result == WAIT_TIMEOUT && m_nWaitTimeout == kBusyWaitMs && m_nState != kPaused) {
            if (!CrashState::allThreadsStaleFor(kBusyWaitMs))
                continue;
            SetThreadState(23, false);
            CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                   L"MasterThread timed out, dumping locked critical sections and thread state\n%s",
                                   TCriticalSection::dumpAll());
            DumpThreadState(nullptr, this);
            if (!recoverHungThreads(run.idle)) {
                run.hung = true;
                CKirvaRunTime::Error(L"CMasterControler::MC::MasterThread timed out on WaitForMultipleObjects AND "
                                     L"failed to recover hung thread(s).");
                Fail(kirva::fmt::Wide(Text(kStoppedProcessing).c_str(), kBusyWaitMs / 1000));
            }
        }
        m_nWaitTimeout = kIdlePollMs;
        if (result == WAIT_FAILED) {
            CKirvaRunTime::Fatal(L"WaitForMultipleObjects() failed:\n%s", CKirvaRunTime::Win32ErrorText(result));
            Fail(kTextSeriousProblem);
        }
        bool ends = false;
        try {
            ends = result >= WAIT_OBJECT_0 + kDone && result < WAIT_OBJECT_0 + kDone + m_workflows.size()
                       ? onWorkerDone(run, result - WAIT_OBJECT_0 - kDone)
                       : onControlOrTimeout(run, result);
        } catch (...) {
            // A lost write of the site map that a store of this step ran into
            // (a record the cache could not evict) ends the run as below:
            // the workers in their fetches are waited for first.
            if (!m_store.writeError())
                throw;
        }
        if (m_store.writeError()) {
            // The busy workers end their fetches first: the end of the run
            // takes down what they fetch with.
            waitForBusyWorkers(kLimitWaitMs);
            checkStoreWrites();
        }
        if (ends)
            return;
    }
}

DWORD CMasterControler::MC::waitForEvents(DWORD timeoutMs)
{
    if (timeoutMs == INFINITE || timeoutMs <= kWaitSliceMs)
        return m_waitSet.Wait(false, timeoutMs);
    const unsigned long long start = GetTickCount64();
    for (;;) {
        const DWORD result = m_waitSet.Wait(false, kWaitSliceMs);
        if (result != WAIT_TIMEOUT || GetTickCount64() - start >= timeoutMs)
            return result;
    }
}

// Waits until every busy worker is done; false when the time ran out. A
// stop that arrives meanwhile is kept for the next wait.
void CMasterControler::MC::waitForBusyWorkers(DWORD timeoutMs)
{
    // The queued links stay in the store: the busy workers end with the
    // links they have.
    for (std::size_t n = 0; n < m_workflows.size(); ++n)
        takeBackQueuedLink(n);
    kirva::kernel::WaitSet busy;
    for (std::size_t n = 0; n < m_workflows.size(); ++n)
        if (!m_busyKeys[n].empty())
            busy.Add(m_workflows[n]->getEvent(WorkFlow::kDoneEvent));
    m_bWaitAll = true;
    const bool done = busy.size() == 0 || busy.Wait(true, timeoutMs) == WAIT_OBJECT_0;
    m_bWaitAll = false;
    if (!done)
        Fail(kirva::fmt::Wide(Text(kStopTimedOut).c_str(), timeoutMs));
}

bool CMasterControler::MC::onControlOrTimeout(Run& run, DWORD result)
{
    switch (result) {
    case WAIT_OBJECT_0 + kStop:
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Exit event signaled, master controller thread is stopping");
        m_nState = kStopping;
        fireEvent(3, kTextStopping);
        SetThreadState(17, false);
        waitForBusyWorkers(m_nStopTimeout);
        if (!collectWorkflowResults(m_nStopTimeout))
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
        run.exitStatus.set(kStopped, kTextStopped, L"Stopped by User");
        m_stop.Reset();
        SetThreadState(18, true);
        return true;
    case WAIT_OBJECT_0 + kPause: {
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Pause event signaled, master controller thread is pausing");
        m_nState = kPausing;
        fireEvent(5, pauseTextForScript(kTextPausing));
        SetThreadState(15, false);
        try {
            waitForBusyWorkers(kBusyWaitMs);
        } catch (const CKirvaRunTime::CRuntimeException&) {
            Fail(Text(kPauseFailed));
        }
        // Only the pause is consumed: a stop or another signal that came
        // meanwhile is taken by the next wait.
        m_pause.Reset();
        m_nState = kPaused;
        bool collected = false;
        try {
            collected = collectWorkflowResults(kBusyWaitMs);
        } catch (const CKirvaRunTime::CRuntimeException&) {
        }
        if (!collected)
            Fail(Text(kPauseFailed));
        run.idle.clear();
        for (std::size_t n = 0; n < m_workflows.size(); ++n)
            run.idle.push_back(n);
        m_nWaitTimeout = kBusyWaitMs;
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Master controller thread is paused");
        fireEvent(6, pauseTextForScript(kTextPaused));
        SetThreadState(16, false);
        if (m_scripts.m_bScriptDue)
            runDueScript();
        return false;
    }
    case WAIT_OBJECT_0 + kResume:
        m_resume.Reset();
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Resume event signaled, master controller thread is running");
        m_nState = kRunning;
        fireEvent(2, kTextStartingScan);
        SetThreadState(14, false);
        dispatch(run);
        return false;
    case WAIT_OBJECT_0 + kOutOfMemory:
        run.exitStatus.set(kFailed, kTextOutOfMemory, L"qcr Exception");
        CKirvaRunTime::Error(L"%s", kTextOutOfMemory);
        Fail(kTextOutOfMemory);
    case WAIT_OBJECT_0 + kHung: {
        // The workers are left as they are (never suspended, their locks
        // never taken from them) and not waited for when they are destroyed.
        const CStdStr text = kirva::fmt::Wide(Text(kStoppedProcessing).c_str(), kHungAfterMs / 1000);
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Hung threads exit: Suspending workflows");
        run.exitStatus.set(kFailed, text, L"qcr Exception");
        run.hung = true;
        DumpThreadState(nullptr, this);
        CKirvaRunTime::Error(L"%s", text);
        Fail(text);
    }
    default:
        break;
    }
    // The time-out: the end check.
    if (m_nState == kPaused) {
        m_nWaitTimeout = kBusyWaitMs;
        return false;
    }
    const LONG unknown = m_store.unknownLinkCount();
    CKirvaRunTime::Warning(kTimeoutCategory,
                           L"WaitForMultipleObjects() timed out:\nAvailable thread count   = %d\nNumber of workflows      "
                           L"= %d\nNumber of unknown links  = %d\nNumber of script buffers = %d",
                           static_cast<int>(run.idle.size()), static_cast<int>(m_workflows.size()), unknown,
                           static_cast<int>(m_scripts.m_ready.size()));
    if (allIdle(run) && unknown == 0) {
        if (m_bNoDatabase && !run.orphansDone &&
            COrphanPass(m_store, *m_pParameters).ProcessOrphans(run.orphansDone, m_orphans)) {
            dispatch(run);
            return false;
        }
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Master Controler thread exiting");
        run.exitStatus.set(kCompleted, kTextCompleted, L"Scan complete");
        m_nState = kStopping;
        SetThreadState(18, true);
        return true;
    }
    if ((run.idle.empty() && m_workflows.size() > 1) || unknown > 0)
        dispatch(run);
    else
        m_nWaitTimeout = kBusyWaitMs;
    return false;
}

bool CMasterControler::MC::onWorkerDone(Run& run, std::size_t n)
{
    if (m_bLimited && m_store.count() >= m_nLimit) {
        // No more links go out; what the busy workers bring in is kept.
        waitForBusyWorkers(kLimitWaitMs);
        collectWorkflowResults(kLimitWaitMs);
        run.exitStatus.set(kCompleted, kTextLimitReached, kTextLimitReached);
        m_nState = kStopping;
        SetThreadState(18, true);
        return true;
    }
    std::unique_ptr<LinkProperty> followUp;
    if (onWorkflowDone(n, followUp, &run)) {
        if (followUp) {
            SetThreadState(43, false);
            if (!deferIfInProgress(*followUp) && !testAnchorFragment(*followUp, nullptr))
                assign(run, n, std::move(*followUp));
            else
                run.idle.push_back(n);
        }
        dispatch(run);
        return false;
    }
    // The worker failed: it is given up, the others go on.
    SetThreadState(46, false);
    if (!recoverCrashedWorkflow(n, run.idle))
        Fail(kTextSeriousProblem);
    if (allIdle(run) && m_store.unknownLinkCount() == 0) {
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Master Controler thread exiting");
        run.exitStatus.set(kFailed, kTextSeriousProblem, L"Workflow threw an exception");
        m_nState = kStopping;
        SetThreadState(18, true);
        CKirvaRunTime::GetRunTime().WriteCrashLog(GetApplicationStateText());
        return true;
    }
    dispatch(run);
    return false;
}

void CMasterControler::MC::dispatch(Run& run, bool mayCheckpoint)
{
    if (m_nState != kRunning)
        return;
    if (run.resumable && Clock::now() - run.lastCheckpoint >= kCheckpointInterval) {
        // A checkpoint is taken only with every worker idle, so that the
        // stored records and links of unknown fate agree.
        if (!mayCheckpoint || !allIdle(run)) {
            m_nWaitTimeout = kBusyWaitMs;
            return;
        }
        saveSiteProperties(m_nState, CStdStr());
        writeFlagsFlaggedLater();
        m_store.checkpoint();
        run.lastCheckpoint = Clock::now();
        kirva::KillPoint("checkpoint");
    }
    while (m_store.unknownLinkCount() > 0) {
        const std::optional<std::size_t> target = run.idle.empty() ? queueTarget(run) : run.idle.front();
        if (!target) {
            m_nWaitTimeout = kBusyWaitMs;
            return;
        }
        SetThreadState(44, false);
        std::optional<LinkProperty> next;
        bool unknown = false;
        if (!nextLink(next, unknown))
            break;
        ++run.popped;
        if (!next)
            continue;
        LinkProperty& link = *next;
        // A link whose URL has a script waits for it: the scan pauses and the link goes.
        if (m_scripts.m_pPlayer && link.m_pUri && link.m_pUri->isValid() &&
            isScriptDue(link.m_pUri->absolute().empty() ? link.m_pUri->original() : link.m_pUri->absolute())) {
            pause();
            return;
        }
        // An `unknown` link was looked up by nextLink: its key is not in
        // progress and its target not stored.
        if ((!unknown && (deferIfInProgress(link) || testAnchorFragment(link, nullptr))) ||
            settleUnfetched(run, std::move(link)))
            continue;
        if (run.idle.empty()) {
            if (!queue(run, *target, std::move(link)))
                break;
            continue;
        }
        run.idle.pop_front();
        assign(run, *target, std::move(link));
    }
    // Every worker idle and no link left: the end check runs at once rather
    // than after a poll interval (the scan's last half-second went there).
    if (allIdle(run))
        m_nWaitTimeout = m_store.unknownLinkCount() == 0 ? 0 : kIdlePollMs;
}

bool CMasterControler::MC::nextLink(std::optional<LinkProperty>& link, bool& unknown)
{
    link.reset();
    unknown = false;
    if (!m_store.getLinkRecord(m_linkRecord))
        return false;
    // Most links taken in a crawl lead to a resource stored since they were
    // found: they are settled without building their URI objects.
    ResourceNumbers target;
    LinkProperty::Summary& summary = m_linkSummary;
    const bool lookedUp = !m_scripts.m_pPlayer && LinkProperty::ReadSummary(m_linkRecord, summary) &&
                          !summary.hasFragment && !summary.key.empty() && !m_keysInProgress.count(summary.key);
    if (lookedUp && m_store.getResourceNumbersByUri(summary.key, target)) {
        settleLink(nullptr, summary.parentId, CStdStr(), summary.key, target, nullptr, nullptr);
        return true;
    }
    link.emplace();
    link->readBinary(m_linkRecord);
    // The store was asked for the link's key just now, so it is not asked again.
    unknown = lookedUp && link->m_strOutUri == summary.key;
    return true;
}

void CMasterControler::MC::makeIdle(Run& run, std::size_t n)
{
    run.idle.push_back(n);
    if (!m_bLimited)
        dispatch(run, false);
}

void CMasterControler::MC::assign(Run& run, std::size_t n, LinkProperty&& link)
{
    WorkFlow& workflow = *m_workflows[n];
    if (!run.initialPage && m_scripts.m_ready.empty()) {
        // The record needs nothing of the master: the worker's thread takes
        // the link into it.
        const LONG id = idToHandOut(link);
        readRobotsFor(link.m_pUri.get(), IsOfTheSite(link));
        countHandOut(run, link.m_nLevelFound);
        markBusy(n, BusyKey(link));
        workflow.start(std::move(link), id);
        return;
    }
    CDataCaddy& record = workflow.getCaddy();
    const LONG id = idToHandOut(link);
    workflow.resetCaddy(link);
    record.setResourceId(id);
    takeScriptRecord(record);
    if (m_nFirstRunId == 0)
        m_nFirstRunId = record.getResourceId();
    if (run.initialPage) {
        run.initialPage = false;
        record.setStatus(1);
        record.setKind(1);
        const CStdStr& text = m_pParameters->html_buffer;
        const std::u16string units = kirva::WideToUtf16(text);
        CDynBinBuffer content(static_cast<DWORD>(units.size() * sizeof(char16_t)));
        content.append(units.data(), static_cast<DWORD>(units.size() * sizeof(char16_t)));
        record.resetContent(content);
        record.setMd5(MD5HexOfBuffer(content));
    }
    const CUri* uri = record.getUri();
    readRobotsFor(uri, record.getLocation() == 0);
    countHandOut(run, link.m_nLevelFound);
    markBusy(n, uri ? uri->key() : link.m_strOutUri);
    workflow.go();
}

LONG CMasterControler::MC::newRunResourceId()
{
    const LONG id = m_store.newResourceId();
    if (m_nFirstRunId == 0)
        m_nFirstRunId = id;
    return id;
}

LONG CMasterControler::MC::givenIdOf(const CStdStr& key, std::uint32_t keyHash)
{
    if (!m_bGiveIdsEarly || key.empty() || m_scripts.m_pPlayer)
        return 0;
    auto it = m_givenIds.find(HashedKey{key, keyHash});
    if (it == m_givenIds.end())
        it = m_givenIds.emplace(key, GivenId{newRunResourceId(), false}).first;
    return it->second.id;
}

LONG CMasterControler::MC::idToHandOut(const LinkProperty& link)
{
    const CStdStr& key = link.key();
    if (!m_bGiveIdsEarly || key.empty())
        return newRunResourceId();
    auto it = m_givenIds.find(std::wstring_view(key));
    if (it == m_givenIds.end()) {
        // Not seen before (the first page, a redirection's target): a page
        // that links to it while it is fetched takes its id too.
        m_givenIds.emplace(key, GivenId{newRunResourceId(), true});
        return m_givenIds.find(std::wstring_view(key))->second.id;
    }
    // A second record of a key in progress keeps an id of its own.
    if (it->second.taken)
        return newRunResourceId();
    it->second.taken = true;
    return it->second.id;
}

void CMasterControler::MC::givenIdStored(const CStdStr& key, LONG id)
{
    if (auto it = m_givenIds.find(std::wstring_view(key)); it != m_givenIds.end() && it->second.id == id)
        m_givenIds.erase(it);
}

void CMasterControler::MC::givenIdDropped(const CStdStr& key)
{
    // The next record of the key takes the id the rows hold.
    if (auto it = m_givenIds.find(std::wstring_view(key)); it != m_givenIds.end())
        it->second.taken = false;
}

void CMasterControler::MC::forgetUnusedGivenIds()
{
    std::vector<LONG> unused;
    ResourceNumbers numbers;
    for (const auto& [key, given] : m_givenIds)
        if (!m_store.getResourceNumbers(given.id, numbers))
            unused.push_back(given.id);
    // A stored record lets its id go: what is left here is the URLs whose
    // record was never stored, and the memory the crawl kept for them.
    if (m_bGiveIdsEarly)
        CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Ids given when first seen, held at the end of the crawl: %d, %d unused",
                             static_cast<int>(m_givenIds.size()), static_cast<int>(unused.size()));
    decltype(m_givenIds)().swap(m_givenIds);
    m_store.forgetGivenIds(std::move(unused));
}

bool CMasterControler::MC::settleUnfetched(Run& run, LinkProperty&& link)
{
    // A record set up by the master (the first page, a script's) and a
    // resource limit counted at each worker's hand-over keep the workers' way;
    // so does a link of a host whose privacy-policy reference is not known
    // yet, which a worker waits for (the network must never hold up the master).
    if (!needsNoFetch(link) || run.initialPage || !m_scripts.m_ready.empty() || m_bLimited)
        return false;
    const CStdStr& address = link.m_pUri->absolute();
    const std::wstring_view origin = OriginOf(address);
    auto host = m_unfetchedHosts.find(origin);
    if (host == m_unfetchedHosts.end()) {
        // Known as soon as any record of the host has been through the check.
        const auto answer = origin.empty() ? P3P::CSysP3P::Answer::Unknown
                                           : P3P::CSysP3P::cachedDefaultReference(address);
        if (answer == P3P::CSysP3P::Answer::Unknown)
            return false;
        host = m_unfetchedHosts.emplace(origin, answer == P3P::CSysP3P::Answer::Found).first;
    }
    if (!m_pBlanks)
        m_pBlanks = std::make_unique<BlankRecords>();
    // The record gets a blank one's contents; the blank one takes what the
    // store gave back last time away to be made blank again.
    CDataCaddy& record = m_settledRecord;
    std::unique_ptr<CDataCaddy> blank = m_pBlanks->take();
    const LONG levelFound = link.m_nLevelFound;
    const LONG id = idToHandOut(link);
    record.resetFromLink(std::move(link), *blank, false);
    m_pBlanks->giveBack(std::move(blank));
    record.setResourceId(id);
    countHandOut(run, levelFound);
    WorkFlow::settleUnfetched(record, *m_pParameters, m_strUserAgent, host->second);
    if (wants(kWorkflowProgressEvent))
        fireEvent(kWorkflowProgressEvent, kirva::fmt::Wide(L"%d,%s,%d", static_cast<int>(kWorkflowDoneKeepCaddy),
                                                           record.getUri()->absolute(), CurrentThreadId()));
    record.decideKeepBuffer();
    record.resetBuffers();
    testSetParentHasCookie(record);
    storeUnfetched(record);
    return true;
}

bool CMasterControler::MC::needsNoFetch(const LinkProperty& link) const
{
    return !m_pParameters->check_external_links && IsOffTheSite(link) && link.m_pUri;
}

void CMasterControler::MC::settleOffSiteLinks(Run* run)
{
    // Taken out first: settling one stores a record, and a stored record's
    // links come here; they are taken in the next round.
    std::vector<LinkProperty> links;
    const bool running = run && m_nState == kRunning;
    while (!m_offSiteLinks.empty()) {
        links.swap(m_offSiteLinks);
        for (LinkProperty& link : links) {
            // As dispatch would take the link from the store: a key in progress
            // waits there, a target stored meanwhile (by the page's other link
            // to it) settles it.
            if (running && !m_keysInProgress.count(link.key()) &&
                (testAnchorFragment(link, nullptr) || settleUnfetched(*run, std::move(link))))
                continue;
            m_store.putLink(link, running && leadsHost(*run, link));
        }
        links.clear();
    }
    // The vector's room serves the next page.
    m_offSiteLinks.swap(links);
}

bool CMasterControler::MC::leadsHost(const Run& run, const LinkProperty& link)
{
    // The store's links in memory are not kept for a resume, and a limited
    // scan's order decides what it stores.
    if (run.resumable || m_bLimited)
        return false;
    const std::wstring_view origin = OriginOf(link.m_pUri->absolute());
    return !origin.empty() && !m_unfetchedHosts.contains(origin) && m_leadingHosts.emplace(origin).second;
}

void CMasterControler::MC::readRobotsFor(const CUri* uri, bool internal)
{
    if (m_nScanMode != kRecheck && m_pParameters->honor_robots && uri && internal &&
        !CExclusionEvaluator::hasRobotsRules(uri->host()) && !CExclusionEvaluator::isRobotsHostProcessed(uri->host()))
        FetchAndParseRobotsText(uri);
}

void CMasterControler::MC::countHandOut(Run& run, LONG levelFound)
{
    ++run.handedOut;
    if (wants(26))
        fireEvent(26, kirva::fmt::Wide(L"%d,%d,%d,%d", run.handedOut, m_store.unknownLinkCount(), levelFound,
                                       m_nBrokenStored));
}

std::optional<std::size_t> CMasterControler::MC::queueTarget(const Run& run) const
{
    // A record set up by the master (the first page, a script's) or a
    // resource limit counted per stored record keeps the links one at a time.
    if (m_bLimited || run.initialPage || m_scripts.m_pPlayer || !m_scripts.m_ready.empty())
        return std::nullopt;
    // Each busy worker gets a queued link before any gets a second.
    for (std::size_t depth = 0; depth < WorkFlow::kQueueDepth; ++depth)
        for (std::size_t n = 0; n < m_workflows.size(); ++n)
            if (!m_busyKeys[n].empty() && m_queuedKeys[n].size() == depth && m_workflows[n]->canQueue())
                return n;
    return std::nullopt;
}

bool CMasterControler::MC::queue(Run& run, std::size_t n, LinkProperty&& link)
{
    // The host's rules are read before the worker can take the link up.
    readRobotsFor(link.m_pUri.get(), IsOfTheSite(link));
    // Busy workers are known by their keys: a link without one is not queued.
    const CStdStr key = BusyKey(link);
    const LONG levelFound = link.m_nLevelFound;
    if (key.empty())
        return m_store.putLink(link, false), false;
    const LONG id = idToHandOut(link);
    if (!m_workflows[n]->queueNext(std::move(link), id)) {
        givenIdDropped(link.key());
        m_store.putLink(link, false);
        return false;
    }
    countHandOut(run, levelFound);
    m_queuedKeys[n].push_back(key);
    ++m_keysInProgress[key];
    return true;
}

void CMasterControler::MC::saveSiteProperties(LONG status, const CStdStr& text)
{
    try {
        m_site.scan_end_time = ScanTimeStamp::now();
        SiteProperties copy = m_site;
        copy.scan_status = status;
        copy.status_string = text.substr(0, SiteProperties::kTextCapacity - 1);
        m_store.storeSiteProperties(copy);
    } catch (...) {
    }
}

void CMasterControler::MC::checkStoreWrites()
{
    if (const int error = m_store.writeError()) {
        const CStdStr text = CKirvaRunTime::ErrorText(static_cast<DWORD>(error));
        CKirvaRunTime::Error(L"A write of the site map failed: %s", text);
        Fail(text);
    }
}

void CMasterControler::MC::stopMonitor(Run& run, bool failed)
{
    m_monitorStop.Set();
    CKirvaRunTime::Trace(0x8000000, L"Setting stop event for monitoring thread %s", L"succeeded");
    // Only a new scan that completed, not resumed, has its export staged.
    m_bStageExport = m_bExportFollows && m_bNoDatabase && !failed && m_nScanMode == kScan &&
                     run.exitStatus.status() == kCompleted && !run.resumable && m_pParameters &&
                     m_pParameters->save_site_map == 0 && m_pParameters->crash_file.empty();
    try {
        finishScan();
        return;
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        CKirvaRunTime::Error(L"End of scan failed: %s", e.message());
        if (!failed)
            run.exitStatus.set(kFailed, e.message(), L"qcr Exception");
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"Caught std::exception: %S", e.what());
        if (!failed)
            run.exitStatus.set(kFailed, kTextSeriousProblem, L"std::exception() caught");
    } catch (...) {
        if (!failed)
            run.exitStatus.set(kFailed, kTextSeriousProblem, L"Unknown exception");
    }
    dropStagedExport();  // the scan's end failed
    if (!failed)
        storeFailedEnd(run.exitStatus.status(), run.exitStatus.text());
}

void CMasterControler::MC::storeFailedEnd(LONG status, const CStdStr& text)
{
    // The status was stored as the loop left it; the site map, the
    // controller's copy and an exported scan's row say how the scan ended.
    try {
        SiteProperties stored;
        if (!m_store.loadSiteProperties(stored))
            stored = m_site;
        stored.scan_status = status;
        stored.status_string = text.substr(0, SiteProperties::kTextCapacity - 1);
        m_store.storeSiteProperties(stored);
        m_site = stored;
        if (!m_bNoDatabase && stored.ScanId != 0 &&
            !CScanExport::storeScanStatus(static_cast<DWORD>(stored.ScanId), status, stored.status_string))
            CKirvaRunTime::Error(L"The failed end of scan %d could not be stored in the scans database.",
                                 static_cast<int>(stored.ScanId));
    } catch (...) {
        CKirvaRunTime::Error(L"The failed end of the scan could not be stored.");
    }
}

void CMasterControler::MC::finishScan()
{
    // A site map that lost a write is not processed further: nothing of it
    // is exported, and no end-of-scan entries mark it as a finished scan.
    if (m_store.writeError()) {
        m_store.saveIndex();  // what it holds stays readable when it can
        checkStoreWrites();
    }
    // A resume from a kill in the end walk finds the flags in the records:
    // the walk's own copy of them goes with the process.
    if (m_pParameters && !m_pParameters->crash_file.empty())
        writeFlagsFlaggedLater();
    COrphanPass(m_store, *m_pParameters).PublishOrphans(m_orphans);
    retryPendingLinks(true);
    // Every link is settled: the anchors are not read again, and the end
    // walk, the scan's peak of memory, has their room.
    m_anchors.clear();
    forgetUnusedGivenIds();
    CScanPostProcess postProcess(m_store, {[this](int id) { return wants(id); },
                                           [this](int id, const CStdStr& text) { fireEvent(id, text); }});
    if (m_bNoDatabase && (m_nScanMode == 1 || m_nScanMode == 2))
        resetSiteTotals();
    postProcess.stageExport(m_bStageExport);
    postProcess.DoPostProcess(m_bNoDatabase);
    if (std::shared_ptr<CStagedExport> staged = postProcess.takeStagedExport()) {
        std::lock_guard guard(m_stagedLock);
        m_stagedExport = std::move(staged);
    }
    checkStoreWrites();
    if (m_bNoDatabase) {
        CDataStoreUtilties utilities(&m_store);
        // A recheck gave its resources new ids: the pages that link to them
        // take those ids in place of the keys the recheck left there.
        if (!m_recheckReferrers.empty())
            utilities.RefreshResourceID(m_recheckUris, m_recheckReferrers);
        utilities.runWebServiceTests();
    }
    m_store.loadSiteProperties(m_site);
    // Without the database the store stays open: the scan is its site map.
    if (!m_bNoDatabase)
        m_store.close();
}

void CMasterControler::MC::resetSiteTotals()
{
    SiteProperties saved;
    if (!m_store.loadSiteProperties(saved))
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
    ResetCountedFields(saved);
    m_store.storeSiteProperties(saved);
}
