#include "pac/PacHostCallbacks.h"

#include "common/webio/InternetError.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace kirva::pac {

namespace {

int SystemGetHostName(char* name, std::size_t length)
{
    return ::gethostname(name, length);
}

NameService g_names = SystemNameService();

constexpr AutoProxyHelperVtbl kVtbl = {IsResolvable, GetIPAddress, ResolveHostName, IsInNet};
constexpr AutoProxyHelperFunctions kHelpers = {&kVtbl};

}  // namespace

NameService SystemNameService()
{
    return {::getaddrinfo, SystemGetHostName};
}

void SetNameService(const NameService& service)
{
    g_names = service;
}

const AutoProxyHelperFunctions& HelperFunctions()
{
    return kHelpers;
}

DWORD ResolveHostName(const char* host, char* buffer, DWORD* size)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    int rc = g_names.getAddrInfo(host, nullptr, &hints, &result);
    if (rc == 0) {
        ::freeaddrinfo(result);
        const std::size_t length = std::strlen(host);
        if (buffer && *size > length) {
            std::memcpy(buffer, host, length + 1);
            return 0;
        }
        *size = static_cast<DWORD>(length + 1);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (rc == EAI_MEMORY)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (rc != EAI_NONAME)  // the "host not found" of a name that is not an address
        return ERROR_INTERNET_NAME_NOT_RESOLVED;

    hints.ai_flags = 0;
    if (g_names.getAddrInfo(host, nullptr, &hints, &result) != 0)
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    DWORD code = ERROR_INTERNET_NAME_NOT_RESOLVED;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET)
            continue;
        if (buffer && ::getnameinfo(entry->ai_addr, entry->ai_addrlen, buffer, *size, nullptr, 0, NI_NUMERICHOST) == 0)
            code = 0;
        break;
    }
    ::freeaddrinfo(result);
    return code;
}

BOOL IsResolvable(const char* host)
{
    char buffer[256];
    DWORD size = 254;
    return ResolveHostName(host, buffer, &size) == 0;
}

DWORD GetIPAddress(char* buffer, DWORD* size)
{
    char name[254] = {};
    if (g_names.getHostName(name, sizeof name - 1) != 0)
        return ERROR_INTERNET_INTERNAL_ERROR;
    return ResolveHostName(name, buffer, size);
}

BOOL IsInNet(const char* address, const char* destination, const char* mask)
{
    const in_addr_t host = ::inet_addr(address);
    const in_addr_t net = ::inet_addr(destination);
    const in_addr_t bits = ::inet_addr(mask);
    if (host == INADDR_NONE || net == INADDR_NONE)
        return false;
    return net == (host & bits);
}

}  // namespace kirva::pac
