// The HTTP proxy the user set in the main program: address, bypass list, user
// name and the stored password, in the main program's profile section
// "Settings\Http". The main program writes it, the monitor's server check reads it.
#pragma once

#include <cstddef>
#include <string>

namespace kirva::monitor {

inline constexpr const char* kProxySection = "Settings\\Http";
// The stored password value holds at most this many bytes.
inline constexpr std::size_t kProxyPasswordLimit = 255;

struct ProxySettings
{
    std::string proxyAddress;
    std::string proxyExceptions;
    std::string proxyUserName;
    std::string proxyPassword;  // plain, in memory only
    std::string key;            // the older encoding's key text

    // Refills every field; always true. A password stored in the older form is
    // saved again sealed.
    bool Read();
    // The four values; the password sealed (no value for an empty one). False,
    // with nothing written, when the sealed password would not fit its value
    // or no key is available.
    bool Write() const;
};

}  // namespace kirva::monitor
