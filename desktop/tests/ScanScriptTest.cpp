// Scan scripts: the file's form and the runner that starts one entry after
// the other from the end of each scan.
#include "desktop/ScanScript.h"
#include "FrameTestSupport.h"

#include <fstream>

namespace kirva::desktop {
namespace {

class ScanScriptTest : public testing::FrameTest
{
protected:
    void SetUp() override
    {
        testing::DesktopTest::SetUp();
        home = std::getenv("KIRVA_HOME");
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, nullptr},
                                        FramePorts{&box, &launcher, &shell, &exit});
    }
    std::string Script(const std::string& text)
    {
        const std::string path = home + "/script" + std::to_string(++count) + ".xml";
        std::ofstream(path) << text;
        return path;
    }
    std::string home;
    int count = 0;
};

TEST_F(ScanScriptTest, FileForm)
{
    KVTLScanScript script;
    ASSERT_TRUE(script.Read(Script("<scan_script><kvtlight_script_entry><xprm>/a.xprm</xprm><map/>"
                                   "<report type=\"3\">/r/a.xml</report></kvtlight_script_entry>"
                                   "<kvtlight_script_entry><sprm>/b.xprm</sprm><map>/b.xkvt</map>"
                                   "<report type=\"7\">/r/b.html</report><other>x</other></kvtlight_script_entry>"
                                   "<kvtlight_script_entry><map>/c.xkvt</map></kvtlight_script_entry>"
                                   "<scan_script_entry><xprm>/ignored.xprm</xprm></scan_script_entry>"
                                   "</scan_script>")));
    EXPECT_TRUE(script.shutdown);
    EXPECT_FALSE(script.showReport);
    ASSERT_EQ(script.entries.size(), 2u);
    EXPECT_EQ(script.entries[0].settingsFile, "/a.xprm");
    EXPECT_EQ(script.entries[0].siteMapFile, "");
    EXPECT_EQ(script.entries[0].reportType, 4);
    EXPECT_EQ(script.entries[1].settingsFile, "/b.xprm");
    EXPECT_EQ(script.entries[1].siteMapFile, "/b.xkvt");
    EXPECT_EQ(script.entries[1].reportFile, "/r/b.html");
    EXPECT_EQ(script.entries[1].reportType, 2);
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"No xprm file to run, ignoring script entry."));

    struct Case
    {
        const char* root;
        bool shutdown, showReport;
    };
    const Case flags[] = {
        {"<kvtlight_script shutdown=\"0\" showreport=\"1\">", false, true},
        {"<kvtlight_script shutdown=\"\" showreport=\"\">", true, false},
        {"<kvtlight_script shutdown=\"2\">", true, false},
    };
    for (const auto& c : flags) {
        KVTLScanScript s;
        ASSERT_TRUE(s.Read(Script(std::string(c.root) + "<scan_script_entry><xprm>/x.xprm</xprm>"
                                                        "<report>/r.xml</report></scan_script_entry>"
                                                        "</kvtlight_script>")));
        EXPECT_EQ(s.shutdown, c.shutdown) << c.root;
        EXPECT_EQ(s.showReport, c.showReport) << c.root;
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries[0].reportType, 2);  // no type attribute
    }
    KVTLScanScript bad;
    EXPECT_FALSE(bad.Read(Script("<other><scan_script_entry/></other>")));
    EXPECT_FALSE(bad.Read(home + "/missing.xml"));
}

TEST_F(ScanScriptTest, EntriesRunOneAfterTheOtherAndTheirTargetsWin)
{
    testing::GrantAccessKey();
    const std::string broken = home + "/broken.xprm";
    std::ofstream(broken) << "not a settings file <";
    const std::string first = home + "/first.xprm";
    const std::string second = home + "/second.xprm";
    ASSERT_TRUE(testing::WriteSettingsFile(first, L"http://127.0.0.1:1/first/", true, AnsiToWide(home + "/own.xkvt")));
    ASSERT_TRUE(testing::WriteSettingsFile(second, L"http://127.0.0.1:1/second/"));
    const std::string script =
        Script("<kvtlight_script><kvtlight_script_entry><xprm>" + broken + "</xprm></kvtlight_script_entry>"
               "<kvtlight_script_entry><xprm>" + first + "</xprm><map/><report type=\"3\">" + home +
               "/first.xml</report></kvtlight_script_entry><kvtlight_script_entry><xprm>" + second +
               "</xprm><map>" + home + "/second.xkvt</map></kvtlight_script_entry></kvtlight_script>");
    Start({"/script:" + script, "/nodialog"});
    EXPECT_TRUE(app->scriptRunning);
    EXPECT_TRUE(app->shutDownWhenDone);
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"Script failed to open " + AnsiToWide(broken) + L"\n\nSkipping."));
    // The first entry runs: its empty map saves none, though its settings ask for one.
    ASSERT_EQ(engine().started.size(), 1u);
    EXPECT_NE(engine().started[0].find(L"/first/"), std::wstring::npos);
    EXPECT_EQ(engine().started[0].find(L"own.xkvt"), std::wstring::npos);
    EXPECT_EQ(doc().AfterScan() & 2, 0);
    EXPECT_EQ(doc().ReportType(), 4);
    EXPECT_EQ(doc().ReportRootPage(), home + "/first.xml");

    // Its end starts the second entry.
    Send(kMsgSiteExpansionComplete);
    ASSERT_EQ(engine().started.size(), 1u);  // a new engine connection for the new site
    EXPECT_NE(engine().started[0].find(L"/second/"), std::wstring::npos);
    EXPECT_NE(engine().started[0].find(L"second.xkvt"), std::wstring::npos);
    EXPECT_EQ(doc().AfterScan() & 2, 2);
    EXPECT_EQ(doc().ReportType(), 2);
    EXPECT_EQ(shell.closesPosted, 0);

    // The last end: the script is over and the program closes itself.
    Send(kMsgSiteExpansionComplete);
    EXPECT_FALSE(app->scriptRunning);
    EXPECT_TRUE(app->showReport);
    EXPECT_EQ(shell.closesPosted, 1);
}

TEST_F(ScanScriptTest, HiddenRunWithoutAnEntryToStartEndsWithAFailure)
{
    testing::GrantAccessKey();
    const std::string broken = home + "/broken.xprm";
    std::ofstream(broken) << "<";
    const std::string script = Script("<scan_script><scan_script_entry><xprm>" + broken +
                                      "</xprm></scan_script_entry></scan_script>");
    EXPECT_EQ(app->InitInstance({"/script:" + script, "/nogui"}), StartupResult::End);
    EXPECT_FALSE(app->scriptRunning);
    EXPECT_EQ(app->ExitInstance(0), kExitNothingRan);
}

TEST_F(ScanScriptTest, InvalidScriptEndsTheProgram)
{
    testing::GrantAccessKey();
    for (const std::string& script : {home + "/missing.xml", Script("<settings><xprm>/a.xprm</xprm></settings>")}) {
        EXPECT_EQ(app->InitInstance({"/script:" + script}), StartupResult::End);
        EXPECT_TRUE(log.contains(kirva::log::ERROR, L"Invalid Script: " + AnsiToWide(script) + L"\n\nAborting."));
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, nullptr},
                                        FramePorts{&box, &launcher, &shell, &exit});
    }
}

TEST_F(ScanScriptTest, VisibleRunWithoutAnEntryStaysOpenOnAnEmptySite)
{
    testing::GrantAccessKey();
    const std::string script = Script("<scan_script shutdown=\"0\"></scan_script>");
    Start({"/script:" + script});
    EXPECT_FALSE(app->scriptRunning);
    EXPECT_FALSE(app->shutDownWhenDone);
    EXPECT_TRUE(engine().started.empty());
}

}  // namespace
}  // namespace kirva::desktop
