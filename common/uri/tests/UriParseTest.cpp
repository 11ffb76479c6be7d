#include "common/uri/Uri.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using kirva::testing::LogCapture;

namespace {

struct ParseCase
{
    const wchar_t* text;
    const wchar_t* absolute;
    bool caseInsensitive;
    CUri::UriKind kind;
    int state;
    const wchar_t* error;  // error text, empty while valid
    const wchar_t* key;
    const wchar_t* absoluteOut;
    const wchar_t* fileName;
};

class UriParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(UriParse, GivesKindStateKeyAbsoluteAndFileName)
{
    const ParseCase& c = GetParam();
    LogCapture log;
    auto uri = createURIObject(c.text, c.absolute, c.caseInsensitive, false, 0);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->kind(), c.kind);
    EXPECT_EQ(uri->state(), c.state);
    EXPECT_EQ(uri->getErrorText(), c.error);
    EXPECT_EQ(uri->key(), c.key);
    EXPECT_EQ(uri->absolute(), c.absoluteOut);
    EXPECT_EQ(uri->fileName(), c.fileName);
}

constexpr auto H = CUri::khttp;
const ParseCase kParseCases[] = {
    // http and https
    {L"http://Host", L"", false, H, 1, L"", L"http://host/", L"http://Host/", L"<default>"},
    {L"http://host/dir/Page.htm", L"", false, H, 1, L"", L"http://host/dir/Page.htm", L"http://host/dir/Page.htm", L"Page.htm"},
    {L"http://host/dir/Page.htm", L"", true, H, 1, L"", L"http://host/dir/page.htm", L"http://host/dir/Page.htm", L"Page.htm"},
    {L"page.htm", L"http://host/dir/page.htm", false, H, 2, L"", L"http://host/dir/page.htm", L"http://host/dir/page.htm", L"page.htm"},
    {L"http://host:80/a", L"", false, H, 1, L"", L"http://host/a", L"http://host:80/a", L"<default>"},
    {L"https://host:80/a", L"", false, H, 1, L"", L"https://host/a", L"https://host:80/a", L"<default>"},
    {L"https://host:443/a", L"", false, H, 1, L"", L"https://host:443/a", L"https://host:443/a", L"<default>"},
    {L"http://host:8080/a", L"", false, H, 1, L"", L"http://host:8080/a", L"http://host:8080/a", L"<default>"},
    {L"http://User@Host:81/x", L"", false, H, 1, L"", L"http://user@host:81/x", L"http://User@Host:81/x", L"<default>"},
    {L"http://h%41st/a%20b", L"", false, H, 1, L"", L"http://hAst/a b", L"http://h%41st/a%20b", L"<default>"},
    {L"http://host/a/./b", L"", false, H, 0, L"URI contains dot folders (/./ or /../)", L"http://host/a/./b", L"http://host/a/./b", L"<default>"},
    {L"http://host/a/../b", L"", false, H, 0, L"URI contains dot folders (/./ or /../)", L"http://host/a/../b", L"http://host/a/../b", L"<default>"},
    {L"http://host/.a/b", L"", false, H, 1, L"", L"http://host/.a/b", L"http://host/.a/b", L"<default>"},
    {L"http://host/a./b", L"", false, H, 1, L"", L"http://host/a./b", L"http://host/a./b", L"<default>"},
    {L"http://host/a\"b", L"", false, H, 0, L"URI contains dubious characters.", L"http://host/a\"b", L"http://host/a\"b", L"<default>"},
    {L"http://host\\a\\\\b.htm", L"", false, H, 1, L"", L"http://host/a//b.htm", L"http://host/a//b.htm", L"b.htm"},
    // The absolute form given: the text itself, the text with its backslashes
    // already replaced, or with backslashes of its own.
    {L"http://host/a/b.htm", L"http://host/a/b.htm", false, H, 1, L"", L"http://host/a/b.htm", L"http://host/a/b.htm", L"b.htm"},
    {L"http://host\\a\\b.htm", L"http://host\\a\\b.htm", false, H, 2, L"", L"http://host/a/b.htm", L"http://host/a/b.htm", L"b.htm"},
    {L"http://host\\a\\b.htm", L"http://host/a/b.htm", false, H, 1, L"", L"http://host/a/b.htm", L"http://host/a/b.htm", L"b.htm"},
    {L"b.htm", L"http://host\\a\\b.htm", false, H, 2, L"", L"http://host/a/b.htm", L"http://host/a/b.htm", L"b.htm"},
    {L"http://host/a/B.htm#Top", L"http://host/a/B.htm#Top", true, H, 1, L"", L"http://host/a/b.htm", L"http://host/a/B.htm", L"B.htm"},
    {L"http://host/mail/db.nsf/view", L"", false, H, 1, L"", L"http://host/mail/db.nsf/view", L"http://host/mail/db.nsf/view", L"view"},
    {L"http://host/dir.x/page", L"", false, H, 1, L"", L"http://host/dir.x/page", L"http://host/dir.x/page", L"<default>"},
    // Lotus paths: ".nsf" after a separator that is not the first unit, with
    // a dotless name between them; any case; the dots before it do not count.
    {L"http://host/mail/db.NsF/view", L"", false, H, 1, L"", L"http://host/mail/db.NsF/view", L"http://host/mail/db.NsF/view", L"view"},
    {L"http://host/a.b/db.nsf/v/w", L"", false, H, 1, L"", L"http://host/a.b/db.nsf/v/w", L"http://host/a.b/db.nsf/v/w", L"w"},
    {L"http://host/x/a.b.nsf/view", L"", false, H, 1, L"", L"http://host/x/a.b.nsf/view", L"http://host/x/a.b.nsf/view", L"<default>"},
    {L"http://host/db.nsf/view", L"", false, H, 1, L"", L"http://host/db.nsf/view", L"http://host/db.nsf/view", L"<default>"},
    {L"http://host/a/.nsf/view", L"", false, H, 1, L"", L"http://host/a/.nsf/view", L"http://host/a/.nsf/view", L"<default>"},
    {L"http://host/a/db.ns/view", L"", false, H, 1, L"", L"http://host/a/db.ns/view", L"http://host/a/db.ns/view", L"<default>"},
    {L"http://host/a/x.y/db.nsfz", L"", false, H, 1, L"", L"http://host/a/x.y/db.nsfz", L"http://host/a/x.y/db.nsfz", L"db.nsfz"},
    {L"http://host/a/../b/db.nsf/v", L"", false, H, 0, L"URI contains dot folders (/./ or /../)", L"http://host/a/../b/db.nsf/v", L"http://host/a/../b/db.nsf/v", L"v"},
    {L"http://host/a/../b/v", L"", false, H, 0, L"URI contains dot folders (/./ or /../)", L"http://host/a/../b/v", L"http://host/a/../b/v", L"<default>"},
    {L"http:///path", L"", false, H, 0, L"No authority present.", L"http:/path", L"http:///path", L"<default>"},
    // ftp, gopher, telnet, news, mailto
    {L"ftp://host:21/", L"", false, CUri::kftp, 1, L"", L"ftp://host:21/", L"ftp://host:21/", L""},
    {L"FTP://Host/Dir/a.txt", L"", false, CUri::kftp, 1, L"", L"ftp://host/Dir/a.txt", L"FTP://Host/Dir/a.txt", L"a.txt"},
    {L"ftp://host/a\\\\b", L"", false, CUri::kftp, 0, L"URI contains dubious characters.", L"ftp://host/a\\\\b", L"ftp://host/a\\\\b", L""},
    {L"ftp://host/a\\.\\b", L"", false, CUri::kftp, 0, L"URI contains dot folders (/./ or /../)", L"ftp://host/a\\.\\b", L"ftp://host/a\\.\\b", L"a\\.\\b"},
    {L"ftp://host/a/\\b", L"", false, CUri::kftp, 0, L"URI contains dubious characters.", L"ftp://host/a/\\b", L"ftp://host/a/\\b", L""},
    {L"ftp://host/a\\/b", L"", false, CUri::kftp, 0, L"URI contains dubious characters.", L"ftp://host/a\\/b", L"ftp://host/a\\/b", L""},
    {L"ftp://host/a.\\b", L"", false, CUri::kftp, 1, L"", L"ftp://host/a.\\b", L"ftp://host/a.\\b", L"a.\\b"},
    {L"gopher://host/1x", L"", false, CUri::kgopher, 1, L"", L"gopher://host/1x", L"gopher://host/1x", L""},
    {L"telnet://host", L"", false, CUri::ktelnet, 1, L"", L"telnet://host/", L"telnet://host", L""},
    {L"news:comp.lang.x", L"", false, CUri::knews, 1, L"", L"news:comp.lang.x", L"news:comp.lang.x", L""},
    {L"mailto:User@Host.com", L"", false, CUri::kmailto, 1, L"", L"mailto:user@host.com", L"mailto:User@Host.com", L""},
    // unknown schemes and no scheme
    {L"javascript:void(0)", L"", false, CUri::kunknown, 0, L"No authority present.", L"javascript:", L"javascript:void(0)", L""},
    {L"//host/p", L"", false, CUri::knone, 0, L"No scheme present.", L"///p", L"//host/p", L""},
    // files: drive, file: forms, UNC, POSIX
    {L"c:\\dir\\A.htm", L"", true, CUri::kfile, 1, L"", L"file://localhost/c:\\dir\\a.htm", L"file:///c:\\dir\\A.htm", L"A.htm"},
    {L"file:///c:/dir/a.htm", L"", false, CUri::kfile, 1, L"", L"file://localhost/c:\\dir\\a.htm", L"file:///c:\\dir\\a.htm", L"a.htm"},
    {L"file:\\c:\\dir\\a.htm", L"", false, CUri::kfile, 1, L"", L"file://localhost/c:\\dir\\a.htm", L"file:///c:\\dir\\a.htm", L"a.htm"},
    {L"c:\\dir\\a.htm?x=1", L"", false, CUri::kfile, 1, L"", L"file://localhost/c:\\dir\\a.htm", L"file:///c:\\dir\\a.htm", L"a.htm"},
    {L"\\\\srv\\share\\a.htm", L"", false, CUri::kfile, 1, L"", L"file:///\\\\srv\\share\\a.htm", L"file:///\\\\srv\\share\\a.htm", L"a.htm"},
    {L"file:///\\\\srv\\share\\a.htm", L"", false, CUri::kfile, 1, L"", L"file:///\\\\srv\\share\\a.htm", L"file:///\\\\srv\\share\\a.htm", L"a.htm"},
    {L"file://server/share/a.htm", L"", false, CUri::kfile, 1, L"", L"file://server/share\\a.htm", L"file://server/share\\a.htm", L"a.htm"},
    {L"file:///", L"", false, CUri::knone, 0, L"Failed to parse URI.", L"file:///", L"file:///", L""},
    {L"/home/site/A.htm", L"", false, CUri::kfile, 1, L"", L"file://localhost/home/site/A.htm", L"file:///home/site/A.htm", L"A.htm"},
    {L"file:///home/site/A.htm", L"", false, CUri::kfile, 1, L"", L"file://localhost/home/site/A.htm", L"file:///home/site/A.htm", L"A.htm"},
    {L"file://localhost/home/site/A.htm", L"", false, CUri::kfile, 1, L"", L"file://localhost/home/site/A.htm", L"file:///home/site/A.htm", L"A.htm"},
    {L"/home/site/A.htm?q=1#top", L"", true, CUri::kfile, 1, L"", L"file://localhost/home/site/a.htm", L"file:///home/site/A.htm", L"A.htm"},
};

INSTANTIATE_TEST_SUITE_P(Table, UriParse, ::testing::ValuesIn(kParseCases));

TEST(UriParseDetails, PartsOfAnHttpUri)
{
    auto uri = createURIObject(L"HTTP://Me@Host:8080/Dir/a.htm?b=2&a=1#Frag", L"", false, false, 7);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->scheme(), L"http");
    EXPECT_EQ(uri->authority(), L"me@host:8080");
    EXPECT_EQ(uri->userInfo(), L"me");
    EXPECT_EQ(uri->host(), L"host");
    EXPECT_EQ(uri->port(), L"8080");
    EXPECT_EQ(uri->path(), L"/Dir/a.htm");
    EXPECT_EQ(uri->query(), L"b=2&a=1");
    EXPECT_EQ(uri->fragment(), L"Frag");
    EXPECT_EQ(uri->absolute(), L"HTTP://Me@Host:8080/Dir/a.htm?b=2&a=1");
    EXPECT_EQ(uri->key(), L"http://me@host:8080/Dir/a.htm?a=1&b=2");
    EXPECT_EQ(uri->requestSetId(), 7u);
    ASSERT_EQ(uri->segmentCount(), 2u);
    EXPECT_EQ(uri->segmentText(0), L"Dir");
    EXPECT_FALSE(uri->isHttps());
}

TEST(UriParseDetails, RequestSetIdReachesHttpOnly)
{
    EXPECT_EQ(createURIObject(L"ftp://h/a", L"", false, false, 7)->requestSetId(), 0u);
    EXPECT_EQ(createURIObject(L"https://h/a", L"", false, false, 7)->requestSetId(), 7u);
    EXPECT_TRUE(createURIObject(L"https://h/a", L"", false, false, 7)->isHttps());
}

TEST(UriParseDetails, BackslashesOfHttpTextsBecomeSlashes)
{
    auto uri = createURIObject(L"http:\\\\host\\a\\b.htm", L"", false, false, 0);
    EXPECT_EQ(uri->original(), L"http://host/a/b.htm");
    EXPECT_EQ(uri->key(), L"http://host/a/b.htm");
}

TEST(UriParseDetails, FragmentOfTheTextFollowsToTheAbsoluteForm)
{
    auto uri = createURIObject(L"x.htm#Top", L"http://host/x.htm", false, false, 0);
    EXPECT_EQ(uri->fragment(), L"Top");
    EXPECT_EQ(uri->absolute(), L"http://host/x.htm");
    EXPECT_EQ(uri->state(), 2);
}

// Cleaning stops at the last '#' of each text, the fragment of the text as
// met goes on an absolute form without one, and the absolute form is cut at
// its last '#': texts with none, one or several.
TEST(UriParseDetails, LastHashMarkOfTheTextsWithAndWithoutCleaning)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* absolute;
        const wchar_t* original;
        const wchar_t* absoluteForm;
        const wchar_t* fragment;
    };
    const Case cases[] = {
        {L"p.htm", L"http://h/d/p.htm", L"p.htm", L"http://h/d/p.htm", L""},
        {L"p.htm#a", L"http://h/d/p.htm", L"p.htm#a", L"http://h/d/p.htm", L"a"},
        {L"p.htm#a#b", L"http://h/d/p.htm", L"p.htm#a#b", L"http://h/d/p.htm", L"b"},
        {L"p.htm#a#b", L"http://h/d/p.htm#a#b", L"p.htm#a#b", L"http://h/d/p.htm#a", L"a#b"},
        {L"p&amp;q.htm#a&amp;b", L"http://h/d/p&amp;q.htm#a&amp;b", L"p&q.htm#a&amp;b", L"http://h/d/p&q.htm",
         L"a&amp;b"},
        {L"x&lt;#y#z&lt;", L"http://h/x&lt;#y#z&lt;", L"x#y#z&lt;", L"http://h/x#y", L"y#z&lt;"},
        {L"#", L"http://h/d/p.htm#", L"#", L"http://h/d/p.htm", L""},
        {L"http://h/x##", L"", L"http://h/x##", L"http://h/x#", L"#"},
    };
    for (const Case& c : cases) {
        auto uri = createURIObject(c.text, c.absolute, false, true, 0);
        ASSERT_TRUE(uri) << c.text;
        EXPECT_EQ(uri->original(), c.original) << c.text;
        EXPECT_EQ(uri->absolute(), c.absoluteForm) << c.text;
        EXPECT_EQ(uri->fragment(), c.fragment) << c.text;
    }
}

TEST(UriParseDetails, SlashGoesBeforeTheFragmentOfABareHost)
{
    auto uri = createURIObject(L"http://host#top", L"", false, false, 0);
    EXPECT_EQ(uri->absolute(), L"http://host/");
    EXPECT_EQ(uri->fragment(), L"top");
}

TEST(UriParseDetails, EmptyHttpTextHasNoOriginal)
{
    CHttpUri uri(L"", L"", false, 0);
    EXPECT_EQ(uri.state(), 0);
    EXPECT_EQ(uri.kind(), CUri::knone);
    EXPECT_EQ(uri.getErrorText(), L"No original URI present.");
    EXPECT_TRUE(uri.key().empty());
}

TEST(UriParseDetails, UserAgentsWithoutSpacesRejectThem)
{
    auto uri = createURIObject(L"http://host/a b.htm#My Part", L"", false, false, 0);
    uri->applyUserAgent(0);
    EXPECT_EQ(uri->state(), 0);
    EXPECT_EQ(uri->getErrorText(), L"URI format not accepted by user agent.");
    EXPECT_EQ(uri->fragment(), L"my%20part");

    auto encoded = createURIObject(L"http://host/a b.htm?q=x y", L"", false, false, 0);
    encoded->applyUserAgent(6);
    EXPECT_EQ(encoded->state(), 1);
    EXPECT_EQ(encoded->absolute(), L"http://host/a%20b.htm?q=x%20y");
    EXPECT_EQ(encoded->path(), L"/a%20b.htm");
    EXPECT_EQ(encoded->query(), L"q=x%20y");
    // A key made again afterwards comes from the path and query as they were parsed.
    encoded->setCaseInsensitive();
    EXPECT_EQ(encoded->key(), L"http://host/a b.htm?q=x y");
    EXPECT_EQ(encoded->segmentText(0), L"a b.htm");
}

// Paths with and without parameters give the same segments and composed
// path, whether their segments are read in place or kept apart.
TEST(UriParseDetails, SegmentsOfPlainPathsAndPathsWithParameters)
{
    struct Case
    {
        const wchar_t* text;
        std::vector<std::wstring> segments;
        const wchar_t* lowerPath;
        const wchar_t* encodedPath;
    };
    const Case cases[] = {
        {L"http://h/A/b%41/", {L"A", L"b%41", L""}, L"/a/ba/", L"/A/bA/"},
        {L"http://h", {L""}, L"/", L"/"},
        {L"http://h/X;b=2&a=1/Y.htm", {L"X", L"Y.htm"}, L"/x;a=1&b=2/y.htm", L"/X;a=1&b=2/Y.htm"},
        {L"ftp://h/d/f.txt", {L"d", L"f.txt"}, L"/d/f.txt", L"/d/f.txt"},
    };
    for (const Case& c : cases) {
        auto uri = createURIObject(c.text, L"", false, false, 0);
        ASSERT_TRUE(uri) << c.text;
        ASSERT_EQ(uri->segmentCount(), c.segments.size()) << c.text;
        for (std::size_t i = 0; i < c.segments.size(); ++i)
            EXPECT_EQ(uri->segmentText(i), c.segments[i]) << c.text << " " << i;
        EXPECT_THROW(uri->segmentText(c.segments.size()), std::out_of_range) << c.text;
        EXPECT_EQ(uri->getPath(CUri::kLowerPath, CUri::kDecodePieces), c.lowerPath) << c.text;
        EXPECT_EQ(uri->getPath(0, CUri::kDecodePieces | CUri::kEncodePieces), std::wstring(c.encodedPath)) << c.text;
        EXPECT_EQ(uri->clone()->key(), uri->key()) << c.text;
    }
}

// A plain path composes as a whole; a user agent that writes its spaces as
// "%20" keeps the segments apart first, and those compose one by one. Both
// must give the same texts, whatever the pieces hold at their ends.
TEST(UriParseDetails, PlainPathComposesAsItsSegments)
{
    const wchar_t* const texts[] = {
        L"http://h/A b/%41%2f/",    L"http://h/x y/c%4/%",      L"http://h/ /%7e%7E/%C3%A9/Z",
        L"http://h/p q/%2F%2f/E%41", L"http://h/\u00DC b/\u1E9E/", L"http://h/a B",
        L"http://h/a b//C/",        L"http://h/a%20b/ c%",      L"http://h/a b/%%41/%4g/%/x",
    };
    const unsigned pieceFlags[] = {0, CUri::kDecodePieces, CUri::kEncodePieces,
                                   CUri::kDecodePieces | CUri::kEncodePieces};
    for (const wchar_t* text : texts) {
        auto plain = createURIObject(text, L"", false, false, 0);
        auto apart = createURIObject(text, L"", false, false, 0);
        ASSERT_TRUE(plain && apart) << text;
        apart->applyUserAgent(6);
        ASSERT_NE(apart->path(), plain->path()) << text;  // the segments are all that is left of the spaces
        for (const unsigned flags : {0u, CUri::kLowerPath})
            for (const unsigned pieces : pieceFlags)
                EXPECT_EQ(plain->getPath(flags, pieces), apart->getPath(flags, pieces))
                    << text << " " << flags << " " << pieces;
        plain->setCaseInsensitive();
        apart->setCaseInsensitive();
        EXPECT_EQ(plain->key(), apart->key()) << text;
    }
}

TEST(UriParseDetails, WarningsOfDubiousAndSchemelessTexts)
{
    LogCapture log;
    auto mail = createURIObject(L"mailto:a/b@x.com", L"", false, false, 0);
    EXPECT_EQ(mail->state(), 1);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Warning! Dubious mailto link: mailto:a/b@x.com"));

    auto none = createURIObject(L"noscheme.htm", L"", false, false, 0);
    EXPECT_EQ(none->kind(), CUri::knone);
    EXPECT_EQ(none->state(), 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"createURIObject() - No scheme present, Invalid URI created:\nnoscheme.htm"));

    createURIObject(L"ftp://host/a\\\\b", L"", false, false, 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CUri::parse() Dubious character sequence in path.\nMarking URI as invalid: /a\\\\b"));
    createURIObject(L"xyz://host/a", L"", false, false, 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"createURIObject() - Unknown scheme, Invalid URI object created:\nxyz://host/a"));
}

TEST(UriParseDetails, CleanedTextsLoseLineEndsAndEntities)
{
    auto uri = createURIObject(L" http://host/a.htm?x=1&amp;y=2\r\n#Top", L"", false, true, 0);
    EXPECT_EQ(uri->original(), L"http://host/a.htm?x=1&y=2#Top");
    EXPECT_EQ(uri->key(), L"http://host/a.htm?x=1&y=2");
}

TEST(UriParseDetails, CookieSetIdPrefersTheOutboundSet)
{
    CHttpUri uri(L"http://host/", L"", false, 3);
    EXPECT_EQ(uri.getCookieSetId(), 3u);
    uri.setCookieContext(3, 4, 5);
    EXPECT_EQ(uri.responseSetId(), 4u);
    EXPECT_EQ(uri.getCookieSetId(), 5u);
    uri.setCookieContext(3, 4, 0);
    EXPECT_EQ(uri.getCookieSetId(), 3u);
}

TEST(UriParseDetails, UriInfoCarriesOriginalAbsoluteAndFragment)
{
    auto uri = createURIObject(L"a.htm#f", L"http://host/a.htm", false, false, 0);
    const tagUriInfo info = MakeUriInfo(*uri);
    EXPECT_EQ(info.m_URLOriginal, L"a.htm#f");
    EXPECT_EQ(info.m_URLFullOriginal, L"http://host/a.htm");
    EXPECT_EQ(info.m_Fragment, L"f");
}

}  // namespace
