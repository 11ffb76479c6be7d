// Mailslots that carry messages: a datagram socket in the per-user runtime
// folder (mode 0700, so only this user can write to it). Each write is one
// message, read whole; the reader can learn the next message's size without
// taking it, and a read waits at most the slot's read time-out.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kirva::kernel {

class DatagramMailslot
{
public:
    // The reader's end. Null when the name is taken by a live reader or the
    // socket cannot be made. `readTimeoutMs` INFINITE waits without limit.
    static std::unique_ptr<DatagramMailslot> Create(const std::wstring& name, DWORD readTimeoutMs);
    ~DatagramMailslot();
    DatagramMailslot(const DatagramMailslot&) = delete;
    DatagramMailslot& operator=(const DatagramMailslot&) = delete;

    // The size of the next message, without waiting; nothing when none is there.
    std::optional<std::size_t> NextMessageSize() const;
    // The next message whole; false when none came within the read time-out.
    bool Read(std::vector<std::uint8_t>& message);

    // A writer's message to the named slot; false when no reader holds it.
    static bool Write(const std::wstring& name, const void* data, std::size_t size);
    // The socket path of a name (for tests of the folder's rights).
    static std::string PathOf(const std::wstring& name);

private:
    DatagramMailslot(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::string m_path;
};

}  // namespace kirva::kernel
