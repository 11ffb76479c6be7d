#include "desktop/CommandLine.h"
#include "platform/registry/Registry.h"
#include "DesktopTestSupport.h"

#include <fstream>

namespace kirva::desktop {
namespace {

using testing::DesktopTest;

struct Case
{
    std::vector<std::string> args;
    bool key;
    std::function<void(const KVTLCommandLineInfo&)> check;
};

class CommandLineTest : public DesktopTest
{
};

TEST_F(CommandLineTest, OptionsTable)
{
    const std::string readable = std::string(std::getenv("KIRVA_HOME")) + "/Map One.xkvt";
    std::ofstream(readable) << "x";
    const std::vector<Case> cases = {
        {{"/scan:/Data/Site.xprm"}, false, [](auto& c) { EXPECT_TRUE(c.scan); EXPECT_EQ(c.scanFile, "/Data/Site.xprm"); }},
        {{"-SCAN:"}, false, [](auto& c) { EXPECT_FALSE(c.scan); }},
        {{"/SaveMap:/Out/Map.xkvt"}, false, [](auto& c) { EXPECT_TRUE(c.saveMap); EXPECT_EQ(c.siteMapFile, "/Out/Map.xkvt"); }},
        {{"/baseline:/A.xkvt", "/compare:/B.xkvt"}, false,
         [](auto& c) { EXPECT_TRUE(c.comparison); EXPECT_EQ(c.baselineFile, "/A.xkvt"); EXPECT_EQ(c.comparisonFile, "/B.xkvt"); }},
        {{"/ShowProblems", "/TESCODES", "/nodialog"}, false,
         [](auto& c) { EXPECT_TRUE(c.showProblems); EXPECT_TRUE(c.resultCodes); EXPECT_FALSE(c.showDialog); }},
        // Automation options need the access key.
        {{"/report:/R.xml", "/type:3", "/script:/S.xml", "/?", "/nogui", "/kvttox:/x"}, false, [](auto& c) {
             EXPECT_FALSE(c.report); EXPECT_EQ(c.reportType, 2); EXPECT_FALSE(c.script);
             EXPECT_FALSE(c.help); EXPECT_FALSE(c.noGui); EXPECT_FALSE(c.convert);
         }},
        {{"/report:/R.xml", "/script:/S.xml", "/?", "/nogui"}, true, [](auto& c) {
             EXPECT_TRUE(c.report); EXPECT_EQ(c.reportFile, "/R.xml"); EXPECT_TRUE(c.script);
             EXPECT_EQ(c.scriptFile, "/S.xml"); EXPECT_TRUE(c.help); EXPECT_TRUE(c.noGui);
         }},
        {{"/kvttox:/Folder"}, true, [](auto& c) { EXPECT_TRUE(c.convert); EXPECT_TRUE(c.noGui); EXPECT_EQ(c.conversionPath, "/Folder"); }},
        {{"/type:0"}, true, [](auto& c) { EXPECT_EQ(c.reportType, 2); }},
        {{"/type:9"}, true, [](auto& c) { EXPECT_EQ(c.reportType, 2); }},
        {{"/type:1"}, true, [](auto& c) { EXPECT_EQ(c.reportType, 1); }},
        {{"/type:3"}, true, [](auto& c) { EXPECT_EQ(c.reportType, 4); }},
        {{"/type:4"}, true, [](auto& c) { EXPECT_EQ(c.reportType, 5); }},
        {{"/opensitemap:" + readable}, false, [&](auto& c) { EXPECT_TRUE(c.openSiteMap); EXPECT_EQ(c.siteMapFile, readable); }},
        {{"/opensitemap:/no/such.xkvt"}, false, [](auto& c) { EXPECT_FALSE(c.openSiteMap); }},
        // A "/" argument that is no option is an absolute path, case kept.
        {{"/Data/My Site.XPRM"}, false, [](auto& c) { EXPECT_EQ(c.fileName, "/Data/My Site.XPRM"); }},
        {{"/nogui", "/kvttox:/x", "Site.xprm"}, false, [](auto& c) { EXPECT_EQ(c.fileName, "Site.xprm"); }},
        {{"-unknown", "/Scandal/site.xprm"}, false, [](auto& c) { EXPECT_FALSE(c.scan); EXPECT_EQ(c.fileName, "/Scandal/site.xprm"); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        KVTLCommandLineInfo info(cases[i].key);
        info.Parse(cases[i].args);
        cases[i].check(info);
    }
}

TEST_F(CommandLineTest, UnknownReportTypeIsLogged)
{
    KVTLCommandLineInfo info(true);
    info.Parse({"/type:9"});
    EXPECT_TRUE(Logged(L"Unknown report type on command line, defaulting to Warvel report"));
}

TEST_F(CommandLineTest, AccessKeyComesFromTheStore)
{
    EXPECT_FALSE(KVTLCommandLineInfo().accessKey);
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, kAccessKey, reg::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    reg::RegCloseKey(key);
    KVTLCommandLineInfo info;
    EXPECT_TRUE(info.accessKey);
    info.Parse({"/nogui"});
    EXPECT_TRUE(info.noGui);
}

TEST_F(CommandLineTest, UnsafeArgumentsAndSiteMapNames)
{
    EXPECT_TRUE(HasUnsafeArgument({"/scan:a.xprm /report:x"}));
    EXPECT_TRUE(HasUnsafeArgument({"a\"b"}));
    EXPECT_FALSE(HasUnsafeArgument({"/scan:a b.xprm"}));
    EXPECT_TRUE(CommandLineNamesSiteMap({"/x", "Map.XKVT"}));
    EXPECT_FALSE(CommandLineNamesSiteMap({"Site.xprm"}));
}

}  // namespace
}  // namespace kirva::desktop
