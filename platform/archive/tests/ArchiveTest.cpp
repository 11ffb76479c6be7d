// The serialisation archive: the three text-length forms, the 16-bit text
// form, counts, and reads that stop at the end of the bytes.
#include "platform/archive/Archive.h"

#include <gtest/gtest.h>

namespace {
std::string Prefix(const std::string& bytes, std::size_t n) { return bytes.substr(0, n); }
}  // namespace

TEST(Archive, TextLengthTakesOneThreeOrSevenBytesAndReadsBack)
{
    const struct
    {
        std::size_t length;
        std::string prefix;
    } cases[] = {{0, std::string("\x00", 1)},
                 {254, "\xFE"},
                 {255, std::string("\xFF\xFF\x00", 3)},
                 {300, std::string("\xFF\x2C\x01", 3)},
                 {0xFFFD, std::string("\xFF\xFD\xFF", 3)},
                 {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
                 {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)}};
    for (const auto& c : cases) {
        CArchive out;
        const std::wstring text(c.length, L'a');
        out.WriteText(text);
        EXPECT_EQ(Prefix(out.stored(), c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(out.stored().size(), c.prefix.size() + c.length);
        CArchive in(out.stored());
        EXPECT_EQ(in.ReadText(), text);
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(Archive, SixteenBitTextsAreRead)
{
    const std::string bytes("\xFF\xFE\xFF\x02h\x00\xE9\x00", 8);
    CArchive in(bytes);
    EXPECT_EQ(in.ReadText(), L"h\u00e9");
}

TEST(Archive, CountsAndIntegersAreLittleEndian)
{
    CArchive out;
    out.WriteInt32(-2);
    out.WriteCount(3);
    out.WriteCount(0x12345);
    EXPECT_EQ(out.stored(), std::string("\xFE\xFF\xFF\xFF\x03\x00\xFF\xFF\x45\x23\x01\x00", 12));
    CArchive in(out.stored());
    EXPECT_EQ(in.ReadInt32(), -2);
    EXPECT_EQ(in.ReadCount(), 3u);
    EXPECT_EQ(in.ReadCount(), 0x12345u);
}

TEST(Archive, ReadsPastTheEndAndInTheWrongDirectionThrow)
{
    const struct
    {
        std::string bytes;
        const char* what;
    } truncated[] = {{"", "empty"},
                     {"\x05" "abc", "text shorter than its length"},
                     {"\xFF\x01", "cut length"},
                     {std::string("\xFF\xFE\xFF\x10" "ab", 6), "16-bit text shorter than its length"},
                     {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7), "huge length"}};
    for (const auto& t : truncated) {
        CArchive in(t.bytes);
        EXPECT_THROW(in.ReadText(), CArchiveException) << t.what;
    }
    CArchive in(std::string("\x01\x02", 2));
    EXPECT_THROW(in.ReadInt32(), CArchiveException);
    EXPECT_THROW(in.WriteInt32(1), CArchiveException);
    EXPECT_THROW(in.ReadBytes(3), CArchiveException);
    EXPECT_THROW(in.seek(3), CArchiveException);
    CArchive out;
    EXPECT_THROW(out.ReadInt32(), CArchiveException);
}
