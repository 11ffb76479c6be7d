#include "common/crypt/MD5.h"

#include <gtest/gtest.h>

TEST(MD5, HexFormOfTextsAndBytes)
{
    EXPECT_EQ(MD5HexOfText(L"abc"), L"cf7314cefdb3c680c0dfe3a815c3ad06");
    EXPECT_EQ(MD5HexOfText(L""), L"");
    EXPECT_EQ(MD5HexOfText(nullptr), L"");
    EXPECT_EQ(MD5HexOfBuffer(CDynBinBuffer()), L"d98c1dd404b2008f980980e97e42f8ec");
    CDynBinBuffer utf16;
    utf16.append("a\0b\0c\0", 6);
    EXPECT_EQ(MD5HexOfBuffer(utf16), MD5HexOfText(L"abc"));
    // Narrow "abc": the usual 900150983cd24fb0d6963f7d28e17f72, word by word reversed.
    EXPECT_EQ(MD5DigestOfBytes("abc", 3).toHex(), L"98500190b04fd23c7d3f96d6727fe128");

    MD5Digest zero;
    zero.words = {1, 2, 3, 4};
    MD5DigestOfText(zero, L"");
    EXPECT_EQ(zero, MD5Digest{});
}

TEST(MD5, StreamingEqualsOneShotAndFinalizedContextComplains)
{
    MD5 context;
    context.update("a", 1);
    context.update("bc", 2);
    testing::internal::CaptureStderr();
    context.finalize();
    const MD5Digest digest = context.digest();
    context.update("more", 4);
    context.finalize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MD5::update:  Can't update a finalized digest!\nMD5::finalize:  Already finalized this digest!\n");
    EXPECT_EQ(digest, MD5DigestOfBytes("abc", 3));
    EXPECT_EQ(context.digest(), digest);
}

TEST(MD5, DigestsOrderByTheirFirstWordFirst)
{
    MD5Digest small, large;
    small.words = {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    large.words = {0x80000000, 0, 0, 0};
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    MD5Digest later = small;
    later.words[3] = 0xFFFFFFFE;
    EXPECT_TRUE(later < small);
    EXPECT_FALSE(small == later);
}
