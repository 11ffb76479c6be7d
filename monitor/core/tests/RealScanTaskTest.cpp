// The monitor's scans end to end: the real adaptor, engine, report generator
// and transformer, registered in the test's own registry, scan the example
// site served by the loopback server when the event's time comes; another
// client's engine in a home of its own is left alone; a comparison the
// engine refuses is recorded as a failure.
#ifdef KIRVA_ADAPTOR_LIBRARY
#include "ScanTestSupport.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/ProcessUtils.h"
#include "monitor/core/Schedule.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalServer.h"
#include "testing/HttpTestServer.h"

#include <sys/prctl.h>

#include <filesystem>
#include <thread>

using namespace kirva::monitor;
using namespace kirva::monitor::testing;
using kirva::AnsiToWide;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RealScanTasks : public ScanTest
{
protected:
    RealScanTasks()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Tarnoc", L"desktop");
        kirva::com::SetCallTimeout(std::chrono::seconds(20));
        kirva::com::SetActivationTimeout(std::chrono::seconds(10));
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
        for (const char* library : {KIRVA_ADAPTOR_LIBRARY, KIRVA_REPORTER_LIBRARY, KIRVA_XMLEMITTER_LIBRARY})
            EXPECT_EQ(kirva::com::RegisterInprocServer(library), S_OK) << library;
        m_server.handle("/site/*", [](const kirva::testing::HttpRequest& request) {
            const std::string file = std::string(KIRVA_EXAMPLE_SITE) + request.path.substr(5);
            if (request.path.find("..") != std::string::npos || !fs::is_regular_file(file))
                return kirva::testing::HttpResponse::text(404, "not here");
            const bool image = file.ends_with(".png");
            return kirva::testing::HttpResponse::text(200, ReadAll(file), image ? "image/png" : "text/html");
        });
    }
    ~RealScanTasks() override
    {
        EndTasks();
        if (m_otherClient > 0) {
            ::kill(m_otherClient, SIGKILL);
            ::waitpid(m_otherClient, nullptr, 0);
        }
        if (m_otherEngine > 0) {
            kirva::desktop::cleanup_processes({static_cast<std::uint32_t>(m_otherEngine)}, 3s);
            ::waitpid(m_otherEngine, nullptr, WNOHANG);
        }
        CoUninitialize();
        CKirvaRunTime::StopRuntime();
    }

    // Another client of an engine of its own, in a home of its own; the pid of that engine.
    pid_t StartOtherClient()
    {
        int out = -1;
        {
            const kirva::testing::ScopedEnvironment otherHome("KIRVA_HOME", m_otherHome.path().c_str());
            m_otherClient = kirva::testing::Spawn({KIRVA_OTHER_CLIENT, KIRVA_ENGINE_SERVER, KIRVA_ADAPTOR_LIBRARY}, &out);
        }
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out);
        m_otherEngine = line.empty() ? -1 : std::atoi(line.c_str());
        return m_otherEngine;
    }

    // The status ticks of the window, in real time, until the event's run is over.
    void RunUntilDone(CEventInfo& event, std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            loop.advance(200);
            if (event.lastStart != 0 && ActiveTasks().findTaskIndex(event.id) == -1 && !control.BackgroundPending())
                break;
            if (ActiveTasks().findTaskIndex(event.id) != -1 && !m_monitorEngine)
                m_monitorEngine = kirva::com::LocalServerPid(engine_identity::kClassId);
            std::this_thread::sleep_for(20ms);
        }
        Settle();
    }

    kirva::testing::HttpTestServer m_server;
    kirva::testing::ScratchFolder m_otherHome;
    pid_t m_otherClient = -1;
    pid_t m_otherEngine = -1;
    pid_t m_monitorEngine = 0;
};

TEST_F(RealScanTasks, AScheduledAnalysisLeavesTheSiteMapTheReportsAndOnlyOtherEnginesRunning)
{
    ASSERT_GT(StartOtherClient(), 0);
    ASSERT_TRUE(kirva::desktop::IsOwnLiveProcess(m_otherEngine));

    const std::string reports = home.path() + "/reports/";
    CStartupParms2 settings;
    settings.start_URI = AnsiToWide(m_server.url("/site/index.html"));
    settings.site_map = AnsiToWide(home.path() + "/engine.xkvt");
    settings.num_scanning_threads = 2;
    CXTreeNode* location = settings.extended_settings.findIndexEntry(L"html_reportlocation");
    ASSERT_NE(location, nullptr);
    location->setText(CStdStr(AnsiToWide(reports)));
    CEventInfo& event = AddScan("example", settings);
    event.htmlReports = 1;
    event.reportFolder = reports;
    event.scheduleKind = 1;
    event.scheduleTime = MonitorNow() + 2;
    event.nextRun = event.scheduleTime;
    controller.Start();
    controller.ScheduleNextEvent();
    ASSERT_TRUE(loop.timerArmed(START_NOW_EVENT_ID));

    RunUntilDone(event, 120s);
    ASSERT_EQ(ActiveTasks().findTaskIndex(event.id), -1) << "the run did not end";
    std::string map, statusFile;
    event.GetSiteMapPath(map);
    event.GetStatusFilePath(statusFile);
    EXPECT_GT(fs::file_size(map), 0u) << "the site map is kept";
    EXPECT_TRUE(fs::exists(reports + "summary.html"));
    EXPECT_FALSE(ReadAll(statusFile).empty()) << "the monitor's report";
    // The example site has broken links: a warning.
    EXPECT_EQ(event.lastResult, 1);
    EXPECT_FALSE(Traced(L"Ending the scan engine")) << "the engine ended by itself";
    EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), "Saving Site Map...") != statuses.end());
    EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
    EXPECT_TRUE(LockFree());
    // This scan's engine has gone; the other client's still serves it.
    ASSERT_GT(m_monitorEngine, 0);
    EXPECT_NE(m_monitorEngine, m_otherEngine);
    EXPECT_FALSE(kirva::desktop::IsOwnLiveProcess(m_monitorEngine));
    EXPECT_TRUE(kirva::desktop::IsOwnLiveProcess(m_otherEngine));
}

TEST_F(RealScanTasks, AComparisonTheEngineCannotMakeIsRecordedAsAFailure)
{
    CEventInfo& event = Add(CEventInfo::typeCompareSites, "compare");
    event.site.site = home.path() + "/missing-a.xkvt";
    event.comparisonSite.site = home.path() + "/missing-b.xkvt";
    event.reportFolder = home.path() + "/compare/";
    ASSERT_TRUE(Admit(event));
    RunUntilDone(event, 60s);
    EXPECT_EQ(event.lastResult, 4);
    std::string statusFile;
    event.GetStatusFilePath(statusFile);
    EXPECT_NE(ReadAll(statusFile).find("Reason: Unable to generate the comparison report."), std::string::npos);
    EXPECT_EQ(ActiveTasks().getScanTaskID(), -1);
    EXPECT_TRUE(LockFree());
}

}  // namespace
#endif
