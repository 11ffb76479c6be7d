#include "desktop/Components.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

extern char** environ;

namespace kirva::desktop {

namespace {

bool RunRegServer(const std::string& program)
{
    std::string path = program;
    std::string option = "-RegServer";
    char* argv[] = {path.data(), option.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RegisterMissingComponents(const std::vector<Component>& components)
{
    bool all = true;
    for (const Component& component : components) {
        CLSID clsid{};
        if (SUCCEEDED(CLSIDFromProgID(component.progId, &clsid)))
            continue;
        std::error_code ec;
        const bool registered =
            std::filesystem::exists(component.file, ec) &&
            (component.localServer ? RunRegServer(component.file)
                                   : SUCCEEDED(kirva::com::RegisterInprocServer(component.file)));
        if (!registered) {
            CKirvaRunTime::Error(L"Failed to register %s from %s", component.progId, component.file);
            all = false;
        }
    }
    return all;
}

}  // namespace kirva::desktop
