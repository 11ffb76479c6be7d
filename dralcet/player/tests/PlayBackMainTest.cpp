// The player's object and worker thread with a scripted interpreter: what a
// client sees through IKIRVAScriptable, IPlayBackMain and its sink.
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlaybackWorker.h"
#include "dralcet/player/ScriptLogger.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/Folders.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"

#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace dralcet;
using kirva::kernel::Event;
using kirva::kernel::MessageParam;
using kirva::kernel::PostThreadMessage;
using kirva::kernel::ThreadMessage;
namespace fs = std::filesystem;

using player_test::Eventually;
using player_test::Sink;

namespace {


// Waits (without a time assertion) until the condition holds or 10 s passed.

std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(kirva::WideToUtf8(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Post(const PlaybackThreadInfo& info, UINT message, MessageParam w = 0, MessageParam l = 0, std::wstring text = {})
{
    PostThreadMessage(info.workerThreadId, ThreadMessage{message, w, l, std::move(text), {}});
}

// Waits for the worker to handle a message that carries an event.
void Send(const PlaybackThreadInfo& info, UINT message, MessageParam w, std::wstring text = {})
{
    Event done(false);
    Post(info, message, w, reinterpret_cast<MessageParam>(&done), std::move(text));
    done.Wait(10000);
}

class PlayBackMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.SetEpochMs(kirva::kernel::FromLocalTime({2005, 7, 4, 9, 5, 3, 7}));
        kirva::kernel::SetProcessClock(&m_clock);
        Waits().secondMs = 10;
        SetProcessExit([this](int code) { m_exitCode = code; });
        m_player = kirva::com::MakeComObject<CPlayBackMain>();
        ASSERT_EQ(m_player->FinalConstruct(), S_OK);
    }
    void TearDown() override
    {
        m_player.reset();
        // The runs' logs, named by the fixture's clock: the next test's runs take the same names.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kirva::WideToUtf8(PlayerTempFolder()), ec))
            if (entry.path().filename().string().starts_with("ScriptTaskLogFile04072005"))
                fs::remove(entry.path(), ec);
        SetInterpreterPort(nullptr);
        SetCaptureObserver(nullptr);
        SetProcessExit(nullptr);
        SetSystemFailureWatcher(nullptr);
        kirva::kernel::SetProcessClock(nullptr);
        Waits() = PlayerWaits{};
    }
    kirva::com::ComPtr<Sink> Advise()
    {
        auto sink = kirva::com::MakeComObject<Sink>();
        kirva::com::ComPtr<IConnectionPoint> point;
        EXPECT_EQ(m_player->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IKIRVAScriptableSink*>(sink.get()), &cookie), S_OK);
        return sink;
    }
    LONG Status()
    {
        LONG status = 0;
        m_player->GetStatus(&status);
        return status;
    }

    // The Corvisk log grows across runs: the one of an earlier test of the
    // process stays in its home.
    kirva::testing::TempHome m_home;
    kirva::kernel::ManualClock m_clock;
    std::atomic<int> m_exitCode{-1};
    kirva::com::ComPtr<CPlayBackMain> m_player;
};

TEST_F(PlayBackMainTest, PlainRunNamesItsLogByTheClockAndCompletes)
{
    auto sink = Advise();
    SetInterpreterPort([](PlaybackThreadInfo& info) {
        std::wstring name = info.logFileName;
        CScriptLogger log(name, false);
        log.WriteXMLTag(L"KIRVALog");
        log.WriteXMLTag(L"Script", L"", {{L"Name", L"Köln <main>"}});
        log.WriteXMLTag(L"/KIRVALog");
        log.CloseLog();
        Send(info, WM_UPDATESCRIPTABLERETURNCODE, 0);
        Post(info, WM_INTERPRETERDONE_MSG);
    });
    LONG code = -1;
    BSTR results;
    EXPECT_EQ(m_player->GetResults(&results), E_FAIL);  // before any run
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    const std::wstring log = PlayerTempFolder() + L"/ScriptTaskLogFile0407200509050307.xml";
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    EXPECT_EQ(sink->records().back(), L"<E><C>3</C><D>Playback has completed.</D></E>");
    ASSERT_EQ(m_player->GetResults(&results), S_OK);
    EXPECT_EQ(results, L"<KIRVALog> \n<Script Name=\"Köln &lt;main&gt;\" > \n</KIRVALog> \n");
    m_player->GetReturnCode(&code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(log), kirva::WideToUtf8(results));
    fs::remove(kirva::WideToUtf8(log));
    EXPECT_EQ(m_player->GetResults(&results), E_FAIL);  // the log was removed
}

TEST_F(PlayBackMainTest, PauseAndResumeAreNotOffered)
{
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(m_player->Pause(&ok), E_NOTIMPL);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ok = VARIANT_TRUE;
    EXPECT_EQ(m_player->Resume(&ok), E_NOTIMPL);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(Status(), 1);
}

TEST_F(PlayBackMainTest, StopWithACooperativeInterpreter)
{
    auto sink = Advise();
    SetInterpreterPort([](PlaybackThreadInfo& info) { info.stopEvent.Wait(INFINITE); });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(Status(), 2);
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    EXPECT_EQ(sink->records(), (std::vector<std::wstring>{
                                   L"<E><C>2</C><D>Stopping playback within 5 seconds</D></E>",
                                   L"<E><C>2</C><D>Script Stopped Prematurely.</D></E>",
                                   L"<E><C>3</C><D>Playback has completed.</D></E>",
                               }));
    EXPECT_EQ(m_exitCode, -1);
}

TEST_F(PlayBackMainTest, StopThatTheInterpreterIgnoresEndsTheProcessWithCodeOne)
{
    kirva::testing::LogCapture capture;
    auto release = std::make_shared<Event>(true);
    SetInterpreterPort([release](PlaybackThreadInfo&) { release->Wait(INFINITE); });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return m_exitCode == 1; }));
    EXPECT_TRUE(capture.containsError(L"RunMainWorkerThread - Timed out waiting to stop. Commiting hari kari"));
    release->Set();
}

TEST_F(PlayBackMainTest, FeedbackTextsPostedBackToBackAllArrive)
{
    auto sink = Advise();
    SetInterpreterPort([](PlaybackThreadInfo& info) {
        std::wstring buffer = L"Beginning Package ";
        Post(info, WM_SENDFEEDBACK_TO_CLIENT, 0, 0, buffer);
        buffer = L"Package: Succeeded";
        Post(info, WM_SENDFEEDBACK_TO_CLIENT, 0, 0, buffer);
        Send(info, WM_SETCOMPLETIONTEXT_MSG, 0, L"All done & dusted");
        Post(info, WM_INTERPRETERDONE_MSG);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    EXPECT_EQ(sink->records(), (std::vector<std::wstring>{
                                   L"<E><C>1</C><D>Beginning Package </D></E>",
                                   L"<E><C>1</C><D>Package: Succeeded</D></E>",
                                   L"<E><C>3</C><D>All done &amp; dusted</D></E>",
                               }));
}

TEST_F(PlayBackMainTest, ANewObjectHasNoResultsOfTheRunOfAnother)
{
    SetInterpreterPort([](PlaybackThreadInfo& info) {
        std::wstring name = info.logFileName;
        CScriptLogger log(name, false);
        log.WriteXMLTag(L"KIRVALog");
        log.WriteXMLTag(L"/KIRVALog");
        log.CloseLog();
        Post(info, WM_INTERPRETERDONE_MSG);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    BSTR results;
    ASSERT_EQ(m_player->GetResults(&results), S_OK);
    m_player = kirva::com::MakeComObject<CPlayBackMain>();
    ASSERT_EQ(m_player->FinalConstruct(), S_OK);
    EXPECT_EQ(m_player->GetResults(&results), E_FAIL);
}

TEST_F(PlayBackMainTest, HandOverReachesGetResultsOnceThenOnlyNewNodes)
{
    auto sink = Advise();
    SetInterpreterPort([](PlaybackThreadInfo& info) {
        Event next(false);
        Post(info, WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0, L"abc");
        next.Wait(INFINITE);
        Post(info, WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0, L"abc<nodes/>");
        info.stopEvent.Wait(INFINITE);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", -1, &ok), S_OK);
    BSTR results;
    ASSERT_TRUE(Eventually([&] { return m_player->GetResults(&results) == S_OK && !results.empty(); }));
    EXPECT_EQ(results, L"abc");
    ASSERT_EQ(m_player->GetResults(&results), S_OK);
    EXPECT_EQ(results, L"");
    ASSERT_EQ(m_player->RunScriptForUrl(L"http://127.0.0.1/next"), S_OK);
    ASSERT_TRUE(Eventually([&] { return m_player->GetResults(&results) == S_OK && !results.empty(); }));
    EXPECT_EQ(results, L"<nodes/>");
    // In scanner mode the run tells the client nothing of its end.
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return sink->records().size() == 2; }));
    EXPECT_EQ(Status(), 2);
}

TEST_F(PlayBackMainTest, CorviskRunLogsToTheTemplateFolderAndEmptyUrlClosesIt)
{
    SetInterpreterPort([](PlaybackThreadInfo& info) {
        std::wstring name = info.logFileName;
        CScriptLogger log(name, false, true);
        log.WriteXMLTag(L"KIRVALog");
        log.CloseLog();
        Event next(false);
        Post(info, WM_RETURNSINGLESCRIPTINFO_MSG, reinterpret_cast<MessageParam>(&next), 0, L"<nodes/>");
        info.stopEvent.Wait(INFINITE);
    });
    const std::wstring log = kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/Template/ScriptTaskLogFile.xml";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", -2, &ok), S_OK);
    BSTR results;
    ASSERT_TRUE(Eventually([&] { return m_player->GetResults(&results) == S_OK && !results.empty(); }));
    ASSERT_EQ(m_player->RunScriptForUrl(L""), S_OK);
    ASSERT_TRUE(Eventually([&] { return ReadAll(log).ends_with("</KIRVALog> \n"); }));
    EXPECT_EQ(ReadAll(log), "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"ScriptTaskLogFile.xsl\"?>\n"
                            "<KIRVALog> \n</KIRVALog> \n");
}

TEST_F(PlayBackMainTest, CorviskLogFolderFollowsTheTemplateValue)
{
    using namespace kirva::reg;
    const std::wstring folder = kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/reports/tmpl";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Report Options",
                             KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    const auto data = StringData(folder);
    ASSERT_EQ(RegSetValueEx(key, L"Template", REG_SZ, data.data(), data.size()), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(CorviskLogFolder(), folder);
}

TEST_F(PlayBackMainTest, MailslotRecordsAreDrainedInOrderAlsoWithoutTheirEvent)
{
    std::mutex lock;
    std::vector<std::string> seen;
    SetCaptureObserver([&](const CaptureBuffers& buffers) {
        std::lock_guard guard(lock);
        seen.push_back(buffers.pilfer);
    });
    Event ready(true);
    SetInterpreterPort([&](PlaybackThreadInfo& info) {
        ready.Set();
        info.stopEvent.Wait(INFINITE);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ready.Wait(10000);
    for (const char* record : {"<a/>", "<b/>", "<c/>"})
        ASSERT_TRUE(kirva::kernel::DatagramMailslot::Write(kPilferMailslot, record, std::strlen(record)));
    PilferEvent().Set();
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return !seen.empty();
    }));
    // A record whose event is not set yet waits for the next event.
    ASSERT_TRUE(kirva::kernel::DatagramMailslot::Write(kPilferMailslot, "<d/>", 4));
    ASSERT_TRUE(kirva::kernel::DatagramMailslot::Write(kPilferMailslot, "<e/>", 4));
    PilferEvent().Set();
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return seen.size() == 2;
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(seen[0], "<a/><b/><c/>");
    EXPECT_EQ(seen[1], "<a/><b/><c/><d/><e/>");
}

TEST_F(PlayBackMainTest, MaximumExecutionTimeWarnsOnceAndThePackagePlaysOn)
{
    kirva::testing::LogCapture capture;
    std::mutex lock;
    std::vector<std::wstring> warnings;
    SetSystemFailureWatcher([&](const std::wstring& w) {
        std::lock_guard guard(lock);
        warnings.push_back(w);
    });
    Event finish(true);
    SetInterpreterPort([&](PlaybackThreadInfo& info) {
        Post(info, WM_SETMAXEXECUTIONTIME_MSG, 0, 1);
        finish.Wait(INFINITE);
        Post(info, WM_INTERPRETERDONE_MSG);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return !warnings.empty();
    }));
    // Several more periods pass: the timer was killed after its one warning.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(Status(), 1);
    finish.Set();
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    std::lock_guard guard(lock);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(L"Warning: The package: \"\" "));
    EXPECT_TRUE(warnings[0].ends_with(L"did not complete within the alloted time as specified by the Max_Execution_Time."));
    EXPECT_TRUE(capture.contains(kirva::log::TRACE,
                                 L"TimerHandler has been fired we must have exceeded Max_Execution_Time()."));
}

TEST_F(PlayBackMainTest, RunScriptChecksItsArguments)
{
    const std::string folder = kirva::kernel::DataFolder();
    std::ofstream(folder + "/pkg.xml") << "<package/>";
    EXPECT_EQ(m_player->RunScript(L"", L"/x.xml", 0), E_INVALIDARG);
    EXPECT_EQ(m_player->RunScript(kirva::AnsiToWide(folder + "/none.xml"), kirva::AnsiToWide(folder + "/l.xml"), 0),
              E_INVALIDARG);
    std::ofstream(folder + "/blocker") << "a file where the folder should be";
    EXPECT_EQ(m_player->RunScript(kirva::AnsiToWide(folder + "/pkg.xml"), kirva::AnsiToWide(folder + "/blocker/l.xml"), 0),
              E_INVALIDARG);
    Event seen(true);
    std::wstring package;
    SetInterpreterPort([&](PlaybackThreadInfo& info) {
        package = info.packageText;
        seen.Set();
        Post(info, WM_INTERPRETERDONE_MSG);
    });
    EXPECT_EQ(m_player->RunScript(kirva::AnsiToWide(folder + "/pkg.xml"), kirva::AnsiToWide(folder + "/logs/l.xml"), 1),
              S_OK);
    seen.Wait(10000);
    EXPECT_EQ(package, L"<package/>");
    EXPECT_TRUE(fs::is_directory(folder + "/logs"));
}

TEST_F(PlayBackMainTest, ABrowserThatCrashesFourTimesGivesThePackageUp)
{
    auto sink = Advise();
    std::mutex lock;
    std::vector<std::pair<int, bool>> starts;  // start script number, resume flag
    SetInterpreterPort([&](PlaybackThreadInfo& info) {
        {
            std::lock_guard guard(lock);
            starts.emplace_back(info.startScriptNumber, info.resume);
            if (starts.size() == 1) {
                Post(info, WM_SETRESTART_AT_PACKAGELEVEL);
                Post(info, WM_CURRENTSCRIPT_COMPLETE);
            }
        }
        Post(info, WM_IECRASHED_MSG);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<package/>", 0, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return !sink->records().empty(); }));
    EXPECT_EQ(sink->records(),
              std::vector<std::wstring>{L"<E><C>1</C><D>Retried this package (4) times - Giving up</D></E>"});
    std::lock_guard guard(lock);
    // Started four times in all; with the package-level flag every restart begins at script 1.
    EXPECT_EQ(starts, (std::vector<std::pair<int, bool>>{{1, false}, {1, false}, {1, false}, {1, false}}));
}

}  // namespace
