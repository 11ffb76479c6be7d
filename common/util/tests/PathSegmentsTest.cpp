#include "common/util/PathSegments.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

namespace {

TEST(RemoveDotSegments, Cases)
{
    const wchar_t* cases[][2] = {
        {L"/a/./b", L"/a/b"},       {L"a/.", L"a"},          {L"./a", L"a"},           {L"/a/b/../x", L"/a/x"},
        {L"a/b/../../x", L"/x"},    {L"../a", L"../a"},      {L"/..", L"/.."},         {L"/a/b", L"/a/b"},
        {L"\\a\\.\\b", L"\\a\\b"},  {L"/a/b/..", L"/a"},     {L"/a.b/c", L"/a.b/c"},  {L"/a/./../b", L"/b"},
    };
    for (const auto& c : cases) {
        std::wstring path = c[0];
        uriUtils::removeDotSegments(path);
        EXPECT_EQ(path, c[1]) << c[0];
    }
}

// The removal as the two expressions define it.
std::wstring ByExpressions(std::wstring path)
{
    static const boost::wregex singleDot(LR"((?:([/\\]\.)$)|(^\.[/\\])|(?:[/\\](\.[/\\])))");
    static const boost::wregex parentStep(LR"(([/\\]?[^/\\]+[/\\]\.\.)[/\\]?)");
    boost::wsmatch m;
    while (boost::regex_search(path, m, singleDot)) {
        for (int g = 1; g <= 3; ++g) {
            if (m[g].matched) {
                path.erase(static_cast<std::size_t>(m.position(g)), static_cast<std::size_t>(m.length(g)));
                break;
            }
        }
    }
    while (boost::regex_search(path, m, parentStep))
        path.erase(static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1)));
    return path;
}

// Every path of the letters' up to maxLength units agrees with the expressions.
void ExpectAgreementOnEveryPath(std::wstring_view letters, int maxLength)
{
    const auto base = static_cast<int>(letters.size());
    for (int length = 0; length <= maxLength; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= base;
        for (int code = 0; code < total; ++code) {
            std::wstring path;
            for (int i = 0, c = code; i < length; ++i, c /= base)
                path.push_back(letters[static_cast<std::size_t>(c % base)]);
            std::wstring mine = path;
            uriUtils::removeDotSegments(mine);
            ASSERT_EQ(mine, ByExpressions(path)) << std::string(path.begin(), path.end());
        }
    }
}

TEST(RemoveDotSegments, AgreesWithTheExpressionsOnEveryShortPath)
{
    ExpectAgreementOnEveryPath(L"a./\\", 7);
}

// Line ends are where the first expression's '^' and '$' match too.
TEST(RemoveDotSegments, AgreesWithTheExpressionsOnPathsWithLineEnds)
{
    ExpectAgreementOnEveryPath(L"a./\n", 7);
    ExpectAgreementOnEveryPath(L"./\r\u2028", 6);
    for (const wchar_t* text : {L"/a/.\n/b/../c", L"./\r\n./a/.\r\n/.", L"a\f./b/.\x85./c/.."}) {
        std::wstring mine = text;
        uriUtils::removeDotSegments(mine);
        EXPECT_EQ(mine, ByExpressions(text)) << std::string(mine.begin(), mine.end());
    }
}

// Paths of many segments, which one erasure at a time made quadratic: the
// result of a modest one, checked against the expressions.
TEST(RemoveDotSegments, ManySegmentsAtOnce)
{
    std::wstring singles = L"/";
    std::wstring steps = L"/x";
    std::wstring nested = L"/";
    for (int i = 0; i < 300; ++i) {
        singles += L"./";
        steps += L"/a/..";
        nested += L"b" + std::to_wstring(i) + L"/";
    }
    singles += L"s.html";
    steps += L"/t.html";
    for (int i = 0; i < 300; ++i)
        nested += L"../";
    nested += L"n.html";
    const std::pair<std::wstring, std::wstring> cases[] = {
        {singles, L"/s.html"},
        {steps, L"/x/t.html"},
        {nested, L"/n.html"},
        {L"/.\n" + singles, L"\n/s.html"},
    };
    for (const auto& [path, expected] : cases) {
        std::wstring mine = path;
        uriUtils::removeDotSegments(mine);
        EXPECT_EQ(mine, expected);
        EXPECT_EQ(mine, ByExpressions(path));
    }
}

// Paths long enough for several parent steps, each erased where an earlier
// one left the text.
TEST(RemoveDotSegments, AgreesWithTheExpressionsOnPathsOfSeveralSteps)
{
    ExpectAgreementOnEveryPath(L"a./", 10);
    const wchar_t* const paths[] = {
        L"/products/market-13/form-107/../../../css/site.css",
        L"/a/b/c/d/../../../../../x",
        L"/a/bb/../ccc/../../d/./e/..",
        L"/a/b/../..c/../.../x/..",
        L"\\a\\b/..\\..\\c",
        L"/a/b/../c/./../../d/e/f/../../g",
    };
    for (const wchar_t* text : paths) {
        std::wstring mine = text;
        uriUtils::removeDotSegments(mine);
        EXPECT_EQ(mine, ByExpressions(text)) << text;
    }
}

struct JoinCase
{
    const wchar_t* base;
    const wchar_t* further;
    const wchar_t* result;
    int steps;
};

TEST(JoinPathSegments, Cases)
{
    const JoinCase cases[] = {
        {L"http://host/dir", L"page.htm", L"http://host/dir/page.htm", 0},
        {L"https://host/dir/", L"/x/page.htm", L"https://host/dir/x/page.htm", 0},
        {L"http://host/a/dir", L"dir/page.htm", L"http://host/a/dir/page.htm", 0},
        {L"http://host/a/dir", L"../page.htm", L"http://host/a/page.htm", 1},
        {L"http://host/a/dir", L"./../../page.htm", L"http://host/page.htm", 2},
        {L"/home/site/dir", L"sub/a.htm", L"/home/site/dir/sub/a.htm", 0},
        {L"/home/site/dir/..", L"a.htm", L"/home/site/a.htm", 1},
        {L"/home/site/.", L"a.htm", L"/home/site/a.htm", 0},
        {L"c:\\site\\dir", L"dir\\a.htm", L"c:/site/dir/a.htm", 0},
        {L"", L"../a/../b", L"a/b", 0},
        {L"/", L"x/../y", L"x/y", 0},
        {L"base/../", L"", L"base/", 0},
        {L"same/path", L"same/path", L"same/path", 0},
        {L"", L"../../..../a/.../../", L"..a/.", 0},
    };
    for (const auto& c : cases) {
        CStdStr result;
        int steps = 0;
        JoinPathSegments(result, c.base, c.further, &steps);
        EXPECT_EQ(result, c.result) << c.base << " + " << c.further;
        EXPECT_EQ(steps, c.steps) << c.base << " + " << c.further;
    }
}

}  // namespace
