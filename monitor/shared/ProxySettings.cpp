#include "monitor/shared/ProxySettings.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/shared/FtpInfo.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

namespace kirva::monitor {

namespace {

// The section's key as the password reader opens it: with the trailing
// backslash of the NT family, which names the same key.
const std::wstring& HttpKey()
{
    static const std::wstring key = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Settings\\Http\\";
    return key;
}

std::string ReadText(reg::HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (reg::RegQueryValueEx(key, name, type, data) != ERROR_SUCCESS ||
        (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ))
        return {};
    return WideToAnsi(reg::DataToString(data));
}

bool WriteText(reg::HKEY key, const wchar_t* name, const std::string& text)
{
    const std::vector<BYTE> bytes = reg::StringData(AnsiToWide(text));
    return reg::RegSetValueEx(key, name, reg::REG_SZ, bytes.data(), bytes.size()) == ERROR_SUCCESS;
}

}  // namespace

bool ProxySettings::Read()
{
    key = LegacyFtpPasswordKey();
    proxyAddress.clear();
    proxyExceptions.clear();
    proxyUserName.clear();
    reg::HKEY handle = nullptr;
    const DWORD opened = reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, HttpKey(), reg::KEY_ALL_ACCESS, handle);
    if (opened != ERROR_SUCCESS) {
        CKirvaRunTime::Trace(1, L"File: %s, Line: %d\n", L"NodeObjects", 209);
        CKirvaRunTime::Trace(1, L"Error - %d\n", static_cast<int>(opened));
        return true;  // the password keeps its value
    }
    proxyAddress = ReadText(handle, L"Proxy Address");
    proxyExceptions = ReadText(handle, L"Proxy Exceptions");
    proxyUserName = ReadText(handle, L"Proxy User Name");
    DWORD type = 0;
    std::vector<BYTE> data;
    bool legacy = false;
    proxyPassword.clear();
    if (reg::RegQueryValueEx(handle, L"Proxy Password", type, data) == ERROR_SUCCESS &&
        data.size() <= kProxyPasswordLimit)
        proxyPassword = OpenPassword(std::string(data.begin(), data.end()), key, &legacy);
    reg::RegCloseKey(handle);
    if (legacy && !proxyPassword.empty())
        Write();
    return true;
}

bool ProxySettings::Write() const
{
    std::string stored;
    if (!SealPassword(proxyPassword, stored))
        return false;
    if (stored.size() > kProxyPasswordLimit) {
        CKirvaRunTime::Error(L"The proxy password is too long to be stored (at most %d bytes sealed).\n",
                             static_cast<int>(kProxyPasswordLimit));
        return false;
    }
    reg::HKEY handle = nullptr;
    if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, HttpKey(), reg::KEY_WRITE, handle) != ERROR_SUCCESS)
        return false;
    bool ok = WriteText(handle, L"Proxy Address", proxyAddress) &&
              WriteText(handle, L"Proxy Exceptions", proxyExceptions) &&
              WriteText(handle, L"Proxy User Name", proxyUserName);
    if (ok && stored.empty()) {
        const DWORD gone = reg::RegDeleteValue(handle, L"Proxy Password");
        ok = gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND;
    } else if (ok) {
        ok = reg::RegSetValueEx(handle, L"Proxy Password", reg::REG_BINARY, stored.data(), stored.size()) ==
             ERROR_SUCCESS;
    }
    reg::RegCloseKey(handle);
    return ok;
}

}  // namespace kirva::monitor
