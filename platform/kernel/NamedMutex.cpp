#include "platform/kernel/NamedMutex.h"

#include "platform/core/TextConv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kirva::kernel {
namespace {

// Kernel object names may hold any character; file names get a safe spelling.
std::string SafeFileName(const std::wstring& name)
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

long ThisThread() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

std::string RuntimeFolder()
{
    std::string folder;
    if (const char* home = std::getenv("KIRVA_HOME"); home && *home)
        folder = std::string(home) + "/run";
    else if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt)
        folder = std::string(rt) + "/kirva";
    else
        folder = "/tmp/kirva-" + std::to_string(::getuid());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

struct NamedMutex::Impl
{
    int fd = -1;
    long ownerThread = 0;
    int depth = 0;
};

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::wstring& name, bool& existed, DWORD& error)
{
    const std::string path = RuntimeFolder() + "/mutex-" + SafeFileName(name);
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
        ::close(m_impl->fd);
}

DWORD NamedMutex::Lock(DWORD timeoutMs)
{
    Impl& s = *m_impl;
    if (s.depth > 0 && s.ownerThread == ThisThread()) {
        ++s.depth;
        return WAIT_OBJECT_0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(s.fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return WAIT_FAILED;
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An owner that releases clears its mark; a mark left behind means the
    // owner died holding the mutex.
    char mark = 0;
    const bool abandoned = ::pread(s.fd, &mark, 1, 0) == 1 && mark == 'L';
    const char held = 'L';
    [[maybe_unused]] auto w = ::pwrite(s.fd, &held, 1, 0);
    s.ownerThread = ThisThread();
    s.depth = 1;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool NamedMutex::Unlock()
{
    Impl& s = *m_impl;
    if (s.depth == 0 || s.ownerThread != ThisThread())
        return false;
    if (--s.depth > 0)
        return true;
    const char freeMark = 'F';
    [[maybe_unused]] auto w = ::pwrite(s.fd, &freeMark, 1, 0);
    s.ownerThread = 0;
    return ::flock(s.fd, LOCK_UN) == 0;
}

}  // namespace kirva::kernel
