// Whole scans through the engine's front: a local folder, HTTP sites on the
// test server, and the task control of a running scan.
#include "ScanFixture.h"

#include "common/webio/WebIO.h"
#include "testing/EndlessResponse.h"
#include "testing/HttpTestServer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <thread>

using namespace master_tests;
using kirva::testing::EndlessResponse;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

HttpResponse Page(const std::string& body) { return HttpResponse::text(200, "<html><body>" + body + "</body></html>"); }

std::string Links(const std::vector<std::string>& targets)
{
    std::string body;
    for (const std::string& target : targets)
        body += "<a href=\"" + target + "\">" + target + "</a>\n";
    return body;
}

// A crawl's workers, and whether it checks the links off the site.
struct WorkerCase
{
    int workers;
    bool checkExternal;
    std::string name() const
    {
        return std::to_string(workers) + (checkExternal ? " workers, external checked" : " workers");
    }
};

}  // namespace

struct RequestRow
{
    LONG code = -1;
    LONG error = -1;
    std::wstring text;
    bool operator==(const RequestRow&) const = default;
};

void PrintTo(const RequestRow& row, std::ostream* out)
{
    *out << "{" << row.code << ", " << row.error << ", " << kirva::WideToUtf8(row.text) << "}";
}

class Scan : public ScanFixture
{
protected:
    void TearDown() override
    {
        ScanFixture::TearDown();
        CWebIO::closeAllConnections();
    }
    // The last request row of the stored record of that address.
    RequestRow LastRequest(const std::string& url)
    {
        RequestRow last;
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return last;
        CXTreeNode* requests = record->getTree().findFirst(L"requests");
        for (CXTreeNode* row = requests ? requests->firstChild() : nullptr; row; row = row->nextSibling()) {
            auto child = [&](const wchar_t* name) { return CXTree::findChild(row, name, nullptr, nullptr, nullptr, true); };
            last = {child(L"http_ret_code")->asLong(), child(L"request_error_code")->asLong(),
                    child(L"request_error")->text()};
        }
        Store().releaseCaddy(record);
        return last;
    }
};

TEST_F(Scan, LocalFolderCompletesWithItsBrokenLinkAndAnchor)
{
    std::filesystem::create_directory(m_home.path() + "/site");
    WriteFile("site/index.html", "<html><body>" +
                                     Links({"a.html", "b.html#sec", "img.gif", "missing.html"}) +
                                     "<img src=\"img.gif\"></body></html>");
    WriteFile("site/a.html", "<html><body><a name=\"top\">a</a></body></html>");
    WriteFile("site/b.html", "<html><body><a name=\"other\">b</a></body></html>");
    WriteFile("site/img.gif", "GIF89a");
    ASSERT_TRUE(m_engine->start(1, Settings(FileUrl("site/index.html"))));

    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));
    EXPECT_EQ(m_engine->getState(), CMasterControler::kCompleted);
    EXPECT_EQ(Field(FileUrl("site/missing.html"), L"status"), 0);
    EXPECT_EQ(Field(FileUrl("site/a.html"), L"status"), 1);
    EXPECT_EQ(Field(FileUrl("site/img.gif"), L"status"), 1);
    EXPECT_EQ(Field(FileUrl("site/index.html"), L"has_broken_links"), 1);
    EXPECT_EQ(Site().broken_anchors, 1u);
    EXPECT_EQ(Site().pages_with_broken_anchors, 1u);
    EXPECT_EQ(Site().pages_with_broken_links, 1u);
    EXPECT_EQ(Store().count(), 5u);
    SiteProperties saved;
    ASSERT_TRUE(Store().loadSiteProperties(saved));
    EXPECT_EQ(saved.scan_status, 7);
    EXPECT_EQ(saved.status_string, L"Scan completed normally.");
    EXPECT_EQ(saved.broken_anchors, 1u);
    // The events of a local scan: no robots.txt, the workers, the run, the end.
    const auto ids = EventIds();
    EXPECT_EQ(ids.front(), 1);  // "Initializing Master Controler." in state 1
    EXPECT_NE(std::find(ids.begin(), ids.end(), 2), ids.end());
}

TEST_F(Scan, RobotsRulesOfTheSiteExcludeItsPrivatePages)
{
    HttpTestServer server;
    server.handle("/robots.txt", [](const HttpRequest&) {
        return HttpResponse::text(200, "User-agent: *\nDisallow: /private\n", "text/plain");
    });
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/private/x.html", "/a.html"})); });
    server.handle("/a.html", [](const HttpRequest&) { return Page("a"); });
    server.handle("/private/x.html", [](const HttpRequest&) { return Page("secret"); });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"))));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Field(server.url("/private/x.html"), L"status"), 4);
    EXPECT_EQ(Field(server.url("/private/x.html"), L"robot_exclude"), 1);
    EXPECT_EQ(Field(server.url("/a.html"), L"status"), 1);
    for (const HttpRequest& request : server.requests())
        EXPECT_NE(request.path, "/private/x.html");
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 27 && e.text == L"Processing robots.txt file"; }, 1s));
}

TEST_F(Scan, WithoutRobotsTextEveryPageIsFetched)
{
    HttpTestServer server;  // robots.txt answers 404
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/private/x.html"})); });
    server.handle("/private/x.html", [](const HttpRequest&) { return Page("x"); });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"))));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Field(server.url("/private/x.html"), L"status"), 1);
}

TEST_F(Scan, AStartHostThatRefusesConnectionsFailsTheScan)
{
    int port = 0;
    {
        HttpTestServer closed;
        port = closed.port();
    }
    ASSERT_TRUE(m_engine->start(1, Settings("http://127.0.0.1:" + std::to_string(port) + "/")));
    EXPECT_EQ(Final(), (Event{8, L"Unable to connect to server."}));
    EXPECT_EQ(m_engine->getState(), CMasterControler::kFailed);
}

TEST_F(Scan, InvalidStartUriFailsBeforeAnyFetch)
{
    ASSERT_TRUE(m_engine->start(1, Settings("mailto:x")));
    EXPECT_EQ(Final(), (Event{8, L"Invalid starting URI:\nmailto:x"}));
}

TEST_F(Scan, ARedirectionChainIsFollowedTenTimes)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/hop0"})); });
    server.handle("/hop*", [](const HttpRequest& request) {
        const int n = std::stoi(request.path.substr(4));
        return HttpResponse::redirect(302, "/hop" + std::to_string(n + 1));
    });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"))));

    EXPECT_EQ(Final().id, 7);
    // The link to /hop0 and ten redirections after it; the eleventh target is not followed.
    EXPECT_TRUE(Stored(server.url("/hop10")));
    EXPECT_FALSE(Stored(server.url("/hop11")));
    for (const HttpRequest& request : server.requests())
        EXPECT_NE(request.path, "/hop11");
}

TEST_F(Scan, TwoPagesLinkingOneUriInFlightCauseOneFetch)
{
    HttpTestServer server;
    std::atomic<int> fetches{0};
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/p1.html", "/p2.html"})); });
    server.handle("/p1.html", [](const HttpRequest&) { return Page(Links({"/slow.html"})); });
    server.handle("/p2.html", [](const HttpRequest&) { return Page(Links({"/slow.html"})); });
    server.handle("/slow.html", [&](const HttpRequest& request) {
        if (request.method == "GET")
            ++fetches;
        auto response = Page("slow");
        response.headerDelay = 300ms;
        return response;
    });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 4)));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(fetches.load(), 1);
    const std::wstring id = std::to_wstring(Field(server.url("/slow.html"), L"resource_id"));
    EXPECT_EQ(OutboundTargets(server.url("/p1.html")), std::vector<std::wstring>{id});
    EXPECT_EQ(OutboundTargets(server.url("/p2.html")), std::vector<std::wstring>{id});
}

// A page that names one target in several texts (an image among them) keeps
// one row for it (its first text), counted once for each time the page names
// it, and the target is fetched once.
TEST_F(Scan, TextsOfOneTargetCountOnOneRow)
{
    HttpTestServer server;
    std::atomic<int> fetches{0};
    server.handle("/", [](const HttpRequest&) {
        return Page(Links({"/docs/p.html", "docs/p.html", "./docs/p.html", "/docs/p.html#top", "docs/p.html#top",
                           "docs/../docs/p.html", "/docs/q.html", "docs/p.html"}) +
                    "<img src=\"./docs/p.html\">");
    });
    server.handle("/docs/p.html", [&](const HttpRequest& request) {
        if (request.method == "GET")
            ++fetches;
        return Page("p");
    });
    server.handle("/docs/q.html", [](const HttpRequest&) { return Page("q"); });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 2)));
    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(fetches.load(), 1);

    const auto uri = createURIObject(kirva::AnsiToWide(server.url("/")), L"", true, true, 0);
    ResourceIndexEntry entry;
    CDataCaddy* record = nullptr;
    ASSERT_TRUE(uri && Store().getIndexEntryByUri(uri->key(), entry) && Store().findById(entry.m_nResourceId, record));
    std::vector<std::pair<std::wstring, std::wstring>> rows;  // o_uri, count_of
    CXTreeNode* list = nullptr;
    ASSERT_TRUE(record->getTree().findFirstElement(L"outbound_links", list));
    const std::wstring count = CStdStr(list->getAttribute(L"count"));
    const std::wstring anchors = CStdStr(list->getAttribute(L"anchors"));
    for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling()) {
        const CXTreeNode* original = CXTree::findChild(row, L"o_uri", nullptr, nullptr, nullptr, true);
        const CXTreeNode* countOf = CXTree::findChild(row, L"count_of", nullptr, nullptr, nullptr, true);
        rows.emplace_back(original ? original->text() : L"?", countOf ? countOf->text() : L"?");
    }
    Store().releaseCaddy(record);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"/docs/p.html", L"6"}, {L"/docs/p.html#top", L"2"}, {L"/docs/q.html", L"1"}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(count, L"9");
    EXPECT_EQ(anchors, L"2");
}

// The cookies an image sets count for the page that shows it: the classes
// the fetch found stay with the worker's record, whose contents the master
// stores.
TEST_F(Scan, APageTakesTheCookieClassesOfItsImage)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"none", ""},
        {"session", "visit=1; Path=/"},
        {"persistent", "keep=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Path=/"},
    };
    HttpTestServer server;
    std::vector<std::string> pages;
    for (const auto& [name, cookie] : cases) {
        pages.push_back("/" + name + ".html");
        server.handle(pages.back(), [name](const HttpRequest&) { return Page("<img src=\"/" + name + ".gif\">"); });
        server.handle("/" + name + ".gif", [cookie](const HttpRequest&) {
            auto response = HttpResponse::text(200, "GIF89a", "image/gif");
            if (!cookie.empty())
                response.header("Set-Cookie", cookie);
            return response;
        });
    }
    server.handle("/", [&](const HttpRequest&) { return Page(Links(pages)); });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 3)));

    EXPECT_EQ(Final().id, 7);
    std::vector<LONG> classes;
    for (const auto& [name, cookie] : cases) {
        classes.push_back(Field(server.url("/" + name + ".html"), L"policy_class"));
        EXPECT_EQ(classes.back(), Field(server.url("/" + name + ".gif"), L"policy_class")) << name;
    }
    EXPECT_NE(classes[1], classes[0]);
    EXPECT_NE(classes[2], classes[0]);
}

// Busy workers are given their next links ahead (one slow page keeps a
// worker busy while the others run on): still every page is fetched once,
// stored once, and every link gets its target's id.
TEST_F(Scan, LinksQueuedForBusyWorkersAreEachFetchedOnce)
{
    constexpr int kPages = 40;
    HttpTestServer server;
    std::mutex lock;
    std::map<std::string, int> fetches;
    const auto page = [](int n) { return "/p" + std::to_string(n % kPages) + ".html"; };
    server.handle("/*", [&](const HttpRequest& request) {
        {
            std::lock_guard guard(lock);
            if (request.method == "GET")
                ++fetches[request.path];
        }
        if (request.path != "/" && request.path.rfind("/p", 0) != 0)
            return HttpResponse::text(404, "none");
        const int n = request.path == "/" ? 0 : std::stoi(request.path.substr(2));
        auto response = Page(Links({page(n + 1), page(n + 2), page(n + 7), "/missing" + std::to_string(n % 5)}));
        if (n % 9 == 4)
            response.headerDelay = 100ms;
        return response;
    });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 3)));

    EXPECT_EQ(Final().id, 7);
    std::lock_guard guard(lock);
    for (int n = 0; n < kPages; ++n)
        EXPECT_EQ(fetches[page(n)], 1) << page(n);
    // The pages, the start page and five missing ones.
    EXPECT_EQ(static_cast<int>(Store().count()), kPages + 1 + 5);
    for (int n = 0; n < kPages; n += 3) {
        const std::vector<std::wstring> targets = OutboundTargets(server.url(page(n)));
        ASSERT_EQ(targets.size(), 4u) << page(n);
        EXPECT_EQ(targets[0], std::to_wstring(Field(server.url(page(n + 1)), L"resource_id"))) << page(n);
        EXPECT_EQ(targets[3], std::to_wstring(Field(server.url("/missing" + std::to_string(n % 5)), L"resource_id")));
    }
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(Field(server.url("/missing" + std::to_string(n)), L"status"), 0);
    // Every page links a missing one, however its link was settled.
    EXPECT_EQ(Site().pages_with_broken_links, static_cast<unsigned>(kPages + 1));
    for (int n = 0; n < kPages; ++n)
        EXPECT_EQ(Field(server.url(page(n)), L"has_broken_links"), 1) << page(n);
}

// Six workers with two links queued each, and pages that all link the same
// few pages and unchecked external addresses, so that several workers bring
// a new address in at once and its record is being made while others link
// it: every address is stored once under one id, and every row names that id.
TEST_F(Scan, AnAddressManyWorkersFindAtOnceIsStoredOnceUnderOneId)
{
    constexpr int kPages = 60;
    HttpTestServer site;
    HttpTestServer other;
    std::vector<std::string> external;
    for (int n = 0; n < 4; ++n)
        external.push_back(other.url("/x" + std::to_string(n) + ".html"));
    const std::string first = other.url("/first.html");
    std::mutex lock;
    std::map<std::string, int> fetches;
    const auto page = [](int n) { return "/p" + std::to_string(n % kPages) + ".html"; };
    const auto linksOf = [&](int n) {
        return std::vector<std::string>{page(n + 1), "/shared.html", external[n % 4], external[(n + 1) % 4],
                                        page(n + 2), external[(n + 3) % 4], page(n + 5)};
    };
    site.handle("/*", [&](const HttpRequest& request) {
        {
            std::lock_guard guard(lock);
            if (request.method == "GET")
                ++fetches[request.path];
        }
        if (request.path == "/")
            return Page(Links({first, page(0)}));
        if (request.path == "/shared.html")
            return Page("shared");
        if (request.path.rfind("/p", 0) != 0)
            return HttpResponse::text(404, "none");
        return Page(Links(linksOf(std::stoi(request.path.substr(2)))));
    });
    CStartupParms2 settings = Settings(site.url("/"), 6);
    settings.check_external_links = false;
    ASSERT_TRUE(m_engine->start(1, settings));

    EXPECT_EQ(Final().id, 7);
    // The pages, the start page, the shared page and five external addresses.
    EXPECT_EQ(static_cast<int>(Store().count()), kPages + 2 + 5);
    {
        std::lock_guard guard(lock);
        for (int n = 0; n < kPages; ++n)
            EXPECT_EQ(fetches[page(n)], 1) << page(n);
        EXPECT_EQ(fetches["/shared.html"], 1);
    }
    std::set<LONG> ids;
    std::vector<std::string> all = external;
    all.push_back(first);
    all.push_back(site.url("/shared.html"));
    for (int n = 0; n < kPages; ++n)
        all.push_back(site.url(page(n)));
    for (const std::string& url : all)
        EXPECT_TRUE(ids.insert(Field(url, L"resource_id")).second) << url;
    const auto absolute = [&](const std::string& target) {
        return target.rfind("http", 0) == 0 ? target : site.url(target);
    };
    for (int n = 0; n < kPages; ++n) {
        std::vector<std::wstring> expected;
        for (const std::string& target : linksOf(n))
            expected.push_back(std::to_wstring(Field(absolute(target), L"resource_id")));
        EXPECT_EQ(OutboundTargets(site.url(page(n))), expected) << page(n);
    }
}

// Every page links the same addresses none of the pages before linked, so
// the workers parsing them at once each see those keys first: each address
// is one record under one id, the id the rows of every page name, and every
// id given is taken.
TEST_F(Scan, NewAddressesEveryWorkerSeesAtOnceTakeOneIdEach)
{
    for (const WorkerCase& c : {WorkerCase{6, false}, WorkerCase{6, true}, WorkerCase{2, false}}) {
        SCOPED_TRACE(c.name());
        constexpr int kPages = 40;
        constexpr int kShared = 20;
        HttpTestServer site;
        HttpTestServer other;
        other.handle("/*", [](const HttpRequest&) { return Page("there"); });
        std::mutex lock;
        std::map<std::string, int> fetches;
        const auto page = [](int n) { return "/p" + std::to_string(n) + ".html"; };
        const auto shared = [](int n) { return "/s" + std::to_string(n) + ".html"; };
        std::vector<std::string> sharedTargets;
        for (int n = 0; n < kShared; ++n)
            sharedTargets.push_back(n % 5 == 4 ? shared(n) + "#part" : shared(n));
        for (int n = 0; n < 4; ++n)
            sharedTargets.push_back(other.url("/x" + std::to_string(n) + ".html"));
        site.handle("/*", [&](const HttpRequest& request) {
            {
                std::lock_guard guard(lock);
                if (request.method == "GET")
                    ++fetches[request.path];
            }
            if (request.path == "/") {
                std::vector<std::string> pages;
                for (int n = 0; n < kPages; ++n)
                    pages.push_back(page(n));
                return Page(Links(pages));
            }
            if (request.path.rfind("/s", 0) == 0)
                return Page("shared");
            if (request.path.rfind("/p", 0) != 0)
                return HttpResponse::text(404, "none");
            return Page(Links(sharedTargets));
        });
        CStartupParms2 settings = Settings(site.url("/"), c.workers);
        settings.check_external_links = c.checkExternal;
        kirva::testing::LogCapture log;
        ClearEvents();
        ASSERT_TRUE(m_engine->start(1, settings));

        EXPECT_EQ(Final().id, 7);
        EXPECT_EQ(static_cast<int>(Store().count()), 1 + kPages + kShared + 4);
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Ids given when first seen, held at the end of the crawl: 0, 0 unused"));
        std::vector<std::wstring> expected;
        std::set<LONG> ids;
        for (const std::string& target : sharedTargets) {
            const std::string address = target.rfind("http", 0) == 0 ? target : site.url(target.substr(0, target.find('#')));
            const LONG id = Field(address, L"resource_id");
            EXPECT_TRUE(ids.insert(id).second) << address;
            expected.push_back(std::to_wstring(id));
        }
        {
            std::lock_guard guard(lock);
            for (int n = 0; n < kShared; ++n)
                EXPECT_EQ(fetches[shared(n)], 1) << shared(n);
        }
        for (int n = 0; n < kPages; ++n) {
            EXPECT_TRUE(ids.insert(Field(site.url(page(n)), L"resource_id")).second) << page(n);
            EXPECT_EQ(OutboundTargets(site.url(page(n))), expected) << page(n);
        }
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixture::OnEvent, this);
    }
}

// A URL takes an id when first seen, which the crawl holds until the URL's
// record is stored: once stored, the record is found by its key and the id
// goes. Held for every record instead, the ids kept about 290 bytes a URL
// to the crawl's end (86 MB at 100,000 pages).
TEST_F(Scan, IdsGivenWhenFirstSeenAreLetGoAsTheirRecordsAreStored)
{
    for (const WorkerCase& c : {WorkerCase{1, false}, WorkerCase{4, false}, WorkerCase{4, true}}) {
        SCOPED_TRACE(c.name());
        constexpr int kPages = 12;
        HttpTestServer site;
        HttpTestServer other;
        const auto page = [](int n) { return "/p" + std::to_string(n % kPages) + ".html"; };
        other.handle("/*", [](const HttpRequest&) { return Page("there"); });
        site.handle("/*", [&](const HttpRequest& request) {
            if (request.path == "/")
                return Page(Links({page(0), page(1), "/missing.html"}));
            if (request.path.rfind("/p", 0) != 0)
                return HttpResponse::text(404, "none");
            const int n = std::stoi(request.path.substr(2));
            return Page(Links({page(n + 1), page(n + 3), "/missing.html", other.url("/x" + std::to_string(n % 3) + ".html"),
                               other.url("/x" + std::to_string(n % 5) + ".html#part"), "mailto:someone@example.invalid"}));
        });
        CStartupParms2 settings = Settings(site.url("/"), c.workers);
        settings.check_external_links = c.checkExternal;
        kirva::testing::LogCapture log;
        ClearEvents();
        ASSERT_TRUE(m_engine->start(1, settings));

        EXPECT_EQ(Final().id, 7);
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Ids given when first seen, held at the end of the crawl: 0, 0 unused"));
        // The rows took the ids their targets' records have.
        for (int n = 0; n < kPages; ++n) {
            const std::vector<std::wstring> targets = OutboundTargets(site.url(page(n)));
            ASSERT_GE(targets.size(), 4u) << page(n);
            EXPECT_EQ(targets[0], std::to_wstring(Field(site.url(page(n + 1)), L"resource_id"))) << page(n);
            EXPECT_EQ(targets[2], std::to_wstring(Field(site.url("/missing.html"), L"resource_id"))) << page(n);
            EXPECT_EQ(targets[3], std::to_wstring(Field(other.url("/x" + std::to_string(n % 3) + ".html"), L"resource_id")))
                << page(n);
        }
        EXPECT_EQ(Field(site.url("/missing.html"), L"status"), 0);
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixture::OnEvent, this);
    }
}

// A page's links of one key (with and without fragments, to itself, to a
// page stored already, to one not seen yet, to a broken and an external
// address) each leave a row naming the target's id: the rows its worker
// found for them take the ids the master settles.
TEST_F(Scan, EveryRowOfAKeyLinkedManyWaysTakesItsTargetsId)
{
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        constexpr int kPages = 10;
        HttpTestServer site;
        HttpTestServer other;
        const auto page = [](int n) { return "/p" + std::to_string((n + kPages) % kPages) + ".html"; };
        other.handle("/*", [](const HttpRequest&) { return Page("there"); });
        const auto targetsOf = [&](int n) {
            return std::vector<std::string>{page(n + 1) + "#a", page(n + 1), page(n + 1) + "#b", "#top",
                                            page(n - 1) + "#c", "/missing.html#x", "/missing.html",
                                            other.url("/x" + std::to_string(n % 3) + ".html#y"),
                                            other.url("/x" + std::to_string(n % 3) + ".html")};
        };
        site.handle("/*", [&](const HttpRequest& request) {
            if (request.path == "/")
                return Page(Links({page(0)}));
            if (request.path.rfind("/p", 0) != 0)
                return HttpResponse::text(404, "none");
            const int n = std::stoi(request.path.substr(2));
            return Page("<a name=\"top\"></a><a name=\"a\"></a>" + Links(targetsOf(n)));
        });
        ClearEvents();
        ASSERT_TRUE(m_engine->start(1, Settings(site.url("/"), workers)));
        EXPECT_EQ(Final().id, 7);
        for (int n = 0; n < kPages; ++n) {
            std::vector<std::wstring> expected;
            for (const std::string& target : targetsOf(n)) {
                const std::string address =
                    target.rfind("http", 0) == 0 ? target : site.url(target == "#top" ? page(n) : target);
                expected.push_back(std::to_wstring(Field(address.substr(0, address.find('#')), L"resource_id")));
            }
            EXPECT_EQ(OutboundTargets(site.url(page(n))), expected) << page(n);
        }
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixture::OnEvent, this);
    }
}

// Anchors and broken links settled long after their targets left the cache:
// the late page is parsed when the pages it links were written to the file
// (many more pages than cache slots came between). Its links to itself are
// settled before it is stored.
TEST_F(Scan, AnchorsOfPagesStoredLongBeforeTheLinkingPageAreTested)
{
    constexpr int kPages = 45;
    HttpTestServer server;
    server.handle("/*", [&](const HttpRequest& request) {
        const std::string& path = request.path;
        if (path == "/") {
            std::vector<std::string> targets{"/deep1.html", "/gone.html"};
            for (int n = 0; n < kPages; ++n)
                targets.push_back("/p" + std::to_string(n) + ".html");
            return Page(Links(targets));
        }
        if (path == "/deep1.html")
            return Page(Links({"/deep2.html"}));
        if (path == "/deep2.html")
            return Page(Links({"/late.html"}));
        if (path == "/late.html")
            return Page("<a name=\"here\">here</a>" + Links({"/p1.html#a", "/p2.html#missing", "/p3.html#A",
                                                               "#here", "#nothere", "/gone.html", "/late.html"}));
        if (path.rfind("/p", 0) == 0)
            return Page("<a name=\"a\">a</a>");
        return HttpResponse::text(404, "none");
    });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 1)));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Site().broken_anchors, 2u);
    EXPECT_EQ(Site().pages_with_broken_anchors, 1u);
    EXPECT_EQ(Site().pages_with_broken_links, 2u);  // the start page and the late page
    EXPECT_EQ(Field(server.url("/late.html"), L"has_broken_links"), 1);
    const LONG late = Field(server.url("/late.html"), L"resource_id");
    const LONG p2 = Field(server.url("/p2.html"), L"resource_id");
    // Both broken anchors are the late page's: the other page's and its own.
    std::vector<std::pair<LONG, std::wstring>> broken;
    {
        const auto uri = createURIObject(kirva::AnsiToWide(server.url("/late.html")), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        ASSERT_TRUE(Store().getIndexEntryByUri(uri->key(), entry));
        ASSERT_TRUE(Store().findById(entry.m_nResourceId, record));
        CXTreeNode* list = nullptr;
        if (record->getTree().findFirstElement(L"br_anchors", list))
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                broken.emplace_back(row->firstChild()->asLong(), row->firstChild()->nextSibling()->text());
        Store().releaseCaddy(record);
    }
    std::sort(broken.begin(), broken.end());
    auto expected = std::vector<std::pair<LONG, std::wstring>>{{p2, L"missing"}, {late, L"nothere"}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(broken, expected);
    // Every row of the late page has its target's id, its own rows too.
    const std::wstring own = std::to_wstring(late);
    const std::vector<std::wstring> targets = OutboundTargets(server.url("/late.html"));
    EXPECT_EQ(std::count(targets.begin(), targets.end(), own), 3) << targets.size();
    for (const std::wstring& target : targets)
        EXPECT_TRUE(IsResourceIdText(target)) << kirva::WideToUtf8(target);
}

// An external link is fetched only when the settings check external links.
// Either way each external address is stored once, with the event of a link
// done, and the pages' rows take its id; unchecked, a host's first link asks
// for the host's privacy-policy reference and its later ones are settled
// without a worker.
TEST_F(Scan, ExternalLinksAreStoredOnceWhetherOrNotTheyAreChecked)
{
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        HttpTestServer site;
        HttpTestServer other;
        other.handle("/there.html", [](const HttpRequest&) { return Page("there"); });
        other.handle("/far*", [](const HttpRequest&) { return Page("far"); });
        const std::string there = other.url("/there.html");
        const std::string gone = other.url("/gone.html");
        const std::vector<std::string> far = {other.url("/far1.html"), other.url("/far2.html")};
        site.handle("/", [&](const HttpRequest&) { return Page(Links({"/a.html", there, gone})); });
        // Slow, so that the start page's external links are done before its own come up.
        site.handle("/a.html", [&](const HttpRequest&) {
            auto response = Page(Links({far[0], there, far[1]}));
            response.headerDelay = 200ms;
            return response;
        });
        CStartupParms2 settings = Settings(site.url("/"), 1);
        settings.check_external_links = checked;
        ClearEvents();
        ASSERT_TRUE(m_engine->start(1, settings));

        EXPECT_EQ(Final().id, 7);
        EXPECT_EQ(Store().count(), 6u);
        // "16,URL,thread" once for each external address; the thread of the
        // start page's is the worker's.
        std::map<std::string, std::vector<std::wstring>> done;
        for (const Event& e : Events())
            for (const std::string& url : {site.url("/"), there, gone, far[0], far[1]})
                if (e.id == 25 && e.text.starts_with(L"16," + kirva::AnsiToWide(url) + L","))
                    done[url].push_back(e.text.substr(e.text.rfind(L',') + 1));
        ASSERT_EQ(done[site.url("/")].size(), 1u);
        const std::wstring worker = done[site.url("/")][0];
        for (const std::string& url : {there, gone, far[0], far[1]}) {
            EXPECT_EQ(Field(url, L"location"), 1) << url;
            ASSERT_EQ(done[url].size(), 1u) << url;
        }
        // The host's first link went to the worker; the links that came up
        // after it was done did not, unless they were fetched.
        EXPECT_EQ(done[there][0], worker);
        for (const std::string& url : far)
            EXPECT_EQ(done[url][0] == worker, checked) << url;
        const LONG unchecked = Field(there, L"status");
        EXPECT_EQ(Field(gone, L"status"), checked ? 0 : unchecked);
        EXPECT_EQ(Field(far[0], L"status"), checked ? 1 : unchecked);
        EXPECT_EQ(Field(far[1], L"status"), checked ? 1 : unchecked);
        // Unchecked, the host is only asked for its privacy-policy reference.
        std::vector<std::string> paths;
        for (const HttpRequest& request : other.requests())
            paths.push_back(request.path);
        for (const std::string& url : {there, gone, far[0], far[1]})
            EXPECT_EQ(std::count(paths.begin(), paths.end(), url.substr(url.rfind('/'))) > 0, checked) << url;
        if (!checked) {
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "/w3c/p3p.xml"), static_cast<long>(paths.size()));
        }
        EXPECT_EQ(Field(site.url("/"), L"has_broken_links"), checked ? 1 : 0);
        EXPECT_EQ(Site().pages_with_broken_links, checked ? 1u : 0u);
        const std::vector<std::wstring> expected = {std::to_wstring(Field(far[0], L"resource_id")),
                                                    std::to_wstring(Field(there, L"resource_id")),
                                                    std::to_wstring(Field(far[1], L"resource_id"))};
        EXPECT_EQ(OutboundTargets(site.url("/a.html")), expected);
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixture::OnEvent, this);
    }
}

// Unchecked external links of three hosts, each linked from many pages: the
// host with a privacy-policy reference file, the one without (404) and the
// one that refuses connections are each asked for it once. Every link is
// stored once with the status of an unchecked link, and each record of the
// first host gets the policy its path has, whichever link of the host came
// first (here one that the policy does not cover).
TEST_F(Scan, ExternalHostsLinkedManyTimesAreAskedForTheirReferenceOnce)
{
    const std::string ns = "http://www.w3.org/2002/01/P3Pv1";
    HttpTestServer site;
    HttpTestServer covered;
    HttpTestServer missing;
    std::string refusing;
    {
        HttpTestServer closed;
        refusing = closed.url("");
    }
    covered.handle("/w3c/p3p.xml", [&](const HttpRequest&) {
        return HttpResponse::text(200,
                                  "<META xmlns=\"" + ns + "\"><POLICY-REFERENCES><POLICY-REF about=\"/w3c/policy.xml#p1\">"
                                  "<INCLUDE>/*</INCLUDE><EXCLUDE>/private/*</EXCLUDE></POLICY-REF></POLICY-REFERENCES></META>",
                                  "text/xml");
    });
    covered.handle("/w3c/policy.xml", [&](const HttpRequest&) {
        return HttpResponse::text(200, "<POLICIES xmlns=\"" + ns + "\"><POLICY name=\"p1\"/></POLICIES>", "text/xml");
    });
    constexpr int kPages = 8;
    std::vector<std::string> pages;
    std::vector<std::string> external;
    for (int n = 0; n < kPages; ++n) {
        const std::string page = "/p" + std::to_string(n) + ".html";
        const std::string id = std::to_string(n) + ".html";
        const std::vector<std::string> links = {covered.url("/private/x" + id), covered.url("/pub/y" + id),
                                                missing.url("/m" + id), refusing + "/r" + id};
        // Slow, so that the start page's external link is done before theirs come up.
        site.handle(page, [links](const HttpRequest&) {
            auto response = Page(Links(links));
            response.headerDelay = 100ms;
            return response;
        });
        pages.push_back(page);
        external.insert(external.end(), links.begin(), links.end());
    }
    external.push_back(covered.url("/private/first.html"));
    site.handle("/", [&](const HttpRequest&) {
        std::vector<std::string> links = {external.back()};
        links.insert(links.end(), pages.begin(), pages.end());
        return Page(Links(links));
    });
    CStartupParms2 settings = Settings(site.url("/"), 2);
    settings.check_external_links = false;
    kirva::testing::LogCapture log;
    ASSERT_TRUE(m_engine->start(1, settings));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Store().count(), 1u + kPages + external.size());
    const LONG unchecked = Field(external[0], L"status");
    LONG policy = -1;
    for (const std::string& url : external) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Field(url, L"status"), unchecked);
        if (url.find("/pub/") != std::string::npos) {
            EXPECT_GT(Field(url, L"policy_id"), 0);
            EXPECT_GT(Field(url, L"prf_id"), 0);
            if (policy < 0)
                policy = Field(url, L"policy_id");
            EXPECT_EQ(Field(url, L"policy_id"), policy);
        } else {
            EXPECT_LE(Field(url, L"policy_id"), 0);
        }
    }
    std::vector<std::string> paths;
    for (const HttpRequest& request : covered.requests())
        paths.push_back(request.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/w3c/p3p.xml", "/w3c/policy.xml"}));
    // One fetch of a 404 makes up to three attempts.
    EXPECT_LE(missing.requestCount(), 3u);
    for (const HttpRequest& request : missing.requests())
        EXPECT_EQ(request.path, "/w3c/p3p.xml");
    for (const std::string& host : {missing.url(""), refusing}) {
        const CStdStr failed = L"Failed to load/parse Policy Reference File: " + kirva::AnsiToWide(host) + L"/w3c/p3p.xml";
        const auto records = log.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.text == failed; }), 1)
            << host;
    }
}

// The last page of a site links thousands of unchecked external addresses
// of a host whose reference is known by then: their records are made off the
// master thread, and the scan ends only once every one is stored, whether or
// not the scan can be resumed.
TEST_F(Scan, UncheckedExternalLinksOfTheLastPageAreAllStoredBeforeTheEnd)
{
    constexpr int kLinks = 3000;
    for (const bool resumable : {false, true}) {
        SCOPED_TRACE(resumable ? "resumable" : "not resumable");
        HttpTestServer site;
        HttpTestServer other;
        std::vector<std::string> external;
        for (int n = 0; n < kLinks; ++n)
            external.push_back(other.url("/x" + std::to_string(n) + ".html"));
        const std::string first = other.url("/first.html");
        site.handle("/", [&](const HttpRequest&) { return Page(Links({first, "/last.html"})); });
        // Slow, so that the host's first link is done before these come up.
        site.handle("/last.html", [&](const HttpRequest&) {
            auto response = Page(Links(external));
            response.headerDelay = 200ms;
            return response;
        });
        CStartupParms2 settings = Settings(site.url("/"), 2);
        settings.check_external_links = false;
        if (resumable)
            settings.crash_file = kirva::AnsiToWide(m_home.path() + "/crash.xkvt");
        ClearEvents();
        ASSERT_TRUE(m_engine->start(1, settings));

        EXPECT_EQ(Final().id, 7);
        EXPECT_EQ(Store().count(), 3u + kLinks);
        const LONG unchecked = Field(first, L"status");
        std::size_t done = 0;
        for (const Event& e : Events())
            done += e.id == 25 && e.text.starts_with(L"16,") ? 1 : 0;
        EXPECT_EQ(done, 3u + kLinks);
        for (const std::string& url : external)
            ASSERT_EQ(Field(url, L"status"), unchecked) << url;
        const std::vector<std::wstring> targets = OutboundTargets(site.url("/last.html"));
        ASSERT_EQ(targets.size(), static_cast<std::size_t>(kLinks));
        for (const std::wstring& target : targets)
            ASSERT_TRUE(IsResourceIdText(target)) << kirva::WideToUtf8(target);
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixture::OnEvent, this);
    }
}

// One worker; the start page links its pages and, last, an external host
// whose privacy-policy reference is not known yet. That link goes ahead of
// the pages, so that by the time each page is stored the host is known and
// the master settles the page's unchecked links to it (one of them twice,
// one shared by every page) without the worker: each is stored once and
// every row takes its id.
TEST_F(Scan, AnUnknownHostsFirstLinkGoesAheadAndItsLaterLinksAreSettledWithThePages)
{
    constexpr int kPages = 4;
    HttpTestServer site;
    HttpTestServer other;
    const std::string shared = other.url("/shared.html");
    std::vector<std::string> pages;
    std::vector<std::string> external;
    for (int n = 0; n < kPages; ++n) {
        const std::string page = "/p" + std::to_string(n) + ".html";
        const std::string own = other.url("/x" + std::to_string(n) + ".html");
        site.handle(page, [own, shared](const HttpRequest&) {
            auto response = Page(Links({own, shared, own + "#part"}));
            response.headerDelay = 50ms;
            return response;
        });
        pages.push_back(page);
        external.push_back(own);
    }
    const std::string first = other.url("/first.html");
    site.handle("/", [&](const HttpRequest&) {
        std::vector<std::string> links = pages;
        links.push_back(first);
        return Page(Links(links));
    });
    CStartupParms2 settings = Settings(site.url("/"), 1);
    settings.check_external_links = false;
    ASSERT_TRUE(m_engine->start(1, settings));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Store().count(), 1u + kPages + 1u + kPages + 1u);
    // "16,URL,thread" once for each address; the start page's names the worker.
    std::map<std::string, std::vector<std::wstring>> done;
    for (const Event& e : Events())
        if (e.id == 25 && e.text.starts_with(L"16,")) {
            const std::wstring url = e.text.substr(3, e.text.rfind(L',') - 3);
            done[kirva::WideToUtf8(url)].push_back(e.text.substr(e.text.rfind(L',') + 1));
        }
    ASSERT_EQ(done[site.url("/")].size(), 1u);
    const std::wstring worker = done[site.url("/")][0];
    ASSERT_EQ(done[first].size(), 1u);
    EXPECT_EQ(done[first][0], worker);
    external.push_back(shared);
    for (const std::string& url : external) {
        SCOPED_TRACE(url);
        ASSERT_EQ(done[url].size(), 1u);
        EXPECT_NE(done[url][0], worker);
    }
    for (int n = 0; n < kPages; ++n) {
        const std::wstring own = std::to_wstring(Field(external[n], L"resource_id"));
        const std::wstring all = std::to_wstring(Field(shared, L"resource_id"));
        EXPECT_EQ(OutboundTargets(site.url(pages[n])), (std::vector<std::wstring>{own, all, own})) << pages[n];
    }
}

// Pages whose link to a missing page is settled long after they left the
// store's cache (the missing page is fetched after all of them): each is
// flagged and counted once, its stored record has the flag, and its row
// takes the missing page's id.
TEST_F(Scan, PagesOutOfTheCacheAreFlaggedWithTheirBrokenLinks)
{
    constexpr int kPages = 70;
    HttpTestServer server;
    std::vector<std::string> pages;
    for (int n = 0; n < kPages; ++n)
        pages.push_back("/p" + std::to_string(n) + ".html");
    server.handle("/", [&](const HttpRequest&) { return Page(Links(pages)); });
    server.handle("/p*", [](const HttpRequest&) { return Page(Links({"/gone.html", "/gone.html#part"})); });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 3)));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Field(server.url("/gone.html"), L"status"), 0);
    EXPECT_EQ(Site().pages_with_broken_links, static_cast<unsigned>(kPages));
    const std::wstring gone = std::to_wstring(Field(server.url("/gone.html"), L"resource_id"));
    for (const std::string& page : pages) {
        EXPECT_EQ(Field(server.url(page), L"has_broken_links"), 1) << page;
        EXPECT_EQ(OutboundTargets(server.url(page)), (std::vector<std::wstring>{gone, gone})) << page;
    }
    EXPECT_EQ(Field(server.url("/"), L"has_broken_links"), 0);
}

// Pages whose own missing child is fetched long after they left the store's
// cache: a page that only learns the flag is flagged later instead of read
// back, one with a redirection is read back for its target's id; either way
// each is flagged and counted once, its rows and redirection take the
// child's id and its kept-body choice stays none.
TEST_F(Scan, ParentsOutOfTheCacheLearnOfTheirBrokenChildren)
{
    constexpr int kPages = 60;
    constexpr int kHops = 10;
    const auto name = [](const char* stem, int n) { return "/" + std::string(stem) + std::to_string(n) + ".html"; };
    HttpTestServer server;
    std::vector<std::string> parents;
    for (int n = 0; n < kPages; ++n)
        parents.push_back(name("page", n));
    for (int n = 0; n < kHops; ++n)
        parents.push_back(name("hop", n));
    server.handle("/", [&](const HttpRequest&) { return Page(Links(parents)); });
    server.handle("/page*", [&](const HttpRequest& request) {
        const int n = std::stoi(request.path.substr(5));
        return Page(Links({name("gone", n), name("gone", n) + "#part"}));
    });
    server.handle("/hop*", [&](const HttpRequest& request) {
        return HttpResponse::redirect(302, name("lost", std::stoi(request.path.substr(4))));
    });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 3)));

    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(Site().pages_with_broken_links, static_cast<unsigned>(kPages + kHops));
    EXPECT_EQ(Field(server.url("/"), L"has_broken_links"), 0);
    for (int n = 0; n < kPages; ++n) {
        const std::string page = name("page", n);
        const std::wstring gone = std::to_wstring(Field(server.url(name("gone", n)), L"resource_id"));
        EXPECT_EQ(Field(server.url(name("gone", n)), L"status"), 0) << page;
        EXPECT_EQ(Field(server.url(page), L"has_broken_links"), 1) << page;
        EXPECT_EQ(Field(server.url(page), L"keep_buffer"), 0) << page;
        EXPECT_EQ(OutboundTargets(server.url(page)), (std::vector<std::wstring>{gone, gone})) << page;
    }
    for (int n = 0; n < kHops; ++n) {
        const std::string hop = name("hop", n);
        EXPECT_EQ(Field(server.url(name("lost", n)), L"status"), 0) << hop;
        EXPECT_EQ(Field(server.url(hop), L"has_broken_links"), 1) << hop;
        EXPECT_EQ(Field(server.url(hop), L"redirected_to"), Field(server.url(name("lost", n)), L"resource_id")) << hop;
    }
}

TEST_F(Scan, TheResourceLimitEndsTheScanAsCompleted)
{
    SetLimit(3);
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/1.html", "/2.html", "/3.html", "/4.html", "/5.html", "/6.html"})); });
    server.handle("/*", [](const HttpRequest&) { return Page(Links({"/7.html", "/8.html"})); });
    // Re-created after the limit is written: the controller reads it once.
    m_engine = std::make_unique<CScanEngine>();
    m_engine->setCallback(&ScanFixture::OnEvent, this);
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 1)));

    EXPECT_EQ(Final(), (Event{7, L"Maximum number of resources reached."}));
    EXPECT_GE(Store().count(), 3u);
    EXPECT_LT(Store().count(), 9u);
}

// A page whose body never ends and one that trickles: with short web
// time-outs (the web access opened before the scan keeps its own) both fail
// as time-outs, the workers come free and the scan ends normally.
TEST_F(Scan, EndlessAndTricklingBodiesTimeOutAndTheScanEnds)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return Page(Links({"/stream.html", "/trickle.html", "/a.html"})); });
    server.handle("/a.html", [](const HttpRequest&) { return Page("a"); });
    server.handle("/stream.html", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Chunked, std::string(16, 's'), 100ms);
    });
    server.handle("/trickle.html", [](const HttpRequest&) {
        return EndlessResponse(HttpResponse::Framing::Length, "t", 200ms, std::size_t(10000000000ull));
    });
    ASSERT_TRUE(CWebIO::init(CWebIOSettings{}, 1000, 1000, 1000, 1));
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"))));

    // The guard only keeps a hang from blocking the run.
    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));
    for (const char* path : {"/stream.html", "/trickle.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Field(server.url(path), L"status"), 0);
        EXPECT_EQ(LastRequest(server.url(path)), (RequestRow{200, 12002, L"The request has timed out."}));
    }
    EXPECT_EQ(Field(server.url("/a.html"), L"status"), 1);
    EXPECT_EQ(Field(server.url("/"), L"has_broken_links"), 1);
}

class ScanControl : public ScanFixture
{
protected:
    // A site whose pages answer slowly, so the scan is still under way.
    void SetUp() override
    {
        ScanFixture::SetUp();
        m_server.handle("/", [](const HttpRequest&) { return Page(Links({"/1.html", "/2.html", "/3.html", "/4.html"})); });
        m_server.handle("/*", [this](const HttpRequest&) {
            auto response = Page(Links({"/a" + std::to_string(++m_pages) + ".html"}));
            response.headerDelay = 100ms;
            return response;
        });
    }
    HttpTestServer m_server;
    std::atomic<int> m_pages{0};
};

TEST_F(ScanControl, AStartDuringARunIsRefused)
{
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    ASSERT_TRUE(WaitForEvent(2));
    EXPECT_FALSE(m_engine->start(2, Settings(m_server.url("/"))));
    m_engine->stop(-1);
    EXPECT_EQ(Final(), (Event{4, L"Scan has been stopped."}));
}

TEST_F(ScanControl, StopEndsTheScanStopped)
{
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    ASSERT_TRUE(WaitFor([](const Event& e) { return e.id == 26; }));
    m_engine->stop(-1);
    EXPECT_EQ(Final(), (Event{4, L"Scan has been stopped."}));
    EXPECT_EQ(m_engine->getState(), CMasterControler::kStopped);
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 3 && e.text == L"Scan is stopping."; }, 1s));
    // A stopped scan can be started again, with cleared counters.
    ClearEvents();
    ASSERT_TRUE(m_engine->start(2, Settings(m_server.url("/"))));
    ASSERT_TRUE(WaitForEvent(2));
    m_engine->stop(-1);
    EXPECT_EQ(Final().id, 4);
}

TEST_F(ScanControl, PauseAndResume)
{
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    ASSERT_TRUE(WaitFor([](const Event& e) { return e.id == 26; }));
    m_engine->pause();
    ASSERT_TRUE(WaitForEvent(6));
    EXPECT_EQ(m_engine->getState(), CMasterControler::kPaused);
    const int pages = m_pages.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_pages.load(), pages);  // nothing is fetched while paused
    ClearEvents();
    m_engine->resume();
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 2 && e.text == L"Starting scan"; }));
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 26; }));
    m_engine->stop(-1);
    EXPECT_EQ(Final().id, 4);
}

TEST_F(ScanControl, AStopWhilePausingIsNotLost)
{
    ASSERT_TRUE(m_engine->start(1, Settings(m_server.url("/"))));
    ASSERT_TRUE(WaitFor([](const Event& e) { return e.id == 26; }));
    m_engine->pause();
    m_engine->stop(-1);
    EXPECT_EQ(Final(), (Event{4, L"Scan has been stopped."}));
}

TEST_F(Scan, AFreshScanDeletesAnOldSiteMapButNoOtherFile)
{
    std::filesystem::create_directory(m_home.path() + "/site");
    WriteFile("site/index.html", "<html><body>one page</body></html>");
    CStartupParms2 settings = Settings(FileUrl("site/index.html"));
    ASSERT_TRUE(m_engine->start(1, settings));
    ASSERT_EQ(Final().id, 7);
    ASSERT_EQ(Store().count(), 1u);

    // The same site map again: the old records are gone.
    ClearEvents();
    WriteFile("site/index.html", "<html><body><a href=\"two.html\">two</a></body></html>");
    WriteFile("site/two.html", "<html><body>two</body></html>");
    ASSERT_TRUE(m_engine->start(2, settings));
    ASSERT_EQ(Final().id, 7);
    std::vector<LONG> ids;
    Store().beginEnumeration();
    for (CDataCaddy record; Store().enumNext(record);)
        ids.push_back(record.getResourceId());
    EXPECT_EQ(ids, (std::vector<LONG>{1, 2}));

    // A file that is not a site map is never deleted; the scan cannot use it.
    WriteFile("notes.txt", "keep me");
    settings.site_map = kirva::AnsiToWide(m_home.path() + "/notes.txt");
    EXPECT_FALSE(m_engine->start(3, settings));
    std::ifstream kept(m_home.path() + "/notes.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

// A rule base carried by the scan's settings, as the sheet stores it: rule 6
// whose test 15 looks for `regex` (the sheet's escapes), under one scope with
// the pattern "/OBJECTS/.*". Both carry the flag word 0x2107 (8455): the
// scope's pattern is a regular expression and the test ignores case.
CStartupParms2 RuleSettings(CStartupParms2 parameters, const std::wstring& regex)
{
    parameters.extended_settings.parse(
        L"<extended_settings><display_sentrels>true</display_sentrels>"
        L"<plugin_settings><plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\"><processing_settings>"
        L"<source>startup_parameters</source></processing_settings></plugin></plugin_settings>"
        L"<sentrels_prefs nextRuleID=\"7\" nextTestID=\"16\"><sentrels>"
        L"<sentrel v=\"1\"><sentrel_id>6</sentrel_id><sentrel_severity>1</sentrel_severity>"
        L"<sentrel_name>No applets</sentrel_name><sentrel_description/><sentrel_statement>15</sentrel_statement>"
        L"<sentrel_category>Objects</sentrel_category><sentrel_siteruleresourceid/></sentrel></sentrels>"
        L"<sentrel_tests><sentrel_test><sentrelt_id>15</sentrelt_id><sentrelt_description>Absence of applets"
        L"</sentrelt_description><sentrelt_regex count=\"1\" op=\"0\" flags=\"8455\">" +
        regex + L"</sentrelt_regex></sentrel_test></sentrel_tests></sentrels_prefs></extended_settings>");
    SentrelScope scope;
    scope.matchPair().setAttribute(L"path", L"/OBJECTS/.*");
    scope.matchPair().setAttribute(L"type", L"1");
    scope.matchPair().setAttribute(L"flags", L"8455");
    scope.m_refs.push_back({6, L"No applets"});
    parameters.Sentrels = {scope};
    return parameters;
}

using FailedRules = std::vector<std::pair<std::wstring, std::wstring>>;

// The rule and test ids a stored page failed.
FailedRules FailedRulesOf(CDataStore& store, const std::string& url)
{
    FailedRules rows;
    const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
    ResourceIndexEntry entry;
    CDataCaddy* record = nullptr;
    if (!uri || !store.getIndexEntryByUri(uri->key(), entry) || !store.findById(entry.m_nResourceId, record))
        return rows;
    if (CXTreeNode* list = record->getTree().findFirst(L"failed_Sentrels"))
        for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
            rows.emplace_back(CXTree::findChild(row, L"sentrelid")->text(),
                              CXTree::findChild(row, L"sentreltestid")->text());
    store.releaseCaddy(record);
    return rows;
}

constexpr const wchar_t* kAppletRegex = L"&lt;\\s*applet[^&lt;]*&gt;";

// Pages under the scope that hold an applet, in any case, fail the rule;
// others are not looked at.
TEST_F(Scan, StoredFlagWordsOfARuleAndItsScopeMatchWithoutRegardToCase)
{
    HttpTestServer server;
    server.handle("/*", [&](const HttpRequest& request) {
        if (request.path == "/")
            return Page(Links({"/objects/a.html", "/objects/b.html", "/other/c.html"}));
        if (request.path == "/objects/a.html" || request.path == "/other/c.html")
            return Page("<APPLET code=x></APPLET>");
        return Page("<p>no applet here</p>");
    });
    ASSERT_TRUE(m_engine->start(1, RuleSettings(Settings(server.url("/"), 2), kAppletRegex)));
    EXPECT_EQ(Final().id, 7);
    EXPECT_EQ(FailedRulesOf(Store(), server.url("/objects/a.html")), (FailedRules{{L"6", L"15"}}));
    EXPECT_EQ(FailedRulesOf(Store(), server.url("/objects/b.html")), FailedRules{});
    EXPECT_EQ(FailedRulesOf(Store(), server.url("/other/c.html")), FailedRules{});  // outside the scope
}

// The engine's process runs one scan after another (the scan server's
// queue): each scan checks its pages against its own rules, not against the
// rule base the last scan loaded.
TEST_F(Scan, EachScanOfTheProcessChecksItsPagesAgainstItsOwnRules)
{
    HttpTestServer server;
    server.handle("/*", [&](const HttpRequest& request) {
        if (request.path == "/")
            return Page(Links({"/objects/applet.html", "/objects/frame.html"}));
        if (request.path == "/objects/applet.html")
            return Page("<applet code=x></applet>");
        return Page("<iframe src=\"about:blank\"></iframe>");
    });
    const std::string applet = server.url("/objects/applet.html");
    const std::string frame = server.url("/objects/frame.html");
    ASSERT_TRUE(m_engine->start(1, RuleSettings(Settings(server.url("/"), 2), kAppletRegex)));
    ASSERT_EQ(Final().id, 7);
    EXPECT_EQ(FailedRulesOf(Store(), applet), (FailedRules{{L"6", L"15"}}));
    EXPECT_EQ(FailedRulesOf(Store(), frame), FailedRules{});

    ClearEvents();
    ASSERT_TRUE(m_engine->start(2, RuleSettings(Settings(server.url("/"), 2), L"&lt;\\s*iframe[^&lt;]*&gt;")));
    ASSERT_EQ(Final().id, 7);
    EXPECT_EQ(FailedRulesOf(Store(), applet), FailedRules{});
    EXPECT_EQ(FailedRulesOf(Store(), frame), (FailedRules{{L"6", L"15"}}));
}

// A client whose callback is slow (here held until the scan is over) does
// not hold the scan up: the engine's threads ask whether each progress event
// is wanted without waiting for the callback that runs, and every event
// still reaches the client once it lets go.
TEST_F(Scan, AClientsHeldCallbackDoesNotHoldUpTheScan)
{
    HttpTestServer server;
    std::vector<std::string> pages;
    for (int n = 0; n < 20; ++n)
        pages.push_back("/p" + std::to_string(n) + ".html");
    server.handle("/", [&](const HttpRequest&) { return Page(Links(pages)); });
    for (const std::string& page : pages)
        server.handle(page, [](const HttpRequest&) { return Page(Links({"/", "/missing.html"})); });
    struct Held
    {
        CScanEngine* engine;
        void* fixture;
        std::atomic<bool> first{true};
        std::atomic<bool> endedWhileHeld{false};
    } held{m_engine.get(), static_cast<ScanFixture*>(this)};
    const auto onEvent = [](int id, const CStdStr& text, void* context) {
        auto& self = *static_cast<Held*>(context);
        if (self.first.exchange(false)) {
            // The first event is held until the scan ends, ten seconds at most.
            for (int wait = 0; wait < 1000 && self.engine->getState() != CMasterControler::kCompleted; ++wait)
                std::this_thread::sleep_for(10ms);
            self.endedWhileHeld = self.engine->getState() == CMasterControler::kCompleted;
        }
        OnEvent(id, text, self.fixture);
    };
    // Every event is wanted, the progress of each link and record among them.
    m_engine->setCallback(onEvent, &held, [](int, void*) { return true; });
    ASSERT_TRUE(m_engine->start(1, Settings(server.url("/"), 3)));

    EXPECT_EQ(Final().id, 7);
    EXPECT_TRUE(held.endedWhileHeld);
    EXPECT_EQ(Field(server.url("/missing.html"), L"status"), 0);
    // The end walk's progress: one event a record, the last at 100%.
    const auto ids = EventIds();
    EXPECT_GE(std::count(ids.begin(), ids.end(), 28), 22);
    EXPECT_TRUE(WaitFor([](const Event& e) { return e.id == 28 && e.text.find(L"100% complete") != std::wstring::npos; }));
    m_engine = std::make_unique<CScanEngine>();
    m_engine->setCallback(&ScanFixture::OnEvent, this);
}
