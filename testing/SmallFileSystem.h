// An 8 MiB tmpfs, mounted for the test's life, for the tests of a full disk
// (root is needed: a test is skipped where the mount is refused); it can be
// filled up to leave a little room.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace kirva::testing {

class SmallFileSystem
{
public:
    explicit SmallFileSystem(const std::string& path) : m_path(path)
    {
        std::filesystem::create_directories(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return m_mounted; }
    // Fills the file system with one file until about `room` bytes are left
    // (0: until a write finds it full).
    bool Fill(std::size_t room = 0) const
    {
        const std::string filler = m_path + "/.filler";
        ::unlink(filler.c_str());  // an earlier fill's room counts too
        struct statvfs st {};
        if (::statvfs(m_path.c_str(), &st) != 0)
            return false;
        const std::size_t available = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
        std::size_t left = available > room ? available - room : 0;
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(64 * 1024, 'x');
        bool filled = true;
        while (room == 0 || left > 0) {
            const std::size_t size = room == 0 ? block.size() : std::min(left, block.size());
            const ssize_t written = ::write(fd, block.data(), size);
            if (written <= 0) {
                filled = room == 0 && errno == ENOSPC;
                break;
            }
            left -= std::min(left, static_cast<std::size_t>(written));
        }
        ::close(fd);
        return filled;
    }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    bool m_mounted = false;
};

}  // namespace kirva::testing
