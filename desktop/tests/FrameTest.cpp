// The frame's controller: engine messages, close rules, the window's
// placement, tab cycling and the end of a scan.
#include "desktop/ProgramSettings.h"
#include "FrameTestSupport.h"

#include <algorithm>
#include <csignal>

namespace kirva::desktop {
namespace {

using testing::FrameTest;

TEST_F(FrameTest, EngineMessagesBecomeStatusTextsAndDocumentUpdates)
{
    struct Case
    {
        UINT message;
        const char* statusText;
    };
    const Case cases[] = {
        {kMsgScanInitCancelled, "Scan initialization cancelled!"},
        {kMsgScanInitFailed, "Scan initialization failed!"},
        {kMsgConnectionDropped, "Connection dropped!"},
    };
    for (const auto& c : cases) {
        frame().SetStatusText("");
        EXPECT_EQ(Send(c.message, L"engine text"), 0);
        EXPECT_EQ(frame().StatusText(), c.statusText) << c.message;
    }
    Send(kMsgScanRunning);
    EXPECT_EQ(doc().ScanStatus(), kScanning);
    Send(kMsgLevelCount);
    Send(kMsgLevelCount);
    EXPECT_EQ(doc().Level(), 2);
    // Progress counts, 1137 and the document's own message change nothing.
    for (UINT message : {1128u, 1131u, 1132u, 1137u, 1579u})
        EXPECT_EQ(Send(message, L"x"), 0);
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
}

TEST_F(FrameTest, EndOfExpansionFinishesTheOperationUnderWay)
{
    // During a recheck it ends the recheck, not a scan.
    frame().SetOperationState(kOpRecheck);
    Send(kMsgSiteExpansionComplete);
    EXPECT_EQ(frame().StatusText(), "Done");
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(shell.hints, std::vector<int>{kHintAll});
    EXPECT_EQ(shell.treesEmptied, 1);

    // While idle it is the end of a scan.
    engine().status = kScanComplete;
    shell.tabs.clear();
    Send(kMsgSiteExpansionComplete);
    EXPECT_EQ(frame().StatusText(), "Scan completed.");
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(shell.tabs, std::vector<int>{kViewSiteProperties});

    // A site map the engine could not read.
    frame().SetOperationState(kOpOpenSiteMap);
    Send(kMsgSerializationFailed);
    EXPECT_EQ(box.texts.back(), "Corrupt site map. Failed to load it.");
    EXPECT_EQ(frame().StatusText(), "Corrupt site map. Failed to load it.");
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
}

TEST_F(FrameTest, PauseAndResumeReachTheProgressDialog)
{
    engine().startResult = S_OK;
    doc().params().start_URI = L"http://127.0.0.1:1/";
    doc().OnScanStart();
    Send(kMsgScanPausing, L"Scan paused by user");
    EXPECT_EQ(doc().progress().state(), CScanProgressDlg::kPaused);
    EXPECT_EQ(doc().progress().statusLine(), "Scan paused by user");
    Send(kMsgScanResuming, L"Scan resumed");
    EXPECT_EQ(doc().progress().state(), CScanProgressDlg::kScanning);
    // The end of the scan closes the dialog.
    Send(kMsgScanStopped);
    EXPECT_FALSE(doc().progress().IsRunning());
    EXPECT_EQ(doc().progress().endResult(), kIdOk);
}

TEST_F(FrameTest, EngineCrashWaitsAndRecoversOrEndsTheProgram)
{
    const int before = engines.creations;
    Send(kMsgEngineCrashed);
    EXPECT_EQ(shell.sleeps, std::vector<DWORD>{1000});
    EXPECT_EQ(engines.creations, before + 1);
    EXPECT_TRUE(exit.codes.empty());

    // A recovery that cannot reconnect is a failure, and the program ends.
    engines.result.created = E_FAIL;
    Send(kMsgScannerExitingInCrashHandler);
    EXPECT_EQ(box.texts.back(), "Failed to recover scanner! Exiting.");
    ASSERT_FALSE(exit.codes.empty());
    EXPECT_EQ(exit.codes.back(), 1);
}

TEST_F(FrameTest, CloseOnlyWhenIdleWithASettledStatus)
{
    struct Case
    {
        int operation;
        int status;
        bool closes;
    };
    const Case cases[] = {
        {kOpIdle, kReadyToScan, true},  {kOpIdle, kScanComplete, true}, {kOpIdle, kScanEnded, true},
        {kOpIdle, kSiteMapLoaded, true}, {kOpIdle, kComparisonComplete, true}, {kOpIdle, kScanning, false},
        {kOpIdle, kInitializing, false}, {kOpIdle, kStopping, false},    {kOpIdle, kScanInterrupted, false},
        {kOpScan, kScanComplete, false}, {kOpRecheck, kReadyToScan, false},
    };
    for (const auto& c : cases) {
        box.texts.clear();
        shell.destroyed = false;
        frame().SetOperationState(c.operation);
        doc().SetScanStatus(c.status);
        doc().SetModified(false);
        EXPECT_EQ(frame().OnClose(), c.closes) << c.operation << " " << c.status;
        EXPECT_EQ(shell.destroyed, c.closes);
        if (!c.closes) {
            EXPECT_EQ(box.texts, std::vector<std::string>{"Please wait for the scan to complete or use the Stop "
                                                          "button to perform the scan stop and try again "});
        }
    }
}

TEST_F(FrameTest, WindowPlacementIsKeptInTheProfile)
{
    const WindowPlacement work{0, 1, 0, 0, 0, 0, 0, 0, 1024, 768};
    struct Case
    {
        const char* saved;
        int left, right;
    };
    const Case cases[] = {
        {"0,1,-1,-1,-8,-8,10,20,810,620", 10, 810},
        {"0,1,-1,-1,-8,-8,10,20,810", 0, 1024},  // nine values
        {"0,1,a,-1,-8,-8,10,20,810,620", 0, 1024},
        {"", 0, 1024},
    };
    for (const auto& c : cases) {
        WriteProfileString("Settings", "WindowPos", c.saved);
        const WindowPlacement p = frame().ShowWindowWithPlacement(5, work);
        EXPECT_EQ(p.left, c.left) << c.saved;
        EXPECT_EQ(p.right, c.right) << c.saved;
        EXPECT_EQ(p.showCmd, 0u);  // applied hidden, then shown
    }
    EXPECT_FALSE(doc().NoGui());
    frame().ShowWindowWithPlacement(0, work);
    EXPECT_TRUE(doc().NoGui());

    doc().SetModified(false);
    ASSERT_TRUE(frame().OnClose(WindowPlacement{0, 3, -1, -1, -8, -8, 5, 6, 700, 500}, true, 240));
    EXPECT_EQ(GetProfileString("Settings", "WindowPos"), "2,3,-1,-1,-8,-8,5,6,700,500");
    EXPECT_EQ(GetProfileInt("Settings", "FileViewWidth"), 240);

    // A window closed without a placement of its own (the hidden program)
    // keeps the one it was shown with.
    WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-8,-8,10,20,810,620");
    frame().ShowWindowWithPlacement(0, work);
    ASSERT_TRUE(frame().OnClose());
    EXPECT_EQ(GetProfileString("Settings", "WindowPos"), "0,0,-1,-1,-8,-8,10,20,810,620");
    EXPECT_EQ(GetProfileInt("Settings", "FileViewWidth"), 240);
}

TEST_F(FrameTest, TabsCycleAndSkipTheBrowserWhenItIsOff)
{
    frame().OnPrevView();
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewSiteProperties);
    frame().OnNextView();
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewScanParameters);
    frame().OnNextView();
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewBrowser);
    EXPECT_TRUE(launcher.opened.empty());

    app.reset();
    WriteProfileInt("Settings", "UseIntegratedBrowser", 0);
    app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, nullptr},
                                    FramePorts{&box, &launcher, &shell, &exit});
    Start({"/nodialog"});
    doc().SetSelectedNode("http://example.org/a.html");
    frame().OnNextView();
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewList);
    frame().OnPrevView();
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewScanParameters);
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"open http://example.org/a.html",
                                                         "open http://example.org/a.html"}));
}

TEST_F(FrameTest, DroppedFilesOpenOnlyOnTheFirstTab)
{
    const std::string settings = std::string(std::getenv("KIRVA_HOME")) + "/Dropped.XPRM";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://dropped.example/"));
    frame().ActivateView(kViewList);
    EXPECT_FALSE(frame().OnDropFiles({settings}));
    frame().ActivateView(kViewScanParameters);
    EXPECT_FALSE(frame().OnDropFiles({std::string(std::getenv("KIRVA_HOME")) + "/notes.txt", settings}));
    EXPECT_TRUE(frame().OnDropFiles({settings}));
    EXPECT_EQ(doc().PathName(), settings);
    EXPECT_EQ(doc().params().start_URI, L"http://dropped.example/");
}

TEST_F(FrameTest, UnreachableSiteAsksToEditTheParameters)
{
    engine().rootFailure = 12029;
    engine().siteRoot = L"http://unreachable.invalid/";
    box.answers = {kIdYes};
    frame().SetOperationState(kOpScan);
    frame().OnEngineOperationDone(true);
    ASSERT_FALSE(box.texts.empty());
    EXPECT_EQ(box.texts[0], "KIRVA Vantrel was unable to connect to the site http://unreachable.invalid/\n It may be "
                            "possible that the site address is incorrect, or that you need to add proxy infomation. "
                            "Would you like to modify your scan parameters now?");
    // Yes opens the parameters sheet (none can be made here).
    EXPECT_TRUE(Logged(L"CoCreateInstance failed in EditStartupParms():"));
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "root failure"), 1) << "asked once";
}

TEST_F(FrameTest, ReportsAfterAStoppedScanAreAskedFor)
{
    auto reporter = std::make_unique<testing::RecordingReporter>();
    testing::RecordingReporter* reports = reporter.get();
    doc().SetReporter(std::move(reporter));
    doc().SetShowReports(false);
    doc().SetReportTarget("/reports/summary.html", true);
    WriteProfileInt("Settings", "StopWarning", 0);
    ASSERT_FALSE(doc().OnScanStop());
    ASSERT_TRUE(doc().StopRequested());

    struct Case
    {
        int warning;
        int answer;
        bool generated;
    };
    const Case cases[] = {{1, kIdNo, false}, {1, kIdYes, true}, {0, kIdNo, true}};
    for (const auto& c : cases) {
        WriteProfileInt("Settings", "StopGenerateReportAfterStopWarning", c.warning);
        box.texts.clear();
        box.answers = {c.answer};
        reports->methods.clear();
        EXPECT_EQ(frame().GenerateReportAfterStop(3), c.generated);
        EXPECT_EQ(box.texts.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(box.texts[0], "The current scan has been stopped.  Do you still wish to generate the HTML "
                                    "reports?\n");
        }
        EXPECT_EQ(reports->methods.size(), c.generated ? 1u : 0u);
        EXPECT_EQ(frame().PendingStops(), 2);
    }
    EXPECT_EQ(doc().LastHtmlReport(), "/reports/summary.html");
}

TEST_F(FrameTest, UnattendedRunSetsTheExitCodeFromTheProblemsReportAndCloses)
{
    struct Case
    {
        int problems;
        HRESULT counted;
        int exitCode;
    };
    // 1 when the problems report is empty; 0 when it has rows or cannot be read.
    const Case cases[] = {{0, S_OK, 1}, {3, S_OK, 0}, {0, E_FAIL, 0}};
    for (const auto& c : cases) {
        Restart();
        app->shutDownWhenDone = true;
        app->resultCodesWanted = true;
        engine().problems = c.problems;
        engine().countResult = c.counted;
        shell.closesPosted = 0;
        Send(kMsgSiteExpansionComplete);
        EXPECT_EQ(shell.closesPosted, 1);
        EXPECT_EQ(app->exitCode(), c.exitCode);
        EXPECT_EQ(engine().countedReports.back(), 15);
    }
}

TEST_F(FrameTest, EndOfAScanExportsItToTheScansDatabase)
{
    for (const HRESULT result : {S_OK, E_FAIL}) {
        SCOPED_TRACE(result);
        Restart();
        app->shutDownWhenDone = true;
        engine().exportResult = result;
        engine().calls.clear();
        log.clear();
        shell.closesPosted = 0;
        Send(kMsgSiteExpansionComplete);
        EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "export"), 1);
        // Nothing here needs the root's reason for a failure: the engine
        // would walk the whole site for the root's properties.
        EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "root failure"), 0);
        EXPECT_EQ(Logged(L"Failed to export the scan to the scans database:"), FAILED(result));
        // A failed export does not hold up the rest of the end of the scan.
        EXPECT_EQ(shell.closesPosted, 1);
    }
}

TEST_F(FrameTest, TheEndOfAHiddenRunExportsOnceWhateverTheOrderOfTheEngineEvents)
{
    // The engine sends its final state again whenever the export or the
    // reports touch it; those events come late, early, or in the middle of
    // the export itself.
    struct Case
    {
        const char* name;
        std::vector<UINT> events;
        bool duringExport;  // one more end event arrives while the export waits
    };
    const Case cases[] = {
        {"one end", {kMsgSiteExpansionComplete}, false},
        {"end sent again", {kMsgSiteExpansionComplete, kMsgSiteExpansionComplete, kMsgSiteExpansionComplete}, false},
        {"stop, end and the site map saved", {kMsgScanStopped, kMsgSiteExpansionComplete, kMsgSerializationSucceeded}, false},
        {"site map saved first", {kMsgSerializationSucceeded, kMsgSiteExpansionComplete, kMsgScanStopped}, false},
        {"an end during the export", {kMsgSiteExpansionComplete, kMsgSiteExpansionComplete}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        app->shutDownWhenDone = true;
        app->resultCodesWanted = true;
        frame().SetOperationState(kOpScan);
        shell.closesPosted = 0;
        if (c.duringExport)
            engine().onExport = [this] { Send(kMsgSiteExpansionComplete, L"Scan completed normally."); };
        for (const UINT event : c.events)
            Send(event, L"Scan completed normally.");
        EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "export"), 1);
        EXPECT_EQ(shell.closesPosted, 1);
        // The close that follows is not refused, whatever the engine says by then.
        engine().status = kScanning;
        doc().UpdateScanStatus();
        EXPECT_TRUE(frame().OnClose());
    }
}

// In a window the program goes on after a scan: the end events its export
// and reports make the engine send must not export the scan again (each
// export sent more of them, so a window exported one scan without end),
// while the next scan's end exports that scan.
TEST_F(FrameTest, AScanInAWindowIsExportedOnceAndTheNextScanAgain)
{
    const auto exports = [this] { return std::count(engine().calls.begin(), engine().calls.end(), "export"); };
    engine().startResult = S_OK;
    doc().params().start_URI = L"http://127.0.0.1:1/";
    for (const UINT firstEnd : {kMsgSiteExpansionComplete, kMsgScanStopped}) {
        SCOPED_TRACE(firstEnd);
        const auto before = exports();
        doc().OnScanStart();
        Send(kMsgScanRunning);
        engine().onExport = [this] {
            Send(kMsgSiteExpansionComplete, L"Performing post-scan processing.");
            Send(kMsgSerializationSucceeded);
        };
        Send(firstEnd, L"Scan completed normally.");
        EXPECT_EQ(exports(), before + 1);
        EXPECT_EQ(frame().GetOperationState(), kOpIdle);
        // What the export and the reports sent, delivered after them.
        for (int i = 0; i < 3; ++i)
            Send(kMsgSiteExpansionComplete, L"Scan completed normally.");
        EXPECT_EQ(exports(), before + 1);
        EXPECT_EQ(frame().GetOperationState(), kOpIdle) << "the window can close";
    }
}

TEST_F(FrameTest, AFailedScanEndsAHiddenRunWithTwoAndNoExport)
{
    struct Case
    {
        const wchar_t* endText;
        bool failed;
    };
    const Case cases[] = {{L"Unable to connect to server.", true},
                          {L"Scan completed normally.", false},
                          {L"Maximum number of resources reached.", false},
                          {L"Scan has been stopped.", false}};
    for (const auto& c : cases) {
        Restart();
        app->shutDownWhenDone = true;
        app->resultCodesWanted = true;
        engine().problems = 0;
        box.texts.clear();
        Send(kMsgSiteExpansionComplete, c.endText);
        EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "export"), c.failed ? 0 : 1);
        EXPECT_EQ(app->exitCode(), c.failed ? 2 : 1);
        EXPECT_EQ(!box.texts.empty() && box.texts.back() == "The scan failed: Unable to connect to server.", c.failed);
        EXPECT_EQ(shell.closesPosted > 0, true);
    }
}

TEST_F(FrameTest, ASignalStopsTheScanThroughTheEngineAndASecondEndsTheProgram)
{
    doc().params().start_URI = L"http://127.0.0.1:1/";
    doc().OnScanStart();
    app->shutDownWhenDone = true;
    frame().OnEndingSignal(SIGTERM);
    EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "stop"), 1);
    EXPECT_TRUE(exit.codes.empty());
    EXPECT_EQ(app->EffectiveExitCode(), 128 + SIGTERM);
    frame().OnEndingSignal(SIGINT);
    ASSERT_EQ(exit.codes.size(), 1u);
    EXPECT_EQ(exit.codes.back(), 128 + SIGTERM);
}

TEST_F(FrameTest, AHiddenRunDrawsOneProgressLineOnATerminalAndASummaryLineAlways)
{
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        Restart();
        std::vector<std::string> lines;
        doc().writeStatusLine = [&lines](const std::string& line) { lines.push_back(line); };
        doc().statusLineIsTerminal = terminal;
        app->showWindow = false;
        app->shutDownWhenDone = true;
        app->resultCodesWanted = true;
        doc().SetNoGui(true);
        for (const wchar_t* counts :
             {L"<P><K>1</K><D>5</D><T>7</T><L>2</L><B>1</B></P>", L"<P><K>1</K><D>6</D><T>3</T><L>2</L><B>1</B></P>"})
            engine().sink ? engine().sink->SentProgressDetails(counts) : S_OK;
        engine().problems = 3;
        Send(kMsgSiteExpansionComplete, L"Scan completed normally.");
        ASSERT_FALSE(lines.empty());
        // Drawn in place (a carriage return, no new line), then ended by the summary.
        if (terminal) {
            EXPECT_EQ(lines.front(), "\rKIRVA Vantrel: 5 resources checked, 7 waiting, 1 broken, level 2\033[K");
            EXPECT_EQ(lines.back().rfind("\r\033[K", 0), 0u);
        } else {
            EXPECT_EQ(lines.size(), 1u);
        }
        EXPECT_EQ(std::count(lines.back().begin(), lines.back().end(), '\n'), 1);
        EXPECT_NE(lines.back().find("3 with problems"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("exit code 0 (the problems report has rows)"), std::string::npos) << lines.back();
    }
}

}  // namespace
}  // namespace kirva::desktop
