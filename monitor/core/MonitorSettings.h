// The monitor's program-wide settings: the mail defaults of new events, the
// failure-sound choice and the dial-up connection, kept in the main program's
// profile (sections "MailPrefs" and "MonitorSettings").
#pragma once

#include <string>

namespace kirva::monitor {

inline constexpr const wchar_t* kProfileKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0";

// Profile values under kProfileKey\<section>: numbers as REG_DWORD, texts as REG_SZ.
int GetProfileInt(const std::string& section, const std::string& value, int defaultValue);
std::string GetProfileString(const std::string& section, const std::string& value, const std::string& defaultValue);
bool WriteProfileInt(const std::string& section, const std::string& value, int data);
bool WriteProfileString(const std::string& section, const std::string& value, const std::string& data);

struct MonitorSettings
{
    // "MailPrefs"
    int useSmtp = 0;
    std::string smtpServer;
    std::string fromAddress;
    int mailMode = 0;
    std::string recipient;
    int sendHighPriority = 0;
    // "MonitorSettings"
    int playSound = 1;
    int playDefault = 1;
    int useDialup = 0;
    std::string dialupConnectionName;
    std::string dialupUserName;
    std::string dialupDomain;
    std::string dialupPassword;  // plain in memory only
};

// The process-wide values.
MonitorSettings& Settings();

// "DialupPassword": the stored bytes of the password as upper-case hex pairs.
std::string EncodeDialupPassword(const std::string& plain);
// The plain password of a stored text; `legacy` tells that it was in the older form.
std::string DecodeDialupPassword(const std::string& text, bool* legacy = nullptr);

void LoadDialupPassword();
void SaveDialupPassword();
// Start-up: the dial-up password (a value in the older form is saved again
// sealed at once), the dial-up, mail and sound values.
void LoadMonitorSettings();
// Exit: the mail and sound values (the dial-up values are written when the
// user confirms the dial-up dialog).
void SaveMonitorSettings();
// The dial-up dialog's OK: the dial-up values and the password, at once.
void SaveDialupSettings();

}  // namespace kirva::monitor
