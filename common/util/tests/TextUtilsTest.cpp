#include "common/util/TextUtils.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

struct WildcardCase
{
    const wchar_t* text;
    const wchar_t* pattern;
    bool caseSensitive;
    bool matches;
};

class Wildcard : public ::testing::TestWithParam<WildcardCase>
{
};

TEST_P(Wildcard, MatchesWithoutMovingBackInTheText)
{
    const WildcardCase& c = GetParam();
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.caseSensitive), c.matches) << c.text << " ~ " << c.pattern;
}

const WildcardCase kWildcardCases[] = {
    {L"", L"", true, true},
    {L"", L"*", true, true},
    {L"", L"a", true, false},
    {L"", L"**", true, false},
    {L"a", L"a*", true, true},
    {L"ab", L"ab**", true, false},
    {L"aaab", L"*aab", true, false},
    {L"abcbd", L"*bd", true, true},
    {L"XYZ", L"x?z", false, true},
    {L"XYZ", L"x?z", true, false},
    {L"a?x", L"*?x", true, true},
    {L"abx", L"*?x", true, false},
    {L"/shop/cart", L"/shop*", true, true},
    {L"/news", L"/shop*", true, false},
    {L"abc", L"abc", true, true},
    {L"abc", L"ab", true, false},
    {L"abc", L"a*c", true, true},
    {L"a.b.gif", L"*.gif", true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, Wildcard, ::testing::ValuesIn(kWildcardCases));

TEST(TextSearch, FindAndStartsWith)
{
    EXPECT_EQ(FindNoCase(L"B", L"aBc"), 1u);
    EXPECT_EQ(FindNoCase(L"bC", L"aBc"), 1u);
    EXPECT_EQ(FindNoCase(L"x", L"aBc"), std::wstring::npos);
    EXPECT_TRUE(StartsWithText(L"abc", L"ab"));
    EXPECT_FALSE(StartsWithText(L"abc", L"bc"));
    EXPECT_FALSE(StartsWithText(L"Abc", L"ab"));
    EXPECT_TRUE(StartsWithNoCase(L"Abc", L"aB"));
    EXPECT_FALSE(StartsWithNoCase(L"xAbc", L"aB"));
    EXPECT_TRUE(StartsWithNoCase(L"abc", L""));
    EXPECT_FALSE(StartsWithNoCase(L"ab", L"abc"));
}

TEST(ErrorTexts, ErrnoAndLastError)
{
    CStdStr text;
    errno = ENOENT;
    GetErrnoText(text);
    EXPECT_EQ(text, L"No such file or directory");
    errno = EDEADLK;
    GetErrnoText(text);
    EXPECT_EQ(text, L"Resource deadlock would occur");
    errno = EIO;  // 5: no text of its own
    GetErrnoText(text);
    EXPECT_TRUE(text.empty());

    errno = EACCES;
    EXPECT_TRUE(GetLastErrorText(text));
    EXPECT_FALSE(text.empty());
    errno = 99999;
    EXPECT_FALSE(GetLastErrorText(text));
    EXPECT_EQ(text, L"Error (No name): 99999");
}

}  // namespace
