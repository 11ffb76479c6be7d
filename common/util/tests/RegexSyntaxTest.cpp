#include "common/util/RegexSyntax.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kirva::regex;

enum class Outcome { Match, NoMatch, Error };

Outcome Search(const wchar_t* pattern, const wchar_t* text, std::uint32_t stored)
{
    try {
        const boost::wregex expression(pattern, SyntaxOptions(stored));
        return boost::regex_search(std::wstring(text), expression) ? Outcome::Match : Outcome::NoMatch;
    } catch (const boost::regex_error&) {
        return Outcome::Error;
    }
}

// One row per stored bit: a pattern and a text on which the bit shows, and
// the outcome with the bit set and with it clear (the other bits as the
// library's normal syntax has them).
struct BitCase
{
    std::uint32_t bit;
    const wchar_t* pattern;
    const wchar_t* text;
    Outcome withBit;
    Outcome withoutBit;
};

const BitCase kBitCases[] = {
    // A backslash inside a list escapes the next character, or is itself one of the list.
    {kEscapeInLists, L"a[\\.]b", L"a\\b", Outcome::NoMatch, Outcome::Match},
    // Perl syntax keeps character classes and intervals whatever the bit says.
    {kCharClasses, L"^[[:digit:]]$", L"5", Outcome::Match, Outcome::Match},
    {kIntervals, L"^a{2}$", L"aa", Outcome::Match, Outcome::Match},
    {kBackReferences, L"(a)\\1", L"aa", Outcome::Match, Outcome::Error},
    {kIgnoreCase, L"applet", L"APPLET", Outcome::Match, Outcome::NoMatch},
    // Collation only changes how ranges compare; in the C locale they read alike.
    {kNoCollation, L"^[a-c]$", L"b", Outcome::Match, Outcome::Match},
};

class StoredBit : public ::testing::TestWithParam<BitCase>
{
};

TEST_P(StoredBit, CompilesAsTheOldNumberingMeant)
{
    const BitCase& c = GetParam();
    const std::uint32_t base = kNormalSyntax | kNoCollation;
    EXPECT_EQ(Search(c.pattern, c.text, base | c.bit), c.withBit) << std::hex << c.bit;
    EXPECT_EQ(Search(c.pattern, c.text, base & ~c.bit), c.withoutBit) << std::hex << c.bit;
}

INSTANTIATE_TEST_SUITE_P(RegexSyntax, StoredBit, ::testing::ValuesIn(kBitCases));

TEST(RegexSyntax, TheOptionsOfEachBit)
{
    namespace rc = boost::regex_constants;
    struct Case
    {
        std::uint32_t stored;
        unsigned options;
    };
    const Case cases[] = {
        {0x4107, rc::perl},
        {0x107, rc::perl | rc::collate},
        {0x2107, rc::perl | rc::icase | rc::collate},
        {0x2001, rc::perl | rc::icase | rc::collate | boost::regbase::no_bk_refs},
        {0x4000, rc::perl | rc::no_escape_in_lists | boost::regbase::no_bk_refs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned>(SyntaxOptions(c.stored)), c.options) << std::hex << c.stored;
}

// The words the editors store: none may compile a pattern as literal text,
// which is what reading them as today's option bits did to 0x2107.
TEST(RegexSyntax, StoredWordsNeverMakeAPatternLiteral)
{
    for (std::uint32_t stored : {0x0u, 0x107u, 0x2107u, 0x2001u, 0x4107u, 0x1000u, 0xFFFFu}) {
        EXPECT_EQ(SyntaxOptions(stored) & boost::regex_constants::literal, 0u) << std::hex << stored;
        EXPECT_EQ(Search(L"<\\s*applet[^<]*>", L"<applet code=x>", stored), Outcome::Match) << std::hex << stored;
    }
    EXPECT_EQ(Search(L"<\\s*applet[^<]*>", L"<APPLET code=x>", 0x2107), Outcome::Match);
    EXPECT_EQ(Search(L"<\\s*applet[^<]*>", L"<APPLET code=x>", 0x107), Outcome::NoMatch);
}

}  // namespace
