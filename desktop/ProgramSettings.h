// The program's settings: per-user profile values under
// HKEY_CURRENT_USER "Software\KIRVA Software Inc.\KIRVA Vantrel\7.0\<section>"
// and the machine-wide report options. Values are read at the point of use.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

namespace kirva::desktop {

inline constexpr const wchar_t* kProfileKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0";
inline constexpr const wchar_t* kReportOptionsKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Report Options";
inline constexpr const wchar_t* kRuntimeKey = L"Software\\KIRVA Software Inc.\\Vantrel";
inline constexpr const wchar_t* kTestToolKey = L"Software\\Tessaro Software\\Tessaro Test\\8";
inline constexpr const wchar_t* kAccessKey = L"Software\\KIRVA Software Inc.\\Debug Keys\\access";
inline constexpr const char* kDefaultWebPage = "http://www.kirva-software.example/";

// The default of a profile value as the program's table gives it; `fallback`
// for a value the table does not list.
int ProfileDefaultInt(const std::string& section, const std::string& value, int fallback = 0);
std::string ProfileDefaultString(const std::string& section, const std::string& value);

// Profile reads fall back to the table's default when the value is missing.
int GetProfileInt(const std::string& section, const std::string& value);
int GetProfileInt(const std::string& section, const std::string& value, int defaultValue);
std::string GetProfileString(const std::string& section, const std::string& value);
bool WriteProfileInt(const std::string& section, const std::string& value, int data);
bool WriteProfileString(const std::string& section, const std::string& value, const std::string& data);

// The machine-wide report options with their defaults (install data folder).
struct ReportOptions
{
    std::string templateFolder;
    std::string imagesFolder;
    std::string reportRootPage;
    std::string settingsStyleSheet;
    std::string propertiesStyleSheet;
    std::string noCorviskContentPage;

    static ReportOptions Read();
    bool Write() const;
};

// The templates of the comparison pages: those in the report templates'
// folder when it holds them, else the installed ones (they are installed
// apart from the report templates).
std::string ComparisonTemplates(const std::string& reportTemplates);

}  // namespace kirva::desktop
