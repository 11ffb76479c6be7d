// Where the script player writes the engine's Corvisk result log, and where
// the engine clears it before a scan: one answer for both.
#pragma once

#include <string>

namespace kirva::kernel {

// The "Template" value of the report options under HKEY_LOCAL_MACHINE, else
// the per-user data folder's "Template". No trailing "/".
std::wstring CorviskLogFolder();

}  // namespace kirva::kernel
