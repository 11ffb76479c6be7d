#include "common/runtime/kirvathreads.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/SignalStack.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <unordered_map>
#include <set>

namespace {

constexpr DWORD kLockCategory = 16;

// The set of all sections, with a plain lock of its own so a dump is never traced.
struct SectionSet
{
    std::mutex lock;
    std::set<TCriticalSection*> sections;
};

SectionSet& AllSections()
{
    static SectionSet* set = new SectionSet;  // lives as long as any static section
    return *set;
}

// Sections are made often (one per resource record), and opening the key costs
// several queries of the registry store: the flags read are kept for as long
// as nothing in the registry changed.
bool ReadTraceFlag(const wchar_t* name)
{
    static std::mutex lock;
    static unsigned long long readAtChange = 0;
    static std::unordered_map<std::wstring, bool> flags;
    const CStdStr valueName = CStdStr(name).Left(32);
    const unsigned long long change = kirva::reg::RegChangeCounter(kirva::reg::HKEY_LOCAL_MACHINE);
    {
        std::lock_guard guard(lock);
        if (change != readAtChange) {
            flags.clear();
            readAtChange = change;
        }
        if (const auto found = flags.find(valueName); found != flags.end())
            return found->second;
    }
    DWORD flag = 0;
    CRegistry key(L"Software\\KIRVA Software Inc.\\Debug Keys\\CriticalSection", kirva::reg::KEY_READ,
                  kirva::reg::HKEY_LOCAL_MACHINE);
    const bool traced = key.queryDword(valueName.c_str(), flag) && flag != 0;
    std::lock_guard guard(lock);
    if (change == readAtChange)
        flags.emplace(valueName, traced);
    return traced;
}

CStdStr PlacePrefix(const wchar_t* sourceFile, int line)
{
    return kirva::fmt::Wide(L"File: %s - Line: %d\n", sourceFile ? sourceFile : L"", line);
}

CStdStr PlacePrefix(const char* sourceFile, int line)
{
    return PlacePrefix(sourceFile ? CStdStr(sourceFile).c_str() : nullptr, line);
}

}  // namespace

DWORD CurrentThreadId()
{
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

unsigned long long GetTickCount64() { return kirva::kernel::ProcessClock().TickMs(); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

TCriticalSection::TCriticalSection(const wchar_t* name)
{
    if (name) {
        m_name = kirva::fmt::Wide(L"%s - %X", name, reinterpret_cast<std::uintptr_t>(this));
        m_trace = ReadTraceFlag(name);
    } else {
        m_name = kirva::fmt::Wide(L"Critical section ID  %X", reinterpret_cast<std::uintptr_t>(this));
    }
    auto& all = AllSections();
    std::lock_guard guard(all.lock);
    all.sections.insert(this);
}

TCriticalSection::~TCriticalSection()
{
    auto& all = AllSections();
    std::unique_lock guard(all.lock);
    const bool found = all.sections.erase(this) == 1;
    guard.unlock();
    if (!found)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Critical section was not found in set of all critical sections");
}

bool TCriticalSection::reportsWaits() const
{
    if (!m_trace)
        return false;
    CKirvaRunTime::GetRunTime();  // a traced section needs the run time
    return CKirvaRunTime::IsEnabled(kLockCategory, kirva::log::WARNING) &&
           (CKirvaRunTime::WarningsMask() & kLockCategory) != 0;
}

void TCriticalSection::enter(bool traceWait)
{
    const DWORD me = CurrentThreadId();
    std::unique_lock guard(m_guard);
    unsigned long long waitStart = 0;
    const bool waiting = traceWait && m_lockCount > 0 && m_owner != me;
    if (waiting) {
        const DWORD owner = m_owner;
        guard.unlock();
        CKirvaRunTime::Warning(kLockCategory, L"Thread %u is waiting for section %s currently owned by %u", me, m_name,
                               owner);
        waitStart = GetTickCount64();
        guard.lock();
    }
    m_free.wait(guard, [&] { return m_lockCount == 0 || m_owner == me; });
    ++m_lockCount;
    m_owner = me;
    guard.unlock();
    if (waiting)
        CKirvaRunTime::Warning(kLockCategory, L"Thread %u was delayed %0.3f seconds.", me,
                               static_cast<double>(GetTickCount64() - waitStart) / 1000.0);
}

void TCriticalSection::lock() { enter(reportsWaits()); }

void TCriticalSection::lockTraced()
{
    lock();
    if (m_trace)
        CKirvaRunTime::Trace(kLockCategory, L"Thread %u successfully locked %d time(s) section \"%s\"", m_owner,
                             m_lockCount, m_name);
}

void TCriticalSection::lockAt(const char* sourceFile, int line)
{
    if (m_trace)
        lockAt(sourceFile ? CStdStr(sourceFile).c_str() : nullptr, line);
    else
        lock();
}

void TCriticalSection::lockAt(const wchar_t* sourceFile, int line)
{
    lock();
    if (m_trace)
        CKirvaRunTime::Trace(kLockCategory, L"File: %s - Line: %d\nThread %u successfully locked %d time(s) section \"%s\"",
                             sourceFile ? sourceFile : L"", line, m_owner, m_lockCount, m_name);
}

bool TCriticalSection::tryLock()
{
    CKirvaRunTime::GetRunTime();
    const DWORD me = CurrentThreadId();
    if (reportsWaits()) {
        const DWORD owner = this->owner();
        if (owner != 0 && owner != me)
            CKirvaRunTime::Warning(kLockCategory, L"Thread %u tried for section %s currently owned by %u", me, m_name,
                                   owner);
    }
    std::lock_guard guard(m_guard);
    if (m_lockCount != 0 && m_owner != me)
        return false;
    ++m_lockCount;
    m_owner = me;
    return true;
}

bool TCriticalSection::tryLockTraced()
{
    const bool locked = tryLock();
    if (m_trace)
        CKirvaRunTime::Trace(kLockCategory, L"Thread %u tried and %s section \"%s\" - and holds %d locks on it",
                             CurrentThreadId(), locked ? L"successfully locked" : L"failed to lock", m_name,
                             lockCount());
    return locked;
}

template <class Char>
void TCriticalSection::release(const Char* sourceFile, int line, bool placed)
{
    const DWORD me = CurrentThreadId();
    const auto placePrefix = [&] { return placed ? PlacePrefix(sourceFile, line) : CStdStr(); };
    std::unique_lock guard(m_guard);
    const DWORD owner = m_owner;
    const int count = m_lockCount;
    guard.unlock();
    if (m_trace)
        CKirvaRunTime::Trace(kLockCategory,
                             L"%sThread %u Unlocked section \"%s\" owned by thread %u which now has %d locks on it",
                             placePrefix(), me, m_name, owner, count - 1);
    if (owner != me)
        CKirvaRunTime::Warning(kLockCategory, L"%sThread %u unlocked section \"%s\" owned by thread %u", placePrefix(),
                               me, m_name, owner);
    guard.lock();
    if (m_lockCount < 1) {
        guard.unlock();
        CKirvaRunTime::Error(L"%sunlock_() called on critical section with a refcount of 0!", placePrefix());
        return;
    }
    if (--m_lockCount == 0) {
        m_owner = 0;
        guard.unlock();
        m_free.notify_one();
    }
}

void TCriticalSection::unlock_() { release(static_cast<const wchar_t*>(nullptr), 0, false); }

void TCriticalSection::unlockAt(const wchar_t* sourceFile, int line) { release(sourceFile, line, true); }

void TCriticalSection::unlockAt(const char* sourceFile, int line) { release(sourceFile, line, true); }

void TCriticalSection::releaseAll()
{
    CKirvaRunTime::Warning(kLockCategory, L"Releasin all locks on section \"%s\"", m_name);
    std::unique_lock guard(m_guard);
    m_lockCount = 0;
    m_owner = 0;
    guard.unlock();
    m_free.notify_all();
}

DWORD TCriticalSection::owner() const
{
    std::lock_guard guard(m_guard);
    return m_owner;
}

int TCriticalSection::lockCount() const
{
    std::lock_guard guard(m_guard);
    return m_lockCount;
}

CStdStr TCriticalSection::dump(bool ownedOnly) const
{
    std::lock_guard guard(m_guard);
    if (m_owner != 0)
        return kirva::fmt::Wide(L"TCriticalSection %s: Thread %u (%X) Locks(%d)", m_name, m_owner, m_owner, m_lockCount);
    if (!ownedOnly)
        return kirva::fmt::Wide(L"TCriticalSection %s: - Not owned - Locks(%d)", m_name, m_lockCount);
    return CStdStr();
}

CStdStr TCriticalSection::dumpAll()
{
    auto& all = AllSections();
    std::lock_guard guard(all.lock);
    CStdStr text;
    for (auto* s : all.sections)
        if (s->lockCount() > 0)
            text += s->dump(true) + L"\n";
    return text.empty() ? CStdStr(L"None.") : text;
}

void TCriticalSection::releaseLocksOfThread(DWORD threadId)
{
    auto& all = AllSections();
    std::lock_guard guard(all.lock);
    for (auto* s : all.sections)
        if (s->lockCount() > 0 && s->owner() == threadId) {
            CKirvaRunTime::Warning(kLockCategory, L"TCriticalSection::releaseLocksOfThread - Releasing CS Lock(%u): %s",
                                   threadId, s->name());
            s->releaseAll();
        }
}

TCriticalSectionLock::TCriticalSectionLock(TCriticalSection& section, const char* sourceFile, int line)
    : m_section(section), m_sourceFile(sourceFile), m_line(line)
{
    if (sourceFile) {
        m_section.lockAt(sourceFile, line);
    } else {
        m_section.lockTraced();
    }
    m_count = 1;
}

TCriticalSectionLock::~TCriticalSectionLock() { unlock(); }

void TCriticalSectionLock::unlock()
{
    if (m_count == 0)
        return;
    if (m_sourceFile)
        m_section.unlockAt(m_sourceFile, m_line);
    else
        m_section.unlock_();
    --m_count;
}

TMutex::TMutex(const wchar_t* name, bool)
{
    if (!name || !*name)
        ThrowRuntimeError(L"NULL or empty name passed to TMutex::TMutex()", __FILE__, __LINE__);
    m_name = name;
    bool existed = false;
    DWORD error = 0;
    m_mutex = kirva::kernel::NamedMutex::Create(m_name, existed, error);
    if (!m_mutex)
        ThrowRuntimeError(kirva::fmt::Wide(L"Failed to create named mutext \"%s\"\n%s", m_name,
                                           CKirvaRunTime::Win32ErrorText(error)),
                          __FILE__, __LINE__);
    CKirvaRunTime::Trace(kLockCategory, existed ? L"Mutex named \"%s\" already exists" : L"Created mutex named \"%s\"",
                         m_name);
}

TMutex::~TMutex()
{
    if (m_owned)
        m_mutex->Unlock();
    m_mutex.reset();
    CKirvaRunTime::Trace(kLockCategory, L"Successfully closed HANDLE to mutex %s", m_name);
}

DWORD TMutex::lock(DWORD timeoutMs)
{
    const DWORD rc = m_mutex->Lock(timeoutMs);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
        CKirvaRunTime::Trace(kLockCategory, L"Acquired ownership of mutex %s", m_name);
        m_owned = true;
    } else {
        CKirvaRunTime::Trace(kLockCategory, L"Timed out (%u ms) trying to acquire ownership of mutex %s", timeoutMs,
                             m_name);
    }
    return rc;
}

void TMutex::unlock()
{
    if (!m_owned)
        return;
    m_owned = false;
    if (m_mutex->Unlock())
        CKirvaRunTime::Trace(kLockCategory, L"Released ownership of mutex %s", m_name);
    else
        ThrowRuntimeError(kirva::fmt::Wide(L"Failed to release named mutext \"%s\"\n%s", m_name,
                                           CKirvaRunTime::Win32ErrorText(ERROR_INVALID_HANDLE)),
                          __FILE__, __LINE__);
}

// What the thread and its TThread share: the thread may outlive the object.
struct TThread::Shared
{
    std::mutex lock;
    std::condition_variable resumed;
    int suspendCount = 0;
    kirva::kernel::Event finished{true};
    DWORD exitCode = STILL_ACTIVE;
};

TThread::TThread(StartRoutine routine, void* argument) : m_routine(routine), m_argument(argument) {}

TThread::~TThread()
{
    if (m_thread.joinable()) {
        if (m_shared->finished.IsSet())
            m_thread.join();
        else
            m_thread.detach();
    }
}

bool TThread::start(bool suspended)
{
    if (m_thread.joinable() || !m_routine)
        return false;
    auto shared = std::make_shared<Shared>();
    shared->suspendCount = suspended ? 1 : 0;
    std::promise<DWORD> id;
    auto idReady = id.get_future();
    try {
        m_thread = std::thread([shared, routine = m_routine, argument = m_argument, id = std::move(id)]() mutable {
            kirva::kernel::SignalStack crashStack;
            id.set_value(CurrentThreadId());
            {
                std::unique_lock lock(shared->lock);
                shared->resumed.wait(lock, [&] { return shared->suspendCount == 0; });
            }
            const DWORD code = routine(argument);
            {
                std::lock_guard lock(shared->lock);
                shared->exitCode = code;
            }
            shared->finished.Set();
        });
    } catch (const std::system_error& e) {
        CKirvaRunTime::Error(L"Failed to create thread:\n%s", CKirvaRunTime::ErrorText(e.code().value()).Left(127));
        return false;
    }
    m_shared = shared;
    m_threadId = idReady.get();
    m_suspendCount = shared->suspendCount;
    return true;
}

DWORD TThread::getExitCode()
{
    if (!m_shared) {
        CKirvaRunTime::Warning(4, L"Failed to get thread exit code:\n%s", CKirvaRunTime::Win32ErrorText(ERROR_INVALID_HANDLE));
        return kNoExitCode;
    }
    std::lock_guard lock(m_shared->lock);
    return m_shared->exitCode;
}

bool TThread::isActive() { return getExitCode() == STILL_ACTIVE; }

bool TThread::isSuspended() const { return m_suspendCount > 0; }

void TThread::resume()
{
    if (!m_shared) {
        CKirvaRunTime::Error(L"Failed to resume thread:\n%s", CKirvaRunTime::Win32ErrorText(ERROR_INVALID_HANDLE));
        return;
    }
    {
        std::lock_guard lock(m_shared->lock);
        if (m_shared->suspendCount > 0)
            --m_shared->suspendCount;
        m_suspendCount = m_shared->suspendCount;
    }
    m_shared->resumed.notify_all();
}

void TThread::suspend()
{
    if (!m_shared || !isActive())
        return;
    std::lock_guard lock(m_shared->lock);
    m_suspendCount = ++m_shared->suspendCount;
}

DWORD TThread::waitForThreadToFinish(DWORD timeoutMs)
{
    if (!m_shared) {
        CKirvaRunTime::Error(L"waitForThreadToFinish() failed:\n%s", CKirvaRunTime::Win32ErrorText(ERROR_INVALID_HANDLE));
        return WAIT_FAILED;
    }
    return m_shared->finished.Wait(timeoutMs);
}

bool TThread::close()
{
    if (!m_thread.joinable())
        return true;
    if (!m_shared->finished.IsSet()) {
        CKirvaRunTime::Warning(kLockCategory, L"Someone tried to close a thread that is still active: %u", m_threadId);
        return false;
    }
    TCriticalSection::releaseLocksOfThread(m_threadId);
    m_thread.join();
    return true;
}
