// Traced locks and threads. TCriticalSection is a recursive in-process lock with
// a name, an owner and a lock count, registered in a process-wide set that can
// be dumped and from which the locks of a dead or hung thread can be released.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kirva::kernel {
class NamedMutex;
}

class TCriticalSection
{
public:
    explicit TCriticalSection(const wchar_t* name = nullptr);
    ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void lock();
    void lockTraced();
    void lockAt(const wchar_t* sourceFile, int line);
    bool tryLock();
    bool tryLockTraced();
    void unlock_();
    void unlockAt(const wchar_t* sourceFile, int line);
    void releaseAll();

    CStdStr dump(bool ownedOnly) const;
    static CStdStr dumpAll();
    static void releaseLocksOfThread(DWORD threadId);

    const CStdStr& name() const { return m_name; }
    DWORD owner() const;
    int lockCount() const;

private:
    void enter();
    void leave();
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
    CStdStr m_sourceFile;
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

// Thread id of the calling thread (the kernel's thread id).
DWORD CurrentThreadId();
// Milliseconds since an arbitrary start, 32 and 64 bits.
DWORD GetTickCount();
unsigned long long GetTickCount64();
