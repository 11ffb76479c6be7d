// Where the proxy script is: the AutoConfigURL of the browser settings, else
// automatic discovery over DNS ("http://wpad.<domain>/wpad.dat" for the first
// wpad name that resolves in the search domains and their parents).
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace kirva::pac {

// True with the script's address; false with the error code when none is found.
bool DetectAutoProxyUrl(std::string& url, DWORD& error);

constexpr DWORD ERROR_INTERNET_AUTODETECTION_FAILED = 12180;

// The search domains of the resolver configuration ("search" and "domain" lines).
std::vector<std::string> ReadSearchDomains(const std::string& resolvConf = "/etc/resolv.conf");
// Names are tried from the longest suffix down to two labels ("wpad.com" is never asked);
// the host helpers' name service answers. Empty when none resolves.
std::string DiscoverByDns(const std::vector<std::string>& searchDomains);

}  // namespace kirva::pac
