// Starting, stopping, pausing and resuming scans, the external-link check,
// the status texts and the scan progress dialog's model.
#include "desktop/ProgramSettings.h"
#include "FrameTestSupport.h"

namespace kirva::desktop {
namespace {

using testing::FrameTest;

class ScanControlTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        doc().params().start_URI = L"http://127.0.0.1:1/";
    }
    std::wstring Details(const std::wstring& inner) { return L"<P>" + inner + L"</P>"; }
};

TEST_F(ScanControlTest, StartWithoutSiteRootOnlySaysSo)
{
    doc().params().start_URI.clear();
    doc().SetScanStatus(kScanComplete);
    doc().OnScanStart();
    EXPECT_EQ(box.texts, std::vector<std::string>{"Please specify a site root"});
    EXPECT_TRUE(engine().started.empty());
    EXPECT_EQ(doc().ScanStatus(), kScanComplete);
    EXPECT_FALSE(doc().progress().IsRunning());
}

TEST_F(ScanControlTest, StartRefusedKeepsTheStatusAndStartedShowsProgress)
{
    engine().startResult = E_FAIL;
    doc().SetScanStatus(kSiteMapLoaded);
    doc().OnScanStart();
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"Failed to start scan:\n"));
    EXPECT_EQ(doc().ScanStatus(), kSiteMapLoaded);
    EXPECT_FALSE(doc().ScanStarted());

    engine().startResult = S_OK;
    doc().IncrementLevel();
    doc().OnScanStart();
    EXPECT_EQ(doc().ScanStatus(), kInitializing);
    EXPECT_EQ(doc().Level(), 0);
    EXPECT_TRUE(doc().progress().IsRunning());
    EXPECT_EQ(doc().progress().statusLine(), "Scanning.");
    EXPECT_EQ(frame().StatusText(), "Scanning.");
    ASSERT_EQ(engine().started.size(), 2u);
    EXPECT_NE(engine().started[1].find(L"http://127.0.0.1:1/"), std::wstring::npos);
}

TEST_F(ScanControlTest, StopAsksUnlessWarnedOff)
{
    doc().SetScanStatus(kScanning);
    box.answers = {kIdNo};
    EXPECT_TRUE(doc().OnScanStop());
    EXPECT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0].find("Warning: KIRVA Vantrel has not finished reading"), 0u);
    EXPECT_EQ(doc().ScanStatus(), kScanning);
    EXPECT_TRUE(engine().calls.empty());

    WriteProfileInt("Settings", "StopWarning", 0);
    box.texts.clear();
    EXPECT_FALSE(doc().OnScanStop());
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(engine().calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(doc().ScanStatus(), kStopping);
    EXPECT_TRUE(doc().StopRequested());
}

TEST_F(ScanControlTest, FailedControlCallsAreLoggedAndTheStatusReadAgain)
{
    WriteProfileInt("Settings", "StopWarning", 0);
    engine().controlResult = E_FAIL;
    engine().status = kScanning;
    struct Case
    {
        void (*call)(KVTLDoc&);
        const wchar_t* text;
    };
    const Case cases[] = {
        {[](KVTLDoc& d) { d.OnScanStop(); }, L"Failed to stop scan:\n"},
        {[](KVTLDoc& d) { d.OnScanPause(); }, L"Failed to pause scan:\n"},
        {[](KVTLDoc& d) { d.OnScanResume(); }, L"Failed to resume scan:\n"},
    };
    for (const auto& c : cases) {
        doc().SetScanStatus(kReadyToScan);
        c.call(doc());
        EXPECT_TRUE(log.contains(kirva::log::ERROR, c.text)) << kirva::WideToAnsi(c.text);
        EXPECT_EQ(doc().ScanStatus(), kScanning);
    }
    EXPECT_FALSE(doc().StopRequested());
}

TEST_F(ScanControlTest, ExternalLinksAreCheckedOnlyWhenIdle)
{
    doc().SetScanStatus(kScanning);
    doc().OnScanCheckExternals();
    EXPECT_TRUE(engine().calls.empty());

    doc().SetScanStatus(kScanComplete);
    engine().externalsResult = S_FALSE;
    doc().OnScanCheckExternals();
    EXPECT_EQ(box.texts, std::vector<std::string>{"No external links to check."});
    EXPECT_EQ(doc().ScanStatus(), kScanComplete);

    engine().externalsResult = S_OK;
    doc().OnScanCheckExternals();
    EXPECT_EQ(doc().ScanStatus(), kScanning);
    EXPECT_TRUE(doc().progress().IsRunning());
    EXPECT_EQ(doc().progress().statusLine(), "Checking external sites.");

    engine().externalsResult = E_FAIL;
    doc().SetScanStatus(kScanComplete);
    doc().OnScanCheckExternals();
    EXPECT_TRUE(Logged(L"OnScanCheckExternals() failed with return code 80004005H"));
}

TEST_F(ScanControlTest, StatusTexts)
{
    struct Case
    {
        int status;
        unsigned done, left;
        std::string text;
    };
    doc().IncrementLevel();
    doc().IncrementLevel();
    doc().SetSaveMapTarget("/sites/a.xkvt", true);
    const Case cases[] = {
        {kScanning, 5, 7, "Done: 5 - ToDo: 7 - Level: 2"},
        {kScanning, 9, 0, "Post scan validations ..."},
        {kSiteMapLoaded, 0, 0, "Site map loaded: /sites/a.xkvt"},
        {kScanInterrupted, 0, 0, "Scan was interrupted."},
        {kEngineBusy, 0, 0, "Scan was interrupted."},  // keeps the previous text
        {12, 0, 0, "Scan was interrupted."},
        {kReadyToScan, 0, 0, "No scan started."},
    };
    for (const auto& c : cases) {
        engine().filesDone = c.done;
        engine().filesLeft = c.left;
        doc().SetScanStatus(c.status);
        EXPECT_EQ(doc().Status(), c.text) << c.status;
    }
}

TEST_F(ScanControlTest, ProgressDetailsAreParsedStrictly)
{
    ProgressRecord record;
    EXPECT_FALSE(CScanProgressDlg::ParseProgressDetails(Details(L"<K>2.5</K><I>a</I>"), record));
    EXPECT_FALSE(CScanProgressDlg::ParseProgressDetails(Details(L"<I>a</I>"), record));
    EXPECT_FALSE(CScanProgressDlg::ParseProgressDetails(Details(L"<K>5</K><T>x</T>"), record));
    ASSERT_TRUE(CScanProgressDlg::ParseProgressDetails(Details(L"<K>3</K><S>Exporting</S><R>1</R><I>40</I>"), record));
    EXPECT_EQ(record.stage, L"Exporting");
    EXPECT_EQ(record.reset, 1);
    EXPECT_EQ(record.increment, 40);
}

TEST_F(ScanControlTest, WorkerRowsStagesAndCounts)
{
    doc().OnScanStart();
    CScanProgressDlg& dialog = doc().progress();
    for (int i = 0; i < 8; ++i)
        doc().ShowProgressText(Details(L"<K>2</K><I>w" + std::to_wstring(10 + i) + L"</I><U>http://x/" +
                                       std::to_wstring(i) + L"</U><S>2</S>"));
    ASSERT_EQ(dialog.rows().size(), CScanProgressDlg::kMaxRows);
    for (std::size_t i = 0; i < dialog.rows().size(); ++i) {
        EXPECT_EQ(dialog.rows()[i].connection, std::to_string(i));
        EXPECT_EQ(dialog.rows()[i].state, "Fetching");
    }
    const std::pair<const wchar_t*, const char*> stages[] = {
        {L"1", "Processing"}, {L"3", "Parsing"}, {L"4", "Verifying external"}, {L"5", "Complete"},
        {L"6", "Checking if modified?"}, {L"7", "Connection dropped."}, {L"9", "Connection dropped."},
    };
    for (const auto& [stage, text] : stages) {
        doc().ShowProgressText(Details(L"<K>2</K><I>w10</I><U>http://x/a</U><S>" + std::wstring(stage) + L"</S>"));
        EXPECT_EQ(dialog.rows()[0].state, text) << kirva::WideToAnsi(stage);
    }
    doc().ShowProgressText(Details(L"<K>1</K><D>5</D><T>7</T><L>2</L>"));
    EXPECT_EQ(dialog.statusLine(), "Status: Scanning Done: 5 To Do: 7  Level:2");
    doc().ShowProgressText(Details(L"<K>4</K><T>Writing the site map</T>"));
    EXPECT_EQ(dialog.statusLine(), "Writing the site map");
    doc().ShowProgressText(Details(L"<K>3</K><S>Exporting</S><R>0</R><I>0</I>"));
    EXPECT_EQ(dialog.mode(), CScanProgressDlg::kStage);
    EXPECT_EQ(dialog.stageLine(), "Stage: Exporting");
    doc().ShowProgressText(Details(L"<K>3</K><S>Exporting</S><R>0</R><I>60</I>"));
    EXPECT_EQ(dialog.barPosition(), 60);
}

TEST_F(ScanControlTest, ProgressButtonsAndTheEnd)
{
    WriteProfileInt("Settings", "StopWarning", 0);
    doc().OnScanStart();
    CScanProgressDlg& dialog = doc().progress();
    EXPECT_TRUE(dialog.pauseEnabled() && dialog.cancelEnabled() && !dialog.resumeEnabled());

    // Pausing, then a stage document: the mode does not change.
    dialog.OnPause();
    EXPECT_EQ(engine().calls, std::vector<std::string>{"pause"});
    EXPECT_FALSE(dialog.pauseEnabled() || dialog.cancelEnabled() || dialog.resumeEnabled());
    doc().ShowProgressText(Details(L"<K>3</K><S>Exporting</S>"));
    EXPECT_EQ(dialog.mode(), CScanProgressDlg::kThreadList);

    // Paused for a Corvisk script: Resume stays off; the end leaves it open.
    Send(kMsgScanPausing, L"Scan paused waiting for Corvisk script to run.");
    EXPECT_EQ(dialog.state(), CScanProgressDlg::kPaused);
    EXPECT_FALSE(dialog.resumeEnabled());
    EXPECT_TRUE(dialog.cancelEnabled());
    doc().SetProgressState(0, "");
    EXPECT_TRUE(dialog.IsRunning());

    // Cancel turns every button off; the engine's end closes the dialog.
    dialog.OnCancel();
    EXPECT_EQ(dialog.state(), CScanProgressDlg::kStopping);
    EXPECT_FALSE(dialog.pauseEnabled() || dialog.cancelEnabled() || dialog.resumeEnabled());
    EXPECT_TRUE(dialog.IsRunning());
    Send(kMsgScanStopped);
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(dialog.endResult(), kIdOk);
}

}  // namespace
}  // namespace kirva::desktop
