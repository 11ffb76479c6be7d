// The implementation record of the master controller, shared by the files of
// scanner/master: control and monitor (MasterControler.cpp), the master
// thread (MasterThread.cpp) and the handling of the workers' results
// (WorkflowResults.cpp).
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/kirvathreads.h"
#include "platform/kernel/Event.h"
#include "scanner/master/AnchorIndex.h"
#include "scanner/master/BlankRecords.h"
#include "scanner/master/MasterControler.h"
#include "scanner/master/Orphans.h"
#include "scanner/master/ScanScripts.h"
#include "scanner/record/LinkProperty.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/DataStore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDataCaddy;
class WorkFlow;

struct CMasterControler::MC final : ThreadStateController
{
    // Wait indexes of the control events; the done event of worker n is kDone + n.
    enum ControlEvent : DWORD { kStop = 0, kPause = 1, kResume = 2, kOutOfMemory = 3, kHung = 4, kDone = 5 };
    static constexpr DWORD kBusyWaitMs = 600000;
    static constexpr DWORD kIdlePollMs = 500;
    static constexpr DWORD kMonitorFirstWaitMs = 600000;
    static constexpr DWORD kMonitorNextWaitMs = 30000;
    static constexpr DWORD kHungAfterMs = 900000;
    // Long waits end on the process clock (which tests move on), checked
    // after real slices of this length.
    static constexpr DWORD kWaitSliceMs = 250;

    // The status a master-thread run ends with: written as the engine state
    // and sent as the final event when the run's last scope closes.
    class ExitStatus
    {
    public:
        explicit ExitStatus(MC& controller) : m_controller(controller) {}
        ~ExitStatus();
        ExitStatus(const ExitStatus&) = delete;
        ExitStatus& operator=(const ExitStatus&) = delete;
        void set(LONG status, const CStdStr& text, const wchar_t* place);
        LONG status() const { return m_nStatus; }
        const CStdStr& text() const { return m_strText; }

    private:
        LONG m_nStatus = kFailed;
        CStdStr m_strText;
        MC& m_controller;
    };

    MC();
    ~MC();

    // Control (any thread).
    bool run(DWORD taskId, CStartupParms2* parameters, int mode = kScan);
    void stop(DWORD timeoutMs);
    void pause();
    void resume();
    void exit_due_to_all_threads_timed_out();
    bool wants(int id) const { return id < 25 || !m_filter || m_filter(id, m_pContext); }
    void fireEvent(int id, const CStdStr& text) override;
    // The workers' and the store's events pass the same filter.
    static void WorkerEvent(int id, const wchar_t* text, void* controller);
    static bool WantsWorkerEvent(int id, void* controller);
    static void StoreEvent(LONG id, const CStdStr& text, void* controller);
    int getState() override { return m_nState.load(); }
    void setState(LONG state) { m_nState = state; }

    // Threads.
    static DWORD MasterThread(void* controller);
    static DWORD ThreadMonitor(void* controller);
    void masterThread();
    void monitor();
    void restartThread(TThread& thread);

    // The master thread's run (MasterThread.cpp).
    struct Run;
    void startScan(Run& run);
    void createWorkflows();
    void destroyWorkflows();
    void rebuildWaitSet();
    void loop(Run& run);
    // True when the loop ends.
    bool completeStopOrPause(Run& run, DWORD waitResult);
    bool onControlOrTimeout(Run& run, DWORD waitResult);
    bool onWorkerDone(Run& run, std::size_t n);
    void waitForBusyWorkers(DWORD timeoutMs);
    // Links from the store to the idle workers. A checkpoint that is due is
    // taken first once every worker is idle; with `mayCheckpoint` false (a
    // record not yet stored) nothing goes out while one is due.
    void dispatch(Run& run, bool mayCheckpoint = true);
    // Worker n, done with a link whose record is not stored yet, is idle
    // again and, unless the resources are limited, fetches its next link
    // while that record is stored.
    void makeIdle(Run& run, std::size_t n);
    void assign(Run& run, std::size_t n, LinkProperty&& link);
    // A busy worker that may be given its next link now, or none.
    std::optional<std::size_t> queueTarget(const Run& run) const;
    // Gives busy worker n the link it takes up when done with its present
    // one; false (the link back in the store) when the worker was done first.
    bool queue(Run& run, std::size_t n, LinkProperty&& link);
    // Reads the robots.txt of an internal link's host when it is not read yet.
    void readRobotsFor(const CUri* uri, bool internal);
    void countHandOut(Run& run, LONG levelFound);
    // A link queued for worker n that it has not taken up goes back to the
    // store; true when there was one.
    bool takeBackQueuedLink(std::size_t n);
    bool allIdle(const Run& run) const;
    DWORD waitForEvents(DWORD timeoutMs);

    // Crashed and hung workers, and the diagnostics (MasterControler.cpp).
    bool recoverCrashedWorkflow(std::size_t n, std::deque<std::size_t>& idle);
    bool recoverHungThreads(std::deque<std::size_t>& idle);
    // Destroys worker n (a thread still running is left to end on its own);
    // the later workers move down by one, in the idle list too.
    void removeWorkflow(std::size_t n, std::deque<std::size_t>& idle);
    void getStateDump(CStdStr& text);
    static void DumpThreadState(const char* arguments, void* controller);
    void registerDiagnostics();

    // The end of a scan (MasterThread.cpp).
    void saveSiteProperties(LONG status, const CStdStr& text);
    // Throws the system's text ("No space left on device") once a write of
    // the site map has failed: the scan cannot go on, nor its end be made.
    void checkStoreWrites();
    // Stops the monitor and runs the end-of-scan processing; a failure
    // becomes the exit status unless the run already failed.
    void stopMonitor(Run& run, bool failed);
    // After a failed end of a scan whose loop ended well.
    void storeFailedEnd(LONG status, const CStdStr& text);
    void finishScan();
    void resetSiteTotals();

    // Results of the workers (WorkflowResults.cpp).
    // The results of worker n's link go into the store. With `run`, a worker
    // without a follow-up link is idle again and, while the scan runs, is
    // given its next link before the results are stored.
    bool onWorkflowDone(std::size_t n, std::unique_ptr<LinkProperty>& followUp, Run* run);
    // A finished page (its parent's cookie classes set) into the store, then
    // the page's parent and links are settled. `links` are the page's,
    // collected by the worker; `keyHashes` the worker's hashes of their keys
    // (empty: made here); `rowTargets` the rows the worker found for them
    // (null: none).
    void storeResults(CDataCaddy& record, std::vector<LinkProperty>& links, std::span<const std::uint32_t> keyHashes,
                      const CDataCaddy::RowTargets* rowTargets);
    // A record settleUnfetched made into the store, its parent settled.
    void storeUnfetched(CDataCaddy& record);
    // What storing a record changes besides the store, taken before the
    // insert moves its contents.
    struct StoredRecord
    {
        LONG id;
        bool broken;
        bool flagOnly;
        CStdStr key;  // while ids are given early
    };
    StoredRecord beforeInsert(CDataCaddy& record);
    void afterInsert(const StoredRecord& stored);
    // An external link while external links are not checked: its record is
    // made and stored here, as a worker would make it, without a hand-over;
    // false (nothing done, the link left as it is) for a link that goes to a
    // worker.
    bool settleUnfetched(Run& run, LinkProperty&& link);
    // An off-site link while those are not checked (settleUnfetched may take it).
    bool needsNoFetch(const LinkProperty& link) const;
    // The links put aside by insertOutbounds: settled now while the scan
    // runs (`run` given), else put into the store with those of unknown fate.
    void settleOffSiteLinks(Run* run);
    // True for the first link of an off-site host whose privacy-policy
    // reference is not known, which goes ahead of the store's other links:
    // once its worker knows the answer the host's later links are settled
    // here instead of waiting behind the crawl.
    bool leadsHost(const Run& run, const LinkProperty& link);
    // A new resource id of this run (the first one is remembered).
    LONG newRunResourceId();
    // Ids given when a URL is first seen: the rows of the page that links to
    // it take the id when the page is stored, so that the end of the scan
    // need not rewrite the page; the URL's record takes the same id when it
    // is handed out. Only for a new scan that cannot be resumed (the ids
    // given are not saved at a checkpoint), without a resource limit (its
    // order decides what is stored), kept page bodies (dropped once every
    // row knows its target) or a player.
    struct GivenId
    {
        LONG id;
        bool taken;  // a record of the id is being made
    };
    // `keyHash` is the key's CDataStore::UriKeyHash (a page's links come with
    // theirs from the worker).
    LONG givenIdOf(const CStdStr& key, std::uint32_t keyHash);
    // The id a record of the link takes when it is handed out.
    LONG idToHandOut(const LinkProperty& link);
    // The key's record was stored (its id is in the store's index) or dropped.
    void givenIdStored(const CStdStr& key, LONG id);
    void givenIdDropped(const CStdStr& key);
    // At the end of the crawl: the ids given that no record took.
    void forgetUnusedGivenIds();
    std::unique_ptr<LinkProperty> makeRedirectionLink(CDataCaddy& record);
    void updateParentInfo(CDataCaddy& record);
    void propagateBrokenRedirect(CDataCaddy& record);
    // The broken anchor goes into the target (null: not at hand) for a link
    // of the form "#label", else into the linking page.
    void recordBrokenAnchor(const CStdStr& fragment, LONG targetId, CDataCaddy* target, CDataCaddy* page,
                            const LinkProperty* link);
    static bool isOnTarget(const LinkProperty* link, const CStdStr& label);
    // The page has broken links: counted once, and known without reading it back.
    void markBrokenLinks(CDataCaddy& page);
    // The same for a stored page of this run that is not in the store's
    // cache: its record takes the flag at the end of the scan (a scan that
    // can be resumed writes it at its next checkpoint). False (nothing done)
    // for any other page.
    bool flagBrokenLinksLater(LONG id);
    // Writes the flags of the pages flagged later into their records.
    void writeFlagsFlaggedLater();
    void testSetParentHasCookie(CDataCaddy& record);
    // Files the page's links (collected by its worker) or settles them at once.
    // With `rowTargets` (the worker's, see CDataCaddy::RowTargets) the rows
    // take their ids without being searched.
    void insertOutbounds(CDataCaddy& record, std::vector<LinkProperty>& links,
                         std::span<const std::uint32_t> keyHashes, const CDataCaddy::RowTargets* rowTargets);
    // Settles the link when its target is stored: false (nothing done) when not.
    bool testAnchorFragment(const LinkProperty& link, CDataCaddy* page);
    // The link's counts, broken anchor and resolved row for that target; the
    // linking page and the target record when they are at hand. With
    // `pageRows`, the row of the page at hand is resolved later, with the
    // page's other rows (the texts named must outlive it).
    void settleLink(const LinkProperty& link, const CStdStr& key, const ResourceNumbers& target, CDataCaddy* page,
                    CDataCaddy* targetRecord, std::vector<CDataCaddy::Reference>* pageRows = nullptr);
    // The same for a link known by its key, its page's id and its fragment;
    // `link`, which only a fragment needs, may be null when there is none.
    void settleLink(const LinkProperty* link, LONG parentId, const CStdStr& fragment, const CStdStr& key,
                    const ResourceNumbers& target, CDataCaddy* page, CDataCaddy* targetRecord,
                    std::vector<CDataCaddy::Reference>* pageRows = nullptr);
    // The next link of the store goes to `link`, unless it is settled (its
    // target stored, no fragment) from its stored form alone: false when
    // the store has no link left. `unknown`: the store was found to hold no
    // resource of the link's key.
    bool nextLink(std::optional<LinkProperty>& link, bool& unknown);
    // The label a fragment names, as a record's anchors are tested.
    static CStdStr AnchorLabel(const CStdStr& fragment);
    // True when the record is in the store's cache (no file read to use it).
    bool isCached(LONG id);
    // The anchors of a record about to be stored, so that links to its
    // fragments are tested without reading it back.
    void indexAnchors(CDataCaddy& record);
    // 1 when the fragment is missing from the stored record's anchors, 0 when
    // not, -1 when the record is not indexed.
    int isBrokenAnchorOf(LONG id, const CStdStr& fragment) const;
    bool deferIfInProgress(const LinkProperty& link);
    // The links held back for that key: those now settled go, the others go
    // back to the store to be fetched.
    void retryPendingLinks(const CStdStr& key);
    void retryPendingLinks(bool endOfScan);
    // The results of the busy workers, which are done (waited for up to
    // `timeoutMs` when one had gone on with its queued link).
    bool collectWorkflowResults(DWORD timeoutMs);
    int FetchAndParseRobotsText(const CUri* uri);
    void markBusy(std::size_t n, const CStdStr& key);
    void markIdle(std::size_t n);
    void releaseKey(const CStdStr& key);

    // Login and Corvisk scripts (ScanScripts.cpp).
    void initScripts(bool& ok);
    bool isScriptDue(const CStdStr& url);
    bool runCorviskScripts();
    void addScriptTransactions(CXTree& results);
    // After the pause for a due script: runs it and resumes; throws when it failed.
    void runDueScript();
    // The pause and paused events name the due script's URL (no database).
    CStdStr pauseTextForScript(const CStdStr& text) const;
    // A worker's record becomes the ready record a played script left for its key.
    void takeScriptRecord(CDataCaddy& record);

    // Settings and flags.
    bool m_bNoDatabase = false;
    // 0 scan, 1 recheck, 2 active content (the recheck commands set theirs).
    int m_nScanMode = 0;
    bool m_bLimited = false;
    DWORD m_nLimit = 0;
    CStartupParms2* m_pParameters = nullptr;
    DWORD m_nTaskId = 0;
    UriSet m_recheckUris;
    UriSet m_recheckReferrers;
    SiteProperties m_site;
    std::atomic<LONG> m_nState{kIdle};

    // Control events, in wait-index order.
    kirva::kernel::Event m_stop{true};
    kirva::kernel::Event m_pause{true};
    kirva::kernel::Event m_resume{true};
    kirva::kernel::Event* m_pOutOfMemory = nullptr;  // the process's, or m_ownOutOfMemory
    kirva::kernel::Event m_ownOutOfMemory{true};
    kirva::kernel::Event m_hung{true};
    kirva::kernel::Event m_monitorStop{false};
    std::atomic<bool> m_bMonitorPaused{false};
    std::atomic<DWORD> m_nStopTimeout{INFINITE};
    kirva::kernel::WaitSet m_waitSet;
    // Read by the state dump on the run time's thread.
    std::atomic<bool> m_bWaitAll{false};
    std::atomic<DWORD> m_nWaitTimeout{0};

    TThread m_masterThread{&MC::MasterThread, this};
    bool m_bStarted = false;  // both threads have been started once
    TThread m_monitorThread{&MC::ThreadMonitor, this};

    std::vector<std::unique_ptr<WorkFlow>> m_workflows;
    // Held while the master thread changes m_workflows and while the state
    // dump reads them on another thread.
    std::mutex m_workflowsLock;
    // The URI key each worker is busy with (empty: idle), and how many
    // workers hold each key.
    std::vector<CStdStr> m_busyKeys;
    // The URI keys of the links queued for each busy worker, in their order.
    std::vector<std::deque<CStdStr>> m_queuedKeys;
    std::unordered_map<std::wstring, int> m_keysInProgress;
    // The links of the record being stored and their keys' hashes (taken
    // from its worker), and the rows of it that take their targets' ids.
    std::vector<LinkProperty> m_doneLinks;
    std::vector<std::uint32_t> m_doneKeyHashes;
    // The page's links of unknown fate, put into the pipe in one write.
    LinkRecords m_pipedLinks;
    std::vector<CDataCaddy::Reference> m_pageRows;
    std::vector<CDataCaddy::Reference> m_givenRows;  // the rows taking given ids
    std::vector<std::uint32_t> m_offSiteIndices;     // the page's links that go to m_offSiteLinks
    // The rows the page's links' target ids go into, found by its worker,
    // and the id each link gives them (insertOutbounds).
    CDataCaddy::RowTargets m_doneRowTargets;
    std::vector<CDataCaddy::RowFill> m_linkFills;
    std::vector<CDataCaddy::RowFill> m_rowFills;
    // The stored page's links that need no fetch, settled once it is stored.
    std::vector<LinkProperty> m_offSiteLinks;
    // The record of a link settled without a worker, and the scan's
    // User-Agent text its exclusions are tested with.
    CDataCaddy m_settledRecord;
    // The contents of a worker's finished record, which the worker has back
    // before they are stored.
    CDataCaddy m_handedRecord;
    std::unique_ptr<BlankRecords> m_pBlanks;  // made when the first such link comes
    CStdStr m_strUserAgent;
    // The external hosts whose privacy-policy reference the check knows, by
    // scheme and authority: true when the host has one.
    struct OriginHash
    {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view origin) const { return std::hash<std::wstring_view>{}(origin); }
    };
    std::unordered_map<std::wstring, bool, OriginHash, std::equal_to<>> m_unfetchedHosts;
    // The given ids by key, hashed as the store's index hashes its keys.
    struct HashedKey
    {
        std::wstring_view key;
        std::uint32_t hash;
    };
    struct GivenKeyHash
    {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view key) const { return CDataStore::UriKeyHash(key); }
        std::size_t operator()(const HashedKey& key) const { return key.hash; }
    };
    struct GivenKeyEqual
    {
        using is_transparent = void;
        static std::wstring_view View(std::wstring_view key) { return key; }
        static std::wstring_view View(const HashedKey& key) { return key.key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return View(a) == View(b);
        }
    };
    std::unordered_map<std::wstring, GivenId, GivenKeyHash, GivenKeyEqual> m_givenIds;
    bool m_bGiveIdsEarly = false;
    // The hosts of those not known yet whose first link went ahead.
    std::unordered_set<std::wstring, OriginHash, std::equal_to<>> m_leadingHosts;
    // The stored form of the link taken from the store last, and its summary.
    CDynBinBuffer m_linkRecord{1024};
    LinkProperty::Summary m_linkSummary;
    // Links held back while a worker fetches their target, by target key.
    std::unordered_map<std::wstring, std::vector<LinkProperty>> m_pending;
    std::size_t m_nPending = 0;
    // The anchor labels of each page stored in this run; records whose
    // anchors are never tested (external, not HTML) have none. Every record
    // of this run has an id of at least m_nFirstRunId.
    AnchorIndex m_anchors;
    LONG m_nFirstRunId = 0;
    // The pages of this run flagged with broken links, and those of them
    // flagged later whose records a checkpoint has still to flag.
    std::unordered_set<LONG> m_brokenLinkPages;
    std::vector<LONG> m_flaggedLater;
    // By id, the pages stored in this run whose broken children tell them
    // nothing but the flag (see takesFlagOnly): one that is not at hand is
    // flagged later rather than read back for it.
    std::vector<bool> m_flagOnlyPages;
    bool takesFlagOnly(CDataCaddy& record);
    bool isFlagOnlyPage(LONG id) const
    {
        return id > 0 && static_cast<std::size_t>(id) < m_flagOnlyPages.size() && m_flagOnlyPages[id];
    }
    // Records of this run stored broken, for the progress counts.
    LONG m_nBrokenStored = 0;

    CDataStore m_store;
    OrphanList m_orphans;  // from the orphan pass to the end of the scan
    ScriptState m_scripts;
    EventCallback m_callback = nullptr;
    EventFilter m_filter = nullptr;
    void* m_pContext = nullptr;
    std::mutex m_callbackLock;  // the callback is changed while threads fire events

    // An export is asked for after each scan (the desktop program's): a
    // completed scan's end walk stages it (see CStagedExport), kept until
    // the export takes it or the next run starts. Last: it goes before the store.
    std::atomic<bool> m_bExportFollows{false};
    bool m_bStageExport = false;  // this run's end stages it
    std::mutex m_stagedLock;
    std::shared_ptr<CStagedExport> m_stagedExport;
    void dropStagedExport();
};
