// A crash of the player's server itself, as its client meets it: the server
// (with cued steps, one of which faults) leaves "crashed.txt" in the per-user
// data folder, ends its result log and tells the client twice.
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlayerCrashFilter.h"

#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalServer.h"
#include "platform/kernel/Folders.h"

#include "InterpreterTesting.h"
#include "PlayerServerClient.h"
#include "PlayerTestSupport.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using kirva::com::ComPtr;
using player_test::Eventually;
using player_test::Sink;
namespace fs = std::filesystem;

namespace {

// The newest result log of plain runs.
std::string NewestLog()
{
    std::string newest;
    fs::file_time_type when{};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kirva::WideToUtf8(dralcet::PlayerTempFolder()), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("ScriptTaskLogFile") || entry.path().extension() != ".xml")
            continue;
        if (newest.empty() || entry.last_write_time(ec) > when) {
            newest = entry.path().string();
            when = entry.last_write_time(ec);
        }
    }
    return newest;
}

TEST(CrashReport, AFaultOfTheServerLeavesCrashedTxtAClosedLogAndTellsTheClient)
{
    player_test::BecomeServerClient();
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
    ASSERT_NO_FATAL_FAILURE(player_test::RegisterServer(KIRVA_STEPPED_PLAYER));
    struct Case
    {
        const wchar_t* cue;
        const char* reason;
    } cases[] = {{L"segv", "EXCEPTION_ACCESS_VIOLATION"}, {L"terminate", "Unhandled C++ exception"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.cue));
        std::error_code ec;
        fs::remove(dralcet::PlayerCrashFilePath(), ec);
        ComPtr<IKIRVAScriptable> player;
        ASSERT_NO_FATAL_FAILURE(player_test::ActivateByProgId(player));
        const pid_t server = kirva::com::LocalServerPid(player_identity::kClassId);
        ComPtr<Sink> sink;
        ComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
        ASSERT_NO_FATAL_FAILURE(player_test::AdviseNewSink(*player, sink, point, cookie));

        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(player->Start(L"<Package><SCRIPT NAME=\"s\"><ACTION><BROWSETO id=\"a\"/><BROWSETO id=\"b\" cue=\"" +
                                    std::wstring(c.cue) + L"\"/></ACTION></SCRIPT></Package>",
                                0, &ok),
                  S_OK);
        // The server ends with the crash code.
        EXPECT_EQ(kirva::testing::ExitWithin(server, 60s), 3);
        const auto told = [&](const std::wstring& record) {
            return Eventually([&] {
                const auto records = sink->records();
                return std::find(records.begin(), records.end(), record) != records.end();
            });
        };
        EXPECT_TRUE(told(L"<E><C>1</C><D>PlaybackLS has crashed.</D></E>"));
        EXPECT_TRUE(told(L"<E><C>6</C><D>PlaybackLS has crashed.</D></E>"));

        const std::string report = interpreter_test::ReadFile(dralcet::PlayerCrashFilePath());
        std::wstring decoded;
        EXPECT_TRUE(kirva::TryUtf8ToWide(report, decoded)) << "one UTF-8 text";
        EXPECT_TRUE(report.starts_with("KSPlayBack version: ")) << report;
        const auto information = report.find("\n\nCrash Information: ");
        const auto registers = report.find("\n\nRegisters: ");
        const auto stack = report.find("\n\nStack Trace: \n\n");
        ASSERT_NE(information, std::string::npos) << report;
        EXPECT_LT(information, registers);
        EXPECT_LT(registers, stack);
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_NE(report.find(" User: "), std::string::npos);

        const std::string log = interpreter_test::ReadFile(NewestLog());
        EXPECT_TRUE(log.ends_with("</StopTimeStamp>\n</KIRVALog>")) << log;
        EXPECT_NE(log.find("<PackageResult>Failed</PackageResult>\n<StopTimeStamp><dd>"), std::string::npos) << log;
        EXPECT_NE(log.find("<TypeTarget>Kirva Dralcet had an irrecoverable error.</TypeTarget>"), std::string::npos);
        EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
        player.reset();
        point.reset();
    }
}

}  // namespace
