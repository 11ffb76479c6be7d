// Auto-reset events across processes by name (the recorder's "recording done"
// signal): one set releases one wait and is then used up; setting an event
// that is already set changes nothing. Per user: a POSIX named semaphore of
// mode 0600 with a maximum count of one.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/kernel/NamedSemaphore.h"

#include <memory>
#include <string>

namespace kirva::kernel {

class NamedEvent
{
public:
    // Creates or opens the event and leaves it not set: a set left over from
    // an earlier use (a waiter that gave up) is cleared. Null on failure.
    static std::unique_ptr<NamedEvent> CreateAutoReset(const std::wstring& name);
    // An existing event (the side that signals it); null when there is none.
    static std::unique_ptr<NamedEvent> Open(const std::wstring& name);

    void Set();
    void Reset();
    // WAIT_OBJECT_0 (the set is used up), WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD timeoutMs);

private:
    explicit NamedEvent(std::unique_ptr<NamedSemaphore> sem) : m_sem(std::move(sem)) {}
    std::unique_ptr<NamedSemaphore> m_sem;
};

}  // namespace kirva::kernel
