// Package runs as the engine starts them: a client process, the player's own
// server (KirvaScriptTask, or the same server with cued steps in place of the
// browser's), the registered package parser, a package file on disk, and the
// XML log, the master run log and the ScriptDetails row that the run leaves.
#include "dralcet/player/PlayBackMain.h"

#include "common/db/tests/DbTestCatalog.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalServer.h"
#include "platform/kernel/Folders.h"

#include "InterpreterTesting.h"
#include "PlayerServerClient.h"
#include "PlayerTestSupport.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using interpreter_test::ReadFile;
using interpreter_test::ScriptDetailsRows;
using interpreter_test::WellFormed;
using kirva::com::ComPtr;
using player_test::Eventually;
using player_test::Sink;
namespace fs = std::filesystem;

namespace {

class PackageServerRun : public kvtdb::testing::BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (IsSkipped())
            return;
        player_test::BecomeServerClient();
        ::setenv("KIRVA_SCRIPT_END_MS", "1", 1);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
    }
    void TearDown() override
    {
        ::unsetenv("KIRVA_SCRIPT_END_MS");
        if (m_player) {
            const pid_t pid = kirva::com::LocalServerPid(player_identity::kClassId);
            m_player.reset();
            if (pid > 0) {
                EXPECT_GE(kirva::testing::ExitWithin(pid, 60s), 0) << "the server ends with its last object";
            }
        }
        BackEndTest::TearDown();
    }
    void Create(const char* program)
    {
        ASSERT_NO_FATAL_FAILURE(player_test::RegisterServer(program));
        ASSERT_NO_FATAL_FAILURE(player_test::ActivateByProgId(m_player));
        ASSERT_NO_FATAL_FAILURE(player_test::AdviseNewSink(*m_player, m_sink));
    }
    // The package file's text, started as the engine starts a database task.
    LONG PlayFile(const std::string& file, LONG task)
    {
        return player_test::PlayToEnd(*m_player, kirva::AnsiToWide(ReadFile(file)), task);
    }
    std::string Results() { return player_test::ResultsOf(*m_player); }
    // The server's feedback comes on calls of its own, which may reach the
    // sink after the status that ends the run.
    bool Fed(const std::wstring& text)
    {
        return player_test::Eventually([&] { return player_test::Fed(*m_sink, text); });
    }
    std::string WritePackage(const std::string& name, const std::string& text)
    {
        const std::string file = kirva::kernel::DataFolder() + "/" + name;
        std::ofstream(file) << text;
        return file;
    }

    kirva::testing::ScopedEnvironment m_env;
    ComPtr<IKIRVAScriptable> m_player;
    ComPtr<Sink> m_sink;
};
KIRVA_DB_BACKENDS(PackageServerRun);

TEST_P(PackageServerRun, KirvaScriptTaskPlaysAPackageFileIntoItsLogsAndItsRow)
{
    Create(KIRVA_SCRIPT_TASK);
    const std::string master = kirva::kernel::DataFolder() + "/master";
    // A sleep needs no browser (one of 0 seconds fails); a browse-to to a window the run never opened fails.
    const std::string file = WritePackage(
        "shop.xml", "<?xml version=\"1.0\"?>\n<Package>\n <metadata><PackageName>Shop</PackageName><masterlogfile>" +
                        master + "/Run.csv</masterlogfile></metadata>\n"
                        " <SCRIPT NAME=\"a&quot;b&lt;c\"><ACTION><SLEEP seconds=\"1\"/></ACTION></SCRIPT>\n"
                        " <SCRIPT NAME=\"browse\"><ACTION><BROWSETO TARGETID=\"7\" "
                        "URLREFERENCE=\"http://127.0.0.1:1/\"/></ACTION></SCRIPT>\n</Package>\n");
    EXPECT_EQ(PlayFile(file, 5), 2);
    const std::string log = Results();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<Script Name=\"a&quot;b&lt;c\" >"), std::string::npos) << log;
    EXPECT_NE(log.find("<PackageResult> Failed</PackageResult>"), std::string::npos);
    EXPECT_TRUE(Fed(L"Package: Failed"));

    const std::vector<std::wstring> lines = interpreter_test::MasterLines(master);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(L"\"a\"\"b<c\",Shop,/")) << kirva::WideToUtf8(lines[0]);
    EXPECT_TRUE(lines[0].ends_with(L".xml,Passed"));
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), L','), 3) << "four columns";
    EXPECT_TRUE(lines[1].starts_with(L"browse,Shop,") && lines[1].ends_with(L",Failed"));

    const auto rows = ScriptDetailsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], L"5");
    EXPECT_EQ(rows[0][1], L"browse");
    EXPECT_EQ(rows[0][2], L"Unknown");
    EXPECT_EQ(rows[0][3], L"BrowseTo");
    EXPECT_EQ(kirva::WideToUtf8(rows[0][6]), log);
}

TEST_P(PackageServerRun, KirvaScriptTaskWithoutItsBrowserProgramEndsWithCodeFour)
{
    // The server inherits the client's environment when it is started; it is
    // put back only after the server is gone (TearDown), as the callbacks'
    // threads read the environment and setenv may move it under them.
    m_env.set("KIRVA_CHROMIUM", "/nonexistent/chromium");
    Create(KIRVA_SCRIPT_TASK);
    const std::string file = WritePackage(
        "shop.xml", "<?xml version=\"1.0\"?>\n<Package>\n <SCRIPT NAME=\"browse\"><ACTION><BROWSETO TARGETID=\"0\" "
                    "URLREFERENCE=\"http://127.0.0.1:1/\"/></ACTION></SCRIPT>\n</Package>\n");
    EXPECT_EQ(PlayFile(file, 0), 4);
    EXPECT_TRUE(Fed(L"Unable to Automate Internet Explorer."));
    EXPECT_TRUE(Fed(L"Playback has completed."));
}

TEST_P(PackageServerRun, KirvaScriptTaskEndsARejectedPackageWithCodeFour)
{
    Create(KIRVA_SCRIPT_TASK);
    EXPECT_EQ(PlayFile(WritePackage("broken.xml", "<Package><SCRIPT>"), 5), 4);
    EXPECT_TRUE(Fed(L"Playback has completed."));
    EXPECT_TRUE(ScriptDetailsRows().empty());
}

TEST_P(PackageServerRun, BrowserCrashInADatabaseTaskContinuesAndWritesTheRow)
{
    Create(KIRVA_STEPPED_PLAYER);
    const std::string file = WritePackage(
        "crash.xml", "<Package><metadata><packagename>p</packagename></metadata>"
                     "<SCRIPT NAME=\"one\"><ACTION><BROWSETO id=\"a\" cue=\"crash\"/></ACTION></SCRIPT>"
                     "<SCRIPT NAME=\"two\"><ACTION><BROWSETO id=\"b\"/></ACTION></SCRIPT></Package>");
    EXPECT_EQ(PlayFile(file, 5), 0);
    const std::string log = Results();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<Severity> Internet Explorer Crashed</Severity>"), std::string::npos);
    EXPECT_TRUE(Fed(L"Intenet Explorer has crashed, Please wait while Dralcet Resets."));
    EXPECT_TRUE(Fed(L"Package: Succeeded"));
    const auto rows = ScriptDetailsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], L"two");
    EXPECT_EQ(kirva::WideToUtf8(rows[0][6]), log);
}

}  // namespace
