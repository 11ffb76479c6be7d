#include "common/runtime/Registry.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelApp.h"
#include "DesktopTestSupport.h"

#include "platform/kernel/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kirva::desktop {
namespace {

using testing::DesktopTest;

std::wstring DefaultValue(const std::wstring& path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, path, reg::KEY_READ, key) != ERROR_SUCCESS)
        return L"<missing>";
    DWORD type = 0;
    std::vector<BYTE> data;
    reg::RegQueryValueEx(key, L"", type, data);
    reg::RegCloseKey(key);
    return reg::DataToString(data);
}

class SettingsTest : public DesktopTest
{
};

TEST_F(SettingsTest, ProfileDefaultsOnAFirstRun)
{
    for (const char* name : {"UseIntegratedBrowser", "UseIntegratedBrowserForReports", "StopWarning",
                             "StopGenerateReportAfterStopWarning", "ShowWelcome", "UseMapi", "UseDefaultHtmlEditor",
                             "UseDefaultImageEditor"})
        EXPECT_EQ(GetProfileInt("Settings", name), 1) << name;
    EXPECT_EQ(GetProfileInt("Settings", "items_per_page"), 20);
    EXPECT_EQ(GetProfileInt("Settings", "FileViewWidth"), 200);
    EXPECT_EQ(GetProfileInt("Settings", "sentrel_flags"), 8193);
    EXPECT_EQ(GetProfileInt("Scan Parameters Dialog Options", "Show at startup"), 1);
    EXPECT_EQ(GetProfileInt("Tip", "FilePos"), 0);
    EXPECT_EQ(GetProfileString("Settings", "HtmlEditor"), "");
    EXPECT_FALSE(GetProfileString("Settings", "WebPage").empty());

    ASSERT_TRUE(WriteProfileInt("Settings", "items_per_page", 50));
    EXPECT_EQ(GetProfileInt("Settings", "items_per_page"), 50);
    CRegistry key(L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Settings", reg::KEY_READ,
                  reg::HKEY_CURRENT_USER);
    DWORD stored = 0;
    ASSERT_TRUE(key.Open() && key.queryDword(L"items_per_page", stored));
    EXPECT_EQ(stored, 50u);
}

TEST_F(SettingsTest, ReportOptionsDefaultToTheInstallData)
{
    const kirva::testing::ScopedEnvironment share("KIRVA_SHARE", "/opt/kirva/share");
    ReportOptions options = ReportOptions::Read();
    EXPECT_EQ(options.templateFolder, "/opt/kirva/share/reports");
    EXPECT_EQ(options.imagesFolder, "/opt/kirva/share/reports/Images");
    EXPECT_EQ(options.reportRootPage, "summary.html");
    EXPECT_EQ(options.settingsStyleSheet, "/opt/kirva/share/reports/Settings.xsl");
    EXPECT_EQ(options.propertiesStyleSheet, "/opt/kirva/share/reports/Properties.xsl");
    EXPECT_EQ(options.noCorviskContentPage, "/opt/kirva/share/reports/NoCorviskPage.htm");

    CRegistry key(kReportOptionsKey, reg::KEY_ALL_ACCESS, reg::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open());
    key.setString(L"Template", L"/srv/templates");
    key.setDword(L"Images", 5);                               // wrong type: default
    key.setString(L"Path and Name", CStdStr(1200, L'x'));     // too long: default
    options = ReportOptions::Read();
    EXPECT_EQ(options.templateFolder, "/srv/templates");
    EXPECT_EQ(options.imagesFolder, "/opt/kirva/share/reports/Images");
    EXPECT_EQ(options.reportRootPage, "summary.html");
    EXPECT_EQ(options.noCorviskContentPage, "/srv/templates/NoCorviskPage.htm");
}

TEST_F(SettingsTest, RegisterFileTypesWritesTheEightKeysWithQuotedPaths)
{
    ASSERT_TRUE(RegisterFileTypes("/opt/My Kirva/bin/KIRVAVantrel701"));
    EXPECT_EQ(DefaultValue(L".xprm"), L"KIRVAVantrel.Document");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.Document"), L"KIRVA Vantrel Document");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.Document\\DefaultIcon"), L"/opt/My Kirva/bin/KIRVAVantrel701,1");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.Document\\shell\\open\\command"),
              L"\"/opt/My Kirva/bin/KIRVAVantrel701\" \"%1\"");
    EXPECT_EQ(DefaultValue(L".xkvt"), L"KIRVAVantrel.SiteMap");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.SiteMap"), L"KIRVA Vantrel Site Map");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.SiteMap\\DefaultIcon"), L"/opt/My Kirva/bin/KIRVAVantrel701,2");
    EXPECT_EQ(DefaultValue(L"KIRVAVantrel.SiteMap\\shell\\open\\command"),
              L"\"/opt/My Kirva/bin/KIRVAVantrel701\" /opensitemap:\"%1\"");
}

TEST_F(SettingsTest, DesktopEntryQuotesTheProgram)
{
    const std::string home = std::getenv("KIRVA_HOME");
    ASSERT_TRUE(WriteDesktopEntry("/opt/My $Kirva/KIRVAVantrel701", home + "/share"));
    std::ifstream entry(home + "/share/applications/kirva-vantrel.desktop");
    std::stringstream text;
    text << entry.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"/opt/My \\$Kirva/KIRVAVantrel701\" %f\n"), std::string::npos);
    std::ifstream mime(home + "/share/mime/packages/kirva-vantrel.xml");
    std::stringstream types;
    types << mime.rdbuf();
    EXPECT_NE(types.str().find("<glob pattern=\"*.xkvt\"/>"), std::string::npos);
}

TEST_F(SettingsTest, FoldersAreSplitAndTemporaryFilesArePrivate)
{
    const std::string home = std::getenv("KIRVA_HOME");
    EXPECT_EQ(UserDataFolder(), home);
    EXPECT_EQ(SitesFolder(), home + "/sites");
    const std::string temporary = TemporaryFolder();
    ASSERT_FALSE(temporary.empty());
    EXPECT_TRUE(kernel::IsPrivateFolder(temporary));
    EXPECT_EQ(temporary.rfind(kernel::RuntimeFolder() + "/", 0), 0u) << temporary;
}

TEST_F(SettingsTest, InstallDirectoryIsRecordedForTheTestTool)
{
    RecordInstallDirectory("/opt/kirva/bin");
    CRegistry key(kTestToolKey, reg::KEY_READ, reg::HKEY_LOCAL_MACHINE);
    CStdStr folder;
    ASSERT_TRUE(key.Open() && key.queryString(L"Install Directory", folder));
    EXPECT_EQ(folder, L"/opt/kirva/bin");
}

}  // namespace
}  // namespace kirva::desktop
