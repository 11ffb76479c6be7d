// Named semaphores across processes with a maximum count, as the crash
// signal between a browser's trapper and the player uses them. Mode 0600:
// no other user can open or signal them.
#pragma once

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>

namespace kirva::kernel {

class NamedSemaphore
{
public:
    // Creates or opens the semaphore; `existed` tells whether it was there.
    static std::unique_ptr<NamedSemaphore> Create(const std::wstring& name, long initialCount, long maximumCount,
                                                  bool& existed);
    // An existing one; null when there is none.
    static std::unique_ptr<NamedSemaphore> Open(const std::wstring& name, long maximumCount);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // WAIT_OBJECT_0 (one count taken) or WAIT_TIMEOUT.
    DWORD Wait(DWORD timeoutMs);
    // Adds `count`; false (and nothing added) when it would pass the maximum.
    bool Release(long count, long* previous = nullptr);
    // The system's name of the object (for tests of its rights).
    static std::string SystemName(const std::wstring& name);

private:
    NamedSemaphore(void* sem, long maximum, std::string name, bool creator)
        : m_sem(sem), m_maximum(maximum), m_name(std::move(name)), m_creator(creator) {}
    void* m_sem;
    long m_maximum;
    std::string m_name;
    bool m_creator;
};

}  // namespace kirva::kernel
