#include "scanner/server/ThreadStates.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "scanner/server/EngineStrings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace {

// String-table ids of the states, in state order.
constexpr unsigned kStateStringIds[kThreadStateCount] = {
    117, 134, 135, 136, 137, 138, 139, 140, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133,
    141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 163, 164, 165, 166};

double SteadySeconds()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) * 0.001;
}

std::atomic<ThreadStateClock> g_clock{&SteadySeconds};

// The times of one thread, kept by that thread under a lock of its own:
// the workers and the master change states many times per link, and a lock
// shared by all of them made them wait for each other. Indexed by state, so
// that a change looks nothing up.
struct ThreadBook
{
    ThreadBook();
    ~ThreadBook();
    std::mutex lock;
    int current = -1;
    DWORD thread = CurrentThreadId();
    std::array<ThreadStateTime, kThreadStateCount> times{};
    // The thread's last notification (its own thread's alone touches it),
    // by the controller's registration: a new controller may reuse the
    // address of one gone.
    struct Notified
    {
        std::uint64_t registration = 0;
        int id = -1;
        int state = -1;
        bool operator==(const Notified&) const = default;
    } notified;
};

struct Bookkeeping
{
    std::mutex lock;  // the list of books and the times of ended threads
    std::vector<ThreadBook*> books;
    ThreadStateTimeMap ended;

    std::shared_mutex controllerLock;
    ThreadStateController* controller = nullptr;
    std::uint64_t registration = 0;  // counts the controllers set
};
Bookkeeping& State()
{
    static Bookkeeping* state = new Bookkeeping;  // engine threads may report until the process ends
    return *state;
}

DWORD TimeKey(LONG code, DWORD threadId) { return (static_cast<DWORD>(code) << 16) | (threadId & 0xFFFF); }

// The states the book's thread entered.
void Merge(ThreadStateTimeMap& into, const ThreadBook& book)
{
    for (int state = 0; state < kThreadStateCount; ++state) {
        const ThreadStateTime& time = book.times[static_cast<std::size_t>(state)];
        if (time.entries == 0)
            continue;
        ThreadStateTime& sum = into[TimeKey(state, book.thread)];
        sum.entries += time.entries;
        sum.seconds += time.seconds;
        sum.lastEntry = std::max(sum.lastEntry, time.lastEntry);
    }
}

ThreadBook::ThreadBook()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.books.push_back(this);
}

ThreadBook::~ThreadBook()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    std::erase(s.books, this);
    Merge(s.ended, *this);
}

}  // namespace

const std::vector<ThreadStateEntry>& ThreadStateTable()
{
    static const std::vector<ThreadStateEntry> table = [] {
        RegisterEngineStrings();
        std::vector<ThreadStateEntry> entries;
        for (int i = 0; i < kThreadStateCount; ++i)
            entries.push_back({i, ResourceTString(kStateStringIds[i]).str()});
        return entries;
    }();
    return table;
}

void SetThreadState(int state, bool notify)
{
    if (state < 0 || state >= kThreadStateCount)
        return;
    const ThreadStateEntry& entry = ThreadStateTable()[static_cast<std::size_t>(state)];
    auto& s = State();
    thread_local ThreadBook book;
    {
        std::lock_guard guard(book.lock);
        const double now = g_clock.load()();
        if (book.current >= 0) {
            ThreadStateTime& previous = book.times[static_cast<std::size_t>(book.current)];
            previous.seconds += now - previous.lastEntry;
        }
        book.current = state;
        ThreadStateTime& record = book.times[static_cast<std::size_t>(state)];
        record.lastEntry = now;
        ++record.entries;
    }
    if (CKirvaRunTime::HasRunTime())
        SetApplicationState(entry.code, entry.text);
    if (notify) {
        std::shared_lock guard(s.controllerLock);
        if (!s.controller)
            return;
        // The same engine state and text again from this thread tell the
        // client nothing new: the export's loads enter a state for each
        // table and the post-scan for each of its eighty or so batches,
        // with the scan's final state as the id.
        const ThreadBook::Notified notified{s.registration, s.controller->getState(), state};
        if (std::exchange(book.notified, notified) != notified)
            s.controller->fireEvent(notified.id, entry.text);
    }
}

void RefreshThreadTick(int milliseconds)
{
    if (CKirvaRunTime::HasRunTime())
        CrashState::touchThreadState(milliseconds);
}

void SetThreadStateController(ThreadStateController* controller)
{
    auto& s = State();
    std::unique_lock guard(s.controllerLock);
    s.controller = controller;
    ++s.registration;
}

void ClearThreadStateController(ThreadStateController* controller)
{
    auto& s = State();
    std::unique_lock guard(s.controllerLock);
    if (s.controller == controller)
        s.controller = nullptr;
}

ThreadStateTimeMap ThreadStateTimes()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    ThreadStateTimeMap times = s.ended;
    for (ThreadBook* book : s.books) {
        std::lock_guard bookGuard(book->lock);
        Merge(times, *book);
    }
    return times;
}

CStdStr FormatThreadStateTimes(const ThreadStateTimeMap& times)
{
    CStdStr text;
    const auto& table = ThreadStateTable();
    LONG group = -1;
    ThreadStateTime total;
    int records = 0;
    auto closeGroup = [&] {
        // A group of several threads gets its total before the next header.
        if (records > 1)
            text += kirva::fmt::Wide(L"total: %7d %9.3f %9.3f\n", total.entries, total.seconds,
                                     total.seconds / total.entries);
    };
    for (const auto& [key, time] : times) {
        const auto code = static_cast<LONG>(key >> 16);
        if (code != group) {
            if (group >= 0)
                closeGroup();
            group = code;
            total = {};
            records = 0;
            if (code < kThreadStateCount)
                text += kirva::fmt::Wide(L"\nThread --Calls --Time(s) Time/call    -- %s\n",
                                         table[static_cast<std::size_t>(code)].text);
            else
                text += kirva::fmt::Wide(L"\nThread --Calls --Time(s) Time/call    -- Unknown State (%d)\n", code);
        }
        text += kirva::fmt::Wide(L"%6d %7d %9.3f %9.3f\n", static_cast<int>(key & 0xFFFF), time.entries, time.seconds,
                                 time.entries ? time.seconds / time.entries : 0.0);
        total.entries += time.entries;
        total.seconds += time.seconds;
        ++records;
    }
    return text;
}

void DumpThreadStateTimes()
{
    if (!CKirvaRunTime::HasRunTime() || !CKirvaRunTime::IsEnabled(kirva::log::CAT_ALL, kirva::log::WARNING))
        return;
    const CStdStr text = FormatThreadStateTimes(ThreadStateTimes());
    std::size_t pos = 0;
    do {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s", text.substr(pos, 3500));
        pos += 3500;
    } while (pos < text.size());
}

void SetThreadStateClock(ThreadStateClock clock) { g_clock = clock ? clock : &SteadySeconds; }
