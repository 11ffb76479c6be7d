#include "desktop/ProcessUtils.h"
#include "desktop/VantrelDoc.h"
#include "DesktopTestSupport.h"

#include <signal.h>

#include <atomic>
#include <thread>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;
using testing::StartReady;

class ScannerConnectionTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        doc = std::make_unique<KVTLDoc>(DocumentPorts{&box, &exit, &poster, &engines});
        doc->engineGrace = 500ms;
        doc->engineExitWait = 500ms;
    }
    void TearDown() override
    {
        doc.reset();
        for (pid_t pid : children)
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        DesktopTest::TearDown();
    }
    // True when another thread could take the scan lock now.
    static bool ScanLockFree()
    {
        bool free = false;
        std::thread([&] {
            bool existed = false;
            DWORD error = 0;
            auto lock = kernel::NamedMutex::Create(kScanLockName, existed, error);
            const DWORD got = lock->Lock(0);
            free = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
            if (free)
                lock->Unlock();
        }).join();
        return free;
    }
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    std::unique_ptr<KVTLDoc> doc;
    std::vector<pid_t> children;
};

TEST_F(ScannerConnectionTest, ConnectsAndSubscribesTheEventList)
{
    ASSERT_TRUE(doc->SetupScanner());
    EXPECT_TRUE(doc->IsScannerConnected());
    EXPECT_FALSE(ScanLockFree());
    ASSERT_NE(engines.last, nullptr);
    EXPECT_NE(engines.last->sink, nullptr);
    const std::vector<long> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23};
    EXPECT_EQ(engines.last->subscribed, expected);
    testing::TestEngine* engine = engines.last;
    std::vector<long> cancelled;
    doc->waitForRelease = [&](kernel::Event& e, DWORD ms) {
        // Read once the release is done: the cancellations run on the
        // releasing thread while this one waits.
        const DWORD result = e.Wait(ms);
        cancelled = engine->cancelled;
        return result;
    };
    EXPECT_TRUE(doc->CloseScanner());
    EXPECT_EQ(cancelled, expected);
    EXPECT_TRUE(Logged(L"Release done, triggering done event"));
    EXPECT_TRUE(ScanLockFree());
    EXPECT_TRUE(exit.codes.empty());
}

TEST_F(ScannerConnectionTest, WithoutAWindowTheProgressOfEveryLinkIsNotAskedFor)
{
    doc->SetNoGui(true);
    ASSERT_TRUE(doc->SetupScanner());
    ASSERT_NE(engines.last, nullptr);
    const std::vector<long> expected = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23};
    EXPECT_EQ(engines.last->subscribed, expected);
}

TEST_F(ScannerConnectionTest, ScanLockHeldByAnotherProcess)
{
    children.push_back(StartReady({KIRVA_LOCK_HOLDER, "KIRVAMasterMonitorMutex"}));
    ASSERT_GT(children.back(), 0);
    EXPECT_FALSE(doc->SetupScanner());
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "KIRVA Tarnoc is running a scan. Please wait for scan\r\n"
                            "to finish before running KIRVA Vantrel.");
    EXPECT_EQ(exit.codes, std::vector<int>{1});
    EXPECT_EQ(engines.creations, 0);
}

TEST_F(ScannerConnectionTest, SetupFailures)
{
    struct Case
    {
        const char* name;
        std::function<void(testing::TestEngineFactory&)> arrange;
        std::wstring fatal;
        bool exits;
    };
    const std::vector<Case> cases = {
        {"pending", [](auto& f) { f.result.created = E_PENDING; }, L"Failed to setup scanning engine:\n", true},
        {"no scanner", [](auto& f) { f.result.scanner = E_NOINTERFACE; }, L"No IRovIvirovi: ", false},
        {"no site manager", [](auto& f) { f.result.siteManager = E_NOINTERFACE; }, L"No ISite1Manager2: ", false},
        {"no site modified", [](auto& f) { f.result.siteModified = E_NOINTERFACE; }, L"No IWebSiteModified: ", false},
        {"advise", [](auto& f) { f.prototype.adviseResult = E_FAIL; }, L"Failed to advise subscriber.", true},
        {"subscribe", [](auto& f) { f.prototype.subscribeResult = E_FAIL; }, L"Failed to subscribe to scanner events",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestEngineFactory factory;
        c.arrange(factory);
        testing::RecordingExit ends;
        log.clear();
        {
            KVTLDoc document(DocumentPorts{&box, &ends, &poster, &factory});
            EXPECT_EQ(document.SetupScanner(), !c.exits);
            EXPECT_FALSE(document.IsScannerConnected());
            EXPECT_TRUE(log.contains(kirva::log::FATAL, c.fatal));
            EXPECT_EQ(ends.codes, c.exits ? std::vector<int>{1} : std::vector<int>{});
            if (!c.exits) {
                // Unconnected: closing only gives the lock back.
                EXPECT_FALSE(ScanLockFree());
                log.clear();
                EXPECT_TRUE(document.CloseScanner());
                EXPECT_FALSE(Logged(L"Release done"));
                EXPECT_TRUE(ScanLockFree());
            }
        }
    }
}

TEST_F(ScannerConnectionTest, WatchdogEndsOurEngineBeforeTheLockIsFreed)
{
    const pid_t engine = StartReady({KIRVA_ENGINE_STUB});
    ASSERT_GT(engine, 0);
    children.push_back(engine);
    engines.prototype.pid = engine;
    ASSERT_TRUE(doc->SetupScanner());
    std::atomic<bool> heldDuringWatchdog{false};
    doc->waitForRelease = [&](kernel::Event& e, DWORD ms) {
        heldDuringWatchdog = !ScanLockFree();
        return e.Wait(ms);
    };
    EXPECT_TRUE(doc->CloseScanner());
    EXPECT_TRUE(heldDuringWatchdog);
    EXPECT_TRUE(Logged(L"Forcefully shuting down scanner!!!"));
    EXPECT_EQ(kirva::testing::WaitForExit(engine, 5s), 911 & 0xFF);
    children.clear();
    EXPECT_TRUE(ScanLockFree());
}

TEST_F(ScannerConnectionTest, AdaptorStillHeldWaitsTheFullTime)
{
    engines.prototype.leftOver = 1;
    ASSERT_TRUE(doc->SetupScanner());
    struct Reporter : IReportGenerator
    {
        int ReleaseScanningObject() override { return 0; }
        int Release() override { return 0; }
        HRESULT GenerateHTMLReports(int, const std::wstring&, std::wstring&) override { return S_OK; }
        HRESULT DoWarvelReport(const std::wstring&, const std::wstring&, const std::wstring&) override { return S_OK; }
        HRESULT DumpSitePropertiesToXML(const std::wstring&, const std::wstring&) override { return S_OK; }
        HRESULT WriteEventLog() override { return S_OK; }
    };
    doc->SetReporter(std::make_unique<Reporter>());
    std::vector<DWORD> waits;
    doc->waitForRelease = [&](kernel::Event& e, DWORD ms) {
        waits.push_back(ms);
        // The test clock: the full wait passes at once, with the event unset.
        return e.IsSet() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    };
    EXPECT_TRUE(doc->CloseScanner());
    EXPECT_EQ(waits, std::vector<DWORD>{10000});
    EXPECT_TRUE(Logged(L"Scanner refcount == 1 when it should be 0.\nClosing scanner forcefully!"));
    EXPECT_TRUE(Logged(L"CReporter::ReleaseScanningObject() returned 0"));
    EXPECT_FALSE(Logged(L"Done event received"));
}

TEST_F(ScannerConnectionTest, OtherEnginesAreLeftRunning)
{
    // An engine of the same name that this document did not connect to.
    const pid_t foreign = StartReady({KIRVA_ENGINE_STUB});
    ASSERT_GT(foreign, 0);
    children.push_back(foreign);
    ASSERT_TRUE(doc->SetupScanner());
    EXPECT_TRUE(doc->CloseScanner());
    EXPECT_TRUE(IsOwnLiveProcess(foreign));
    EXPECT_FALSE(Logged(L"Forcefully shuting down scanner!!!"));
}

TEST_F(ScannerConnectionTest, SinkPostsACopyThatOutlivesTheCall)
{
    ASSERT_TRUE(doc->SetupScanner());
    IScannerEvents* sink = engines.last->sink;
    ASSERT_NE(sink, nullptr);
    poster.queue.clear();
    {
        std::wstring text = L"Scan paused by user";
        EXPECT_EQ(sink->SentSubscriberEvent(0, 1142, text.c_str(), 5), S_OK);
        text.assign(text.size(), L'#');  // the adaptor's buffer is gone after the call
    }
    EXPECT_EQ(sink->SentSubscriberEvent(0, 1133, nullptr, 0), S_OK);
    ASSERT_EQ(poster.queue.size(), 2u);
    EXPECT_EQ(poster.queue[0].id, 1142u);
    ASSERT_NE(poster.queue[0].text, nullptr);
    EXPECT_EQ(*poster.queue[0].text, L"Scan paused by user");
    EXPECT_EQ(poster.queue[0].lParam, 5);
    EXPECT_EQ(poster.queue[1].text, nullptr);

    EXPECT_EQ(sink->SentProgressDetails(L"<K>1</K>"), S_OK);
    EXPECT_EQ(doc->LastProgressText(), L"<K>1</K>");
}

}  // namespace
}  // namespace kirva::desktop
