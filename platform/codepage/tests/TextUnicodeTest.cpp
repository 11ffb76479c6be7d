#include "platform/codepage/TextUnicode.h"

#include <gtest/gtest.h>

#include <string>

using namespace kirva::codepage;

namespace {

bool Judge(const std::string& bytes, int tests, int* found = nullptr)
{
    int flags = tests;
    const bool result = IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), &flags);
    if (found)
        *found = flags;
    return result;
}

const std::string kUtf16Xml("<\0a\0>\0x\0<\0/\0a\0>\0", 16);

}  // namespace

TEST(TextUnicodeTest, StatisticsTellUtf16FromNarrowText)
{
    EXPECT_TRUE(Judge(kUtf16Xml, IS_TEXT_UNICODE_STATISTICS));
    EXPECT_FALSE(Judge("<a>x</a>", IS_TEXT_UNICODE_STATISTICS));
    EXPECT_FALSE(Judge("<a>\xC3\xA9</a>!", IS_TEXT_UNICODE_STATISTICS));
    // Mostly non-Latin UTF-16 with some markup still counts.
    EXPECT_TRUE(Judge(std::string("<\0\x3A\x04\x3B\x04\x3C\x04>\0", 10), IS_TEXT_UNICODE_STATISTICS));
    int found = 0;
    EXPECT_FALSE(Judge(std::string("\0<\0a\0>\0x", 8), IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_REVERSE_STATISTICS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_REVERSE_STATISTICS);
}

TEST(TextUnicodeTest, SignatureDecidesAlone)
{
    EXPECT_TRUE(Judge("\xFF\xFE", IS_TEXT_UNICODE_SIGNATURE));
    EXPECT_TRUE(Judge(std::string("\xFF\xFE\x3A\x04", 4), IS_TEXT_UNICODE_SIGNATURE));
    int found = 0;
    EXPECT_FALSE(Judge("\xFE\xFF", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_REVERSE_SIGNATURE, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_REVERSE_SIGNATURE);
    EXPECT_FALSE(Judge("ab", IS_TEXT_UNICODE_SIGNATURE));
}

TEST(TextUnicodeTest, OddLengthAndIllegalUnitsAreNeverUtf16)
{
    int found = 0;
    EXPECT_FALSE(Judge("\xFF\xFE" "a", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_ODD_LENGTH, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_ODD_LENGTH);
    EXPECT_FALSE(Judge(kUtf16Xml + std::string("\xFF\xFF", 2), IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ILLEGAL_CHARS));
    EXPECT_FALSE(Judge("", IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_SIGNATURE));
}

// Text without a zero byte: only a signature or an illegal unit can be found in it.
TEST(TextUnicodeTest, TextWithoutZeroBytesShowsOnlySignaturesAndIllegalUnits)
{
    const std::string narrow(4001, 'x');
    int found = 0;
    EXPECT_FALSE(Judge(narrow + "y", IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_CONTROLS |
                                         IS_TEXT_UNICODE_REVERSE_CONTROLS | IS_TEXT_UNICODE_REVERSE_STATISTICS,
                       &found));
    EXPECT_EQ(found, 0);
    const std::string illegal = narrow + "y" + std::string("\xFE\xFF", 2) + "ab";
    EXPECT_FALSE(Judge(illegal, IS_TEXT_UNICODE_ILLEGAL_CHARS | IS_TEXT_UNICODE_STATISTICS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_ILLEGAL_CHARS);
    EXPECT_TRUE(Judge("\xFF\xFE" + narrow + "y", IS_TEXT_UNICODE_SIGNATURE | IS_TEXT_UNICODE_ILLEGAL_CHARS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_SIGNATURE);
    EXPECT_TRUE(Judge("\xFF\xFE", IS_TEXT_UNICODE_ASCII16, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_ASCII16);
}

TEST(TextUnicodeTest, OtherSignsAreReported)
{
    int found = 0;
    EXPECT_TRUE(Judge(kUtf16Xml, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_NULL_BYTES, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_NULL_BYTES);
    EXPECT_TRUE(Judge(std::string("a\0 \0", 4), IS_TEXT_UNICODE_CONTROLS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_CONTROLS);
    EXPECT_FALSE(Judge("ab cd", IS_TEXT_UNICODE_NULL_BYTES, &found));
    EXPECT_EQ(found, 0);
}

TEST(TextUnicodeTest, EveryUnitOfALongTextCounts)
{
    std::string text;
    for (int i = 0; i < 1001; ++i)
        text += std::string("x\0", 2);
    int found = 0;
    EXPECT_TRUE(Judge(text, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_CONTROLS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_ASCII16);
    std::string signed16 = "\xFF\xFE" + text;
    EXPECT_TRUE(Judge(signed16, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_SIGNATURE);
    // One unit near the end decides each test.
    std::string controlled = text;
    controlled[2 * 995] = '\r';
    EXPECT_TRUE(Judge(controlled, IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_REVERSE_CONTROLS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_CONTROLS);
    std::string illegal = text;
    illegal[2 * 997] = '\xFF';
    illegal[2 * 997 + 1] = '\xFF';
    EXPECT_FALSE(Judge(illegal, IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ILLEGAL_CHARS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_ILLEGAL_CHARS);
    for (const std::size_t unit : {999u, 1000u}) {
        std::string wider = text;
        wider[2 * unit + 1] = '\x04';
        EXPECT_TRUE(Judge(wider, IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS, &found));
        EXPECT_EQ(found, IS_TEXT_UNICODE_STATISTICS) << unit;
    }
    // The same text in the other byte order, with a blank in it.
    std::string reversed = std::string(1, '\0') + text.substr(0, text.size() - 1);
    reversed[2 * 500] = '\0';
    reversed[2 * 500 + 1] = ' ';
    EXPECT_FALSE(Judge(reversed, IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_REVERSE_STATISTICS |
                                     IS_TEXT_UNICODE_REVERSE_ASCII16 | IS_TEXT_UNICODE_REVERSE_CONTROLS, &found));
    EXPECT_EQ(found, IS_TEXT_UNICODE_REVERSE_STATISTICS | IS_TEXT_UNICODE_REVERSE_ASCII16 |
                         IS_TEXT_UNICODE_REVERSE_CONTROLS);
}
