// Named mutexes across processes as lock files in the per-user runtime folder:
// the kernel releases a lock of a process that dies, which the next owner sees
// as "abandoned".
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/kernel/Folders.h"

#include <memory>
#include <string>

namespace kirva::kernel {

class NamedMutex
{
public:
    // Creates or opens the mutex; `existed` tells whether it was there already.
    static std::unique_ptr<NamedMutex> Create(const std::wstring& name, bool& existed, DWORD& error);
    ~NamedMutex();
    // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT. Recursive for one thread;
    // other threads of the process wait as other processes do.
    DWORD Lock(DWORD timeoutMs);
    // False when the calling thread does not own the mutex.
    bool Unlock();

private:
    NamedMutex() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Kernel object names may hold any character; file names get a safe spelling.
std::string SafeObjectFileName(const std::wstring& name);

}  // namespace kirva::kernel
