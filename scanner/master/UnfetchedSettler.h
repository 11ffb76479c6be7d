// The records of external links that are not checked, made on a thread of
// their own as a worker would make them (exclusions, digest, privacy check)
// while the master thread goes on with the crawl; the master stores them.
// Making a record (its reset tears an old tree down) cost the master as much
// as storing it, and the links of the last pages waited for the master after
// every worker was done. The thread is woken when links come to it idle, not
// for every link.
#pragma once

#include "scanner/record/DataCaddy.h"
#include "scanner/record/LinkProperty.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CStartupParms2;

class UnfetchedSettler
{
public:
    // Called on the settler's thread with each record when it is made.
    using Made = std::function<void(CDataCaddy& record)>;
    // Starts the thread; `userAgent` is the scan's (CStartupParms2::getUserAgent).
    UnfetchedSettler(const CStartupParms2& parameters, CStdStr userAgent, Made made);
    // Stops the thread; the links whose records are not made yet go.
    ~UnfetchedSettler();
    UnfetchedSettler(const UnfetchedSettler&) = delete;
    UnfetchedSettler& operator=(const UnfetchedSettler&) = delete;

    // The link's record is made with that id; `privacy` is false when the
    // link's host has no reference file, so the check would give nothing.
    void add(LinkProperty link, LONG resourceId, bool privacy);
    // The records made since the last call go to `records`, whose records
    // (stored since, whatever the store gave back) are made into later ones.
    // With `wait`, one is made first when none is ready and links are left.
    // What making a record threw is thrown here, by every take from then on.
    void take(std::vector<std::unique_ptr<CDataCaddy>>& records, bool wait);

private:
    struct Job
    {
        LinkProperty link;
        LONG id;
        bool privacy;
    };
    void run();

    // Records kept to be made into later ones; the others go when a batch is
    // done, or when the thread is woken for them.
    static constexpr std::size_t kSpares = 32;
    const CStartupParms2& m_parameters;
    const CStdStr m_strUserAgent;
    const Made m_onMade;
    std::mutex m_lock;
    std::condition_variable m_wake;  // links came, or the stop
    std::condition_variable m_made;  // a record is ready, or every link has one
    std::vector<Job> m_jobs;
    bool m_bBusy = false;     // the thread makes the records of links it took
    bool m_bWaiting = false;  // a take waits on m_made
    bool m_bStop = false;
    std::exception_ptr m_failure;
    std::vector<std::unique_ptr<CDataCaddy>> m_ready;
    std::vector<std::unique_ptr<CDataCaddy>> m_spares;
    std::thread m_thread;
};
