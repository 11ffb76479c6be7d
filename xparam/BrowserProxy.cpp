#include "xparam/BrowserProxy.h"

#include "platform/core/StdStr.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace xparam {

namespace fs = std::filesystem;
namespace reg = kirva::reg;

namespace {

struct KnownBrowser
{
    const wchar_t* executable;
    BrowserKind kind;
    const wchar_t* name;
};

constexpr KnownBrowser kBrowsers[] = {
    {L"iexplore.exe", BrowserKind::InternetExplorer, L"Internet Explorer"},
    {L"mozilla.exe", BrowserKind::Mozilla, L"Mozilla"},
    {L"netscp6.exe", BrowserKind::Netscape6, L"Netscape 6"},
    {L"netscape.exe", BrowserKind::NetscapeNavigator, L"Netscape Navigator"},
    {L"netscp.exe", BrowserKind::Netscape7, L"Netscape 7"},
    {L"opera.exe", BrowserKind::Opera, L"Opera"},
};

// Reads only: a missing key is never made.
bool ReadValue(reg::HKEY root, const std::wstring& path, const std::wstring& name, DWORD& type,
               std::vector<BYTE>& data)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(root, path, reg::KEY_READ, key) != 0)
        return false;
    const bool ok = reg::RegQueryValueEx(key, name, type, data) == 0;
    reg::RegCloseKey(key);
    return ok;
}

bool ReadString(reg::HKEY root, const std::wstring& path, const std::wstring& name, std::wstring& value,
                std::size_t limitBytes = 1024)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(root, path, name, type, data) || (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ))
        return false;
    if (data.size() > limitBytes)
        data.resize(limitBytes);
    value = reg::DataToString(data);
    return true;
}

bool KeyOpens(reg::HKEY root, const std::wstring& path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(root, path, reg::KEY_READ, key) != 0)
        return false;
    reg::RegCloseKey(key);
    return true;
}

DWORD ReadDword(reg::HKEY root, const std::wstring& path, const std::wstring& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(root, path, name, type, data) || type != reg::REG_DWORD || data.size() < 4)
        return 0;
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The desktop's default browser (its desktop file name); empty without one.
std::string DesktopDefaultBrowser()
{
    FILE* pipe = ::popen("xdg-settings get default-web-browser 2>/dev/null", "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// 8-bit text, or UTF-16LE behind its mark or with NULs in the odd bytes.
std::wstring DecodeText(const std::string& bytes)
{
    bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                 static_cast<unsigned char>(bytes[1]) == 0xFE;
    std::size_t start = utf16 ? 2 : 0;
    if (!utf16 && bytes.size() >= 4) {
        std::size_t oddNuls = 0, evenNuls = 0;
        for (std::size_t i = 1; i < bytes.size(); i += 2)
            oddNuls += bytes[i] == 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            evenNuls += bytes[i] == 0;
        utf16 = oddNuls > bytes.size() / 4 && evenNuls < oddNuls / 4;
    }
    if (!utf16)
        return kirva::AnsiToWide(bytes);
    std::u16string units;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    return kirva::Utf16ToWide(units);
}

std::wstring Trim(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// The double-quoted text after `from`.
std::wstring NextQuoted(const std::wstring& text, std::size_t from)
{
    const auto open = text.find(L'"', from);
    if (open == std::wstring::npos)
        return {};
    const auto close = text.find(L'"', open + 1);
    return close == std::wstring::npos ? std::wstring() : text.substr(open + 1, close - open - 1);
}

std::size_t AfterKey(const std::wstring& text, const wchar_t* key)
{
    const std::wstring wanted = std::wstring(key) + L"\"";
    const auto at = text.find(wanted);
    return at == std::wstring::npos ? std::wstring::npos : at + wanted.size();
}

std::wstring CommasToSemicolons(std::wstring text)
{
    std::replace(text.begin(), text.end(), L',', L';');
    return text;
}

std::string UserFolder()
{
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return profile;
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return {};
}

std::string UserName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// The first "*.slt" folder below a folder.
std::string FirstSaltFolder(const fs::path& folder)
{
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".slt")
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.front();
}

bool ReadMozillaProfile(ProxyValues& values)
{
    const std::string user = UserFolder();
    if (user.empty())
        return false;
    const fs::path profiles = fs::path(user) / "Application Data" / "Mozilla" / "Profiles";
    std::string salt = FirstSaltFolder(profiles / "default");
    if (salt.empty())
        salt = FirstSaltFolder(profiles / UserName());
    if (salt.empty())
        return false;
    return ReadPrefsFile(salt + "/prefs.js", values);
}

bool ReadNetscape(ProxyValues& values)
{
    const std::wstring users = L"Software\\Netscape\\Netscape Navigator\\Users";
    std::wstring current, folder;
    if (ReadString(reg::HKEY_LOCAL_MACHINE, users, L"CurrentUser", current) && !current.empty() &&
        ReadString(reg::HKEY_LOCAL_MACHINE, users + L"\\" + current, L"DirRoot", folder) && !folder.empty()) {
        std::string path = kirva::WideToUtf8(folder);
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        if (ReadPrefsFile(path + "prefs.js", values))
            return true;
    }
    const std::wstring proxy = L"Software\\Netscape\\Netscape Navigator\\Proxy Information";
    if (!KeyOpens(reg::HKEY_CURRENT_USER, proxy))
        return false;
    values = {};
    if (ReadDword(reg::HKEY_CURRENT_USER, proxy, L"Proxy Type") != 0) {
        std::wstring host, noProxy;
        ReadString(reg::HKEY_CURRENT_USER, proxy, L"HTTP_Proxy", host);
        ReadString(reg::HKEY_CURRENT_USER, proxy, L"No_Proxy", noProxy);
        const DWORD port = ReadDword(reg::HKEY_CURRENT_USER, proxy, L"HTTP_ProxyPort");
        values.address = port ? host + L":" + std::to_wstring(port) : host;
        values.exceptions = CommasToSemicolons(noProxy);
    }
    return true;
}

bool ReadInternetExplorer(ProxyValues& values)
{
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    if (!KeyOpens(reg::HKEY_CURRENT_USER, key))
        return false;
    std::wstring server, bypass;
    if (ReadDword(reg::HKEY_CURRENT_USER, key, L"ProxyEnable") != 0) {
        ReadString(reg::HKEY_CURRENT_USER, key, L"ProxyServer", server);
        ReadString(reg::HKEY_CURRENT_USER, key, L"ProxyOverride", bypass);
        if (const auto at = server.find(L"http="); at != std::wstring::npos) {
            server = server.substr(at + 5);
            server = server.substr(0, server.find(L';'));
        }
    }
    values = {server, bypass, L"", L""};
    return true;
}

bool ReadOpera(ProxyValues& values)
{
    const char* profile = std::getenv("USERPROFILE");
    if (!profile || !*profile)
        return false;
    std::string bytes;
    if (!ReadWholeFile((fs::path(profile) / "Application Data/Opera/Opera7/Profile/Opera6.ini").string(), bytes))
        return false;
    const std::wstring text = DecodeText(bytes);
    const auto at = text.find(L"HTTP Server=");
    if (at == std::wstring::npos)
        return false;
    const auto start = at + 12;
    const auto end = text.find_first_of(L"\r\n", start);
    values.address = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    return true;
}

bool ReadFirefox(ProxyValues& values)
{
    const char* home = std::getenv("HOME");
    const std::string folder = home ? FirefoxProfileFolder(home) : std::string();
    return !folder.empty() && ReadPrefsFile(folder + "/prefs.js", values);
}

}  // namespace

std::string FirefoxProfileFolder(const std::string& home)
{
    const fs::path root = fs::path(home) / ".mozilla" / "firefox";
    std::ifstream in(root / "profiles.ini");
    if (!in)
        return {};
    // The install's default first, else the profile marked Default=1, else the first.
    std::string line, section, installDefault, marked, first, path;
    bool relative = true, isDefault = false;
    auto endProfile = [&] {
        if (path.empty())
            return;
        const std::string full = relative ? (root / path).string() : path;
        if (first.empty())
            first = full;
        if (isDefault && marked.empty())
            marked = full;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line.front() == '[') {
            if (section.rfind("Profile", 0) == 0)
                endProfile();
            section = line.substr(1, line.find(']') - 1);
            path.clear();
            relative = true;
            isDefault = false;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (section.rfind("Install", 0) == 0 && name == "Default" && installDefault.empty())
            installDefault = (root / value).string();
        else if (section.rfind("Profile", 0) == 0 && name == "Path")
            path = value;
        else if (section.rfind("Profile", 0) == 0 && name == "IsRelative")
            relative = value != "0";
        else if (section.rfind("Profile", 0) == 0 && name == "Default")
            isDefault = value == "1";
    }
    if (section.rfind("Profile", 0) == 0)
        endProfile();
    std::error_code ec;
    for (const std::string& candidate : {installDefault, marked, first})
        if (!candidate.empty() && fs::is_directory(candidate, ec))
            return candidate;
    return {};
}

DefaultBrowser RecognizeDefaultBrowser()
{
    DefaultBrowser browser;
    std::string desktop = DesktopDefaultBrowser();
    std::transform(desktop.begin(), desktop.end(), desktop.begin(), [](unsigned char c) { return std::tolower(c); });
    if (desktop.find("firefox") != std::string::npos) {
        browser.kind = BrowserKind::Firefox;
        browser.name = L"Firefox";
        return browser;
    }
    std::wstring command;
    ReadString(reg::HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"", command, 512);
    command = Lower(command);
    if (const auto exe = command.find(L".exe"); exe != std::wstring::npos)
        command.resize(exe + 4);
    if (command.empty()) {
        for (const wchar_t* type : {L".html", L".htm"}) {
            CStdStr program, arguments;
            if (scanparms::FindShellCommand(type, program, arguments, false)) {
                command = Lower(program);
                break;
            }
        }
    }
    for (const KnownBrowser& known : kBrowsers)
        if (EndsWith(command, known.executable)) {
            browser.kind = known.kind;
            browser.name = known.name;
            break;
        }
    return browser;
}

bool ReadBrowserProxy(BrowserKind kind, ProxyValues& values)
{
    switch (kind) {
    case BrowserKind::InternetExplorer:
        return ReadInternetExplorer(values);
    case BrowserKind::Mozilla:
    case BrowserKind::Netscape6:
    case BrowserKind::Netscape7:
        return ReadMozillaProfile(values);
    case BrowserKind::NetscapeNavigator:
        return ReadNetscape(values);
    case BrowserKind::Opera:
        return ReadOpera(values);
    case BrowserKind::Firefox:
        return ReadFirefox(values);
    case BrowserKind::None:
        break;
    }
    return true;
}

bool ReadPrefsFile(const std::string& path, ProxyValues& values)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const std::wstring text = DecodeText(bytes);
    std::wstring host, port, noProxies;
    int type = 0;
    if (const auto at = AfterKey(text, L"proxy.http"); at != std::wstring::npos)
        host = NextQuoted(text, at);
    if (const auto at = AfterKey(text, L"proxy.http_port"); at != std::wstring::npos)
        if (const auto comma = text.find(L',', at); comma != std::wstring::npos)
            port = Trim(text.substr(comma + 1, text.find(L')', comma) - comma - 1));
    if (const auto at = AfterKey(text, L"proxy.no_proxies_on"); at != std::wstring::npos)
        noProxies = NextQuoted(text, at);
    if (const auto at = AfterKey(text, L"proxy.type"); at != std::wstring::npos)
        if (const auto comma = text.find(L',', at); comma != std::wstring::npos)
            type = static_cast<int>(std::wcstol(text.c_str() + comma + 1, nullptr, 10));
    if (type == 1) {
        values.address = host;
        if (!port.empty() && std::wcstol(port.c_str(), nullptr, 10) != 0)
            values.address += L":" + port;
        values.exceptions = CommasToSemicolons(noProxies);
        values.userName.clear();
        values.password.clear();
    }
    return true;
}

}  // namespace xparam
