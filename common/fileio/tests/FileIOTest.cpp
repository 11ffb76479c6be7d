#include "common/fileio/FileIO.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

std::wstring PathIn(const TempHome& home, const char* name)
{
    return kirva::AnsiToWide(home.path() + "/" + name);
}

}  // namespace

TEST(FileIOTest, NullArgumentsAreRefusedWithoutTouchingFiles)
{
    LogCapture log;
    CFileIO io;
    EXPECT_FALSE(io.fopen_(nullptr, L"rb"));
    EXPECT_FALSE(io.fopen_(L"/tmp/x", nullptr));
    EXPECT_TRUE(log.containsError(L"CFileIO::fopen_() called with bad parameters."));
    EXPECT_FALSE(io.fclose_());
}

TEST(FileIOTest, MissingFileGivesWarningWithPathAndReason)
{
    TempHome home;
    LogCapture log;
    CFileIO io;
    const std::wstring path = PathIn(home, "missing.bin");
    EXPECT_FALSE(io.fopen_(path.c_str(), L"rb"));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, kirva::log::WARNING);
    EXPECT_EQ(records[0].category, 8u);
    EXPECT_EQ(records[0].text.rfind(L"Failed to open file " + path + L"\n", 0), 0u);
    EXPECT_GT(records[0].text.size(), path.size() + 21);
}

TEST(FileIOTest, WritesReadsAndPositionsLikeStdio)
{
    TempHome home;
    const std::wstring path = PathIn(home, "data.bin");
    CFileIO io;
    ASSERT_TRUE(io.fopen_(path.c_str(), L"wb"));
    EXPECT_EQ(io.fwrite_("abcdef", 2, 3), 3u);
    EXPECT_EQ(io.filelength_(), 6);  // counts data still in the stream's buffer
    EXPECT_TRUE(io.fclose_());

    ASSERT_TRUE(io.fopen_(path.c_str(), L"rb"));
    EXPECT_EQ(io.filelengthi64_(), 6);
    EXPECT_EQ(io.fseek_(2, SEEK_SET), 0);
    EXPECT_EQ(io.ftell_(), 2);
    std::fpos_t mark;
    ASSERT_EQ(io.fgetpos_(&mark), 0);
    char got[8] = {};
    EXPECT_EQ(io.fread_(got, 3, 2), 1u);  // 4 bytes left: one whole element of 3
    EXPECT_STREQ(got, "cdef");
    EXPECT_NE(io.feof_(), 0);
    EXPECT_EQ(io.ferror_(), 0);
    ASSERT_EQ(io.fsetpos_(&mark), 0);
    EXPECT_EQ(io.fread_(got, 1, 1), 1u);
    EXPECT_EQ(got[0], 'c');
    EXPECT_TRUE(io.fclose_());
    EXPECT_EQ(io.filelength_(), -1);
}
