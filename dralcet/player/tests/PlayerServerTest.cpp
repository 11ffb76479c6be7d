// A client process and the real player server (with a scripted interpreter):
// registration, activation by ProgID, stops, hand-overs and the process's end.
#include "dralcet/player/PlayBackMain.h"

#include "platform/com/Com.h"
#include "platform/com/LocalServer.h"
#include "platform/registry/Registry.h"

#include "PlayerServerClient.h"
#include "PlayerTestSupport.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;
using kirva::com::ComPtr;

using player_test::Eventually;
using player_test::Sink;

namespace {

int RunProgram(std::vector<std::string> args)
{
    return kirva::testing::ExitWithin(kirva::testing::Spawn(std::move(args)), 60s);
}


bool HasClassesRootKey(const std::wstring& path)
{
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, path, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    kirva::reg::RegCloseKey(key);
    return true;
}




class PlayerServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player_test::BecomeServerClient();
        ::setenv("KIRVA_SCRIPTED_SECOND_MS", "20", 0);  // a run may ask for real seconds
        ASSERT_NO_FATAL_FAILURE(player_test::RegisterServer(KIRVA_SCRIPTED_PLAYER));
    }
    void TearDown() override
    {
        ::unsetenv("KIRVA_SCRIPTED_PLAYER");
        ::unsetenv("KIRVA_SCRIPTED_SECOND_MS");
    }
    // Activation by the version-independent ProgID, as clients do.
    ComPtr<IKIRVAScriptable> Create(const char* script)
    {
        ::setenv("KIRVA_SCRIPTED_PLAYER", script, 1);
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"PlayBackLS.PlayBackMain_vt", &clsid), S_OK);
        ComPtr<IKIRVAScriptable> player;
        EXPECT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_ALL, player), S_OK);
        return player;
    }

    // The servers' logs (the Corvisk log grows across runs) are this test's,
    // and go once the servers have ended.
    kirva::testing::TempHomeForChildren m_home;
};

TEST(PlayerRegistration, RegServerWritesTheEntriesAndUnregServerInAnyCaseRemovesThem)
{
    const std::wstring clsid = L"CLSID\\{AEE1C4FC-D5A6-40F2-AE59-5EEFDB88AFB6}";
    ASSERT_EQ(RunProgram({KIRVA_SCRIPT_TASK, "-RegServer"}), 0);
    for (const wchar_t* key : {L"CLSID\\{AEE1C4FC-D5A6-40F2-AE59-5EEFDB88AFB6}\\LocalServer32",
                               L"PlayBackLS.PlayBackMain_vt.2", L"PlayBackLS.PlayBackMain_vt",
                               L"AppID\\{4AF4E456-BD7A-4523-8A6C-A5B711E3CFFD}", L"AppID\\KirvaScriptTask",
                               L"TypeLib\\{FC0B59B4-7AE7-4A3D-973F-199AA51D5416}"})
        EXPECT_TRUE(HasClassesRootKey(key)) << std::string(key, key + wcslen(key));
    ASSERT_EQ(RunProgram({KIRVA_SCRIPT_TASK, "/unregserver"}), 0);
    EXPECT_FALSE(HasClassesRootKey(clsid));
    EXPECT_FALSE(HasClassesRootKey(L"PlayBackLS.PlayBackMain_vt"));
    EXPECT_FALSE(HasClassesRootKey(L"AppID\\{4AF4E456-BD7A-4523-8A6C-A5B711E3CFFD}"));
}

TEST_F(PlayerServer, ReleasingTheLastObjectEndsTheServer)
{
    auto player = Create("cooperative");
    ASSERT_TRUE(player);
    LONG status = 0;
    ASSERT_EQ(player->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 1);
    BSTR results;
    EXPECT_EQ(player->GetResults(&results), E_FAIL);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(player->Pause(&ok), E_NOTIMPL);
    EXPECT_EQ(ok, VARIANT_FALSE);
    const pid_t pid = kirva::com::LocalServerPid(player_identity::kClassId);
    ASSERT_GT(pid, 0);
    player.reset();
    EXPECT_EQ(kirva::testing::ExitWithin(pid, 60s), 0);
}

TEST_F(PlayerServer, StopReachesTheSinkAndEndsTheRun)
{
    auto player = Create("cooperative");
    ASSERT_TRUE(player);
    ComPtr<Sink> sink;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ASSERT_NO_FATAL_FAILURE(player_test::AdviseNewSink(*player, sink, point, cookie));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(player->Start(L"<package/>", 0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(player->Stop(5, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    ASSERT_TRUE(Eventually([&] { return sink->records().size() == 3; }));
    EXPECT_EQ(sink->records(), (std::vector<std::wstring>{
                                   L"<E><C>2</C><D>Stopping playback within 5 seconds</D></E>",
                                   L"<E><C>2</C><D>Script Stopped Prematurely.</D></E>",
                                   L"<E><C>3</C><D>Playback has completed.</D></E>",
                               }));
    LONG status = 0;
    player->GetStatus(&status);
    EXPECT_EQ(status, 3);
    point->Unadvise(cookie);
}

TEST_F(PlayerServer, StopThatTheInterpreterIgnoresEndsTheServerWithCodeOne)
{
    auto player = Create("ignore");
    ASSERT_TRUE(player);
    const pid_t pid = kirva::com::LocalServerPid(player_identity::kClassId);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_EQ(player->Stop(5, &ok), S_OK);
    EXPECT_EQ(kirva::testing::ExitWithin(pid, 60s), 1);
}

TEST_F(PlayerServer, HandOverReachesGetResultsOnceThenOnlyTheNewNodes)
{
    auto player = Create("handover");
    ASSERT_TRUE(player);
    ComPtr<IPlayBackMain> main;
    ASSERT_EQ(player->QueryInterface(IPlayBackMain::iid, main.putVoid()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(player->Start(L"<package/>", -2, &ok), S_OK);
    BSTR results;
    ASSERT_TRUE(Eventually([&] { return player->GetResults(&results) == S_OK && !results.empty(); }));
    EXPECT_EQ(results, L"abc");
    ASSERT_EQ(player->GetResults(&results), S_OK);
    EXPECT_EQ(results, L"");
    ASSERT_EQ(main->RunScriptForUrl(L"http://127.0.0.1/next"), S_OK);
    ASSERT_TRUE(Eventually([&] { return player->GetResults(&results) == S_OK && !results.empty(); }));
    EXPECT_EQ(results, L"<nodes/>");
    EXPECT_EQ(main->RunScriptForUrl(L""), S_OK);
    ASSERT_EQ(player->Stop(5, &ok), S_OK);
}

}  // namespace
