#include "platform/kernel/DatagramMailslot.h"

#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedMutex.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kirva::kernel {
namespace {

bool Address(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string DatagramMailslot::PathOf(const std::wstring& name)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return {};
    return folder + "/ms-" + SafeObjectFileName(name);
}

std::unique_ptr<DatagramMailslot> DatagramMailslot::Create(const std::wstring& name, DWORD readTimeoutMs)
{
    const std::string path = PathOf(name);
    sockaddr_un address;
    if (!Address(path, address) || !IsPrivateFolder(RuntimeFolder()))
        return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A socket file left by a reader that died answers no connection: take its place.
        const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live || errno != ECONNREFUSED || ::unlink(path.c_str()) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    if (readTimeoutMs != INFINITE) {
        timeval tv{static_cast<time_t>(readTimeoutMs / 1000), static_cast<suseconds_t>((readTimeoutMs % 1000) * 1000)};
        if (readTimeoutMs == 0)
            tv.tv_usec = 1;  // 0 would mean no limit
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    return std::unique_ptr<DatagramMailslot>(new DatagramMailslot(fd, path));
}

DatagramMailslot::~DatagramMailslot()
{
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

std::optional<std::size_t> DatagramMailslot::NextMessageSize() const
{
    char byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

bool DatagramMailslot::Read(std::vector<std::uint8_t>& message)
{
    // Wait (within the read time-out) for a message, then size the buffer from it.
    char byte;
    ssize_t size = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_TRUNC);
    if (size < 0)
        return false;
    message.resize(static_cast<std::size_t>(size));
    const ssize_t n = ::recv(m_fd, message.data(), message.size() ? message.size() : 1, MSG_DONTWAIT);
    if (n < 0)
        return false;
    message.resize(static_cast<std::size_t>(n));
    return true;
}

bool DatagramMailslot::Write(const std::wstring& name, const void* data, std::size_t size)
{
    sockaddr_un address;
    if (!Address(PathOf(name), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t n = ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return n == static_cast<ssize_t>(size);
}

}  // namespace kirva::kernel
