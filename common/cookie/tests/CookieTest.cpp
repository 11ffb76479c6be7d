#include "common/cookie/Cookie.h"
#include "common/cookie/CookieParsing.h"
#include "common/uri/Uri.h"
#include "common/util/DateTime.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::LogCapture;

namespace {

class CookieTest : public ::testing::Test
{
protected:
    void SetUp() override { TCookie::setMaxVersion(2); }
    void TearDown() override { TCookie::setMaxVersion(2); }

    static std::vector<TCookie> Parse(const wchar_t* text, bool setCookie2 = false,
                                      const wchar_t* uri = L"http://www.example.com/a/b.html")
    {
        auto request = createURIObject(uri, L"", false, false, 0);
        std::vector<TCookie> cookies;
        ParseSetCookieLine(text, setCookie2, *request, cookies);
        return cookies;
    }
    static const CStdStr& Attribute(const TCookie& cookie, const wchar_t* name)
    {
        static const CStdStr kMissing = L"<missing>";
        const CStdStr* value = cookie.getAttribute(name);
        return value ? *value : kMissing;
    }
};

TEST_F(CookieTest, NetscapeLineWithDateAndDefaults)
{
    auto cookies = Parse(L" SID=abc; Path=/; Expires=Wed, 09-Jun-2021 10:18:14 GMT");
    ASSERT_EQ(cookies.size(), 1u);
    const TCookie& c = cookies[0];
    EXPECT_EQ(c.type(), TCookie::kNetscape);
    EXPECT_EQ(c.name(), L"SID");
    EXPECT_EQ(c.value(), L"abc");
    EXPECT_EQ(Attribute(c, L"path"), L"/");
    EXPECT_EQ(Attribute(c, L"expires"), L"Wed, 09-Jun-2021 10:18:14 GMT");
    EXPECT_EQ(Attribute(c, L"domain"), L".example.com");
    EXPECT_FALSE(c.isSecure());
    EXPECT_FALSE(c.isSession());
    EXPECT_TRUE(c.expired());
}

TEST_F(CookieTest, QuotedAndVersionTwoLinesFollowTheHighestAcceptedType)
{
    TCookie::setMaxVersion(0);
    EXPECT_TRUE(Parse(L"a=\"1\"; Version=\"1\"").empty());
    EXPECT_TRUE(Parse(L"a=1", true).empty());
    EXPECT_EQ(Parse(L"a=1").size(), 1u);

    TCookie::setMaxVersion(1);
    auto quoted = Parse(L"a=\"1\"; Version=\"1\"");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].type(), TCookie::kRfc2109);
    EXPECT_EQ(quoted[0].value(), L"1");
    EXPECT_EQ(Attribute(quoted[0], L"version"), L"1");
    EXPECT_TRUE(Parse(L"a=1", true).empty());

    TCookie::setMaxVersion(2);
    auto two = Parse(L"a=1; Version=1", true);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].type(), TCookie::kRfc2965);
}

TEST_F(CookieTest, QuotedLinesSplitAtCommasOutsideQuotes)
{
    auto cookies = Parse(L"a=\"1\"; Path=/, b=\"x,y\"; Version=\"1\"");
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name(), L"a");
    EXPECT_EQ(cookies[1].name(), L"b");
    EXPECT_EQ(cookies[1].value(), L"x,y");
}

TEST_F(CookieTest, ItemsNamesAndFlags)
{
    auto secure = Parse(L"secure");
    ASSERT_EQ(secure.size(), 1u);
    EXPECT_EQ(secure[0].name(), L"secure");
    EXPECT_EQ(secure[0].value(), L"");
    EXPECT_FALSE(secure[0].isSecure());

    auto c = Parse(L"Name = va lue ; PATH=/x; Secure; Discard; Expires=Wed, 09-Jun-2100 10:18:14 GMT")[0];
    EXPECT_EQ(c.name(), L"Name");
    EXPECT_EQ(c.value(), L"va lue ");
    EXPECT_EQ(Attribute(c, L"path"), L"/x");
    EXPECT_EQ(Attribute(c, L"secure"), L"");
    EXPECT_TRUE(c.isSecure());
    EXPECT_TRUE(c.isSession());
    EXPECT_FALSE(Parse(L"a=1; Max-Age=100")[0].isSession());
    EXPECT_TRUE(Parse(L"a=1")[0].isSession());

    LogCapture log;
    auto repeated = Parse(L"a=1; path=/p; Path=/q");
    EXPECT_EQ(Attribute(repeated[0], L"path"), L"/p");
    EXPECT_TRUE(log.containsError(L"Failed to insert attribute/value pair in cookie:\npath=/q"));
}

TEST_F(CookieTest, EmptyLinesAreSkippedAndItemlessOnesRaise)
{
    EXPECT_TRUE(Parse(L"").empty());
    LogCapture log;
    EXPECT_THROW(Parse(L" ; ;  "), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Invalid cookie string passed in to TCookie::TCookie():  ; ;  "));
}

TEST_F(CookieTest, DefaultPathsAndDomains)
{
    EXPECT_EQ(Attribute(Parse(L"a=1", false, L"http://h.x.y/a/b.html")[0], L"path"), L"/a");
    EXPECT_EQ(Attribute(Parse(L"a=\"1\"", false, L"http://h.x.y/a/b.html")[0], L"path"), L"/a");
    EXPECT_EQ(Attribute(Parse(L"a=1", true, L"http://h.x.y/a/b.html")[0], L"path"), L"/a/");
    EXPECT_EQ(Attribute(Parse(L"a=1", false, L"http://h.x.y/index.html")[0], L"path"), L"/");

    const wchar_t* domains[][2] = {
        {L"http://localhost/", L".localhost"},
        {L"http://example.com/", L".example.com"},
        {L"http://www.example.com/", L".example.com"},
        {L"http://a.b.example.com/", L".b.example.com"},
        // A parent that is a public suffix, or an address, is not a domain to share.
        {L"http://shop.co.uk/", L".shop.co.uk"},
        {L"http://127.0.0.1:8080/", L".127.0.0.1"},
    };
    for (const auto& d : domains)
        EXPECT_EQ(Attribute(Parse(L"a=1; domain=", false, d[0])[0], L"domain"), d[1]) << d[0];
}

struct MatchCase
{
    std::int32_t type;
    const wchar_t* domain;
    const wchar_t* path;
    const wchar_t* requestPath;
    const wchar_t* authority;
    bool matches;
};

class CookieMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(CookieMatch, DomainAndPath)
{
    const MatchCase& c = GetParam();
    TCookie::Attributes attributes{{L"domain", c.domain}};
    if (c.path)
        attributes[L"path"] = c.path;
    const TCookie cookie = TCookie::make(c.type, L"n", L"v", attributes, 0);
    LogCapture log;
    EXPECT_EQ(cookie.matches(c.requestPath, c.authority), c.matches) << c.domain << " / " << c.authority;
}

const MatchCase kMatchCases[] = {
    {0, L".example.com", L"/", L"/", L"www.example.com", true},
    {0, L"example.com", L"/", L"/", L"www.example.com", true},
    {0, L".example.org", L"/", L"/", L"www.example.com", false},
    {0, L".example.com", L"/", L"/", L"www.example.com.evil", false},
    {0, L"ample.com", L"/", L"/", L"www.example.com", false},
    {0, L".EXAMPLE.com", L"/", L"/", L"WWW.example.COM", true},
    {1, L".example.com", L"/", L"/", L"www.example.com", true},
    {1, L".example.com", L"/", L"/", L"example.com", true},
    {1, L".example.com", L"/", L"/", L"a.www.example.com", false},
    {2, L"example.com", L"/", L"/", L"www.example.com", true},
    {0, L".example.com", L"/", L"/", L"www.example.com:8080", true},
    {0, L".example.com", L"/", L"/", L"user:pw@www.example.com", false},
    {0, L".example.com", L"/Shop", L"/shop/cart", L"www.example.com", true},
    {0, L".example.com", L"/sh", L"/shop", L"www.example.com", true},
    {0, L".example.com", L"/shop", L"/news", L"www.example.com", false},
    {0, L".example.com", L"shop", L"/shop", L"www.example.com", false},
    {0, L".example.com", nullptr, L"/shop", L"www.example.com", false},
    {0, L".example.com", L"/", L"/", L"", false},
    {5, L".example.com", L"/", L"/", L"www.example.com", false},
};

INSTANTIATE_TEST_SUITE_P(Table, CookieMatch, ::testing::ValuesIn(kMatchCases));

TEST(CookieMatchErrors, AreLogged)
{
    LogCapture log;
    const TCookie cookie = TCookie::make(0, L"n", L"v", {{L"domain", L".x.y"}, {L"path", L"shop"}}, 0);
    EXPECT_FALSE(cookie.matches(L"/shop", L"a.x.y"));
    EXPECT_TRUE(log.containsError(L"Comparing invalid paths (/shop - shop)"));
    EXPECT_FALSE(cookie.matches(L"/shop", L""));
    EXPECT_TRUE(log.containsError(L"Missing authority for domain match"));
    EXPECT_FALSE(TCookie::make(9, L"n", L"v", {{L"domain", L".x.y"}}, 0).matches(L"/", L"a.x.y"));
    EXPECT_TRUE(log.containsError(L"Unknown cookie type in TCookie::matches()"));
}

TEST(CookieExpiry, DatesAndMaxAge)
{
    struct Case
    {
        std::int32_t type;
        const wchar_t* name;
        const wchar_t* value;
        bool expired;
    };
    const Case cases[] = {
        {0, L"expires", L"Thu, 01 Jan 1970 00:00:01 GMT", true},
        {0, L"expires", L"Wed, 09-Jun-2021 10:18:14 GMT", true},
        {0, L"expires", L"Fri, 01 Jan 2100 00:00:00 GMT", false},
        {0, L"expires", L"not a date", false},
        {0, L"expires", L"", false},
        {0, L"max-age", L"0", false},
        {1, L"max-age", L"0", true},
        {1, L"max-age", L"00", false},
        {1, L"max-age", L"10", false},
        {1, L"expires", L"Thu, 01 Jan 1970 00:00:01 GMT", false},
        {2, L"max-age", L"0", true},
    };
    LogCapture log;
    for (const auto& c : cases) {
        const TCookie cookie = TCookie::make(c.type, L"n", L"v", {{c.name, c.value}}, 0);
        EXPECT_EQ(cookie.expired(), c.expired) << c.type << " " << c.name;
    }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"InternetTimeToSystemTime() failed for cookie time:\nnot a date\nReason -> "));

    SYSTEMTIME when{};
    EXPECT_TRUE(TCookie::make(0, L"n", L"v", {{L"expires", L"Wed, 09-Jun-2021 10:18:14 GMT"}}, 0).expires(when));
    EXPECT_EQ(when.wYear, 2021);
    EXPECT_EQ(when.wMonth, 6);
    EXPECT_EQ(when.wDay, 9);
    EXPECT_EQ(when.wDayOfWeek, 3);
    EXPECT_EQ(when.wHour, 10);
    EXPECT_FALSE(TCookie::make(1, L"n", L"v", {{L"expires", L"Wed, 09-Jun-2021 10:18:14 GMT"}}, 0).expires(when));
    EXPECT_FALSE(TCookie::make(0, L"n", L"v", {{L"expires", L"bad"}}, 0).expires(when));
}

TEST(CookieTexts, HeaderDescriptionAndTypeChange)
{
    const TCookie netscape =
        TCookie::make(0, L"SID", L"abc", {{L"domain", L".L2.L3"}, {L"path", L"/"}, {L"secure", L""}}, TCookie::kSecure);
    EXPECT_EQ(netscape.describe(), L"Netscape; SID=abc; domain=.L2.L3; path=/; secure; \n");
    EXPECT_EQ(netscape.toHeaderString(nullptr), L"SID=abc");

    const TCookie rfc = TCookie::make(1, L"a", L"1", {{L"domain", L".x.y"}, {L"path", L"/p"}, {L"version", L"1"}}, 0);
    EXPECT_EQ(rfc.describe(), L"RFC2109; a=\"1\"; domain=\".x.y\"; path=\"/p\"; version=\"1\"; \n");
    EXPECT_EQ(rfc.toHeaderString(nullptr), L"$Version=\"1\"; a=\"1\"; $Path=\"/p\"; $Domain=\".x.y\"");
    EXPECT_EQ(rfc.toHeaderString(L"1"), L"a=\"1\"; $Path=\"/p\"; $Domain=\".x.y\"");
    LogCapture log;
    EXPECT_EQ(rfc.toHeaderString(L"2"), L"$Version=\"1\"; a=\"1\"; $Path=\"/p\"; $Domain=\".x.y\"");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Cookie versions dont match: 1 vs. 2"));
    EXPECT_EQ(TCookie::make(2, L"a", L"1", {}, 0).toHeaderString(nullptr), L"a=\"1\"");

    TCookie changed = TCookie::make(0, L"a", L"1", {{L"version", L"0"}}, 0);
    changed.setType(1);
    EXPECT_EQ(*changed.getAttribute(L"version"), L"1");
    changed.setType(2);
    EXPECT_EQ(*changed.getAttribute(L"version"), L"1");
    changed.setType(0);
    EXPECT_EQ(changed.getAttribute(L"version"), nullptr);
    EXPECT_EQ(changed.type(), 0);
}

TEST(CookieDomainSafety, ServerDomainsMustBelongToTheHost)
{
    LogCapture log;
    struct Case
    {
        const wchar_t* host;
        const wchar_t* domain;
        bool accepted;
    };
    const Case cases[] = {
        {L"http://www.example.com/", L".example.com", true},
        {L"http://www.example.com/", L"example.com", true},
        {L"http://www.example.com/", L"www.example.com", true},
        {L"http://www.example.com/", L".ample.com", false},
        {L"http://www.example.com/", L".example.org", false},
        {L"http://www.example.com/", L".com", false},
        {L"http://www.shop.co.uk/", L".co.uk", false},
        {L"http://www.shop.co.uk/", L".shop.co.uk", true},
        {L"http://localhost/", L"localhost", true},
        {L"http://10.0.0.1/", L".0.0.1", false},
        {L"http://10.0.0.1/", L"10.0.0.1", true},
    };
    for (const auto& c : cases) {
        auto uri = createURIObject(c.host, L"", false, false, 0);
        const TCookie cookie = TCookie::make(0, L"n", L"v", {{L"domain", c.domain}}, 0);
        EXPECT_EQ(IsAcceptableCookieDomain(cookie, *uri), c.accepted) << c.host << " " << c.domain;
    }
}

TEST(StartupCookies, CookieLinesBecomeSetCookieLines)
{
    auto start = createURIObject(L"http://www.example.com/start.htm", L"", false, false, 0);
    EXPECT_EQ(addStartupCookies(L"Host: x\r\nCookie: a=1; b=2\r\nAccept: */*\r\n", *start),
              L"Set-Cookie: a=1; Path=/; Domain=.example.com; \r\nSet-Cookie: b=2; Path=/; Domain=.example.com; \r\n");
    auto bare = createURIObject(L"http://localhost:81/", L"", false, false, 0);
    EXPECT_EQ(addStartupCookies(L"cookie: k=v\r\n", *bare), L"Set-Cookie: k=v; Path=/; Domain=.localhost; \r\n");
    auto uk = createURIObject(L"http://www.shop.co.uk/", L"", false, false, 0);
    EXPECT_EQ(addStartupCookies(L"Cookie: k=v", *uk), L"Set-Cookie: k=v; Path=/; Domain=.shop.co.uk; \r\n");
    EXPECT_EQ(addStartupCookies(L"Accept: */*\r\n", *start), L"");
}

}  // namespace

// The Set-Cookie lines of a response, wherever they stand and however they are spelt.
TEST(CookieParsing, SetCookieLinesOfAResponse)
{
    struct Case
    {
        const wchar_t* headers;
        std::vector<std::pair<CStdStr, bool>> lines;  // value, from Set-Cookie2
    };
    const Case cases[] = {
        {L"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\n", {}},
        {L"Set-Cookie: a=1", {{L" a=1", false}}},
        {L"HTTP/1.1 200 OK\r\nsEt-CoOkIe:a=1; path=/\r\n", {{L"a=1; path=/", false}}},
        {L"HTTP/1.1 200 OK\r\nSet-Cookie2: b=2\r\nSET-COOKIE: c=3\r\n", {{L" b=2", true}, {L" c=3", false}}},
        {L"HTTP/1.1 200 OK\r\nX-Set-Cookie: a=1\r\nSet-Cookie : a=1\r\nSet-Cookie3: a=1\r\n", {}},
        {L"HTTP/1.1 200 OK\r\nSet-Cookie:", {{L"", false}}},
        {L"Set-Cookie", {}},
        {L"-cookie: a=1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSetCookieLines(c.headers), c.lines) << c.headers;
}
