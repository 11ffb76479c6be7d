#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    const wchar_t* text;
    bool caseInsensitive;
    const wchar_t* key;
};

class UriKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(UriKey, IsTheNormalisedComposition)
{
    const KeyCase& c = GetParam();
    auto uri = createURIObject(c.text, L"", c.caseInsensitive, false, 0);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->key(), c.key);
}

const KeyCase kKeyCases[] = {
    // query groups: sorted by name, equal names in order, repeats dropped
    {L"http://host/p?b=2&a=1&a=0", false, L"http://host/p?a=1&a=0&b=2"},
    {L"http://host/p?a=1&a=1", false, L"http://host/p?a=1"},
    {L"http://host/p?a=1&b=2&a=1", false, L"http://host/p?a=1&b=2"},
    {L"http://host/p?x;b=1&a=2", false, L"http://host/p?x;a=2&b=1"},
    {L"http://host/p?a=1;a=1", false, L"http://host/p?a=1;a=1"},
    {L"http://host/p?a=&b", false, L"http://host/p?a=&b"},
    {L"http://host/p?&&b=1&&a", false, L"http://host/p?a&b=1"},
    {L"http://host/p?B=1&a=2", false, L"http://host/p?B=1&a=2"},
    {L"http://host/p?q=%41%26b", false, L"http://host/p?q=A&b"},
    {L"http://host/p?q=\"a&b\"&c=1", false, L"http://host/p?c=1&q=\"a&b\""},
    // path parameters: sorted inside each group, groups kept in order
    {L"http://host/a;y=1&x=2/b", false, L"http://host/a;x=2&y=1/b"},
    {L"http://host/a;x=1;b=2", false, L"http://host/a;x=1;b=2"},
    {L"http://host/a;p=&q", false, L"http://host/a;p=&q"},
    {L"http://host/A;X=Y", true, L"http://host/a;X=Y"},
    {L"http://host/A;X=Y", false, L"http://host/A;X=Y"},
    // case rules: scheme and authority always lower, path on request, query never
    {L"HTTP://WWW.Host.COM/Dir/File.HTM?Q=V", true, L"http://www.host.com/dir/file.htm?Q=V"},
    {L"HTTP://WWW.Host.COM/Dir/File.HTM?Q=V", false, L"http://www.host.com/Dir/File.HTM?Q=V"},
    // port rules
    {L"http://host:80/", false, L"http://host/"},
    {L"https://host:80/", false, L"https://host/"},
    {L"https://host:443/", false, L"https://host:443/"},
    {L"ftp://host:21/a", false, L"ftp://host:21/a"},
    // percent decoding to one UTF-16 unit per %XX
    {L"http://host/%41", false, L"http://host/A"},
    {L"http://host/%4g", false, L"http://host/%4g"},
    {L"http://host/a%", false, L"http://host/a%"},
    {L"http://host/caf%e9", false, L"http://host/caf\u00e9"},
    {L"http://host/caf%C3%A9", false, L"http://host/caf\u00c3\u00a9"},
    {L"http://host/%41%42", true, L"http://host/ab"},
    {L"ftp://host/a?x=%41", false, L"ftp://host/a?x=A"},
    // fragments are never part of the key
    {L"http://host/p#Top", false, L"http://host/p"},
    // address kinds
    {L"news:comp.lang.x", false, L"news:comp.lang.x"},
    {L"mailto:Joe@Example.COM", false, L"mailto:joe@example.com"},
    // file keys
    {L"c:\\dir\\A.htm", true, L"file://localhost/c:\\dir\\a.htm"},
    {L"\\\\srv\\share\\a.htm", false, L"file:///\\\\srv\\share\\a.htm"},
    {L"c:\\dir\\a.htm?x=1", false, L"file://localhost/c:\\dir\\a.htm"},
    {L"/home/site/a%20b.htm", false, L"file://localhost/home/site/a b.htm"},
};

INSTANTIATE_TEST_SUITE_P(Table, UriKey, ::testing::ValuesIn(kKeyCases));

TEST(UriKeyForms, TwoSpellingsOfOneResourceShareTheKey)
{
    const wchar_t* pairs[][2] = {
        {L"http://Host:80/a/b.htm?y=2&x=1#f", L"http://host/a/b.htm?x=1&y=2"},
        {L"/home/site/a.htm", L"file:///home/site/a.htm"},
        {L"c:\\dir\\a.htm", L"file:///c:/dir/a.htm"},
        {L"http://host/%7Euser/", L"http://host/~user/"},
    };
    for (const auto& pair : pairs) {
        auto a = createURIObject(pair[0], L"", false, false, 0);
        auto b = createURIObject(pair[1], L"", false, false, 0);
        EXPECT_EQ(a->key(), b->key()) << pair[0];
        EXPECT_TRUE(a->equals(*b, 0)) << pair[0];
    }
}

TEST(UriKeyForms, PathTextKeepsCaseAndSortsParameters)
{
    auto uri = createURIObject(L"http://host/A;y=1&X=Y/b?q=1", L"", true, false, 0);
    EXPECT_EQ(uri->path(), L"/A;X=Y&y=1/b");
    EXPECT_EQ(uri->key(), L"http://host/a;X=Y&y=1/b?q=1");
}

TEST(UriKeyForms, CompositionFlags)
{
    auto uri = createURIObject(L"http://Host/Dir;b=1&a=2/P.htm?z=1&y=2#Top", L"", false, false, 0);
    EXPECT_EQ(uri->compose(0x20), L"http://host/Dir;a=2&b=1/P.htm?y=2&z=1#top");
    EXPECT_EQ(uri->compose(0x20 | 0x40), L"http://host/Dir;a=2&b=1/P.htm?y=2&z=1#Top");
    EXPECT_EQ(uri->compose(0x01), L"http://host/dir;a=2&b=1/p.htm?y=2&z=1");
    EXPECT_EQ(uri->compose(0x02), L"http://host/Dir;a=2&b=1/P.htm");
    EXPECT_EQ(uri->compose(0x04), L"http://host/Dir/P.htm?y=2&z=1");
    EXPECT_EQ(uri->compose(0x08 | 0x10), L"/Dir;a=2&b=1/P.htm?y=2&z=1");
    auto spaced = createURIObject(L"http://host/a b;k=x y", L"", false, false, 0);
    EXPECT_EQ(spaced->getPath(0, 0x02), L"/a%20b;k=x%20y");
    EXPECT_EQ(spaced->getPath(0x04, 0x01), L"/a b");
}

TEST(UriKeyForms, FileCompositionWithoutSchemeAndAuthority)
{
    auto uri = createURIObject(L"c:\\Dir\\a.htm#Top", L"", false, false, 0);
    EXPECT_EQ(uri->compose(0x08 | 0x10), L"c:\\Dir\\a.htm");
    EXPECT_EQ(uri->compose(0x01 | 0x20 | 0x40), L"file://localhost/c:\\dir\\a.htm#Top");
    auto unc = createURIObject(L"\\\\srv\\share\\a.htm", L"", false, false, 0);
    EXPECT_EQ(unc->compose(0x10), L"file:///\\\\srv\\share\\a.htm");
}

TEST(UriKeyForms, CaseSwitchRecomputesTheKey)
{
    auto uri = createURIObject(L"http://host/Dir/A.htm", L"", false, false, 0);
    uri->setCaseInsensitive();
    EXPECT_EQ(uri->key(), L"http://host/dir/a.htm");
    EXPECT_TRUE(uri->isCaseInsensitive());
    uri->setCaseSensitive();
    EXPECT_EQ(uri->key(), L"http://host/Dir/A.htm");

    // A file URI with a separate absolute form keys only its path then.
    auto file = createURIObject(L"a.htm", L"c:\\Dir\\A.htm", false, false, 0);
    ASSERT_EQ(file->state(), 2);
    file->setCaseInsensitive();
    EXPECT_EQ(file->key(), L"c:\\dir\\a.htm");
}

TEST(UriKeyForms, UseOriginalAsAbsolute)
{
    auto uri = createURIObject(L"http://other/x.htm", L"http://host/a.htm", false, false, 0);
    ASSERT_EQ(uri->state(), 2);
    uri->useOriginalAsAbsolute();
    EXPECT_EQ(uri->absolute(), L"http://other/x.htm");
    EXPECT_EQ(uri->state(), 1);
}

TEST(PercentCoding, DecodesAndEncodesByLowByte)
{
    const wchar_t* decodes[][2] = {
        {L"%41", L"A"}, {L"%4g", L"%4g"}, {L"a%", L"a%"}, {L"%e9", L"\u00e9"}, {L"%4%41", L"%4A"}, {L"%%41", L"%A"},
    };
    for (const auto& c : decodes) {
        std::wstring text = c[0];
        uriUtils::percentDecode(text);
        EXPECT_EQ(text, c[1]) << c[0];
    }
    const wchar_t* encodes[][2] = {
        {L"a b", L"a%20b"}, {L"a/b", L"a%2fb"}, {L"$.Az9", L"$.Az9"}, {L"\u20ac", L"%ac"}, {L"~", L"%7e"},
    };
    for (const auto& c : encodes) {
        std::wstring text = c[0];
        uriUtils::percentEncode(text);
        EXPECT_EQ(text, c[1]) << c[0];
    }
}

class SessionIds : public ::testing::Test
{
protected:
    void TearDown() override { uriUtils::setSessionIdRules(nullptr); }
};

TEST_F(SessionIds, RuleDropsParametersInItsScope)
{
    uriUtils::setSessionIdRules(L"sid|=|/shop||");
    auto shop = createURIObject(L"http://host/shop/cart?sid=123&x=1", L"", false, false, 0);
    EXPECT_EQ(shop->key(), L"http://host/shop/cart?x=1");
    EXPECT_TRUE(shop->hasSessionId());

    auto news = createURIObject(L"http://host/news?sid=123", L"", false, false, 0);
    EXPECT_EQ(news->key(), L"http://host/news?sid=123");
    EXPECT_FALSE(news->hasSessionId());

    auto inside = createURIObject(L"http://host/shop/cart?mysid=5&x=1", L"", false, false, 0);
    EXPECT_EQ(inside->key(), L"http://host/shop/cart?x=1");

    auto path = createURIObject(L"http://host/shop/a;sid=9&k=1/b", L"", false, false, 0);
    EXPECT_EQ(path->key(), L"http://host/shop/a;k=1/b");
    EXPECT_TRUE(path->hasSessionId());
}

TEST_F(SessionIds, SettingsTextAndLookup)
{
    uriUtils::setSessionIdRules(L"sid|=|/shop");
    EXPECT_FALSE(uriUtils::hasSessionIdRules());

    uriUtils::setSessionIdRules(L"jsessionid|=|/app||PHPSESSID|=|/*||");
    auto found = uriUtils::findSessionIdRule(L"x=1&PHPSESSID=77", L"/any/page", true);
    ASSERT_TRUE(found.found());
    EXPECT_EQ(found.rule.m_strName, L"PHPSESSID");
    EXPECT_EQ(found.rule.m_strSearch, L"PHPSESSID=");
    EXPECT_EQ(found.position, 4u);
    EXPECT_FALSE(uriUtils::findSessionIdRule(L"jsessionid=1", L"/other", true).found());
    EXPECT_TRUE(uriUtils::findSessionIdRule(L"jsessionid=1", L"/app/x", true).found());
    EXPECT_EQ(uriUtils::findSessionIdRule(L"jsessionid=1", L"/app/x", true).rule.m_strScope, L"/app*");
    // Scopes follow the site's case rule.
    EXPECT_FALSE(uriUtils::findSessionIdRule(L"jsessionid=1", L"/APP/x", true).found());
    EXPECT_TRUE(uriUtils::findSessionIdRule(L"jsessionid=1", L"/APP/x", false).found());
}

TEST_F(SessionIds, EmptyScopeAppliesEverywhere)
{
    uriUtils::setSessionIdRules(L"sid|=|||token|=|/a/||");
    auto uri = createURIObject(L"http://host/any?sid=1&token=2&k=3", L"", false, false, 0);
    EXPECT_EQ(uri->key(), L"http://host/any?k=3&token=2");
    auto inA = createURIObject(L"http://host/a/x?sid=1&token=2&k=3", L"", false, false, 0);
    EXPECT_EQ(inA->key(), L"http://host/a/x?k=3");
}

TEST_F(SessionIds, EmptyEntryIsNoRule)
{
    uriUtils::setSessionIdRules(L"||");
    EXPECT_FALSE(uriUtils::hasSessionIdRules());
}

}  // namespace
