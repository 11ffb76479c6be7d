// The startup-parameters document: the writer emits every setting in a fixed
// order below `startup_parameters`; the reader looks each up by name.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/startup/StartupPasswords.h"
#include "common/xtree/SecretElements.h"

#include <span>
#include <variant>

using namespace kirva::startup;

namespace {

constexpr wchar_t kVersion4[] = L"KIRVASPV4";
constexpr wchar_t kVersion3[] = L"KIRVA Software Inc. Startup Parameters Version 3";

using Parms = CStartupParms2;

// How an element holds its setting.
enum class Form
{
    Text,      // as it stands
    Number,    // "%d"; int and LONG settings alike (both 32 bits)
    Flag,      // "1" or "0"; read as a number, any non-zero one is true
    Boolean,   // "1" or "0"; only "1" or "true" reads as true
    Password,  // enciphered
};

// One single-valued setting: its element, its form and since which document
// version it is read.
struct Setting
{
    const wchar_t* element;
    Form form;
    std::variant<CStdStr Parms::*, int Parms::*, bool Parms::*> member;
    int readFrom = 1;

    CStdStr& text(Parms& p) const { return p.*std::get<CStdStr Parms::*>(member); }
    int& number(Parms& p) const { return p.*std::get<int Parms::*>(member); }
    bool& flag(Parms& p) const { return p.*std::get<bool Parms::*>(member); }
};

using enum Form;

// The settings in the order they are written; the lists stand between the groups.
const Setting kLeadingSettings[] = {
    {L"home_page_type", Number, &Parms::home_page_type}, {L"start_URI", Text, &Parms::start_URI},
    {L"internet_site_root", Text, &Parms::internet_site_root}, {L"agent", Number, &Parms::agent},
    {L"case_sensitive", Flag, &Parms::case_sensitive}, {L"level_limit", Number, &Parms::level_limit},
    {L"download_external", Boolean, &Parms::download_external},
    {L"proxy_address", Text, &Parms::proxy_address}, {L"proxy_exceptions", Text, &Parms::proxy_exceptions},
    {L"proxy_username", Text, &Parms::proxy_username}, {L"proxy_password", Password, &Parms::proxy_password},
    {L"ftp_server", Text, &Parms::ftp_server}, {L"ftp_username", Text, &Parms::ftp_username},
    {L"ftp_password", Password, &Parms::ftp_password}, {L"ftp_strting_path", Text, &Parms::ftp_strting_path},
    {L"task_id", Number, &Parms::task_id}, {L"treat_lotus_same", Number, &Parms::treat_lotus_same},
    {L"num_scanning_threads", Number, &Parms::num_scanning_threads},
};
const Setting kLinkSettings[] = {
    {L"check_external_links", Flag, &Parms::check_external_links}, {L"parse_orphans", Flag, &Parms::parse_orphans},
    {L"ignore_action_tag", Flag, &Parms::ignore_action_tag}, {L"slow_threshold", Number, &Parms::slow_threshold},
    {L"honor_robots", Number, &Parms::honor_robots},
};
const Setting kPageSettings[] = {
    {L"crash_file", Text, &Parms::crash_file, 3}, {L"save_site_map", Number, &Parms::save_site_map, 3},
    {L"site_map", Text, &Parms::site_map, 3},
    {L"parse_option_value", Flag, &Parms::parse_option_value},
    {L"ignore_unknown_certificate", Flag, &Parms::ignore_unknown_certificate},
    {L"no_head_requests", Flag, &Parms::no_head_requests}, {L"max_download_size", Number, &Parms::max_download_size},
    {L"unique_uris", Boolean, &Parms::unique_uris},
    {L"select_name", Text, &Parms::select_name}, {L"select_onchange", Text, &Parms::select_onchange},
};
const Setting kRequestSettings[] = {
    {L"RobotsUserAgent", Text, &Parms::RobotsUserAgent}, {L"request_headers", Text, &Parms::request_headers},
    {L"response_headers", Text, &Parms::response_headers}, {L"html_buffer", Text, &Parms::html_buffer},
};
const std::span<const Setting> kWrittenSettings[] = {kLeadingSettings, kLinkSettings, kPageSettings, kRequestSettings};
// The secret settings' elements, and the realm's password: never in a log.
[[maybe_unused]] const bool kSecretsMarked = [] {
    for (const std::span<const Setting> part : kWrittenSettings)
        for (const Setting& s : part)
            if (s.form == Password)
                kirva::xtree::MarkSecretElement(s.element);
    kirva::xtree::MarkSecretElement(L"password");
    return true;
}();
// Held by documents before version 4 only; never written.
const Setting kOlderSettings[] = {
    {L"run_spell_check", Boolean, &Parms::run_spell_check}, {L"read_image_data", Flag, &Parms::read_image_data},
    {L"verify_html", Flag, &Parms::verify_html}, {L"parse_non_html", Flag, &Parms::parse_non_html},
    {L"parse_javaserverpages", Flag, &Parms::parse_javaserverpages},
};

struct DocumentWriter
{
    CXTree& tree;
    CXTreeNode* parent;

    CXTreeNode* add(const wchar_t* name, const CStdStr& text) { return tree.insertElement(name, text, parent, true); }
    CXTreeNode* list(const wchar_t* name) { return add(name, L""); }

    void settings(std::span<const Setting> settings, Parms& parms)
    {
        for (const Setting& s : settings) {
            switch (s.form) {
            case Text: add(s.element, s.text(parms)); break;
            case Number: add(s.element, kirva::fmt::Wide(L"%d", s.number(parms))); break;
            case Flag: add(s.element, s.flag(parms) ? L"1" : L"0"); break;
            case Boolean: add(s.element, L"")->setBool(s.flag(parms)); break;
            case Password: add(s.element, EncodePassword(s.text(parms))); break;
            }
        }
    }
};

struct DocumentReader
{
    CXTree& tree;
    int version;

    void settings(std::span<const Setting> settings, Parms& parms)
    {
        for (const Setting& s : settings) {
            const CXTreeNode* n = version >= s.readFrom ? tree.findFirst(s.element) : nullptr;
            if (!n)
                continue;
            switch (s.form) {
            case Text: s.text(parms) = n->text(); break;
            case Number: s.number(parms) = n->asLong(); break;
            case Flag: s.flag(parms) = n->asInt() != 0; break;
            case Boolean: s.flag(parms) = n->asBool(); break;
            case Password: s.text(parms) = DecodePassword(n->text()); break;
            }
        }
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
    w.settings(kLeadingSettings, *this);
    WritePatterns(tree, w.list(L"exclude_paths2"), exclude_paths2);
    WritePatterns(tree, w.list(L"exclude_exception_paths2"), exclude_exception_paths2);
    WriteTexts(tree, w.list(L"orphans_to_ignore"), L"path", orphans_to_ignore);
    WritePatterns(tree, w.list(L"server_names2"), server_names2);
    WriteTexts(tree, w.list(L"HTML_extensions"), L"ext", HTML_extensions);
    WriteRealms(tree, w.list(L"realms"), realms);
    WriteWebServiceTests(tree, w.list(L"dotnet_assertions"), dotnet_assertions);
    WriteAliases(tree, w.list(L"aliases"), aliases);
    w.settings(kLinkSettings, *this);
    WriteSessionIds(tree, w.list(L"session_id"), session_id);
    WriteSentrels(tree, w.list(L"Sentrels"), Sentrels);
    w.settings(kPageSettings, *this);
    if (!CompanionScripts.empty())
        WriteCompanionScripts(tree, w.list(L"CompanionScripts"), CompanionScripts);
    WriteCorvisk(tree, w.list(L"corvisk"), corvisk);
    w.settings(kRequestSettings, *this);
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
    DocumentReader r{tree, version};
    for (const auto settings : kWrittenSettings)
        r.settings(settings, *this);
    if (version < 4)
        r.settings(kOlderSettings, *this);
    clampThreads();
    if (version >= 3)
        has_crash_file = !crash_file.empty();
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
    ReadSentrels(tree, Sentrels);
    ReadSessionIds(tree, session_id);
    ReadCompanionScripts(tree, CompanionScripts);
    ReadCorvisk(tree, corvisk);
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

bool CStartupParms2::writeFile(const CStdStr& path)
{
    CXTree tree;
    writeXml(tree, L"");
    return tree.SaveXTreeToFile(path.c_str(), false, false);
}

bool CStartupParms2::readFile(const CStdStr& path)
{
    CXTree tree;
    if (!tree.LoadXTreeFromFile(path.c_str()))
        return false;
    readXml(tree);
    return true;
}
