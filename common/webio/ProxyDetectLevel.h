// The proxy detection level of the scanner settings (preference section 11).
#pragma once

#include <optional>

namespace kirva::webio {

// 1 when the preferences database cannot be reached; nullopt when the section
// cannot be read now; else the first "proxy_detect_level" of the section, or 1.
std::optional<int> ReadProxyDetectLevel();

}  // namespace kirva::webio
