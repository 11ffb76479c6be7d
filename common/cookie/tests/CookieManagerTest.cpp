#include "common/cookie/CookieManager.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>
#include <malloc.h>

using kirva::testing::LogCapture;

namespace {

class CookieManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TCookie::setMaxVersion(0);
        manager().clear();
    }
    void TearDown() override
    {
        TCookie::setMaxVersion(2);
        manager().clear();
    }
    static TCookieManager& manager() { return TCookieManager::getInstance(); }
    static std::unique_ptr<CUri> Uri(const wchar_t* text) { return createURIObject(text, L"", false, false, 0); }
    static CStdStr Header(std::uint32_t id, const wchar_t* uri)
    {
        CStdStr header;
        manager().getCookieHeader(header, id, *Uri(uri));
        return header;
    }
};

const wchar_t* const kPage = L"http://www.example.com/shop/page.htm";

TEST_F(CookieManagerTest, ResponseWithoutSetCookieRegistersNothing)
{
    auto [set, out] = manager().setCookie(L"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", *Uri(kPage), 7);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(manager().setCount(), 0u);
}

TEST_F(CookieManagerTest, SetsAreSharedByContent)
{
    auto uri = Uri(kPage);
    const auto first = manager().setCookie(L"Set-Cookie: a=1; path=/\r\n", *uri, 0);
    EXPECT_NE(first.first, 0u);
    EXPECT_EQ(first.first, first.second);  // no request set: response = outbound

    const auto second = manager().setCookie(L"set-cookie: b=2; path=/\r\nSet-Cookie: c=3; path=/\r\n", *uri, first.second);
    const auto again = manager().setCookie(L"Set-Cookie: b=2; path=/\r\nset-cookie: c=3; path=/\r\n", *uri, first.second);
    EXPECT_EQ(second, again);
    EXPECT_NE(second.first, second.second);
    EXPECT_EQ(Header(second.second, kPage), L"Cookie: c=3; b=2; a=1");
    EXPECT_EQ(Header(second.first, kPage), L"Cookie: c=3; b=2");

    // Lines that all get skipped give the empty set and leave the jar as it was.
    const auto skipped = manager().setCookie(L"Set-Cookie2: z=1\r\nSet-Cookie:\r\n", *uri, second.second);
    EXPECT_EQ(skipped.second, second.second);
    ASSERT_NE(manager().findCookieSet(skipped.first), nullptr);
    EXPECT_TRUE(manager().findCookieSet(skipped.first)->empty());
}

TEST_F(CookieManagerTest, NewerCookiesReplaceAndExpiredOnesRemove)
{
    auto uri = Uri(kPage);
    const auto jar = manager().setCookie(L"Set-Cookie: SID=1; path=/\r\nSet-Cookie: keep=k; path=/\r\n", *uri, 0).second;
    // Within one response the first of a name stays.
    const auto same = manager().setCookie(L"Set-Cookie: x=1; path=/\r\nSet-Cookie: X=2; path=/\r\n", *uri, 0).second;
    EXPECT_EQ(Header(same, kPage), L"Cookie: x=1");
    // Through a merge the later one replaces it, whatever its case, path or domain.
    const auto replaced = manager().setCookie(L"Set-Cookie: sid=2; path=/shop\r\n", *uri, jar).second;
    EXPECT_EQ(Header(replaced, kPage), L"Cookie: sid=2; keep=k");
    const auto removed =
        manager().setCookie(L"Set-Cookie: SID=x; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n", *uri, jar).second;
    EXPECT_EQ(Header(removed, kPage), L"Cookie: keep=k");
    const auto stored =
        manager().setCookie(L"Set-Cookie: old=x; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n", *uri, jar).second;
    EXPECT_EQ(manager().findCookieSet(stored)->size(), 3u);
    EXPECT_EQ(Header(stored, kPage), L"Cookie: SID=1; keep=k");
}

TEST_F(CookieManagerTest, HeaderOrderSecureCookiesAndUnknownSets)
{
    auto uri = Uri(L"http://www.example.com/a/b/c.htm");
    const auto jar = manager()
                         .setCookie(L"Set-Cookie: root=1; path=/\r\nSet-Cookie: deep=2; path=/a/b\r\n"
                                    L"Set-Cookie: mid=3; path=/a\r\nSet-Cookie: safe=4; path=/; secure\r\n",
                                    *uri, 0)
                         .second;
    EXPECT_EQ(Header(jar, L"http://www.example.com/a/b/c.htm"), L"Cookie: deep=2; mid=3; root=1");
    EXPECT_EQ(Header(jar, L"https://www.example.com/a/b/c.htm"), L"Cookie: deep=2; mid=3; safe=4; root=1");
    EXPECT_EQ(Header(jar, L"http://www.example.com/other"), L"Cookie: root=1");
    EXPECT_EQ(Header(jar, L"http://other.org/a/b"), L"");
    EXPECT_EQ(Header(12345, kPage), L"");

    int counts[4] = {9, 9, 9, 9};
    manager().getCookies(jar, *Uri(L"http://www.example.com/a/x"), counts[0], counts[1], counts[2], counts[3]);
    EXPECT_EQ(counts[0], 3);  // mid, root and safe: counting ignores the secure flag
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);  // deep
    EXPECT_EQ(counts[3], 0);
    manager().getCookies(12345, *uri, counts[0], counts[1], counts[2], counts[3]);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
    EXPECT_EQ(manager().getCookieSetText(12345), L"");
    EXPECT_EQ(manager().findCookieSet(12345), nullptr);
}

TEST_F(CookieManagerTest, VersionedCookiesAtTheHighestType)
{
    TCookie::setMaxVersion(2);
    TCookieSet set;
    set.insertCookie(TCookie::make(1, L"a", L"1", {{L"domain", L".x.y"}, {L"path", L"/"}, {L"version", L"1"}}, 0));
    set.insertCookie(TCookie::make(0, L"b", L"2", {{L"domain", L".x.y"}, {L"path", L"/p"}}, 0));
    set.insertCookie(TCookie::make(1, L"c", L"3", {{L"domain", L".x.y"}, {L"path", L"/"}, {L"version", L"1"}}, 0));
    CStdStr header;
    set.buildCookieHeader(header, L"/p/q", L"h.x.y", false);
    EXPECT_EQ(header, L"Cookie: b=\"2\"; $Path=\"/p\"; $Domain=\".x.y\"; $Version=\"1\"; c=\"3\"; $Path=\"/\"; "
                      L"$Domain=\".x.y\"; a=\"1\"; $Path=\"/\"; $Domain=\".x.y\"");
    // Without a path a cookie comes last.
    TCookieSet paths;
    paths.insertCookie(TCookie::make(0, L"none", L"0", {{L"domain", L".x.y"}}, 0));
    paths.insertCookie(TCookie::make(0, L"root", L"1", {{L"domain", L".x.y"}, {L"path", L"/"}}, 0));
    EXPECT_EQ(paths.describe(), L"Netscape; root=1; domain=.x.y; path=/; \nNetscape; none=0; domain=.x.y; \n");
}

TEST_F(CookieManagerTest, BadLinesAndForeignDomainsAreSkipped)
{
    LogCapture log;
    auto uri = Uri(kPage);
    const auto jar = manager()
                         .setCookie(L"Set-Cookie: ;;\r\nSet-Cookie: good=1; path=/\r\n"
                                    L"Set-Cookie: evil=1; path=/; domain=.example.org\r\n"
                                    L"Set-Cookie: wide=1; path=/; domain=.com\r\n",
                                    *uri, 0)
                         .second;
    EXPECT_EQ(Header(jar, kPage), L"Cookie: good=1");
    EXPECT_TRUE(log.containsError(L"Invalid cookie string passed in to TCookie::TCookie():  ;;"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Cookie evil rejected"));
    for (const auto& record : log.records())
        EXPECT_EQ(record.text.find(L"good=1"), std::wstring::npos);

    LogCapture quiet;
    manager().setCookie(L"Set-Cookie: dup=secret1; path=/\r\nSet-Cookie: dup=secret2; path=/\r\n", *uri, 0);
    EXPECT_TRUE(quiet.contains(kirva::log::WARNING, L"insertCookie(). Cookie already exists, cannot insert it:\ndup=<hidden>"));
    for (const auto& record : quiet.records())
        EXPECT_EQ(record.text.find(L"secret"), std::wstring::npos);

    LogCapture missing;
    const auto alone = manager().setCookie(L"Set-Cookie: a=1; path=/\r\n", *uri, 999);
    EXPECT_TRUE(missing.containsError(L"Failed to find cookie set with ID of 999"));
    EXPECT_EQ(Header(alone.second, kPage), L"Cookie: a=1");
}

TEST_F(CookieManagerTest, HttpUriCarriesItsCookieContext)
{
    CHttpUri page(kPage, L"", false, 0);
    page.setCookie(L"Set-Cookie: s=1; path=/\r\n");
    ASSERT_NE(page.outboundSetId(), 0u);
    ASSERT_NE(page.getCookieSet(), nullptr);
    EXPECT_EQ(page.getCookieSet()->size(), 1u);

    CHttpUri link(L"http://www.example.com/shop/next.htm", L"", false, page.getCookieSetId());
    CStdStr header;
    link.getCookieHeader(header);
    EXPECT_EQ(header, L"Cookie: s=1");
    // A link without cookies asks with the empty set: the header left from the last one goes.
    CHttpUri bare(L"http://www.example.com/shop/bare.htm", L"", false, 0);
    bare.getCookieHeader(header);
    EXPECT_EQ(header, L"");
    int session = 0;
    int persistent = 0;
    link.getCookies(session, persistent);
    EXPECT_EQ(session, 1);
    EXPECT_EQ(persistent, 0);
}

TEST_F(CookieManagerTest, WriteAndReadKeepIdsCookiesAndDigests)
{
    auto uri = Uri(kPage);
    const auto a = manager().setCookie(L"Set-Cookie: a=1; path=/; secure\r\n", *uri, 0);
    const auto b = manager().setCookie(L"Set-Cookie: b=2; path=/x; expires=Fri, 01 Jan 2100 00:00:00 GMT\r\n", *uri, a.second);
    const CStdStr textA = manager().getCookieSetText(a.second);
    const CStdStr textB = manager().getCookieSetText(b.second);
    const std::size_t count = manager().setCount();

    CXTree tree;
    manager().writeTags(tree, L"");
    CStdStr xml;
    tree.getXML(xml, false);
    manager().clear();
    EXPECT_EQ(manager().setCount(), 0u);

    CXTree reread;
    ASSERT_TRUE(reread.parse(xml));
    manager().readTags(reread);
    EXPECT_EQ(manager().setCount(), count);
    EXPECT_EQ(manager().getCookieSetText(a.second), textA);
    EXPECT_EQ(manager().getCookieSetText(b.second), textB);
    // Digests came back: the same cookies on the same jar give the same ids.
    EXPECT_EQ(manager().setCookie(L"Set-Cookie: b=2; path=/x; expires=Fri, 01 Jan 2100 00:00:00 GMT\r\n", *uri, a.second), b);
    // New sets never take a reloaded id.
    const auto fresh = manager().setCookie(L"Set-Cookie: new=1; path=/\r\n", *uri, 0);
    EXPECT_NE(fresh.second, a.second);
    EXPECT_NE(fresh.second, b.first);
    EXPECT_NE(fresh.second, b.second);
}

TEST_F(CookieManagerTest, DocumentForm)
{
    CXTree empty;
    LogCapture log;
    manager().writeTags(empty, L"");
    CStdStr xml;
    empty.getXML(xml, false);
    EXPECT_NE(xml.find(L"<cookie_manager>"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<cookie_sets"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<extra_cookie_sets"), std::wstring::npos);
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"to go"));

    CXTree parented;
    parented.addElement(L"scan", L"", L"", true);
    manager().writeTags(parented, L"missing");
    EXPECT_EQ(parented.findIndexEntry(L"cookie_manager"), nullptr);
    manager().writeTags(parented, L"scan");
    ASSERT_NE(parented.findIndexEntry(L"cookie_manager"), nullptr);
    EXPECT_EQ(parented.findIndexEntry(L"cookie_manager")->parent()->name(), L"scan");

    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<cookie_manager><cookie_sets>"
                           L"<cookie_set ID=\"40\"><cookie type=\"0\"><name>a</name><value>1</value><state>7</state>"
                           L"<domain>.x.y</domain><path>/</path><value>attr</value></cookie></cookie_set>"
                           L"<cookie_set ID=\"41\"><cookie type=\"0\"><name>b</name><value>1</value><state>0</state></cookie></cookie_set>"
                           L"<cookie_set ID=\"41\"><cookie type=\"0\"><name>c</name><value>2</value><state>0</state></cookie></cookie_set>"
                           L"</cookie_sets><extra_cookie_sets><cookie_set ID=\"50\"/></extra_cookie_sets></cookie_manager>"));
    manager().readTags(tree);
    const TCookieSet* set = manager().findCookieSet(40);
    ASSERT_NE(set, nullptr);
    const TCookie& cookie = **set->begin();
    EXPECT_TRUE(cookie.isSecure());
    EXPECT_TRUE(cookie.isSession());
    EXPECT_EQ(cookie.state(), 3u);
    EXPECT_EQ(cookie.value(), L"1");
    EXPECT_EQ(*cookie.getAttribute(L"value"), L"attr");
    ASSERT_NE(manager().findCookieSet(41), nullptr);
    EXPECT_EQ((*manager().findCookieSet(41)->begin())->name(), L"c");
    EXPECT_EQ(manager().findCookieSet(50), nullptr);  // extra sets are kept, never looked up
    EXPECT_EQ(manager().setCount(), 2u);

    CXTree written;
    manager().writeTags(written, L"");
    CStdStr text;
    written.getXML(text, false);
    EXPECT_NE(text.find(L"<cookie_set ID=\"50\""), std::wstring::npos);
}

TEST_F(CookieManagerTest, ProgressIsReportedEveryHundredSets)
{
    auto uri = Uri(kPage);
    for (int i = 0; i < 250; ++i)
        manager().setCookie(L"Set-Cookie: n=" + CStdStr(std::to_wstring(i)) + L"; path=/\r\n", *uri, 0);
    ASSERT_EQ(manager().setCount(), 250u);
    LogCapture log;
    CXTree tree;
    manager().writeTags(tree, L"");
    std::vector<CStdStr> progress;
    for (const auto& record : log.records())
        if (record.text.find(L"to go") != std::wstring::npos)
            progress.push_back(record.text);
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], L"TCookieManager::writeTags : 200 to go\n");
    EXPECT_EQ(progress[1], L"TCookieManager::writeTags : 100 to go\n");
    EXPECT_EQ(progress[2], L"TCookieManager::writeTags : 0 to go\n");
}

TEST_F(CookieManagerTest, SetsHandedOverAsTagText)
{
    auto uri = Uri(kPage);
    const auto jar = manager().setCookie(L"Set-Cookie: a=1; path=/\r\n", *uri, 0).second;
    CXTree tree;
    manager().findCookieSet(jar)->writeTags(tree, 999, tree.addElement(L"x", L"", L"", true));
    CStdStr xml;
    tree.getXML(xml, false);
    const std::size_t start = xml.find(L"<cookie_set");
    const std::size_t end = xml.find(L"</cookie_set>");
    ASSERT_NE(start, std::wstring::npos);
    const CStdStr setText = xml.substr(start, end + 13 - start);
    EXPECT_EQ(manager().readCookieSet(setText), jar);
    EXPECT_EQ(manager().readCookieSet(L"<other/>"), 0u);
    const CStdStr other = L"<cookie_set ID=\"1\"><cookie type=\"0\"><name>z</name><value>9</value>"
                          L"<state>0</state></cookie></cookie_set>";
    const std::uint32_t id = manager().readCookieSet(other);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, jar);
    EXPECT_EQ(manager().readCookieSet(other), id);
}

TEST_F(CookieManagerTest, ChangingCookiesDoNotCopyTheJar)
{
    auto uri = Uri(kPage);
    CStdStr jarHeaders;
    for (int i = 0; i < 10; ++i)
        jarHeaders += L"Set-Cookie: stable" + CStdStr(std::to_wstring(i)) +
                      L"=some-longer-value-that-stays-the-same; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT\r\n";
    std::uint32_t jar = manager().setCookie(jarHeaders, *uri, 0).second;
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 10000; ++i)
        jar = manager().setCookie(L"Set-Cookie: stamp=" + CStdStr(std::to_wstring(i)) + L"; path=/\r\n", *uri, jar).second;
    const std::size_t grown = mallinfo2().uordblks - before;
    EXPECT_EQ(manager().findCookieSet(jar)->size(), 11u);
    // Each response adds two small sets of pointers and one cookie (about
    // 1 KB): under 16 MB for 10,000 responses, where copies of the jar would
    // take about 60 MB.
    EXPECT_LT(manager().memoryUsage(), 16u << 20);
    if (before != 0) {
        EXPECT_LT(grown, 16u << 20);
    }
}

}  // namespace
