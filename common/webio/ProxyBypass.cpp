#include "common/webio/ProxyBypass.h"

namespace kirva::webio {

bool WildcardHostMatch(const std::wstring& pattern, const std::wstring& text)
{
    // Iterative match with one backtrack point: linear enough for host names.
    std::size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

ProxyBypass::ProxyBypass(const CStdStr& list)
{
    std::vector<CStdStr> entries;
    SplitString(list, entries, L"; ,\t\r\n", true);
    for (auto& entry : entries)
        m_entries.push_back(entry.MakeLower());
}

bool ProxyBypass::bypasses(const CStdStr& hostIn, int port) const
{
    CStdStr host = hostIn;
    host.MakeLower();
    const CStdStr hostPort = host + CStdStr(L":" + std::to_wstring(port));
    for (const auto& entry : m_entries) {
        if (entry == L"<local>") {
            if (host.find(L'.') == std::wstring::npos)
                return true;
        } else if (WildcardHostMatch(entry, host) || WildcardHostMatch(entry, hostPort)) {
            return true;
        }
    }
    return false;
}

}  // namespace kirva::webio
