#include "monitor/core/MonitorSettings.h"

#include "monitor/shared/FtpInfo.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>

namespace kirva::monitor {

namespace {

std::wstring SectionKey(const std::string& section) { return std::wstring(kProfileKey) + L"\\" + AnsiToWide(section); }

bool Query(const std::string& section, const std::string& value, DWORD& type, std::vector<BYTE>& data)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, SectionKey(section), reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    const bool ok = reg::RegQueryValueEx(key, AnsiToWide(value), type, data) == ERROR_SUCCESS;
    reg::RegCloseKey(key);
    return ok;
}

bool Set(const std::string& section, const std::string& value, DWORD type, const void* data, std::size_t size)
{
    reg::HKEY key = nullptr;
    if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, SectionKey(section), reg::KEY_WRITE, key) != ERROR_SUCCESS)
        return false;
    const bool ok = reg::RegSetValueEx(key, AnsiToWide(value), type, data, size) == ERROR_SUCCESS;
    reg::RegCloseKey(key);
    return ok;
}

}  // namespace

int GetProfileInt(const std::string& section, const std::string& value, int defaultValue)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Query(section, value, type, data))
        return defaultValue;
    if (type == reg::REG_DWORD && data.size() == 4) {
        std::int32_t number;
        std::memcpy(&number, data.data(), 4);
        return number;
    }
    if (type == reg::REG_SZ)
        return static_cast<int>(std::wcstol(reg::DataToString(data).c_str(), nullptr, 10));
    return defaultValue;
}

std::string GetProfileString(const std::string& section, const std::string& value, const std::string& defaultValue)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Query(section, value, type, data) || (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ))
        return defaultValue;
    return WideToAnsi(reg::DataToString(data));
}

bool WriteProfileInt(const std::string& section, const std::string& value, int data)
{
    const std::int32_t number = data;
    return Set(section, value, reg::REG_DWORD, &number, 4);
}

bool WriteProfileString(const std::string& section, const std::string& value, const std::string& data)
{
    const std::vector<BYTE> bytes = reg::StringData(AnsiToWide(data));
    return Set(section, value, reg::REG_SZ, bytes.data(), bytes.size());
}

MonitorSettings& Settings()
{
    static MonitorSettings settings;
    return settings;
}

std::string EncodeDialupPassword(const std::string& plain)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string stored;
    if (!SealPassword(plain, stored))
        return {};
    std::string text;
    text.reserve(stored.size() * 2);
    for (const unsigned char byte : stored) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string DecodeDialupPassword(const std::string& text, bool* legacy)
{
    auto digit = [](char c) { return std::max(0, HexDigitValue(static_cast<unsigned char>(c))); };
    std::string bytes(text.size() / 2, '\0');  // an odd last character is ignored
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    return OpenPassword(bytes, LegacyFtpPasswordKey(), legacy);
}

void LoadDialupPassword()
{
    bool legacy = false;
    const std::string text = GetProfileString("MonitorSettings", "DialupPassword", "");
    Settings().dialupPassword = DecodeDialupPassword(text, &legacy);
    if (legacy)
        SaveDialupPassword();
}

void SaveDialupPassword()
{
    WriteProfileString("MonitorSettings", "DialupPassword", EncodeDialupPassword(Settings().dialupPassword));
}

void LoadMonitorSettings()
{
    MonitorSettings& s = Settings();
    LoadDialupPassword();
    s.useDialup = GetProfileInt("MonitorSettings", "UseDialup", 0);
    s.dialupConnectionName = GetProfileString("MonitorSettings", "DialupConnectionName", "");
    s.dialupUserName = GetProfileString("MonitorSettings", "DialupUserName", "");
    s.dialupDomain = GetProfileString("MonitorSettings", "DialupDomain", "");
    s.useSmtp = GetProfileInt("MailPrefs", "UseSMTP", 0);
    s.smtpServer = GetProfileString("MailPrefs", "SMTPServer", "");
    s.fromAddress = GetProfileString("MailPrefs", "FromAddress", "");
    s.mailMode = GetProfileInt("MailPrefs", "Mode", 0);
    s.recipient = GetProfileString("MailPrefs", "Recipient", "");
    s.sendHighPriority = GetProfileInt("MailPrefs", "SendHighPriority", 0);
    s.playSound = GetProfileInt("MonitorSettings", "PlaySound", 1);
    s.playDefault = GetProfileInt("MonitorSettings", "PlayDefault", 1);
    if (s.recipient.empty())
        s.mailMode = 0;
}

void SaveMonitorSettings()
{
    const MonitorSettings& s = Settings();
    WriteProfileInt("MailPrefs", "UseSMTP", s.useSmtp);
    WriteProfileString("MailPrefs", "SMTPServer", s.smtpServer);
    WriteProfileString("MailPrefs", "FromAddress", s.fromAddress);
    WriteProfileInt("MailPrefs", "Mode", s.mailMode);
    WriteProfileString("MailPrefs", "Recipient", s.recipient);
    WriteProfileInt("MailPrefs", "SendHighPriority", s.sendHighPriority);
    WriteProfileInt("MonitorSettings", "PlaySound", s.playSound);
    WriteProfileInt("MonitorSettings", "PlayDefault", s.playDefault);
}

void SaveDialupSettings()
{
    const MonitorSettings& s = Settings();
    WriteProfileInt("MonitorSettings", "UseDialup", s.useDialup);
    WriteProfileString("MonitorSettings", "DialupConnectionName", s.dialupConnectionName);
    WriteProfileString("MonitorSettings", "DialupUserName", s.dialupUserName);
    WriteProfileString("MonitorSettings", "DialupDomain", s.dialupDomain);
    SaveDialupPassword();
}

}  // namespace kirva::monitor
