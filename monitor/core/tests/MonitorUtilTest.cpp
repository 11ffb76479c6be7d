// The monitor's small routines: URL splitting and case folding, path joining,
// folder creation, the failure list, dates and version texts.
#include "monitor/core/MonitorUtil.h"

#include "platform/kernel/Folders.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kirva::monitor;
namespace fs = std::filesystem;

TEST(MonitorUtil, CrackUrlSplitsHostAndPath)
{
    struct Case
    {
        const char* url;
        const char* host;
        const char* path;
        bool fails;
    };
    const Case cases[] = {
        {"http://www.example.com/a/b.html?x=1", "www.example.com", "/a/b.html?x=1", false},
        {"HTTPS://Example.com", "Example.com", "", false},
        {"ftp://ftp.example.com\\logs\\w3c/old/x.log", "ftp.example.com", "\\logs\\w3c", false},
        {"http:\\\\intranet\\home", "intranet", "\\home", false},
        {"gopher://example.com/", "", "", true},
        {"www.example.com/page", "", "", true},
        {"ftpx://example.com/", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host = "old", path = "old", extra = "old";
        CError error;
        crack_URL(c.url, host, path, extra, error, 3);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(extra, "");
        EXPECT_EQ(error.Code(), c.fails ? 36 : 82);
        if (c.fails) {
            EXPECT_EQ(error.GetText(), c.url);
        }
    }
}

TEST(MonitorUtil, UrlTextRules)
{
    struct Case
    {
        const char* in;
        const char* escaped;
        const char* lowered;
    };
    const Case cases[] = {
        {"a b\"#%&'+c", "a%20b%22%23%25%26%27%2Bc", "a b\"#%&'+c"},
        {"%20", "%2520", "%20"},
        {"/Path/File.HTM?Q=Keep", "/Path/File.HTM?Q=Keep", "/path/file.htm?Q=Keep"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EscapeUrlText(text);
        EXPECT_EQ(text, c.escaped);
        text = c.in;
        LowerUrlPath(text);
        EXPECT_EQ(text, c.lowered);
    }
    struct Norm
    {
        const char* in;
        bool flag;
        const char* out;
    };
    const Norm norms[] = {
        {"HTTP://A.B", false, "http://a.b/"},
        {"HTTP://WWW.A.COM/Path/X?Q=Y", false, "http://www.a.com/Path/X?Q=Y"},
        {"HTTP://WWW.A.COM/Path/X?Q=Y", true, "http://www.a.com/path/x?Q=Y"},
        {"http://", false, "http:///"},
        {"NoSlashes.Here", true, "NoSlashes.Here"},
        {"a/B", true, "a/B"},
    };
    for (const Norm& n : norms) {
        std::string url = n.in;
        NormalizeUrlCase(url, n.flag);
        EXPECT_EQ(url, n.out) << n.in;
    }
    struct Join
    {
        const char* base;
        const char* part;
        const char* out;
    };
    const Join joins[] = {
        {"http://a/", "/b", "http://a/b"}, {"a", "b", "a/b"},  {"a\\", "b", "a\\b"},
        {"", "b/", "b"},                  {"a", "b/", "a/b"}, {"/", "", "/"},
    };
    for (const Join& j : joins) {
        std::string out;
        AppendUrlPath(j.base, j.part, out);
        EXPECT_EQ(out, j.out) << j.base << " + " << j.part;
    }
    EXPECT_TRUE(IsHttpUrl("HTTPS://x"));
    EXPECT_FALSE(IsHttpUrl("ftp://x"));
    EXPECT_TRUE(IsFtpUrl("FTP:x"));
    for (const char c : std::string("\"*/:<>?\\|"))
        EXPECT_TRUE(IsInvalidFileNameChar(c));
    EXPECT_FALSE(IsInvalidFileNameChar('a'));
}

TEST(MonitorUtil, MakeFolderPathCreatesFoldersButNotTheFile)
{
    kirva::testing::TempHome home;
    const std::string base = home.path();
    EXPECT_TRUE(MakeFolderPath(base + "/one/two/report.html"));
    EXPECT_TRUE(fs::is_directory(base + "/one/two"));
    EXPECT_FALSE(fs::exists(base + "/one/two/report.html"));
    EXPECT_TRUE(MakeFolderPath(base + "\\three\\four\\"));
    EXPECT_TRUE(fs::is_directory(base + "/three/four"));

    // A network path never creates its server level (nor anything below a missing server).
    EXPECT_FALSE(MakeFolderPath("//no-such-server-here/share/x/"));
    EXPECT_FALSE(fs::exists("/no-such-server-here"));

    // A folder that cannot be made stops the walk and is logged.
    std::ofstream(base + "/file") << "x";
    kirva::testing::LogCapture log;
    EXPECT_FALSE(MakeFolderPath(base + "/file/below/"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"File: common, Line: 963\n"));
}

TEST(MonitorUtil, FailureListIsReadOnce)
{
    kirva::testing::TempHome home;
    ASSERT_TRUE(MakeFolderPath(GetTempWorkFolder()));
    std::ofstream(GetTempWorkFolder() + "failures.txt", std::ios::binary) << std::string("a.html\r\nb.html\0tail", 20);
    EXPECT_EQ(ReadFailureList(), "a.html\r\nb.html");
    EXPECT_EQ(ReadFailureList(), "");
}

TEST(MonitorUtil, LeapYearsVersionsAndSizes)
{
    for (int year : {2000, 2400, 1996})
        EXPECT_TRUE(IsLeapYear(year)) << year;
    for (int year : {1900, 2100, 3000, 2001})
        EXPECT_FALSE(IsLeapYear(year)) << year;
    EXPECT_EQ(VersionText(7, 0, 85, 3), "7.0.85.3");
    EXPECT_EQ(VersionText(7, 0, 1, 0), "7.0.1");
    EXPECT_EQ(VersionText(2, 5, 0, 0), "2.5");
    EXPECT_TRUE(LoadVersionText("Tarnoc"));
    EXPECT_EQ(GetVersionText(), "7.0");
    EXPECT_TRUE(DetectNtPlatform());
    EXPECT_TRUE(IsNtPlatform());

    EXPECT_EQ(FormatByteSize(1536, false), "2 KB");
    EXPECT_EQ(FormatByteSize(1536, true), "1.50 KB");
    EXPECT_EQ(FormatByteSize(3.0 * 1024 * 1024, false), "3.00 MB");
    EXPECT_EQ(FormatByteSize(5.0 * 1024 * 1024 * 1024 * 1024, false), "5.00 TB");
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_TRUE(StartsWith("abc", "abc"));
    EXPECT_FALSE(StartsWith("abc", "ABC"));
}

TEST(MonitorUtil, DateValuesToCalendarFields)
{
    struct Case
    {
        double days;
        bool valid;
        WORD year, month, day, hour, minute, dayOfWeek;
    };
    const Case cases[] = {
        {0.0, true, 1899, 12, 30, 0, 0, 6},
        {25569.5, true, 1970, 1, 1, 12, 0, 4},
        {36526.25, true, 2000, 1, 1, 6, 0, 6},
        {-1.5, true, 1899, 12, 29, 12, 0, 5},  // back one day, then forward half a day
        {40000.0, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SYSTEMTIME f{};
        f.wYear = 1;
        DateToSystemTime({c.days, c.valid}, f);
        EXPECT_EQ(f.wYear, c.year) << c.days;
        EXPECT_EQ(f.wMonth, c.month) << c.days;
        EXPECT_EQ(f.wDay, c.day) << c.days;
        EXPECT_EQ(f.wHour, c.hour) << c.days;
        EXPECT_EQ(f.wMinute, c.minute) << c.days;
        EXPECT_EQ(f.wDayOfWeek, c.dayOfWeek) << c.days;
    }
    kirva::testing::LogCapture log;
    SYSTEMTIME f{};
    DateToSystemTime({1e12, true}, f);
    EXPECT_EQ(f.wYear, 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\ncommon\nLine 1230"));
}

TEST(MonitorUtil, TimeTextsInTheLocalZone)
{
    kirva::testing::ScopedEnvironment env("TZ", "UTC");
    ::tzset();
    std::string text;
    FormatTimeText(text, 86400 + 3600 + 120, 1, 1, true);
    EXPECT_EQ(text, "01:02 01/02/70");
    FormatTimeText(text, 86400 + 3600 + 120, 0, 1, false);
    EXPECT_EQ(text, "01:02");
    FormatDateTimeText(text, {25569, false}, 1, 1, false);
    EXPECT_EQ(text, "");
}

TEST(MonitorUtil, NetworkPathsAreToldByTheirFilesystem)
{
    kirva::testing::TempHome home;
    EXPECT_FALSE(IsNetworkOrCdPath(home.path()));
    EXPECT_FALSE(IsNetworkOrCdPath("\"" + home.path() + "/not/yet/made"));
    EXPECT_TRUE(IsNetworkOrCdPath(""));
}
