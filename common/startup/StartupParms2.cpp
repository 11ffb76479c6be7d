#include "common/startup/StartupParms2.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>

namespace {

constexpr std::pair<const wchar_t*, const wchar_t*> kExtendedDefaults[] = {
    {L"keep_buffers", L"false"},
    {L"display_sentrels", L"true"},
    {L"display_brokenlinks", L"true"},
    {L"display_hasbrokenanchors", L"true"},
    {L"display_brokenanchors", L"true"},
    {L"display_orphans", L"true"},
    {L"display_slowdownloads", L"true"},
    {L"display_brokeninternal", L"true"},
    {L"display_brokenexternal", L"true"},
    {L"display_moved", L"true"},
    {L"generate_HTMLReports", L"false"},
    {L"write_eventlog", L"false"},
    {L"save_sitemap", L"false"},
    {L"display_pageswithbroken", L"true"},
    {L"problems_perpage", L"20"},
    {L"html_reportlocation", L""},
    {L"sitemap_location", L""},
};

bool Contains(const CStdStr& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Cuts right behind position pos.
CStdStr CutAfter(const CStdStr& text, std::size_t pos) { return text.substr(0, pos + 1); }

}  // namespace

CStartupParms2::CStartupParms2() { setDefaults(); }

CStartupParms2::CStartupParms2(const CStartupParms2& other) : CStartupParms2() { *this = other; }

CStartupParms2::~CStartupParms2() = default;

void CStartupParms2::setDefaults()
{
    home_page_type = 0;
    start_URI.clear();
    internet_site_root.clear();
    agent = 0;
    case_sensitive = false;
    level_limit = -1;
    download_external = false;
    proxy_address.clear();
    proxy_exceptions.clear();
    proxy_username.clear();
    proxy_password.clear();
    ftp_server.clear();
    ftp_username.clear();
    ftp_password.clear();
    ftp_strting_path.clear();
    task_id = 0;
    treat_lotus_same = 0;
    num_scanning_threads = 6;
    check_external_links = true;
    parse_orphans = false;
    ignore_action_tag = false;
    slow_threshold = 30;
    honor_robots = 1;
    crash_file.clear();
    save_site_map = 0;
    site_map = L"Untitled.xkvt";
    parse_option_value = false;
    ignore_unknown_certificate = false;
    no_head_requests = false;
    max_download_size = 5242880;
    unique_uris = true;
    select_name.clear();
    select_onchange.clear();
    RobotsUserAgent.clear();
    request_headers.clear();
    response_headers.clear();
    html_buffer.clear();
    run_spell_check = read_image_data = verify_html = parse_non_html = parse_javaserverpages = true;
    site_root.clear();
    has_crash_file = false;

    exclude_paths2.clear();
    exclude_exception_paths2.clear();
    server_names2.clear();
    orphans_to_ignore.clear();
    HTML_extensions.clear();
    realms.clear();
    dotnet_assertions.clear();
    aliases.clear();
    session_id.clear();
    Sentrels.clear();
    CompanionScripts.clear();
    corvisk.clear();

    m_siteRootUri.reset();
    m_startFolderUri.reset();
    m_internetSiteRootUri.reset();

    extended_settings.clear();
    extended_settings.addElement(L"extended_settings", L"", L"", true);
    for (const auto& [name, text] : kExtendedDefaults)
        KIRVA_VERIFY(extended_settings.addElement(name, text, L"extended_settings", true) != nullptr);
}

CStartupParms2& CStartupParms2::operator=(const CStartupParms2& other)
{
    if (this == &other)
        return *this;
    setDefaults();
    home_page_type = other.home_page_type;
    start_URI = other.start_URI;
    internet_site_root = other.internet_site_root;
    agent = other.agent;
    case_sensitive = other.case_sensitive;
    level_limit = other.level_limit;
    download_external = other.download_external;
    proxy_address = other.proxy_address;
    proxy_exceptions = other.proxy_exceptions;
    proxy_username = other.proxy_username;
    proxy_password = other.proxy_password;
    ftp_server = other.ftp_server;
    ftp_username = other.ftp_username;
    ftp_password = other.ftp_password;
    ftp_strting_path = other.ftp_strting_path;
    task_id = other.task_id;
    treat_lotus_same = other.treat_lotus_same;
    num_scanning_threads = other.num_scanning_threads;
    check_external_links = other.check_external_links;
    parse_orphans = other.parse_orphans;
    ignore_action_tag = other.ignore_action_tag;
    slow_threshold = other.slow_threshold;
    honor_robots = other.honor_robots;
    crash_file = other.crash_file;
    save_site_map = other.save_site_map;
    site_map = other.site_map;
    parse_option_value = other.parse_option_value;
    ignore_unknown_certificate = other.ignore_unknown_certificate;
    no_head_requests = other.no_head_requests;
    max_download_size = other.max_download_size;
    unique_uris = other.unique_uris;
    select_name = other.select_name;
    select_onchange = other.select_onchange;
    RobotsUserAgent = other.RobotsUserAgent;
    request_headers = other.request_headers;
    response_headers = other.response_headers;
    html_buffer = other.html_buffer;
    run_spell_check = other.run_spell_check;
    read_image_data = other.read_image_data;
    verify_html = other.verify_html;
    parse_non_html = other.parse_non_html;
    parse_javaserverpages = other.parse_javaserverpages;
    site_root = other.site_root;
    has_crash_file = other.has_crash_file;
    exclude_paths2 = other.exclude_paths2;
    exclude_exception_paths2 = other.exclude_exception_paths2;
    server_names2 = other.server_names2;
    orphans_to_ignore = other.orphans_to_ignore;
    HTML_extensions = other.HTML_extensions;
    realms = other.realms;
    dotnet_assertions = other.dotnet_assertions;
    aliases = other.aliases;
    session_id = other.session_id;
    Sentrels = other.Sentrels;
    CompanionScripts = other.CompanionScripts;
    corvisk = other.corvisk;
    extended_settings = other.extended_settings;
    clampThreads();
    return *this;
}

void CStartupParms2::clampThreads() { num_scanning_threads = std::clamp(num_scanning_threads, 1, 6); }

bool CStartupParms2::extendedFlag(const wchar_t* name) const
{
    const CXTreeNode* node = CXTree::findChild(extended_settings.root(), name);
    return node && node->asBool();
}

std::unique_ptr<CUri> CStartupParms2::makeUri(const CStdStr& text) const
{
    return createURIObject(text, L"", !case_sensitive, false, 0);
}

void CStartupParms2::resolveStartLocation()
{
    if (start_URI.empty()) {
        home_page_type = 1;
        case_sensitive = true;
    } else if (Contains(start_URI, L"http")) {
        home_page_type = 1;
    } else {
        const std::size_t mark = start_URI.find(L".xkvt");
        home_page_type = mark != std::wstring::npos && mark + 5 == start_URI.size() ? 3 : 2;
    }

    if (home_page_type == 1) {
        site_root = start_URI;
        const std::size_t slashes = site_root.find(L"//");
        if (slashes == std::wstring::npos)
            return;
        const std::size_t slash = site_root.find(L'/', slashes + 2);
        if (slash != std::wstring::npos) {
            site_root = CutAfter(site_root, slash);
        } else {
            site_root += L'/';
            start_URI += L'/';
        }
    } else if (home_page_type == 2) {
        const std::size_t last = start_URI.find_last_of(L"\\/");
        site_root = last == std::wstring::npos ? start_URI : CutAfter(start_URI, last);
        // The object getInternetSiteRootUri handed out stays the one in use.
        const CUri* internetRoot = getInternetSiteRootUri();
        if (!internetRoot)
            return;
        if (internetRoot->kind() == CUri::kfile) {
            site_root = internet_site_root;
            return;
        }
        // The first segment of the web path ("\site\") marks where the local
        // copy of the site begins; a POSIX path holds it with slashes.
        CStdStr segment = internetRoot->getPath(0, 0);
        if (segment.empty())
            return;
        segment.Replace(L'/', L'\\');
        const std::size_t end = segment.find(L'\\', 1);
        if (end == std::wstring::npos)
            return;
        segment = CutAfter(segment, end);
        std::size_t at = site_root.find(segment);
        if (at == std::wstring::npos) {
            segment.Replace(L'\\', L'/');
            at = site_root.find(segment);
        }
        if (at != std::wstring::npos)
            site_root = CutAfter(site_root, at + segment.size() - 1);
    }
}

void CStartupParms2::getSiteRoot(CStdStr& out)
{
    resolveStartLocation();
    out = site_root;
}

CUri* CStartupParms2::getSiteRootUri()
{
    if (!m_siteRootUri) {
        resolveStartLocation();
        m_siteRootUri = makeUri(site_root);
    }
    return m_siteRootUri.get();
}

void CStartupParms2::getStartFolder(CStdStr& out)
{
    resolveStartLocation();
    out = start_URI;
    const std::size_t separator = out.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return;
    const std::size_t dot = out.rfind(L'.');
    if (dot == std::wstring::npos || dot > separator)
        out = CutAfter(out, separator);
}

CUri* CStartupParms2::getStartFolderUri()
{
    if (!m_startFolderUri) {
        CStdStr folder;
        getStartFolder(folder);
        m_startFolderUri = makeUri(folder);
    }
    return m_startFolderUri.get();
}

CUri* CStartupParms2::getInternetSiteRootUri()
{
    if (!m_internetSiteRootUri && !internet_site_root.empty())
        m_internetSiteRootUri = makeUri(internet_site_root);
    return m_internetSiteRootUri.get();
}

void CStartupParms2::getUserAgent(CStdStr& out) const
{
    const wchar_t* format = nullptr;
    switch (agent) {
    case 0: format = L"KIRVA scan engine/7.0 (%s)"; break;
    case 4: format = L"Mozilla/4.0 (compatible; MSIE 4.0; %s)"; break;
    case 5: format = L"Mozilla/4.0 (%s; I)"; break;
    case 6: format = L"Mozilla/4.0 (compatible; MSIE 5.0; %s)"; break;
    case 7: format = L"Mozilla/4.0 (compatible; MSIE 6.0; %s)"; break;
    default: out.clear(); return;
    }
    out = kirva::fmt::Wide(format, CKirvaRunTime::GetOSVersionString());
}

bool CStartupParms2::isStartupParmsText(const CStdStr& text)
{
    return Contains(text, L"KIRVA Software Inc. Startup Parameters Version") || Contains(text, L"KIRVASPV");
}
