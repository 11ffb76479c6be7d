// WorkFlow: one workflow worker of a scan. The master thread fills the
// worker's record with a link and sets "go"; the worker's own thread takes the
// link through its states (exclusion, fetch, duplicate test, P3P, parsing),
// leaves the results in the record and its state, and sets "done". The master
// thread then reads the record, sets the state back to Ready and resets
// "done". While the worker is busy the master may queue its next links (two):
// the worker then hands over its record and goes on at once in another of its
// three records, so that it does not wait for a master busy with other
// workers' records; the records handed over wait for the master in order.
// The worker never touches the scan store except to ask whether a digest is stored.
//
// Workers are never suspended or killed from outside. A stop is a flag that
// the worker reads at every state boundary (a fetch under way ends within the
// web layer's time-outs); a worker whose thread does not end in time is left
// running, and everything it uses lives on with it.
#pragma once

#include "parser/chain/DataProcessor.h"
#include "platform/kernel/Event.h"
#include "scanner/fetch/ResourceIO.h"
#include "scanner/record/DataCaddy.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class CDataStore;
class CStartupParms2;
class SiteProperties;
class TThread;

enum WorkFlowState : int {
    kWorkflowReady = 0,
    kWorkflowPreFetchLookup = 1,
    kWorkflowExclusion = 2,
    kWorkflowFetching = 3,
    kWorkflowPostFetchLookup = 4,
    kWorkflowParsing = 5,
    kWorkflowApplyingSentrels = 6,
    kWorkflowP3P = 7,
    kWorkflowAnalyzingOutbounds = 8,
    kWorkflowUnverifiedMd5 = 9,
    kWorkflowUpdatingRelations = 10,
    kWorkflowUpdatingParentOutbound = 11,
    kWorkflowUpdatingOutboundMd5 = 12,
    kWorkflowUpdatingBrokenStatus = 13,
    kWorkflowUpdatingBrokenAnchorStatus = 14,
    kWorkflowUpdatingSiteCounts = 15,
    kWorkflowDoneKeepCaddy = 16,
    kWorkflowDoneDiscardCaddy = 17,
    kWorkflowFatal = 18,
};

// The engine event a worker sends at states 3, 5 and 16: "%d,%s,%d" with the
// state, the link's full URL text and the worker thread's id.
constexpr int kWorkflowProgressEvent = 25;

class WorkFlow
{
public:
    // The master controller's event callback (event id, text, context).
    using EventCallback = parser::ProgressCallback;
    // Whether a client takes events of that id (with the callback's context); null: every id.
    using EventFilter = bool (*)(int id, void* context);
    // Positions of the three events.
    enum : std::size_t { kGoEvent = 0, kExitEvent = 1, kDoneEvent = 2 };

    // Builds the worker (record empty, state Ready) and starts its thread at once.
    WorkFlow(CStartupParms2* parameters, CDataStore* dataStore, SiteProperties* siteProperties,
             EventCallback callback, void* context, kirva::kernel::Event* outOfMemory,
             EventFilter filter = nullptr);
    // Stops the thread: sets the stop flag and "exit" and waits up to 10000 ms
    // (not at all when the calling thread timed out waiting on its workers);
    // a thread still running then is abandoned with what it uses.
    ~WorkFlow();
    WorkFlow(const WorkFlow&) = delete;
    WorkFlow& operator=(const WorkFlow&) = delete;

    void signalDone();
    void go();
    // "go" with the link (and its resource id) that the worker's own thread
    // takes into its record first, instead of the master thread.
    void start(LinkProperty link, LONG resourceId);
    TThread* getThread();
    // "ID:     %d\nStatus: %s" and the link, for reports on hung and crashed workers.
    void getStateText(CStdStr& out);

    // "go" (auto-reset), "exit" (auto-reset), "done" (manual-reset).
    kirva::kernel::Event& getEvent(std::size_t index);
    // The record of the worker's link (the next link's, after a hand-over).
    CDataCaddy& getCaddy();
    // For the master thread after "done": the oldest record handed over is
    // the master's until release(), while the worker takes its next links
    // into its other records. `goesOn` is true when the worker went on with
    // its queued link after that record (it stays busy); else it is Ready.
    // "done" is reset when no other record waits to be handed over.
    CDataCaddy& handOver(bool& goesOn);
    void release();
    // The state of the oldest record waiting to be handed over (none: of
    // the one handed over last).
    int resultState() const;
    // How many links a busy worker holds queued at most.
    static constexpr std::size_t kQueueDepth = 2;
    // For the master thread: a link (with its resource id) the busy worker
    // takes up after those queued before. False when the worker is not busy
    // or holds kQueueDepth queued links; the link is taken only when queued.
    bool queueNext(LinkProperty&& link, LONG resourceId);
    // Whether queueNext would take a link now.
    bool canQueue() const;
    // The last queued link the worker has not taken up.
    std::optional<LinkProperty> takeBackNext();
    // The record's resetFromLink, for the master thread before "go": the
    // record left from the last link is taken apart later by the worker's
    // own thread.
    void resetCaddy(const LinkProperty& link);
    int getState() const;
    void setState(int state);
    SiteProperties* getSiteProperties();
    // The links of the record's outbound rows, read by the worker's thread
    // when it finished the link with state 16; kept until the worker starts
    // in that record again (the worker's thread frees them, not the master).
    const std::vector<LinkProperty>& outboundLinks() const;
    // Those links go to `links`, their keys' hashes (CDataStore::UriKeyHash)
    // to `keyHashes` and the rows their targets' ids go into to `rowTargets`;
    // the old contents go to the worker, whose thread frees them at the next "go".
    void takeOutboundLinks(std::vector<LinkProperty>& links, std::vector<std::uint32_t>& keyHashes,
                           CDataCaddy::RowTargets& rowTargets);
    // From now on the worker ends each link at the next state boundary with
    // state 17 (Done Discard Caddy) and "done".
    void requestStop();
    bool stopRequested() const;

    // For the master thread: the record of an external link while external
    // links are not checked, filled as a worker would fill it (exclusions,
    // the digest of its address, P3P unless `privacy` is false: its host has
    // no reference file, so the check would give nothing), so that the
    // link needs no worker. `userAgent` is the scan's (CStartupParms2::getUserAgent).
    static void settleUnfetched(CDataCaddy& record, const CStartupParms2& parameters, const CStdStr& userAgent,
                                bool privacy);
    // Whether a resource of that location is fetched (an external one only
    // when the settings check external links).
    static bool fetchesLocation(const CStartupParms2& parameters, int location);
    // Whether the record's status takes it through the P3P check.
    static bool needsPrivacyCheck(CDataCaddy& record);

private:
    struct Worker;

    // The record's status when the link is excluded; true when its resource is fetched.
    static bool applyExclusions(CDataCaddy& record, const CStartupParms2& parameters, const CStdStr& userAgent);

    static DWORD threadProc(void* argument);
    // The link of the worker's record; true when the worker took up its
    // queued link (in its other record) on the way out.
    static bool process(Worker& worker);
    static void handleParseFailure(Worker& worker, std::exception_ptr failure);
    static void coreDump(Worker* worker);
    static void reportFatal(Worker& worker, const CStdStr& description);

    std::shared_ptr<Worker> m_pWorker;  // shared with the thread, which may outlive this object
    std::unique_ptr<TThread> m_pThread;
};
