#include "platform/kernel/NamedMutex.h"

#include "platform/core/TextConv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kirva::kernel {
namespace {

long ThisThread() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

std::string SafeObjectFileName(const std::wstring& name)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : WideToUtf8(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// flock belongs to the open file, not to a thread, so the threads of this
// process first queue for the object here and only the winner takes the file lock.
struct NamedMutex::Impl
{
    int fd = -1;
    std::mutex gate;
    std::condition_variable freed;
    long ownerThread = 0;
    int depth = 0;
};

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::wstring& name, bool& existed, DWORD& error)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty()) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const std::string path = folder + "/mutex-" + SafeObjectFileName(name);
    existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    std::unique_ptr<NamedMutex> m(new NamedMutex);
    m->m_impl = std::make_unique<Impl>();
    m->m_impl->fd = fd;
    return m;
}

NamedMutex::~NamedMutex()
{
    if (m_impl && m_impl->fd >= 0)
        ::close(m_impl->fd);  // also drops a lock still held
}

DWORD NamedMutex::Lock(DWORD timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    Impl& s = *m_impl;
    const long me = ThisThread();
    const bool forever = timeoutMs == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    std::unique_lock gate(s.gate);
    if (s.depth > 0 && s.ownerThread == me) {
        ++s.depth;
        return WAIT_OBJECT_0;
    }
    auto isFree = [&] { return s.depth == 0; };
    if (forever)
        s.freed.wait(gate, isFree);
    else if (!s.freed.wait_until(gate, deadline, isFree))
        return WAIT_TIMEOUT;
    // Claim the object for this thread while waiting for the file lock.
    s.ownerThread = me;
    s.depth = 1;
    gate.unlock();

    for (;;) {
        if (::flock(s.fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            gate.lock();
            s.ownerThread = 0;
            s.depth = 0;
            s.freed.notify_one();
            return WAIT_FAILED;
        }
        if (!forever && Clock::now() >= deadline) {
            gate.lock();
            s.ownerThread = 0;
            s.depth = 0;
            s.freed.notify_one();
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An owner that releases clears its mark; a mark left behind means the
    // owner died holding the mutex.
    char mark = 0;
    const bool abandoned = ::pread(s.fd, &mark, 1, 0) == 1 && mark == 'L';
    const char held = 'L';
    [[maybe_unused]] auto w = ::pwrite(s.fd, &held, 1, 0);
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool NamedMutex::Unlock()
{
    Impl& s = *m_impl;
    std::lock_guard gate(s.gate);
    if (s.depth == 0 || s.ownerThread != ThisThread())
        return false;
    if (--s.depth > 0)
        return true;
    const char freeMark = 'F';
    [[maybe_unused]] auto w = ::pwrite(s.fd, &freeMark, 1, 0);
    const bool ok = ::flock(s.fd, LOCK_UN) == 0;
    s.ownerThread = 0;
    s.freed.notify_one();
    return ok;
}

}  // namespace kirva::kernel
