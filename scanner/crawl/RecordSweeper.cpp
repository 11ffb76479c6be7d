#include "scanner/crawl/RecordSweeper.h"

#include "platform/kernel/ThreadName.h"

#include <cstddef>
#include <iterator>
#include <utility>

// jemalloc's control call, when the program runs on jemalloc (the engine's
// own programs); null otherwise.
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldSize, void* newValue, std::size_t newSize)
    __attribute__((weak));

namespace {

constexpr unsigned kNoArena = ~0u;

// The allocator's arena of the calling thread; kNoArena without jemalloc.
unsigned CurrentArena()
{
    unsigned arena = kNoArena;
    std::size_t size = sizeof arena;
    if (!mallctl || mallctl("thread.arena", &arena, &size, nullptr, 0) != 0)
        return kNoArena;
    return arena;
}

// The calling thread allocates in that arena from now on.
void UseArena(unsigned arena)
{
    if (mallctl && arena != kNoArena)
        mallctl("thread.arena", nullptr, nullptr, &arena, sizeof arena);
}

// What this thread freed goes back to the arena at once: left in this
// thread's cache it would be memory nobody reuses.
void ReturnSweptMemory()
{
    if (mallctl)
        mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
}

}  // namespace

RecordSweeper::RecordSweeper() : m_thread([this] { run(); }) {}

RecordSweeper::~RecordSweeper()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

CDataCaddy* RecordSweeper::blank()
{
    std::lock_guard guard(m_lock);
    return m_bBlankReady ? &m_blank : nullptr;
}

void RecordSweeper::sweepBlank()
{
    std::lock_guard guard(m_lock);
    m_bBlankReady = false;
    m_bBlankUsed = true;
}

void RecordSweeper::sweepLinks(std::vector<LinkProperty>& links)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_bWorkerKnown) {
            m_workerArena = CurrentArena();
            m_bWorkerKnown = true;
        }
        if (m_links.empty())
            m_links.swap(links);  // the capacities go round
        else
            m_links.insert(m_links.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    }
    links.clear();
    m_wake.notify_one();
}

void RecordSweeper::run()
{
    std::vector<LinkProperty> sweeping;
    std::unique_lock guard(m_lock);
    // Nothing is allocated here before the worker's arena is known: the
    // records' memory goes round between the two threads, and an arena of
    // its own would hold pages of it that neither reuses.
    m_wake.wait(guard, [this] { return m_bStop || m_bWorkerKnown; });
    if (!m_bWorkerKnown)
        return;  // the worker took no link
    UseArena(m_workerArena);
    guard.unlock();
    kirva::kernel::SetCurrentThreadName(L"Record sweeper");
    guard.lock();
    for (;;) {
        m_wake.wait(guard, [this] { return m_bStop || m_bBlankUsed || !m_links.empty(); });
        if (m_bStop && !m_bBlankUsed && m_links.empty())
            return;
        const bool blank = std::exchange(m_bBlankUsed, false);
        sweeping.swap(m_links);
        guard.unlock();
        sweeping.clear();
        if (blank)
            m_blank.reset();
        ReturnSweptMemory();
        guard.lock();
        m_bBlankReady = m_bBlankReady || blank;
    }
}
