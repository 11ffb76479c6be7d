#include "platform/kernel/NamedEvent.h"

namespace kirva::kernel {

std::unique_ptr<NamedEvent> NamedEvent::CreateAutoReset(const std::wstring& name)
{
    bool existed = false;
    auto sem = NamedSemaphore::Create(name, 0, 1, existed);
    if (!sem)
        return nullptr;
    std::unique_ptr<NamedEvent> event(new NamedEvent(std::move(sem)));
    if (existed)
        event->Reset();
    return event;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::wstring& name)
{
    auto sem = NamedSemaphore::Open(name, 1);
    return sem ? std::unique_ptr<NamedEvent>(new NamedEvent(std::move(sem))) : nullptr;
}

void NamedEvent::Set()
{
    // At the maximum already: the event stays set once.
    m_sem->Release(1);
}

void NamedEvent::Reset()
{
    while (m_sem->Wait(0) == WAIT_OBJECT_0) {
    }
}

DWORD NamedEvent::Wait(DWORD timeoutMs) { return m_sem->Wait(timeoutMs); }

}  // namespace kirva::kernel
