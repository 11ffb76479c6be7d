// The run-time mailslot stand-in: a name that one process at a time can own.
// Nothing is ever sent through it; creating it succeeds only while no other
// owner holds the name, and the kernel frees it when the owner dies.
#pragma once

#include <memory>
#include <string>

namespace kirva::kernel {

class Mailslot
{
public:
    // Null when another owner holds the name (or the lock file cannot be made).
    static std::unique_ptr<Mailslot> Create(const std::wstring& name);
    ~Mailslot();
    Mailslot(const Mailslot&) = delete;
    Mailslot& operator=(const Mailslot&) = delete;

private:
    explicit Mailslot(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace kirva::kernel
