// Policy reference files, the check per resource and the shared caches:
// where a page's reference file is found, which policy covers which page,
// one fetch per file, and the export rows.
#include "p3p/tests/P3PFixture.h"

#include "platform/codepage/CodePage.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace p3p_tests;
using P3P::CPolicyReference;
using P3P::CSysP3P;
using P3P::Message;

namespace {

std::string ReferenceFile(const std::string& ns, const std::string& refs)
{
    return "<META" + (ns.empty() ? std::string() : " xmlns=\"" + ns + "\"") + "><POLICY-REFERENCES>" + refs +
           "</POLICY-REFERENCES></META>";
}

std::string PolicyRef(const std::string& about, const std::string& patterns)
{
    return "<POLICY-REF about=\"" + about + "\">" + patterns + "</POLICY-REF>";
}

// A page in UTF-16LE with its byte-order mark.
std::string Utf16Page(const std::wstring& text) { return "\xFF\xFE" + kirva::WideToUtf16LE(text); }

// A page that declares the EBCDIC charset in ASCII and holds `text` in it.
std::string EbcdicPage(const std::wstring& text)
{
    std::string bytes;
    kirva::codepage::WideToMultiByte(37, 0, text, bytes, 4 * text.size());
    return "<html><head><meta charset=\"ebcdic-cp-us\"></head>" + bytes;
}

struct Record
{
    Record(const CStdStr& url, LONG kind, const std::string& page = {}, const std::wstring& header = {})
    {
        LinkProperty link;
        link.m_pUri = createURIObject(url, L"", false, false, 0);
        caddy = std::make_unique<CDataCaddy>(link);
        caddy->setKind(kind);
        if (!page.empty()) {
            CDynBinBuffer content;
            content.append(page.data(), static_cast<DWORD>(page.size()));
            caddy->resetContent(content);
        }
        if (!header.empty()) {
            const CStdStr text(header);
            caddy->setField(L"response_header", &text, kFieldString);
        }
    }
    int intField(const wchar_t* name)
    {
        int value = -1;
        caddy->getField(name, &value, kFieldInt);
        return value;
    }
    CStdStr textField(const wchar_t* name)
    {
        CStdStr value;
        caddy->getField(name, &value, kFieldString);
        return value;
    }
    std::unique_ptr<CDataCaddy> caddy;
};

class SysP3PTest : public P3PTest
{
protected:
    SysP3PTest()
    {
        serve("/w3c/policy.xml", PoliciesFile(kNs, GoodPolicy("p1") + GoodPolicy("p2")));
    }
    const CPolicyReference* reference(const std::string& body)
    {
        serve("/w3c/ref.xml", body);
        return CSysP3P::GetPolicyReference(url("/w3c/ref.xml"), false);
    }
    // The policy file and name the reference file gives the page.
    std::pair<CStdStr, CStdStr> policyFor(const CPolicyReference& file, const std::string& path)
    {
        const auto page = createURIObject(url(path), L"", false, false, 0);
        std::pair<CStdStr, CStdStr> result;
        file.findPolicyFor(*page, result.first, result.second);
        return result;
    }
};

TEST_F(SysP3PTest, ReferenceFileValidation)
{
    const std::string include = "<INCLUDE>/*</INCLUDE>";
    const struct
    {
        const char* name;
        std::string body;
        P3P::MessageList errors;
        P3P::MessageList warnings;
    } cases[] = {
        {"valid", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", include)), {}, {}},
        {"no namespace is rewritten and then passes", ReferenceFile("", PolicyRef("/w3c/policy.xml#p1", include)),
         Messages({Message(170)}),
         {}},
        {"old namespace", ReferenceFile("http://www.w3.org/2000/10/18/P3Pv1", PolicyRef("policy.xml#p1", include)),
         {},
         Messages({Message(169)})},
        {"obsolete namespace", ReferenceFile("http://www.w3.org/2000/P3Pv1", PolicyRef("policy.xml#p1", include)),
         Messages({Message(168), Message(170)}),
         {}},
        {"root other than META",
         "<POLICY-REFERENCES xmlns=\"" + kNs + "\">" + PolicyRef("/w3c/policy.xml#p1", include) +
             "</POLICY-REFERENCES>",
         Messages({Message(172)}),
         {}},
        {"absolute patterns", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1",
                                                           "<INCLUDE>http://elsewhere/*</INCLUDE>"
                                                           "<EXCLUDE>http://elsewhere/x</EXCLUDE>")),
         Messages({Message(178), Message(179)}),
         {}},
        {"about missing, unknown policy, no name, missing file, HINT",
         ReferenceFile(kNs, "<POLICY-REF>" + include + "</POLICY-REF>" + PolicyRef("/w3c/policy.xml#p9", include) +
                                PolicyRef("/w3c/policy.xml", include) + PolicyRef("/w3c/none.xml#p1", include) +
                                "<HINT scope=\"x\"/>"),
         Messages({Message(222), Message(184, L"p9", L"/w3c/policy.xml"), Message(184, L"", L"/w3c/policy.xml"),
                   Message(181, L"/w3c/none.xml")}),
         Messages({Message(225)})},
        {"expiry", ReferenceFile(kNs, "<EXPIRY/><EXPIRY max-age=\"100\"/>" + PolicyRef("/w3c/policy.xml#p1", include)),
         Messages({Message(223), Message(177)}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSysP3P::resetCaches();
        const CPolicyReference* file = reference(c.body);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isLoaded());
        EXPECT_EQ(file->errors(), c.errors);
        EXPECT_EQ(file->warnings(), c.warnings);
        EXPECT_EQ(file->prfId(), 1);
    }
}

TEST_F(SysP3PTest, ReferenceFileThatCannotBeFetchedOrParsed)
{
    const CPolicyReference* missing = CSysP3P::GetPolicyReference(url("/w3c/missing.xml"), false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errors(), Messages({Message(201)}));
    EXPECT_TRUE(missing->warnings().empty());
    EXPECT_EQ(missing->status(), 4);
    EXPECT_TRUE(missing->md5().empty());

    const CPolicyReference* broken = reference("<META><POLICY-REFERENCES></META>");
    ASSERT_TRUE(broken);
    ASSERT_EQ(broken->errors().size(), 1u);
    EXPECT_EQ(broken->errors().begin()->find(Message(203, L"")), 0u);
    EXPECT_EQ(broken->status(), 4);
    EXPECT_EQ(broken->prfId(), 2);

    // At the default location a file that did not load is not kept.
    EXPECT_EQ(CSysP3P::GetPolicyReference(url("/w3c/p3p.xml"), true), nullptr);
    const std::size_t fetch = requestsFor("/w3c/p3p.xml");  // a 404 is asked for up to 3 times
    EXPECT_EQ(CSysP3P::GetPolicyReference(url("/w3c/p3p.xml"), true), nullptr);
    EXPECT_EQ(requestsFor("/w3c/p3p.xml"), fetch) << "the answer is cached";
}

TEST_F(SysP3PTest, IncludeAndExcludeOrder)
{
    const CPolicyReference* file = reference(ReferenceFile(
        kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/nothing/*</INCLUDE><EXCLUDE>/shop/*</EXCLUDE>") +
                 PolicyRef("/w3c/policy.xml#p2", "<INCLUDE>/*</INCLUDE><EXCLUDE>/private/*</EXCLUDE>") +
                 PolicyRef("/w3c/other.xml#p3", "<INCLUDE>/*</INCLUDE>")));
    ASSERT_TRUE(file);
    using Result = std::pair<CStdStr, CStdStr>;
    EXPECT_EQ(policyFor(*file, "/index.html"), Result(L"/w3c/policy.xml", L"p2"));
    EXPECT_EQ(policyFor(*file, "/other"), Result(L"/w3c/policy.xml", L"p2"));
    EXPECT_EQ(policyFor(*file, "/shop/x"), Result()) << "an EXCLUDE ends the search";
    EXPECT_EQ(policyFor(*file, "/private/a.html"), Result()) << "later POLICY-REF elements are not examined";

    CSysP3P::resetCaches();
    const CPolicyReference* absolute = reference(ReferenceFile(
        kNs, PolicyRef("/w3c/policy.xml", "<INCLUDE>" + kirva::WideToUtf8(url("/a/*")) + "</INCLUDE>")));
    ASSERT_TRUE(absolute);
    EXPECT_TRUE(absolute->errors().count(Message(178)));
    EXPECT_EQ(policyFor(*absolute, "/a/b.html"), Result(L"/w3c/policy.xml", L"")) << "the pattern is still used";
    EXPECT_EQ(policyFor(*absolute, "/b.html"), Result());
}

TEST_F(SysP3PTest, WhereTheReferenceFileIs)
{
    const CStdStr page = url("/dir/page.html");
    const struct
    {
        const char* name;
        LONG kind;
        std::string content;
        std::wstring header;
        std::string expected;
        bool usedDefault;
    } cases[] = {
        {"link element", 1, "<html><head><LINK  rel=\"P3Pv1\"\thref=\"../w3c/linked.xml\"></head></html>", L"",
         "/w3c/linked.xml", false},
        {"the version in any case", 1, "<p>text</p><link REL=\"p3pV1\" HREF=\"/w3c/mixed.xml\">", L"",
         "/w3c/mixed.xml", false},
        {"reversed attributes fall back to the header", 1,
         "<link href=\"/w3c/linked.xml\" rel=\"P3Pv1\">", L"HTTP/1.1 200 OK\r\nP3P: policyref=\"/w3c/header.xml\"\r\n",
         "/w3c/header.xml", false},
        {"single quotes fall back to the default", 1, "<link rel='P3Pv1' href='/w3c/linked.xml'>", L"",
         "/w3c/p3p.xml", true},
        {"header with a compact policy", 1, "<html/>",
         L"HTTP/1.1 200 OK\r\nP3P: CP=\"NOI DSP\", policyref = \"/w3c/header.xml\"\r\n", "/w3c/header.xml", false},
        {"a link element counts on pages only", 3, "<link rel=\"P3Pv1\" href=\"/w3c/linked.xml\">", L"",
         "/w3c/p3p.xml", true},
        {"the version after other threes", 1, "<p>3 33 p3 P3p p3pv</p><link rel=\"p3PV1\" href=\"/w3c/threes.xml\">",
         L"", "/w3c/threes.xml", false},
        // U+0133 and U+3300 hold the byte of "3" in their high and low halves.
        {"threes inside other characters", 1,
         "<p>\xC4\xB3\xE3\x8C\x80</p><link rel=\"P3Pv1\" href=\"/w3c/wide.xml\">", L"", "/w3c/wide.xml", false},
        {"a header name in lower case", 1, "<html/>", L"HTTP/1.1 200 OK\r\np3p: policyref=\"/w3c/header.xml\"\r\n",
         "/w3c/header.xml", false},
        {"a header without policyref", 1, "<html/>", L"HTTP/1.1 200 OK\r\nP3P: CP=\"NOI DSP\"\r\n", "/w3c/p3p.xml",
         true},
        {"a UTF-16 page", 1, Utf16Page(L"<link rel=\"P3Pv1\" href=\"/w3c/utf16.xml\">"), L"", "/w3c/utf16.xml",
         false},
        // Not one byte of the version is ASCII there.
        {"a page in a charset that is not ASCII", 1, EbcdicPage(L"<link rel=\"P3Pv1\" href=\"/w3c/ebcdic.xml\">"), L"",
         "/w3c/ebcdic.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(page, c.kind, c.content, c.header);
        bool usedDefault = !c.usedDefault;
        EXPECT_EQ(CSysP3P::determinePolicy(*record.caddy, usedDefault), url(c.expected));
        EXPECT_EQ(usedDefault, c.usedDefault);
    }
}

// Each thread resolves the default location once per origin: pages of one
// origin, met in a row, get what resolving it against each page gives.
TEST_F(SysP3PTest, DefaultLocationOfPagesInARow)
{
    const CStdStr port = kirva::AnsiToWide(std::to_string(m_server.port()));
    const CStdStr pages[] = {
        url("/dir/page.html"),
        url("/dir/../other/page.html?q=/x#part"),
        url("/"),
        L"http://127.0.0.1:" + port + L"?q=1",
        L"http://127.0.0.1:" + port,
        L"https://127.0.0.1:" + port + L"/secure.html",
        L"http://other.example:8080/a/b/c.html",
        L"http://other.example:8080/d.html",
        url("/last.html"),
    };
    for (const CStdStr& page : pages) {
        SCOPED_TRACE(kirva::WideToUtf8(page));
        Record record(page, 1, "<html/>");
        bool usedDefault = false;
        const CStdStr expected = P3P::Resolve(P3P::UriText(*record.caddy->getUri()), L"/w3c/p3p.xml");
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(CSysP3P::determinePolicy(*record.caddy, usedDefault), expected);
        EXPECT_TRUE(usedDefault);
    }
}

TEST_F(SysP3PTest, CheckPerResource)
{
    serve("/w3c/p3p.xml", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>"
                                                                              "<EXCLUDE>/private/*</EXCLUDE>")));
    Record page(url("/index.html"), 1, "<html/>");
    CSysP3P::processCaddy(*page.caddy);
    EXPECT_EQ(page.intField(L"policy_id"), 1);
    EXPECT_EQ(page.intField(L"prf_id"), 1);
    EXPECT_EQ(page.textField(L"policy_name"), L"p1");

    kirva::testing::LogCapture log;
    Record excluded(url("/private/a.html"), 1, "<html/>");
    CSysP3P::processCaddy(*excluded.caddy);
    EXPECT_EQ(excluded.textField(L"policy_name"), L"");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Failed to determine policy file for " + url("/private/a.html")));

    Record file(L"file:///tmp/index.html", 1, "<html/>");
    Record ftp(L"ftp://127.0.0.1/index.html", 1, "<html/>");
    CSysP3P::processCaddy(*file.caddy);
    CSysP3P::processCaddy(*ftp.caddy);
    EXPECT_EQ(file.textField(L"prf_id"), L"");
    EXPECT_EQ(ftp.textField(L"prf_id"), L"");
    EXPECT_EQ(requestsFor("/w3c/p3p.xml"), 1u);
    EXPECT_EQ(requestsFor("/w3c/policy.xml"), 1u);
}

TEST_F(SysP3PTest, PagesInARowCoveredByTwoPolicies)
{
    serve("/w3c/p3p.xml", ReferenceFile(kNs, PolicyRef("policy.xml#p2", "<INCLUDE>/two/*</INCLUDE>") +
                                                 PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>")));
    for (const auto& [path, name] : {std::pair{"/two/a.html", L"p2"}, {"/one.html", L"p1"}, {"/two/b.html", L"p2"},
                                     {"/two/c.html", L"p2"}, {"/three.html", L"p1"}}) {
        SCOPED_TRACE(path);
        Record page(url(path), 1, "<html/>");
        CSysP3P::processCaddy(*page.caddy);
        EXPECT_EQ(page.textField(L"policy_name"), name);
        EXPECT_EQ(page.intField(L"policy_id"), 1);
        EXPECT_EQ(page.intField(L"prf_id"), 1);
    }
    EXPECT_EQ(requestsFor("/w3c/policy.xml"), 1u);
}

TEST_F(SysP3PTest, SiteWithoutReferenceFile)
{
    kirva::testing::HttpTestServer site;
    auto siteUrl = [&](const char* path) { return CStdStr(kirva::AnsiToWide(site.url(path))); };
    kirva::testing::LogCapture log;
    std::size_t fetch = 0;
    for (const char* path : {"/a.html", "/b.html", "/c.html"}) {
        Record page(siteUrl(path), 1, "<html/>");
        CSysP3P::processCaddy(*page.caddy);
        EXPECT_EQ(page.textField(L"prf_id"), L"");
        EXPECT_TRUE(log.contains(kirva::log::TRACE, L"PRF for \"" + siteUrl(path) + L"\" is NULL!"));
        if (!fetch)
            fetch = site.requestCount();
    }
    EXPECT_EQ(site.requestCount(), fetch) << "the default location is tried once";
    for (const auto& request : site.requests())
        EXPECT_EQ(request.path, "/w3c/p3p.xml");
}

TEST_F(SysP3PTest, PagesOfAHostWhoseNameDoesNotResolveLookItUpOnce)
{
    CWebIO::closeAllConnections();
    CWebIOSettings settings;
    settings.resolve_listed_only = true;  // no name is listed: each fails as its look-up starts
    ASSERT_TRUE(CWebIO::init(settings, 5000, 5000, 5000, 1));
    kirva::testing::LogCapture log;
    for (const wchar_t* page : {L"http://gone.test/a.html", L"http://gone.test/b.html", L"http://gone.test/c.html"}) {
        Record record(page, 0);
        CSysP3P::processCaddy(*record.caddy);
        EXPECT_EQ(record.textField(L"prf_id"), L"");
        EXPECT_TRUE(log.contains(kirva::log::TRACE, CStdStr(L"PRF for \"") + page + L"\" is NULL!"));
    }
    // The reference file is fetched once, and its attempts after the failed look-up do not look again.
    EXPECT_EQ(CWebIO::nameLookups(), 1);
}

TEST_F(SysP3PTest, TwoThreadsOnANewSiteFetchOnce)
{
    const std::string body =
        ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>"));
    m_server.handle("/w3c/p3p.xml", [body](const HttpRequest&) {
        HttpResponse response = HttpResponse::text(200, body, "text/xml");
        response.headerDelay = std::chrono::milliseconds(300);
        return response;
    });
    Record first(url("/index.html"), 1, "<html/>");
    Record second(url("/privacy.html"), 1, "<html/>");
    std::thread a([&] { CSysP3P::processCaddy(*first.caddy); });
    std::thread b([&] { CSysP3P::processCaddy(*second.caddy); });
    a.join();
    b.join();
    EXPECT_EQ(requestsFor("/w3c/p3p.xml"), 1u);
    EXPECT_EQ(requestsFor("/w3c/policy.xml"), 1u);
    EXPECT_EQ(first.intField(L"prf_id"), 1);
    EXPECT_EQ(second.intField(L"prf_id"), 1);
    EXPECT_EQ(first.intField(L"policy_id"), second.intField(L"policy_id"));
}

// Links of three external hosts, checked again and again by four threads at
// once as records without content: the host with a reference file, the one
// without (404) and the one that refuses connections are each asked once,
// every record gets what the first one got, and the cache then knows each
// host's answer without asking.
TEST_F(SysP3PTest, HostsLinkedManyTimesAreAskedOnce)
{
    serve("/w3c/p3p.xml", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>")));
    kirva::testing::HttpTestServer missing;
    std::string refusing;
    {
        kirva::testing::HttpTestServer closed;
        refusing = closed.url("");
    }
    const CStdStr hosts[] = {url(""), CStdStr(kirva::AnsiToWide(missing.url(""))), CStdStr(kirva::AnsiToWide(refusing))};
    for (const CStdStr& host : hosts)
        EXPECT_EQ(CSysP3P::cachedDefaultReference(host + L"/a.html"), CSysP3P::Answer::Unknown);

    kirva::testing::LogCapture log;
    constexpr int kLinks = 12;
    std::vector<Record> records;
    for (int n = 0; n < kLinks; ++n)
        for (const CStdStr& host : hosts)
            records.emplace_back(host + CStdStr(L"/page" + std::to_wstring(n) + L".html"), 0);
    std::vector<std::thread> threads;
    std::atomic<std::size_t> next{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < records.size();)
                CSysP3P::processCaddy(*records[i].caddy);
        });
    for (std::thread& thread : threads)
        thread.join();

    const CPolicyReference* found = CSysP3P::GetPolicyReference(url("/w3c/p3p.xml"), true);
    ASSERT_NE(found, nullptr);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(kirva::WideToUtf8(records[i].caddy->getUri()->absolute()));
        if (i % 3 == 0) {
            EXPECT_EQ(records[i].intField(L"prf_id"), found->prfId());
            EXPECT_EQ(records[i].textField(L"policy_name"), L"p1");
        } else {
            EXPECT_EQ(records[i].textField(L"prf_id"), L"");
        }
    }
    EXPECT_EQ(requestsFor("/w3c/p3p.xml"), 1u);
    EXPECT_EQ(requestsFor("/w3c/policy.xml"), 1u);
    // A 404 is tried up to three times by the one fetch; no page asks again.
    EXPECT_LE(missing.requestCount(), 3u);
    for (const auto& request : missing.requests())
        EXPECT_EQ(request.path, "/w3c/p3p.xml");
    for (const CStdStr& host : {hosts[1], hosts[2]}) {
        std::size_t loads = 0;
        for (const auto& record : log.records())
            loads += record.text == L"Failed to load/parse Policy Reference File: " + host + L"/w3c/p3p.xml";
        EXPECT_EQ(loads, 1u) << kirva::WideToUtf8(host);
    }
    EXPECT_EQ(CSysP3P::cachedDefaultReference(hosts[0] + L"/other/b.html"), CSysP3P::Answer::Found);
    EXPECT_EQ(CSysP3P::cachedDefaultReference(hosts[1] + L"/b.html"), CSysP3P::Answer::Missing);
    EXPECT_EQ(CSysP3P::cachedDefaultReference(hosts[2] + L"/b.html?q"), CSysP3P::Answer::Missing);
}

// A reference file is known only once the policy files it names are read:
// until then a check of the host would still wait for the network.
TEST_F(SysP3PTest, AReferenceFileIsKnownOnceItsPolicyFilesAreRead)
{
    serve("/w3c/p3p.xml", ReferenceFile(kNs, PolicyRef("/w3c/slow.xml#p1", "<INCLUDE>/*</INCLUDE>")));
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    const std::string policies = PoliciesFile(kNs, GoodPolicy("p1"));
    m_server.handle("/w3c/slow.xml", [&](const HttpRequest&) {
        std::unique_lock held(lock);
        asked = true;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
        return HttpResponse::text(200, policies, "text/xml");
    });
    Record page(url("/index.html"), 0);
    std::thread check([&] { CSysP3P::processCaddy(*page.caddy); });
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return asked; });
    }
    EXPECT_EQ(CSysP3P::cachedDefaultReference(url("/b.html")), CSysP3P::Answer::Unknown);
    {
        const std::lock_guard held(lock);
        released = true;
    }
    changed.notify_all();
    check.join();
    EXPECT_EQ(page.textField(L"policy_name"), L"p1");
    EXPECT_EQ(CSysP3P::cachedDefaultReference(url("/b.html")), CSysP3P::Answer::Found);
}

TEST_F(SysP3PTest, NewFilesOfTwoSitesAreFetchedAtTheSameTime)
{
    // The first file is answered once the second has been asked for (or after
    // five seconds): a fetch must not hold up the fetch of another file.
    std::mutex lock;
    std::condition_variable changed;
    bool firstAsked = false;
    bool secondAsked = false;
    bool overlapped = false;
    const std::string body = ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>"));
    m_server.handle("/w3c/first.xml", [&, body](const HttpRequest&) {
        std::unique_lock guard(lock);
        firstAsked = true;
        changed.notify_all();
        overlapped = changed.wait_for(guard, std::chrono::seconds(5), [&] { return secondAsked; });
        return HttpResponse::text(200, body, "text/xml");
    });
    m_server.handle("/w3c/second.xml", [&, body](const HttpRequest&) {
        const std::lock_guard guard(lock);
        secondAsked = true;
        changed.notify_all();
        return HttpResponse::text(200, body, "text/xml");
    });
    const CPolicyReference* first = nullptr;
    const CPolicyReference* second = nullptr;
    std::thread a([&] { first = CSysP3P::GetPolicyReference(url("/w3c/first.xml"), false); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return firstAsked; });
    }
    std::thread b([&] { second = CSysP3P::GetPolicyReference(url("/w3c/second.xml"), false); });
    a.join();
    b.join();
    EXPECT_TRUE(overlapped);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->prfId(), 1) << "ids follow the order of the first requests";
    EXPECT_EQ(second->prfId(), 2);
    EXPECT_TRUE(first->isLoaded() && second->isLoaded());
    EXPECT_EQ(requestsFor("/w3c/policy.xml"), 1u);
}

struct RowRecorder : P3P::IP3PRowWriter
{
    void writeRow(const CStdStr& table, const P3P::ExportRow& row) override { rows.emplace_back(table, row); }
    std::vector<std::pair<CStdStr, P3P::ExportRow>> rows;
};

TEST_F(SysP3PTest, ExportRows)
{
    serve("/w3c/b.xml", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p1", "<INCLUDE>/*</INCLUDE>")));
    serve("/w3c/a.xml", ReferenceFile(kNs, PolicyRef("/w3c/policy.xml#p2", "<INCLUDE>/*</INCLUDE>")));
    CSysP3P::GetPolicyReference(url("/w3c/b.xml"), false);
    CSysP3P::GetPolicyReference(url("/w3c/a.xml"), false);
    CSysP3P::GetPolicyReference(url("/w3c/p3p.xml"), true);  // cached without an object

    RowRecorder out;
    CSysP3P::exportReferenceFiles(42, out);
    CSysP3P::exportPolicyFiles(42, out);
    ASSERT_EQ(out.rows.size(), 3u);
    const auto& [table, a] = out.rows[0];
    EXPECT_EQ(table, L"P3PReferenceFiles");
    std::vector<CStdStr> names;
    for (const auto& field : a)
        names.push_back(field.first);
    EXPECT_EQ(names, (std::vector<CStdStr>{L"ScanId", L"prf_id", L"md5", L"uri", L"status", L"errors", L"warnings"}));
    EXPECT_EQ(a[0].second, L"42");
    EXPECT_EQ(a[1].second, L"2") << "rows come in order of address, ids in order of request";
    EXPECT_EQ(a[3].second, url("/w3c/a.xml"));
    EXPECT_EQ(a[4].second, L"0");
    EXPECT_EQ(a[2].second.size(), 32u);
    EXPECT_EQ(out.rows[1].second[3].second, url("/w3c/b.xml"));
    const auto& [policyTable, policy] = out.rows[2];
    EXPECT_EQ(policyTable, L"P3PPolicyFiles");
    ASSERT_EQ(policy.size(), 8u);
    EXPECT_EQ(policy[1].second, L"1");
    EXPECT_EQ(policy[7], (std::pair<CStdStr, CStdStr>(L"prf_id", L"1")));

    // A new scan starts with empty caches and exports only its own files.
    CSysP3P::resetCaches();
    RowRecorder next;
    CSysP3P::exportReferenceFiles(43, next);
    CSysP3P::exportPolicyFiles(43, next);
    EXPECT_TRUE(next.rows.empty());
}

}  // namespace
