// The recording session from start URL to output file over in-memory
// browser windows: the first step, clicks and pop-ups, Corvisk post data,
// browser-dialog clicks, restricted mode, and the ways the tool bar ends.
#include "RecorderTestSupport.h"

#include "testing/Process.h"

namespace dralcet::recorder::testing {
namespace {

constexpr const char* kStart = "http://127.0.0.1:1/start.html";
constexpr const char* kNext = "http://127.0.0.1:1/next.html";

TEST_F(RecorderSessionTest, StopWritesThePackageAsUtf16WithoutMarkAndThenSignals)
{
    Start(kirva::AnsiToWide(kStart));
    EXPECT_EQ(First().DocumentUrl(), kStart) << "the browser opened the start page";
    Browse(First(), kStart);
    const std::wstring package = Package();
    EXPECT_EQ(Count(package, L"<BROWSETO"), 1) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"http://127.0.0.1:1/start.html\"/>"),
              std::wstring::npos);
    EXPECT_NE(package.find(L"<DOCUMENTCOMPLETE TargetID=\"0\" url=\"http://127.0.0.1:1/start.html\"/>"),
              std::wstring::npos)
        << kirva::WideToUtf8(package);
    EXPECT_FALSE(DoneSet());

    session->OnCommand(IDC_STOP);
    EXPECT_EQ(session->endResult(), 1);
    EXPECT_TRUE(DoneSet());
    const std::string bytes = ReadBytes(m_output);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE")) << "no byte-order mark";
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(bytes, kirva::WideToUtf16LE(package)) << "the package text, without terminator";
}

TEST_F(RecorderSessionTest, WithoutStartPageTheFirstNavigationOfTheUserIsTheFirstStep)
{
    for (const wchar_t* start : {L"NONE", L""}) {
        Start(start);
        EXPECT_EQ(Package().find(L"<BROWSETO"), std::wstring::npos);
        Browse(First(), kNext);
        Browse(First(), kStart);
        const std::wstring package = Package();
        EXPECT_EQ(Count(package, L"<BROWSETO"), 1) << kirva::WideToUtf8(package);
        EXPECT_NE(package.find(L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"http://127.0.0.1:1/next.html\"/>"),
                  std::wstring::npos);
        session.reset();
    }
}

TEST_F(RecorderSessionTest, ASecondClickOnTheSameElementOfAWindowIsNoStep)
{
    Start(kirva::AnsiToWide(kStart));
    Browse(First(), kStart, "<html><body><a href=next.html>n</a></body></html>");
    ASSERT_TRUE(Click(memory->first, "A", 3));
    ASSERT_TRUE(Click(memory->first, "A", 3));
    Browse(First(), kNext);
    const std::wstring package = Package();
    EXPECT_EQ(Count(package, L"<SINGLECLICK"), 1) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<SINGLECLICK TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE>"), std::wstring::npos)
        << kirva::WideToUtf8(package);
}

TEST_F(RecorderSessionTest, TheSamePositionInTheNextDocumentIsANewClick)
{
    Start(kirva::AnsiToWide(kStart));
    Browse(First(), kStart);
    Click(memory->first, "A", 3);
    Browse(First(), kNext);
    Click(memory->first, "A", 3);
    Browse(First(), kStart);
    EXPECT_EQ(Count(Package(), L"<SINGLECLICK"), 2) << kirva::WideToUtf8(Package());
}

TEST_F(RecorderSessionTest, AClickThatOpensAWindowIsWrittenUnderTheOpenerAndTheWindowTakesTheNextNumber)
{
    Start(kirva::AnsiToWide(kStart));
    Browse(First(), kStart);
    ASSERT_TRUE(Click(memory->first, "A", 4));
    auto popup = memory->Open(First());
    EXPECT_FALSE(popup->quit) << "the new window is kept";
    CSIEobject* one = session->table()->FindInIndex(L"1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->browser(), popup);
    std::wstring package = Package();
    EXPECT_NE(package.find(L"<SINGLECLICK TARGETID=\"0\">"), std::wstring::npos) << kirva::WideToUtf8(package);
    Browse(*popup, kNext);
    package = Package();
    EXPECT_GT(package.find(L"<DOCUMENTCOMPLETE TargetID=\"1\" url=\"http://127.0.0.1:1/next.html\"/>"),
              package.find(L"<SINGLECLICK")) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<DOCUMENTCOMPLETE TargetID=\"1\""), std::wstring::npos);

    // With 0 and 1 open the next window is 2, and after 2 closes... numbers only grow from the highest.
    memory->Open(*popup);
    EXPECT_NE(session->table()->FindInIndex(L"2"), nullptr);
}

TEST_F(RecorderSessionTest, ADialogClickFollowsTheNextClickOnce)
{
    Start(kirva::AnsiToWide(kStart));
    Browse(First(), kStart);
    kirva::kernel::ThreadMessage popped{WM_RECORDER_DIALOG_POPPED, 0, 0, L"Message from webpage;1", {}};
    ASSERT_TRUE(session->HandleMessage(popped));
    Click(memory->first, "A", 5);
    Browse(First(), kNext);
    Click(memory->first, "A", 6);
    Browse(First(), kStart);
    const std::wstring package = Package();
    EXPECT_EQ(Count(package, L"<SINGLECLICK"), 2) << kirva::WideToUtf8(package);
    EXPECT_EQ(Count(package, L"<DIALOGCLICK"), 1) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"ButtonId=\"1\" WindowTitle=\"Message from webpage\""), std::wstring::npos)
        << kirva::WideToUtf8(package);
}

TEST_F(RecorderSessionTest, ABrowserDialogTextWithoutTitleOrSeparatorIsNotStored)
{
    Start(kirva::AnsiToWide(kStart));
    for (const wchar_t* text : {L";1", L"no separator"})
        session->OnDialogPopped(text);
    EXPECT_EQ(session->table()->dialogTitle(), L"");
    session->OnDialogPopped(L"Title;");
    EXPECT_EQ(session->table()->dialogTitle(), L"Title");
    EXPECT_EQ(session->table()->dialogButton(), L"");
}

TEST_F(RecorderSessionTest, ACorviskPostIsOneTargetWithItsDataAndBlocksNothing)
{
    Start(kirva::AnsiToWide(kStart), 0, kCorviskAccount);
    Browse(First(), kStart);
    CSIEobject* top = session->table()->FindInIndex(L"0");
    ASSERT_NE(top, nullptr);
    const int trapper = top->m_nTrapperState;
    ASSERT_TRUE(session->IsEnabled(IDC_TEXT));
    bool cancel = false;
    top->events()->OnBeforeNavigate2(L"http://127.0.0.1:1/login", std::string("user=a&pw=b"), cancel);
    Pump();
    EXPECT_FALSE(cancel);
    const std::wstring package = Package();
    EXPECT_EQ(Count(package, L"<TARGETURL>"), 1) << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<TARGETURL>http://127.0.0.1:1/login?user=a&amp;pw=b</TARGETURL>"), std::wstring::npos)
        << kirva::WideToUtf8(package);
    EXPECT_EQ(top->m_nTrapperState, trapper);
    EXPECT_TRUE(session->IsEnabled(IDC_TEXT)) << "no disable for that navigation";
}

TEST_F(RecorderSessionTest, ClosingTheToolBarWritesNoFileAndSetsNoEvent)
{
    Start(kirva::AnsiToWide(kStart));
    Browse(First(), kStart);
    session->OnClose();
    EXPECT_EQ(session->endResult(), 2);
    EXPECT_FALSE(OutputExists());
    EXPECT_FALSE(DoneSet());
}

TEST_F(RecorderSessionTest, StopWithoutParserWritesNoFileButSignals)
{
    Start(kirva::AnsiToWide(kStart), 0x40, L"host\\user", false);
    EXPECT_FALSE(session->recording());
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Could not create Kirva Script parser component"});
    session->OnCommand(IDC_STOP);
    EXPECT_FALSE(OutputExists());
    EXPECT_TRUE(DoneSet());
}

TEST_F(RecorderSessionTest, RestrictedModeKeepsTheStepButtonsDisabled)
{
    Start(kirva::AnsiToWide(kStart), 0x40);
    for (int button : {IDC_TEXT, IDC_IMAGE, IDC_DATE, IDC_SLEEP, IDC_SENTRELS})
        EXPECT_FALSE(session->IsEnabled(button)) << button;
    kirva::kernel::ThreadMessage enable{WM_RECORDER_ENABLE_BUTTONS, 1, 0, {}, {}};
    session->HandleMessage(enable);
    for (int button : {IDC_TEXT, IDC_IMAGE, IDC_DATE, IDC_SLEEP, IDC_SENTRELS})
        EXPECT_FALSE(session->IsEnabled(button)) << button;
    EXPECT_TRUE(session->IsEnabled(IDC_STOP));
    EXPECT_TRUE(session->IsEnabled(IDC_HELP));
}

TEST_F(RecorderSessionTest, OutsideRestrictedModeTheTrapperMessagesSwitchEveryButton)
{
    Start(kirva::AnsiToWide(kStart));
    kirva::kernel::ThreadMessage disable{WM_RECORDER_ENABLE_BUTTONS, 0, 0, {}, {}};
    session->HandleMessage(disable);
    for (int button : {IDC_STOP, IDC_TEXT, IDC_IMAGE, IDC_DATE, IDC_SLEEP, IDC_SENTRELS, IDC_HELP})
        EXPECT_FALSE(session->IsEnabled(button)) << button;
    session->OnCommand(IDC_STOP);
    EXPECT_EQ(session->endResult(), 0) << "a disabled button does nothing";
}

TEST_F(RecorderSessionTest, ANavigationBlocksThePageUntilItsDocumentCompleted)
{
    Start(kirva::AnsiToWide(kStart));
    CSIEobject* top = session->table()->FindInIndex(L"0");
    ASSERT_NE(top, nullptr);
    Sink(First())->BeforeNavigate(kStart);
    EXPECT_EQ(top->m_nTrapperState, kTrapperAttached);
    ASSERT_TRUE(PumpUntil([&] { return modes.size() >= 2; }));
    EXPECT_EQ(modes[0].second, 0) << "attached: blocked";
    EXPECT_EQ(modes[1].second, 2) << "disabled: blocked with the wait cursor";
    EXPECT_FALSE(session->IsEnabled(IDC_TEXT));
    First().Load(kStart, "<html></html>");
    First().CompleteDocument();
    ASSERT_TRUE(PumpUntil([&] { return modes.size() >= 3; }));
    EXPECT_EQ(modes[2].second, 1);
    EXPECT_TRUE(session->IsEnabled(IDC_TEXT));
    for (const auto& [window, mode] : modes)
        EXPECT_EQ(window, memory->first.get());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecorderSessionTest, WithoutTheTrapperLibraryTheUserIsToldOnceAndRecordingGoesOn)
{
    // The program loads the library once and keeps it: the session is the
    // first of a process that never had it.
    if (!std::getenv("KIRVA_TEST_FRESH_PROCESS")) {
        kirva::testing::ExpectPassesInAFreshProcess("KIRVA_TEST_FRESH_PROCESS", std::chrono::seconds(60));
        return;
    }
    TrapperLink::Instance().SetLibraryPath("/nonexistent/KIRVAIEMT.so");
    Start(kirva::AnsiToWide(kStart));
    EXPECT_TRUE(session->recording());
    Browse(First(), kStart);
    Browse(First(), kNext);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"InjectIEMsgBlocker() - Unable to load DLL  "});
    EXPECT_EQ(Count(Package(), L"<DOCUMENTCOMPLETE"), 2);
}

TEST_F(RecorderSessionTest, ADocumentCompletedBeforeItsDownloadWritesNoCompletion)
{
    Start(kirva::AnsiToWide(kStart));
    CSIEobject* top = session->table()->FindInIndex(L"0");
    ASSERT_NE(top, nullptr);
    bool cancel = false;
    top->events()->OnBeforeNavigate2(kirva::AnsiToWide(kStart), std::nullopt, cancel);
    First().Load(kStart, "<html></html>");
    top->OnStateChange(kStateDocumentComplete);
    EXPECT_EQ(Package().find(L"<DOCUMENTCOMPLETE"), std::wstring::npos);
}

TEST_F(RecorderSessionTest, FramesGetTheirIdsWhenTheTopDocumentCompletes)
{
    Start(kirva::AnsiToWide(kStart));
    auto left = First().MakeFrame();
    auto right = First().MakeFrame();
    left->Load("http://127.0.0.1:1/left.html");
    right->Load("http://127.0.0.1:1/right.html");
    Sink(First())->BeforeNavigate(kStart);
    First().Load(kStart, "<frameset></frameset>", {left, right});
    left->CompleteDocument();
    right->CompleteDocument();
    EXPECT_EQ(session->table()->FindInIndex(L"0.0"), nullptr) << "a placeholder until the top completes";
    First().CompleteDocument();
    ASSERT_NE(session->table()->FindInIndex(L"0.0"), nullptr);
    ASSERT_NE(session->table()->FindInIndex(L"0.1"), nullptr);
    EXPECT_EQ(session->table()->FindInIndex(L"0.1")->browser(), right);
    const std::wstring package = Package();
    EXPECT_NE(package.find(L"<DOCUMENTCOMPLETE TargetID=\"0.0\" url=\"http://127.0.0.1:1/left.html\"/>"),
              std::wstring::npos)
        << kirva::WideToUtf8(package);
    EXPECT_NE(package.find(L"<DOCUMENTCOMPLETE TargetID=\"0.1\""), std::wstring::npos);
}

}  // namespace
}  // namespace dralcet::recorder::testing
