#include "common/startup/StartupParms2.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

CStdStr Written(CStartupParms2& parms)
{
    CStdStr text;
    parms.writeText(text);
    return text;
}

CStdStr Document(const CStdStr& version, const CStdStr& body)
{
    return L"<startup_parameters><startup_parameters_version>" + version + L"</startup_parameters_version>" + body +
           L"</startup_parameters>";
}

CStdStr ElementText(const CStdStr& document, const wchar_t* name)
{
    CXTree tree;
    tree.parse(document);
    const CXTreeNode* node = tree.findFirst(name);
    return node ? node->text() : L"<missing>";
}

}  // namespace

class StartupParmsTest : public ::testing::Test
{
protected:
    TempHome home;  // the cipher's key table lives here
};

TEST_F(StartupParmsTest, WrittenAndReadBackGivesTheSameRecord)
{
    CStartupParms2 parms;
    parms.start_URI = L"http://www.example.com/dir/page.htm";
    parms.proxy_password = L"proxy secret";
    parms.ftp_password = L"ftp<secret>";
    parms.level_limit = 3;
    parms.max_download_size = 1000;
    parms.download_external = true;
    parms.unique_uris = false;
    parms.task_id = 77;
    parms.request_headers = L"X-A: 1\r\nX-B: \"2\"";
    parms.exclude_paths2.push_back({L"*.zip", 0, 0});
    parms.realms.push_back({L"realm", L"user", L"realm secret"});
    parms.session_id = L"sid|;|/shop||jsession|&|||";
    const CStdStr text = Written(parms);
    EXPECT_EQ(text.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(ElementText(text, L"proxy_password").rfind(L"UCPSD_FU", 0), 0u);
    EXPECT_EQ(ElementText(text, L"startup_parameters_version"), L"KIRVASPV4");

    CStartupParms2 read;
    read.readText(text);
    EXPECT_EQ(Written(read), text);
    EXPECT_EQ(read.proxy_password, L"proxy secret");
    EXPECT_EQ(read.ftp_password, L"ftp<secret>");
    EXPECT_EQ(read.realms.at(0).password, L"realm secret");
    EXPECT_EQ(read.session_id, parms.session_id);
    EXPECT_EQ(read.site_root, L"http://www.example.com/");
    CStartupParms2 copy(read);
    EXPECT_EQ(Written(copy), text);
}

// Each element of a written document in its order, with values apart from
// the defaults (the passwords aside: their form is tested above); `list` marks
// the list elements, whose children are not compared.
TEST_F(StartupParmsTest, EverySettingIsReadAndWrittenInItsPlaceAndForm)
{
    struct Element
    {
        const wchar_t* name;
        const wchar_t* text;
        bool list = false;
    };
    const Element elements[] = {
        {L"home_page_type", L"1"}, {L"start_URI", L"http://www.example.com/dir/page.htm"},
        {L"internet_site_root", L"http://www.example.com/site/"}, {L"agent", L"5"}, {L"case_sensitive", L"1"},
        {L"level_limit", L"4"}, {L"download_external", L"1"}, {L"proxy_address", L"proxy:8080"},
        {L"proxy_exceptions", L"*.local"}, {L"proxy_username", L"pu"}, {L"proxy_password", L""},
        {L"ftp_server", L"ftp.example.com"}, {L"ftp_username", L"fu"}, {L"ftp_password", L""},
        {L"ftp_strting_path", L"/pub"}, {L"task_id", L"-12"}, {L"treat_lotus_same", L"2"},
        {L"num_scanning_threads", L"3"},
        {L"exclude_paths2", L"", true}, {L"exclude_exception_paths2", L"", true}, {L"orphans_to_ignore", L"", true},
        {L"server_names2", L"", true}, {L"HTML_extensions", L"", true}, {L"realms", L"", true},
        {L"dotnet_assertions", L"", true}, {L"aliases", L"", true},
        {L"check_external_links", L"0"}, {L"parse_orphans", L"1"}, {L"ignore_action_tag", L"1"},
        {L"slow_threshold", L"45"}, {L"honor_robots", L"0"},
        {L"session_id", L"", true}, {L"Sentrels", L"", true},
        {L"crash_file", L"c.crash"}, {L"save_site_map", L"1"}, {L"site_map", L"s.xkvt"},
        {L"parse_option_value", L"1"}, {L"ignore_unknown_certificate", L"1"}, {L"no_head_requests", L"1"},
        {L"max_download_size", L"777"}, {L"unique_uris", L"0"}, {L"select_name", L"sel"},
        {L"select_onchange", L"go()"},
        {L"CompanionScripts", L"<configID>c</configID><Description>d</Description><TargetUrl>t</TargetUrl>", true},
        {L"corvisk", L"", true},
        {L"RobotsUserAgent", L"bot"}, {L"request_headers", L"X-Q: 1"}, {L"response_headers", L"X-R: 2"},
        {L"html_buffer", L"buf"},
        {L"extended_settings", L"", true},
    };
    CStdStr body;
    for (const Element& e : elements)
        body += CStdStr(L"<") + e.name + L">" + e.text + L"</" + e.name + L">";
    CStartupParms2 parms;
    parms.readText(Document(L"KIRVASPV4", body));
    EXPECT_TRUE(parms.has_crash_file);

    CXTree written;
    written.parse(Written(parms));
    const CXTreeNode* element = written.findFirst(L"startup_parameters_version");
    ASSERT_NE(element, nullptr);
    for (const Element& e : elements) {
        element = element->nextSibling();
        ASSERT_NE(element, nullptr) << e.name;
        EXPECT_EQ(element->name(), e.name);
        if (!e.list) {
            EXPECT_EQ(element->text(), e.text) << e.name;
        }
    }
    EXPECT_EQ(element->nextSibling(), nullptr);
}

TEST_F(StartupParmsTest, ThreadCountIsClamped)
{
    for (const auto& [stored, expected] : {std::pair{L"0", 1}, {L"-4", 1}, {L"9", 6}, {L"", 1}, {L"3", 3}}) {
        CStartupParms2 parms;
        parms.readText(Document(L"KIRVASPV4", CStdStr(L"<num_scanning_threads>") + stored + L"</num_scanning_threads>"));
        EXPECT_EQ(parms.num_scanning_threads, expected) << stored;
    }
    CStartupParms2 parms;
    parms.num_scanning_threads = 9;
    EXPECT_EQ(ElementText(Written(parms), L"num_scanning_threads"), L"6");
    EXPECT_EQ(parms.num_scanning_threads, 6);
}

TEST_F(StartupParmsTest, VersionsDecideWhatIsRead)
{
    const CStdStr old = L"<run_spell_check>0</run_spell_check><verify_html>0</verify_html><crash_file>c.crash</crash_file>"
                        L"<save_site_map>1</save_site_map><site_map>s.xkvt</site_map>";
    CStartupParms2 v3, v1, v4;
    v3.readText(Document(L"KIRVA Software Inc. Startup Parameters Version 3", old));
    EXPECT_FALSE(v3.run_spell_check);
    EXPECT_FALSE(v3.verify_html);
    EXPECT_EQ(v3.crash_file, L"c.crash");
    EXPECT_TRUE(v3.has_crash_file);
    EXPECT_EQ(v3.site_map, L"s.xkvt");
    v1.readText(Document(L"KIRVA Software Inc. Startup Parameters Version 2", old));
    EXPECT_FALSE(v1.verify_html);
    EXPECT_EQ(v1.crash_file, L"");
    EXPECT_EQ(v1.site_map, L"Untitled.xkvt");
    EXPECT_EQ(v1.save_site_map, 0);
    v4.readText(Document(L"KIRVASPV4", old));
    EXPECT_TRUE(v4.verify_html);
    EXPECT_TRUE(v4.run_spell_check);
    EXPECT_EQ(v4.crash_file, L"c.crash");

    LogCapture log;
    CStartupParms2 none;
    none.level_limit = 5;
    none.readText(L"<startup_parameters><level_limit>2</level_limit></startup_parameters>");
    EXPECT_TRUE(log.containsError(L"Bad startup parameters: No version tag present"));
    EXPECT_EQ(none.level_limit, -1);
}

TEST_F(StartupParmsTest, ConversionsOfTheElements)
{
    CStartupParms2 parms;
    parms.readText(L"<x><startup_parameters_version>KIRVASPV4</startup_parameters_version></x><start_URI>http://h/</start_URI>"
                   L"<case_sensitive>true</case_sensitive><unique_uris>true</unique_uris>"
                   L"<download_external>2</download_external><check_external_links></check_external_links>"
                   L"<site_map></site_map><max_download_size>12345678</max_download_size>"
                   L"<proxy_password>plain</proxy_password><deep><slow_threshold>7</slow_threshold></deep>");
    EXPECT_FALSE(parms.case_sensitive);
    EXPECT_TRUE(parms.unique_uris);
    EXPECT_FALSE(parms.download_external);
    EXPECT_FALSE(parms.check_external_links);
    EXPECT_EQ(parms.site_map, L"");
    EXPECT_EQ(parms.max_download_size, 12345678);
    EXPECT_EQ(parms.proxy_password, L"plain");
    EXPECT_EQ(parms.slow_threshold, 7);
}

TEST_F(StartupParmsTest, DamagedPasswordIsNeverUsedAsStored)
{
    LogCapture log;
    CStartupParms2 parms;
    parms.readText(Document(L"KIRVASPV4", L"<ftp_password>UCPSD_FUXYZ</ftp_password>"));
    EXPECT_EQ(parms.ftp_password, L"");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at"));
}

TEST_F(StartupParmsTest, DefaultRecordWritesAWebStart)
{
    CStartupParms2 parms;
    const CStdStr text = Written(parms);
    EXPECT_EQ(ElementText(text, L"home_page_type"), L"1");
    EXPECT_EQ(ElementText(text, L"case_sensitive"), L"1");
    EXPECT_EQ(ElementText(text, L"keep_buffers"), L"false");
    EXPECT_EQ(ElementText(text, L"CompanionScripts"), L"<missing>");
    EXPECT_EQ(ElementText(text, L"proxy_password"), L"");
    EXPECT_TRUE(CStartupParms2::isStartupParmsText(text));
    EXPECT_FALSE(CStartupParms2::isStartupParmsText(L"/home/a/scan.xprm"));
}

TEST_F(StartupParmsTest, StartLocationRule)
{
    struct Case
    {
        const wchar_t* start;
        const wchar_t* internetRoot;
        int type;
        const wchar_t* siteRoot;
        const wchar_t* startAfter;
        const wchar_t* startFolder;
    };
    const Case cases[] = {
        {L"http://www.x.com", L"", 1, L"http://www.x.com/", L"http://www.x.com/", L"http://www.x.com/"},
        {L"http://www.x.com/a/b/p.htm", L"", 1, L"http://www.x.com/", nullptr, L"http://www.x.com/a/b/"},
        {L"http://www.x.com/dir", L"", 1, L"http://www.x.com/", nullptr, L"http://www.x.com/dir"},
        {L"http://intranet/dir", L"", 1, L"http://intranet/", nullptr, L"http://intranet/"},
        {L"/srv/httpdocs/index.htm", L"", 1, L"/srv/httpdocs/index.htm", nullptr, nullptr},
        {L"C:\\www\\site\\index.htm", L"", 2, L"C:\\www\\site\\", nullptr, L"C:\\www\\site\\"},
        {L"/home/a/site/index.htm", L"", 2, L"/home/a/site/", nullptr, L"/home/a/site/"},
        {L"/home/a/maps/site.xkvt", L"", 3, L"", nullptr, nullptr},
        {L"/home/a/maps/site.xkvt.bak", L"", 2, L"/home/a/maps/", nullptr, nullptr},
        {L"C:\\www\\shop\\pages\\index.htm", L"http://www.x.com/shop/pages/", 2, L"C:\\www\\shop\\", nullptr, nullptr},
        {L"/var/www/shop/pages/index.htm", L"http://www.x.com/shop/", 2, L"/var/www/shop/", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CStartupParms2 parms;
        parms.start_URI = c.start;
        parms.internet_site_root = c.internetRoot;
        CStdStr root;
        parms.getSiteRoot(root);
        EXPECT_EQ(parms.home_page_type, c.type) << c.start;
        EXPECT_EQ(root, c.siteRoot) << c.start;
        if (c.startAfter) {
            EXPECT_EQ(parms.start_URI, c.startAfter) << c.start;
        }
        if (c.startFolder) {
            CStdStr folder;
            parms.getStartFolder(folder);
            EXPECT_EQ(folder, c.startFolder) << c.start;
        }
    }
}

TEST_F(StartupParmsTest, InternetRootHandedOutStaysValidWhenTheSiteRootIsWorkedOut)
{
    CStartupParms2 parms;
    parms.start_URI = L"/var/www/shop/pages/index.htm";
    parms.internet_site_root = L"http://www.x.com/shop/";
    const CUri* internetRoot = parms.getInternetSiteRootUri();
    ASSERT_NE(internetRoot, nullptr);
    ASSERT_NE(parms.getSiteRootUri(), nullptr);
    EXPECT_EQ(parms.getInternetSiteRootUri(), internetRoot);
    CStdStr root;
    parms.getSiteRoot(root);
    EXPECT_EQ(root, L"/var/www/shop/");
    EXPECT_EQ(parms.getInternetSiteRootUri(), internetRoot);
    EXPECT_EQ(internetRoot->absolute(), L"http://www.x.com/shop/");
}

TEST_F(StartupParmsTest, ExtendedSettingsAndTheirAccessors)
{
    CStartupParms2 parms;
    EXPECT_TRUE(parms.displayMoved());
    EXPECT_TRUE(parms.displaySentrels());
    parms.readText(Document(L"KIRVASPV4", L"<extended_settings><keep_buffers>true</keep_buffers></extended_settings>"));
    EXPECT_FALSE(parms.displayBrokenInternal());
    EXPECT_FALSE(parms.displayBrokenExternal());
    EXPECT_FALSE(parms.displayOrphans());
    EXPECT_FALSE(parms.displayMoved());
    EXPECT_FALSE(parms.displaySlowDownloads());
    EXPECT_FALSE(parms.displaySentrels());
    EXPECT_EQ(ElementText(Written(parms), L"keep_buffers"), L"true");
    parms.extended_settings.clear();
    EXPECT_EQ(ElementText(Written(parms), L"extended_settings"), L"<missing>");
}

TEST_F(StartupParmsTest, UserAgentText)
{
    CStartupParms2 parms;
    const CStdStr os = CKirvaRunTime::GetOSVersionString();
    const std::pair<int, CStdStr> cases[] = {{0, L"KIRVA scan engine/7.0 (" + os + L")"},
                                             {5, L"Mozilla/4.0 (" + os + L"; I)"},
                                             {7, L"Mozilla/4.0 (compatible; MSIE 6.0; " + os + L")"},
                                             {2, L""},
                                             {42, L""}};
    for (const auto& [agent, text] : cases) {
        parms.agent = agent;
        CStdStr out = L"old";
        parms.getUserAgent(out);
        EXPECT_EQ(out, text) << agent;
    }
}

TEST_F(StartupParmsTest, WritesBelowTheNamedParent)
{
    CXTree tree;
    tree.addElement(L"site_map", L"", L"", true);
    CStartupParms2 parms;
    parms.writeXml(tree, L"site_map");
    EXPECT_EQ(tree.getElement(L"startup_parameters")->parent()->name(), L"site_map");
    EXPECT_EQ(tree.getElement(L"startup_parameters_version")->parent()->name(), L"startup_parameters");
}
