// What a worker leaves behind is taken apart on a thread of its own: the
// records its last links used (their trees torn down and built blank again)
// and the links the master gave back. Both cost a worker a tenth of a link, and
// the crawl waits on the workers; this thread is idle most of the time. It
// keeps two blank records and is woken once both are used, so that it sleeps
// and wakes once every second link rather than once a link.
#pragma once

#include "scanner/record/DataCaddy.h"

#include <array>
#include <condition_variable>
#include <cstddef>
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

    // A blank record for CDataCaddy::resetFromLink(link, blank), or null
    // while the thread is still making them blank; after using it, sweepBlank().
    CDataCaddy* blank();
    // The blank record holds a record's old contents: it is made blank again
    // once a sweepLinks wakes the thread (a worker calls it as it starts
    // every link; it wakes the thread when no blank record is left, or when
    // the links of an earlier call still wait).
    void sweepBlank();
    // The links go, at the latest with those of the next call; the vector is
    // left empty. Only on the worker's thread.
    void sweepLinks(std::vector<LinkProperty>& links);

private:
    enum class BlankState { kReady, kUsed, kSweeping };
    static constexpr std::size_t kBlanks = 2;

    void run();
    bool anyBlank(BlankState state) const;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::array<CDataCaddy, kBlanks> m_blanks;
    // The thread resets the records first, as it resets them after each use.
    std::array<BlankState, kBlanks> m_states;
    std::size_t m_lent = 0;  // the blank record blank() gave last
    std::vector<LinkProperty> m_links;
    // The worker's allocator arena, learnt on its first sweepLinks (always on its thread).
    unsigned m_workerArena = 0;
    bool m_bWorkerKnown = false;
    bool m_bStop = false;
    std::thread m_thread;  // started once everything else is made
};
