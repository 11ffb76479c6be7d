// Policy files: the namespace and root rules, the policy rules, expiry and
// the reachability of the addresses a policy names, failed and hostile files.
#include "p3p/tests/P3PFixture.h"

#include <ctime>

using namespace p3p_tests;
using P3P::CPolicy;
using P3P::Message;

namespace {

std::string HttpDate(std::time_t when)
{
    char text[64];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

class PolicyTest : public P3PTest
{
protected:
    // Serves the file, loads and validates it as the cache does.
    std::unique_ptr<CPolicy> check(const std::string& body)
    {
        serve("/w3c/policy.xml", body);
        auto policy = std::make_unique<CPolicy>(1, 1);
        policy->load(url("/w3c/policy.xml"));
        policy->validate();
        return policy;
    }
};

struct Case
{
    const char* name;
    std::string body;
    P3P::MessageList errors;
    P3P::MessageList warnings;
};

TEST_F(PolicyTest, RulesTable)
{
    const std::string good = GoodPolicy("p1");
    const std::string noDiscuri = "<POLICY name=\"bad\">" + GoodPolicyBody() + "</POLICY>";
    const Case cases[] = {
        {"valid", PoliciesFile(kNs, good), {}, {}},
        {"obsolete namespace, then the rewrite",
         PoliciesFile("http://www.w3.org/2000/P3Pv1", good),
         Messages({Message(185), Message(189)}),
         {}},
        {"no namespace is queried as the current one", PoliciesFile("", good), Messages({Message(189)}), {}},
        {"the rewritten file is queried", PoliciesFile("", noDiscuri), Messages({Message(189), Message(207, L"bad")}),
         {}},
        {"the rewritten obsolete file is queried", PoliciesFile("http://www.w3.org/2000/P3Pv1", noDiscuri),
         Messages({Message(185), Message(189), Message(207, L"bad")}),
         {}},
        {"candidate namespace accepts a POLICY root",
         "<POLICY xmlns=\"http://www.w3.org/2000/12/P3Pv1\" name=\"p1\" discuri=\"/privacy.html\">" +
             GoodPolicyBody() + "</POLICY>",
         {},
         Messages({Message(187)})},
        {"current namespace refuses a POLICY root",
         "<POLICY xmlns=\"" + kNs + "\" name=\"p1\" discuri=\"/privacy.html\">" + GoodPolicyBody() + "</POLICY>",
         Messages({Message(193)}),
         {}},
        {"old namespace", PoliciesFile("http://www.w3.org/2000/10/18/P3Pv1", good), {}, Messages({Message(186)})},
        {"unknown namespace before a current one",
         "<POLICIES xmlns:x=\"urn:other\" xmlns=\"" + kNs + "\">" + good + "</POLICIES>",
         {},
         Messages({Message(188, L"urn:other")})},
        {"a TEST policy is exempt", PoliciesFile(kNs, "<POLICY><TEST/></POLICY>"), {}, {}},
        {"one message for two policies of the same faulty name", PoliciesFile(kNs, noDiscuri + noDiscuri),
         Messages({Message(207, L"bad")}),
         {}},
        {"missing name", PoliciesFile(kNs, "<POLICY discuri=\"/privacy.html\">" + GoodPolicyBody() + "</POLICY>"),
         Messages({Message(206, L"name")}),
         {}},
        {"empty policy",
         PoliciesFile(kNs, "<POLICY name=\"e\" discuri=\"/privacy.html\"/>"),
         Messages({Message(208, L"e"), Message(195, L"e"), Message(209, L"e")}),
         Messages({Message(210, L"e")})},
        {"max-age 86400 passes", PoliciesFile(kNs, "<EXPIRY max-age=\"86400\"/>" + good), {}, {}},
        {"max-age 86399 fails", PoliciesFile(kNs, "<EXPIRY max-age=\" +86399\"/>" + good), Messages({Message(177)}),
         {}},
        {"max-age without digits fails", PoliciesFile(kNs, "<EXPIRY max-age=\"abc\"/>" + good),
         Messages({Message(177)}),
         {}},
        {"expiry ahead passes",
         PoliciesFile(kNs, "<EXPIRY date=\"" + HttpDate(std::time(nullptr) + 60) + "\"/>" + good),
         {},
         {}},
        {"expiry one second ago fails",
         PoliciesFile(kNs, "<EXPIRY date=\"" + HttpDate(std::time(nullptr) - 1) + "\"/>" + good),
         Messages({Message(176)}),
         {}},
        {"expiry not a date", PoliciesFile(kNs, "<EXPIRY date=\"soon\"/>" + good), Messages({Message(175)}), {}},
        {"expiry with both or neither",
         PoliciesFile(kNs, "<EXPIRY/><EXPIRY date=\"" + HttpDate(std::time(nullptr) + 60) +
                               "\" max-age=\"90000\"/>" + good),
         Messages({Message(196), Message(197)}),
         {}},
        {"discuri through a redirect", PoliciesFile(kNs, GoodPolicy("p1", "/moved")), {}, {}},
        {"discuri through 11 redirects", PoliciesFile(kNs, GoodPolicy("p1", "/hop/0")),
         Messages({Message(199, L"discuri", L"/hop/0")}),
         {}},
        {"discuri not found", PoliciesFile(kNs, GoodPolicy("p1", "/gone.html")),
         Messages({Message(199, L"discuri", L"/gone.html")}),
         {}},
    };
    m_server.handle("/moved", [](const HttpRequest&) { return HttpResponse::redirect(302, "/privacy.html"); });
    m_server.handle("/hop/*", [](const HttpRequest& request) {
        const int hop = std::stoi(request.path.substr(5));
        return hop == 11 ? HttpResponse::text(200, "end") : HttpResponse::redirect(302, "/hop/" + std::to_string(hop + 1));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto policy = check(c.body);
        EXPECT_EQ(policy->errors(), c.errors);
        EXPECT_EQ(policy->warnings(), c.warnings);
        EXPECT_EQ(policy->status(), (c.errors.empty() ? 0 : 2) + (c.warnings.empty() ? 0 : 1));
        EXPECT_EQ(policy->md5().size(), 32u);
    }
}

TEST_F(PolicyTest, NamedPolicies)
{
    const auto policy = check(PoliciesFile(
        kNs, GoodPolicy("p1") + "<POLICY name=\"t\"><TEST/></POLICY>" + GoodPolicy("with &quot;quote&quot; and ' ]")));
    EXPECT_TRUE(policy->hasPolicyNamed(L"p1"));
    EXPECT_FALSE(policy->hasPolicyNamed(L"t")) << "a TEST policy is never found";
    EXPECT_FALSE(policy->hasPolicyNamed(L"P1"));
    EXPECT_FALSE(policy->hasPolicyNamed(L"p1\"] | //*[\""));
    EXPECT_TRUE(policy->hasPolicyNamed(L"with \"quote\" and ' ]")) << "names are compared, not put into a query";

    const auto rewritten = check(PoliciesFile("", GoodPolicy("p2")));
    EXPECT_TRUE(rewritten->hasPolicyNamed(L"p2"));
}

TEST_F(PolicyTest, FilesThatDoNotParse)
{
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE POLICIES [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
        "<POLICIES xmlns=\"" + kNs + "\"><POLICY name=\"&i;\" discuri=\"&i;\"/></POLICIES>";
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "<a>";
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE POLICIES SYSTEM \"" + kirva::WideToUtf8(url("/dtd")) +
                                 "\"><POLICIES xmlns=\"" + kNs + "\"/>";
    m_server.handle("/dtd", [](const HttpRequest&) { return HttpResponse::text(200, "<!ENTITY x \"y\">"); });
    const struct
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"malformed", "<POLICIES><POLICY></POLICIES>"},
        {"not XML", "%PDF-1.4 \x01\x02"},
        {"empty", ""},
        {"billion laughs", laughs},
        {"deeply nested", nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto policy = check(c.body);
        ASSERT_EQ(policy->errors().size(), 1u);
        EXPECT_EQ(policy->errors().begin()->find(Message(200, L"")), 0u);
        EXPECT_TRUE(policy->warnings().empty());
        EXPECT_EQ(policy->status(), 4);
        EXPECT_FALSE(policy->hasPolicyNamed(L""));
    }
    // An external DTD is neither fetched nor needed.
    const auto withDtd = check(external);
    EXPECT_EQ(requestsFor("/dtd"), 0u);
    EXPECT_NE(withDtd->status(), 4);
}

TEST_F(PolicyTest, FailedFetch)
{
    CPolicy policy(3, 2);
    policy.load(url("/missing.xml"));
    policy.validate();
    EXPECT_TRUE(policy.md5().empty());
    ASSERT_EQ(policy.errors().size(), 1u);
    EXPECT_EQ(policy.errors().begin()->find(Message(200, L"")), 0u);
    EXPECT_EQ(policy.status(), 4);
    const P3P::ExportRow row = policy.exportRow(7);
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], (std::pair<CStdStr, CStdStr>(L"ScanId", L"7")));
    EXPECT_EQ(row[1].second, L"3");
    EXPECT_EQ(row[3].second, url("/missing.xml"));
    EXPECT_EQ(row[4].second, L"4");
    EXPECT_EQ(row[5].second.find(L"<errors count=\"1\"><error>Failed to parse Policy File: "), 0u);
    EXPECT_EQ(row[6].second, L"");
    EXPECT_EQ(row[7], (std::pair<CStdStr, CStdStr>(L"prf_id", L"2")));
}

TEST(P3PListText, EncodesEntriesInOrder)
{
    EXPECT_EQ(P3P::ListText({}, true), L"");
    EXPECT_EQ(P3P::ListText({L"b <x>", L"a & b"}, false),
              L"<warnings count=\"2\"><warning>a &amp; b</warning><warning>b &lt;x&gt;</warning></warnings>");
}

TEST(P3PTexts, KeepEveryCharacter)
{
    EXPECT_EQ(Message(207, L"n"), L"POLICY element 'name=\"n\"\" has no (mandatory) discuri attribute.");
    EXPECT_EQ(Message(206, L"name"),
              L"File contains POLICY element(s) that are missing the  mandatory attribute \"name\"");
    EXPECT_EQ(Message(210, L"n").back(), L' ');
    EXPECT_NE(Message(187).find(L"Recommentation"), std::wstring::npos);
}

}  // namespace
