// What a worker leaves behind is taken apart on a thread of its own: the
// record its last link used (its tree torn down and built blank again) and
// the links the master gave back. Both cost a worker a tenth of a link, and
// the crawl waits on the workers; this thread is idle most of the time.
#pragma once

#include "scanner/record/DataCaddy.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class RecordSweeper
{
public:
    RecordSweeper();
    // Stops the thread once it has swept what it was given.
    ~RecordSweeper();
    RecordSweeper(const RecordSweeper&) = delete;
    RecordSweeper& operator=(const RecordSweeper&) = delete;

    // The blank record for CDataCaddy::resetFromLink(link, blank), or null
    // while the thread is still making it blank; after using it, sweepBlank().
    CDataCaddy* blank();
    // The blank record holds a record's old contents: it is made blank again
    // once the next sweepLinks wakes the thread (a worker calls it as it
    // starts every link, so the thread is woken once a link, not twice).
    void sweepBlank();
    // The links go; the vector is left empty. Only on the worker's thread.
    void sweepLinks(std::vector<LinkProperty>& links);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    CDataCaddy m_blank;
    // The thread resets the record first, as it resets it after each use.
    bool m_bBlankReady = false;
    bool m_bBlankUsed = true;
    std::vector<LinkProperty> m_links;
    // The worker's allocator arena, learnt on its first sweepLinks (always on its thread).
    unsigned m_workerArena = 0;
    bool m_bWorkerKnown = false;
    bool m_bStop = false;
    std::thread m_thread;  // last: it starts when everything else is made
};
