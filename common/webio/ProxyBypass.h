// The bypass list of a proxy setting, as WinInet reads it: entries separated
// by ';', ',' or white space, '*' wildcards, and "<local>" for host names
// without a dot.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

namespace kirva::webio {

class ProxyBypass
{
public:
    ProxyBypass() = default;
    explicit ProxyBypass(const CStdStr& list);
    // True when a request to host (and port) goes direct. Names compare without case.
    bool bypasses(const CStdStr& host, int port) const;
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<CStdStr> m_entries;  // lower case
};

// A '*' in pattern stands for any run of characters; both texts lower case.
bool WildcardHostMatch(const std::wstring& pattern, const std::wstring& text);

}  // namespace kirva::webio
