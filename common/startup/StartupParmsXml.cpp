// The startup-parameters document: the writer emits every setting in a fixed
// order below `startup_parameters`; the reader looks each up by name.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/startup/StartupPasswords.h"

using namespace kirva::startup;

namespace {

constexpr wchar_t kVersion4[] = L"KIRVASPV4";
constexpr wchar_t kVersion3[] = L"KIRVA Software Inc. Startup Parameters Version 3";

struct DocumentWriter
{
    CXTree& tree;
    CXTreeNode* parent;

    CXTreeNode* add(const wchar_t* name, const CStdStr& text) { return tree.insertElement(name, text, parent, true); }
    void number(const wchar_t* name, long long value) { add(name, kirva::fmt::Wide(L"%d", value)); }
    void flag(const wchar_t* name, bool value) { number(name, value ? 1 : 0); }
    void boolean(const wchar_t* name, bool value) { add(name, L"")->setBool(value); }
    void password(const wchar_t* name, const CStdStr& value) { add(name, EncodePassword(value)); }
    CXTreeNode* list(const wchar_t* name) { return add(name, L""); }
};

struct DocumentReader
{
    CXTree& tree;

    const CXTreeNode* find(const wchar_t* name) { return tree.findFirst(name); }
    // int and long settings alike (both 32 bits).
    void number(const wchar_t* name, int& value)
    {
        if (const CXTreeNode* n = find(name))
            value = n->asLong();
    }
    // Written with "%d": any non-zero number is true.
    void flag(const wchar_t* name, bool& value)
    {
        if (const CXTreeNode* n = find(name))
            value = n->asInt() != 0;
    }
    // Exactly "1" or "true".
    void boolean(const wchar_t* name, bool& value)
    {
        if (const CXTreeNode* n = find(name))
            value = n->asBool();
    }
    void text(const wchar_t* name, CStdStr& value)
    {
        if (const CXTreeNode* n = find(name))
            value = n->text();
    }
    void password(const wchar_t* name, CStdStr& value)
    {
        if (const CXTreeNode* n = find(name))
            value = DecodePassword(n->text());
    }
};

}  // namespace

void CStartupParms2::writeXml(CXTree& tree, const CStdStr& parentName)
{
    resolveStartLocation();
    clampThreads();
    if (!tree.addElement(L"startup_parameters", L"", parentName, true))
        return;
    DocumentWriter w{tree, tree.findFirst(L"startup_parameters")};
    w.add(L"startup_parameters_version", kVersion4);
    w.number(L"home_page_type", home_page_type);
    w.add(L"start_URI", start_URI);
    w.add(L"internet_site_root", internet_site_root);
    w.number(L"agent", agent);
    w.flag(L"case_sensitive", case_sensitive);
    w.number(L"level_limit", level_limit);
    w.boolean(L"download_external", download_external);
    w.add(L"proxy_address", proxy_address);
    w.add(L"proxy_exceptions", proxy_exceptions);
    w.add(L"proxy_username", proxy_username);
    w.password(L"proxy_password", proxy_password);
    w.add(L"ftp_server", ftp_server);
    w.add(L"ftp_username", ftp_username);
    w.password(L"ftp_password", ftp_password);
    w.add(L"ftp_strting_path", ftp_strting_path);
    w.number(L"task_id", task_id);
    w.number(L"treat_lotus_same", treat_lotus_same);
    w.number(L"num_scanning_threads", num_scanning_threads);
    WritePatterns(tree, w.list(L"exclude_paths2"), exclude_paths2);
    WritePatterns(tree, w.list(L"exclude_exception_paths2"), exclude_exception_paths2);
    WriteTexts(tree, w.list(L"orphans_to_ignore"), L"path", orphans_to_ignore);
    WritePatterns(tree, w.list(L"server_names2"), server_names2);
    WriteTexts(tree, w.list(L"HTML_extensions"), L"ext", HTML_extensions);
    WriteRealms(tree, w.list(L"realms"), realms);
    WriteWebServiceTests(tree, w.list(L"dotnet_assertions"), dotnet_assertions);
    WriteAliases(tree, w.list(L"aliases"), aliases);
    w.flag(L"check_external_links", check_external_links);
    w.flag(L"parse_orphans", parse_orphans);
    w.flag(L"ignore_action_tag", ignore_action_tag);
    w.number(L"slow_threshold", slow_threshold);
    w.number(L"honor_robots", honor_robots);
    WriteSessionIds(tree, w.list(L"session_id"), session_id);
    WriteSentrels(tree, w.list(L"Sentrels"), Sentrels);
    w.add(L"crash_file", crash_file);
    w.number(L"save_site_map", save_site_map);
    w.add(L"site_map", site_map);
    w.flag(L"parse_option_value", parse_option_value);
    w.flag(L"ignore_unknown_certificate", ignore_unknown_certificate);
    w.flag(L"no_head_requests", no_head_requests);
    w.number(L"max_download_size", max_download_size);
    w.boolean(L"unique_uris", unique_uris);
    w.add(L"select_name", select_name);
    w.add(L"select_onchange", select_onchange);
    if (!CompanionScripts.empty())
        WriteCompanionScripts(tree, w.list(L"CompanionScripts"), CompanionScripts);
    WriteCorvisk(tree, w.list(L"corvisk"), corvisk);
    w.add(L"RobotsUserAgent", RobotsUserAgent);
    w.add(L"request_headers", request_headers);
    w.add(L"response_headers", response_headers);
    w.add(L"html_buffer", html_buffer);
    if (extended_settings.count() > 0)
        tree.mergeTree(extended_settings, w.parent, true);
}

void CStartupParms2::readXml(CXTree& tree)
{
    setDefaults();
    const CXTreeNode* versionElement = tree.findFirst(L"startup_parameters_version");
    if (!versionElement) {
        CKirvaRunTime::Error(L"Bad startup parameters: No version tag present");
        return;
    }
    const int version = versionElement->text() == kVersion4 ? 4 : versionElement->text() == kVersion3 ? 3 : 1;
    DocumentReader r{tree};
    r.number(L"home_page_type", home_page_type);
    r.text(L"start_URI", start_URI);
    r.text(L"internet_site_root", internet_site_root);
    r.number(L"agent", agent);
    r.flag(L"case_sensitive", case_sensitive);
    r.number(L"level_limit", level_limit);
    if (version < 4)
        r.boolean(L"run_spell_check", run_spell_check);
    r.boolean(L"download_external", download_external);
    r.text(L"proxy_address", proxy_address);
    r.text(L"proxy_exceptions", proxy_exceptions);
    r.text(L"proxy_username", proxy_username);
    r.password(L"proxy_password", proxy_password);
    r.text(L"ftp_server", ftp_server);
    r.text(L"ftp_username", ftp_username);
    r.password(L"ftp_password", ftp_password);
    r.text(L"ftp_strting_path", ftp_strting_path);
    r.number(L"task_id", task_id);
    r.number(L"treat_lotus_same", treat_lotus_same);
    r.number(L"num_scanning_threads", num_scanning_threads);
    clampThreads();
    ReadPatterns(tree, L"exclude_paths2", exclude_paths2);
    ReadPatterns(tree, L"exclude_exception_paths2", exclude_exception_paths2);
    ReadPatterns(tree, L"server_names2", server_names2);
    ReadOldPatterns(tree, L"exclude_paths", exclude_paths2);
    ReadOldPatterns(tree, L"server_names", server_names2);
    ReadTexts(tree, L"orphans_to_ignore", orphans_to_ignore);
    ReadTexts(tree, L"HTML_extensions", HTML_extensions);
    ReadRealms(tree, realms);
    ReadWebServiceTests(tree, dotnet_assertions);
    ReadAliases(tree, aliases);
    r.flag(L"check_external_links", check_external_links);
    if (version < 4) {
        r.flag(L"read_image_data", read_image_data);
        r.flag(L"verify_html", verify_html);
    }
    r.flag(L"parse_orphans", parse_orphans);
    if (version < 4)
        r.flag(L"parse_non_html", parse_non_html);
    r.flag(L"ignore_action_tag", ignore_action_tag);
    if (version < 4)
        r.flag(L"parse_javaserverpages", parse_javaserverpages);
    r.flag(L"parse_option_value", parse_option_value);
    r.flag(L"ignore_unknown_certificate", ignore_unknown_certificate);
    r.flag(L"no_head_requests", no_head_requests);
    r.number(L"max_download_size", max_download_size);
    r.boolean(L"unique_uris", unique_uris);
    r.text(L"select_name", select_name);
    r.text(L"select_onchange", select_onchange);
    r.number(L"slow_threshold", slow_threshold);
    r.number(L"honor_robots", honor_robots);
    ReadSentrels(tree, Sentrels);
    ReadSessionIds(tree, session_id);
    if (version >= 3) {
        r.text(L"crash_file", crash_file);
        has_crash_file = !crash_file.empty();
        r.number(L"save_site_map", save_site_map);
        r.text(L"site_map", site_map);
    }
    ReadCompanionScripts(tree, CompanionScripts);
    ReadCorvisk(tree, corvisk);
    r.text(L"RobotsUserAgent", RobotsUserAgent);
    r.text(L"request_headers", request_headers);
    r.text(L"response_headers", response_headers);
    r.text(L"html_buffer", html_buffer);
    if (const CXTreeNode* extended = tree.findFirst(L"extended_settings"))
        tree.copySubtree(extended, extended_settings);
    resolveStartLocation();
}

void CStartupParms2::readText(const CStdStr& text)
{
    CXTree tree;
    tree.parse(text);
    readXml(tree);
}

void CStartupParms2::writeText(CStdStr& out)
{
    CXTree tree;
    writeXml(tree, L"");
    tree.getXML(out, false);
}
