// The dialogclick node of a browse-to step and the sleep step, played by the
// player's object with the built-in commands over browsers of in-memory pages.
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"

#include "platform/com/InprocServer.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

using namespace dralcet;
using interpreter_test::Count;
using player_test::Eventually;
using player_test::Sink;

namespace {

constexpr const char* kMissingButton =
    "DialogClick Section does not contain enough information to continue. Missing Button Attribute";
constexpr const char* kMissingTitle =
    "DialogClick Section does not contain enough information to continue. Missing Window Title Attribute";

class DialogAndSleepSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        Waits().secondMs = 100;
        Waits().scriptEndMs = 1;
        Waits().navigationCycleMs = 5;
        Waits().sleepSliceMs = 20;
        StepTable table = m_steps.table();
        table.browseTo = nullptr;
        table.sleep = nullptr;
        SetStepTable(table);
        SetBrowserStarter(m_browsers.starter());
        SetProcessExit([this](int code) { m_exitCode = code; });
    }
    void TearDown() override
    {
        m_player.reset();
        SetStepTable({});
        SetBrowserStarter(nullptr);
        SetProcessExit(nullptr);
        Waits() = PlayerWaits{};
        std::lock_guard guard(ProcessState().lock);
        ProcessState().currentLogName.clear();
    }
    void NewPlayer() { player_test::MakeAdvisedPlayer(m_player, m_sink); }
    static std::wstring Package(const std::wstring& action)
    {
        return L"<Package><SCRIPT NAME=\"s\"><ACTION>" + action + L"</ACTION></SCRIPT></Package>";
    }
    std::string Play(const std::wstring& action)
    {
        NewPlayer();
        EXPECT_GE(player_test::PlayToEnd(*m_player, Package(action), 0), 0) << "the run did not end";
        return player_test::ResultsOf(*m_player);
    }
    bool Fed(const std::wstring& text) { return Eventually([&] { return player_test::Fed(*m_sink, text); }); }

    interpreter_test::CuedSteps m_steps;
    interpreter_test::MemoryBrowsers m_browsers;
    kirva::com::ComPtr<CPlayBackMain> m_player;
    kirva::com::ComPtr<Sink> m_sink;
    std::atomic<int> m_exitCode{-1};
};

TEST_F(DialogAndSleepSteps, DialogClickNeedsBothTheTitleAndTheButton)
{
    struct Case
    {
        const wchar_t* attributes;
        const char* text;  // nothing: no report
    } cases[] = {
        {L"WINDOWTITLE=\"Message from webpage\"", kMissingButton},
        {L"BUTTONID=\"1\"", kMissingTitle},
        {L"", kMissingButton},
        {L"WINDOWTITLE=\"Message from webpage\" BUTTONID=\"1\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.attributes));
        const std::string log = Play(L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"http://shop.test/\"/><DIALOGCLICK " +
                                     std::wstring(c.attributes) + L"/>");
        if (!c.text) {
            EXPECT_EQ(Count(log, "DialogClick Section"), 0u) << log;
            continue;
        }
        EXPECT_NE(log.find(std::string("<TypeTarget>") + c.text + "</TypeTarget>\n\t\t<Result>Failed</Result>"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(Fed(kirva::AnsiToWide(c.text)));
    }
}

TEST_F(DialogAndSleepSteps, SleepCounts)
{
    struct Case
    {
        const wchar_t* seconds;  // null: no attribute
        int shown;
        bool passes;
    } cases[] = {
        {L"2", 2, true}, {L"abc", 0, false}, {L"-3", -3, false}, {L"0", 0, false}, {nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds ? kirva::WideToUtf8(c.seconds) : "absent");
        const std::wstring attribute = c.seconds ? L" SECONDS=\"" + std::wstring(c.seconds) + L"\"" : L"";
        const std::string log = Play(L"<SLEEP" + attribute + L"/><SINGLECLICK id=\"after\"/>");
        const std::string shown = std::to_string(c.shown);
        EXPECT_TRUE(Fed(kirva::AnsiToWide("Sleeping for " + shown + " seconds.")));
        EXPECT_NE(log.find("<TypeTarget>Slept for " + shown + " seconds</TypeTarget>\n\t\t<Result>" +
                           (c.passes ? "Success" : "Failed") + "</Result>\n\t\t<ResponseTime>n/a</ResponseTime>"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.passes ? "<Severity> Passed</Severity>" : "<Severity> Failed</Severity>"),
                  std::string::npos)
            << log;
        // A failed sleep ends the action.
        EXPECT_EQ(m_steps.steps().size(), c.passes ? 1u : 0u);
        m_steps.reset();
    }
}

TEST_F(DialogAndSleepSteps, StopDuringALongSleepEndsTheRunWithoutEndingTheServer)
{
    NewPlayer();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(Package(L"<SLEEP SECONDS=\"600\"/>"), 0, &ok), S_OK);
    ASSERT_TRUE(Fed(L"Sleeping for 600 seconds."));
    // Five of the shortened seconds: far less than the sleep, more than a slice.
    ASSERT_EQ(m_player->Stop(5, &ok), S_OK);
    EXPECT_TRUE(Eventually([&] {
        LONG status = 0;
        return m_player->GetStatus(&status) == S_OK && status == 3;
    }));
    EXPECT_TRUE(Fed(L"Script Stopped Prematurely."));
    EXPECT_EQ(m_exitCode, -1) << "the stop timed out";
}

}  // namespace
