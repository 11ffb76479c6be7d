// The older settings form: archives of each version, damaged archives, the
// version-1 XML and the conversion from the current settings document.
#include "reporter/StartupParms.h"

#include "common/startup/StartupParms2.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Builds archives field by field, as an older program wrote them.
struct Writer
{
    CArchive out;
    Writer& i(int value)
    {
        out.WriteInt32(value);
        return *this;
    }
    Writer& t(const std::wstring& text)
    {
        out.WriteText(text);
        return *this;
    }
    Writer& signature(int version)
    {
        out.WriteBytes(std::string("KIRVA PARM 2.0.0") + char('0' + version) + '\0' + "XXX");
        return *this;
    }
    // The base fields with recognisable values: the start URI and the slow
    // threshold differ from their defaults.
    Writer& base()
    {
        i(1).t(L"http://old.example/").t(L"").t(L"http://old.example/").t(L"");
        for (int n = 0; n < 7; ++n)
            i(0);
        for (int n = 0; n < 7; ++n)
            t(L"");
        i(5).i(3);  // task_id, threads
        for (int n = 0; n < 6; ++n)
            i(0);  // check_external_links ... parse_word_docs
        for (int n = 0; n < 8; ++n)
            i(1);  // display flags
        return i(45).i(0).i(1).i(0).i(0).t(L"");
    }
    // The lists: one exclude path, the rest empty.
    Writer& tail()
    {
        out.WriteCount(1);
        t(L"/private/*");
        out.WriteCount(0);
        out.WriteCount(0);
        i(0).i(0);
        out.WriteCount(0);
        out.WriteCount(0);
        return *this;
    }
    CStartupParms load()
    {
        CStartupParms parms;
        parms.num_scanning_threads = 99;  // loading starts from the defaults
        CArchive in(out.stored());
        parms.Serialize(in);
        return parms;
    }
};

struct SiteMapVersion
{
    explicit SiteMapVersion(int version) { CStartupParms::SetSiteMapVersion(version); }
    ~SiteMapVersion() { CStartupParms::SetSiteMapVersion(0); }
};

}  // namespace

TEST(StartupParmsArchive, Version8GivesProblemsPerPageAndKeepsTheAnchorFlags)
{
    SiteMapVersion version(7);
    Writer w;
    w.signature(8).base().i(0).i(0).i(0);        // site map version 7: three more values
    w.i(0).i(12).t(L"crash.txt").t(L"sid|&|path||").t(L"").i(1).t(L"map.kvt");
    w.i(1).t(L"login").i(1).t(L"/login.htm").t(L"post");
    w.i(25).tail();
    kirva::testing::LogCapture log;
    const CStartupParms parms = w.load();
    EXPECT_EQ(parms.start_URI, L"http://old.example/");
    EXPECT_EQ(parms.slow_threshold, 45);
    EXPECT_EQ(parms.num_links_save_map, 12);
    EXPECT_EQ(parms.site_map, L"map.kvt");
    EXPECT_EQ(parms.problems_per_page, 25);
    EXPECT_EQ(parms.display_broken_anchors, 1);
    EXPECT_EQ(parms.display_pages_with_broken_anchors, 1);
    ASSERT_EQ(parms.corvisk_entries.count(L"login"), 1u);
    EXPECT_EQ(parms.corvisk_entries.at(L"login").at(0).method, L"post");
    EXPECT_EQ(parms.exclude_paths, std::vector<CStdStr>{L"/private/*"});
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"StartupParms signature: KIRVA PARM 2.0.08"));
}

TEST(StartupParmsArchive, WithoutSignatureTheBaseAndTheTailAreRead)
{
    SiteMapVersion version(7);  // counts as 6 for an archive without signature
    Writer w;
    w.base().tail();
    const CStartupParms parms = w.load();
    EXPECT_EQ(parms.start_URI, L"http://old.example/");
    EXPECT_EQ(parms.num_scanning_threads, 3);
    EXPECT_EQ(parms.exclude_paths, std::vector<CStdStr>{L"/private/*"});
    EXPECT_EQ(parms.num_links_save_map, 0);
    EXPECT_EQ(parms.crash_file, L"");
    EXPECT_EQ(parms.session_id, L"");
    EXPECT_EQ(parms.site_map, L"");
    EXPECT_TRUE(parms.corvisk_entries.empty());
}

TEST(StartupParmsArchive, Version6LinksAreGets)
{
    Writer w;
    w.signature(6).base();
    w.i(0).i(0).t(L"").t(L"").t(L"").i(0).t(L"");
    w.i(1).t(L"scripts").i(2).t(L"/a.asp").t(L"/b.asp");
    w.tail();
    const CStartupParms parms = w.load();
    const auto& links = parms.corvisk_entries.at(L"scripts");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].path, L"/a.asp");
    EXPECT_EQ(links[1].method, L"get");
}

TEST(StartupParmsArchive, StoredArchivesReadBackAtEverySiteMapVersion)
{
    for (int siteMapVersion : {6, 7}) {
        SiteMapVersion version(siteMapVersion);
        CStartupParms parms;
        parms.start_URI = L"http://www.example.com/";
        parms.session_id = L"sid|&|path||";
        parms.corvisk_entries[L"k"] = {{L"/x", L"", L"post"}};
        parms.realms.push_back({L"ROOT", L"user", L"pw"});
        parms.server_names = {L"a", L"b"};
        parms.reserved_list_a = {L"kept"};
        CArchive out;
        parms.Serialize(out);
        CArchive in(out.stored());
        CStartupParms back;
        back.Serialize(in);
        EXPECT_EQ(in.remaining(), 0u) << siteMapVersion;
        EXPECT_EQ(back.start_URI, parms.start_URI);
        EXPECT_EQ(back.server_names, parms.server_names);
        EXPECT_EQ(back.realms, parms.realms);
        EXPECT_EQ(back.reserved_list_a, parms.reserved_list_a);
        if (siteMapVersion > 6) {
            EXPECT_EQ(out.stored().substr(0, 21), std::string("KIRVA PARM 2.0.09\0XXX", 21));
            EXPECT_EQ(back.session_id, parms.session_id);
            ASSERT_EQ(back.corvisk_entries.count(L"k"), 1u);
            EXPECT_EQ(back.corvisk_entries.at(L"k").at(0).path, L"/x");
            EXPECT_EQ(back.corvisk_entries.at(L"k").at(0).method, L"post");
        }
    }
}

TEST(StartupParmsArchive, EveryCutOfAnArchiveLoadsWhatItHoldsAndNothingElse)
{
    Writer w;
    w.signature(9).base().i(0).i(7).t(L"crash.txt").t(L"s|d|p||").t(L"").i(1).t(L"m.kvt");
    w.i(2).t(L"a").i(1).t(L"/a").t(L"get").t(L"b").i(0);
    w.i(20).i(0).i(0).tail();
    const std::string whole = w.out.stored();
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        CArchive in(std::string_view(whole).substr(0, size));
        CStartupParms parms;
        parms.Serialize(in);  // never throws, never reads beyond the cut
        if (size < 21) {
            EXPECT_EQ(parms.start_URI, L"http://") << size;
        }
    }
    CArchive in(whole);
    CStartupParms parms;
    parms.Serialize(in);
    EXPECT_EQ(parms.problems_per_page, 20);
    EXPECT_EQ(parms.display_broken_anchors, 0);
    EXPECT_EQ(parms.corvisk_entries.size(), 2u);
}

TEST(StartupParmsXml, VersionOneElementsInOrderWithSessionIdsAndNoPasswords)
{
    CStartupParms parms;
    parms.session_id = L"sid|&|path||last|x";
    parms.proxy_password = L"secret";
    parms.realms.push_back({L"ROOT", L"user", L"secret"});
    parms.aliases.push_back({L"ref", L"al"});
    parms.exclude_paths = {L"/x"};
    CStdStr text;
    parms.WriteText(text);
    EXPECT_EQ(text.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(text.rfind(L"<startup_parameters><startup_parameters_version>KIRVA Software Inc. Startup Parameters "
                         L"Version 1</startup_parameters_version><home_page_type>-1</home_page_type>",
                         0),
              0u)
        << kirva::WideToUtf8(text);
    EXPECT_NE(text.find(L"<session_id><session_id_entry><session_id_scope>path</session_id_scope>"
                        L"<session_id_delimiter>&amp;</session_id_delimiter><session_id_name>sid</session_id_name>"
                        L"</session_id_entry></session_id>"),
              std::wstring::npos)
        << kirva::WideToUtf8(text);
    EXPECT_NE(text.find(L"<realm_entry><real_name>ROOT</real_name><user_name>user</user_name><password/>"),
              std::wstring::npos)
        << kirva::WideToUtf8(text);
    EXPECT_NE(text.find(L"<alias_entry><reference>ref</reference><alias>al</alias></alias_entry>"), std::wstring::npos);
    EXPECT_NE(text.find(L"<exclude_paths><path>/x</path></exclude_paths>"), std::wstring::npos);
    const std::size_t last = text.find(L"<site_map");
    EXPECT_NE(last, std::wstring::npos);
    EXPECT_LT(text.find(L"<html_report_location"), last);
}

TEST(StartupParmsAssign, DisplayFlagsComeFromTheExtendedSettingsOnly)
{
    CStartupParms2 newer;
    newer.start_URI = L"http://www.example.com/docs/";
    newer.num_scanning_threads = 4;
    newer.realms.push_back({L"ROOT", L"u", L"p"});
    newer.aliases.push_back({L"ref", L"al"});
    newer.exclude_paths2.push_back({L"/tmp/*", 0, 0});
    newer.extended_settings.clear();  // a document without extended settings
    CStartupParms parms;
    parms.AssignFrom(newer);
    EXPECT_EQ(parms.start_URI, L"http://www.example.com/docs/");
    EXPECT_EQ(parms.num_scanning_threads, 4);
    EXPECT_EQ(parms.exclude_paths, std::vector<CStdStr>{L"/tmp/*"});
    ASSERT_EQ(parms.realms.size(), 1u);
    EXPECT_EQ(parms.realms[0].password, L"p");
    EXPECT_EQ(parms.aliases.at(0).reference, L"ref");
    for (int flag : {parms.display_broken_internal, parms.display_broken_external, parms.display_pages_with_broken,
                     parms.display_broken_anchors, parms.display_pages_with_broken_anchors, parms.display_orphans,
                     parms.display_moved_pages, parms.display_slow_pages, parms.display_assertions})
        EXPECT_EQ(flag, 0);
    EXPECT_EQ(parms.display_viruses, 1) << "not set by the conversion";

    newer.extended_settings.addElement(L"extended_settings", L"", L"", true);
    newer.extended_settings.addElement(L"display_orphans", L"1", L"extended_settings", true);
    newer.extended_settings.addElement(L"html_reportlocation", L"/reports", L"extended_settings", true);
    parms.AssignFrom(newer);
    EXPECT_EQ(parms.display_orphans, 1);
    EXPECT_EQ(parms.html_report_location, L"/reports");
}

TEST(StartupParmsAssign, RowsPerPageComeFromTheExtendedSettings)
{
    const struct
    {
        const wchar_t* text;  // nullptr: no element
        int rows;
    } cases[] = {{L"20", 20}, {L"1", 1}, {L"0", 50}, {L"-3", 50}, {L"many", 50}, {nullptr, 50}};
    for (const auto& c : cases) {
        CStartupParms2 newer;
        newer.extended_settings.clear();
        newer.extended_settings.addElement(L"extended_settings", L"", L"", true);
        if (c.text)
            newer.extended_settings.addElement(L"problems_perpage", c.text, L"extended_settings", true);
        CStartupParms parms;
        parms.problems_per_page = 7;  // left from an earlier scan
        parms.AssignFrom(newer);
        EXPECT_EQ(parms.problems_per_page, c.rows) << (c.text ? kirva::WideToUtf8(c.text) : "absent");
    }
}

TEST(StringSet, StoresInByteOrderWithoutDuplicates)
{
    TStringSet set;
    for (const char* text : {"b", "a", "b"})
        set.insert(text);
    CArchive out;
    set.Serialize(out);
    EXPECT_EQ(out.stored(), std::string("\x02\x00\x00\x00\x01" "a\x01" "b", 8));
    CArchive in(out.stored());
    TStringSet back;
    back.insert("stale");
    back.Serialize(in);
    EXPECT_EQ(back, (std::set<std::string>{"a", "b"}));
}
