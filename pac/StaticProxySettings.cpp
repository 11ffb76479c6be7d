#include "pac/StaticProxySettings.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kirva::pac {

namespace {

constexpr DWORD kCategory = 0x2000;
constexpr std::size_t kValueLimit = 1024;  // bytes of a registry text, terminator included

// A value that does not fit the limit is taken as empty.
CStdStr LimitedString(const CInternetSettingsKey& key, const wchar_t* name)
{
    CStdStr value;
    if (!key.queryString(name, value) || kirva::WideToAnsi(value).size() + 1 > kValueLimit)
        return {};
    return value;
}

// The text between the next pair of double quotes from `from` on.
CStdStr QuotedAfter(const CStdStr& text, std::size_t from)
{
    if (from >= text.size())
        return {};
    const auto open = text.find(L'"', from);
    if (open == CStdStr::npos)
        return {};
    const auto close = text.find(L'"', open + 1);
    if (close == CStdStr::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

std::string LogonName()
{
    if (const passwd* entry = ::getpwuid(::getuid()))
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// The first folder (in name order) of the profiles folder matching the pattern.
std::filesystem::path FirstProfile(const std::filesystem::path& folder, const std::string& pattern)
{
    std::vector<std::filesystem::path> matches;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) && ::fnmatch(pattern.c_str(), entry.path().filename().c_str(), 0) == 0)
            matches.push_back(entry.path());
    }
    if (matches.empty())
        return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

CInternetSettingsKey::CInternetSettingsKey()
{
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CURRENT_USER,
                                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                 kirva::reg::KEY_READ, m_key) != ERROR_SUCCESS)
        m_key = nullptr;
}

CInternetSettingsKey::~CInternetSettingsKey()
{
    if (m_key)
        kirva::reg::RegCloseKey(m_key);
}

bool CInternetSettingsKey::queryDword(const wchar_t* name, DWORD& value) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!m_key || kirva::reg::RegQueryValueEx(m_key, name, type, data) != ERROR_SUCCESS ||
        type != kirva::reg::REG_DWORD || data.size() != sizeof value)
        return false;
    std::memcpy(&value, data.data(), sizeof value);
    return true;
}

bool CInternetSettingsKey::queryString(const wchar_t* name, CStdStr& value) const
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!m_key || kirva::reg::RegQueryValueEx(m_key, name, type, data) != ERROR_SUCCESS ||
        (type != kirva::reg::REG_SZ && type != kirva::reg::REG_EXPAND_SZ))
        return false;
    value = kirva::reg::DataToString(data);
    return true;
}

bool get_proxy_from_IE(CStdStr& proxy, CStdStr& bypass)
{
    CKirvaRunTime::Trace(kCategory, L"Entering get_proxy_from_IE to check for IE proxy settings.");
    {
        const CInternetSettingsKey key;
        if (!key.isOpen())
            return false;
        DWORD enabled = 0;
        if (key.queryDword(L"ProxyEnable", enabled) && enabled != 0) {
            proxy = LimitedString(key, L"ProxyServer");
            bypass = LimitedString(key, L"ProxyOverride");
        }
    }
    if (const auto http = proxy.find(L"http="); http != CStdStr::npos) {
        const auto start = http + 5;
        proxy = proxy.substr(start, proxy.find(L';', start) - start);
    }
    return true;
}

bool get_proxy_from_jsfile(const CStdStr& text, CStdStr& proxy, CStdStr& bypass)
{
    CStdStr port;
    int type = 0;
    if (const auto at = text.find(L"proxy.http\""); at != CStdStr::npos)
        proxy = QuotedAfter(text, at + 12);
    if (const auto at = text.find(L"proxy.http_port\""); at != CStdStr::npos && at + 17 <= text.size()) {
        const auto start = at + 17;
        port = text.substr(start, text.find(L')', start) - start);
    }
    if (const auto at = text.find(L"proxy.no_proxies_on\""); at != CStdStr::npos)
        bypass = QuotedAfter(text, at + 21);
    if (const auto at = text.find(L"proxy.type\""); at != CStdStr::npos && at + 12 <= text.size())
        type = static_cast<int>(std::wcstol(text.c_str() + at + 12, nullptr, 10));
    proxy.Trim();
    port.Trim();
    bypass.Trim();
    if (type == 1) {
        if (!port.empty() && std::wcstol(port.c_str(), nullptr, 10) != 0)
            proxy += L":" + port;
        bypass.Replace(L',', L';');
    }
    return true;
}

CStdStr MozillaProfilesFolder()
{
    if (const char* own = std::getenv("KIRVA_MOZILLA_PROFILES"); own && *own)
        return kirva::AnsiToWide(own);
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    return kirva::AnsiToWide((std::filesystem::path(home) / ".mozilla" / "firefox").string());
}

bool get_proxy_from_mozilla(CStdStr& proxy, CStdStr& bypass)
{
    const CStdStr folder = MozillaProfilesFolder();
    if (folder.empty())
        return false;
    const std::filesystem::path profiles(kirva::WideToAnsi(folder));
    std::filesystem::path profile = FirstProfile(profiles, "*.default*");
    if (profile.empty())
        profile = FirstProfile(profiles, "*." + LogonName());
    if (profile.empty())
        return false;
    CDynBinBuffer file(1024);
    if (!file.loadFromFile(kirva::AnsiToWide((profile / "prefs.js").string()).c_str()))
        return false;
    CStdStr text;
    file.toString(text);
    CKirvaRunTime::Trace(kCategory, L"Entering get_proxy_from_jsfile to read mozilla settings.");
    return get_proxy_from_jsfile(text, proxy, bypass);
}

}  // namespace kirva::pac
