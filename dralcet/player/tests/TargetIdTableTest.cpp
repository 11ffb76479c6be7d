// The player's target id table and window objects over in-memory windows:
// naming of windows and frames, id validity, completion counts, the hidden
// run, scanner-mode page records and the clean-up after a crash.
#include "dralcet/player/MasterTargetIdTable.h"

#include "dralcet/browser/MemoryBrowser.h"
#include "dralcet/player/PlayBackMain.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace dralcet::playback;
using dralcet::browser::MemoryBrowser;
using dralcet::browser::MemoryWindow;
using dralcet::browser::WindowPtr;

namespace {

struct MemoryRun
{
    MemoryBrowser* browser = nullptr;
    CMasterTargetIdTable table{[this](bool, std::string&) {
        auto engine = std::make_unique<MemoryBrowser>();
        browser = engine.get();
        return engine;
    }};
    MemoryRun()
    {
        std::wstring window;
        EXPECT_TRUE(table.ResetCollection(window));
        EXPECT_EQ(window, L"memory");
    }
    MemoryWindow& first() { return *browser->first; }
};

struct ScannerMode
{
    explicit ScannerMode(bool on)
    {
        std::lock_guard guard(dralcet::ProcessState().lock);
        dralcet::ProcessState().scannerMode = on;
    }
    ~ScannerMode()
    {
        std::lock_guard guard(dralcet::ProcessState().lock);
        dralcet::ProcessState().scannerMode = false;
    }
};

}  // namespace

TEST(TargetIdValidity, PartsMustBeNumbersAndNotReadAsZeroUnlessZero)
{
    struct Case
    {
        const wchar_t* id;
        bool valid;
    };
    for (const Case& c : {Case{L"0", true}, Case{L"12", true}, Case{L"1.0.3", true}, Case{L"10", true},
                          Case{L"", false}, Case{L".", false}, Case{L"0..1", false}, Case{L"a", false},
                          Case{L"1.", false}, Case{L".1", false}, Case{L"00", false}, Case{L"1.x", false},
                          Case{L"placeholder", false}}) {
        EXPECT_EQ(IsValidTargetId(c.id), c.valid) << std::wstring(c.id).c_str();
    }
}

TEST(TargetIdTable, InvalidIdsAreNotInTheIndexForAnyOperation)
{
    kirva::testing::LogCapture log;
    MemoryRun run;
    for (const wchar_t* id : {L"", L".", L"0..1", L"a"}) {
        EXPECT_EQ(run.table.Find(id), nullptr);
        EXPECT_EQ(run.table.GetWindowFrameCookie(id), kNoCookie);
        EXPECT_FALSE(run.table.RemoveFromIndex(id));
        auto object = std::make_unique<CSIEobject>();
        EXPECT_FALSE(run.table.AddToIndex(id, std::move(object)));
    }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CMasterTargetIdTable::GetWindowFrameCookie() invalid targetid: a specified"));
    EXPECT_EQ(run.table.GetWindowFrameCookie(L"7"), kNoCookie);
    EXPECT_NE(run.table.GetWindowFrameCookie(L"0"), kNoCookie);
}

TEST(TargetIdTable, ResetGivesWindowZeroAndOpenedWindowsTheNextNumbers)
{
    MemoryRun run;
    EXPECT_EQ(run.table.Ids(), std::vector<std::wstring>{L"0"});
    EXPECT_EQ(run.table.TopLevelWindowCount(), 1);
    auto one = run.browser->Open(run.first());
    auto two = run.browser->Open(*one);
    EXPECT_EQ(run.table.Ids(), (std::vector<std::wstring>{L"0", L"1", L"2"}));
    std::wstring id;
    EXPECT_TRUE(run.table.InTable(two, id));
    EXPECT_EQ(id, L"2");
    // Starting again begins at window 0.
    std::wstring window;
    ASSERT_TRUE(run.table.ResetCollection(window));
    EXPECT_EQ(run.table.Ids(), std::vector<std::wstring>{L"0"});
}

TEST(TargetIdTable, EleventhAndTwelfthWindowsKeepIdsOfTheirOwn)
{
    MemoryRun run;
    std::vector<std::shared_ptr<MemoryWindow>> opened;
    for (int i = 0; i < 11; ++i)
        opened.push_back(run.browser->Open(run.first()));
    EXPECT_EQ(run.table.Ids().size(), 12u);
    for (int i = 0; i < 11; ++i) {
        const std::wstring id = std::to_wstring(i + 1);
        ASSERT_NE(run.table.Find(id), nullptr) << i;
        EXPECT_TRUE(run.table.Find(id)->HoldsBrowser(opened[i])) << i;
        EXPECT_FALSE(opened[i]->quit);
    }
}

TEST(TargetIdTable, FramesAreNamedByPositionAmongEmbeddedObjects)
{
    MemoryRun run;
    auto& top = run.first();
    auto a = top.MakeFrame();
    auto b = top.MakeFrame();
    auto c = top.MakeFrame();
    a->Load("http://h/a");
    c->Load("http://h/c");
    b->Load("http://h/b", "", {c});
    // An object that holds no document still takes position 0.
    top.Load("http://h/", "", {nullptr, a, b});
    for (auto* frame : {a.get(), c.get(), b.get()})
        frame->CompleteDocument();
    EXPECT_EQ(run.table.NewFrameCount(), 3u);
    run.table.SynchronizeNewFrames();
    EXPECT_EQ(run.table.Ids(), (std::vector<std::wstring>{L"0", L"0.1", L"0.2", L"0.2.0"}));
    EXPECT_TRUE(run.table.Find(L"0.2.0")->HoldsBrowser(c));
    EXPECT_EQ(run.table.Find(L"0.1")->TargetId(), L"0.1");
    EXPECT_EQ(run.table.NewFrameCount(), 0u);
    // Frames leave the window count alone.
    EXPECT_EQ(run.table.TopLevelWindowCount(), 1);

    // A frame that completes again is known: no second placeholder, one more completion.
    const int before = run.table.DocCompletesReceived();
    c->CompleteDocument();
    EXPECT_EQ(run.table.NewFrameCount(), 0u);
    EXPECT_EQ(run.table.DocCompletesReceived(), before + 1);
}

TEST(TargetIdTable, CompletionsCountDownToZeroAndNoFurther)
{
    MemoryRun run;
    run.table.DocumentCompleteRecieved();
    EXPECT_EQ(run.table.ExpectedDocCompletes(), 0u);
    run.table.SetExpectedDocCompletes(2);
    run.first().Load("http://h/");
    run.first().CompleteDocument();
    EXPECT_EQ(run.table.ExpectedDocCompletes(), 1u);
    run.first().CompleteDocument();
    run.first().CompleteDocument();
    EXPECT_EQ(run.table.ExpectedDocCompletes(), 0u);
    EXPECT_EQ(run.table.DocCompletesReceived(), 4);
}

TEST(TargetIdTable, HiddenRunHidesTheWindowEachTimeItShows)
{
    MemoryRun run;
    for (int i = 0; i < 2; ++i) {
        run.first().visible = true;
        run.first().sink()->Visible(true);
        EXPECT_FALSE(run.first().visible);
    }
    run.table.SetBrowserVisible(true);
    run.first().visible = true;
    run.first().sink()->Visible(true);
    EXPECT_TRUE(run.first().visible);
}

TEST(TargetIdTable, ScannerModeKeepsOnePageRecordPerUrlNewestLast)
{
    MemoryRun run;
    auto& top = run.first();
    {
        ScannerMode off(false);
        top.Load("http://h/a", "<html>old a</html>");
        top.CompleteDocument();
        EXPECT_TRUE(run.table.ScannedPages().empty());
    }
    ScannerMode on(true);
    top.CompleteDocument();
    top.Load("http://h/b", "<html>b</html>");
    top.CompleteDocument();
    top.Load("http://h/a", "<html>new a</html>");
    top.CompleteDocument();
    const auto pages = run.table.ScannedPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].url, L"http://h/b");
    EXPECT_EQ(pages[1].url, L"http://h/a");
    EXPECT_EQ(pages[1].html, L"<html>new a</html>");
}

TEST(WindowObject, InitializeRefusesMissingPartsAndRegistersNothing)
{
    kirva::testing::LogCapture log;
    MemoryRun run;
    const auto cookies = WindowCookieTable::Instance().size();
    auto window = std::make_shared<MemoryWindow>();
    CSIEobject noId, noTable, noBrowser;
    EXPECT_FALSE(noId.Initialize(window, &run.table, L""));
    EXPECT_FALSE(noTable.Initialize(window, nullptr, L"3"));
    EXPECT_FALSE(noBrowser.Initialize(nullptr, &run.table, L"3"));
    EXPECT_EQ(WindowCookieTable::Instance().size(), cookies);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Someone called CSIEObject without providing enough information."));

    auto refusing = std::make_shared<MemoryWindow>();
    refusing->failAdvise = true;
    CSIEobject object;
    EXPECT_FALSE(object.Initialize(refusing, &run.table, L"3"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CSIEobject::Initialize() - failed to setup sink."));
}

TEST(WindowObject, AfterForgetBrowserDestroyingCallsNothing)
{
    kirva::testing::LogCapture log;
    MemoryRun run;
    auto one = run.browser->Open(run.first());
    const int firstCalls = run.first().calls;
    const int oneCalls = one->calls;
    run.table.DestroyCollectionIECrashed();
    EXPECT_TRUE(run.table.Ids().empty());
    EXPECT_EQ(run.first().calls, firstCalls);
    EXPECT_EQ(one->calls, oneCalls);
    EXPECT_FALSE(one->quit);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CSIEobject::~CSIEobject() - TargetId: 1 Successfully destroyed"));
    EXPECT_FALSE(log.contains(kirva::log::TRACE, L"Releasing the WebBrowser2 pointer"));

    // The normal end quits the windows.
    std::wstring window;
    ASSERT_TRUE(run.table.ResetCollection(window));
    auto& first = run.first();
    run.table.DestroyCollection();
    EXPECT_TRUE(first.quit);
}

TEST(TargetIdTable, NoBrowserMeansUnableToAutomate)
{
    kirva::testing::LogCapture log;
    CMasterTargetIdTable table([](bool, std::string& error) {
        error = "no browser program at /nowhere";
        return std::unique_ptr<dralcet::browser::BrowserEngine>();
    });
    std::wstring window;
    EXPECT_FALSE(table.ResetCollection(window));
    EXPECT_TRUE(log.containsError(L"Unable to Automate Internet Explorer."));
    EXPECT_TRUE(table.Ids().empty());
}
