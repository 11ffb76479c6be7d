#include "common/util/PathSegments.h"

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
