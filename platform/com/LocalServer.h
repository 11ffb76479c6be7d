// Both ends of a local server's socket: the listener of a registered class,
// and the client's connection to it, which starts the server when none answers.
#pragma once

#include "platform/com/Com.h"

#include <sys/types.h>

namespace kirva::com {

// Connections a server takes from its user at one time; more are greeted
// with E_OUTOFMEMORY and closed.
constexpr std::size_t kMaxClientConnections = 64;

// A class object registered by this process for the context, or null.
ComPtr<IUnknown> FindRegisteredClassObject(REFCLSID clsid, DWORD context);

// Creates an object of the class in its local server; starts the server from
// `command` (the LocalServer32 value) when nobody listens.
HRESULT ActivateLocalServer(REFCLSID clsid, const std::wstring& command, REFIID iid, void** object);

// The process of this user that serves the class on its socket (by the
// socket's peer); -1 when none answers.
pid_t LocalServerPid(REFCLSID clsid);

}  // namespace kirva::com
