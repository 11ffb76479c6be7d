#include "xparam/URLPage.h"

#include "common/uri/Uri.h"
#include "common/util/Folders.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace xparam {

using namespace url_id;

namespace {

constexpr const wchar_t* kSection = L"Settings";
const std::vector<int> kSchemeGroup = {kHttp, kHttps, kLocal};
const std::vector<int> kDepthGroup = {kEntireSite, kToLevel};
constexpr const wchar_t* kHtmlFilter =
    L"HTML Documents (.htm;.html;.shtm;.shtml;.stm;.stml)|*.htm;*.html;*.shtm;*.shtml;*.stm;*.stml|Active Server "
    L"Pages (*.asp)|*.asp|Java Server Pages(.jsp;.jspf;.jsf)|*.jsp;*.jspf;*.jsf|All Files (*.*)|*.*||\n";

const wchar_t* MruValue(int scheme)
{
    return scheme == 1 ? L"URI https" : scheme == 2 ? L"URI file" : L"URI http";
}

const wchar_t* PrefixOf(int scheme) { return scheme == 1 ? L"https://" : scheme == 2 ? L"file:///" : L"http://"; }

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// A local start path without its leading slashes: "file:///" goes before it.
std::wstring LocalTail(std::wstring text)
{
    text.erase(0, text.find_first_not_of(L'/') == std::wstring::npos ? text.size() : text.find_first_not_of(L'/'));
    return text;
}

}  // namespace

bool NormaliseSiteMap(std::wstring& path)
{
    const bool windowsAbsolute = path.find(L":\\") != std::wstring::npos || StartsWith(path, L"\\\\");
    if (path.empty())
        path = SitesFolder() + L"/" + Lower(L"Untitled.xkvt");
    else if (path.find(L'/') == std::wstring::npos && !windowsAbsolute)
        path = SitesFolder() + L"/" + Lower(path);
    else if (path[0] != L'/' && !windowsAbsolute)
        path = SitesFolder() + L"/" + path;  // relative folders below "sites", as they were typed
    if (!EndsWithNoCase(path, L".xkvt"))
        path += L".xkvt";
    return CreateFolderPath(CStdStr(path), true);
}

int AgentIndexOf(int agent)
{
    switch (agent) {
    case 0:
        return 0;
    case 4:
        return 1;
    case 5:
        return 2;
    case 6:
    case 7:
        return 3;
    default:
        return -1;
    }
}

int AgentOfIndex(int index)
{
    static constexpr int kAgents[] = {0, 4, 5, 6};
    return index >= 0 && index < 4 ? kAgents[index] : 0;
}

CURLPage::CURLPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(107, L"URL", sheet, params)
{
    auto& c = m_controls;
    c.add(kHttp, ControlKind::Radio, L"H&TTP");
    c.add(kHttps, ControlKind::Radio, L"HTTP&S");
    c.add(kLocal, ControlKind::Radio, L"Loc&al");
    c.add(kPrefix, ControlKind::Static, L"file:///");
    c.add(kStartUrl, ControlKind::Combo);
    c.add(kBrowseStart, ControlKind::Button, L"&Browse...");
    c.add(kSiteRoot, ControlKind::Edit);
    c.add(kSiteMap, ControlKind::Edit);
    c.add(kBrowseSiteMap, ControlKind::Button, L"&Browse...");
    c.add(kAgent, ControlKind::DropList).items = {L"Generic", L"Internet Explorer 4.x", L"Netscape Navigator 4.x & up",
                                                  L"Internet Explorer 5.x & up"};
    c.add(kEntireSite, ControlKind::Radio, L"Scan &entire site");
    c.add(kToLevel, ControlKind::Radio, L"S&can to level");
    c.add(kLevel, ControlKind::NumberEdit);
    c.add(kExport, ControlKind::Button, L"Export ...").visible = false;
    c.add(kImport, ControlKind::Button, L"Import ...").visible = false;
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

void CURLPage::Exchange(bool save)
{
    auto& c = m_controls;
    if (save) {
        m_params->internet_site_root = c.text(kSiteRoot);
        m_nAgent = c.at(kAgent).selection;
        m_nDepth = c.radioValue(kDepthGroup);
        m_nScheme = c.radioValue(kSchemeGroup);
        m_params->start_URI = c.text(kStartUrl);
        m_strSiteMap = c.text(kSiteMap);
    } else {
        c.setText(kSiteRoot, m_params->internet_site_root);
        c.at(kAgent).selection = m_nAgent;
        c.setRadioValue(kDepthGroup, m_nDepth);
        c.setText(kLevel, m_nDepth == 1 ? std::to_wstring(m_nLevel) : L"All");
        c.setRadioValue(kSchemeGroup, m_nScheme);
        Control& box = c.at(kStartUrl);
        const auto found = std::find(box.items.begin(), box.items.end(), m_params->start_URI);
        box.selection = found == box.items.end() ? -1 : static_cast<int>(found - box.items.begin());
        box.text = m_params->start_URI;
        c.setText(kSiteMap, m_strSiteMap);
    }
}

bool CURLPage::DoDataExchange(bool save)
{
    CStartupParms2& p = *m_params;
    if (!save) {
        m_bSkipValidation = false;
        if (p.home_page_type == 1 && StartsWith(p.start_URI, L"http://")) {
            m_nScheme = 0;
            p.start_URI.erase(0, 7);
        } else if (p.home_page_type == 1 && StartsWith(p.start_URI, L"https://")) {
            m_nScheme = 1;
            p.start_URI.erase(0, 8);
        } else if (p.home_page_type == 2) {
            m_nScheme = 2;
            if (StartsWith(p.start_URI, L"file:///"))
                p.start_URI.erase(0, 8);
        }
        if (const int index = AgentIndexOf(p.agent); index >= 0)
            m_nAgent = index;
        m_nDepth = p.level_limit != -1 ? 1 : 0;
        m_nLevel = p.level_limit;
        if (m_nDepth == 1 && m_nLevel < 1)
            m_nLevel = GetProfileInt(kSection, L"Level Limit", 99);
        m_strSiteMap = p.site_map;
        NormaliseSiteMap(m_strSiteMap);
        Exchange(false);
        AfterExchange();
        return true;
    }

    Exchange(true);
    m_nLevel = m_nDepth == 1 ? EditNumber(m_controls.text(kLevel)) : -1;
    bool valid = true;
    if (!m_bSkipValidation && (m_strSiteMap.empty() || !NormaliseSiteMap(m_strSiteMap)))
        valid = Refuse(L"Invalid site map. Type in a valid path and file name \r\nor use the 'Browse...' button to "
                       L"select an existing one.",
                       kSiteMap);
    if (valid) {
        if (m_bSkipValidation)
            NormaliseSiteMap(m_strSiteMap);
        p.site_map = m_strSiteMap;
    }
    if (valid && p.home_page_type == 2 && !p.internet_site_root.empty()) {
        std::wstring root = p.internet_site_root;
        if (root.find(L"://") == std::wstring::npos && root.find(L":\\") == std::wstring::npos &&
            root.find(L"\\\\") == std::wstring::npos)
            root = L"http://" + root;
        if (root.back() != L'/' && root.back() != L'\\')
            root += L'/';
        const auto uri = createURIObject(root, L"", !p.case_sensitive, false, 0);
        if (!uri || !uri->isValid())
            valid = Refuse(L"Please enter a valid URL for the Internet site root, or leave the field blank.", kSiteRoot);
        else
            p.internet_site_root = root;
    }
    if (valid && !m_bSkipValidation && (p.home_page_type == 2 || p.start_URI.empty())) {
        const std::wstring file = m_nScheme == 2 ? L"/" + LocalTail(p.start_URI) : std::wstring(p.start_URI);
        std::error_code ec;
        const std::filesystem::path path(kirva::WideToUtf8(file));
        if (p.start_URI.empty() || !std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
            valid = Refuse(kirva::fmt::Wide(L"%s was unable to open the specified site.\n", kVantrelName), kStartUrl);
    }
    if (!valid) {
        AfterExchange();
        return false;
    }

    UpdateMru();
    if (m_nDepth == 1 && m_nLevel > 0)
        WriteProfileInt(kSection, L"Level Limit", m_nLevel);

    switch (m_nScheme) {
    case 1:
        p.home_page_type = 1;
        if (p.start_URI.find(L"://") == std::wstring::npos)
            p.start_URI = L"https://" + p.start_URI;
        break;
    case 2:
        p.home_page_type = 2;
        p.start_URI = L"file:///" + LocalTail(p.start_URI);
        break;
    default:
        p.home_page_type = 1;
        if (p.start_URI.find(L"://") == std::wstring::npos)
            p.start_URI = L"http://" + p.start_URI;
        break;
    }
    if (p.home_page_type == 1 && !p.start_URI.empty()) {
        if (const auto uri = createURIObject(p.start_URI, L"", !p.case_sensitive, false, 0); uri && uri->isValid()) {
            p.start_URI = uri->original();
            const auto at = p.start_URI.find(L"://");
            m_controls.setText(kStartUrl, at == std::wstring::npos ? std::wstring(p.start_URI)
                                                                  : std::wstring(p.start_URI.substr(at + 3)));
        }
    }
    p.agent = AgentOfIndex(m_nAgent);
    if (m_nDepth == 1) {
        if (!m_bSkipValidation && m_nLevel < 1) {
            AfterExchange();
            return Refuse(L"Please enter a positive value for the level limit.\n", kLevel);
        }
        p.level_limit = m_nLevel;
    } else {
        p.level_limit = -1;
    }
    AfterExchange();
    return true;
}

void CURLPage::AfterExchange()
{
    auto& c = m_controls;
    c.enable(kLevel, m_nDepth == 1);
    c.enable(kSiteRoot, m_nScheme == 2);
    if (m_nScheme != 2) {
        m_params->internet_site_root.clear();
        c.setText(kSiteRoot, L"");
    }
    if (m_nScheme != 1 && m_nScheme != 2)
        m_nScheme = 0;
    c.at(kPrefix).caption = PrefixOf(m_nScheme);
    m_sheet.SetLocalSite(m_nScheme == 2 ? 1 : 0);
}

void CURLPage::OnInitDialog()
{
    UpdateData(false);
    CStartupParms2& p = *m_params;
    if (p.start_URI.empty() && p.home_page_type == 1 && m_nScheme == 0) {
        p.start_URI = kDefaultStartUrl;
        Exchange(false);
    }
    auto& c = m_controls;
    c.enable(kBrowseStart, c.check(kLocal) != 0);
    FillList(m_nScheme);
    if (p.start_URI.empty()) {
        SelectFirst();
    } else {
        c.setText(kStartUrl, p.start_URI);
        c.focus(kStartUrl);
    }
    if (m_bSiteLocked)
        for (int id : {kHttp, kHttps, kLocal, kStartUrl, kBrowseStart})
            c.enable(id, false);
    c.show(kImport, m_bImportShown);
    c.show(kExport, false);
    UpdateStartButton();
}

void CURLPage::FillList(int scheme)
{
    Control& box = m_controls.at(kStartUrl);
    box.items.clear();
    box.selection = -1;
    box.text.clear();
    const std::wstring stored = GetProfileString(kSection, MruValue(scheme));
    std::size_t at = 0;
    while (at < stored.size()) {
        const std::size_t bar = stored.find(L'|', at);
        const std::size_t end = bar == std::wstring::npos ? stored.size() : bar;
        if (end > at)
            box.items.push_back(stored.substr(at, end - at));
        at = end + 1;
    }
}

void CURLPage::SelectFirst()
{
    Control& box = m_controls.at(kStartUrl);
    if (!box.items.empty()) {
        box.selection = 0;
        box.text = box.items[0];
    }
}

void CURLPage::UpdateStartButton()
{
    m_sheet.controls().enable(sheet_id::kStart, !m_controls.text(kStartUrl).empty());
}

void CURLPage::UpdateMru()
{
    Control& box = m_controls.at(kStartUrl);
    const std::wstring url = m_params->start_URI;
    box.items.erase(std::remove(box.items.begin(), box.items.end(), url), box.items.end());
    box.items.insert(box.items.begin(), url);
    box.selection = 0;
    std::wstring stored;
    std::size_t written = 0;
    for (const auto& entry : box.items) {
        if (written == kMruEntries)
            break;
        if (entry.empty())
            continue;
        stored += L"|" + entry;
        ++written;
    }
    WriteProfileString(kSection, MruValue(m_nScheme), stored);
}

void CURLPage::OnScheme(int scheme)
{
    const bool wasLocal = m_nScheme == 2;
    if ((scheme == 2) != wasLocal)
        m_bSkipValidation = true;
    m_controls.at(kPrefix).caption = PrefixOf(scheme);
    m_sheet.SetLocalSite(scheme == 2 ? 1 : 0);
    m_sheet.PostMessage(kMsgSiteKindChanged, 0);
    FillList(scheme);
    SelectFirst();
    UpdateStartButton();
}

void CURLPage::OnCommand(int id, Notify notify)
{
    auto& c = m_controls;
    switch (id) {
    case kHttp:
    case kHttps:
    case kLocal:
        if (notify == Notify::Clicked)
            OnScheme(id == kHttp ? 0 : id == kHttps ? 1 : 2);
        break;
    case kEntireSite:
        c.setText(kLevel, L"All");
        c.enable(kLevel, false);
        break;
    case kToLevel:
        c.setText(kLevel, std::to_wstring(m_nLevel < 1 ? GetProfileInt(kSection, L"Level Limit", 99) : m_nLevel));
        c.enable(kLevel, true);
        break;
    case kStartUrl:
        if (notify == Notify::SelChange) {
            Control& box = c.at(kStartUrl);
            if (box.selection >= 0 && box.selection < static_cast<int>(box.items.size()))
                box.text = box.items[box.selection];
        }
        UpdateStartButton();
        break;
    case kSiteMap:
        if (notify == Notify::EditChange)
            m_sheet.controls().enable(sheet_id::kStart, !c.text(kSiteMap).empty());
        break;
    case kBrowseStart: {
        FileDialogSpec spec;
        spec.mustExist = true;
        spec.defaultExtension = L"htm";
        spec.filter = kHtmlFilter;
        if (const std::wstring chosen = m_sheet.ui().FileDialog(spec); !chosen.empty())
            c.setText(kStartUrl, LocalTail(chosen));
        UpdateStartButton();
        break;
    }
    case kBrowseSiteMap: {
        FileDialogSpec spec;
        spec.open = false;
        spec.promptOverwrite = true;
        spec.defaultExtension = L"xkvt";
        spec.initialName = L"Untitled";
        spec.filter = L"Site maps(.xkvt)|*.xkvt||";
        if (const std::wstring chosen = m_sheet.ui().FileDialog(spec); !chosen.empty())
            c.setText(kSiteMap, chosen);
        break;
    }
    case kImport:
        OnImport();
        break;
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

void CURLPage::OnImport()
{
    FileDialogSpec spec;
    spec.mustExist = true;
    spec.defaultExtension = L"xprm";
    spec.filter = L"Startup Parameters (.xprm)|*.xprm||";
    const std::wstring chosen = m_sheet.ui().FileDialog(spec);
    if (chosen.empty())
        return;
    CStartupParms2 imported;
    imported.setDefaults();
    if (!imported.readFile(CStdStr(chosen)))
        return;
    imported.resolveStartLocation();
    *m_params = imported;
    m_sheet.ReloadPages();
}

}  // namespace xparam
