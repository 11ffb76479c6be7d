#include "desktop/Components.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/kernel/Process.h"

#include <filesystem>

namespace kirva::desktop {

namespace {

bool RunRegServer(const std::string& program)
{
    int code = -1;
    return kernel::StartProcess({program, "-RegServer"}, {}, true, &code) && code == 0;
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
