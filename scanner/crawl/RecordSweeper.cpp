#include "scanner/crawl/RecordSweeper.h"

#include "platform/kernel/ThreadName.h"

#include <algorithm>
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

RecordSweeper::RecordSweeper()
{
    m_states.fill(BlankState::kUsed);
    m_thread = std::thread([this] { run(); });
}

RecordSweeper::~RecordSweeper()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool RecordSweeper::anyBlank(BlankState state) const
{
    return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
}

CDataCaddy* RecordSweeper::blank()
{
    std::lock_guard guard(m_lock);
    const auto ready = std::find(m_states.begin(), m_states.end(), BlankState::kReady);
    if (ready == m_states.end())
        return nullptr;
    m_lent = static_cast<std::size_t>(ready - m_states.begin());
    return &m_blanks[m_lent];
}

void RecordSweeper::sweepBlank()
{
    std::lock_guard guard(m_lock);
    m_states[m_lent] = BlankState::kUsed;
}

void RecordSweeper::sweepLinks(std::vector<LinkProperty>& links)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        // Links wait for one wake at most, also when no blank record was used.
        wake = !m_bWorkerKnown || !anyBlank(BlankState::kReady) || !m_links.empty();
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
    if (wake)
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
        m_wake.wait(guard, [this] { return m_bStop || anyBlank(BlankState::kUsed) || !m_links.empty(); });
        if (m_bStop && !anyBlank(BlankState::kUsed) && m_links.empty())
            return;
        // Marked while locked: the states of the other records may change meanwhile.
        std::array<bool, kBlanks> swept{};
        for (std::size_t i = 0; i < kBlanks; ++i) {
            swept[i] = m_states[i] == BlankState::kUsed;
            if (swept[i])
                m_states[i] = BlankState::kSweeping;
        }
        sweeping.swap(m_links);
        guard.unlock();
        // Each record goes back as soon as it is blank: a short link may need one soon.
        for (std::size_t i = 0; i < kBlanks; ++i) {
            if (!swept[i])
                continue;
            m_blanks[i].reset();
            std::lock_guard ready(m_lock);
            m_states[i] = BlankState::kReady;
        }
        sweeping.clear();
        ReturnSweptMemory();
        guard.lock();
    }
}
