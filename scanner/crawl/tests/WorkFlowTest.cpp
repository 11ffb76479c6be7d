// The workflow worker on its own thread: links handed over through "go",
// taken through exclusion, fetch, duplicate test, P3P and a stand-in parser
// chain, and handed back through "done".
#include "scanner/crawl/WorkFlow.h"

#include "common/cookie/CookieManager.h"
#include "common/crypt/MD5.h"
#include "common/db/ComponentPrefs.h"
#include "common/runtime/Registry.h"
#include "common/runtime/kirvathreads.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/WebIO.h"
#include "p3p/SysP3P.h"
#include "parser/chain/BuiltInParsers.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStore.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>

namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using kirva::testing::LogCapture;

constexpr DWORD kDoneWaitMs = 20000;

// What the stand-in HTML parser does with each page it is given.
using ParserAction = std::function<void(CDataCaddy& record, const std::string& text)>;
ParserAction& Action()
{
    static ParserAction action;
    return action;
}

class CStandInHtmlParser final : public parser::CDataParser
{
public:
    using CDataParser::CDataParser;
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*) override
    {
        const CDynBinBuffer* raw = buffer->content(kRawForm);
        const std::string text = raw && raw->size() ? std::string(raw->data(), raw->data() + raw->size()) : "";
        if (Action())
            Action()(dynamic_cast<CDataCaddy&>(*record), text);
        return parser::kProcessed;
    }
    static parser::CDataParser* create(parser::IJobManagement* jobs) { return new CStandInHtmlParser(jobs); }
    static const wchar_t* guid() { return parser::kHtmlParserGuid; }
};

// Every href="..." of the page becomes an outbound link.
void ExtractLinks(CDataCaddy& record, const std::string& text)
{
    static const std::regex href("href=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), href), end; it != end; ++it) {
        CStdStr link = kirva::AnsiToWide((*it)[1].str());
        record.resolveLinkAndInsert(link, CStdStr(), false, 0, 0, 0, nullptr, L"A HREF", L"stand-in");
    }
}

CStdStr Field(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    EXPECT_TRUE(record.getField(name, &text, kFieldString)) << kirva::WideToUtf8(name);
    return text;
}

LONG Number(CDataCaddy& record, const wchar_t* name)
{
    LONG value = 0;
    EXPECT_TRUE(record.getField(name, &value, kFieldLong)) << kirva::WideToUtf8(name);
    return value;
}

class WorkFlowTest : public ::testing::Test
{
protected:
    WorkFlowTest()
    {
        CKirvaRunTime::StartRuntime(L"KirvaWorkflowTest", L"server");
        kvtprefs::setNoDatabase();
        parser::CDataProcessor::resetProcessState();
        parser::setBuiltInParser({CStandInHtmlParser::create, nullptr, CStandInHtmlParser::guid, nullptr});
        Action() = nullptr;
        CWebIO::closeAllConnections();
        CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
        CWebIO::setCookieJar(nullptr);
        TCookieManager::getInstance().clear();
        P3P::CSysP3P::resetCaches();

        m_parameters.start_URI = kirva::AnsiToWide(m_server.url("/index.html"));
        m_parameters.resolveStartLocation();
        m_parameters.check_external_links = false;
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        CExclusionEvaluator::setStartupParameters(&m_parameters);
        CWebIOSettings settings;
        settings.resolve_listed_only = true;
        CWebIO::init(settings, 1000, 1000, 1000, 1);
    }
    ~WorkFlowTest() override
    {
        CHttpUri::enableSessionHandling(false);
        CExclusionEvaluator::setStartupParameters(nullptr);
        CWebIO::closeAllConnections();
        TCookieManager::getInstance().clear();
        parser::CDataProcessor::clearCache();
        parser::CDataProcessor::resetProcessState();
        parser::resetBuiltInParsers();
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        CKirvaRunTime::StopRuntime();
    }

    static void onEvent(int id, const wchar_t* text, void* context)
    {
        auto* self = static_cast<WorkFlowTest*>(context);
        std::lock_guard guard(self->m_eventLock);
        if (id == kWorkflowProgressEvent)
            self->m_events.push_back(text);
        if (self->m_throwInEvent)
            self->m_throwInEvent();
    }
    std::vector<std::wstring> events()
    {
        std::lock_guard guard(m_eventLock);
        return m_events;
    }

    std::unique_ptr<WorkFlow> makeWorker(CDataStore* store = nullptr)
    {
        return std::make_unique<WorkFlow>(&m_parameters, store, nullptr, &WorkFlowTest::onEvent, this, &m_outOfMemory);
    }

    LinkProperty link(const std::string& path, LONG outboundType = CDataCaddy::kOutInternal, LONG parent = 1)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(kirva::AnsiToWide(m_server.url(path)), {}, true, false, 0);
        link.m_nOutboundType = outboundType;
        link.m_nRequestType = CDataCaddy::kGet;
        link.m_nParentId = parent;
        return link;
    }

    // Hands the link over as the master thread does and waits for "done".
    bool run(WorkFlow& worker, const LinkProperty& link, LONG resourceId = 2)
    {
        worker.getCaddy().resetFromLink(link);
        worker.getCaddy().setResourceId(resourceId);
        worker.go();
        return worker.getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs) == WAIT_OBJECT_0;
    }
    // What the master thread does once it has read the result.
    static void collect(WorkFlow& worker)
    {
        worker.setState(kWorkflowReady);
        worker.getEvent(WorkFlow::kDoneEvent).Reset();
    }

    kirva::testing::TempHome m_home;
    HttpTestServer m_server;
    CStartupParms2 m_parameters;
    kirva::kernel::Event m_outOfMemory{true};
    std::mutex m_eventLock;
    std::vector<std::wstring> m_events;
    std::function<void()> m_throwInEvent;
};

TEST_F(WorkFlowTest, PageIsFetchedParsedAndHandedBack)
{
    m_server.handle("/index.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<a href=\"a.html\">a</a><a href=\"b.html\">b</a>");
    });
    Action() = ExtractLinks;
    auto worker = makeWorker();
    EXPECT_EQ(worker->getState(), kWorkflowReady);
    CStdStr text;
    worker->getStateText(text);
    EXPECT_EQ(text, kirva::fmt::Wide(L"ID:     %d\nStatus: Ready\nLink is currently unset (NULL).",
                                     worker->getThread()->threadId()));

    ASSERT_TRUE(run(*worker, link("/index.html", CDataCaddy::kOutInternal, 0)));
    CDataCaddy& record = worker->getCaddy();
    EXPECT_EQ(worker->getState(), kWorkflowDoneKeepCaddy);
    EXPECT_EQ(record.getStatus(), 1);
    EXPECT_EQ(record.getMd5(), MD5HexOfBuffer(*record.getContent()));
    // The worker read the rows into links already: the same links.
    std::vector<LinkProperty> links;
    record.collectOutboundLinks(links);
    const auto targetsOf = [](const std::vector<LinkProperty>& found) {
        std::set<std::wstring> targets;
        for (const auto& link : found)
            targets.insert(link.m_pUri->absolute());
        return targets;
    };
    EXPECT_EQ(targetsOf(links), (std::set<std::wstring>{kirva::AnsiToWide(m_server.url("/a.html")),
                                                        kirva::AnsiToWide(m_server.url("/b.html"))}));
    EXPECT_EQ(targetsOf(worker->outboundLinks()), targetsOf(links));

    // Event 25 at the fetch, the parse and the end.
    const std::wstring url = kirva::AnsiToWide(m_server.url("/index.html"));
    const std::wstring thread = std::to_wstring(worker->getThread()->threadId());
    EXPECT_EQ(events(), (std::vector<std::wstring>{L"3," + url + L"," + thread, L"5," + url + L"," + thread,
                                                   L"16," + url + L"," + thread}));
    worker->getStateText(text);
    EXPECT_EQ(text, L"ID:     " + thread + L"\nStatus: Done Keep Caddy\nLink:   " + url);

    // Ready again, the worker takes the next link.
    collect(*worker);
    ASSERT_TRUE(run(*worker, link("/none.html")));
    EXPECT_EQ(worker->getCaddy().getStatus(), 0);
    EXPECT_EQ(worker->getState(), kWorkflowDoneKeepCaddy);

    LogCapture log;
    worker.reset();
    EXPECT_FALSE(log.containsError(L"did not end"));
}

TEST_F(WorkFlowTest, LinksThatAreNotFetched)
{
    m_server.handle("/*", [](const HttpRequest&) { return HttpResponse::text(200, "<p>page</p>"); });
    CExclusionEvaluator::setExcludes({MatchPattern{L"/private/*", 0}});
    CExclusionEvaluator::ProcessRobotsTextFile(*createURIObject(kirva::AnsiToWide(m_server.url("/robots.txt")), {},
                                                                true, false, 0),
                                               L"User-agent: *\nDisallow: /robots-only/\n", L"Kirva");
    struct Case
    {
        const char* path;
        LONG outboundType;
        bool checkExternal;
        int status;
        bool robotExclude;
    };
    const Case cases[] = {
        {"/private/a.html", CDataCaddy::kOutInternal, false, 3, false},
        // Robots rules hold even when external links are checked.
        {"/robots-only/a.html", CDataCaddy::kOutInternal, true, 4, true},
        // An external link keeps the status the master thread gave it (2, not verified).
        {"/external.html", CDataCaddy::kOutExternal, false, 2, false},
        {"/contained.gif", CDataCaddy::kOutContainedExternal, false, 2, false},
    };
    auto worker = makeWorker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_parameters.check_external_links = c.checkExternal;
        m_server.clearRequests();
        ASSERT_TRUE(run(*worker, link(c.path, c.outboundType)));
        CDataCaddy& record = worker->getCaddy();
        EXPECT_EQ(worker->getState(), kWorkflowDoneKeepCaddy);
        EXPECT_EQ(record.getStatus(), c.status);
        EXPECT_EQ(Number(record, L"robot_exclude") != 0, c.robotExclude);
        EXPECT_EQ(record.getMd5(), MD5HexOfText(kirva::AnsiToWide(m_server.url(c.path)).c_str()));
        // Only the P3P check of a not verified link may ask the server (for its policy).
        for (const auto& request : m_server.requests())
            EXPECT_NE(request.path, c.path);
        EXPECT_EQ(Field(record, L"request_header"), L"");
        collect(*worker);
    }
    CExclusionEvaluator::setExcludes({});
}

TEST_F(WorkFlowTest, ProgressEventsNoClientTakesAreNotSent)
{
    m_server.handle("/index.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>page</p>"); });
    static std::atomic<int> asked{0};
    asked = 0;
    const auto refuse = [](int id, void*) {
        ++asked;
        return id != kWorkflowProgressEvent;
    };
    auto worker = std::make_unique<WorkFlow>(&m_parameters, nullptr, nullptr, &WorkFlowTest::onEvent, this,
                                             &m_outOfMemory, refuse);
    ASSERT_TRUE(run(*worker, link("/index.html", CDataCaddy::kOutInternal, 0)));
    EXPECT_EQ(worker->getCaddy().getStatus(), 1);
    EXPECT_EQ(asked, 3) << "asked at the fetch, the parse and the end";
    EXPECT_TRUE(events().empty());
}

TEST_F(WorkFlowTest, DuplicatesAreFoundInTheStore)
{
    m_server.handle("/copy.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>same</p>"); });
    CDataStore store;
    ASSERT_TRUE(store.open(kirva::AnsiToWide(m_home.path() + "/site.map")));
    CDynBinBuffer same;
    same.append("<p>same</p>", 11);
    CDataCaddy stored(link("/original.html"));
    stored.setResourceId(7);
    stored.setMd5(MD5HexOfBuffer(same));
    stored.setStatus(1);
    ASSERT_TRUE(store.insert(stored));

    auto worker = makeWorker(&store);
    ASSERT_TRUE(run(*worker, link("/copy.html")));
    EXPECT_EQ(Number(worker->getCaddy(), L"duplicate"), 7);
    worker.reset();
    store.close();
}

TEST_F(WorkFlowTest, ScriptResponsesAreParsedWithoutAFetch)
{
    std::vector<std::string> seen;
    Action() = [&](CDataCaddy&, const std::string& text) { seen.push_back(text); };
    auto worker = makeWorker();
    CDataCaddy& record = worker->getCaddy();
    record.resetFromLink(link("/scripted.html"));
    record.setHeaders(L"GET /scripted.html HTTP/1.1\r\n", L"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n");
    record.setStatus(1);
    record.setKind(1);
    CDynBinBuffer body;
    body.append("<p>from the script</p>", 22);
    record.resetContent(body);
    worker->go();
    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(seen, std::vector<std::string>{"<p>from the script</p>"});
    // P3P asked for the policy reference; the page itself was not requested.
    for (const auto& request : m_server.requests())
        EXPECT_NE(request.path, "/scripted.html");
}

TEST_F(WorkFlowTest, ParserFailureKeepsTheRecordAndDumpsItRedacted)
{
    m_parameters.extended_settings.parse(L"<extended_settings><keep_buffers>true</keep_buffers></extended_settings>");
    UriAnalyzer::reset();
    // A long header makes the dump span several slices.
    const std::string longValue(8000, 'v');
    m_server.handle("/broken.html", [&](const HttpRequest&) {
        return HttpResponse::text(200, "<p>breaks the parser</p>")
            .header("X-Long", longValue)
            .header("Set-Cookie", "sid=topsecret; path=/");
    });
    Action() = [](CDataCaddy&, const std::string&) { throw std::runtime_error("parser broke"); };
    auto worker = makeWorker();
    LogCapture log;
    ASSERT_TRUE(run(*worker, link("/broken.html")));
    CDataCaddy& record = worker->getCaddy();
    EXPECT_EQ(worker->getState(), kWorkflowDoneKeepCaddy);
    EXPECT_EQ(record.getStatus(), 6);
    EXPECT_EQ(Number(record, L"keep_buffer"), 1);

    CStdStr dump;
    for (const auto& entry : log.records()) {
        if (entry.level != kirva::log::WARNING)
            continue;
        EXPECT_EQ(entry.text.find(L"topsecret"), std::wstring::npos);
        if (entry.text.starts_with(L"std::exception caught: parser broke") || !dump.empty()) {
            EXPECT_LE(entry.text.size(), 3500u);
            dump += entry.text;
        }
    }
    ASSERT_GT(dump.size(), 7000u);
    EXPECT_NE(dump.find(L"<response_header>"), std::wstring::npos);
    EXPECT_NE(dump.find(L"Set-Cookie: &lt;withheld&gt;"), std::wstring::npos);
    record.dropKeptBuffer();
}

TEST_F(WorkFlowTest, DumpsWithholdCredentialsACapturedResponseCarries)
{
    // The core dump is on: it goes to the engine's private data folder.
    CRegistry debugKeys(L"Software\\KIRVA Software Inc.\\Debug Keys");
    ASSERT_TRUE(debugKeys.setDword(L"WorkflowCoreDump", 1));
    Action() = [](CDataCaddy&, const std::string&) { throw 42; };
    auto worker = makeWorker();
    CDataCaddy& record = worker->getCaddy();
    record.resetFromLink(link("/scripted.html"));
    // Headers a script captured, written without the record's own filter.
    CXTreeNode* request = record.getTree().findFirst(L"request_header");
    request->setString(L"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpzM2NyM3Q=\r\nCookie: sid=topsecret\r\n");
    record.getTree().findFirst(L"response_header")->setString(L"HTTP/1.1 200 OK\r\n");
    record.setStatus(1);
    record.setKind(1);
    CDynBinBuffer body;
    body.append("<p>x</p>", 8);
    record.resetContent(body);
    LogCapture log;
    worker->go();
    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(record.getStatus(), 6);
    bool dumped = false;
    for (const auto& entry : log.records()) {
        EXPECT_EQ(entry.text.find(L"dXNlcjpzM2NyM3Q="), std::wstring::npos);
        EXPECT_EQ(entry.text.find(L"topsecret"), std::wstring::npos);
        dumped |= entry.text.starts_with(L"Exception caught parsing the following caddy:");
    }
    EXPECT_TRUE(dumped);

    const std::string ids = std::to_string(::getpid()) + "_" + std::to_string(worker->getThread()->threadId());
    const std::string tree = m_home.path() + "/WorkflowCore_" + ids + ".xtree";
    const std::string buffer = m_home.path() + "/WorkflowCoreBuf_" + ids + "_01.bin";
    ASSERT_TRUE(std::filesystem::is_regular_file(tree));
    ASSERT_TRUE(std::filesystem::is_regular_file(buffer));
    EXPECT_TRUE(kirva::kernel::IsPrivateFolder(m_home.path()));
    std::ifstream bufferIn(buffer, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bufferIn), {}), "<p>x</p>");
    CXTree saved;
    ASSERT_TRUE(saved.LoadXTreeFromFile(kirva::AnsiToWide(tree).c_str()));
    CStdStr xml;
    saved.getXML(xml, false);
    EXPECT_TRUE(xml.starts_with(L"<e_recon>"));
    EXPECT_NE(xml.find(L"filename=\"" + kirva::AnsiToWide(buffer) + L"\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"Authorization: Basic"), std::wstring::npos);
    EXPECT_EQ(xml.find(L"dXNlcjpzM2NyM3Q="), std::wstring::npos);
    EXPECT_EQ(xml.find(L"topsecret"), std::wstring::npos);
    // The record itself keeps what it held.
    EXPECT_NE(Field(record, L"request_header").find(L"topsecret"), std::wstring::npos);
}

TEST_F(WorkFlowTest, ExceptionOutsideTheParserEndsTheThread)
{
    m_server.handle("/page.html", [](const HttpRequest&) { return HttpResponse::text(200, "<p>page</p>"); });
    const std::wstring url = kirva::AnsiToWide(m_server.url("/page.html"));
    struct Case
    {
        std::function<void()> thrower;
        std::wstring description;
        bool outOfMemory;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("event sink failed"); },
         L"Exception(event sink failed) thrown in workflow thread", false},
        {[] { throw std::bad_alloc(); }, L"Bad_alloc exception thrown in Workflow thread", true},
        {[] { throw 7; }, L"Unknown exception thrown in Workflow thread", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.description));
        m_outOfMemory.Reset();
        m_throwInEvent = nullptr;
        auto worker = makeWorker();
        m_throwInEvent = c.thrower;  // at the event of state 3, just before the fetch
        LogCapture log;
        ASSERT_TRUE(run(*worker, link("/page.html")));
        EXPECT_EQ(worker->getState(), kWorkflowFatal);
        EXPECT_EQ(worker->getThread()->waitForThreadToFinish(kDoneWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(log.containsError(c.description + L", processing link:\n" + url +
                                      L"\n\nThread State before exception:\nID:     "));
        EXPECT_TRUE(log.containsError(L"Status: Fetching"));
        EXPECT_TRUE(log.containsError(L"New Thread state:\nID:     "));
        EXPECT_TRUE(log.containsError(L"Dumping data caddy info:\n"));
        EXPECT_EQ(m_outOfMemory.IsSet(), c.outOfMemory);
        log.clear();
        worker.reset();
        EXPECT_FALSE(log.containsError(L"did not end"));
    }
}

TEST_F(WorkFlowTest, StopDuringASlowFetchEndsWithinTheTimeOut)
{
    std::atomic<int> slowRequests{0};
    m_server.handle("/slow.html", [&](const HttpRequest&) {
        ++slowRequests;
        HttpResponse response = HttpResponse::text(200, "<p>late</p>");
        response.headerDelay = std::chrono::milliseconds(4000);
        return response;
    });
    auto worker = makeWorker();
    worker->getCaddy().resetFromLink(link("/slow.html"));
    worker->go();
    while (slowRequests.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker->requestStop();
    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    // The time-out ended the request and the stop the ladder: no retry.
    EXPECT_EQ(worker->getState(), kWorkflowDoneDiscardCaddy);
    EXPECT_EQ(slowRequests.load(), 1);
    EXPECT_TRUE(worker->stopRequested());
    LogCapture log;
    worker.reset();
    EXPECT_FALSE(log.containsError(L"did not end"));

    // A worker destroyed in the middle of the fetch ends as soon as the request times out.
    auto second = makeWorker();
    second->getCaddy().resetFromLink(link("/slow.html"));
    second->go();
    while (slowRequests.load() == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    second.reset();
    EXPECT_FALSE(log.containsError(L"did not end"));
    EXPECT_EQ(slowRequests.load(), 2);
}

// A site whose pages answer 403 unless the session cookie of its login page comes with the request.
TEST_F(WorkFlowTest, SessionCookiesCarryTheScanThroughTheSite)
{
    auto withSession = [](const char* body) {
        return [body](const HttpRequest& request) {
            if (request.header("Cookie").find("sid=opensesame") == std::string::npos)
                return HttpResponse::text(403, "forbidden");
            return HttpResponse::text(200, body);
        };
    };
    m_server.handle("/index.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<a href=\"a.html\">a</a>").header("Set-Cookie", "sid=opensesame; path=/");
    });
    m_server.handle("/a.html", withSession("<a href=\"b.html\">b</a><a href=\"index.html\">home</a>"));
    m_server.handle("/b.html", withSession("<a href=\"a.html\">a</a>"));
    CHttpUri::enableSessionHandling(true);
    Action() = ExtractLinks;
    auto worker = makeWorker();

    // The master thread's part, reduced: each link once, in the order found.
    std::vector<LinkProperty> queue;
    queue.push_back(link("/index.html", CDataCaddy::kOutInternal, 0));
    std::set<std::wstring> seen{queue.front().m_pUri->key()};
    std::map<std::wstring, CDataCaddy> records;
    std::set<std::wstring> firstPartySession;  // cookie classes stay with the worker's record
    LONG nextId = 1;
    while (!queue.empty()) {
        LinkProperty next = std::move(queue.front());
        queue.erase(queue.begin());
        ASSERT_TRUE(run(*worker, next, nextId++));
        CDataCaddy& record = worker->getCaddy();
        std::vector<LinkProperty> links;
        record.collectOutboundLinks(links);
        for (auto& found : links)
            if (seen.insert(found.m_pUri->key()).second)
                queue.push_back(std::move(found));
        if (record.hasCookieType(0))
            firstPartySession.insert(record.getUri()->absolute());
        records.emplace(record.getUri()->absolute(), record);
        collect(*worker);
    }
    ASSERT_EQ(records.size(), 3u);
    for (auto& [url, record] : records) {
        SCOPED_TRACE(kirva::WideToUtf8(url));
        EXPECT_EQ(record.getStatus(), 1);
    }
    CDataCaddy& login = records.at(kirva::AnsiToWide(m_server.url("/index.html")));
    CXTreeNode* cookie = login.getTree().findFirst(L"SetCookie");
    ASSERT_TRUE(cookie);
    EXPECT_EQ(CXTree::findChild(cookie, L"name")->text(), L"sid");
    EXPECT_FALSE(CXTree::findChild(cookie, L"is_persistent")->asBool());
    EXPECT_FALSE(CXTree::findChild(cookie, L"is_third_party")->asBool());
    EXPECT_NE(CXTree::findChild(cookie, L"privacy_classification")->text(), L"");
    EXPECT_EQ(firstPartySession, std::set<std::wstring>{kirva::AnsiToWide(m_server.url("/index.html"))});
    // The stored request headers show that a cookie went out, never its value.
    CDataCaddy& page = records.at(kirva::AnsiToWide(m_server.url("/b.html")));
    const CStdStr sent = Field(page, L"request_header");
    EXPECT_NE(sent.find(L"Cookie:"), std::wstring::npos);
    EXPECT_EQ(sent.find(L"opensesame"), std::wstring::npos);
}

}  // namespace

// Links queued while the worker is busy (two at most) are taken up in its
// other records as soon as the present one is handed over, without a "go" and
// without waiting for the master to release the records it holds: those wait
// for the master in order. A queued link not yet taken up comes back.
TEST_F(WorkFlowTest, QueuedLinkIsTakenUpWithoutWaitingForTheMaster)
{
    // Pages that answer once the test opens their gate.
    struct Gate
    {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<int> requests{0};
    };
    Gate first;
    Gate held;
    for (const auto& entry : {std::pair{"/first.html", &first}, std::pair{"/held.html", &held}})
        m_server.handle(entry.first, [gate = entry.second](const HttpRequest&) {
            ++gate->requests;
            gate->opened.wait();
            return HttpResponse::text(200, "<a href=\"a.html\">a</a>");
        });
    std::atomic<int> secondRequests{0};
    m_server.handle("/next.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<a href=\"b.html\">b</a><a href=\"c.html\">c</a>");
    });
    m_server.handle("/second.html", [&secondRequests](const HttpRequest&) {
        ++secondRequests;
        return HttpResponse::text(200, "<a href=\"b.html\">b</a><a href=\"c.html\">c</a>");
    });
    Action() = ExtractLinks;
    const auto targetsOf = [](const std::vector<LinkProperty>& found) {
        std::set<std::wstring> targets;
        for (const auto& link : found)
            targets.insert(link.m_pUri->path());
        return targets;
    };
    auto worker = makeWorker();
    EXPECT_FALSE(worker->canQueue());
    EXPECT_FALSE(worker->queueNext(link("/next.html"), 3));
    worker->getCaddy().resetFromLink(link("/first.html"));
    worker->getCaddy().setResourceId(2);
    worker->go();
    while (first.requests.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(worker->canQueue());
    ASSERT_TRUE(worker->queueNext(link("/next.html"), 3));
    ASSERT_TRUE(worker->canQueue());
    ASSERT_TRUE(worker->queueNext(link("/second.html"), 4));
    EXPECT_FALSE(worker->canQueue());
    // A refused link stays the caller's, whole: the master puts it back in the store.
    LinkProperty other = link("/other.html");
    EXPECT_FALSE(worker->queueNext(std::move(other), 5));
    ASSERT_TRUE(other.m_pUri);
    EXPECT_EQ(other.m_pUri->path(), L"/other.html");
    first.open.set_value();

    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(worker->resultState(), kWorkflowDoneKeepCaddy);
    bool goesOn = false;
    CDataCaddy& firstRecord = worker->handOver(goesOn);
    EXPECT_TRUE(goesOn);
    std::vector<LinkProperty> links;
    std::vector<std::uint32_t> keyHashes;
    CDataCaddy::RowTargets rowTargets;
    // Each record's links come with the hashes of their own keys.
    const auto hashesOf = [](const std::vector<LinkProperty>& found) {
        std::vector<std::uint32_t> hashes;
        for (const auto& link : found)
            hashes.push_back(CDataStore::UriKeyHash(link.key()));
        return hashes;
    };
    worker->takeOutboundLinks(links, keyHashes, rowTargets);
    EXPECT_EQ(targetsOf(links), (std::set<std::wstring>{L"/a.html"}));
    EXPECT_EQ(keyHashes, hashesOf(links));
    // And with the rows their targets' ids go into, made of the record handed over.
    EXPECT_EQ(rowTargets.leader.size(), links.size());
    EXPECT_TRUE(firstRecord.fitsRowTargets(rowTargets, links.size()));
    EXPECT_EQ(firstRecord.getResourceId(), 2);
    EXPECT_EQ(firstRecord.getUri()->path(), L"/first.html");
    EXPECT_EQ(firstRecord.getStatus(), 1);

    // The first record still held, the worker hands the next ones over in
    // records of their own.
    while (secondRequests.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(firstRecord.getUri()->path(), L"/first.html");
    worker->release();
    CDataCaddy& next = worker->handOver(goesOn);
    EXPECT_TRUE(goesOn);
    EXPECT_NE(&next, &firstRecord);
    EXPECT_EQ(next.getResourceId(), 3);
    EXPECT_EQ(next.getUri()->path(), L"/next.html");
    EXPECT_EQ(next.getStatus(), 1);
    worker->takeOutboundLinks(links, keyHashes, rowTargets);
    EXPECT_EQ(targetsOf(links), (std::set<std::wstring>{L"/b.html", L"/c.html"}));
    EXPECT_EQ(keyHashes, hashesOf(links));
    worker->release();

    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    CDataCaddy& second = worker->handOver(goesOn);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(worker->getState(), kWorkflowReady);
    EXPECT_FALSE(worker->getEvent(WorkFlow::kDoneEvent).IsSet());
    EXPECT_EQ(second.getResourceId(), 4);
    EXPECT_EQ(second.getUri()->path(), L"/second.html");
    worker->takeOutboundLinks(links, keyHashes, rowTargets);
    EXPECT_EQ(targetsOf(links), (std::set<std::wstring>{L"/b.html", L"/c.html"}));
    worker->release();

    // Taken back before the worker is done, the queued link is not fetched.
    worker->resetCaddy(link("/held.html"));
    worker->go();
    while (held.requests.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(worker->queueNext(link("/next.html"), 5));
    ASSERT_TRUE(worker->queueNext(link("/second.html"), 6));
    // The last queued comes back first.
    std::optional<LinkProperty> back = worker->takeBackNext();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->m_pUri->path(), L"/second.html");
    back = worker->takeBackNext();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->m_pUri->path(), L"/next.html");
    EXPECT_FALSE(worker->takeBackNext().has_value());
    held.open.set_value();
    ASSERT_EQ(worker->getEvent(WorkFlow::kDoneEvent).Wait(kDoneWaitMs), WAIT_OBJECT_0);
    CDataCaddy& heldRecord = worker->handOver(goesOn);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(heldRecord.getUri()->path(), L"/held.html");
    worker->release();
}
