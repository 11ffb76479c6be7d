#include "platform/kernel/SignalStack.h"

#include <signal.h>

namespace kirva::kernel {

SignalStack::SignalStack(std::size_t size) : m_stack(new char[size])
{
    stack_t alt{};
    alt.ss_sp = m_stack.get();
    alt.ss_size = size;
    m_installed = ::sigaltstack(&alt, nullptr) == 0;
}

SignalStack::~SignalStack()
{
    if (!m_installed)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
}

}  // namespace kirva::kernel
