// Blank records for the master thread, made on a thread of their own: a
// record's reset tears its old tree down and builds a fresh one, which cost
// the master as much as the rest of a link it settles itself. The master
// takes a blank record and gives back the one it is done with; the thread
// is woken for half the pool at a time, not for every record.
#pragma once

#include "scanner/record/DataCaddy.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BlankRecords
{
public:
    // Starts the thread, which makes `depth` blank records at once.
    explicit BlankRecords(std::size_t depth = 32);
    // Stops the thread; the records go with the pool.
    ~BlankRecords();
    BlankRecords(const BlankRecords&) = delete;
    BlankRecords& operator=(const BlankRecords&) = delete;

    // A blank record; made here when none is ready.
    std::unique_ptr<CDataCaddy> take();
    // A record whatever its contents, to be made blank again.
    void giveBack(std::unique_ptr<CDataCaddy> record);

private:
    void run();

    const std::size_t m_nDepth;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<CDataCaddy>> m_ready;
    std::vector<std::unique_ptr<CDataCaddy>> m_used;
    bool m_bStop = false;
    std::thread m_thread;
};
