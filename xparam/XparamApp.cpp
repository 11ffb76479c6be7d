#include "xparam/XparamApp.h"

#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace xparam {

namespace {

std::mutex g_nameLock;
std::wstring& Name()
{
    static std::wstring name = kVantrelName;
    return name;
}

std::wstring SectionKey(const wchar_t* section) { return std::wstring(kProfileKey) + L"\\" + section; }

}  // namespace

const std::wstring& AppName()
{
    std::lock_guard lock(g_nameLock);
    return Name();
}

void SetAppName(const std::wstring& name)
{
    std::lock_guard lock(g_nameLock);
    Name() = name;
}

int ShowMessage(IUiServices& ui, const std::wstring& text, unsigned flags)
{
    return ui.MessageBox(text, AppName(), flags);
}

std::wstring GetProfileString(const wchar_t* section, const wchar_t* name, const std::wstring& fallback)
{
    CRegistry key(SectionKey(section).c_str(), kirva::reg::KEY_READ, kirva::reg::HKEY_CURRENT_USER);
    CStdStr value;
    return key.queryString(name, value) ? std::wstring(value) : fallback;
}

int GetProfileInt(const wchar_t* section, const wchar_t* name, int fallback)
{
    CRegistry key(SectionKey(section).c_str(), kirva::reg::KEY_READ, kirva::reg::HKEY_CURRENT_USER);
    DWORD value = 0;
    return key.queryDword(name, value) ? static_cast<int>(value) : fallback;
}

bool WriteProfileString(const wchar_t* section, const wchar_t* name, const std::wstring& value)
{
    CRegistry key(SectionKey(section).c_str(), kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
    return key.setString(name, value);
}

bool WriteProfileInt(const wchar_t* section, const wchar_t* name, int value)
{
    CRegistry key(SectionKey(section).c_str(), kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
    return key.setDword(name, static_cast<DWORD>(value));
}

int EditNumber(const std::wstring& text)
{
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

std::wstring SitesFolder() { return kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/sites"; }

std::wstring TipDocument(int tipResource)
{
    std::ifstream file(kirva::kernel::InstallDataFolder() + "/xparam/tips/" + std::to_string(tipResource) + ".html",
                       std::ios::binary);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return kirva::AnsiToWide(text.str());
}

}  // namespace xparam
