#include "scanner/crawl/WorkFlow.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/crypt/MD5.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/HeaderRedaction.h"
#include "p3p/SysP3P.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/ThreadName.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/crawl/RecordSweeper.h"
#include "scanner/record/WorkflowStateTexts.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/DataStore.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {

constexpr DWORD kCategoryWorkflow = 0x20;
constexpr DWORD kCategoryExclusion = 0x400000;
constexpr DWORD kCategoryParsing = 0x4000;
constexpr DWORD kCategoryDestructor = 0x200;
constexpr DWORD kCategoryFetchScope = 0x80000000;
constexpr DWORD kExitWaitMs = 10000;
constexpr int kMasterTimedOutState = 23;
constexpr std::size_t kDumpSlice = 3500;
const CStdStr kNoText;

// While it lives, the record's request and response headers show no values of
// credential and cookie headers: dumps go to log and crash files. (A copy of
// the tree would not do: building one traces every element it inserts.)
class RedactedHeaders
{
public:
    explicit RedactedHeaders(CDataCaddy& record)
    {
        for (const wchar_t* name : {L"request_header", L"response_header"}) {
            CXTreeNode* field = record.getTree().findFirst(name);
            if (!field)
                continue;
            const CStdStr redacted = kirva::webio::RedactSecretHeaders(field->text());
            if (redacted == field->text())
                continue;
            m_kept.emplace_back(field, field->text());
            field->setString(redacted);
        }
    }
    ~RedactedHeaders()
    {
        for (auto& [field, text] : m_kept)
            field->setString(text);
    }
    RedactedHeaders(const RedactedHeaders&) = delete;
    RedactedHeaders& operator=(const RedactedHeaders&) = delete;

private:
    std::vector<std::pair<CXTreeNode*, CStdStr>> m_kept;
};

}  // namespace

struct WorkFlow::Worker
{
    Worker(CStartupParms2* parameters, CDataStore* store, SiteProperties* site, EventCallback eventCallback,
           void* eventContext, kirva::kernel::Event* outOfMemoryEvent, EventFilter eventFilter)
        : dataStore(store),
          siteProperties(site),
          startupParameters(parameters),
          callback(eventCallback),
          wants(eventFilter),
          context(eventContext),
          outOfMemory(outOfMemoryEvent),
          resourceIO(parameters),
          dataProcessor(parameters, eventCallback, eventContext)
    {
        resourceIO.setStopFlag(&stop);
        if (parameters)
            parameters->getUserAgent(userAgent);
    }

    void setState(int value) { state.store(value, std::memory_order_release); }
    bool stopping() const { return stop.load(std::memory_order_acquire); }
    void sendEvent(int stateNumber)
    {
        // The text is made only when a client takes the event.
        if (!callback || (wants && !wants(kWorkflowProgressEvent, context)))
            return;
        const CUri* uri = record().getUri();
        CStdStr text;
        text.Format(L"%d,%s,%d", stateNumber, uri ? uri->absolute() : CStdStr(), threadId.load());
        callback(kWorkflowProgressEvent, text.c_str(), context);
    }
    CStdStr stateText()
    {
        return DescribeWorkflow(threadId.load(), state.load(std::memory_order_acquire), record().getUri());
    }

    CDataCaddy& record() { return records[current.load(std::memory_order_acquire)]; }

    // The record's resetFromLink, with the blank record when one is ready
    // (the record then takes the URI object of a link passed as an rvalue).
    template <class Link>
    void resetRecord(Link&& link)
    {
        CDataCaddy* blank = sweeper.blank();
        if (!blank) {
            record().resetFromLink(link);
            return;
        }
        record().resetFromLink(std::forward<Link>(link), *blank);
        sweeper.sweepBlank();
    }

    // Hands the record over with `state` and sets "done". With `mayGoOn` and
    // a queued link, the worker takes that link into a record of its own that
    // the master holds none of (waiting only when it holds them all) and
    // returns true: the records handed over wait for the master in order.
    bool finish(int state, bool mayGoOn)
    {
        std::unique_lock lock(handoff);
        const auto canGoOn = [&] { return mayGoOn && !next.empty() && !stopping(); };
        if (canGoOn())
            releasedChanged.wait(lock, [&] { return !canGoOn() || freeRecord() != kNoRecord; });
        setState(state);
        const std::size_t index = current.load(std::memory_order_relaxed);
        const bool goOn = canGoOn();
        results.push_back(Result{index, state, goOn});
        busy = goOn;
        std::optional<Queued> taken;
        if (goOn) {
            taken.emplace(std::move(next.front()));
            next.pop_front();
            current.store(freeRecord(), std::memory_order_release);
        }
        // Set with the lock held: the master resets "done" under it when it
        // takes the last record handed over.
        events[kDoneEvent].Set();
        lock.unlock();
        if (taken) {
            resetRecord(std::move(taken->link));
            record().setResourceId(taken->resourceId);
        }
        return goOn;
    }

    // A record neither the worker's nor waiting for the master nor held by
    // it (with the lock held).
    std::size_t freeRecord() const
    {
        const std::size_t own = current.load(std::memory_order_relaxed);
        for (std::size_t index = 0; index < records.size(); ++index) {
            if (index == own || (holding && index == handedIndex))
                continue;
            if (std::none_of(results.begin(), results.end(), [index](const Result& r) { return r.index == index; }))
                return index;
        }
        return kNoRecord;
    }

    struct Queued
    {
        LinkProperty link;
        LONG resourceId;
    };

    // The link of a start, taken into the record by the worker's thread.
    void takeStartLink()
    {
        std::optional<Queued> taken;
        {
            std::lock_guard lock(handoff);
            taken.swap(startLink);
        }
        if (taken) {
            resetRecord(std::move(taken->link));
            record().setResourceId(taken->resourceId);
        }
    }

    std::array<kirva::kernel::Event, 3> events{kirva::kernel::Event(false), kirva::kernel::Event(false),
                                               kirva::kernel::Event(true)};
    // The worker's record and those its last links left to the master: one
    // held by the master, one more handed over while the master is busy.
    std::array<CDataCaddy, 3> records;
    std::atomic<std::size_t> current{0};
    std::atomic<int> state{kWorkflowReady};
    CDataStore* dataStore;
    SiteProperties* siteProperties;
    CStartupParms2* startupParameters;
    EventCallback callback;
    EventFilter wants;
    void* context;
    kirva::kernel::Event* outOfMemory;
    std::atomic<bool> stop{false};
    std::atomic<DWORD> threadId{0};
    CResourceIO resourceIO;
    parser::CDataProcessor dataProcessor;
    // The links of each record's outbound rows, and the store's hash of
    // each link's key (made here rather than by the master).
    std::array<std::vector<LinkProperty>, 3> outboundLinks;
    std::array<std::vector<std::uint32_t>, 3> outboundKeyHashes;
    // The rows each of those links' target ids go into (the master fills them).
    std::array<CDataCaddy::RowTargets, 3> outboundRowTargets;

    // The scan's User-Agent text, made once: the settings stay as they are while a scan runs.
    CStdStr userAgent;

    // The hand-over between the worker and the master thread.
    std::mutex handoff;
    std::condition_variable releasedChanged;
    std::deque<Queued> next;  // at most kQueueDepth
    std::optional<Queued> startLink;
    bool busy = false;  // from "go" or a queued link taken up to its hand-over
    // A record handed over, not yet taken by the master: its state, and
    // whether the worker took up its next queued link after it.
    struct Result
    {
        std::size_t index;
        int state;
        bool wentOn;
    };
    static constexpr std::size_t kNoRecord = ~std::size_t(0);
    std::deque<Result> results;
    int lastResult = kWorkflowReady;  // the state of the record the master took last
    std::size_t handedIndex = 0;      // the record the master took last
    bool holding = false;             // and holds until release()

    // The blank record for the next link, and the sweeping of the old
    // records and links; last, so that its thread ends first.
    RecordSweeper sweeper;
};

WorkFlow::WorkFlow(CStartupParms2* parameters, CDataStore* dataStore, SiteProperties* siteProperties,
                   EventCallback callback, void* context, kirva::kernel::Event* outOfMemory, EventFilter filter)
    : m_pWorker(std::make_shared<Worker>(parameters, dataStore, siteProperties, callback, context, outOfMemory, filter))
{
    // The thread holds its own share of the worker, so an abandoned thread
    // never runs on freed objects.
    auto share = std::make_unique<std::shared_ptr<Worker>>(m_pWorker);
    m_pThread = std::make_unique<TThread>(&WorkFlow::threadProc, share.get());
    if (m_pThread->start()) {
        share.release();
        m_pWorker->threadId = m_pThread->threadId();
    }
}

WorkFlow::~WorkFlow()
{
    try {
        const DWORD threadId = m_pThread->threadId();
        CRunTimeScope scope(kCategoryDestructor,
                            kirva::fmt::Wide(L"Workflow destructor for thread %d", threadId).c_str());
        m_pWorker->stop = true;
        {
            // A worker waiting to hand over its record gives up.
            std::lock_guard lock(m_pWorker->handoff);
        }
        m_pWorker->releasedChanged.notify_all();
        m_pWorker->events[kExitEvent].Set();
        // A master thread that timed out waiting on its workers does not wait again.
        const bool wait = CrashState::getStateId() != kMasterTimedOutState;
        if (!wait || m_pThread->waitForThreadToFinish(kExitWaitMs) != WAIT_OBJECT_0)
            CKirvaRunTime::Error(L"Workflow thread %u (0x%x) did not end; it is left to end on its own.", threadId,
                                 threadId);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception thrown and stopped in ~Workflow()");
    }
}

void WorkFlow::signalDone() { m_pWorker->events[kDoneEvent].Set(); }

void WorkFlow::go()
{
    {
        std::lock_guard lock(m_pWorker->handoff);
        m_pWorker->busy = true;
    }
    m_pWorker->events[kGoEvent].Set();
}

void WorkFlow::start(LinkProperty link, LONG resourceId)
{
    {
        std::lock_guard lock(m_pWorker->handoff);
        m_pWorker->busy = true;
        m_pWorker->startLink.emplace(Worker::Queued{std::move(link), resourceId});
    }
    m_pWorker->events[kGoEvent].Set();
}

TThread* WorkFlow::getThread() { return m_pThread.get(); }

void WorkFlow::getStateText(CStdStr& out) { out = m_pWorker->stateText(); }

kirva::kernel::Event& WorkFlow::getEvent(std::size_t index) { return m_pWorker->events.at(index); }

CDataCaddy& WorkFlow::getCaddy() { return m_pWorker->record(); }

CDataCaddy& WorkFlow::handOver(bool& goesOn)
{
    Worker& worker = *m_pWorker;
    std::lock_guard lock(worker.handoff);
    if (worker.results.empty()) {
        // Nothing handed over (the master asks only after "done").
        goesOn = worker.busy;
        return worker.records[worker.handedIndex];
    }
    const Worker::Result result = worker.results.front();
    worker.results.pop_front();
    goesOn = result.wentOn;
    worker.handedIndex = result.index;
    worker.holding = true;
    worker.lastResult = result.state;
    if (!goesOn) {
        // The worker is Ready; its next link goes into a record of its own.
        worker.current.store(worker.freeRecord(), std::memory_order_release);
        worker.setState(kWorkflowReady);
    }
    if (worker.results.empty())
        worker.events[kDoneEvent].Reset();
    return worker.records[worker.handedIndex];
}

void WorkFlow::release()
{
    Worker& worker = *m_pWorker;
    {
        std::lock_guard lock(worker.handoff);
        worker.holding = false;
    }
    worker.releasedChanged.notify_one();
}

int WorkFlow::resultState() const
{
    std::lock_guard lock(m_pWorker->handoff);
    return m_pWorker->results.empty() ? m_pWorker->lastResult : m_pWorker->results.front().state;
}

bool WorkFlow::canQueue() const
{
    std::lock_guard lock(m_pWorker->handoff);
    return m_pWorker->busy && m_pWorker->next.size() < kQueueDepth && !m_pWorker->stopping();
}

bool WorkFlow::queueNext(LinkProperty&& link, LONG resourceId)
{
    Worker& worker = *m_pWorker;
    std::lock_guard lock(worker.handoff);
    if (!worker.busy || worker.next.size() >= kQueueDepth || worker.stopping())
        return false;
    worker.next.push_back(Worker::Queued{std::move(link), resourceId});
    return true;
}

std::optional<LinkProperty> WorkFlow::takeBackNext()
{
    Worker& worker = *m_pWorker;
    std::optional<LinkProperty> link;
    {
        std::lock_guard lock(worker.handoff);
        if (!worker.next.empty()) {
            link = std::move(worker.next.back().link);
            worker.next.pop_back();
        }
    }
    // A worker waiting for a record to go on with that link goes on without it.
    if (link)
        worker.releasedChanged.notify_all();
    return link;
}

void WorkFlow::resetCaddy(const LinkProperty& link) { m_pWorker->resetRecord(link); }

int WorkFlow::getState() const { return m_pWorker->state.load(std::memory_order_acquire); }

void WorkFlow::setState(int state) { m_pWorker->setState(state); }

SiteProperties* WorkFlow::getSiteProperties() { return m_pWorker->siteProperties; }

void WorkFlow::requestStop() { m_pWorker->stop = true; }

bool WorkFlow::stopRequested() const { return m_pWorker->stopping(); }

const std::vector<LinkProperty>& WorkFlow::outboundLinks() const
{
    std::lock_guard lock(m_pWorker->handoff);
    const Worker& worker = *m_pWorker;
    return worker.outboundLinks[worker.results.empty() ? worker.handedIndex : worker.results.front().index];
}

void WorkFlow::takeOutboundLinks(std::vector<LinkProperty>& links, std::vector<std::uint32_t>& keyHashes,
                                 CDataCaddy::RowTargets& rowTargets)
{
    links.swap(m_pWorker->outboundLinks[m_pWorker->handedIndex]);
    keyHashes.swap(m_pWorker->outboundKeyHashes[m_pWorker->handedIndex]);
    std::swap(rowTargets, m_pWorker->outboundRowTargets[m_pWorker->handedIndex]);
}

DWORD WorkFlow::threadProc(void* argument)
{
    const std::shared_ptr<Worker> share = std::move(*static_cast<std::shared_ptr<Worker>*>(argument));
    delete static_cast<std::shared_ptr<Worker>*>(argument);
    Worker& worker = *share;
    InstallSETranslator();
    const DWORD threadId = CurrentThreadId();
    CKirvaRunTime::SetThreadName(threadId, L"Workflow");
    kirva::kernel::SetCurrentThreadName(L"Workflow");  // for ps, perf and debuggers
    for (;;) {
        SetThreadState(33, false);
        kirva::kernel::WaitSet waits;
        waits.Add(worker.events[kGoEvent]);
        waits.Add(worker.events[kExitEvent]);
        if (waits.Wait(false, INFINITE) != WAIT_OBJECT_0 + kGoEvent)
            break;
        try {
            worker.takeStartLink();
            while (process(worker)) {
            }
        } catch (const std::bad_alloc&) {
            reportFatal(worker, L"Bad_alloc exception thrown in Workflow thread");
            if (worker.outOfMemory)
                worker.outOfMemory->Set();
            worker.finish(kWorkflowFatal, false);
            return 0;
        } catch (const win32_exception& e) {
            try {
                reportFatal(worker, kirva::fmt::Wide(L"Exception(%s (0x%08x 0x%08x)) thrown in workflow thread",
                                                     CStdStr(e.what()), e.code(),
                                                     static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(e.where()))));
            } catch (...) {
            }
            worker.finish(kWorkflowFatal, false);
            return 0;
        } catch (const std::exception& e) {
            try {
                reportFatal(worker, kirva::fmt::Wide(L"Exception(%s) thrown in workflow thread", CStdStr(e.what())));
            } catch (...) {
            }
            worker.finish(kWorkflowFatal, false);
            return 0;
        } catch (...) {
            reportFatal(worker, L"Unknown exception thrown in Workflow thread");
            worker.finish(kWorkflowFatal, false);
            return 0;
        }
    }
    parser::CDataProcessor::clearCache();
    CKirvaRunTime::RemoveThreadName(threadId);
    return 0;
}

bool WorkFlow::process(Worker& worker)
{
    CDataCaddy& record = worker.record();
    CStartupParms2& parameters = *worker.startupParameters;
    const std::size_t current = worker.current.load(std::memory_order_acquire);
    std::vector<LinkProperty>& outboundLinks = worker.outboundLinks[current];
    worker.sweeper.sweepLinks(outboundLinks);
    std::vector<std::uint32_t>& keyHashes = worker.outboundKeyHashes[current];
    keyHashes.clear();
    worker.outboundRowTargets[current].clear();
    CUri* uri = record.getUri();
    const CStdStr fullText = uri ? uri->absolute() : CStdStr();
    if (CKirvaRunTime::IsEnabled(kCategoryWorkflow, kirva::log::TRACE))
        CKirvaRunTime::Trace(kCategoryWorkflow, L"Workflow is processing link %s(#%s)", fullText,
                             uri ? uri->fragment() : CStdStr());
    // At every state boundary a stop ends the link: the record is incomplete.
    auto stopped = [&worker] {
        if (!worker.stopping())
            return false;
        worker.finish(kWorkflowDoneDiscardCaddy, false);
        return true;
    };
    if (stopped())
        return false;

    SetThreadState(34, false);
    worker.setState(kWorkflowExclusion);
    const bool fetch = applyExclusions(record, parameters, worker.userAgent);
    if (stopped())
        return false;

    if (!fetch) {
        worker.setState(kWorkflowUnverifiedMd5);
        record.setMd5(MD5HexOfText(fullText.c_str()));
    } else if (record.getResponseHeader().empty()) {
        CRunTimeScope scope(kCategoryFetchScope, L"Fetching");
        SetThreadState(35, false);
        worker.setState(kWorkflowFetching);
        worker.sendEvent(kWorkflowFetching);
        worker.resourceIO.fetch(record);
        if (stopped())
            return false;
        worker.setState(kWorkflowPostFetchLookup);
        if (record.getStatus() == 1 && worker.dataStore) {
            LONG id = 0;
            if (worker.dataStore->exists(record.getMd5().c_str(), nullptr, &id) > 0)
                record.setDuplicate(id);
        }
    } else {
        const CDynBinBuffer* content = record.getContent();
        CKirvaRunTime::Trace(kCategoryWorkflow, L"uri is from script processing buufer size = %d",
                             content ? content->size() : 0);
    }
    if (stopped())
        return false;

    if (needsPrivacyCheck(record)) {
        SetThreadState(39, false);
        worker.setState(kWorkflowP3P);
        P3P::CSysP3P::processCaddy(record);
        if (stopped())
            return false;
    }

    const CDynBinBuffer* content = record.getContent();
    if (record.getStatus() == 1 && content && content->size() > 0) {
        SetThreadState(37, false);
        worker.setState(kWorkflowParsing);
        worker.sendEvent(kWorkflowParsing);
        CKirvaRunTime::Trace(kCategoryParsing, L"Workflow is processing: %s", fullText);
        try {
            worker.dataProcessor.ProcessQueue(&record);
        } catch (...) {
            handleParseFailure(worker, std::current_exception());
        }
        if (stopped())
            return false;
    }

    // The rows become links here, in parallel, rather than in the master thread.
    record.collectOutboundLinks(outboundLinks);
    for (const LinkProperty& link : outboundLinks)
        keyHashes.push_back(CDataStore::UriKeyHash(link.key()));
    record.prepareRowTargets(outboundLinks, worker.outboundRowTargets[current]);
    worker.setState(kWorkflowDoneKeepCaddy);
    worker.sendEvent(kWorkflowDoneKeepCaddy);
    return worker.finish(kWorkflowDoneKeepCaddy, true);
}

bool WorkFlow::fetchesLocation(const CStartupParms2& parameters, int location)
{
    return parameters.check_external_links || (location != 1 && location != 2);
}

bool WorkFlow::applyExclusions(CDataCaddy& record, const CStartupParms2& parameters, const CStdStr& userAgent)
{
    bool fetch = fetchesLocation(parameters, record.getLocation());
    const CUri* uri = record.getUri();
    const CStdStr& original = uri ? uri->original() : kNoText;
    switch (CExclusionEvaluator::Exclude(uri, record.isCaseSensitive(), userAgent)) {
    case CExclusionEvaluator::kExcludedByPath:
        record.setStatus(3);
        fetch = false;
        CKirvaRunTime::Trace(kCategoryExclusion, L"Excluding url: %s due to user defined exclude.", original);
        break;
    case CExclusionEvaluator::kExcludedByRobots:
        record.setRobotExclude(true);
        record.setStatus(4);
        CKirvaRunTime::Trace(kCategoryExclusion, L"Excluding url: %s due to robot.txt exclude.", original);
        fetch = false;
        break;
    case CExclusionEvaluator::kMayFetch:
        record.setRobotExclude(false);
        break;
    default:
        CKirvaRunTime::Error(L"m_ExclusionEvaluator.Exclude(...) returned an unexpected value");
        break;
    }
    return fetch;
}

bool WorkFlow::needsPrivacyCheck(CDataCaddy& record)
{
    const int status = record.getStatus();
    return status == 1 || status == 2;
}

void WorkFlow::settleUnfetched(CDataCaddy& record, const CStartupParms2& parameters, const CStdStr& userAgent,
                               bool privacy)
{
    // The steps of process() for a link whose resource is not fetched: it has
    // no content to parse, so no links either.
    applyExclusions(record, parameters, userAgent);
    const CUri* uri = record.getUri();
    record.setMd5(MD5HexOfText((uri ? uri->absolute() : CStdStr()).c_str()));
    if (privacy && needsPrivacyCheck(record))
        P3P::CSysP3P::processCaddy(record);
}

void WorkFlow::handleParseFailure(Worker& worker, std::exception_ptr failure)
{
    coreDump(&worker);
    CDataCaddy& record = worker.record();
    record.setStatus(6);
    record.setKeepBuffer(1);
    CStdStr heading = L"Exception caught parsing the following caddy:";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        heading = L"std::exception caught: " + CStdStr(e.what());
    } catch (...) {
    }
    if (!CKirvaRunTime::HasRunTime() || !CKirvaRunTime::IsEnabled(kirva::log::CAT_ALL, kirva::log::WARNING))
        return;
    try {
        CStdStr dump;
        {
            RedactedHeaders redacted(record);
            dump = record.getXmlDump(heading);
        }
        for (std::size_t at = 0; at < dump.size(); at += kDumpSlice)
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s", CStdStr(dump.substr(at, kDumpSlice)));
    } catch (...) {
        CKirvaRunTime::Error(L"LARGE_TRACE threw :-(");
    }
}

void WorkFlow::coreDump(Worker* worker)
{
    if (!worker)
        return;
    CRegistry key(L"Software\\KIRVA Software Inc.\\Debug Keys", kirva::reg::KEY_READ);
    DWORD enabled = 0;
    if (!key.Open() || !key.queryDword(L"WorkflowCoreDump", enabled) || enabled == 0)
        return;
    const std::string folder = kirva::kernel::PrivateFolder(kirva::kernel::DataFolder());
    if (folder.empty())
        return;
    const DWORD processId = static_cast<DWORD>(::getpid());
    const DWORD threadId = worker->threadId.load();
    CDataCaddy& record = worker->record();
    CXTree tree;
    CXTreeNode* top = tree.addElement(L"e_recon", CStdStr(), CStdStr(), true);
    {
        RedactedHeaders redacted(record);
        tree.mergeTree(record.getTree(), top, true);
    }
    for (LONG index = 0; index < record.getBufferCount(); ++index) {
        IAggregateData::CaddyBuffer* buffer = nullptr;
        if (!record.getBuffer(index, buffer) || !buffer)
            continue;
        const CDynBinBuffer* bytes = buffer->content(kRawForm);
        const CStdStr path = kirva::AnsiToWide(folder) +
                             kirva::fmt::Wide(L"/WorkflowCoreBuf_%d_%d_%02d.bin", processId, threadId, index + 1);
        const int fd = ::open(kirva::WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                              0600);
        if (fd >= 0) {
            if (bytes && bytes->size() > 0 && ::write(fd, bytes->data(), bytes->size()) < 0)
                CKirvaRunTime::Warning(kCategoryWorkflow, L"Failed to write %s", path);
            ::close(fd);
        }
        tree.insertElementWithAttributes(L"buffer", CStdStr(), top, true,
                                         {{L"kind", kirva::fmt::Wide(L"%d", buffer->kind())}, {L"filename", path}});
    }
    const CStdStr treePath =
        kirva::AnsiToWide(folder) + kirva::fmt::Wide(L"/WorkflowCore_%d_%d.xtree", processId, threadId);
    tree.SaveXTreeToFile(treePath.c_str(), true, false);
}

void WorkFlow::reportFatal(Worker& worker, const CStdStr& description)
{
    coreDump(&worker);
    const CStdStr before = worker.stateText();
    worker.setState(kWorkflowFatal);
    const CStdStr after = worker.stateText();
    const CUri* uri = worker.record().getUri();
    const CStdStr link = uri ? uri->absolute() : CStdStr(L"Link not set(NULL)");
    CStdStr text;
    text.Format(L"%s, processing link:\n%s\n\nThread State before exception:\n%s\n\nNew Thread state:\n%s\n",
                description, link, before, after);
    CStdStr state;
    try {
        state = GetApplicationStateText();
    } catch (...) {
        state = L"Failed to getInstance of CUnhandledExceptions class";
    }
    CStdStr dump;
    {
        RedactedHeaders redacted(worker.record());
        worker.record().getTree().getXML(dump, true);
    }
    const CStdStr message = text + L"\n" + state + L"\n\nDumping data caddy info:\n" + dump;
    CKirvaRunTime::Error(L"%s", message);
    if (CKirvaRunTime::HasRunTime())
        CKirvaRunTime::GetRunTime().WriteCrashLog(message);
}
