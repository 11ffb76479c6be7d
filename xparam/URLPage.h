// The URL page: where the scan starts (scheme and start URL or local start
// file), the Internet site root of a local site, the site-map file, the user
// agent and the depth. It decides whether the site is a web site or a local
// folder and tells the sheet, and keeps the most recently used start URLs of
// each scheme and the last level limit in the profile.
#pragma once

#include "xparam/XparamPage.h"

#include <string>
#include <vector>

namespace xparam {

namespace url_id {
constexpr int kHttp = 271;
constexpr int kHttps = 272;
constexpr int kLocal = 273;
constexpr int kPrefix = 274;
constexpr int kStartUrl = 203;
constexpr int kBrowseStart = 280;
constexpr int kSiteRoot = 42;
constexpr int kSiteMap = 364;
constexpr int kBrowseSiteMap = 281;
constexpr int kAgent = 301;
constexpr int kEntireSite = 206;
constexpr int kToLevel = 207;
constexpr int kLevel = 205;
constexpr int kExport = 302;
constexpr int kImport = 303;
constexpr int kHelp = 9;
}  // namespace url_id

inline constexpr const wchar_t* kDefaultStartUrl = L"www.kirva-software.example/";
inline constexpr std::size_t kMruEntries = 11;

// The site-map path as it is saved: an empty path is "Untitled" and a bare
// name is taken below the data folder's "sites" folder, both lower-cased; a
// path with folders keeps its case; ".xkvt" is appended unless the path ends
// with it; the folders are created. False when they cannot be.
bool NormaliseSiteMap(std::wstring& path);

// The list index of an "agent" value, -1 for a value the list does not show.
int AgentIndexOf(int agent);
int AgentOfIndex(int index);

class CURLPage final : public CXparamPage
{
public:
    CURLPage(XparamDlg& sheet, CStartupParms2& params);

    void SetSiteLocked(bool locked) { m_bSiteLocked = locked; }
    void SetImportShown(bool shown) { m_bImportShown = shown; }
    void OnCommand(int id, Notify notify) override;

    int scheme() const { return m_nScheme; }
    bool skipValidation() const { return m_bSkipValidation; }

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void Exchange(bool save);
    void AfterExchange();
    void OnScheme(int scheme);
    void FillList(int scheme);
    void SelectFirst();
    void UpdateStartButton();
    void UpdateMru();
    void OnImport();

    std::wstring m_strSiteMap;
    int m_nAgent = 0;
    int m_nDepth = 0;
    int m_nLevel = 0;
    int m_nScheme = 0;
    bool m_bSkipValidation = false;
    bool m_bSiteLocked = false;
    bool m_bImportShown = false;
};

}  // namespace xparam
