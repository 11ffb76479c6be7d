// The named objects (in /dev/shm) of the home KIRVA_HOME names.
#pragma once

#include "platform/kernel/NamedSemaphore.h"

#include <filesystem>
#include <string>

namespace kirva::testing {

// The file in which the C library keeps the home's object of that name.
inline std::string NamedObjectFile(const std::wstring& name)
{
    return "/dev/shm/sem." + kirva::kernel::NamedSemaphore::SystemName(name).substr(1);
}

// Removes them: a child killed or ended without closing its objects leaves
// them behind, under a name no later home reuses.
inline void RemoveNamedObjectsOfHome()
{
    const std::filesystem::path prefix = NamedObjectFile(L"");
    const std::string start = prefix.filename().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec))
        if (entry.path().filename().string().rfind(start, 0) == 0)
            std::filesystem::remove(entry.path(), ec);
}

}  // namespace kirva::testing
