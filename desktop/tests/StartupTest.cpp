#include "desktop/VantrelApp.h"
#include "platform/registry/Registry.h"
#include "DesktopTestSupport.h"

#include <signal.h>

#include <filesystem>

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
    DocumentPorts Ports() { return {&box, &exit, &poster, &engines}; }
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

TEST_F(StartupTest, SecondInstanceEndsSilently)
{
    children.push_back(StartReady({KIRVA_LOCK_HOLDER, "KIRVAVantrel7Instance"}));
    ASSERT_GT(children.back(), 0);
    KVTLApp app(Ports());
    EXPECT_EQ(app.InitInstance({}), StartupResult::End);
    EXPECT_EQ(engines.creations, 0);
    EXPECT_TRUE(box.texts.empty());
}

#ifdef KIRVA_VANTREL_EXE
// The program itself runs without a display.
class ProgramTest : public StartupTest
{
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
};

TEST_F(ProgramTest, EndsWhenAnotherInstanceRuns)
{
    children.push_back(StartReady({KIRVA_LOCK_HOLDER, "KIRVAVantrel7Instance"}));
    ASSERT_GT(children.back(), 0);
    int errors = -1;
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE}, nullptr, &errors);
    ASSERT_GT(program, 0);
    EXPECT_EQ(kirva::testing::WaitForExit(program, 30s), 0);
    ::close(errors);
}

TEST_F(ProgramTest, EndsWithCodeOneWithoutAnEngine)
{
    // No adaptor class is registered in a fresh home: the engine cannot be set up.
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE});
    ASSERT_GT(program, 0);
    EXPECT_EQ(kirva::testing::WaitForExit(program, 30s), 1);
}

TEST_F(ProgramTest, RegistersFileTypesOnRequest)
{
    const std::string data = std::string(std::getenv("KIRVA_HOME")) + "/xdg";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-file-types"});
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_GT(program, 0);
    EXPECT_EQ(kirva::testing::WaitForExit(program, 30s), 0);
    EXPECT_TRUE(std::filesystem::exists(data + "/applications/kirva-vantrel.desktop"));
}
#endif

}  // namespace
}  // namespace kirva::desktop
