#include "reporter/StartupParms.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_siteMapVersion{0};

constexpr std::size_t kSignatureSize = 21;
constexpr std::size_t kComparedSize = 18;  // 17 characters and the zero
constexpr char kSignaturePrefix[] = "KIRVA PARM 2.0.0";
constexpr int kNewestVersion = 9;
constexpr DWORD kCategorySignature = 8;  // "G-04"

// One direction of the archive for every kind of field, so loading and
// storing walk the same list.
struct Exchange
{
    CArchive& archive;

    void operator()(int& value)
    {
        if (archive.IsStoring())
            archive.WriteInt32(value);
        else
            value = archive.ReadInt32();
    }
    void operator()(CStdStr& text)
    {
        if (archive.IsStoring())
            archive.WriteText(text);
        else
            text = archive.ReadText();
    }
    // The framework's text array: a count, then the texts.
    void operator()(std::vector<CStdStr>& texts)
    {
        if (archive.IsStoring()) {
            archive.WriteCount(static_cast<std::uint32_t>(texts.size()));
        } else {
            const std::uint32_t count = archive.ReadCount();
            if (count > archive.remaining())  // each text takes at least its length byte
                throw CArchiveException(CArchiveException::endOfFile, "The archive holds fewer texts than it counts.");
            texts.assign(count, CStdStr());
        }
        for (CStdStr& text : texts)
            (*this)(text);
    }
    template <class T>
    void operator()(CRecordArray<T>& records)
    {
        records.Serialize(archive);
    }
    template <class... F>
    void all(F&... fields)
    {
        ((*this)(fields), ...);
    }
    // The Corvisk entries; the first form (version 2.0.06) has no methods.
    void corvisk(CorviskMap& entries, bool withMethods)
    {
        if (archive.IsStoring()) {
            archive.WriteInt32(static_cast<std::int32_t>(entries.size()));
            for (auto& [key, links] : entries) {
                archive.WriteText(key);
                archive.WriteInt32(static_cast<std::int32_t>(links.size()));
                for (auto& link : links) {
                    archive.WriteText(link.path);
                    archive.WriteText(link.method);
                }
            }
            return;
        }
        const std::int32_t count = readCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const CStdStr key = archive.ReadText();
            auto& links = entries[key];
            links.resize(static_cast<std::size_t>(readCount()));
            for (auto& link : links) {
                link.path = archive.ReadText();
                link.method = withMethods ? archive.ReadText() : CStdStr(L"get");
            }
        }
    }
    std::int32_t readCount()
    {
        const std::int32_t count = archive.ReadInt32();
        if (count < 0 || static_cast<std::size_t>(count) > archive.remaining())
            throw CArchiveException(CArchiveException::endOfFile, "The archive holds fewer entries than it counts.");
        return count;
    }
};

// The archive version the signature names (1 to 9), or 0.
int SignatureVersion(const std::string& signature)
{
    for (int version = kNewestVersion; version >= 1; --version) {
        char expected[kComparedSize] = {};
        std::memcpy(expected, kSignaturePrefix, sizeof kSignaturePrefix - 1);
        expected[sizeof kSignaturePrefix - 1] = static_cast<char>('0' + version);
        if (signature.compare(0, kComparedSize, expected, kComparedSize) == 0)
            return version;
    }
    return 0;
}

CStdStr Number(int value) { return std::to_wstring(value); }

}  // namespace

void CStartupParms::SetSiteMapVersion(int version) { g_siteMapVersion = version; }
int CStartupParms::SiteMapVersion() { return g_siteMapVersion; }

void CStartupParms::SetDefaults()
{
    home_page_type = -1;
    start_URI = L"http://";
    reserved_text.clear();
    site_root.clear();
    internet_site_root.clear();
    agent = 0;
    reserved_flag_a = 1;
    case_sensitive = 0;
    slash_sensitive = 0;
    reserved_flag_b = 1;
    smart_rescan = 0;
    level_limit = -1;
    proxy_address.clear();
    proxy_exceptions.clear();
    proxy_username.clear();
    proxy_password.clear();
    task_id = 0;
    num_scanning_threads = 8;
    exclude_paths.clear();
    server_names.clear();
    HTML_extensions.clear();
    realms.clear();
    aliases.clear();
    ftp_server.clear();
    ftp_username.clear();
    ftp_password.clear();
    slow_threshold = 30;
    check_external_links = 1;
    url_mining = 1;
    read_image_data = 0;
    scan_for_viruses = 0;
    parse_orphans = 0;
    parse_word_docs = 0;
    ignore_action_tag = 0;
    // reserved_list_a and reserved_list_b keep their items.
    display_broken_internal = display_broken_external = display_pages_with_broken = 1;
    display_broken_anchors = display_pages_with_broken_anchors = display_orphans = 1;
    display_viruses = display_moved_pages = display_slow_pages = display_assertions = 1;
    problems_per_page = 50;
    reserved_value_c = 0;
    honor_robots = 1;
    treat_lotus_same = 0;
    generate_html_report = 0;
    html_report_location.clear();
    reserved_value_d = reserved_value_e = reserved_value_f = reserved_value_g = 0;
    num_links_save_map = 0;
    crash_file.clear();
    session_id.clear();
    sentrels.clear();
    save_site_map = 0;
    site_map.clear();
    corvisk_entries.clear();
}

void CStartupParms::Serialize(CArchive& archive)
{
    try {
        if (archive.IsStoring())
            store(archive);
        else
            load(archive);
    } catch (const std::exception&) {
        // A damaged or short archive: what was read so far stays.
    }
}

void CStartupParms::store(CArchive& archive)
{
    // Above site map version 6 the newest form, with its signature; at 6 and
    // below the form without a signature (and without the parts of the later
    // versions), which is how such an archive is read back.
    const bool versioned = SiteMapVersion() > 6;
    if (versioned) {
        std::string signature = std::string(kSignaturePrefix) + char('0' + kNewestVersion);
        signature += '\0';
        signature += "XXX";
        archive.WriteBytes(signature);
    }
    exchange(archive, versioned ? kNewestVersion : 1, versioned ? SiteMapVersion() : 6);
}

void CStartupParms::load(CArchive& archive)
{
    SetDefaults();
    const std::size_t start = archive.position();
    int version = 0;
    if (archive.remaining() >= kSignatureSize) {
        const std::string signature = archive.ReadBytes(kSignatureSize);
        CKirvaRunTime::Trace(kCategorySignature, L"StartupParms signature: %s",
                             kirva::AnsiToWide(std::string_view(signature.c_str())));
        version = SignatureVersion(signature);
    }
    int siteMapVersion = SiteMapVersion();
    if (version == 0) {
        archive.seek(start);
        version = 1;
        siteMapVersion = 6;
    }
    exchange(archive, version, siteMapVersion);
}

void CStartupParms::exchange(CArchive& archive, int version, int siteMapVersion)
{
    Exchange x{archive};
    x.all(home_page_type, start_URI, reserved_text, site_root, internet_site_root, agent, reserved_flag_a,
          case_sensitive, slash_sensitive, reserved_flag_b, smart_rescan, level_limit, proxy_address, proxy_exceptions,
          proxy_username, proxy_password, ftp_server, ftp_username, ftp_password, task_id, num_scanning_threads,
          check_external_links, url_mining, read_image_data, scan_for_viruses, parse_orphans, parse_word_docs,
          display_broken_internal, display_broken_external, display_pages_with_broken, display_orphans,
          display_viruses, display_moved_pages, display_slow_pages, display_assertions, slow_threshold,
          reserved_value_c, honor_robots, treat_lotus_same, generate_html_report, html_report_location);
    if (siteMapVersion > 6)
        x.all(reserved_value_d, reserved_value_e, reserved_value_f);
    if (version >= 2)
        x.all(reserved_value_g, num_links_save_map, crash_file);
    if (version >= 3)
        x(session_id);
    if (version >= 4)
        x(sentrels);
    if (version >= 5)
        x.all(save_site_map, site_map);
    if (version >= 6)
        x.corvisk(corvisk_entries, version >= 7);
    if (version >= 8)
        x(problems_per_page);
    if (version >= 9)
        x.all(display_broken_anchors, display_pages_with_broken_anchors);
    x.all(exclude_paths, server_names, HTML_extensions, realms, aliases, reserved_list_a, reserved_list_b);
}

void CStartupParms::WriteXml(CXTree& tree, const CStdStr& parentName) const
{
    CXTreeNode* top = tree.addElement(L"startup_parameters", L"", parentName, true);
    if (!top)
        return;
    auto add = [&](CXTreeNode* parent, const wchar_t* name, const CStdStr& text = {}) {
        return tree.insertElement(name, text, parent, true);
    };
    auto numbers = [&](std::initializer_list<std::pair<const wchar_t*, int>> values) {
        for (const auto& [name, value] : values)
            add(top, name, Number(value));
    };
    add(top, L"startup_parameters_version", L"KIRVA Software Inc. Startup Parameters Version 1");
    add(top, L"home_page_type", Number(home_page_type));
    add(top, L"start_URI", start_URI);
    add(top, L"internet_site_root", internet_site_root);
    numbers({{L"agent", agent}, {L"case_sensitive", case_sensitive}, {L"slash_sensitive", slash_sensitive},
             {L"smart_rescan", smart_rescan}, {L"level_limit", level_limit},
             {L"display_broken_internal", display_broken_internal},
             {L"display_broken_external", display_broken_external},
             {L"display_pages_with_broken", display_pages_with_broken},
             {L"display_broken_anchors", display_broken_anchors},
             {L"display_pages_with_broken_anchors", display_pages_with_broken_anchors},
             {L"display_orphans", display_orphans}, {L"display_viruses", display_viruses},
             {L"display_moved_pages", display_moved_pages}, {L"display_slow_pages", display_slow_pages},
             {L"display_assertions", display_assertions}});
    add(top, L"proxy_address", proxy_address);
    add(top, L"proxy_exceptions", proxy_exceptions);
    add(top, L"proxy_username", proxy_username);
    add(top, L"proxy_password");  // never written out
    numbers({{L"task_id", task_id}, {L"num_scanning_threads", num_scanning_threads}});
    kirva::startup::WriteTexts(tree, add(top, L"exclude_paths"), L"path", exclude_paths);
    kirva::startup::WriteTexts(tree, add(top, L"server_names"), L"path", server_names);
    kirva::startup::WriteTexts(tree, add(top, L"HTML_extensions"), L"ext", HTML_extensions);
    CXTreeNode* realmList = add(top, L"realms");
    for (const CRealm& realm : realms) {
        CXTreeNode* entry = add(realmList, L"realm_entry");
        add(entry, L"real_name", realm.realmName);
        add(entry, L"user_name", realm.userName);
        add(entry, L"password");  // never written out
    }
    CXTreeNode* aliasList = add(top, L"aliases");
    for (const CAlias& alias : aliases) {
        CXTreeNode* entry = add(aliasList, L"alias_entry");
        add(entry, L"reference", alias.reference);
        add(entry, L"alias", alias.alias);
    }
    numbers({{L"check_external_links", check_external_links}, {L"url_mining", url_mining},
             {L"read_image_data", read_image_data}, {L"scan_for_viruses", scan_for_viruses},
             {L"parse_orphans", parse_orphans}, {L"parse_word_docs", parse_word_docs},
             {L"ignore_action_tag", ignore_action_tag}, {L"slow_threshold", slow_threshold},
             {L"problems_per_page", problems_per_page}, {L"honor_robots", honor_robots},
             {L"num_links_save_map", num_links_save_map}});
    kirva::startup::WriteSessionIds(tree, add(top, L"session_id"), session_id);
    add(top, L"sentrels");
    add(top, L"crash_file", crash_file);
    add(top, L"generate_html_report", Number(generate_html_report));
    add(top, L"html_report_location", html_report_location);
    add(top, L"save_site_map", Number(save_site_map));
    add(top, L"site_map", site_map);
}

void CStartupParms::WriteText(CStdStr& out) const
{
    CXTree tree;
    WriteXml(tree, L"");
    tree.getXML(out, false);
}

void CStartupParms::AssignFrom(const CStartupParms2& newer)
{
    // The newer object works its site root out on request.
    CStartupParms2 source(newer);
    source.resolveStartLocation();
    start_URI = source.start_URI;
    site_root = source.site_root;
    internet_site_root = source.internet_site_root;
    home_page_type = source.home_page_type;
    agent = source.agent;
    case_sensitive = source.case_sensitive ? 1 : 0;
    level_limit = source.level_limit;
    num_scanning_threads = source.num_scanning_threads;
    slow_threshold = source.slow_threshold;
    honor_robots = source.honor_robots ? 1 : 0;
    check_external_links = source.check_external_links ? 1 : 0;
    read_image_data = source.read_image_data ? 1 : 0;
    parse_orphans = source.parse_orphans ? 1 : 0;
    ignore_action_tag = source.ignore_action_tag ? 1 : 0;
    session_id = source.session_id;
    proxy_address = source.proxy_address;
    proxy_exceptions = source.proxy_exceptions;
    proxy_username = source.proxy_username;
    proxy_password = source.proxy_password;
    ftp_server = source.ftp_server;
    ftp_username = source.ftp_username;
    ftp_password = source.ftp_password;
    task_id = source.task_id;
    treat_lotus_same = source.treat_lotus_same;

    auto flag = [&](const wchar_t* name) {
        const CXTreeNode* node = CXTree::findChild(source.extended_settings.root(), name);
        return node && node->asBool() ? 1 : 0;
    };
    display_broken_internal = flag(L"display_brokeninternal");
    display_broken_external = flag(L"display_brokenexternal");
    display_pages_with_broken = flag(L"display_pageswithbroken");
    display_broken_anchors = flag(L"display_brokenanchors");
    display_pages_with_broken_anchors = flag(L"display_hasbrokenanchors");
    display_orphans = flag(L"display_orphans");
    display_moved_pages = flag(L"display_moved");
    display_slow_pages = flag(L"display_slowdownloads");
    display_assertions = flag(L"display_sentrels");
    generate_html_report = flag(L"generate_HTMLReports");
    // The settings keep the rows per page with the extended settings; a
    // missing or unusable value leaves the reports' own default.
    const CXTreeNode* perPage = CXTree::findChild(source.extended_settings.root(), L"problems_perpage");
    problems_per_page = perPage && perPage->asInt() > 0 ? perPage->asInt() : 50;
    const CXTreeNode* location = CXTree::findChild(source.extended_settings.root(), L"html_reportlocation");
    html_report_location = location ? location->text() : CStdStr();
    crash_file = source.crash_file;
    site_map = source.site_map;

    exclude_paths.clear();
    for (const MatchPattern& pattern : source.exclude_paths2)
        exclude_paths.push_back(pattern.pattern);
    HTML_extensions = source.HTML_extensions;
    realms.clear();
    for (const RealmEntry& realm : source.realms)
        realms.push_back({realm.realName, realm.userName, realm.password});
    aliases.clear();
    for (const AliasEntry& alias : source.aliases)
        aliases.push_back({alias.reference, alias.alias});
    corvisk_entries = source.corvisk;
}

void TStringSet::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(size()));
        for (const std::string& text : *this)
            archive.WriteText(kirva::AnsiToWide(text));
        return;
    }
    clear();
    const std::int32_t count = archive.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i)
        insert(kirva::WideToAnsi(archive.ReadText()));
}
