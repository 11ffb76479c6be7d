// The host-resolution helpers a proxy script calls, with the results of the
// system's auto-proxy helper contract (Win32 and WinInet error codes), and the
// table of them that the script engine is handed.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <netdb.h>

namespace kirva::pac {

// The layout of the platform's helper table: one pointer to four functions.
struct AutoProxyHelperVtbl
{
    BOOL (*IsResolvable)(const char* host);
    DWORD (*GetIPAddress)(char* buffer, DWORD* size);
    DWORD (*ResolveHostName)(const char* host, char* buffer, DWORD* size);
    BOOL (*IsInNet)(const char* address, const char* destination, const char* mask);
};
struct AutoProxyHelperFunctions
{
    const AutoProxyHelperVtbl* lpVtbl;
};

// The numeric text of the host (copied as it stands when it is already an
// address; else its first IPv4 address). 0, or 122 with the needed size,
// 8 when out of memory, 12007 when it does not resolve.
DWORD ResolveHostName(const char* host, char* buffer, DWORD* size);
BOOL IsResolvable(const char* host);
// The address of the local host name; 12004 when the name cannot be read.
DWORD GetIPAddress(char* buffer, DWORD* size);
// True when the destination equals the address masked by the mask (dotted texts).
BOOL IsInNet(const char* address, const char* destination, const char* mask);

const AutoProxyHelperFunctions& HelperFunctions();

// Where the helpers look names up: the system by default. Tests put their own
// functions here (before the first lookup) so no outside name is ever queried;
// results must be freeable with freeaddrinfo.
struct NameService
{
    int (*getAddrInfo)(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
    int (*getHostName)(char* name, std::size_t length);
};
void SetNameService(const NameService& service);
NameService SystemNameService();

}  // namespace kirva::pac
