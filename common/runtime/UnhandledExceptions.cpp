#include "common/runtime/UnhandledExceptions.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/SignalStack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <typeinfo>

namespace {

constexpr int kCrashExitCode = 3;
constexpr unsigned kFilterSeconds = 5;  // the filter may block on a lock the crash left held
constexpr std::size_t kLineRoom = 512;
constexpr std::size_t kMaxDumpedThreads = 4096;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// One thread's state. Only the thread itself changes it (a thread that reuses
// the id of a dead one takes its entry over); readers on other threads take
// `lock` for the fields the dump shows.
struct ApplicationState
{
    DWORD threadId = 0;
    std::atomic<DWORD> ticks{0};

    std::mutex lock;
    int stateId = 0;
    std::wstring text;
    std::time_t changed = 0;

    // The owner's copy of its name, looked up again when the names changed,
    // and the start of its dump line made of it.
    std::string ownerName;
    std::uint64_t namesVersion = 0;
    char linePrefix[kLineRoom] = {};
    std::size_t linePrefixLength = 0;

    // The dump line for the signal handler: the owner writes the line that is
    // not published, then publishes it, so the handler always finds a whole line.
    char lines[2][kLineRoom] = {};
    std::size_t lineLengths[2] = {};
    std::atomic<int> published{0};

    ApplicationState* next = nullptr;  // every entry, newest first; never unlinked
};

struct CrashStateData
{
    std::uint64_t generation = 0;  // tells the threads' cached entries of an earlier state apart
    TCriticalSection lock{L"UnhandledExceptions"};
    int file = -1;
    std::string dump;
    bool installed = false;
    bool dumpedToFile = false;  // the signal handler wrote the file already
    CrashFilter filter = nullptr;
    struct sigaction previous[std::size(kFatalSignals)] = {};
    bool terminateInstalled = false;
    std::terminate_handler previousTerminate = nullptr;
    // Guarded by lock.
    std::map<DWORD, ApplicationState*> table;
    std::deque<ApplicationState> storage;
    std::atomic<ApplicationState*> head{nullptr};
};

std::atomic<CrashStateData*> g_crashState{nullptr};
std::mutex g_createLock;
std::uint64_t g_generations = 0;  // guarded by g_createLock
std::atomic<bool> g_crashing{false};

// The calling thread's entry, so that its updates need no process-wide lock.
struct OwnEntryCache
{
    std::uint64_t generation = 0;
    ApplicationState* entry = nullptr;
};
thread_local OwnEntryCache t_ownEntry;

std::time_t NowSeconds() { return static_cast<std::time_t>(kirva::kernel::ProcessClock().EpochMs() / 1000); }

// The calendar second and tick count of a state change: the process clock's,
// or while that is the system clock the kernel's coarse clocks. A worker notes
// several states a request, and reading the precise clocks was most of a
// note's cost; the coarse ones lag by a few milliseconds at most, finer than
// a tick count's resolution on Windows.
struct NoteTime
{
    std::time_t seconds;
    DWORD ticks;
};
bool OnSystemClock()
{
    kirva::kernel::Clock& clock = kirva::kernel::ProcessClock();
    return typeid(clock) == typeid(kirva::kernel::SystemClock);
}
// The coarse tick count (the steady clock's, as GetTickCount's).
DWORD CoarseTicks()
{
    timespec steady{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &steady);
    return static_cast<DWORD>(static_cast<std::uint64_t>(steady.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(steady.tv_nsec) / 1000000u);
}
NoteTime NoteNow()
{
    if (!OnSystemClock())
        return {NowSeconds(), GetTickCount()};
    timespec real{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &real);
    return {real.tv_sec, CoarseTicks()};
}
// The tick count a thread's touch gives its entry (the parser touches it once an element).
DWORD TouchTicks() { return OnSystemClock() ? CoarseTicks() : GetTickCount(); }

CrashStateData& Crash()
{
    if (CrashStateData* state = g_crashState.load())
        return *state;
    std::lock_guard guard(g_createLock);
    if (CrashStateData* state = g_crashState.load())
        return *state;
    CKirvaRunTime::GetRunTime();
    auto* state = new CrashStateData;
    state->generation = ++g_generations;
    state->dump.reserve(1024);
    state->file = ::open(kirva::WideToUtf8(CrashFilePath()).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    g_crashState = state;
    return *state;
}

// asctime text ("Thu Dec 17 02:13:01 2026\n") of a second. localtime_r takes
// the time-zone lock, so each thread keeps the text of its last second.
std::string_view DateText(std::time_t seconds)
{
    thread_local struct
    {
        bool valid = false;
        std::time_t seconds = 0;
        char text[32] = {};
    } cache;
    if (!cache.valid || cache.seconds != seconds) {
        std::tm local{};
        ::localtime_r(&seconds, &local);
        std::memset(cache.text, 0, sizeof cache.text);
        ::asctime_r(&local, cache.text);
        cache.seconds = seconds;
        cache.valid = true;
    }
    return cache.text;
}

// Fills a line buffer of kLineRoom bytes, cutting what does not fit.
class LineWriter
{
public:
    explicit LineWriter(char* line, std::size_t size = 0) : m_line(line), m_size(size) {}
    std::size_t size() const { return m_size; }

    LineWriter& operator<<(std::string_view text)
    {
        const std::size_t n = std::min(text.size(), kLineRoom - m_size);
        std::memcpy(m_line + m_size, text.data(), n);
        m_size += n;
        return *this;
    }
    LineWriter& operator<<(int value)
    {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }
    // UTF-8; plain ASCII text is copied without a conversion.
    LineWriter& operator<<(std::wstring_view text)
    {
        const std::size_t n = std::min(text.size(), kLineRoom - m_size);
        for (std::size_t i = 0; i < n; ++i) {
            if (static_cast<std::uint32_t>(text[i]) >= 0x80)
                return *this << std::string_view(kirva::WideToUtf8(text.substr(i)));
            m_line[m_size++] = static_cast<char>(text[i]);
        }
        return *this;
    }

private:
    char* m_line;
    std::size_t m_size = 0;
};

// "[name:tid][stateID:" into a buffer of kLineRoom bytes; its length.
std::size_t FormatLinePrefix(char* line, std::string_view name, DWORD threadId)
{
    LineWriter out(line);
    const int id = static_cast<int>(threadId);
    if (!name.empty())
        out << "[" << name << ":" << id << "]";
    else
        out << "[Thread:" << id << "]";
    out << "[stateID:";
    return out.size();
}

// The rest of a line after its prefix of `prefixLength` bytes:
// "id][text], state changed:<24-character date>\n"; the length of the line.
std::size_t FormatLineRest(char* line, std::size_t prefixLength, int stateId, std::wstring_view text,
                           std::time_t changed)
{
    LineWriter out(line, prefixLength);
    out << stateId << "][" << text << "], state changed:" << DateText(changed);
    return out.size();
}

// "[name:tid][stateID:id][text], state changed:<24-character date>\n" into a
// buffer of kLineRoom bytes; the length of the line.
std::size_t FormatLine(char* line, std::string_view name, DWORD threadId, int stateId, std::wstring_view text,
                       std::time_t changed)
{
    return FormatLineRest(line, FormatLinePrefix(line, name, threadId), stateId, text, changed);
}

std::string ThreadName(DWORD threadId)
{
    return CKirvaRunTime::HasRunTime() ? kirva::WideToUtf8(CKirvaRunTime::GetThreadName(threadId)) : std::string();
}

// Called by the owner of the entry only.
void PublishSignalLine(ApplicationState& entry, int stateId, std::wstring_view text, std::time_t changed)
{
    const std::uint64_t version = CKirvaRunTime::ThreadNamesVersion();
    if (version != entry.namesVersion || entry.linePrefixLength == 0) {
        entry.namesVersion = version;
        entry.ownerName = ThreadName(entry.threadId);
        entry.linePrefixLength = FormatLinePrefix(entry.linePrefix, entry.ownerName, entry.threadId);
    }
    const int next = 1 - entry.published.load(std::memory_order_relaxed);
    char* line = entry.lines[next];
    std::memcpy(line, entry.linePrefix, entry.linePrefixLength);
    entry.lineLengths[next] = FormatLineRest(line, entry.linePrefixLength, stateId, text, changed);
    entry.published.store(next, std::memory_order_release);
}

// The calling thread's entry, created (under the crash-state lock) when missing.
ApplicationState& OwnEntry()
{
    CrashStateData& crash = Crash();
    if (t_ownEntry.generation == crash.generation)
        return *t_ownEntry.entry;
    const DWORD threadId = CurrentThreadId();
    TCriticalSectionLock lock(crash.lock);
    ApplicationState* entry = nullptr;
    if (auto it = crash.table.find(threadId); it != crash.table.end()) {
        entry = it->second;  // left by a dead thread of the same id
    } else {
        entry = &crash.storage.emplace_back();
        entry->threadId = threadId;
        entry->changed = NowSeconds();
        entry->ticks = GetTickCount();
        PublishSignalLine(*entry, 0, {}, entry->changed);
        entry->next = crash.head.load();
        crash.head = entry;
        crash.table[threadId] = entry;
    }
    t_ownEntry = {crash.generation, entry};
    return *entry;
}

ApplicationState* FindEntry(CrashStateData& crash, DWORD threadId)
{
    if ((threadId == 0 || threadId == CurrentThreadId()) && t_ownEntry.generation == crash.generation)
        return t_ownEntry.entry;
    TCriticalSectionLock lock(crash.lock);
    auto it = crash.table.find(threadId ? threadId : CurrentThreadId());
    return it == crash.table.end() ? nullptr : it->second;
}

// The names are those of the threads now.
std::string BuildDump(CrashStateData& crash)
{
    TCriticalSectionLock lock(crash.lock);
    crash.dump = "Application state:\n";
    char line[kLineRoom];
    for (auto& [id, entry] : crash.table) {
        const std::string name = ThreadName(id);
        std::lock_guard guard(entry->lock);
        crash.dump.append(line, FormatLine(line, name, id, entry->stateId, entry->text, entry->changed));
    }
    return crash.dump;
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writing the application state outside a signal handler.
void WriteApplicationState()
{
    CrashStateData* crash = g_crashState.load();
    if (!crash && CKirvaRunTime::HasRunTime())
        crash = &Crash();
    if (!crash)
        return;
    const std::string dump = BuildDump(*crash);
    if (crash->file >= 0 && !crash->dumpedToFile) {
        WriteAll(crash->file, dump.data(), dump.size());
        ::fsync(crash->file);
    }
    if (CKirvaRunTime::HasRunTime() && CKirvaRunTime::OutputMode() != kirva::log::OUTPUT_NONE) {
        const CStdStr text = kirva::AnsiToWide(dump);
        CKirvaRunTime::WriteText(kirva::log::WARNING, kirva::log::CAT_ALL, text);
        CKirvaRunTime::GetRunTime().WriteCrashLog(text);
    }
}

// The signal-safe dump: the lines formatted when the states were recorded,
// sorted by thread id, written with write(2) only.
void WriteCachedDump(CrashStateData& crash)
{
    static const ApplicationState* entries[kMaxDumpedThreads];
    std::size_t count = 0;
    for (const ApplicationState* e = crash.head.load(); e && count < kMaxDumpedThreads; e = e->next) {
        std::size_t i = count++;
        while (i > 0 && entries[i - 1]->threadId > e->threadId) {
            entries[i] = entries[i - 1];
            --i;
        }
        entries[i] = e;
    }
    static const char title[] = "Application state:\n";
    WriteAll(crash.file, title, sizeof title - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const int line = entries[i]->published.load(std::memory_order_acquire);
        WriteAll(crash.file, entries[i]->lines[line], entries[i]->lineLengths[line]);
    }
    ::fsync(crash.file);
}

DWORD ExceptionCode(int signal, const siginfo_t* info)
{
    switch (signal) {
    case SIGSEGV:
        return 0xC0000005;  // access violation
    case SIGBUS:
        return 0xC0000006;  // in-page error
    case SIGILL:
        return 0xC000001D;  // illegal instruction
    case SIGFPE:
        if (info && info->si_code == FPE_INTDIV)
            return 0xC0000094;
        if (info && info->si_code == FPE_FLTDIV)
            return 0xC000008E;
        return 0xC0000090;  // floating-point invalid operation
    default:
        return 0x40000015;  // fatal application exit (abort)
    }
}

void ExitOnAlarm(int) { ::_exit(kCrashExitCode); }

// Runs the filter with the alarm that ends one blocking on a lock the fault left held.
void RunFilter(CrashFilter filter, const CrashExceptionInfo& info)
{
    struct sigaction alarm{};
    alarm.sa_handler = ExitOnAlarm;
    ::sigaction(SIGALRM, &alarm, nullptr);
    ::alarm(kFilterSeconds);
    filter(info);
}

void FatalSignalHandler(int signal, siginfo_t* info, void* context)
{
    if (g_crashing.exchange(true))
        ::_exit(kCrashExitCode);  // a second fault while handling the first
    CrashStateData* crash = g_crashState.load();
    if (crash && crash->file >= 0) {
        WriteCachedDump(*crash);
        crash->dumpedToFile = true;
    }
    // The filter logs, which is not signal-safe: the alarm ends a filter
    // that blocks on a lock the fault left held.
    if (crash && crash->filter)
        RunFilter(crash->filter, {ExceptionCode(signal, info), 1, info ? info->si_addr : nullptr, context});
    ::_exit(kCrashExitCode);
}

}  // namespace

win32_exception::win32_exception(DWORD code, const void* address) : m_address(address), m_code(code)
{
    if (code == 0xC0000005)
        m_text = "Win32 Exception: Access violation";
    else if (code == 0xC0000094 || code == 0xC000008E)
        m_text = "Win32 Exception: Division by zero";
    else
        m_text = "Win32 exception";
}

void InstallSETranslator() {}

CStdStr CrashFilePath()
{
    CStdStr name = CKirvaRunTime::ModuleFileName();
    if (name.empty())
        name = L"unknown";
    const auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return CStdStr(kirva::kernel::DataFolder().c_str()) + L"/" + name + L"_ragnarok.log";
}

void SetApplicationState(int stateId, std::wstring_view text)
{
    ApplicationState& entry = OwnEntry();
    const NoteTime time = NoteNow();
    const std::time_t now = time.seconds;
    // The same state again within its second leaves the published line as it
    // is (the owner alone writes these): formatting it was most of the call,
    // and the master and workers enter some states once a link.
    if (entry.stateId == stateId && entry.changed == now && entry.text == text &&
        entry.namesVersion == CKirvaRunTime::ThreadNamesVersion()) {
        entry.ticks = time.ticks;
        return;
    }
    {
        std::lock_guard guard(entry.lock);
        entry.stateId = stateId;
        entry.text.assign(text);
        entry.changed = now;
    }
    entry.ticks = time.ticks;
    PublishSignalLine(entry, stateId, text, now);
}

CStdStr GetApplicationStateText() { return kirva::AnsiToWide(BuildDump(Crash())); }

void CrashState::touchThreadState(int milliseconds)
{
    ApplicationState& entry = OwnEntry();
    if (milliseconds <= 0)
        entry.ticks = TouchTicks();
    else
        entry.ticks += static_cast<DWORD>(milliseconds);
}

int CrashState::getStateId(DWORD threadId)
{
    ApplicationState* entry = FindEntry(Crash(), threadId);
    if (!entry)
        return -1;
    std::lock_guard guard(entry->lock);
    return entry->stateId;
}

DWORD CrashState::getStateTicks(DWORD threadId)
{
    const ApplicationState* entry = FindEntry(Crash(), threadId);
    return entry ? entry->ticks.load() : 0;
}

bool CrashState::allThreadsStaleFor(DWORD milliseconds)
{
    CrashStateData& crash = Crash();
    TCriticalSectionLock lock(crash.lock);
    const DWORD now = GetTickCount();
    for (const auto& [id, entry] : crash.table) {
        // Signed 32-bit difference: a tick count moved into the future is recent.
        const auto elapsed = static_cast<std::int32_t>(now - entry->ticks.load());
        if (elapsed < static_cast<std::int64_t>(milliseconds))
            return false;
    }
    return true;
}

void InstallCrashHandler(CrashFilter filter, bool installHandlers)
{
    CrashStateData& crash = Crash();
    if (installHandlers && !crash.terminateInstalled) {
        crash.previousTerminate = std::set_terminate(CrashTerminateHandler);
        crash.terminateInstalled = true;
    }
    crash.filter = filter;
    // Room to handle a stack overflow of the installing thread (TThread
    // threads get their own).
    static kirva::kernel::SignalStack mainStack;
    struct sigaction action{};
    action.sa_sigaction = FatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        ::sigaction(kFatalSignals[i], &action, crash.installed ? nullptr : &crash.previous[i]);
    crash.installed = true;
}

long CrashHandlerExceptionFilter(const CrashExceptionInfo& info)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Calling CrashHandlerExceptionFilter()\nException: %u\nFlag: %u",
                           info.code, info.flags);
    WriteApplicationState();
    return info.flags == 1 ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void CrashTerminateHandler()
{
    if (!g_crashing.exchange(true)) {
        try {
            WriteApplicationState();
        } catch (...) {
        }
        if (CrashStateData* crash = g_crashState.load(); crash && crash->filter)
            RunFilter(crash->filter, {0xE06D7363, 1, nullptr, nullptr});
    }
    ::_exit(kCrashExitCode);
}

void ReleaseCrashHandler()
{
    CrashStateData* crash = g_crashState.exchange(nullptr);
    if (!crash)
        return;
    if (crash->installed) {
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
            ::sigaction(kFatalSignals[i], &crash->previous[i], nullptr);
        if (crash->terminateInstalled)
            std::set_terminate(crash->previousTerminate);
    }
    if (crash->file >= 0)
        ::close(crash->file);
    delete crash;
}
