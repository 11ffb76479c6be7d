// The named objects (in /dev/shm) of the home KIRVA_HOME names.
#pragma once

#include "platform/kernel/NamedSemaphore.h"

#include <filesystem>
#include <string>

namespace kirva::testing {

// Removes them: a child killed or ended without closing its objects leaves
// them behind, under a name no later home reuses.
inline void RemoveNamedObjectsOfHome()
{
    const std::string prefix = "sem." + kirva::kernel::NamedSemaphore::SystemName(L"").substr(1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), ec);
}

}  // namespace kirva::testing
