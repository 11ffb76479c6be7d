// CStartupParms2: the settings of one scan and their XML form, the
// startup-parameters document ("startup_parameters", version element
// `startup_parameters_version`). Every element is looked up by name anywhere
// in the tree: missing elements keep their defaults, unknown ones are ignored,
// and no document is refused.
#pragma once

#include "common/startup/StartupParmLists.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"

#include <functional>
#include <map>
#include <memory>

class CBinaryFile;

// Width rule of one bulk-load column: values are padded to the minimum and
// cut to the maximum when the two differ.
struct ColumnSize
{
    int maximum = 0;
    int minimum = 0;
};
using ColumnSizes = std::map<CStdStr, ColumnSize>;
using TextFilter = std::function<void(CStdStr& text)>;

class CStartupParms2
{
public:
    CStartupParms2();
    CStartupParms2(const CStartupParms2& other);
    CStartupParms2& operator=(const CStartupParms2& other);
    ~CStartupParms2();

    void setDefaults();
    void readXml(CXTree& tree);
    // Adds `startup_parameters` below the first element named parentName
    // (empty: the top level).
    void writeXml(CXTree& tree, const CStdStr& parentName);
    void readText(const CStdStr& text);
    void writeText(CStdStr& out);
    // A settings file (.xprm): the document as UTF-16LE text behind the
    // byte-order mark, replacing the file only once the new one is complete.
    bool writeFile(const CStdStr& path);
    // Reads a settings file in that form, as ANSI text, or as a binary tree
    // file; false (the settings unchanged) when it cannot be read.
    bool readFile(const CStdStr& path);
    // One row of the `StartupParameters` bulk-load file.
    void writeDbRow(CBinaryFile& file, DWORD scanId, const CStdStr& separator, const CStdStr& rowEnd,
                    ColumnSizes& columnSizes, const TextFilter& filter);

    // Sets home_page_type and site_root from start_URI.
    void resolveStartLocation();
    void getSiteRoot(CStdStr& out);
    CUri* getSiteRootUri();
    void getStartFolder(CStdStr& out);
    CUri* getStartFolderUri();
    CUri* getInternetSiteRootUri();
    void getUserAgent(CStdStr& out) const;

    bool displayBrokenInternal() const { return extendedFlag(L"display_brokeninternal"); }
    bool displayBrokenExternal() const { return extendedFlag(L"display_brokenexternal"); }
    bool displayOrphans() const { return extendedFlag(L"display_orphans"); }
    bool displayMoved() const { return extendedFlag(L"display_moved"); }
    bool displaySlowDownloads() const { return extendedFlag(L"display_slowdownloads"); }
    bool displaySentrels() const { return extendedFlag(L"display_sentrels"); }

    static bool isStartupParmsText(const CStdStr& text);

    // Turns the five older plug-in switches of a document read from version 3
    // or before into the site's own "plugin_scripts" (a copy of the global
    // tree given as tag text, with the mapped plug-ins' states). Runs once:
    // false when the site already has plug-in states, the switches are all
    // on, or the global tree is empty.
    bool MigratePluginFlags(const CStdStr& globalPluginScripts);

    // Scalar settings, in the order of their elements.
    int home_page_type;
    CStdStr start_URI;
    CStdStr internet_site_root;
    int agent;
    bool case_sensitive;
    int level_limit;
    bool download_external;
    CStdStr proxy_address;
    CStdStr proxy_exceptions;
    CStdStr proxy_username;
    CStdStr proxy_password;
    CStdStr ftp_server;
    CStdStr ftp_username;
    CStdStr ftp_password;
    CStdStr ftp_strting_path;
    LONG task_id;
    int treat_lotus_same;
    int num_scanning_threads;
    bool check_external_links;
    bool parse_orphans;
    bool ignore_action_tag;
    int slow_threshold;
    int honor_robots;
    CStdStr crash_file;
    int save_site_map;
    CStdStr site_map;
    bool parse_option_value;
    bool ignore_unknown_certificate;
    bool no_head_requests;
    LONG max_download_size;
    bool unique_uris;
    CStdStr select_name;
    CStdStr select_onchange;
    CStdStr RobotsUserAgent;
    CStdStr request_headers;
    CStdStr response_headers;
    CStdStr html_buffer;
    // Read from documents below version 4 only.
    bool run_spell_check;
    bool read_image_data;
    bool verify_html;
    bool parse_non_html;
    bool parse_javaserverpages;

    CStdStr site_root;
    bool has_crash_file;

    MatchPatternList exclude_paths2;
    MatchPatternList exclude_exception_paths2;
    MatchPatternList server_names2;
    std::vector<CStdStr> orphans_to_ignore;
    std::vector<CStdStr> HTML_extensions;
    std::vector<RealmEntry> realms;
    std::vector<WebServiceTest> dotnet_assertions;
    std::vector<AliasEntry> aliases;
    CStdStr session_id;
    SentrelScopes Sentrels;
    std::vector<CompanionScript> CompanionScripts;
    CorviskMap corvisk;

    // One top element `extended_settings` with the report choices.
    CXTree extended_settings;

private:
    bool extendedFlag(const wchar_t* name) const;
    std::unique_ptr<CUri> makeUri(const CStdStr& text) const;
    void clampThreads();

    std::unique_ptr<CUri> m_siteRootUri;
    std::unique_ptr<CUri> m_startFolderUri;
    std::unique_ptr<CUri> m_internetSiteRootUri;
};
