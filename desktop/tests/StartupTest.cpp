#include "desktop/ProgramPaths.h"
#include "desktop/VantrelApp.h"
#include "platform/registry/Registry.h"
#include "DesktopTestSupport.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;
using testing::StartReady;

class StartupTest : public DesktopTest
{
protected:
    void TearDown() override
    {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        DesktopTest::TearDown();
    }
    DocumentPorts Ports()
    {
        DocumentPorts ports{&box, &exit, &poster, &engines};
        ports.preferences = &preferences;
        return ports;
    }
    // Report options whose every file exists, under the test's home.
    static void InstallReportFiles()
    {
        const std::string templates = std::string(std::getenv("KIRVA_HOME")) + "/templates";
        std::filesystem::create_directories(templates + "/Images");
        ReportOptions options = ReportOptions::Read();
        options.templateFolder = templates;
        options.imagesFolder = templates + "/Images";
        options.settingsStyleSheet = templates + "/Settings.xsl";
        options.propertiesStyleSheet = templates + "/Properties.xsl";
        std::ofstream(options.settingsStyleSheet) << "x";
        std::ofstream(options.propertiesStyleSheet) << "x";
        ASSERT_TRUE(options.Write());
    }
    struct RecordingPreferences : IPreferencesSheet
    {
        void Show(int page, int field) override { shown.emplace_back(page, field); }
        std::vector<std::pair<int, int>> shown;
    };
    RecordingPreferences preferences;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    std::vector<pid_t> children;
};

TEST_F(StartupTest, PlainStartMakesTheFirstDocument)
{
    KVTLApp app(Ports());
    ASSERT_EQ(app.InitInstance({}), StartupResult::Run);
    EXPECT_TRUE(app.showDialog);
    EXPECT_TRUE(app.showWindow);
    EXPECT_FALSE(app.shutDownWhenDone);
    EXPECT_TRUE(app.document().IsScannerConnected());
    EXPECT_EQ(engines.creations, 1);
    EXPECT_EQ(app.ExitInstance(3), 3);
}

TEST_F(StartupTest, ScanOptionRunsHiddenAndClosesWhenDone)
{
    testing::GrantAccessKey();
    const std::string settings = std::string(std::getenv("KIRVA_HOME")) + "/Site Settings.xprm";
    const std::string map = std::string(std::getenv("KIRVA_HOME")) + "/Out.xkvt";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://127.0.0.1:1/"));
    KVTLApp app(Ports());
    ASSERT_EQ(app.InitInstance({"/scan:" + settings, "/savemap:" + map, "/nogui", "/tescodes", "/report:/r/x.xml",
                                "/type:3"}),
              StartupResult::Run);
    EXPECT_EQ(app.document().ReportRootPage(), "/r/x.xml");
    EXPECT_EQ(app.document().ReportType(), 4);
    EXPECT_EQ(app.document().AfterScan(), 3);
    EXPECT_TRUE(app.shutDownWhenDone);
    EXPECT_FALSE(app.showReport);
    EXPECT_FALSE(app.showWindow);
    EXPECT_EQ(app.document().PathName(), settings);
    EXPECT_EQ(app.document().SiteMapTarget(), map);
    EXPECT_EQ(app.document().AfterScan() & 2, 2);
    // The scan started at once, with the site map target as its store.
    ASSERT_NE(engines.last, nullptr);
    ASSERT_EQ(engines.last->started.size(), 1u);
    EXPECT_NE(engines.last->started[0].find(L"Out.xkvt"), std::wstring::npos);
    EXPECT_EQ(app.document().ScanStatus(), kInitializing);
    // The exit code follows the problems report once result codes are wanted.
    app.SetExitCode(1);
    EXPECT_EQ(app.ExitInstance(0), 1);
}

TEST_F(StartupTest, ScanWhoseEngineCannotBeReachedEndsWithAFailure)
{
    testing::GrantAccessKey();
    const std::string settings = std::string(std::getenv("KIRVA_HOME")) + "/Site Settings.xprm";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://127.0.0.1:1/"));
    engines.result.created = CO_E_SERVER_EXEC_FAILURE;
    KVTLApp app(Ports());
    EXPECT_EQ(app.InitInstance({"/scan:" + settings, "/nogui", "/tescodes"}), StartupResult::End);
    // Neither result code of a finished scan: nothing was scanned.
    EXPECT_EQ(app.ExitInstance(0), kExitNothingRan);
}

TEST_F(StartupTest, EachOptionDispatches)
{
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string settings = home + "/Site.xprm";
    const std::string map = home + "/Opened Map.xkvt";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://127.0.0.1:1/"));
    std::ofstream(map) << "x";
    struct Case
    {
        std::vector<std::string> args;
        bool key;
        bool shutDownWhenDone, showWindow, showReport, showDialog, resultCodes;
        std::size_t scans, openedMaps;
    };
    const std::vector<Case> cases = {
        // A scan closes the program when done, also with its window shown.
        {{"/scan:" + settings}, false, true, true, false, true, false, 1, 0},
        {{"/scan:" + settings, "/nogui"}, false, true, true, false, true, false, 1, 0},
        {{"/scan:" + settings, "/NoGui"}, true, true, false, false, true, false, 1, 0},
        {{"/opensitemap:" + map}, false, false, true, true, false, false, 0, 1},
        {{"/opensitemap:" + home + "/missing.xkvt"}, false, false, true, true, false, false, 0, 0},
        {{"/savemap:" + home + "/Out.xkvt"}, false, false, true, true, false, false, 0, 0},
        {{"/nodialog", "/tescodes"}, false, false, true, true, false, true, 0, 0},
        {{"/nogui"}, true, false, true, true, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + (c.key ? " (key)" : ""));
        testing::RecordingMessageBox boxes;
        DocumentPorts ports = Ports();
        ports.messageBox = &boxes;
        if (c.key)
            testing::GrantAccessKey();
        else
            reg::RegDeleteTree(reg::HKEY_LOCAL_MACHINE, kAccessKey);
        KVTLApp app(ports);
        ASSERT_EQ(app.InitInstance(c.args), StartupResult::Run);
        EXPECT_EQ(app.shutDownWhenDone, c.shutDownWhenDone);
        EXPECT_EQ(app.showWindow, c.showWindow);
        EXPECT_EQ(app.showReport, c.showReport);
        EXPECT_EQ(app.showDialog, c.showDialog);
        EXPECT_EQ(app.resultCodesWanted, c.resultCodes);
        ASSERT_NE(engines.last, nullptr);
        EXPECT_EQ(engines.last->started.size(), c.scans);
        EXPECT_EQ(engines.last->openedMaps.size(), c.openedMaps);
    }
}

TEST_F(StartupTest, EndsWithoutAWord)
{
    struct Case
    {
        std::vector<std::string> args;
        bool key;
    };
    const std::vector<Case> cases = {
        {{"/scan:a.xprm /report:b"}, false},
        {{"say\"hi"}, false},
        {{"/?"}, true},
        {{"/kvttox:/folder"}, true},
        {{"/baseline:/no/a.xkvt", "/compare:/no/b.xkvt"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        if (c.key)
            testing::GrantAccessKey();
        KVTLApp app(Ports());
        EXPECT_EQ(app.InitInstance(c.args), StartupResult::End);
        EXPECT_TRUE(box.texts.empty());
    }
}

TEST_F(StartupTest, SiteMapOnTheCommandLineSkipsTheDialog)
{
    const std::string map = std::string(std::getenv("KIRVA_HOME")) + "/Site.xkvt";
    KVTLApp app(Ports());
    ASSERT_EQ(app.InitInstance({map}), StartupResult::Run);
    EXPECT_FALSE(app.showDialog);
    EXPECT_FALSE(app.document().ShowProblems());
    ASSERT_NE(engines.last, nullptr);
    EXPECT_EQ(engines.last->openedMaps.size(), 1u);
}

TEST_F(StartupTest, ShowProblemsMarksTheOpenedSiteMap)
{
    const std::string map = std::string(std::getenv("KIRVA_HOME")) + "/Site.xkvt";
    KVTLApp app(Ports());
    ASSERT_EQ(app.InitInstance({"/nodialog", "/showproblems", map}), StartupResult::Run);
    EXPECT_TRUE(app.document().ShowProblems());
    EXPECT_FALSE(app.showDialog);
}

TEST_F(StartupTest, PlainStartChecksTheReportFilesThenOpensTheScanParameters)
{
    InstallReportFiles();
    {
        KVTLApp app(Ports());
        ASSERT_EQ(app.InitInstance({}), StartupResult::Run);
        EXPECT_TRUE(box.texts.empty());
        EXPECT_TRUE(preferences.shown.empty());
        // The sheet was asked for (this test has no editor object to show it).
        EXPECT_TRUE(Logged(L"CoCreateInstance failed in EditStartupParms()"));
    }
    // A style sheet gone: the Preferences sheet opens on its field; /nodialog
    // keeps the scan parameters closed.
    std::filesystem::remove(std::string(std::getenv("KIRVA_HOME")) + "/templates/Properties.xsl");
    log.clear();
    KVTLApp app(Ports());
    ASSERT_EQ(app.InitInstance({"/nodialog"}), StartupResult::Run);
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_NE(box.texts[0].find("Properties.xsl' does not exist."), std::string::npos);
    EXPECT_EQ(preferences.shown, (std::vector<std::pair<int, int>>{{kPrefsViewOptionsPage, 4}}));
    EXPECT_FALSE(Logged(L"CoCreateInstance failed in EditStartupParms()"));
}

TEST_F(StartupTest, ComparisonOfTwoSiteMapsOnTheCommandLine)
{
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string baseline = home + "/Base Line.xkvt";
    const std::string compared = home + "/Compared.XKVT";
    std::ofstream(baseline) << "x";
    std::ofstream(compared) << "x";
    struct Case
    {
        HRESULT engine;
        bool shown;
    };
    for (const Case c : {Case{S_OK, true}, Case{E_FAIL, false}}) {
        SCOPED_TRACE(c.engine);
        engines.prototype.comparisonResult = c.engine;
        log.clear();
        KVTLApp app(Ports());
        // The order of the options does not matter: the baseline goes first.
        ASSERT_EQ(app.InitInstance({"/compare:" + compared, "/baseline:" + baseline}), StartupResult::Run);
        ASSERT_NE(engines.last, nullptr);
        ASSERT_EQ(engines.last->comparisons.size(), 1u);
        const auto& call = engines.last->comparisons[0];
        EXPECT_EQ(call[0], AnsiToWide(baseline));
        EXPECT_EQ(call[1], AnsiToWide(compared));
        EXPECT_EQ(call[3], AnsiToWide(ComparisonFallbackFolder()));
        EXPECT_EQ(app.document().ScanStatus(), kComparisonComplete);
        ASSERT_NE(app.frame(), nullptr);
        EXPECT_EQ(app.frame()->BrowserTarget(), c.shown ? "file://" + ComparisonFallbackFolder() + "/index.html" : "");
        EXPECT_EQ(app.frame()->GetOperationState(), kOpIdle);
        EXPECT_FALSE(app.shutDownWhenDone);
    }
}

TEST_F(StartupTest, ConversionConvertsNothing)
{
    testing::GrantAccessKey();
    const std::string map = std::string(std::getenv("KIRVA_HOME")) + "/Site.xkvt";
    std::ofstream(map) << "x";
    KVTLApp app(Ports());
    EXPECT_EQ(app.InitInstance({"/kvttox:" + map}), StartupResult::End);
    EXPECT_TRUE(app.shutDownWhenDone);
    EXPECT_FALSE(app.showWindow);
    ASSERT_NE(engines.last, nullptr);
    EXPECT_TRUE(engines.last->openedMaps.empty());
    EXPECT_TRUE(engines.last->started.empty());
}

TEST_F(StartupTest, SecondInstanceSaysSoAndEnds)
{
    children.push_back(StartReady({KIRVA_LOCK_HOLDER, "KIRVAVantrel7Instance"}));
    ASSERT_GT(children.back(), 0);
    KVTLApp app(Ports());
    EXPECT_EQ(app.InitInstance({}), StartupResult::End);
    EXPECT_EQ(engines.creations, 0);
    EXPECT_EQ(box.texts, std::vector<std::string>{"KIRVA Vantrel is already running for this user."});
    EXPECT_EQ(app.ExitInstance(0), kExitNothingRan);
}

#ifdef KIRVA_VANTREL_EXE
// The program itself runs without a display.
class ProgramTest : public StartupTest
{
protected:
    kirva::testing::ScopedEnvironment m_offscreen{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(ProgramTest, EndsWhenAnotherInstanceRuns)
{
    children.push_back(StartReady({KIRVA_LOCK_HOLDER, "KIRVAVantrel7Instance"}));
    ASSERT_GT(children.back(), 0);
    // Without a display only a scan can run, and a scan needs no instance lock.
    int errors = -1;
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/nodialog"}, nullptr, &errors);
    ASSERT_GT(program, 0);
    EXPECT_NE(kirva::testing::ReadAll(errors).find("only a /scan: run can work"), std::string::npos);
    EXPECT_EQ(kirva::testing::WaitForExit(program, 30s), 2);
}

TEST_F(ProgramTest, AScanWithoutAnEngineSaysSoAndEndsWithTwo)
{
    // No adaptor class is registered in a fresh home: the engine cannot be set up.
    const std::string settings = std::string(std::getenv("KIRVA_HOME")) + "/a.xprm";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://127.0.0.1:1/"));
    int errors = -1;
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/nodialog"}, nullptr, &errors);
    ASSERT_GT(program, 0);
    EXPECT_NE(kirva::testing::ReadAll(errors).find("The scan could not start"), std::string::npos);
    const int code = kirva::testing::WaitForExit(program, 30s);
    if (code == -1) {  // a program that found an engine after all is not left running
        ::kill(program, SIGKILL);
        kirva::testing::ExitStatus(program);
    }
    EXPECT_EQ(code, 2);
}

TEST_F(ProgramTest, RegistersFileTypesOnRequest)
{
    const std::string data = std::string(std::getenv("KIRVA_HOME")) + "/xdg";
    const kirva::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-file-types"});
    ASSERT_GT(program, 0);
    EXPECT_EQ(kirva::testing::WaitForExit(program, 30s), 0);
    EXPECT_TRUE(std::filesystem::exists(data + "/applications/kirva-vantrel.desktop"));
}
#endif

}  // namespace
}  // namespace kirva::desktop
