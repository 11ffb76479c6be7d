#include "dralcet/scriptparser/Parser.h"

#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

namespace reg = kirva::reg;

std::wstring GetIEVersionString()
{
    std::wstring result = L"Unknown";
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, L"SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\", reg::KEY_ALL_ACCESS,
                          key) != ERROR_SUCCESS)
        return result;
    DWORD type = reg::REG_NONE;
    std::vector<BYTE> data;
    if (reg::RegQueryValueEx(key, L"version", type, data) == ERROR_SUCCESS &&
        (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ || type == reg::REG_MULTI_SZ)) {
        // At most 512 bytes of UTF-16, up to the first terminator.
        data.resize(std::min<std::size_t>(data.size(), 512) & ~std::size_t(1));
        std::u16string units(data.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        units.resize(std::min(units.find(u'\0'), units.size()));
        result = L"Internet Explorer version: " + kirva::Utf16ToWide(units);
    }
    reg::RegCloseKey(key);
    return result;
}
