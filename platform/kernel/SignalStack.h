// An alternate signal stack for the calling thread, so the crash handler can
// still run when the thread's own stack overflowed. Each thread needs its own.
#pragma once

#include <cstddef>
#include <memory>

namespace kirva::kernel {

class SignalStack
{
public:
    // Installs the stack for the calling thread until destruction.
    explicit SignalStack(std::size_t size = 64 * 1024);
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    std::unique_ptr<char[]> m_stack;
    bool m_installed = false;
};

}  // namespace kirva::kernel
