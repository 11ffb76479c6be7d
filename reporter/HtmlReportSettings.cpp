#include "reporter/HtmlReportSettings.h"

#include "common/fileio/PrivateProfile.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "reporter/StartupParms.h"

#include <array>
#include <ctime>
#include <cwctype>

namespace {

constexpr const wchar_t* kSession = L"Reporter Session";
constexpr std::size_t kMaxPath = 512;

// The eight list flags under their keys, in the order they are stored.
struct FlagKey
{
    int HTMLReportSettings::*field;
    const wchar_t* key;
};
constexpr std::array<FlagKey, 8> kFlags = {{
    {&HTMLReportSettings::BrokenLinks, L"BrokenLinks"},
    {&HTMLReportSettings::PagesWithBrokenLinks, L"PagesWithBrokenLinks"},
    {&HTMLReportSettings::BrokenAnchors, L"BrokenAnchors"},
    {&HTMLReportSettings::PagesWithBrokenAnchors, L"PagesWithBrokenAnchors"},
    {&HTMLReportSettings::FaileSentrels, L"FaileSentrels"},
    {&HTMLReportSettings::SlowPages, L"SlowPages"},
    {&HTMLReportSettings::PermanentlyMovedPages, L"PermanentlyMovedPages"},
    {&HTMLReportSettings::OrphanedFiles, L"OrphanedFiles"},
}};

CStdStr ReadText(const wchar_t* key, const CStdStr& fallback, const CStdStr& iniFile)
{
    std::wstring value;
    kirva::profile::GetPrivateProfileString(kSession, key, fallback, value, kMaxPath, iniFile);
    return value;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

void HTMLReportSettings::Load(const CStdStr& iniFile)
{
    const CStdStr library = html_reports::FolderPart(iniFile);
    const CStdStr reports = library.empty() ? CStdStr() : library + L"HTML Reports";
    PathToReport = ReadText(L"PathToReport", reports, iniFile);
    PathToImages = ReadText(L"PathToImages", library.empty() ? CStdStr() : reports + L"/images", iniFile);
    PathToTemplates = ReadText(L"PathToTemplates", html_reports::DefaultTemplateFolder(), iniFile);
    for (const FlagKey& flag : kFlags)
        this->*flag.field = static_cast<int>(kirva::profile::GetPrivateProfileInt(kSession, flag.key, 1, iniFile));
    NumProblemsPerPage = static_cast<int>(kirva::profile::GetPrivateProfileInt(kSession, L"NumProblemsPerPage", 50, iniFile));
}

void HTMLReportSettings::Store(const CStdStr& iniFile) const
{
    auto write = [&](const wchar_t* key, const std::wstring& value) {
        kirva::profile::WritePrivateProfileString(kSession, key, value.c_str(), iniFile);
    };
    write(L"PathToReport", PathToReport);
    write(L"PathToImages", PathToImages);
    write(L"PathToTemplates", PathToTemplates);
    for (const FlagKey& flag : kFlags)
        write(flag.key, std::to_wstring(this->*flag.field));
    write(L"NumProblemsPerPage", std::to_wstring(NumProblemsPerPage));
}

void HTMLReportSettings::FromStartupParms(const CStdStr& iniFile, const CStartupParms& parms)
{
    const CStdStr library = html_reports::FolderPart(iniFile);
    PathToReport = parms.html_report_location;
    if (PathToReport.empty() && !library.empty())
        PathToReport = library + L"HTML Reports";
    if (PathToImages.empty())
        PathToImages = PathToReport + (!PathToReport.empty() && IsSeparator(PathToReport.back()) ? L"images" : L"/images");
    if (PathToTemplates.empty())
        PathToTemplates = html_reports::DefaultTemplateFolder();
    BrokenLinks = parms.display_broken_internal || parms.display_broken_external ? 1 : 0;
    PagesWithBrokenLinks = parms.display_pages_with_broken;
    BrokenAnchors = parms.display_broken_anchors;
    PagesWithBrokenAnchors = parms.display_pages_with_broken_anchors;
    OrphanedFiles = parms.display_orphans;
    PermanentlyMovedPages = parms.display_moved_pages;
    SlowPages = parms.display_slow_pages;
    FaileSentrels = parms.display_assertions;
    NumProblemsPerPage = parms.problems_per_page;
}

namespace html_reports {

CStdStr FolderPart(const CStdStr& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? CStdStr() : CStdStr(path.substr(0, slash + 1));
}

CStdStr DefaultTemplateFolder() { return kirva::AnsiToWide(kirva::kernel::InstallDataFolder() + "/reports"); }

bool IsAddress(const CStdStr& text)
{
    std::wstring lower = text;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* scheme : {L"http:", L"https:", L"ftp:", L"file:"})
        if (lower.starts_with(scheme))
            return true;
    return false;
}

CStdStr WithTrailingSeparator(const CStdStr& text)
{
    CStdStr result = text;
    result.Trim();
    const std::size_t last = result.find_last_of(L"/\\");
    if (last != std::wstring::npos && !IsSeparator(result.back()))
        result += result[last];
    return result;
}

CStdStr CombinePath(const CStdStr& folder, const CStdStr& name)
{
    return *BuildPath(false, std::wstring::npos, {folder, name});
}

std::optional<CStdStr> BuildPath(bool keepTrailing, std::size_t size, std::initializer_list<CStdStr> parts)
{
    CStdStr path;
    bool first = true;
    for (const CStdStr& part : parts) {
        std::wstring piece = part;
        if (!first)
            piece.erase(0, piece.find_first_not_of(L'/'));
        first = false;
        path += piece;
        if (piece.empty() || piece.back() != L'/')
            path += L'/';
    }
    if (!keepTrailing && !path.empty())
        path.pop_back();
    if (size != std::wstring::npos && path.size() >= size)
        return std::nullopt;
    return path;
}

CStdStr PagePath(const CStdStr& firstPage, int page)
{
    if (page <= 1)
        return firstPage;
    const std::size_t dot = firstPage.find_last_of(L'.');
    const std::size_t slash = firstPage.find_last_of(L'/');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return firstPage + CStdStr(std::to_wstring(page));
    return firstPage.substr(0, dot) + std::to_wstring(page) + firstPage.substr(dot);
}

CStdStr TimeText()
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return kirva::AnsiToWide(text);
}

}  // namespace html_reports
