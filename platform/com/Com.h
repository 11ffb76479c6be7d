// The calls of the object runtime: activation by class id or ProgID through
// the HKEY_CLASSES_ROOT entries, class objects of a server, and the helpers
// around them.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/ComObject.h"

#include <chrono>
#include <cstddef>
#include <string>

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// In-process class objects registered by this process come first, then the
// runtime's own classes, then InprocServer32 (a shared library) and
// LocalServer32 (an executable, started when no server answers).
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A class object of this process. With CLSCTX_LOCAL_SERVER it answers clients
// of other processes on the class's socket; REGCLS_SUSPENDED waits for
// CoResumeClassObjects.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoResumeClassObjects();
HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads the shared libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// "ProgID" to class id through HKCR\<ProgID>\CLSID (following CurVer), and back.
HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::wstring* progId);
HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid);
std::wstring StringFromCLSID(REFCLSID clsid);

namespace kirva::com {

template <Interface I>
HRESULT CreateInstance(REFCLSID clsid, DWORD context, ComPtr<I>& object)
{
    return CoCreateInstance(clsid, nullptr, context, I::iid, object.putVoid());
}

// Calls to another process wait at most this long (RPC_E_TIMEOUT after it);
// a message that the peer takes nothing of for this long ends the connection;
// activation waits this long for a started server to answer.
std::chrono::milliseconds CallTimeout();
void SetCallTimeout(std::chrono::milliseconds timeout);

// While one lives, the calls of its thread wait for their answer as long as
// the connection lasts: a call whose work grows with the data (an export of a
// large scan) fits no fixed time-out, and a peer process that ends still fails
// it at once (RPC_E_DISCONNECTED), since its end closes the connection.
class UntimedCalls
{
public:
    UntimedCalls();
    ~UntimedCalls();
    UntimedCalls(const UntimedCalls&) = delete;
    UntimedCalls& operator=(const UntimedCalls&) = delete;

private:
    bool m_outer;
};

std::chrono::milliseconds ActivationTimeout();
void SetActivationTimeout(std::chrono::milliseconds timeout);

// The largest message a connection sends or takes. A call whose arguments or
// answer would be larger fails with E_OUTOFMEMORY; a peer that sends a larger
// one is cut off.
// What the values read from one message may take in memory is bounded by
// the same size.
std::size_t MaxMessageSize();
void SetMaxMessageSize(std::size_t bytes);

// What a peer's calls may hold of a connection's memory at once (their
// messages and the values read from them). A call that comes while the
// calls before it hold that much is refused with E_OUTOFMEMORY without being
// read into memory; one call alone may always take a message of the largest
// size.
std::size_t MaxHeldBytes();
void SetMaxHeldBytes(std::size_t bytes);

// Where the server of a class listens (per-user runtime folder, mode 0700).
std::string LocalServerSocketPath(REFCLSID clsid);

}  // namespace kirva::com
