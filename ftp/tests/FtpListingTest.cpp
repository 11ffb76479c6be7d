#include "ftp/FtpListing.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    const char* line;
    bool readable;
    FtpListLine::Kind kind;
    const char* name;
    const char* target;
};

class FtpListLineTest : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(FtpListLineTest, ReadsTheLine)
{
    const auto& c = GetParam();
    FtpListLine entry;
    ASSERT_EQ(ParseFtpListLine(c.line, entry), c.readable) << c.line;
    if (!c.readable)
        return;
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.linkTarget, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpListLineTest,
    ::testing::Values(
        LineCase{"drwxr-xr-x    2 0        0            4096 Jan 01 12:00 www", true, FtpListLine::Folder, "www", ""},
        LineCase{"-rw-r--r--    1 0        0             120 Dec 24  2023 index.htm", true, FtpListLine::File,
                 "index.htm", ""},
        LineCase{"-rw-r--r--   1 owner group 5 Mar  3 09:15 two  blanks.htm\r", true, FtpListLine::File,
                 "two  blanks.htm", ""},
        LineCase{"lrwxrwxrwx    1 0        0               3 Feb 02 10:00 docs -> www", true, FtpListLine::Link,
                 "docs", "www"},
        LineCase{"lrwxrwxrwx 1 owner 9 Feb 02 10:00 short -> /a/b", true, FtpListLine::Link, "short", "/a/b"},
        LineCase{"drwxr-xr-x 1 owner group 0 Nov 11 2020 Jan 01 12:00", true, FtpListLine::Folder, "Jan 01 12:00", ""},
        LineCase{"01-02-24  10:30AM       <DIR>          Old Site", true, FtpListLine::Folder, "Old Site", ""},
        LineCase{"12-31-23  11:59PM                 1234 page one.htm", true, FtpListLine::File, "page one.htm", ""},
        LineCase{"total 12", false, FtpListLine::File, "", ""},
        LineCase{"", false, FtpListLine::File, "", ""},
        LineCase{"drwxr-xr-x garbage", false, FtpListLine::File, "", ""},
        LineCase{"hello world this is not a listing line", false, FtpListLine::File, "", ""}));

TEST(FtpListing, SkipsDotsAndUnreadableLinesKeepingOrder)
{
    const auto entries = ParseFtpListing("total 3\r\n"
                                         "drwxr-xr-x 2 0 0 4096 Jan 01 12:00 .\r\n"
                                         "drwxr-xr-x 2 0 0 4096 Jan 01 12:00 ..\r\n"
                                         "-rw-r--r-- 1 0 0 1 Jan 01 12:00 b.htm\r\n"
                                         "something odd\r\n"
                                         "drwxr-xr-x 2 0 0 4096 Jan 01 12:00 a\r\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b.htm");
    EXPECT_EQ(entries[1].name, "a");
    EXPECT_EQ(entries[1].kind, FtpListLine::Folder);
}

}  // namespace
