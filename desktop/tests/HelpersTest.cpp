#include "desktop/DlgProgress.h"
#include "desktop/TextHelpers.h"
#include "DesktopTestSupport.h"

#include <gtest/gtest.h>

namespace kirva::desktop {
namespace {

TEST(TextHelpers, FormatsSizesAndThousands)
{
    EXPECT_EQ(FormatByteSize(1536), "2 KB");
    EXPECT_EQ(FormatByteSize(1536, true), "1.50 KB");
    EXPECT_EQ(FormatByteSize(3145728), "3.00 MB");
    EXPECT_EQ(FormatByteSize(100), "0 KB");
    EXPECT_EQ(FormatByteSize(5.0 * 1024 * 1024 * 1024), "5.00 GB");
    EXPECT_EQ(FormatThousands(1234567), "1,234,567");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(-1234), "-1,234");
    EXPECT_EQ(FormatThousandsUnsigned(4000000000u), "4,000,000,000");
}

TEST(TextHelpers, PrefixesAndSchemes)
{
    EXPECT_TRUE(StartsWithNoCase("HTTPS://a", "https:"));
    EXPECT_FALSE(StartsWith("HTTPS://a", "https:"));
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_FALSE(IsUrlWithScheme("ftp"));
    EXPECT_TRUE(IsUrlWithScheme("Mailto:x@y"));
    std::string path = "a\\b/c";
    ReplaceBackslashes(path);
    EXPECT_EQ(path, "a/b/c");
    ReplaceForwardSlashes(path);
    EXPECT_EQ(path, "a\\b\\c");
}

TEST(TextHelpers, ErrorKeepsCodeAndMessage)
{
    CError error;
    EXPECT_EQ(error.Code(), 82);
    error.Set(5, "x", "y", "message");
    EXPECT_EQ(error.Code(), 5);
    EXPECT_EQ(error.GetText(), "message");
}

struct RecordingLauncher : ILauncher
{
    bool Open(const std::string& t, const std::string& v, const std::string& f) override
    {
        target = t;
        verb = v;
        folder = f;
        return true;
    }
    std::string target, verb, folder;
};

TEST(TextHelpers, ShellOpenFileRunsFilesInTheirFolder)
{
    RecordingLauncher launcher;
    EXPECT_TRUE(ShellOpenFile(launcher, "\\site\\index.html"));
    EXPECT_EQ(launcher.target, "/site/index.html");
    EXPECT_EQ(launcher.folder, "/site/");
    EXPECT_TRUE(ShellOpenFile(launcher, "http://host/a/b.html"));
    EXPECT_EQ(launcher.target, "http://host/a/b.html");
    EXPECT_EQ(launcher.folder, "");
    ShellOpenFile(launcher, "page.html");
    EXPECT_EQ(launcher.folder, "");
}

TEST(DlgProgress, OneHolderAtATimeAndPartialStatus)
{
    CDlgProgress* first = GetProgressDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetProgressDialog(), nullptr);
    first->SetStatus("one", "two", 5);
    first->SetStatus(std::nullopt, std::nullopt, 40);
    EXPECT_EQ(first->text1(), "one");
    EXPECT_EQ(first->text2(), "two");
    EXPECT_EQ(first->position(), 40);
    first->OnCancel();
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(first->cancelEnabled());
    first->SetStatus(std::nullopt, std::nullopt, 60);
    EXPECT_EQ(first->position(), 60);
    DestroyProgressDialog(first);
    EXPECT_EQ(first, nullptr);
    CDlgProgress* again = GetProgressDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->cancelled());
    DestroyProgressDialog(again);
}

}  // namespace
}  // namespace kirva::desktop
