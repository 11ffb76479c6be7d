#include "platform/kernel/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kirva::kernel {
namespace {

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string Ensure(std::string folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

}  // namespace

std::string DataFolder()
{
    if (const char* home = Env("KIRVA_HOME"))
        return Ensure(home);
    if (const char* data = Env("XDG_DATA_HOME"))
        return Ensure(std::string(data) + "/kirva");
    const char* userHome = Env("HOME");
    return Ensure(std::string(userHome ? userHome : "/tmp") + "/.local/share/kirva");
}

std::string RuntimeFolder()
{
    if (const char* home = Env("KIRVA_HOME"))
        return Ensure(std::string(home) + "/run");
    if (const char* runtime = Env("XDG_RUNTIME_DIR"))
        return Ensure(std::string(runtime) + "/kirva");
    return Ensure("/tmp/kirva-" + std::to_string(::getuid()));
}

}  // namespace kirva::kernel
