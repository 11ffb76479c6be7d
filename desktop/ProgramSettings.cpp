#include "desktop/ProgramSettings.h"

#include "common/runtime/Registry.h"
#include "desktop/ProgramPaths.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <filesystem>
#include <map>
#include <utility>

namespace kirva::desktop {

namespace {

using Key = std::pair<std::string, std::string>;

const std::map<Key, int>& IntDefaults()
{
    static const std::map<Key, int> table = {
        {{"Settings", "UseDefaultHtmlEditor"}, 1},
        {{"Settings", "UseDefaultImageEditor"}, 1},
        {{"Settings", "UseMapi"}, 1},
        {{"Settings", "ShowWelcome"}, 1},
        {{"Settings", "UseIntegratedBrowser"}, 1},
        {{"Settings", "UseIntegratedBrowserForReports"}, 1},
        {{"Settings", "StopWarning"}, 1},
        {{"Settings", "StopGenerateReportAfterStopWarning"}, 1},
        {{"Settings", "items_per_page"}, 20},
        {{"Settings", "FileViewWidth"}, 200},
        {{"Settings", "sentrel_flags"}, 8193},
        {{"Scan Parameters Dialog Options", "Show at startup"}, 1},
        {{"Tip", "FilePos"}, 0},
    };
    return table;
}

std::wstring Wide(const std::string& text)
{
    return AnsiToWide(text);
}

CStdStr SectionKey(const std::string& section)
{
    CStdStr key(kProfileKey);
    key += L"\\";
    key += Wide(section);
    return key;
}

}  // namespace

int ProfileDefaultInt(const std::string& section, const std::string& value, int fallback)
{
    const auto it = IntDefaults().find({section, value});
    return it == IntDefaults().end() ? fallback : it->second;
}

std::string ProfileDefaultString(const std::string& section, const std::string& value)
{
    if (section == "Settings" && value == "WebPage")
        return kDefaultWebPage;
    return {};
}

int GetProfileInt(const std::string& section, const std::string& value)
{
    return GetProfileInt(section, value, ProfileDefaultInt(section, value));
}

int GetProfileInt(const std::string& section, const std::string& value, int defaultValue)
{
    CRegistry key(SectionKey(section).c_str(), reg::KEY_READ, reg::HKEY_CURRENT_USER);
    DWORD data = 0;
    if (key.Open() && key.queryDword(Wide(value).c_str(), data))
        return static_cast<int>(data);
    return defaultValue;
}

std::string GetProfileString(const std::string& section, const std::string& value)
{
    CRegistry key(SectionKey(section).c_str(), reg::KEY_READ, reg::HKEY_CURRENT_USER);
    CStdStr data;
    if (key.Open() && key.queryString(Wide(value).c_str(), data))
        return WideToAnsi(data);
    return ProfileDefaultString(section, value);
}

bool WriteProfileInt(const std::string& section, const std::string& value, int data)
{
    CRegistry key(SectionKey(section).c_str(), reg::KEY_ALL_ACCESS, reg::HKEY_CURRENT_USER);
    return key.Open() && key.setDword(Wide(value).c_str(), static_cast<DWORD>(data));
}

bool WriteProfileString(const std::string& section, const std::string& value, const std::string& data)
{
    CRegistry key(SectionKey(section).c_str(), reg::KEY_ALL_ACCESS, reg::HKEY_CURRENT_USER);
    return key.Open() && key.setString(Wide(value).c_str(), CStdStr(Wide(data)));
}

ReportOptions ReportOptions::Read()
{
    // The templates of the HTML reports, beside their images.
    const std::string install = kernel::InstallDataFolder() + "/reports";
    ReportOptions options;
    options.templateFolder = install;
    options.imagesFolder = install + "/Images";
    options.reportRootPage = "summary.html";
    options.settingsStyleSheet = install + "/Settings.xsl";
    options.propertiesStyleSheet = install + "/Properties.xsl";

    CRegistry key(kReportOptionsKey, reg::KEY_READ, reg::HKEY_LOCAL_MACHINE);
    const bool open = key.Open();
    auto read = [&](const wchar_t* name, std::string& field) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!open || !key.queryValue(name, type, data) || data.size() > 1023)
            return;
        if (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ && type != reg::REG_MULTI_SZ)
            return;
        CStdStr text;
        if (key.queryString(name, text))
            field = WideToAnsi(text);
    };
    read(L"Template", options.templateFolder);
    read(L"Images", options.imagesFolder);
    read(L"Path and Name", options.reportRootPage);
    read(L"Settings Style Sheet", options.settingsStyleSheet);
    read(L"Properties Style Sheet", options.propertiesStyleSheet);
    options.noCorviskContentPage = options.templateFolder + "/NoCorviskPage.htm";
    read(L"No Corvisk Content Page", options.noCorviskContentPage);
    return options;
}

std::string ComparisonTemplates(const std::string& reportTemplates)
{
    std::error_code ec;
    if (std::filesystem::exists(reportTemplates + "/tplcompare.htm", ec))
        return reportTemplates;
    return kernel::InstallDataFolder() + "/compare";
}

bool ReportOptions::Write() const
{
    CRegistry key(kReportOptionsKey, reg::KEY_ALL_ACCESS, reg::HKEY_LOCAL_MACHINE);
    if (!key.Open())
        return false;
    bool ok = key.setString(L"Template", CStdStr(Wide(templateFolder)));
    ok = key.setString(L"Images", CStdStr(Wide(imagesFolder))) && ok;
    ok = key.setString(L"Path and Name", CStdStr(Wide(reportRootPage))) && ok;
    ok = key.setString(L"Settings Style Sheet", CStdStr(Wide(settingsStyleSheet))) && ok;
    ok = key.setString(L"Properties Style Sheet", CStdStr(Wide(propertiesStyleSheet))) && ok;
    return ok;
}

}  // namespace kirva::desktop
