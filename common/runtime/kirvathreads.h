// Traced locks and threads. TCriticalSection is a recursive in-process lock with
// a name, an owner and a lock count, registered in a process-wide set that can
// be dumped and from which the locks of a dead or hung thread can be released.
// TMutex is a named mutex shared between processes, TThread a thread handle.
// Records of these classes use category 16 ("G-05").
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kirva::kernel {
class NamedMutex;
}

class TCriticalSection
{
public:
    // The trace flag of a named section is the DWORD named after the first 32
    // characters of the name under HKLM "Software\KIRVA Software Inc.\Debug
    // Keys\CriticalSection".
    explicit TCriticalSection(const wchar_t* name = nullptr);
    ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void lock();
    void lockTraced();
    void lockAt(const wchar_t* sourceFile, int line);
    // The same for a source file named in narrow text, which is widened
    // only for a record that shows it.
    void lockAt(const char* sourceFile, int line);
    // Take the section when free or already held by the caller; needs a run time.
    bool tryLock();
    bool tryLockTraced();
    void unlock_();
    void unlockAt(const wchar_t* sourceFile, int line);
    void unlockAt(const char* sourceFile, int line);
    // Releases every level at once, also on behalf of another (dead) owner.
    void releaseAll();

    CStdStr dump(bool ownedOnly) const;
    static CStdStr dumpAll();
    static void releaseLocksOfThread(DWORD threadId);

    const CStdStr& name() const { return m_name; }
    bool traced() const { return m_trace; }
    DWORD owner() const;
    int lockCount() const;

private:
    // The "waiting for section" warning applies: traced, logged, warnings of 16 on.
    bool reportsWaits() const;
    void enter(bool traceWait);
    // The place (file and line, when known) is formatted only for a record
    // that shows it.
    template <class Char>
    void release(const Char* sourceFile, int line, bool placed);
    // The lock is built on a mutex and a condition rather than an OS lock so that
    // another thread can release it on behalf of a dead owner.
    mutable std::mutex m_guard;
    std::condition_variable m_free;
    DWORD m_owner = 0;
    CStdStr m_name;
    bool m_trace = false;
    int m_lockCount = 0;
};

// Scoped lock on a TCriticalSection; released on every exit from the block.
class TCriticalSectionLock
{
public:
    TCriticalSectionLock(TCriticalSection& section, const char* sourceFile = nullptr, int line = 0);
    ~TCriticalSectionLock();
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;
    void unlock();

private:
    TCriticalSection& m_section;
    const char* m_sourceFile;  // a literal (__FILE__ or a name), or null
    int m_line;
    int m_count = 0;
};
#define KIRVA_LOCK(section) TCriticalSectionLock kirvaLock##__LINE__((section), __FILE__, __LINE__)

// A named kernel mutex shared between processes.
class TMutex
{
public:
    TMutex(const wchar_t* name, bool inheritable = false);
    ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;
    // WAIT_OBJECT_0, WAIT_ABANDONED (counts as acquired) or WAIT_TIMEOUT.
    DWORD lock(DWORD timeoutMs);
    void unlock();
    bool owned() const { return m_owned; }
    const CStdStr& name() const { return m_name; }

private:
    std::unique_ptr<kirva::kernel::NamedMutex> m_mutex;
    CStdStr m_name;
    bool m_owned = false;
};

// A thread with a start routine and one argument. Threads here are never
// suspended or killed from outside: a thread started suspended waits before
// its routine until resumed, and suspend on a running thread is only counted.
class TThread
{
public:
    using StartRoutine = DWORD (*)(void* argument);
    static constexpr DWORD kNoExitCode = 27238;

    TThread(StartRoutine routine, void* argument);
    // A thread still running is left to end on its own.
    ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    bool start(bool suspended = false);
    // STILL_ACTIVE while running; kNoExitCode (with a WARNING) without a thread.
    DWORD getExitCode();
    bool isActive();
    bool isSuspended() const;
    void resume();
    void suspend();
    // WAIT_OBJECT_0 when ended, WAIT_TIMEOUT, WAIT_FAILED without a thread.
    DWORD waitForThreadToFinish(DWORD timeoutMs);
    // Releases the locks the ended thread still holds and forgets it; false
    // while it runs.
    bool close();
    DWORD threadId() const { return m_threadId; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;  // shared with the thread, which may outlive us
    std::thread m_thread;
    StartRoutine m_routine;
    void* m_argument;
    DWORD m_threadId = 0;
    int m_suspendCount = 0;
};

// Thread id of the calling thread (the kernel's thread id).
DWORD CurrentThreadId();
// Milliseconds of the process clock, 32 and 64 bits.
DWORD GetTickCount();
unsigned long long GetTickCount64();
