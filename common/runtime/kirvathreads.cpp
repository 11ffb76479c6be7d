#include "common/runtime/kirvathreads.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/kernel/NamedMutex.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <set>

namespace {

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

}  // namespace

DWORD CurrentThreadId()
{
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

unsigned long long GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<unsigned long long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

TCriticalSection::TCriticalSection(const wchar_t* name)
{
    if (name)
        m_name = kirva::fmt::Wide(L"%s - %X", name, reinterpret_cast<std::uintptr_t>(this));
    else
        m_name = kirva::fmt::Wide(L"Critical section ID  %X", reinterpret_cast<std::uintptr_t>(this));
    auto& all = AllSections();
    std::lock_guard guard(all.lock);
    all.sections.insert(this);
}

TCriticalSection::~TCriticalSection()
{
    auto& all = AllSections();
    std::lock_guard guard(all.lock);
    all.sections.erase(this);
}

void TCriticalSection::enter()
{
    const DWORD me = CurrentThreadId();
    std::unique_lock guard(m_guard);
    m_free.wait(guard, [&] { return m_lockCount == 0 || m_owner == me; });
    ++m_lockCount;
    m_owner = me;
}

void TCriticalSection::leave()
{
    std::unique_lock guard(m_guard);
    if (m_lockCount < 1)
        return;
    if (--m_lockCount == 0) {
        m_owner = 0;
        guard.unlock();
        m_free.notify_one();
    }
}

void TCriticalSection::lock() { enter(); }
void TCriticalSection::lockTraced() { enter(); }
void TCriticalSection::lockAt(const wchar_t*, int) { enter(); }

bool TCriticalSection::tryLock()
{
    const DWORD me = CurrentThreadId();
    std::lock_guard guard(m_guard);
    if (m_lockCount != 0 && m_owner != me)
        return false;
    ++m_lockCount;
    m_owner = me;
    return true;
}

bool TCriticalSection::tryLockTraced() { return tryLock(); }

void TCriticalSection::unlock_()
{
    {
        std::lock_guard guard(m_guard);
        if (m_lockCount < 1) {
            CKirvaRunTime::Error(L"unlock_() called on critical section with a refcount of 0!");
            return;
        }
    }
    leave();
}

void TCriticalSection::unlockAt(const wchar_t*, int) { unlock_(); }

void TCriticalSection::releaseAll()
{
    CKirvaRunTime::Warning(16, L"Releasin all locks on section \"%s\"", m_name);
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
            CKirvaRunTime::Warning(16, L"TCriticalSection::releaseLocksOfThread - Releasing CS Lock(%u): %s", threadId,
                                   s->name());
            s->releaseAll();
        }
}

TCriticalSectionLock::TCriticalSectionLock(TCriticalSection& section, const char* sourceFile, int line)
    : m_section(section), m_line(line)
{
    if (sourceFile) {
        m_sourceFile = CStdStr(sourceFile);
        m_section.lockAt(m_sourceFile.c_str(), line);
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
    if (!m_sourceFile.empty())
        m_section.unlockAt(m_sourceFile.c_str(), m_line);
    else
        m_section.unlock_();
    --m_count;
}

TMutex::TMutex(const wchar_t* name, bool)
{
    if (!name || !*name) {
        CKirvaRunTime::Error(L"NULL or empty name passed to TMutex::TMutex()");
        throw CKirvaRunTime::CRuntimeException(L"NULL or empty name passed to TMutex::TMutex()", __FILE__, __LINE__);
    }
    m_name = name;
    bool existed = false;
    DWORD error = 0;
    m_mutex = kirva::kernel::NamedMutex::Create(m_name, existed, error);
    if (!m_mutex) {
        const CStdStr text = kirva::fmt::Wide(L"Failed to create named mutext \"%s\"\n%s", m_name, CKirvaRunTime::ErrorText(error));
        ThrowRuntimeError(text, __FILE__, __LINE__);
    }
    CKirvaRunTime::Trace(16, existed ? L"Mutex named \"%s\" already exists" : L"Created mutex named \"%s\"", m_name);
}

TMutex::~TMutex()
{
    if (m_owned)
        m_mutex->Unlock();
    m_mutex.reset();
    CKirvaRunTime::Trace(16, L"Successfully closed HANDLE to mutex %s", m_name);
}

DWORD TMutex::lock(DWORD timeoutMs)
{
    const DWORD rc = m_mutex->Lock(timeoutMs);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
        CKirvaRunTime::Trace(16, L"Acquired ownership of mutex %s", m_name);
        m_owned = true;
    } else {
        CKirvaRunTime::Trace(16, L"Timed out (%u ms) trying to acquire ownership of mutex %s", timeoutMs, m_name);
    }
    return rc;
}

void TMutex::unlock()
{
    if (!m_owned)
        return;
    m_owned = false;
    if (m_mutex->Unlock()) {
        CKirvaRunTime::Trace(16, L"Released ownership of mutex %s", m_name);
    } else {
        ThrowRuntimeError(kirva::fmt::Wide(L"Failed to release named mutext \"%s\"\n%s", m_name, CKirvaRunTime::ErrorText(0)),
                          __FILE__, __LINE__);
    }
}
