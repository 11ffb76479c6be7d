// The engine's views of a scanned site, asked by a client of the engine
// executable after a real scan of the test's site.
#include "EngineViewsFixture.h"

namespace views_tests {
namespace {

// What a test compares of one node record.
struct Node
{
    std::wstring url;
    std::wstring fragment;
    INT times;
    bool operator==(const Node&) const = default;
};

void PrintTo(const Node& n, std::ostream* out)
{
    *out << kirva::WideToUtf8(n.url + L" " + n.fragment) << " x" << n.times;
}

class SiteViews : public EngineViews
{
protected:
    std::vector<Node> nodes(INT type, const CStdStr& page, std::vector<tagCaddyInfo>* records = nullptr)
    {
        INT count = -1;
        std::vector<tagCaddyInfo> found;
        EXPECT_EQ(m_views->GetNodesForURI(type, keyOf(url(page)), 2, 2, &count, &found), S_OK);
        EXPECT_EQ(count, static_cast<INT>(found.size()));
        std::vector<Node> out;
        for (const tagCaddyInfo& n : found)
            out.push_back({n.m_URLFullOriginal, n.m_Fragment, n.m_TimesOnPage});
        if (records)
            *records = found;
        return out;
    }
    tagCaddyInfo node(const CStdStr& key)
    {
        tagCaddyInfo info;
        info.m_TimesOnPage = -1;
        EXPECT_EQ(m_views->GetIndividualNodeInfo(key, &info), S_OK);
        return info;
    }
};

TEST_F(SiteViews, LinksOfAPageAndThePagesThatLinkToIt)
{
    scan();
    // The links of a page: one record per fragment and one for the rest.
    std::vector<tagCaddyInfo> records;
    EXPECT_EQ(nodes(304, L"index.htm", &records),
              (std::vector<Node>{{url(L"b.htm"), L"#a", 2},
                                 {url(L"b.htm"), L"", 1},
                                 {url(L"c.htm"), L"#gone", 1},
                                 {url(L"d/e.htm"), L"", 1},
                                 {url(L"gone.htm"), L"", 1},
                                 {url(L"logo.gif"), L"", 1},
                                 {url(L"moved.htm"), L"", 1}}));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].m_Title, L"B");
    EXPECT_EQ(records[0].m_status, 1);
    EXPECT_EQ(records[4].m_status, 0);  // gone.htm could not be read
    EXPECT_EQ(records[5].m_kind, 3);
    EXPECT_EQ(records[5].m_bHasOutBoundLinks, 0);
    for (const tagCaddyInfo& r : records) {
        EXPECT_EQ(r.m_IsRedirected, 0);
        EXPECT_EQ(r.m_VHKey, L"");
        EXPECT_EQ(r.m_bHasInBoundLinks, 1);
    }

    // A redirection's target comes first, marked, without a count.
    EXPECT_EQ(nodes(304, L"moved.htm", &records), (std::vector<Node>{{url(L"c.htm"), L"", 0}}));
    EXPECT_EQ(records.at(0).m_IsRedirected, 1);
    EXPECT_EQ(records.at(0).m_bHasOutBoundLinks, 1);

    // Any other type lists the pages that link to it, with their counts.
    EXPECT_EQ(nodes(200, L"b.htm"), (std::vector<Node>{{url(L"c.htm"), L"", 1}, {url(L"index.htm"), L"", 3}}));
    EXPECT_EQ(nodes(200, L"moved.htm"), (std::vector<Node>{{url(L"index.htm"), L"", 1}}));

    // Nothing to list, or an unknown node: no records.
    EXPECT_TRUE(nodes(304, L"gone.htm").empty());
    EXPECT_TRUE(nodes(304, L"unknown.htm").empty());
    EXPECT_NE(logText().find("GetNodesForURI400: "), std::string::npos);
}

TEST_F(SiteViews, OneNodeWithItsFragment)
{
    scan();
    const CStdStr index = keyOf(url(L"index.htm"));
    const tagCaddyInfo page = node(index);
    EXPECT_EQ(page.m_URLOriginal, url(L"index.htm"));
    EXPECT_EQ(page.m_URLFullOriginal, url(L"index.htm"));
    EXPECT_EQ(page.m_Title, L"Home");
    EXPECT_EQ(page.m_Fragment, L"");
    EXPECT_EQ(page.m_TimesOnPage, 0);
    EXPECT_EQ(page.m_kind, 1);
    EXPECT_EQ(page.m_status, 1);
    EXPECT_EQ(page.m_Location, 0);
    EXPECT_EQ(page.m_bHasOutBoundLinks, 1);
    EXPECT_EQ(page.m_bHasInBoundLinks, 0);  // the start page: nothing links to it
    EXPECT_EQ(page.m_bHasBrokenLinks, 1);  // gone.htm
    EXPECT_EQ(page.m_SentrelStatus, 0);

    // A broken anchor of the page shows as not read; another fragment as read.
    EXPECT_EQ(node(index + L"#gone").m_status, 0);
    EXPECT_EQ(node(index + L"#gone").m_Fragment, L"#gone");
    EXPECT_EQ(node(index + L"#ok").m_status, 1);
    EXPECT_EQ(node(keyOf(url(L"c.htm")) + L"#gone").m_status, 1);

    // An unknown key: only "not fetched".
    const tagCaddyInfo unknown = node(keyOf(url(L"unknown.htm")) + L"#x");
    EXPECT_EQ(unknown.m_status, 2);
    EXPECT_EQ(unknown.m_URLFullOriginal, L"");
    EXPECT_EQ(unknown.m_TimesOnPage, 0);

    BSTR text = L"untouched";
    EXPECT_EQ(m_views->GetFullOriginalFromKey(keyOf(url(L"d/e.htm")), &text), S_OK);
    EXPECT_EQ(text, url(L"d/e.htm"));
    text = L"untouched";
    EXPECT_EQ(m_views->GetFullOriginalFromKey(keyOf(url(L"unknown.htm")), &text), E_FAIL);
    EXPECT_EQ(text, L"untouched");
}

TEST_F(SiteViews, InboundPagesAndOutboundLinks)
{
    scan();
    const auto inbound = [this](const wchar_t* page, BOOL editableOnly) {
        BSTR xml = L"untouched";
        EXPECT_EQ(m_views->GetInBoundURLs(keyOf(url(page)), editableOnly, &xml), S_OK);
        return xml;
    };
    const auto links = [this](std::initializer_list<const wchar_t*> pages) {
        std::wstring xml = L"<inbound_links>";
        for (const wchar_t* page : pages)
            xml += L"<link>" + keyOf(url(page)) + L"</link>";
        return xml + L"</inbound_links>";
    };
    EXPECT_EQ(inbound(L"b.htm", -1), links({L"c.htm", L"index.htm"}));
    // The redirection from moved.htm is no editable page.
    EXPECT_EQ(inbound(L"c.htm", -1), links({L"d/e.htm", L"index.htm"}));
    EXPECT_EQ(inbound(L"c.htm", 1), links({L"d/e.htm", L"index.htm", L"moved.htm"}));
    EXPECT_EQ(inbound(L"index.htm", -1), L"");
    EXPECT_EQ(inbound(L"unknown.htm", 0), L"");

    INT result = -1;
    EXPECT_EQ(m_views->IsOutboundOf(keyOf(url(L"index.htm")), keyOf(url(L"b.htm")), &result), S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_views->IsOutboundOf(keyOf(url(L"b.htm")), keyOf(url(L"index.htm")), &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_views->IsOutboundOf(keyOf(url(L"unknown.htm")), keyOf(url(L"b.htm")), &result), S_OK);
    EXPECT_EQ(result, 0);
}

TEST_F(SiteViews, FolderTreeOfTheSite)
{
    scan();
    const std::wstring top = kirva::AnsiToWide(m_server.authority()) + L"/site";
    BSTR xml;
    EXPECT_EQ(m_views->GetChildrenOfFolder(L"", &xml), S_OK);
    EXPECT_EQ(xml, L"<vh_children><child_info><display_string>" + top + L"</display_string><key>/" + top +
                       L"</key><dir>1</dir><flag>0</flag></child_info></vh_children>");
    INT count = -1;
    EXPECT_EQ(m_views->GetNumChildrenOfPath(L"", &count), S_OK);
    EXPECT_EQ(count, 1);

    // A folder is named by its path, a page by its node key.
    EXPECT_EQ(m_views->GetChildrenOfFolder(L"/" + top, &xml), S_OK);
    EXPECT_NE(xml.find(L"<child_info><display_string>b.htm</display_string><key>" + keyOf(url(L"b.htm")) +
                       L"</key><dir>0</dir><flag>0</flag></child_info>"),
              std::wstring::npos)
        << kirva::WideToUtf8(xml);
    EXPECT_NE(xml.find(L"<child_info><display_string>d</display_string><key>/" + top +
                       L"/d</key><dir>1</dir><flag>0</flag></child_info>"),
              std::wstring::npos)
        << kirva::WideToUtf8(xml);
    EXPECT_EQ(m_views->GetNumChildrenOfPath(L"/" + top + L"/d", &count), S_OK);
    EXPECT_EQ(count, 1);

    // Unknown paths and leaves.
    xml = L"untouched";
    EXPECT_EQ(m_views->GetChildrenOfFolder(L"/nowhere", &xml), E_FAIL);
    EXPECT_EQ(m_views->GetChildrenOfFolder(L"/" + top + L"/b.htm", &xml), E_FAIL);
    EXPECT_EQ(xml, L"untouched");
    EXPECT_NE(logText().find("Virtual Hierarchy failed to enumerate children of path /nowhere"), std::string::npos);
    EXPECT_EQ(m_views->GetNumChildrenOfPath(L"/nowhere", &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_NE(logText().find("Requested item not found: /nowhere"), std::string::npos);
}

TEST_F(SiteViews, SourceOfAPageWithASessionOfItsOwn)
{
    bool failing = false;
    scan();
    m_server.handle("/site/c.htm", [&failing](const HttpRequest&) {
        return failing ? HttpResponse::text(500, "no") : HttpResponse::text(200, SitePages().at("/site/c.htm"));
    });
    const std::string scanAgent = m_server.requests().front().header("User-Agent");
    BSTR source = L"untouched";
    EXPECT_EQ(m_views->GetSourceForFile(url(L"c.htm"), &source), S_OK);
    EXPECT_EQ(kirva::WideToUtf8(source), SitePages().at("/site/c.htm"));
    const std::string agent = m_server.lastRequest()->header("User-Agent");
    EXPECT_EQ(agent.rfind("Mozilla/4.0 (compatible; MSIE 6.0; ", 0), 0u) << agent;
    EXPECT_NE(agent, scanAgent);

    failing = true;
    EXPECT_EQ(m_views->GetSourceForFile(url(L"c.htm"), &source), S_OK);
    EXPECT_EQ(source, L"Failed to open source: /site/c.htm");

    // Only pages that were read, of the kinds with a source, are fetched.
    const std::size_t asked = m_server.requestCount();
    for (const wchar_t* other : {L"logo.gif", L"gone.htm", L"moved.htm", L"unknown.htm"}) {
        source = L"untouched";
        EXPECT_EQ(m_views->GetSourceForFile(url(other), &source), S_OK);
        EXPECT_EQ(source, L"") << kirva::WideToUtf8(other);
    }
    EXPECT_EQ(m_server.requestCount(), asked);
    EXPECT_NE(logText().find("Unable to find node in data store!!"), std::string::npos);
}

TEST_F(SiteViews, SourceOfLocalPages)
{
    const std::string site = m_home.path() + "/local site";
    std::filesystem::create_directories(site);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(site + "/" + name, std::ios::binary) << text;
    };
    write("index.htm", "<html><body><a href=\"other.htm\">o</a><a href=\"gone.htm\">g</a></body></html>");
    write("other.htm", "<html><body>other</body></html>");
    write("gone.htm", "<html><body>soon gone</body></html>");
    const CStdStr folder = kirva::AnsiToWide(site);
    scan(L"file://" + folder + L"/index.htm");

    const auto source = [this](const CStdStr& uri) {
        BSTR text = L"untouched";
        EXPECT_EQ(m_views->GetSourceForFile(uri, &text), S_OK);
        return text;
    };
    const CStdStr base = L"file://" + folder;
    EXPECT_EQ(source(base + L"/other.htm"), L"<html><body>other</body></html>");
    std::filesystem::remove(site + "/gone.htm");
    EXPECT_EQ(source(base + L"/gone.htm"), L"Failed to open " + folder + L"/gone.htm:\n");
    // A page that became something else than a file is not read.
    std::filesystem::remove(site + "/other.htm");
    ASSERT_EQ(::mkfifo((site + "/other.htm").c_str(), 0600), 0);
    EXPECT_EQ(source(base + L"/other.htm"), L"Failed to open source: " + folder + L"/other.htm");
}

TEST_F(SiteViews, SettingsRootsOrphansAndReports)
{
    scan();
    tagUriInfo siteRoot, root, start;
    EXPECT_EQ(m_views->GetURIs(&siteRoot, &root, &start), S_OK);
    EXPECT_EQ(siteRoot.m_URLFullOriginal, kirva::AnsiToWide(m_server.url("/")));
    EXPECT_EQ(root.m_URLFullOriginal, url(L""));
    EXPECT_EQ(start.m_URLFullOriginal, url(L"index.htm"));

    BSTR text;
    EXPECT_EQ(m_views->GetXParams(&text), S_OK);
    CStartupParms2 stored;
    stored.readText(text);
    EXPECT_EQ(stored.start_URI, url(L"index.htm"));
    EXPECT_TRUE(stored.orphans_to_ignore.empty());

    EXPECT_EQ(m_views->GetOrphansList(&text), S_OK);
    EXPECT_EQ(text, L"");
    INT count = -1;
    EXPECT_EQ(m_views->UpdateOrphansToIgnore(L"<c><n>/a.htm</n><n>/b.htm</n><n>/a.htm</n></c>", &count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(m_views->GetXParams(&text), S_OK);
    stored.readText(text);
    EXPECT_EQ(stored.orphans_to_ignore, (std::vector<CStdStr>{L"/a.htm", L"/b.htm", L"/a.htm"}));
    EXPECT_EQ(stored.start_URI, url(L"index.htm"));

    EXPECT_EQ(m_views->GetPropertiesForPath(url(L"moved.htm"), &text), S_OK);
    EXPECT_NE(text.find(L"<HTTPRETCODE>301</HTTPRETCODE>"), std::wstring::npos) << kirva::WideToUtf8(text);

    // The defect texts of the page the URL names.
    BSTR shortText = L"x", longText = L"x", cleanShort, cleanLong;
    EXPECT_EQ(m_views->GenerateTessaroDefectInfo(url(L"gone.htm"), &shortText, &longText), S_OK);
    EXPECT_EQ(m_views->GenerateTessaroDefectInfo(url(L"b.htm"), &cleanShort, &cleanLong), S_OK);
    EXPECT_NE(shortText, cleanShort);
    EXPECT_NE(longText.find(url(L"index.htm")), std::wstring::npos) << kirva::WideToUtf8(longText);  // the page that links to it
    EXPECT_NE(cleanLong.find(url(L"b.htm")), std::wstring::npos);

    // The summary goes only to a plain file in an existing folder.
    const std::string summary = m_home.path() + "/summary.txt";
    INT state = -1;
    EXPECT_EQ(m_views->GenerateTarnocScanReport(kirva::AnsiToWide(summary), &state), S_OK);
    EXPECT_EQ(state, 104);  // written, with problems
    EXPECT_TRUE(std::filesystem::is_regular_file(summary));
    std::filesystem::create_symlink(summary, m_home.path() + "/link.txt");
    for (const std::string& refused : {std::string("summary.txt"), m_home.path() + "/none/summary.txt",
                                       m_home.path() + "/link.txt", m_home.path()}) {
        state = -1;
        EXPECT_EQ(m_views->GenerateTarnocScanReport(kirva::AnsiToWide(refused), &state), S_OK);
        EXPECT_EQ(state, 0) << refused;
    }
    EXPECT_FALSE(std::filesystem::exists(m_home.path() + "/none"));
}

}  // namespace
}  // namespace views_tests
