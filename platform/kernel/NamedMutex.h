// Named mutexes across processes as lock files in the per-user runtime folder:
// the kernel releases a lock of a process that dies, which the next owner sees
// as "abandoned".
#pragma once

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

namespace kirva::kernel {

// The per-user runtime folder ($XDG_RUNTIME_DIR/kirva, mode 0700; KIRVA_HOME/run
// when KIRVA_HOME is set so tests stay apart).
std::string RuntimeFolder();

class NamedMutex
{
public:
    // Creates or opens the mutex; `existed` tells whether it was there already.
    static std::unique_ptr<NamedMutex> Create(const std::wstring& name, bool& existed, DWORD& error);
    ~NamedMutex();
    // WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT. Recursive for one thread.
    DWORD Lock(DWORD timeoutMs);
    bool Unlock();

private:
    NamedMutex() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kirva::kernel
