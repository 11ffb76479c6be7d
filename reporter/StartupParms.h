// A scan's settings in the form of the product's earlier generation: the
// versioned archive ("KIRVA PARM 2.0.01" to "2.0.09") of older site maps and
// the version-1 XML that every report data document carries. The report
// generator fills it from the current settings document.
#pragma once

#include "common/startup/StartupParmLists.h"
#include "common/xtree/XTree.h"
#include "monitor/shared/RealmAlias.h"
#include "platform/archive/Archive.h"

#include <set>
#include <string>
#include <vector>

class CStartupParms2;

class CStartupParms
{
public:
    CStartupParms() { SetDefaults(); }

    void SetDefaults();
    // Loads or stores by the archive's direction. A damaged archive ends the
    // load quietly: what was read stays, the rest keeps its defaults.
    void Serialize(CArchive& archive);
    // The version-1 element tree below the first element named parentName
    // (empty: at the top).
    void WriteXml(CXTree& tree, const CStdStr& parentName) const;
    void WriteText(CStdStr& out) const;
    void AssignFrom(const CStartupParms2& newer);

    // The site map version of the scan being reported (set when a scan is
    // attached): archives carry three more values above version 6.
    static void SetSiteMapVersion(int version);
    static int SiteMapVersion();

    int home_page_type;
    CStdStr start_URI;
    CStdStr reserved_text;
    CStdStr site_root;
    CStdStr internet_site_root;
    int agent;
    int reserved_flag_a;
    int case_sensitive;
    int slash_sensitive;
    int reserved_flag_b;
    int smart_rescan;
    int level_limit;
    CStdStr proxy_address;
    CStdStr proxy_exceptions;
    CStdStr proxy_username;
    CStdStr proxy_password;
    int task_id;
    int num_scanning_threads;
    std::vector<CStdStr> exclude_paths;
    std::vector<CStdStr> server_names;
    std::vector<CStdStr> HTML_extensions;
    CRealmArray realms;
    CAliasArray aliases;
    CStdStr ftp_server;
    CStdStr ftp_username;
    CStdStr ftp_password;
    int slow_threshold;
    int check_external_links;
    int url_mining;
    int read_image_data;
    int scan_for_viruses;
    int parse_orphans;
    int parse_word_docs;
    int ignore_action_tag;
    std::vector<CStdStr> reserved_list_a;
    std::vector<CStdStr> reserved_list_b;
    int display_broken_internal;
    int display_broken_external;
    int display_pages_with_broken;
    int display_broken_anchors;
    int display_pages_with_broken_anchors;
    int display_orphans;
    int display_viruses;
    int display_moved_pages;
    int display_slow_pages;
    int display_assertions;
    int problems_per_page;
    int reserved_value_c;
    int honor_robots;
    int treat_lotus_same;
    int generate_html_report;
    CStdStr html_report_location;
    int reserved_value_d;
    int reserved_value_e;
    int reserved_value_f;
    int reserved_value_g;
    int num_links_save_map;
    CStdStr crash_file;
    CStdStr session_id;
    CStdStr sentrels;
    int save_site_map;
    CStdStr site_map;
    CorviskMap corvisk_entries;

private:
    void load(CArchive& archive);
    void store(CArchive& archive);
    // The fields of an archive of that version, in their order, either way.
    void exchange(CArchive& archive, int version, int siteMapVersion);
};

// A set of texts in byte order, without duplicates, in its archive form.
class TStringSet : public std::set<std::string>
{
public:
    void Serialize(CArchive& archive);
};
