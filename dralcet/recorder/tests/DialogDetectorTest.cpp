// The recorder's dialog-detector thread with the real KirvaIEDD: records
// written by the library's report arrive on the starter's queue, whatever
// their length and however the event was set; WM_QUIT ends the thread; and a
// session without the library tells the user once and still stops.
#include "RecorderTestSupport.h"

#include "dralcet/recorder/DialogDetectorDrvr.h"
#include "testing/LogCapture.h"

#include <dlfcn.h>

namespace dralcet::recorder::testing {
namespace {

using kirva::kernel::ThreadMessage;
using namespace std::chrono_literals;

class DialogDetector : public ::testing::Test
{
protected:
    DialogDetector() { SetDialogDetectorFolder(KIRVA_DIALOG_DETECTOR_FOLDER); }
    ~DialogDetector() override
    {
        detector.Stop();
        SetDialogDetectorFolder({});
    }
    // Started, with the library's hook in place.
    bool Start()
    {
        detector.Start(queue.threadId(), done);
        return Until([] { return InstalledDialogHook() != nullptr; });
    }
    template <class F>
    bool Until(F condition, std::chrono::milliseconds limit = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        return condition();
    }
    // The texts of the dialog records that reached this thread's queue, until
    // `count` came or a while passed.
    std::vector<std::wstring> Records(std::size_t count)
    {
        Until([&] {
            ThreadMessage message;
            while (queue.PeekMessage(message))
                if (message.message == WM_RECORDER_DIALOG_POPPED)
                    texts.push_back(message.text);
            return texts.size() >= count;
        });
        return texts;
    }
    static int Report(const std::wstring& title, int button)
    {
        auto hook = InstalledDialogHook();
        return hook ? hook(title.c_str(), button) : -1;
    }

    // A mailslot folder of its own: a player left running by an earlier
    // test of the process may hold the mailslot's name in the shared one.
    kirva::testing::TempHome home;
    kirva::kernel::ThreadMessageQueue queue;
    kirva::kernel::Event done{false};
    DialogDetectorThread detector;
    std::vector<std::wstring> texts;
};

TEST_F(DialogDetector, ATitleOf300CharactersIsRecordedWholeAndTheRecordsAfterItStillArrive)
{
    ASSERT_TRUE(Start());
    const std::wstring longTitle(300, L'T');
    // Written back to back: one wake of the thread may find all three queued.
    EXPECT_EQ(Report(longTitle, 1), 1);
    EXPECT_EQ(Report(L"Message from webpage", 2), 1);
    EXPECT_EQ(Report(L"Semi;colon", 6), 1);
    EXPECT_EQ(Records(3),
              (std::vector<std::wstring>{longTitle + L";1", L"Message from webpage;2", L"Semi;colon;6"}));
}

TEST_F(DialogDetector, AnEventWithoutARecordBlocksNothing)
{
    ASSERT_TRUE(Start());
    auto event = kirva::kernel::NamedEvent::Open(dialogdetector::kDialogEvent);
    ASSERT_NE(event, nullptr);
    event->Set();
    std::this_thread::sleep_for(100ms);  // the thread wakes to an empty mailslot
    event->Set();
    EXPECT_EQ(Report(L"After", 1), 1);
    EXPECT_EQ(Records(1), std::vector<std::wstring>{L"After;1"});
    // Still waiting for its queue: WM_QUIT ends it.
    ASSERT_TRUE(kirva::kernel::PostThreadMessage(detector.threadId(), kirva::kernel::kWmQuit));
    EXPECT_EQ(done.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(DialogDetector, QuitRemovesTheHookClosesTheMailslotAndSetsTheDoneEvent)
{
    kirva::testing::LogCapture log;
    ASSERT_TRUE(Start());
    const DWORD thread = detector.threadId();
    ASSERT_NE(thread, 0u);
    // Other messages are only traced.
    ASSERT_TRUE(kirva::kernel::PostThreadMessage(thread, kirva::kernel::kWmUser + 7));
    ASSERT_TRUE(kirva::kernel::PostThreadMessage(thread, kirva::kernel::kWmQuit));
    ASSERT_EQ(done.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(InstalledDialogHook(), nullptr);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Message received 1031"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"terminating worker thread"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Removed dialog click hook succeeded"));
    // No reader any more: a report is not written (the event is still set).
    auto report = reinterpret_cast<dialogdetector::RecorderReportDialogClickProc>(
        ::dlsym(::dlopen((std::string(KIRVA_DIALOG_DETECTOR_FOLDER) + "/" + dialogdetector::kLibraryName).c_str(),
                         RTLD_NOW | RTLD_NODELETE),
                dialogdetector::kRecorderReportDialogClick));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report(L"Late", 1), 0);
    // The thread is gone: Stop does not wait for it.
    detector.Stop();
    EXPECT_FALSE(log.contains(kirva::log::TRACE, L"could not stop IEDialogDectorThread"));
}

TEST_F(RecorderSessionTest, WithoutTheDetectorLibraryTheUserIsToldOnceAndStopStillEnds)
{
    kirva::testing::ScratchFolder empty("kirva-no-detector");
    SetDialogDetectorFolder(empty.path());
    kirva::testing::LogCapture log;
    Start(L"http://shop.test/");
    ASSERT_TRUE(session->recording());
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    Pump();
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"could not load enable IE dialog detection"});
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"IE dialog detection enabled: Flase"));
    session->OnStopRecording();
    EXPECT_EQ(session->endResult(), 1);
    EXPECT_TRUE(DoneSet());
    EXPECT_EQ(session->dialogDetector(), nullptr);
    EXPECT_FALSE(log.contains(kirva::log::TRACE, L"could not stop IEDialogDectorThread"))
        << "the failed thread was not waited for";
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RecorderSessionTest, ARecordOfTheDetectorIsStoredUntilTheNextClick)
{
    Start(L"http://shop.test/");
    Browse(First(), "http://shop.test/");
    ASSERT_TRUE(PumpUntil([] { return InstalledDialogHook() != nullptr; }));
    const std::wstring longTitle(300, L'x');
    ASSERT_EQ(InstalledDialogHook()(longTitle.c_str(), 2), 1);
    ASSERT_TRUE(PumpUntil([&] { return session->table()->dialogTitle() == longTitle; }));
    EXPECT_EQ(session->table()->dialogButton(), L"2");
    Click(memory->first, "A", 5);
    Browse(First(), "http://shop.test/next");
    const std::wstring package = Package();
    const std::size_t click = package.find(L"<SINGLECLICK");
    const std::size_t dialog = package.find(L"ButtonId=\"2\" WindowTitle=\"" + longTitle + L"\"");
    ASSERT_NE(click, std::wstring::npos) << kirva::WideToUtf8(package);
    ASSERT_NE(dialog, std::wstring::npos) << kirva::WideToUtf8(package);
    EXPECT_LT(click, dialog);
}

}  // namespace
}  // namespace dralcet::recorder::testing
