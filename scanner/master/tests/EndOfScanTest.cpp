// The end of a scan: the processing without the database (recount, folder
// tree, report nodes and their events), workers that crash or hang, and the
// controller's diagnostic run-time events.
#include "ScanFixture.h"

#include "platform/kernel/Clock.h"
#include "scanner/master/MasterControler.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/ProgressDetails.h"

#include <filesystem>
#include <functional>
#include <thread>

using namespace master_tests;
using kirva::testing::LogCapture;

namespace {

constexpr const wchar_t* kCompleted = L"Scan completed normally.";
constexpr const wchar_t* kSeriousProblem = L"Serious problem encountered. Scan terminated before completion.";

std::string Links(const std::vector<std::string>& targets)
{
    std::string body = "<html><body>";
    for (const std::string& target : targets)
        body += "<a href=\"" + target + "\">" + target + "</a>\n";
    return body + "</body></html>";
}

Event Progress(const wchar_t* text, LONG first, LONG second)
{
    return {28, ProgressDetails::MakeProgressDetailsXml(text, first, second)};
}

// Polls until the condition holds or about five seconds have passed.
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

bool IsAllDigits(const std::wstring& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace

class EndOfScan : public ScanFixture
{
protected:
    // The pages of a local site: name and text.
    void MakeSite(const std::vector<std::pair<std::string, std::string>>& pages)
    {
        std::filesystem::create_directory(m_home.path() + "/site");
        for (const auto& [name, text] : pages)
            WriteFile("site/" + name, text);
    }
    std::string Page(const std::string& name) const { return FileUrl("site/" + name); }
    std::unique_ptr<CUri> Uri(const std::string& name) const
    {
        return createURIObject(kirva::AnsiToWide(Page(name)), L"", true, true, 0);
    }
    // The events from the first one of that id and text on.
    std::vector<Event> EventsFrom(const Event& first)
    {
        const std::vector<Event> all = Events();
        const auto at = std::find(all.begin(), all.end(), first);
        return {at, all.end()};
    }
};

TEST_F(EndOfScan, WithoutTheDatabaseTheSiteMapGetsTheRecountTheTreeAndTheReportNodes)
{
    MakeSite({{"index.html", Links({"a.html", "b.html#sec", "img.gif", "missing.html"})},
          {"a.html", Links({"index.html", "b.html"})},
          {"b.html", "<html><body><a name=\"other\">b</a></body></html>"},
          {"img.gif", "GIF89a"}});
    ASSERT_TRUE(m_engine->start(1, Settings(Page("index.html"))));
    ASSERT_EQ(Final(), (Event{7, kCompleted}));

    // The events of the processing, one per percentage of the records, before the final one.
    const std::vector<Event> expected = {{27, L"Preparing for post-process"},
                                         {27, L"Post processing ..."},
                                         Progress(L"Post processing ...", 0, 0),
                                         Progress(L"Post process is 20% complete.", 0, 20),
                                         Progress(L"Post process is 40% complete.", 0, 40),
                                         Progress(L"Post process is 60% complete.", 0, 60),
                                         Progress(L"Post process is 80% complete.", 0, 80),
                                         Progress(L"Post process is 100% complete.", 0, 100),
                                         Progress(L"Saving site properties...", 1, 0),
                                         Progress(L"Saving directories ...", 0, 35),
                                         Progress(L"Saving index ...", 0, 60),
                                         Progress(L"Saving index ...", 0, 100),
                                         {7, kCompleted}};
    EXPECT_EQ(EventsFrom(expected.front()), expected);

    // The counts are rebuilt from the records; the final status is kept with them.
    SiteProperties saved;
    ASSERT_TRUE(Store().loadSiteProperties(saved));
    EXPECT_EQ(saved.scan_status, 7);
    EXPECT_EQ(saved.status_string, kCompleted);
    EXPECT_EQ(saved.internal_links, 5u);
    EXPECT_EQ(saved.broken_internal, 1u);
    EXPECT_EQ(saved.broken_links, 1u);
    EXPECT_EQ(saved.broken_anchors, 1u);  // counted during the scan, kept
    const LONG html = Field(Page("index.html"), L"kind");
    const LONG gif = Field(Page("img.gif"), L"kind");
    ASSERT_NE(html, gif);
    EXPECT_EQ(saved.kind_counters[static_cast<std::size_t>(gif)], 1u);
    ULONG pages = 0;
    for (const char* name : {"index.html", "a.html", "b.html", "missing.html"})
        pages += Field(Page(name), L"kind") == html;
    EXPECT_EQ(saved.kind_counters[static_cast<std::size_t>(html)], pages);
    EXPECT_EQ(Site().internal_links, 5u);  // the controller reloaded them

    // The folder tree holds the fetched pages inside the site, not the broken one.
    ASSERT_TRUE(Store().loadVirtualHierarchy());
    EXPECT_TRUE(Store().getVirtualHierarchy().exists(L"", Uri("a.html").get()));
    EXPECT_TRUE(Store().getVirtualHierarchy().exists(L"", Uri("img.gif").get()));
    EXPECT_FALSE(Store().getVirtualHierarchy().exists(L"", Uri("missing.html").get()));

    // Every outbound row in the file names its target by id: no cached copy
    // was written back over the resolved records.
    Store().beginEnumeration();
    int rows = 0;
    for (CDataCaddy record; Store().enumNext(record);) {
        CXTreeNode* list = nullptr;
        if (!record.getTree().findFirstElement(L"outbound_links", list))
            continue;
        for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling(), ++rows)
            EXPECT_TRUE(IsAllDigits(row->firstChild()->text())) << kirva::WideToUtf8(row->firstChild()->text());
    }
    EXPECT_GE(rows, 6);

    // The report nodes: the map's in order as rn(n), then the problem lists'
    // as prn(list~n) with n running on across the lists.
    vt_reports::CVantrelReports* reports = Store().getReports();
    ASSERT_NE(reports, nullptr);
    std::vector<std::pair<CStdStr, CDynBinBuffer>> nodes;
    reports->forEachNode([&](const vt_reports::ReportNode& node) {
        nodes.emplace_back(kirva::fmt::Wide(L"rn(%d)", static_cast<int>(nodes.size() + 1)), CDynBinBuffer(1024));
        node.add_to_buffer(nodes.back().second);
    });
    EXPECT_EQ(nodes.size(), 5u);
    int n = 0;
    std::vector<int> lists;
    for (std::size_t list = 0; list < vt_reports::CVantrelReports::kProblemLists; ++list)
        for (const vt_reports::ReportNode& node : reports->problemNodes(list)) {
            nodes.emplace_back(kirva::fmt::Wide(L"prn(%d~%d)", static_cast<int>(list), ++n), CDynBinBuffer(1024));
            node.add_to_buffer(nodes.back().second);
            lists.push_back(static_cast<int>(list));
        }
    EXPECT_NE(std::find(lists.begin(), lists.end(), 1), lists.end());  // the page with the broken link
    EXPECT_NE(std::find(lists.begin(), lists.end(), 3), lists.end());  // the missing anchor
    for (auto& [name, bytes] : nodes) {
        CDynBinBuffer stored;
        ASSERT_TRUE(Store().readEntry(name, stored)) << kirva::WideToUtf8(name);
        EXPECT_EQ(std::vector<BYTE>(stored.data(), stored.data() + stored.size()),
                  std::vector<BYTE>(bytes.data(), bytes.data() + bytes.size()))
            << kirva::WideToUtf8(name);
    }
    CDynBinBuffer none;
    EXPECT_FALSE(Store().readEntry(L"rn(6)", none));
    // Inbound links: a.html is linked from the start page, b.html from both pages.
    EXPECT_EQ(reports->findNode(Uri("a.html")->key())->column(vt_reports::kColLinksIn), L"1");
    EXPECT_EQ(reports->findNode(Uri("b.html")->key())->column(vt_reports::kColLinksIn), L"2");
}

TEST_F(EndOfScan, TheWalksProgressIsSentOnceAPercentageInOrderUpToTheTotal)
{
    // More records than percentages: 250 pages and their index.
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> pages;
    for (int i = 0; i < 250; ++i) {
        names.push_back("p" + std::to_string(i) + ".html");
        pages.emplace_back(names.back(), "<html><body>page</body></html>");
    }
    pages.emplace_back("index.html", Links(names));
    MakeSite(pages);
    ASSERT_TRUE(m_engine->start(1, Settings(Page("index.html"))));
    ASSERT_EQ(Final(), (Event{7, kCompleted}));

    // Each percentage the records reach, rounded as the walk rounds it, once
    // and in order, the last one the total.
    const DWORD total = Store().count();
    ASSERT_EQ(total, 251u);
    std::vector<Event> expected = {Progress(L"Post processing ...", 0, 0)};
    LONG last = -1;
    for (DWORD n = 1; n <= total; ++n) {
        const LONG percent = static_cast<LONG>((200 * n + total) / (2 * total));
        if (percent != last)
            expected.push_back(Progress(kirva::fmt::Wide(L"Post process is %d%% complete.", percent).c_str(), 0, percent));
        last = percent;
    }
    EXPECT_EQ(expected.back(), Progress(L"Post process is 100% complete.", 0, 100));
    EXPECT_LT(expected.size(), total);
    expected.push_back(Progress(L"Saving site properties...", 1, 0));
    const std::vector<Event> from = EventsFrom(expected.front());
    ASSERT_GE(from.size(), expected.size());
    EXPECT_EQ(std::vector<Event>(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// Scans on a controller of the test's own, whose events arrive on the
// engine's threads as they happen, so a test can make a worker fail or
// block at the start of a fetch (event 25 "3,<url>,<thread>").
class EndOfScanWorkers : public EndOfScan
{
protected:
    using Hook = std::function<void(const std::wstring& url)>;

    void TearDown() override
    {
        Release();
        if (m_controller)
            m_controller->stop(INFINITE);
        // A worker left behind ends once released; it may still report.
        for (int i = 0; i < 200 && m_blocked > 0; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        m_controller.reset();
        kirva::kernel::SetProcessClock(nullptr);
        EndOfScan::TearDown();
    }

    void Start(int threads, const std::string& first, Hook hook)
    {
        m_hook = std::move(hook);
        m_controller = std::make_unique<CMasterControler>();
        m_controller->dontUseDB();
        m_controller->setCallback(&EndOfScanWorkers::OnWorkerEvent, this);
        m_pStore = m_controller->getDataStore();
        CStartupParms2 settings = Settings(Page(first), threads);
        ASSERT_TRUE(Store().open(settings.site_map));
        Store().storeStartupParameters(settings);
        ASSERT_TRUE(m_controller->start(1, Store().getStartupParameters()));
    }

    static void OnWorkerEvent(int id, const CStdStr& text, void* self)
    {
        auto& fixture = *static_cast<EndOfScanWorkers*>(self);
        if (id == 25 && text.compare(0, 2, L"3,") == 0 && fixture.m_hook) {
            const std::wstring url = text.substr(2, text.rfind(L',') - 2);
            fixture.m_hook(url);
        }
        OnEvent(id, text, self);
    }

    // Blocks the calling worker until Release (at most a minute).
    void Block()
    {
        std::unique_lock lock(m_blockLock);
        ++m_blocked;
        m_unblocked.wait_for(lock, 60s, [this] { return m_released; });
        --m_blocked;
    }
    void Release()
    {
        std::lock_guard lock(m_blockLock);
        m_released = true;
        m_unblocked.notify_all();
    }
    bool WaitUntilBlocked()
    {
        return Eventually([this] { return m_blocked > 0; });
    }
    bool WaitUntilStored(const std::string& name)
    {
        return WaitFor([this, url = kirva::AnsiToWide(Page(name))](const Event& e) {
            return e.id == 25 && e.text.compare(0, 3 + url.size(), L"16," + url) == 0;
        });
    }
    bool Ends(const std::string& name, const std::wstring& url) const
    {
        return url.size() >= name.size() && kirva::WideToUtf8(url.substr(url.size() - name.size())) == name;
    }

    // From now on, ticks from this one on; it stays the process clock until
    // the controller is gone.
    kirva::kernel::ManualClock& UseManualClock()
    {
        m_clock = std::make_unique<kirva::kernel::ManualClock>(kirva::kernel::SystemClock().EpochMs(), GetTickCount64());
        kirva::kernel::SetProcessClock(m_clock.get());
        return *m_clock;
    }

    std::unique_ptr<kirva::kernel::ManualClock> m_clock;
    std::unique_ptr<CMasterControler> m_controller;
    Hook m_hook;
    std::mutex m_blockLock;
    std::condition_variable m_unblocked;
    std::atomic<int> m_blocked{0};
    bool m_released = false;
};

TEST_F(EndOfScanWorkers, ACrashedWorkerIsRemovedAndTheOthersGoOn)
{
    MakeSite({{"index.html", Links({"a.html", "c.html", "b.html"})},
          {"a.html", Links({"a2.html"})},
          {"a2.html", Links({"a3.html"})},
          {"a3.html", "<html><body>a3</body></html>"},
          {"b.html", "<html><body>b</body></html>"},
          {"c.html", "<html><body>c</body></html>"}});
    LogCapture log;
    Start(3, "index.html", [this](const std::wstring& url) {
        if (Ends("c.html", url))
            throw std::runtime_error("fetch failed");
        if (Ends("b.html", url))
            std::this_thread::sleep_for(300ms);  // still busy when c.html fails
    });
    ASSERT_EQ(Final(), (Event{7, kCompleted}));
    EXPECT_TRUE(log.containsError(L"Workflow thread encountered serious problems while processing:\n" +
                                  kirva::AnsiToWide(Page("c.html")) + L".\nAbandoning thread "));
    EXPECT_FALSE(log.containsError(L"they ALL crashed"));
    for (const char* name : {"a3.html", "b.html"})
        EXPECT_EQ(Field(Page(name), L"status"), 1) << name;
    // The crashed worker's page was never stored by the crawl: only the walk
    // for orphan files after it finds the file.
    EXPECT_EQ(Field(Page("c.html"), L"is_orphan"), 1);
}

TEST_F(EndOfScanWorkers, WhenEveryWorkerCrashedTheScanFailsAfterItsPostProcessing)
{
    MakeSite({{"index.html", Links({"a.html"})}});
    LogCapture log;
    Start(1, "index.html", [](const std::wstring&) { throw std::runtime_error("fetch failed"); });
    ASSERT_EQ(Final(), (Event{8, kSeriousProblem}));
    EXPECT_TRUE(log.containsError(L"No more workflows to work with, they ALL crashed!!!%$@#^%$#"));
    EXPECT_FALSE(EventsFrom({27, L"Preparing for post-process"}).empty());
    SiteProperties saved;
    ASSERT_TRUE(Store().loadSiteProperties(saved));
    EXPECT_EQ(saved.scan_status, 8);
    EXPECT_EQ(saved.status_string, kSeriousProblem);
}

TEST_F(EndOfScanWorkers, AWorkerHungForTenMinutesIsRemovedAndItsLinkFetchedAgain)
{
    // Ten minutes pass on the process clock, not in the test.
    kirva::kernel::ManualClock& clock = UseManualClock();
    MakeSite({{"index.html", Links({"hang.html", "a.html"})},
          {"a.html", Links({"hang.html"})},
          {"hang.html", "<html><body>late</body></html>"}});
    std::atomic<int> hangFetches{0};
    LogCapture log;
    Start(2, "index.html", [&](const std::wstring& url) {
        if (Ends("hang.html", url) && ++hangFetches == 1)
            Block();
    });
    ASSERT_TRUE(WaitUntilBlocked());
    ASSERT_TRUE(WaitUntilStored("a.html"));
    EXPECT_EQ(m_controller->getState(), CMasterControler::kRunning);
    // Eleven minutes pass (a parsing thread announces its steps by moving its
    // tick on), again until the master is in its long wait on the busy worker.
    for (int i = 0; i < 10 && !WaitFor([](const Event& e) { return e.id == 7; }, 1s); ++i)
        clock.Advance(660000);

    // The other worker fetches the link that was held back for the hung one.
    ASSERT_EQ(Final(), (Event{7, kCompleted}));
    EXPECT_EQ(hangFetches.load(), 2);
    EXPECT_EQ(Field(Page("hang.html"), L"status"), 1);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"MasterThread timed out, dumping locked critical sections"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Dumping state of all Workflow threads:\nID:     "));
    EXPECT_TRUE(log.containsError(L"did not end; it is left to end on its own."));
    EXPECT_EQ(m_blocked.load(), 1);  // abandoned, never ended from outside
}

TEST_F(EndOfScanWorkers, WhenEveryWorkerHungTheScanFailsAfterTenMinutes)
{
    kirva::kernel::ManualClock& clock = UseManualClock();
    MakeSite({{"index.html", Links({"a.html"})}});
    LogCapture log;
    Start(1, "index.html", [this](const std::wstring&) { Block(); });
    ASSERT_TRUE(WaitUntilBlocked());
    for (int i = 0; i < 10 && !WaitFor([](const Event& e) { return e.id == 8; }, 1s); ++i)
        clock.Advance(660000);
    EXPECT_EQ(Final(), (Event{8, L"The Scanner stopped processing for 600 seconds.  Scan terminated."}));
    EXPECT_TRUE(log.containsError(L"timed out on WaitForMultipleObjects AND failed to recover hung thread(s)."));
    EXPECT_EQ(m_blocked.load(), 1);
}

TEST_F(EndOfScanWorkers, TheDiagnosticEventsWriteTheirRecordsAndSimulatedHungThreadsFailTheScan)
{
    CKirvaRunTime::SetMonitorTimings(10, 5000);
    ASSERT_TRUE(CKirvaRunTime::MonitorRunning());
    MakeSite({{"index.html", Links({"slow.html", "a.html"})}, {"a.html", "<html><body>a</body></html>"},
          {"slow.html", "<html><body>slow</body></html>"}});
    Start(2, "index.html", [this](const std::wstring& url) {
        if (Ends("slow.html", url))
            Block();
    });
    ASSERT_TRUE(WaitUntilBlocked());
    ASSERT_TRUE(WaitUntilStored("a.html"));
    const auto raise = [](const std::string& name) {
        CRegistry runtime(CKirvaRunTime::RuntimeKey().c_str());
        ASSERT_TRUE(runtime.Open());
        ASSERT_TRUE(runtime.setString(L"QCRUpdateNotification", kirva::AnsiToWide("QCRCE~" + name + "~")));
    };
    struct Case
    {
        const char* event;
        int level;
        std::vector<std::wstring> texts;  // each in one record
    };
    const Case cases[] = {
        {"Threads State", kirva::log::WARNING,
         {L"Dumping state of all Workflow threads:\nID:     ", L"Status: ", L"\n\nDumping state of MasterController "
          L"events:\nWaiting for all (false)\nTimeout (",
          L"Event 0 (Exit) is not signaled\nEvent 1 (Pause) is not signaled\nEvent 2 (Resume) is not signaled\n"
          L"Event 3 (Out of memory) is not signaled\nWorkflow 4 is not signaled\nWorkflow 0 is ",
          L"Application state dump:\nApplication state:\n"}},
        {"Locked Critical Sections", kirva::log::WARNING, {L"Dumping state of all locked critical sections:\n"}},
        {"Memory Usage", kirva::log::TRACE, {L"Caddies use "}},
        {"Sizeof DataCaddy ResourceBuffers", kirva::log::WARNING, {L"Total Capacity: "}},
        {"Performance", kirva::log::WARNING, {L"\nThread --Calls --Time(s) Time/call    -- "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        LogCapture log;
        raise(c.event);
        for (const std::wstring& text : c.texts)
            EXPECT_TRUE(Eventually([&] { return log.contains(c.level, text); })) << kirva::WideToUtf8(text);
    }

    const CStdStr hung = L"The Scanner stopped processing for 900 seconds.  Scan terminated.";
    raise("Simulate hung threads");
    ASSERT_EQ(Final(), (Event{8, hung}));
    EXPECT_FALSE(EventsFrom({27, L"Preparing for post-process"}).empty());
    SiteProperties saved;
    ASSERT_TRUE(Store().loadSiteProperties(saved));
    EXPECT_EQ(saved.scan_status, 8);
    EXPECT_EQ(saved.status_string, hung.substr(0, 63));  // what the stored form keeps
    EXPECT_EQ(m_blocked.load(), 1);

    // The workers are gone with the scan.
    LogCapture log;
    raise("Threads State");
    EXPECT_TRUE(Eventually([&] {
        return log.contains(kirva::log::WARNING, L"Dumping state of all Workflow threads:\nNo workflow left alive!\n\n"
                                                 L"Dumping state of MasterController events:\n");
    }));
}
