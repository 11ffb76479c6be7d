#include "monitor/core/SoundScheme.h"

#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <unistd.h>

namespace kirva::monitor {

namespace {

bool Readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string SchemeSoundFile(const std::string& programName, const std::string& alias)
{
    const bool isDefault = alias == ".Default";
    const std::wstring app = isDefault ? std::wstring(L".Default") : AnsiToWide(programName);
    const std::wstring path = L"AppEvents\\Schemes\\Apps\\" + app + L"\\" + AnsiToWide(alias) + L"\\.Current";
    if (const auto value = reg::ReadStringValue(reg::HKEY_CURRENT_USER, path, L"")) {
        const std::string file = WideToAnsi(*value);
        if (!file.empty())
            return Readable(file) ? file : std::string();
    }
    if (isDefault)
        for (const char* theme : {"/usr/share/sounds/freedesktop/stereo/dialog-warning.oga",
                                  "/usr/share/sounds/freedesktop/stereo/bell.oga"})
            if (Readable(theme))
                return theme;
    return {};
}

}  // namespace kirva::monitor
