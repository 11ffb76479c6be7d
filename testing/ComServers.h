// What tests ask of the object runtime's servers and their registration: the
// process that serves a class on its local-server socket (by the socket's
// peer), and whether a registry key exists (opening it through CRegistry
// would create it).
#pragma once

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kirva::testing {

// The process listening for the class; -1 when none answers.
inline pid_t LocalServerPid(REFCLSID clsid)
{
    const std::string path = kirva::com::LocalServerSocketPath(clsid);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ucred cred{};
    socklen_t size = sizeof cred;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0;
    ::close(fd);
    return ok ? cred.pid : -1;
}

inline bool ClassesKeyExists(const std::wstring& path)
{
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, path, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    kirva::reg::RegCloseKey(key);
    return true;
}

}  // namespace kirva::testing
