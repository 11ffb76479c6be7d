// What tests ask of the object runtime's servers and their registration: the
// process that serves a class on its local-server socket (by the socket's
// peer), and whether a registry key exists (opening it through CRegistry
// would create it).
#pragma once

#include "platform/com/Com.h"
#include "platform/com/LocalServer.h"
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
    return kirva::com::LocalServerPid(clsid);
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
