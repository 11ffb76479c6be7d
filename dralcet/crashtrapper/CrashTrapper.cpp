// KIRVAIECT: one watching thread per trapped browser waits for the process
// to end (a process file descriptor); a trap fires once, then is spent.
#include "dralcet/crashtrapper/CrashTrapper.h"

#include "platform/kernel/NamedSemaphore.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Trap
{
    std::wstring semaphore;
    std::atomic<bool> armed{true};
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<int, std::shared_ptr<Trap>>& Traps()
{
    static auto* traps = new std::map<int, std::shared_ptr<Trap>>;
    return *traps;
}

// Fires the trap once: the semaphore is released by one.
bool Fire(Trap& trap)
{
    if (!trap.armed.exchange(false))
        return false;
    if (auto semaphore = kirva::kernel::NamedSemaphore::Open(trap.semaphore, 1))
        semaphore->Release(1);
    return true;
}

void Watch(int pid, std::shared_ptr<Trap> trap)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // A process that is already gone has ended under the trap.
    while (fd >= 0 && trap->armed.load()) {
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, 200);
        if (n > 0)
            break;
        if (n < 0 && errno != EINTR)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    Fire(*trap);
    std::lock_guard guard(Lock());
    auto it = Traps().find(pid);
    if (it != Traps().end() && it->second == trap)
        Traps().erase(it);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KirvaTrapBrowser(int pid, const wchar_t* semaphore)
{
    if (pid <= 0 || !semaphore)
        return 0;
    auto trap = std::make_shared<Trap>();
    trap->semaphore = semaphore;
    {
        std::lock_guard guard(Lock());
        auto& slot = Traps()[pid];
        if (slot)
            slot->armed = false;  // a second load replaces the first trap
        slot = trap;
    }
    try {
        std::thread(Watch, pid, trap).detach();
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int KirvaBrowserCrashed(int pid)
{
    std::shared_ptr<Trap> trap;
    {
        std::lock_guard guard(Lock());
        auto it = Traps().find(pid);
        if (it != Traps().end())
            trap = it->second;
    }
    if (!trap || !Fire(*trap))
        return 0;
    ::kill(pid, SIGKILL);
    return 1;
}

extern "C" __attribute__((visibility("default"))) void KirvaReleaseBrowser(int pid)
{
    std::lock_guard guard(Lock());
    auto it = Traps().find(pid);
    if (it != Traps().end()) {
        it->second->armed = false;
        Traps().erase(it);
    }
}
