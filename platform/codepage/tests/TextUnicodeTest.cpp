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
