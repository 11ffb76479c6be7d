#include "desktop/ProgramPaths.h"

#include "platform/kernel/Folders.h"

#include <cstdlib>
#include <filesystem>

namespace kirva::desktop {

std::string ProgramFile()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ProgramFolder()
{
    return std::filesystem::path(ProgramFile()).parent_path().string();
}

std::string UserDataFolder()
{
    return kernel::DataFolder();
}

std::string SitesFolder()
{
    return UserDataFolder() + "/sites";
}

std::string TemporaryFolder()
{
    const std::string runtime = kernel::RuntimeFolder();
    return runtime.empty() ? std::string() : kernel::PrivateFolder(runtime + "/tmp");
}

std::string ComparisonFallbackFolder()
{
    return kernel::PrivateFolder(UserDataFolder() + "/comparison");
}

}  // namespace kirva::desktop
