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

// Lowered four characters at a time where they are ASCII: the letters' edges,
// blocks with a character beyond ASCII, short tails and a start past the front.
TEST(TextCase, LowerInPlaceLowersOnlyFromTheStartGiven)
{
    const wchar_t nonAscii = L'\u00C4';
    const std::wstring lowered(1, LowerNonAscii(nonAscii));
    struct Case
    {
        std::wstring text;
        std::size_t from;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", 0, L""},
        {L"AZ", 0, L"az"},
        {L"@AZ[`az{", 0, L"@az[`az{"},
        {L"HTTP://Example.COM/Path/To/FILE.HTML", 0, L"http://example.com/path/to/file.html"},
        {L"ABCDEFGH", 3, L"ABCdefgh"},
        {L"ABCDEFGHI", 5, L"ABCDEfghi"},
        {L"AB" + std::wstring(1, nonAscii) + L"DEFGH", 0, L"ab" + lowered + L"defgh"},
        {L"ABCDEFG" + std::wstring(1, nonAscii), 0, L"abcdefg" + lowered},
        {std::wstring(1, L'\0') + L"A\tB" + std::wstring(1, static_cast<wchar_t>(-1)) + L"C", 0,
         std::wstring(1, L'\0') + L"a\tb" + std::wstring(1, static_cast<wchar_t>(-1)) + L"c"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        LowerInPlace(text, c.from);
        EXPECT_EQ(text, c.expected) << c.from;
    }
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

TEST(TextUtils, MayMatchNoCase)
{
    struct Case
    {
        const wchar_t* text;
        std::size_t at;
        const wchar_t* word;
        bool may;
    };
    const Case cases[] = {
        {L"Set-Cookie:", 0, L"set-cookie:", true},
        {L"x: SET-COOKIE2:", 3, L"set-cookie2:", true},
        {L"Set_Cookie:", 0, L"set-cookie:", false},
        {L"Set-Cookie", 0, L"set-cookie:", false},  // the text ends first
        {L"Set-Cookie:", 12, L"", false},
        {L"Set-Cookie:", 11, L"", true},
        {L"\u212Aookie", 0, L"kookie", true},  // beyond ASCII: let through
        {L"P3P:", 0, L"p3p:", true},
        {L"P3P;", 0, L"p3p:", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayMatchNoCase(c.text, c.at, c.word), c.may) << c.text << " at " << c.at;
}

TEST(TextUtils, MayContainNoCase)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* word;
        bool may;
    };
    const Case cases[] = {
        {L"HTTP/1.1 200 OK\r\nP3P: CP=\"NOI\"", L"p3p:", true},
        {L"3P: x", L"p3p:", false},            // the mark's place leaves no room before it
        {L"p33p: x\r\nXP3P; y", L"p3p:", false},
        {L"Set-Cookie2: a", L"set-cookie2:", true},
        {L"Set-Cookie: a", L"set-cookie2:", false},
        {L"x-set-COOKIE:", L"set-cookie:", true},  // at the end
        {L"set-cookie", L"set-cookie:", false},    // the text ends first
        {L"\u212Aookie:", L"cookie:", true},       // beyond ASCII: let through
        {L"Authorization", L"authorization", true},  // letters only: every place
        {L"Authorizatio", L"authorization", false},
        {L"", L"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayContainNoCase(c.text, c.word), c.may) << c.text << " / " << c.word;
}
