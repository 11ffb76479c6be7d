#include "platform/com/Guid.h"

#include <cstdio>

namespace kirva::com {

std::optional<GUID> GuidFromString(std::wstring_view text) { return detail::ParseGuid(text); }

std::string GuidToNarrowString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::wstring GuidToString(const GUID& g)
{
    const std::string narrow = GuidToNarrowString(g);
    return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace kirva::com
