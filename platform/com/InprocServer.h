// In-process servers: shared libraries with the four exports below, loaded
// with dlopen by the path their InprocServer32 entry names.
#pragma once

#include "platform/com/Com.h"

#include <string>

#define KIRVA_COM_EXPORT extern "C" __attribute__((visibility("default")))

// The exports an in-process server defines:
//   KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
//   KIRVA_COM_EXPORT HRESULT DllCanUnloadNow();
//   KIRVA_COM_EXPORT HRESULT DllRegisterServer();
//   KIRVA_COM_EXPORT HRESULT DllUnregisterServer();

namespace kirva::com {

HRESULT GetInprocClassObject(const std::string& library, REFCLSID clsid, REFIID iid, void** object);
void FreeUnusedInprocServers();

// What a setup step does for a library: loads it and calls DllRegisterServer
// (or DllUnregisterServer).
HRESULT RegisterInprocServer(const std::string& library, bool unregister = false);

// The file of the binary that holds `address` (a library finds its own path
// for its InprocServer32 entry).
std::string ModulePathOf(const void* address);

}  // namespace kirva::com
