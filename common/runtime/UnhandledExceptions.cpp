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

#include <atomic>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>

namespace {

constexpr int kCrashExitCode = 3;
constexpr unsigned kFilterSeconds = 5;  // the filter may block on a lock the crash left held
constexpr std::size_t kLineRoom = 512;
constexpr std::size_t kMaxDumpedThreads = 4096;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct ApplicationState
{
    DWORD threadId = 0;
    int stateId = 0;
    CStdStr text;
    std::time_t changed = 0;
    std::atomic<DWORD> ticks{0};
    // The dump line as of the last change, for the signal handler.
    char line[kLineRoom] = {};
    std::atomic<std::size_t> lineLength{0};
    ApplicationState* next = nullptr;  // every entry, newest first; never unlinked
};

struct CrashStateData
{
    TCriticalSection lock{L"UnhandledExceptions"};
    int file = -1;
    std::string dump;
    bool installed = false;
    bool dumpedToFile = false;  // the signal handler wrote the file already
    CrashFilter filter = nullptr;
    struct sigaction previous[std::size(kFatalSignals)] = {};
    bool terminateInstalled = false;
    std::terminate_handler previousTerminate = nullptr;
    std::map<DWORD, ApplicationState*> table;
    std::deque<ApplicationState> storage;
    std::atomic<ApplicationState*> head{nullptr};
};

std::atomic<CrashStateData*> g_crashState{nullptr};
std::mutex g_createLock;
std::atomic<bool> g_crashing{false};

std::time_t NowSeconds() { return static_cast<std::time_t>(kirva::kernel::ProcessClock().EpochMs() / 1000); }

CrashStateData& Crash()
{
    if (CrashStateData* state = g_crashState.load())
        return *state;
    std::lock_guard guard(g_createLock);
    if (CrashStateData* state = g_crashState.load())
        return *state;
    CKirvaRunTime::GetRunTime();
    auto* state = new CrashStateData;
    state->dump.reserve(1024);
    state->file = ::open(kirva::WideToUtf8(CrashFilePath()).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    g_crashState = state;
    return *state;
}

// "[name:tid][stateID:id][text], state changed:<24-character date>\n".
std::string FormatLine(const ApplicationState& entry)
{
    char date[32] = {};
    std::tm local{};
    ::localtime_r(&entry.changed, &local);
    ::asctime_r(&local, date);  // 24 characters and a line feed
    const std::string text = kirva::WideToAnsi(entry.text);
    const CStdStr name = CKirvaRunTime::HasRunTime() ? CKirvaRunTime::GetThreadName(entry.threadId) : CStdStr();
    if (!name.empty())
        return kirva::WideToAnsi(kirva::fmt::Wide(L"[%s:%d][stateID:%d][%S], state changed:%S", name, entry.threadId,
                                                  entry.stateId, text, date));
    return kirva::WideToAnsi(
        kirva::fmt::Wide(L"[Thread:%d][stateID:%d][%S], state changed:%S", entry.threadId, entry.stateId, text, date));
}

void CacheLine(ApplicationState& entry)
{
    const std::string line = FormatLine(entry);
    const std::size_t n = std::min(line.size(), kLineRoom);
    entry.lineLength = 0;
    std::memcpy(entry.line, line.data(), n);
    entry.lineLength = n;
}

// The calling thread's entry, created when missing; under the crash-state lock.
ApplicationState& OwnEntry(CrashStateData& crash, DWORD threadId)
{
    auto it = crash.table.find(threadId);
    if (it != crash.table.end())
        return *it->second;
    ApplicationState& entry = crash.storage.emplace_back();
    entry.threadId = threadId;
    entry.changed = NowSeconds();
    entry.ticks = GetTickCount();
    CacheLine(entry);
    entry.next = crash.head.load();
    crash.head = &entry;
    crash.table[threadId] = &entry;
    return entry;
}

const ApplicationState* FindEntry(CrashStateData& crash, DWORD threadId)
{
    auto it = crash.table.find(threadId ? threadId : CurrentThreadId());
    return it == crash.table.end() ? nullptr : it->second;
}

std::string BuildDump(CrashStateData& crash)
{
    TCriticalSectionLock lock(crash.lock);
    crash.dump = "Application state:\n";
    for (auto& [id, entry] : crash.table) {
        CacheLine(*entry);
        crash.dump.append(entry->line, entry->lineLength);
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
    for (std::size_t i = 0; i < count; ++i)
        WriteAll(crash.file, entries[i]->line, std::min(entries[i]->lineLength.load(), kLineRoom));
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

void FatalSignalHandler(int signal, siginfo_t* info, void*)
{
    if (g_crashing.exchange(true))
        ::_exit(kCrashExitCode);  // a second fault while handling the first
    CrashStateData* crash = g_crashState.load();
    if (crash && crash->file >= 0) {
        WriteCachedDump(*crash);
        crash->dumpedToFile = true;
    }
    if (crash && crash->filter) {
        // The filter logs, which is not signal-safe: the alarm ends a filter
        // that blocks on a lock the fault left held.
        struct sigaction alarm{};
        alarm.sa_handler = ExitOnAlarm;
        ::sigaction(SIGALRM, &alarm, nullptr);
        ::alarm(kFilterSeconds);
        crash->filter({ExceptionCode(signal, info), 1, info ? info->si_addr : nullptr});
    }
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

void SetApplicationState(int stateId, const CStdStr& text)
{
    CrashStateData& crash = Crash();
    TCriticalSectionLock lock(crash.lock);
    ApplicationState& entry = OwnEntry(crash, CurrentThreadId());
    entry.stateId = stateId;
    entry.text = text;
    entry.changed = NowSeconds();
    entry.ticks = GetTickCount();
    CacheLine(entry);
}

CStdStr GetApplicationStateText() { return kirva::AnsiToWide(BuildDump(Crash())); }

void CrashState::touchThreadState(int milliseconds)
{
    CrashStateData& crash = Crash();
    TCriticalSectionLock lock(crash.lock);
    ApplicationState& entry = OwnEntry(crash, CurrentThreadId());
    if (milliseconds <= 0)
        entry.ticks = GetTickCount();
    else
        entry.ticks += static_cast<DWORD>(milliseconds);
}

int CrashState::getStateId(DWORD threadId)
{
    CrashStateData& crash = Crash();
    TCriticalSectionLock lock(crash.lock);
    const ApplicationState* entry = FindEntry(crash, threadId);
    return entry ? entry->stateId : -1;
}

DWORD CrashState::getStateTicks(DWORD threadId)
{
    CrashStateData& crash = Crash();
    TCriticalSectionLock lock(crash.lock);
    const ApplicationState* entry = FindEntry(crash, threadId);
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
