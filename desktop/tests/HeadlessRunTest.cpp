// The hidden run as a user meets it: the real program, offscreen, with the
// real engine. What it says on standard error, its exit code and what it
// leaves behind, for the runs that cannot scan, two runs at once, an engine
// that dies and a program that is signalled.
#if defined(KIRVA_VANTREL_EXE) && defined(KIRVA_ENGINE_SERVER)
#include "common/db/AdoDatabase.h"
#include "testing/HttpTestServer.h"
#include "DesktopTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct RunResult
{
    int code = -1;
    std::string out, err;
};

class HeadlessRunTest : public testing::RealProgramTest
{
protected:
    void TearDown() override
    {
        // The engine servers the runs started end once their clients went.
        kirva::testing::WaitForChildren(20s);
        testing::DesktopTest::TearDown();
    }
    // Settings that scan `start`, the reports into `reports`.
    static void WriteSettings(const std::string& path, const std::string& start, const std::string& reports)
    {
        std::ifstream in(KIRVA_EXAMPLE_SETTINGS);
        std::stringstream text;
        text << in.rdbuf();
        std::string settings = text.str();
        for (const auto& [mark, value] :
             {std::pair{std::string("@SITE@/index.html"), start}, std::pair{std::string("@OUT@"), reports}})
            for (auto at = settings.find(mark); at != std::string::npos; at = settings.find(mark))
                settings.replace(at, mark.size(), value);
        std::ofstream(path) << settings;
    }
    static void WriteSite(const std::string& folder)
    {
        fs::create_directories(folder);
        std::ofstream(folder + "/index.html") << "<html><body><a href=\"next.html\">n</a> <a href=\"gone.html\">g</a>"
                                                 "</body></html>";
        std::ofstream(folder + "/next.html") << "<html><body><a href=\"index.html\">home</a></body></html>";
    }
    static pid_t Start(std::vector<std::string> arguments, int* err, const std::string& folder = "")
    {
        arguments.insert(arguments.begin(), KIRVA_VANTREL_EXE);
        if (folder.empty())
            return kirva::testing::Spawn(std::move(arguments), nullptr, err);
        // Started in `folder`, for the relative names.
        arguments.insert(arguments.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
        return kirva::testing::Spawn(std::move(arguments), nullptr, err);
    }
    static RunResult Finish(pid_t pid, int err)
    {
        RunResult run;
        run.err = kirva::testing::ReadAll(err);
        run.code = kirva::testing::WaitForExit(pid, 120s);
        return run;
    }
    static RunResult Scan(std::vector<std::string> arguments, const std::string& folder = "")
    {
        int err = -1;
        const pid_t pid = Start(std::move(arguments), &err, folder);
        return Finish(pid, err);
    }
    // The live children of `parent` (the engine server among a program's).
    static std::vector<pid_t> ChildrenOf(pid_t parent)
    {
        std::vector<pid_t> children;
        DIR* proc = ::opendir("/proc");
        for (dirent* entry; proc && (entry = ::readdir(proc));) {
            const pid_t pid = std::atoi(entry->d_name);
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (pid <= 0 || !std::getline(stat, line))
                continue;
            const auto close = line.rfind(')');
            char state = 0;
            int ppid = 0;
            if (close != std::string::npos &&
                std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
                state != 'Z')
                children.push_back(pid);
        }
        if (proc)
            ::closedir(proc);
        return children;
    }
    // Files under `folder` named like a site map.
    static std::vector<std::string> SiteMapsUnder(const std::string& folder)
    {
        std::vector<std::string> maps;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
            if (entry.path().extension() == ".xkvt")
                maps.push_back(entry.path().string());
        return maps;
    }
};

// A site of 400 pages that answer slowly: a scan that is still under way
// when the test acts on it.
struct SlowSite
{
    SlowSite()
    {
        server.handle("/*", [](const kirva::testing::HttpRequest& request) {
            std::string body = "<html><body>";
            int n = 0;
            std::sscanf(request.path.c_str(), "/p%d", &n);
            for (int i = 1; i <= 20; ++i)
                body += "<a href=\"/p" + std::to_string((n * 20 + i) % 400) + ".html\">x</a>";
            auto response = kirva::testing::HttpResponse::text(200, body + "</body></html>");
            response.headerDelay = 100ms;
            return response;
        });
    }
    bool WaitForRequests(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (server.requestCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return server.requestCount() >= count;
    }
    kirva::testing::HttpTestServer server;
};

TEST_F(HeadlessRunTest, RunsThatCannotScanSayWhyAndEndWithTwo)
{
    const std::string site = home + "/site";
    WriteSite(site);
    fs::create_directories(home + "/work");
    std::ofstream(home + "/a-file") << "x";
    struct Case
    {
        const char* name;
        std::string start;       // the settings' start
        std::string settings;    // the /scan: argument ("" : the written settings file)
        std::string siteMap;     // the /savemap: argument
        const char* said;        // on standard error
    };
    const Case cases[] = {
        {"unreachable start", "http://127.0.0.1:1/", "", home + "/u.xkvt", "Unable to connect to server."},
        {"missing start folder", home + "/no-such-folder/index.html", "", home + "/m.xkvt", "does not exist"},
        {"missing settings file", site + "/index.html", home + "/missing.xprm", home + "/s.xkvt",
         "The settings file does not exist"},
        {"site map folder missing", site + "/index.html", "", home + "/no-folder/x.xkvt", "folder does not exist"},
        {"site map under a file", site + "/index.html", "", home + "/a-file/x.xkvt", "folder does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = home + "/case.xprm";
        WriteSettings(settings, c.start, home + "/case-report");
        const std::string given = c.settings.empty() ? settings : c.settings;
        const RunResult run = Scan({"/scan:" + given, "/savemap:" + c.siteMap, "/nodialog", "/tescodes"});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // No settings file made at the missing one's path; no report and no
        // site map anywhere else (the engine's temporary folder among them).
        EXPECT_FALSE(fs::exists(home + "/missing.xprm"));
        EXPECT_FALSE(fs::exists(home + "/case-report/summary.html"));
        for (const auto& map : SiteMapsUnder(home))
            EXPECT_TRUE(map == c.siteMap) << map;
        std::error_code ec;
        fs::remove(c.siteMap, ec);
    }
}

TEST_F(HeadlessRunTest, ARelativeSiteMapStaysInTheCurrentFolder)
{
    const std::string site = home + "/site";
    WriteSite(site);
    fs::create_directories(home + "/work");
    WriteSettings(home + "/work/site.xprm", site + "/index.html", home + "/report");
    const RunResult run = Scan({"/scan:site.xprm", "/savemap:maps/../site.xkvt", "/nodialog", "/tescodes"}, home + "/work");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(home + "/work/site.xkvt"));
    EXPECT_EQ(SiteMapsUnder(home), std::vector<std::string>{home + "/work/site.xkvt"});
    // Standard error is no terminal: the summary line alone.
    std::size_t said = 0;
    for (std::size_t at = run.err.find("KIRVA Vantrel:"); at != std::string::npos; at = run.err.find("KIRVA Vantrel:", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << run.err;
    EXPECT_NE(run.err.find("site map " + home + "/work/site.xkvt"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exit code 0 (the problems report has rows)"), std::string::npos) << run.err;
}

TEST_F(HeadlessRunTest, TwoScansAtOnceBesideAWindowOfTheUserBothFinish)
{
    // Another program of the user holds the instance and scan locks, as a
    // window does for its whole life.
    std::vector<pid_t> holders;
    for (const char* lock : {"KIRVAVantrel7Instance", "KIRVAMasterMonitorMutex"})
        holders.push_back(testing::StartReady({KIRVA_LOCK_HOLDER, lock}));
    for (const pid_t holder : holders)
        ASSERT_GT(holder, 0);
    const std::string sites[] = {home + "/one", home + "/two"};
    pid_t programs[2];
    int errors[2];
    for (int i = 0; i < 2; ++i) {
        WriteSite(sites[i]);
        WriteSettings(sites[i] + ".xprm", sites[i] + "/index.html", sites[i] + "-report");
        programs[i] = Start({"/scan:" + sites[i] + ".xprm", "/savemap:" + sites[i] + ".xkvt", "/nodialog", "/tescodes"},
                            &errors[i]);
    }
    // The user's one engine scans one site at a time: the second run waits
    // its turn, and both scan.
    for (int i = 0; i < 2; ++i) {
        const RunResult run = Finish(programs[i], errors[i]);
        EXPECT_EQ(run.code, 0) << sites[i] << ": " << run.err;
        EXPECT_TRUE(fs::exists(sites[i] + ".xkvt"));
        EXPECT_TRUE(fs::exists(sites[i] + "-report/summary.html"));
    }
    for (const pid_t holder : holders) {
        ::kill(holder, SIGKILL);
        kirva::testing::ExitStatus(holder);
    }
}

TEST_F(HeadlessRunTest, AnEngineKilledMidScanEndsTheRunWithTwoAndKeepsTheSiteMap)
{
    SlowSite site;
    const std::string settings = home + "/slow.xprm";
    WriteSettings(settings, site.server.url("/p0.html"), home + "/report");
    int err = -1;
    const pid_t program = Start({"/scan:" + settings, "/savemap:" + home + "/slow.xkvt", "/nodialog", "/tescodes"}, &err);
    ASSERT_TRUE(site.WaitForRequests(5));
    // The engine server leaves its starter: this subreaper adopts it.
    std::vector<pid_t> engines;
    for (const pid_t child : ChildrenOf(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("KirvaScanTask", 0) == 0)
            engines.push_back(child);
    }
    ASSERT_EQ(engines.size(), 1u);
    ::kill(engines.front(), SIGKILL);
    const RunResult run = Finish(program, err);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("The scan engine ended during the scan"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(home + "/slow.xkvt"));
}

TEST_F(HeadlessRunTest, ASignalledRunStopsTheScanSavesItAndEndsWithTheSignal)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        SlowSite site;
        const std::string settings = home + "/slow.xprm";
        const std::string map = home + "/slow-" + std::to_string(signal) + ".xkvt";
        WriteSettings(settings, site.server.url("/p0.html"), home + "/report");
        int err = -1;
        const pid_t program = Start({"/scan:" + settings, "/savemap:" + map, "/nodialog", "/tescodes"}, &err);
        ASSERT_TRUE(site.WaitForRequests(5));
        ::kill(program, signal);
        const RunResult run = Finish(program, err);
        EXPECT_EQ(run.code, 128 + signal) << run.err;
        EXPECT_TRUE(fs::exists(map));
        EXPECT_NE(run.err.find("stopped by a signal"), std::string::npos) << run.err;
        // The stopped scan reached the scans database.
        CConnString connection(true);
        CAdoDatabase database(connection);
        ASSERT_TRUE(database.OpenConnection(30));
        const auto rows =
            database.connection()->driver().query(L"SELECT uri FROM ResourceProperties", {}, 0).rows;
        EXPECT_FALSE(rows.empty());
        kirva::testing::WaitForChildren(20s);
    }
}

TEST_F(HeadlessRunTest, EveryProgramAnswersHelpAndRefusesAnUnknownOptionWithoutADisplay)
{
    kirva::testing::ScopedEnvironment noPlatform{"QT_QPA_PLATFORM", nullptr};
    kirva::testing::ScopedEnvironment noX{"DISPLAY", nullptr};
    kirva::testing::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", nullptr};
    const std::vector<std::string> programs = {
        KIRVA_VANTREL_EXE, KIRVA_ENGINE_SERVER,
#ifdef KIRVA_PROGRAM_KIRVA_SCAN
        KIRVA_PROGRAM_KIRVA_SCAN,
#endif
#ifdef KIRVA_PROGRAM_KIRVAREG
        KIRVA_PROGRAM_KIRVAREG,
#endif
#ifdef KIRVA_PROGRAM_HARVESTWORDLINKS
        KIRVA_PROGRAM_HARVESTWORDLINKS,
#endif
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        int out = -1, err = -1;
        pid_t pid = kirva::testing::Spawn({program, "--help"}, &out, &err);
        const std::string usage = kirva::testing::ReadAll(out);
        kirva::testing::ReadAll(err);
        EXPECT_EQ(kirva::testing::WaitForExit(pid, 30s), 0);
        EXPECT_NE(usage.find("sage: "), std::string::npos) << usage;
        pid = kirva::testing::Spawn({program, "--no-such-option"}, nullptr, &err);
        kirva::testing::ReadAll(err);
        EXPECT_EQ(kirva::testing::WaitForExit(pid, 30s), 2);
    }
    // Nothing to do without a display is said, not waited for.
    int err = -1;
    const pid_t pid = kirva::testing::Spawn({KIRVA_VANTREL_EXE}, nullptr, &err);
    EXPECT_NE(kirva::testing::ReadAll(err).find("no display"), std::string::npos);
    EXPECT_EQ(kirva::testing::WaitForExit(pid, 30s), 2);
}


// On a terminal the hidden run draws one progress line in place, with the
// broken resources found so far, then the summary line.
TEST_F(HeadlessRunTest, OnATerminalTheProgressLineCountsTheBrokenResourcesSoFar)
{
    constexpr int kBroken = 6, kPages = 40;
    kirva::testing::HttpTestServer server;
    server.handle("/*", [](const kirva::testing::HttpRequest& request) {
        if (request.path.rfind("/gone", 0) == 0)
            return kirva::testing::HttpResponse::text(404, "gone");
        std::string body = "<html><body>";
        if (request.path == "/" || request.path == "/index.html") {
            for (int i = 0; i < kBroken; ++i)
                body += "<a href=\"/gone" + std::to_string(i) + ".html\">x</a>";
            for (int i = 0; i < kPages; ++i)
                body += "<a href=\"/p" + std::to_string(i) + ".html\">x</a>";
        } else if (request.path.rfind("/p", 0) == 0) {
            body += "<a href=\"/q" + request.path.substr(2) + "\">x</a>";
        }
        auto response = kirva::testing::HttpResponse::text(200, body + "</body></html>");
        response.headerDelay = 60ms;
        return response;
    });
    const std::string settings = home + "/tty.xprm";
    WriteSettings(settings, server.url("/index.html"), home + "/report");

    // Standard error on a pseudo-terminal, its bytes as the program wrote them.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // Only the program's standard error holds the terminal.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const pid_t program = kirva::testing::Spawn(
        {KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + home + "/tty.xkvt", "/nodialog", "/tescodes"}, nullptr,
        nullptr, slave);
    ::close(slave);
    ASSERT_GT(program, 0);
    // Read until every writer closed the terminal, or the program has ended
    // and it is quiet (the engine server may hold it a little longer).
    std::string said;
    int code = -1;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(got));
        } else if ((code = kirva::testing::WaitForExit(program, 0ms)) >= 0) {
            break;
        }
    }
    if (code < 0)
        code = kirva::testing::WaitForExit(program, 10s);
    ::close(master);
    EXPECT_EQ(code, 0) << said;

    // Each progress line starts with a carriage return and ends clearing the rest.
    std::vector<int> broken;
    const std::string lineStart = "\rKIRVA Vantrel: ";
    for (auto at = said.find(lineStart); at != std::string::npos; at = said.find(lineStart, at + 1)) {
        unsigned done = 0, waiting = 0, count = 0;
        if (std::sscanf(said.c_str() + at, "\rKIRVA Vantrel: %u resources checked, %u waiting, %u broken, level",
                        &done, &waiting, &count) == 3)
            broken.push_back(static_cast<int>(count));
    }
    ASSERT_GE(broken.size(), 2u) << said;
    EXPECT_TRUE(std::is_sorted(broken.begin(), broken.end())) << said;
    EXPECT_GT(broken.back(), 0) << said;
    EXPECT_LE(broken.back(), kBroken) << said;
    // From the first progress line on (Qt may have warned before), one line
    // is ended: the summary.
    const std::string drawn = said.substr(said.find(lineStart));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << said;
    EXPECT_EQ(drawn.back(), '\n') << said;
    EXPECT_NE(said.find("\r\033[KKIRVA Vantrel: "), std::string::npos) << said;
    EXPECT_NE(said.find("exit code 0 (the problems report has rows)"), std::string::npos) << said;
}

// A rule base in the settings file, as the sheet stores it: its scope and its
// test carry the flag word 0x2107 (8455), so both ignore case. The run's rule
// report lists the page that holds an upper-case applet inside the scope, and
// no other.
TEST_F(HeadlessRunTest, ARuleOfTheSettingsFileWithStoredFlagsIsReported)
{
    const std::string site = home + "/site";
    fs::create_directories(site + "/objects");
    fs::create_directories(site + "/other");
    std::ofstream(site + "/index.html") << "<html><body><a href=\"objects/applet.html\">a</a> "
                                           "<a href=\"objects/plain.html\">p</a> <a href=\"other/applet.html\">o</a>"
                                           "</body></html>";
    std::ofstream(site + "/objects/applet.html") << "<html><body><APPLET code=x></APPLET></body></html>";
    std::ofstream(site + "/objects/plain.html") << "<html><body>no applet</body></html>";
    std::ofstream(site + "/other/applet.html") << "<html><body><APPLET code=x></APPLET></body></html>";
    const std::string settings = home + "/rules.xprm";
    WriteSettings(settings, site + "/index.html", home + "/report");
    std::stringstream text;
    text << std::ifstream(settings).rdbuf();
    std::string document = text.str();
    const std::string rules =
        "<plugin_settings><plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\"><processing_settings>"
        "<source>startup_parameters</source></processing_settings></plugin></plugin_settings>"
        "<sentrels_prefs nextRuleID=\"7\" nextTestID=\"16\"><sentrels>"
        "<sentrel v=\"1\"><sentrel_id>6</sentrel_id><sentrel_severity>1</sentrel_severity>"
        "<sentrel_name>No applets</sentrel_name><sentrel_description>Pages without applets</sentrel_description>"
        "<sentrel_statement>15</sentrel_statement><sentrel_category>Objects</sentrel_category>"
        "<sentrel_siteruleresourceid/></sentrel></sentrels>"
        "<sentrel_tests><sentrel_test><sentrelt_id>15</sentrelt_id><sentrelt_description>Absence of applets"
        "</sentrelt_description><sentrelt_regex count=\"1\" op=\"0\" flags=\"8455\">&lt;\\s*applet[^&lt;]*&gt;"
        "</sentrelt_regex></sentrel_test></sentrel_tests></sentrels_prefs>";
    const std::string scope = "<Sentrels><match_pair path=\".*/OBJECTS/.*\" type=\"1\" flags=\"8455\">"
                              "<sentrel_ID SentrelName=\"No applets\">6</sentrel_ID></match_pair></Sentrels>";
    document.insert(document.find("</extended_settings>"), rules);
    document.insert(document.find("</startup_parameters>"), scope);
    std::ofstream(settings) << document;

    const RunResult run = Scan({"/scan:" + settings, "/savemap:" + home + "/rules.xkvt", "/nodialog", "/tescodes"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::stringstream page;
    page << std::ifstream(home + "/report/sentrels.html").rdbuf();
    const std::string report = page.str();
    EXPECT_NE(report.find("Entries: 1;"), std::string::npos) << report;
    EXPECT_NE(report.find("objects/applet.html</td>"), std::string::npos) << report;
    EXPECT_NE(report.find("<td>No applets</td>"), std::string::npos) << report;
    EXPECT_EQ(report.find("objects/plain.html"), std::string::npos) << report;
    EXPECT_EQ(report.find("other/applet.html"), std::string::npos) << report;
}

}  // namespace
}  // namespace kirva::desktop
#endif
