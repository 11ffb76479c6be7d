#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/RegexSyntax.h"
#include "testing/LogCapture.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

using kirva::testing::LogCapture;

namespace {

// The stored flag word of the library's normal syntax without collation.
constexpr unsigned kStoredNormal = kirva::regex::kNormalSyntax | kirva::regex::kNoCollation;

std::unique_ptr<CUri> Make(const wchar_t* text, bool caseInsensitive = false)
{
    auto uri = createURIObject(text, L"", caseInsensitive, false, 0);
    EXPECT_TRUE(uri) << text;
    return uri;
}

struct ScopeCase
{
    const wchar_t* site;
    const wchar_t* other;
    unsigned flags;
    bool caseInsensitive;
    bool inScope;
};

class Scope : public ::testing::TestWithParam<ScopeCase>
{
};

TEST_P(Scope, FlagsNarrowTheScope)
{
    const ScopeCase& c = GetParam();
    auto site = Make(c.site, c.caseInsensitive);
    auto other = Make(c.other, c.caseInsensitive);
    EXPECT_EQ(site->isInScope(*other, c.flags, L""), c.inScope) << c.site << " / " << c.other;
}

const ScopeCase kScopeCases[] = {
    {L"http://a.x.y/", L"http://x.y/", 0x40, false, true},
    {L"http://x.y/", L"http://z.y/", 0x40, false, false},
    {L"http://www.x.y/", L"http://ftp.x.y/", 0x40, false, true},
    {L"http://host/dir/x.htm", L"http://host/dir/sub/y.htm", 0x08, false, true},
    {L"http://host/dir/x.htm", L"http://host/directory/y.htm", 0x08, false, false},
    {L"http://host/dir/x.htm", L"http://host/dir", 0x08, false, true},
    {L"http://host/", L"http://host/anything", 0x08, false, true},
    {L"http://host/Dir/x.htm", L"http://host/dir/y.htm", 0x08, true, true},
    {L"http://host/Dir/x.htm", L"http://host/dir/y.htm", 0x08, false, false},
    {L"http://host/a/", L"http://host/a", 0x04, false, true},
    {L"http://host/a", L"http://host/b", 0x04, false, false},
    {L"http://host/a", L"ftp://host/a", 0x01, false, false},
    {L"http://host/a", L"http://host:81/a", 0x02, false, false},
    {L"http://host/a", L"http://host/b", 0x01 | 0x02, false, true},
    {L"http://host/a/./b", L"http://host/a", 0, false, false},
    {L"/home/site/index.htm", L"/home/site/sub/a.htm", 0x01 | 0x08, false, true},
    {L"/home/site/index.htm", L"/home/other/a.htm", 0x08, false, false},
    {L"c:\\site\\index.htm", L"c:\\site\\sub\\a.htm", 0x08, false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, Scope, ::testing::ValuesIn(kScopeCases));

TEST(ScopeDetails, FileSiteAsksItsAlternativeSiteForWebLinks)
{
    auto site = Make(L"/home/site/index.htm");
    auto web = Make(L"http://host/dir/a.htm");
    EXPECT_FALSE(site->isInScope(*web, 0x02, L""));
    EXPECT_TRUE(site->isInScope(*web, 0x02, L"http://host/"));
    EXPECT_FALSE(site->isInScope(*web, 0x02, L"http://other/"));
}

TEST(Equality, KeysOrComposedTexts)
{
    auto a = Make(L"http://HOST/p?b=2&a=1");
    auto b = Make(L"http://host/p?a=1&b=2");
    EXPECT_TRUE(a->equals(*b, 0));
    EXPECT_TRUE(a->equalsText(L"http://host:80/p?a=1&b=2#x", 0));
    EXPECT_FALSE(a->equalsText(L"http://host/P?a=1&b=2", 0));
    EXPECT_TRUE(Make(L"http://host/P", true)->equalsText(L"http://host/p", 0));
    EXPECT_FALSE(a->equals(*Make(L"ftp://host/p?a=1&b=2"), 0));
    auto f1 = Make(L"http://host/p#One");
    auto f2 = Make(L"http://host/p#one");
    EXPECT_TRUE(f1->equals(*f2, 0x20));
    EXPECT_FALSE(f1->equals(*f2, 0x20 | 0x40));
}

TEST(Clone, CopiesEveryPartAndRebuildsStructures)
{
    CHttpUri original(L"http://host/a;x=1/b.htm?q=2&p=1#f", L"", true, 9);
    original.setCookieContext(9, 10, 11);
    auto copy = original.clone();
    ASSERT_TRUE(copy);
    ASSERT_NE(dynamic_cast<CHttpUri*>(copy.get()), nullptr);
    EXPECT_EQ(copy->key(), original.key());
    EXPECT_EQ(copy->absolute(), original.absolute());
    EXPECT_EQ(copy->path(), original.path());
    EXPECT_EQ(copy->fragment(), L"f");
    EXPECT_EQ(copy->outboundSetId(), 11u);
    EXPECT_TRUE(copy->isCaseInsensitive());
    EXPECT_EQ(copy->segmentCount(), 2u);
    EXPECT_EQ(static_cast<CHttpUri&>(*copy).queryGroups().size(), 1u);
    EXPECT_EQ(copy->compose(0), original.compose(0));

    for (const wchar_t* text : {L"c:\\a.htm", L"mailto:a@b.c", L"ftp://h/x", L"news:a.b", L"xyz://h/", L"gopher://h/",
                                L"telnet://h/"}) {
        auto uri = Make(text);
        auto c = uri->clone();
        EXPECT_EQ(c->kind(), uri->kind()) << text;
        EXPECT_EQ(c->key(), uri->key()) << text;
        EXPECT_EQ(c->compose(0), uri->compose(0)) << text;
    }
}

TEST(Rebase, MovesUnderAnotherSiteRoot)
{
    auto page = Make(L"http://old/dir/a.htm?q=1");
    auto from = Make(L"http://old/");
    auto to = Make(L"http://new/site");
    EXPECT_EQ(page->rebase(2, *from, *to)->absolute(), L"http://new/site/dir/a.htm?q=1");

    auto file = Make(L"file:///home/old/dir/a.htm");
    auto fromRoot = Make(L"file:///home/old");
    auto toRoot = Make(L"file:///srv/new");
    EXPECT_EQ(file->rebase(1, *fromRoot, *toRoot)->key(), L"file://localhost/srv/new/dir/a.htm");

    auto web = Make(L"http://host/a.htm");
    EXPECT_EQ(web->rebase(1, *fromRoot, *toRoot)->state(), 0);

    // Roots as the scan settings give them, with a trailing separator.
    auto toSlash = Make(L"http://new/site/");
    EXPECT_EQ(page->rebase(2, *from, *toSlash)->absolute(), L"http://new/site/dir/a.htm?q=1");
    auto fromSlash = Make(L"file:///home/old/");
    auto toRootSlash = Make(L"file:///srv/new/");
    EXPECT_EQ(file->rebase(1, *fromSlash, *toRootSlash)->key(), L"file://localhost/srv/new/dir/a.htm");
}

TEST(Memory, EstimateCountsTextsAndSegments)
{
    auto small = Make(L"http://h/");
    auto large = Make(L"http://host.example.com/a/very/long/path/with/many/segments;p=1&q=2/page.htm?x=1");
    EXPECT_GT(small->getMemoryUsage(), sizeof(CUri));
    EXPECT_GT(large->getMemoryUsage(), small->getMemoryUsage() + 8 * sizeof(UriSegment));
    EXPECT_TRUE(large->isValidObject());
}

struct MatchCase
{
    const wchar_t* uri;
    const wchar_t* pattern;
    int type;
    const wchar_t* prefix;
    bool matches;
};

class Match : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(Match, AgainstPathOrAbsoluteText)
{
    const MatchCase& c = GetParam();
    auto uri = Make(c.uri);
    EXPECT_EQ(uriUtils::uriMatches(*uri, c.pattern, c.type, kStoredNormal, c.prefix), c.matches)
        << c.uri << " ~ " << c.pattern;
}

const MatchCase kMatchCases[] = {
    {L"http://host/Private/a.htm", L"/private/*", 0, L"", true},
    {L"http://host/public/a.htm", L"/private/*", 0, L"", false},
    {L"http://host/anything?x", L"/", 0, L"", true},
    {L"http://host/a.gif", L"*.GIF", 0, L"", true},
    {L"http://host/a.gif", L"http://host/*", 0, L"", true},
    {L"http://host/a/b.htm", L"/a/.*\\.htm", 1, L"", true},
    {L"http://host/a/b.htm", L"/a/", 1, L"", false},
    {L"http://host/a/b.htm", L"http://host/.*", 1, L"", true},
    {L"file:///home/site/sub/a.htm", L"/sub/*", 0, L"/home/site", true},
    {L"file:///home/site/sub/a.htm", L"/sub/*", 0, L"", false},
    {L"c:\\site\\sub\\a.htm", L"\\sub\\*", 0, L"c:/site", false},
};

INSTANTIATE_TEST_SUITE_P(Table, Match, ::testing::ValuesIn(kMatchCases));

TEST(MatchDetails, BadTypesAndExpressionsAreErrors)
{
    LogCapture log;
    auto uri = Make(L"http://host/a");
    EXPECT_FALSE(uriUtils::uriMatches(*uri, L"/a", 2, 0, L""));
    EXPECT_TRUE(log.containsError(L"Incorrect type passed to uriMatches(): 2\nOnly 0 (standard) or 1 (regex) are valid."));
    EXPECT_FALSE(uriUtils::uriMatches(*uri, L"/(a", 1, kStoredNormal, L""));
    EXPECT_TRUE(log.containsError(L"uriUtils::uriMatches() - Bad regular expression:\nwhat: "));
}

}  // namespace
