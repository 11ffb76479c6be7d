// The monitor's site analyses and comparisons over a test adaptor registered
// under the adaptor's class id: what the adaptor is asked, the progress, the
// completion and its texts, the site map, the scanner and the scan lock given
// back, the engine a scan started ended and no other, and the scan settings
// edited in a test sheet registered under the editor's class id.
#include "ScanTestSupport.h"

#include "adaptor/AdaptorInterfaces.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "common/xtree/XTree.h"
#include "desktop/ProcessUtils.h"
#include "monitor/core/CompareTask.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Registration.h"
#include "testing/AdaptorStubs.h"
#include "xparam/XprmInterfaces.h"

#include <filesystem>

using namespace kirva::monitor;
using namespace kirva::monitor::testing;
using kirva::AnsiToWide;
using kirva::com::ComObject;
using kirva::com::ComPtr;
namespace fs = std::filesystem;

namespace {

// What the next test adaptor does, and what it was asked.
struct Script
{
    HRESULT subscribe = S_OK;
    HRESULT start = S_OK;
    HRESULT compare = S_OK;
    bool refuseEvents = false;
    bool completeOnStart = true;
    int reportState = 0;
    std::string engine;  // started by each adaptor made ("": none)
    std::vector<pid_t> engines;
    LONG window = -1;
    std::vector<INT> subscribed;
    std::vector<std::wstring> started;
    std::vector<std::wstring> reports;
    std::vector<std::vector<std::wstring>> comparisons;
    std::vector<std::pair<LONG, LONG>> cancelled;
    int stopped = 0;
    int live = 0;
};
Script g_script;

class TestAdaptor;
TestAdaptor* g_live = nullptr;

class TestAdaptor final : public ComObject<kirva::testing::ScannerStub, kirva::testing::SiteManagerStub, IConnectionPointContainer>
{
public:
    TestAdaptor()
    {
        g_live = this;
        ++g_script.live;
        if (!g_script.engine.empty()) {
            int out = -1;
            const pid_t pid = kirva::testing::Spawn({g_script.engine}, &out);
            char ready[6];
            if (pid > 0 && ::read(out, ready, sizeof ready) == 6)
                g_script.engines.push_back(pid);
            ::close(out);
        }
    }
    ~TestAdaptor() override
    {
        g_live = nullptr;
        --g_script.live;
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (g_script.refuseEvents && riid == IConnectionPointContainer::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, object);
    }
    HRESULT SetSubscribeList(LONG window, LONG count, const std::vector<INT>& ids) override
    {
        g_script.window = window;
        g_script.subscribed = ids;
        return count == static_cast<LONG>(ids.size()) ? g_script.subscribe : E_INVALIDARG;
    }
    HRESULT CancelSubscription(LONG window, LONG id) override
    {
        g_script.cancelled.emplace_back(window, id);
        return S_OK;
    }
    HRESULT StartScan(const BSTR& startup) override
    {
        g_script.started.push_back(startup);
        if (SUCCEEDED(g_script.start) && g_script.completeOnStart)
            Fire(adaptor_identity::kScanEnded, L"Site expansion complete");
        return g_script.start;
    }
    HRESULT StopScan() override
    {
        ++g_script.stopped;
        return S_OK;
    }
    HRESULT GenerateTarnocScanReport(const BSTR& fileName, INT* state) override
    {
        g_script.reports.push_back(fileName);
        std::ofstream(kirva::WideToAnsi(fileName), std::ios::binary) << "Scan report\r\n\tBroken links: 2\r\n";
        *state = g_script.reportState;
        return S_OK;
    }
    HRESULT DoSiteComparison(const BSTR& a, const BSTR& b, const BSTR& templates, const BSTR& output,
                             const BSTR& home) override
    {
        g_script.comparisons.push_back({a, b, templates, output, home});
        return g_script.compare;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        return kirva::com::FindConnectionPointIn({&m_events}, iid, point);
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return kirva::com::EnumConnectionPointsOf({&m_events}, points);
    }
    void Fire(INT message, const BSTR& text)
    {
        for (auto& sink : m_events.sinks<ISubscriber2>())
            sink->SentSubscriberEvent(0, message, text, 0);
    }
    void Progress(const BSTR& text)
    {
        for (auto& sink : m_events.sinks<ISubscriber2>())
            sink->SentProgressDetails(text);
    }

private:
    kirva::com::ConnectionPoint m_events{*this, ISubscriber2::iid};
};

class ScanTasks : public ScanTest
{
protected:
    ScanTasks()
    {
        g_script = Script{};
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Tarnoc", L"desktop");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Register();
        // The engine serving now: the last one a test adaptor started, or
        // the one of another client.
        control.engineProcess = [this] {
            return !g_script.engines.empty() ? g_script.engines.back() : otherEngine > 0 ? otherEngine : -1;
        };
        control.engineExitWait = std::chrono::milliseconds(50);
        control.engineGrace = std::chrono::milliseconds(2000);
    }
    ~ScanTasks() override
    {
        EndTasks();
        Revoke();
        for (pid_t engine : g_script.engines)
            children.push_back(engine);
        if (otherEngine > 0)
            children.push_back(otherEngine);
        CoUninitialize();
        CKirvaRunTime::StopRuntime();
    }
    void Register()
    {
        ComPtr<IClassFactory> factory(new kirva::com::ClassFactory<TestAdaptor>());
        ASSERT_EQ(CoRegisterClassObject(adaptor_identity::kClassId, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void Revoke()
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
        m_cookie = 0;
    }
    // The stand-in engine under the engine's file name of this build.
    std::string EngineProgram()
    {
        const std::string path = home.path() + "/bin/" + BuildProgramName("KIRVAScanTask_vt.exe");
        if (!fs::exists(path)) {
            fs::create_directories(home.path() + "/bin");
            fs::copy_file(KIRVA_ENGINE_STUB, path);
        }
        return path;
    }
    CStartupParms2 Settings(const std::string& site, const std::string& map)
    {
        CStartupParms2 settings;
        settings.start_URI = AnsiToWide(site);
        settings.site_map = AnsiToWide(map);
        return settings;
    }
    // A site analysis whose scan left `map` with `bytes`.
    CEventInfo& ScanWithMap(const std::string& name, const std::string& bytes, std::string& map)
    {
        map = home.path() + "/engine-" + name + ".xkvt";
        std::ofstream(map, std::ios::binary) << bytes;
        CStartupParms2 settings = Settings("http://127.0.0.1:1/" + name + "/", map);
        return AddScan(name, settings);
    }
    std::string SiteMapOf(const CEventInfo& event)
    {
        std::string path;
        event.GetSiteMapPath(path);
        return path;
    }
    std::string StatusOf(const CEventInfo& event)
    {
        std::string path;
        event.GetStatusFilePath(path);
        return ReadAll(path);
    }
    bool Warned(const std::wstring& text) const { return log.contains(kirva::log::WARNING, text); }
    // Nothing of the run is left: the adaptor object, the scan-task id, the
    // scan lock, the task.
    void ExpectAllGivenBack()
    {
        EXPECT_EQ(g_script.live, 0);
        EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
        EXPECT_TRUE(LockFree());
        reapTasks();
        EXPECT_EQ(ActiveTasks().GetSize(), 0);
    }

    DWORD m_cookie = 0;
    pid_t otherEngine = -1;
};

TEST_F(ScanTasks, TheScanStartsWithTheEventIdAndSubscribesTheWindowToCompletionAndProgress)
{
    g_script.completeOnStart = false;
    std::string map;
    CEventInfo& event = ScanWithMap("start", "map", map);
    event.lastResult = 0;
    ASSERT_TRUE(Admit(event));
    EXPECT_EQ(ActiveTasks().getScanTaskID(), static_cast<int>(event.id));
    EXPECT_EQ(g_script.window, control.windowHandle);
    EXPECT_EQ(g_script.subscribed, (std::vector<INT>{9, 8}));
    ASSERT_EQ(g_script.started.size(), 1u);
    CStartupParms2 sent;
    sent.readText(g_script.started[0]);
    EXPECT_EQ(sent.task_id, static_cast<LONG>(event.id));
    EXPECT_EQ(sent.start_URI, L"http://127.0.0.1:1/start/");
    // Running: the last result says so until the scan's end records the real one.
    EXPECT_EQ(event.lastResult, 7);
    EXPECT_EQ(event.previousResult, 0);
    EXPECT_TRUE(ActiveTasks().GetAt(0)->IsRunning());
    EXPECT_TRUE(Traced(L"*** Scan website task ***\n"));
    EXPECT_TRUE(Traced(L"CExternalTask() - scan started."));
}

TEST_F(ScanTasks, ProgressDocumentsShowTheirCountsOnlyForKindOne)
{
    g_script.completeOnStart = false;
    std::string map;
    CEventInfo& event = ScanWithMap("progress", "map", map);
    ASSERT_TRUE(Admit(event));
    ASSERT_NE(g_live, nullptr);
    struct Case
    {
        const wchar_t* document;
        const char* status;  // null: unchanged
    };
    const Case cases[] = {
        {L"<P><K>1</K><D>12</D><T>30</T><L>2</L><B>0</B></P>", "Scanning Done: 12 To Do: 30 Level: 2"},
        {L"<p><k>1</k><d>3</d><t>4</t><l>5</l></p>", "Scanning Done: 3 To Do: 4 Level: 5"},
        {L"<P><K>2</K><I>7</I><U>http://x/</U><S>Reading</S></P>", nullptr},
        {L"no document at all", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToAnsi(c.document));
        controller.statusLine = "before";
        log.clear();
        g_live->Progress(c.document);
        EXPECT_EQ(controller.statusLine, c.status ? c.status : "before");
        std::string lowered = kirva::WideToAnsi(c.document);
        for (char& ch : lowered)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Traces(0x40000000), std::vector<std::wstring>{AnsiToWide(lowered)});
    }
}

TEST_F(ScanTasks, TheCompletionWritesTheReportsSavesTheMapAndGivesTheScannerBack)
{
    struct Case
    {
        const char* name;
        int htmlReports;
        int state;
        int result;
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, {"Generating Tarnoc Report...", "Saving Site Map..."}},
        {"with HTML", 1, 104, 1, {"Generating HTML Report...", "Generating Tarnoc Report...", "Saving Site Map..."}},
        {"failed", 0, 100, 4, {"Generating Tarnoc Report...", "Saving Site Map..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        g_script.engine = EngineProgram();
        g_script.reportState = c.state;
        statuses.clear();
        std::string map;
        CEventInfo& event = ScanWithMap(c.name, std::string("map of ") + c.name, map);
        event.htmlReports = c.htmlReports;
        event.reportFolder = home.path() + "/reports/";
        ASSERT_TRUE(Admit(event));
        Settle();
        EXPECT_EQ(statuses, c.statuses);
        std::string statusFile;
        event.GetStatusFilePath(statusFile);
        EXPECT_EQ(g_script.reports, std::vector<std::wstring>{AnsiToWide(statusFile)});
        EXPECT_EQ(event.lastResult, c.result);
        const std::string saved = SiteMapOf(event);
        EXPECT_EQ(saved, EventsFolder() + "~t" + [&] {
                      char hex[16];
                      std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(event.id));
                      return std::string(hex);
                  }() + ".xkvt");
        EXPECT_EQ(ReadAll(saved), std::string("map of ") + c.name);
        // Given back: the subscription, the adaptor object, its engine, the
        // scan-task id and the scan lock.
        EXPECT_EQ(g_script.cancelled, (std::vector<std::pair<LONG, LONG>>{{control.windowHandle, 9}}));
        EXPECT_EQ(g_script.live, 0);
        ASSERT_EQ(g_script.engines.size(), 1u);
        EXPECT_FALSE(kirva::desktop::IsOwnLiveProcess(g_script.engines[0]));
        EXPECT_EQ(g_script.stopped, 0) << "a scan that reported its end is not stopped";
        EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
        EXPECT_TRUE(LockFree());
        EXPECT_EQ(event.unsubscribed, 1);
        reapTasks();
        EXPECT_EQ(ActiveTasks().findTaskIndex(event.id), -1);
        children.push_back(g_script.engines[0]);
        g_script.engines.clear();
    }
}

TEST_F(ScanTasks, ACompletionWithoutAScanTaskDoesNothing)
{
    loop.post(TARNOC_MSG_SITE_EXPANSION_COMPLETE, 0, 0);
    Settle();
    EXPECT_TRUE(g_script.reports.empty());
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(Traced(L"CTarnocDialog::OnSiteExpansionComplete()"));
    EXPECT_FALSE(Traced(L"SetTimer( UPDATE_STATUS_EVENT_ID)"));

    // A scan-task id whose task has gone only restarts the status timer.
    ActiveTasks().setScanTaskID(77);
    loop.killTimer(UPDATE_STATUS_EVENT_ID);
    loop.post(TARNOC_MSG_SITE_EXPANSION_COMPLETE, 0, 0);
    Settle();
    EXPECT_TRUE(g_script.reports.empty());
    EXPECT_EQ(loop.timerPeriod(UPDATE_STATUS_EVENT_ID), 200);
    ActiveTasks().setScanTaskID(-1);
}

TEST_F(ScanTasks, AMapSavedOntoItselfCopiesNothingButStillShutsDown)
{
    CEventInfo& event = Add(CEventInfo::typeAnalyzeSite, "self");
    std::string own;
    event.GetSiteMapPath(own);
    std::ofstream(own, std::ios::binary) << "own map";
    CStartupParms2 settings = Settings("http://127.0.0.1:1/self/", own);
    event.site.StoreSettings(settings);
    ASSERT_TRUE(Admit(event));
    Settle();
    EXPECT_EQ(ReadAll(own), "own map");
    EXPECT_FALSE(Traced(L"SaveSiteMapAs unable to save site map: " + AnsiToWide(own)));
    EXPECT_EQ(g_script.live, 0);
    EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
    EXPECT_TRUE(LockFree());
}

TEST_F(ScanTasks, AMapThatCannotBeCopiedIsTracedAndTheResultStands)
{
    g_script.reportState = 0;
    CEventInfo& event = Add(CEventInfo::typeAnalyzeSite, "lost");
    CStartupParms2 settings = Settings("http://127.0.0.1:1/lost/", home.path() + "/no-such.xkvt");
    event.site.StoreSettings(settings);
    ASSERT_TRUE(Admit(event));
    Settle();
    EXPECT_TRUE(Traced(L"SaveSiteMapAs unable to save site map: " + AnsiToWide(SiteMapOf(event))));
    EXPECT_FALSE(fs::exists(SiteMapOf(event)));
    EXPECT_EQ(event.lastResult, 0);
    EXPECT_TRUE(LockFree());
}

TEST_F(ScanTasks, FailedStartsGiveEverythingBack)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::wstring warning;
        int result;
        std::string reason;  // "" : no status file
    };
    const std::vector<Case> cases = {
        {"adaptor not registered", [this] { Revoke(); },
         L"CExternalTask::CExternalTask() - CoCreateInstanceEx(CLSID_RovIvirovi) failed:\n", 4,
         "Unable to create scanner."},
        {"no connection point", [] { g_script.refuseEvents = true; }, L"Failed to advise subscriber.", 7, ""},
        {"subscription refused", [] { g_script.subscribe = E_FAIL; },
         L"CExternalTask::CExternalTask() - SetSubscribeList() failed:\n", 7, ""},
        {"engine busy", [] { g_script.start = E_PENDING; },
         L"CExternalTask::CExternalTask() - StartScan() failed:\n", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        g_script.engine = EngineProgram();
        c.arrange();
        log.clear();
        CStartupParms2 settings = Settings("http://127.0.0.1:1/", home.path() + "/x.xkvt");
        CEventInfo& event = AddScan(c.name, settings);
        ASSERT_TRUE(Admit(event));
        EXPECT_TRUE(Warned(c.warning));
        EXPECT_EQ(event.lastResult, c.result);
        const std::string status = StatusOf(event);
        if (c.reason.empty()) {
            EXPECT_EQ(status, "");
        } else {
            EXPECT_EQ(status.find("Task Status: "), 0u) << status;
            EXPECT_NE(status.find("\r\n\tResult: Failed\r\n\tReason: " + c.reason), std::string::npos) << status;
        }
        Settle();
        for (pid_t engine : g_script.engines) {
            EXPECT_FALSE(kirva::desktop::IsOwnLiveProcess(engine));
            children.push_back(engine);
        }
        g_script.engines.clear();
        ExpectAllGivenBack();
        Revoke();
        Register();
    }
    // A following scan event runs at once.
    g_script = Script{};
    g_script.completeOnStart = false;
    CStartupParms2 settings = Settings("http://127.0.0.1:1/", home.path() + "/x.xkvt");
    EXPECT_TRUE(Admit(AddScan("next", settings)));
}

TEST_F(ScanTasks, AStoppedScanIsStoppedAndOnlyTheEngineItStartedEnds)
{
    // Another client's engine serves before the monitor's adaptor is made.
    int out = -1;
    otherEngine = kirva::testing::Spawn({EngineProgram()}, &out);
    char ready[6];
    ASSERT_EQ(::read(out, ready, sizeof ready), 6);
    ::close(out);

    g_script.completeOnStart = false;
    std::string map;
    CEventInfo& scan = ScanWithMap("stopped", "map", map);
    ASSERT_TRUE(Admit(scan));
    delete ActiveTasks().GetAt(ActiveTasks().findTaskIndex(scan.id));
    Settle();
    // The adaptor cannot tell whether a scan runs: one that has not reported its end is stopped.
    EXPECT_EQ(g_script.stopped, 1);
    EXPECT_EQ(scan.lastResult, 2);
    EXPECT_EQ(g_script.live, 0);
    EXPECT_TRUE(kirva::desktop::IsOwnLiveProcess(otherEngine)) << "not the monitor's engine";
    EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
    EXPECT_TRUE(LockFree());

    // The engine the next adaptor starts is the one that ends.
    g_script.engine = EngineProgram();
    g_script.completeOnStart = true;
    CEventInfo& next = ScanWithMap("next", "map", map);
    ASSERT_TRUE(Admit(next));
    Settle();
    ASSERT_EQ(g_script.engines.size(), 1u);
    EXPECT_FALSE(kirva::desktop::IsOwnLiveProcess(g_script.engines[0]));
    EXPECT_TRUE(kirva::desktop::IsOwnLiveProcess(otherEngine));
}

TEST_F(ScanTasks, ProgressMessagesOfTheFirstAndSecondScan)
{
    g_script.completeOnStart = false;
    std::string map;
    CEventInfo& event = ScanWithMap("links", "map", map);
    ASSERT_TRUE(Admit(event));
    CActiveTask* task = ActiveTasks().GetAt(0);
    task->filesDone = 5;
    task->filesDone2 = 6;
    log.clear();
    // The adaptor leaves the outputs as given.
    for (std::intptr_t lParam : {static_cast<std::intptr_t>(event.id), static_cast<std::intptr_t>(event.id) + 3000,
                                 static_cast<std::intptr_t>(event.id) + 4000})
        loop.post(TARNOC_MSG_CHECKING_NEW_LINK, 0, lParam);
    loop.runUntilIdle();
    EXPECT_EQ(Traces(0x40), (std::vector<std::wstring>{
                                L"CTarnocDialog::OnCheckingNewLink() - Calling RovIvirovi(GetScanInfo)",
                                L"CTarnocDialog::OnCheckingNewLink(): GetScanInfo() returned hr = -2147467263",
                                L"CTarnocDialog::OnCheckingNewLink() - Calling RovIvirovi(GetScanInfo)",
                                L"CTarnocDialog::OnCheckingNewLink(): GetScanInfo() returned hr = -2147467263",
                                L"CTarnocDialog::OnCheckingNewLink() - Calling Second RovIvirovi(GetScanInfo)",
                                L"CTarnocDialog::OnCheckingNewLink(): Second GetScanInfo() returned hr = -2147467263",
                            }));
    EXPECT_EQ(Traces(0x80).size(), 3u);
    EXPECT_EQ(task->filesDone, 5);
    EXPECT_EQ(task->filesDone2, 6);
    event.unsubscribed = 1;
    log.clear();
    loop.post(TARNOC_MSG_CHECKING_NEW_LINK, 0, static_cast<std::intptr_t>(event.id));
    loop.runUntilIdle();
    EXPECT_EQ(Traces(0x40),
              std::vector<std::wstring>{L"CTarnocDialog::OnCheckingNewLink() - fired after subscription was canceled"});
}

// ---- comparisons

class Comparisons : public ScanTasks
{
protected:
    CEventInfo& AddComparison(const std::string& name, const std::string& baseline, const std::string& comparison)
    {
        CEventInfo& event = Add(CEventInfo::typeCompareSites, name);
        event.reportFolder = home.path() + "/compare/";
        event.site.site = baseline;
        event.comparisonSite.site = comparison;
        CStartupParms2 first = Settings(baseline, home.path() + "/engine-baseline.xkvt");
        CStartupParms2 second = Settings(comparison, home.path() + "/engine-comparison.xkvt");
        event.site.StoreSettings(first);
        event.comparisonSite.StoreSettings(second);
        std::ofstream(home.path() + "/engine-baseline.xkvt") << "baseline scan";
        std::ofstream(home.path() + "/engine-comparison.xkvt") << "comparison scan";
        return event;
    }
    std::string TarnocTemp()
    {
        CStdStr path;
        GetTempFolder().makeTempFileName(path, 1, nullptr, L"Tarnoc");
        return kirva::WideToAnsi(path);
    }
};

TEST_F(Comparisons, TwoSiteMapsAreComparedWithoutAScan)
{
    const std::string a = home.path() + "/a.xkvt", b = home.path() + "/b.xkvt";
    CEventInfo& event = AddComparison("maps", a, b);
    fs::create_directories(TarnocTemp());
    std::ofstream(TarnocTemp() + "/keep") << "x";
    ASSERT_TRUE(Admit(event));
    // Written during the construction.
    ASSERT_EQ(g_script.comparisons.size(), 1u);
    const auto& call = g_script.comparisons[0];
    EXPECT_EQ(call[0], AnsiToWide(a));
    EXPECT_EQ(call[1], AnsiToWide(b));
    EXPECT_EQ(call[3], AnsiToWide(home.path() + "/compare/"));
    EXPECT_EQ(call[4], AnsiToWide(home.path() + "/compare/comparison.html"));
    EXPECT_TRUE(g_script.started.empty());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Generating comparison report...", "Done."}));
    EXPECT_EQ(event.lastResult, 1);
    EXPECT_TRUE(fs::exists(TarnocTemp() + "/keep")) << "left as it was";
    Settle();
    EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
    EXPECT_TRUE(LockFree());
}

TEST_F(Comparisons, ScannedSidesAreCopiedComparedAndTheirTemporaryFolderRemoved)
{
    struct Case
    {
        const char* name;
        std::string baseline, comparison;
        std::vector<std::string> scanned;
        std::vector<std::string> statuses;
    };
    const std::string map = home.path() + "/old.xkvt";
    const std::vector<Case> cases = {
        {"two sites", "http://127.0.0.1:1/a/", "http://127.0.0.1:1/b/", {"http://127.0.0.1:1/a/", "http://127.0.0.1:1/b/"},
         {"Scanning Baseline site: http://127.0.0.1:1/a/", "Saving SiteMap...", "Scanning Comparison site: http://127.0.0.1:1/b/",
          "Saving SiteMap...", "Generating comparison report...", "Done."}},
        {"upper-case extension", home.path() + "/a.XKVT", map, {home.path() + "/a.XKVT"},
         {"Scanning Baseline site: " + home.path() + "/a.XKVT", "Saving SiteMap...", "Generating comparison report...",
          "Done."}},
        {"baseline map", map, "http://127.0.0.1:1/b/", {"http://127.0.0.1:1/b/"},
         {"Saving SiteMap...", "Generating comparison report...", "Done."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        statuses.clear();
        CEventInfo& event = AddComparison(c.name, c.baseline, c.comparison);
        ASSERT_TRUE(Admit(event));
        Settle();
        std::vector<std::string> scanned;
        for (const auto& text : g_script.started) {
            CStartupParms2 sent;
            sent.readText(text);
            scanned.push_back(kirva::WideToAnsi(sent.start_URI));
            EXPECT_EQ(sent.task_id, 0) << "a comparison's scans carry no task id";
        }
        EXPECT_EQ(scanned, c.scanned);
        EXPECT_EQ(statuses, c.statuses);
        ASSERT_EQ(g_script.comparisons.size(), 1u);
        const auto& call = g_script.comparisons[0];
        const bool baselineScanned = c.baseline != map;
        const bool comparisonScanned = c.comparison != map;
        EXPECT_EQ(kirva::WideToAnsi(call[0]), baselineScanned ? TarnocTemp() + "/baseline.xkvt" : map);
        EXPECT_EQ(kirva::WideToAnsi(call[1]), comparisonScanned ? TarnocTemp() + "/comparison.xkvt" : map);
        EXPECT_EQ(call[4], AnsiToWide(home.path() + "/compare/comparison.html"));
        EXPECT_FALSE(fs::exists(TarnocTemp()));
        EXPECT_EQ(event.lastResult, 1);
        EXPECT_EQ(g_script.live, 0);
        EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
        EXPECT_TRUE(LockFree());
        reapTasks();
    }
}

TEST_F(Comparisons, FailuresEndTheTaskAndGiveTheLockBack)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string baseline;
        int result;
        std::string reason;
        std::wstring warning;
    };
    const std::string maps = home.path() + "/a.xkvt";
    const std::vector<Case> cases = {
        {"report refused", [] { g_script.compare = E_FAIL; }, maps, 4,
         "Unable to generate the comparison report.", L""},
        {"scanner not registered", [this] { Revoke(); }, "http://127.0.0.1:1/a/", 7,
         "Unable to create scanner.", L"CCompareTask::StartScan() - unable to create scanner. Registration problem?"},
        {"scan refused", [] { g_script.start = E_FAIL; }, "http://127.0.0.1:1/a/", 7,
         "Unable to create scanner.", L"CCompareTask::CCompareTask() - Unable to start scan of baseline site."},
        {"baseline map lost", [this] { fs::remove(home.path() + "/engine-baseline.xkvt"); },
         "http://127.0.0.1:1/a/", 4, "Unable to save Basline site map.", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        log.clear();
        statuses.clear();
        CEventInfo& event = AddComparison(c.name, c.baseline, home.path() + "/b.xkvt");
        c.arrange();
        ASSERT_TRUE(Admit(event));
        Settle();
        EXPECT_EQ(event.lastResult, c.result);
        EXPECT_NE(StatusOf(event).find("\tReason: " + c.reason), std::string::npos) << StatusOf(event);
        if (!c.warning.empty()) {
            EXPECT_TRUE(Warned(c.warning));
        }
        ExpectAllGivenBack();
        Revoke();
        Register();
    }
}

// ---- the scan settings in the sheet

struct Sheet
{
    int flags = -1;
    int preset = -1;
    std::wstring page = L"unset";
    std::wstring received;
    int answer = 1;
    std::wstring newSite = L"http://edited.example/";
};
Sheet g_sheet;

class TestSheet final : public ComObject<kirva::com::NoLateBinding<::IXprm2>>
{
public:
    HRESULT GetXParams(INT, BSTR*, INT*) override { return E_NOTIMPL; }
    HRESULT GetXParams2(INT flags, BSTR* xml, INT* operation, BSTR* page) override
    {
        g_sheet.flags = flags;
        g_sheet.preset = *operation;
        g_sheet.page = *page;
        g_sheet.received = *xml;
        *operation = g_sheet.answer;
        CXTree tree;
        tree.parse(*xml);
        if (CXTreeNode* start = tree.findFirst(L"start_URI"))
            start->setText(g_sheet.newSite);
        CStdStr out;
        tree.getXML(out, false);
        *xml = out;
        return S_OK;
    }
};

TEST_F(ScanTasks, TheSheetEditsTheSiteSettingsOnlyWhenAccepted)
{
    const kirva::com::ClassRegistration registration{xprm_identity::kClassId, xprm_identity::kDescription,
                                                     xprm_identity::kProgId, xprm_identity::kVersionIndependentProgId,
                                                     L"/nonexistent/Xprm.so", false, {}, {}, {}};
    CStartupParms2 settings = Settings("http://original.example/", "");
    EXPECT_FALSE(control.EditStartupParms(settings));
    EXPECT_TRUE(Warned(L"CoCreateInstance failed in EditStartupParms())"));

    ASSERT_EQ(kirva::com::RegisterClassEntries(registration), S_OK);
    ComPtr<IClassFactory> factory(new kirva::com::ClassFactory<TestSheet>());
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(xprm_identity::kClassId, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    struct Case
    {
        int answer;
        bool accepted;
        std::wstring site;
    };
    for (const Case& c : {Case{2, false, L"http://original.example/"}, Case{3, false, L"http://original.example/"},
                          Case{1, true, L"http://edited.example/"}, Case{10, true, L"http://edited.example/"}}) {
        SCOPED_TRACE(c.answer);
        g_sheet = Sheet{};
        g_sheet.answer = c.answer;
        CStartupParms2 edited = Settings("http://original.example/", "");
        EXPECT_EQ(control.EditStartupParms(edited), c.accepted);
        EXPECT_EQ(g_sheet.flags, 7);
        EXPECT_EQ(g_sheet.preset, 2);
        EXPECT_EQ(g_sheet.page, L"");
        EXPECT_EQ(g_sheet.received.find(L"<scan_parameters_dialog>"), 0u) << kirva::WideToAnsi(g_sheet.received);
        EXPECT_NE(g_sheet.received.find(L"<startup_parameters"), std::wstring::npos);
        EXPECT_EQ(edited.start_URI, c.site);
    }
    CoRevokeClassObject(cookie);
}

TEST(ProgramNames, TheWindowsNamesMapToThisBuildsPrograms)
{
    EXPECT_EQ(BuildProgramName("KIRVAVantrel701.exe"), "KIRVAVantrel701");
    EXPECT_EQ(BuildProgramName("KIRVAScanTask_vt.exe"), "KirvaScanTask");
    EXPECT_EQ(BuildProgramName("kirvascantask_vt.EXE"), "KirvaScanTask");
    EXPECT_EQ(BuildProgramName("other.exe"), "other.exe");
    EXPECT_TRUE(EndsWithSiteMapExtension("a.xkvt"));
    EXPECT_FALSE(EndsWithSiteMapExtension("a.XKVT"));
    EXPECT_FALSE(EndsWithSiteMapExtension("xkvt"));
}

}  // namespace
