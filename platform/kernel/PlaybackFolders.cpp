#include "platform/kernel/PlaybackFolders.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/registry/Registry.h"

namespace kirva::kernel {

std::wstring CorviskLogFolder()
{
    using namespace kirva::reg;
    HKEY key = nullptr;
    std::wstring folder;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Report Options",
                     KEY_READ, key) == ERROR_SUCCESS) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (RegQueryValueEx(key, L"Template", type, data) == ERROR_SUCCESS && type == REG_SZ)
            folder = DataToString(data);
        RegCloseKey(key);
    }
    if (folder.empty())
        folder = kirva::AnsiToWide(DataFolder()) + L"/Template";
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    return folder;
}

}  // namespace kirva::kernel
