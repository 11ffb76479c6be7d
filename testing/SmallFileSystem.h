// An 8 MiB tmpfs, mounted for the test's life, for the tests of a full disk
// (root is needed: a test is skipped where the mount is refused).
#pragma once

#include <sys/mount.h>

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
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    bool m_mounted = false;
};

}  // namespace kirva::testing
