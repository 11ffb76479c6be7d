// The program's main job end to end: the real program scans a site folder
// with the real engine, without a window, saves the site map and the scan in
// the scans database and ends with the exit code of the problems report.
#if defined(KIRVA_VANTREL_EXE) && defined(KIRVA_ENGINE_SERVER)
#include "common/db/AdoDatabase.h"
#include "common/runtime/Registry.h"
#include "common/db/tests/DbTestCatalog.h"
#include "scanner/store/DataStore.h"
#include "DesktopTestSupport.h"
#include "testing/SiteMapBytes.h"
#include "testing/SmallFileSystem.h"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;

class MainJobTest : public testing::RealProgramTest
{
protected:
    // The resources the site map holds, as the site's own paths.
    std::set<std::string> SiteMapPaths(const std::string& map, const std::string& site)
    {
        std::set<std::string> paths;
        CDataStore store;
        store.setKeepFile(true);
        if (!store.open(AnsiToWide(map)))
            return paths;
        store.loadIndex();
        store.beginEnumeration();
        for (CDataCaddy record; store.enumNext(record);) {
            const CUri* uri = record.getUri();
            std::string text = uri ? WideToAnsi(uri->absolute()) : "";
            if (const auto at = text.find(site); at != std::string::npos)
                paths.insert(text.substr(at + site.size()));
        }
        store.close();
        return paths;
    }
    // The site's paths in the first column of a query of the scans catalog
    // that the connection key names.
    static std::set<std::string> CatalogPaths(const std::wstring& sql, const std::string& site)
    {
        std::set<std::string> paths;
        CConnString connection(true);
        CAdoDatabase database(connection);
        if (!database.OpenConnection(30))
            return paths;
        for (const auto& row : database.connection()->driver().query(sql, {}, 0).rows) {
            const std::string text = WideToAnsi(kvtdb::ValueText(row.at(0)));
            if (const auto at = text.find(site); at != std::string::npos)
                paths.insert(text.substr(at + site.size()));
        }
        return paths;
    }
    // The example site's scan as the scans database holds it: every resource
    // of the site map and the two broken links.
    static void ExpectExampleScanInTheCatalog(const std::set<std::string>& siteMapPaths)
    {
        const std::string site = KIRVA_EXAMPLE_SITE;
        EXPECT_EQ(CatalogPaths(L"SELECT uri FROM ResourceProperties", site), siteMapPaths);
        EXPECT_EQ(CatalogPaths(L"SELECT uri FROM ResourceProperties WHERE status = 0", site),
                  (std::set<std::string>{"/team.html", "/images/diagram.png"}));
    }
    // The shipped example settings with the site folder and the report folder filled in.
    static bool WriteExampleSettings(const std::string& path, const std::string& site, const std::string& reports)
    {
        std::ifstream in(KIRVA_EXAMPLE_SETTINGS);
        std::stringstream text;
        text << in.rdbuf();
        std::string settings = text.str();
        for (const auto& [mark, value] : {std::pair{std::string("@SITE@"), site}, std::pair{std::string("@OUT@"), reports}})
            for (auto at = settings.find(mark); at != std::string::npos; at = settings.find(mark))
                settings.replace(at, mark.size(), value);
        std::ofstream(path) << settings;
        return in.good() || in.eof();
    }
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    struct Run
    {
        int exitCode;
        std::string said;  // on standard error
    };
    // The real program with these arguments, run to its end.
    static Run RunProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), KIRVA_VANTREL_EXE);
        int errors = -1;
        const pid_t program = kirva::testing::Spawn(std::move(arguments), nullptr, &errors);
        if (program <= 0)
            return {-1, ""};
        std::string said = kirva::testing::ReadAll(errors);
        return {kirva::testing::WaitForExit(program, 120s), std::move(said)};
    }
    static Run RunMainJobSaying(const std::string& settings, const std::string& map)
    {
        return RunProgram({"/scan:" + settings, "/savemap:" + map, "/nodialog", "/tescodes"});
    }
    int RunMainJob(const std::string& settings, const std::string& map)
    {
        return RunMainJobSaying(settings, map).exitCode;
    }
};

TEST_F(MainJobTest, HeadlessScanOfASiteFolderSavesTheSiteMapAndReportsProblems)
{
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    const std::string reports = home + "/report";
    ASSERT_TRUE(WriteExampleSettings(settings, site, reports));
    // The site has broken links: its problems report is not empty, which the
    // test codes tell with 0 (1 would mean a site without problems).
    EXPECT_EQ(RunMainJob(settings, map), 0);

    ASSERT_TRUE(std::filesystem::exists(map));
    const std::set<std::string> paths = SiteMapPaths(map, site);
    for (const char* page : {"/index.html", "/about.html", "/news.html", "/docs/guide.html", "/docs/faq.html",
                             "/images/logo.png", "/team.html", "/images/diagram.png"})
        EXPECT_EQ(paths.count(page), 1u) << page;

    // The scan is in the user's own SQLite scans catalog.
    EXPECT_TRUE(std::filesystem::exists(home + "/db/NVXCentral.sqlite"));
    ExpectExampleScanInTheCatalog(paths);

    // The HTML report set names the broken links.
    std::string html;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(reports, ec))
        if (entry.path().extension() == ".html" || entry.path().extension() == ".htm")
            html += ReadAll(entry.path().string());
    EXPECT_NE(html.find("team.html"), std::string::npos);
    EXPECT_NE(html.find("diagram.png"), std::string::npos);
}

TEST_F(MainJobTest, TheScanGoesToThePostgreSQLCatalogOfTheConnectionKey)
{
    kvtdb::testing::TestCatalog catalog(kvtdb::DbBackEnd::Postgres);
    if (!catalog.ready())
        GTEST_SKIP() << "No PostgreSQL server given (KIRVA_TEST_PG).";
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    ASSERT_TRUE(WriteExampleSettings(settings, KIRVA_EXAMPLE_SITE, home + "/report"));
    EXPECT_EQ(RunMainJob(settings, map), 0);
    EXPECT_FALSE(std::filesystem::exists(home + "/db/NVXCentral.sqlite"));
    ExpectExampleScanInTheCatalog(SiteMapPaths(map, KIRVA_EXAMPLE_SITE));
}

TEST_F(MainJobTest, SiteWithoutProblemsEndsWithCodeOne)
{
    const std::string site = home + "/clean";
    std::filesystem::create_directories(site);
    std::ofstream(site + "/index.html") << "<html><body><a href=\"next.html\">next</a></body></html>";
    std::ofstream(site + "/next.html") << "<html><body><a href=\"index.html\">home</a></body></html>";
    const std::string settings = home + "/clean.xprm";
    ASSERT_TRUE(WriteExampleSettings(settings, site, home + "/clean-report"));
    EXPECT_EQ(RunMainJob(settings, home + "/clean.xkvt"), 1);
}

// The example settings ask for 20 rows a page: 45 missing pages make three
// pages of the broken links list.
TEST_F(MainJobTest, TheReportListsHoldTheSettingsRowsPerPage)
{
    const std::string site = home + "/many";
    std::filesystem::create_directories(site);
    std::string links;
    for (int i = 1; i <= 45; ++i)
        links += "<a href=\"gone" + std::to_string(i) + ".html\">gone</a>";
    std::ofstream(site + "/index.html") << "<html><body>" + links + "</body></html>";
    const std::string settings = home + "/many.xprm";
    const std::string reports = home + "/many-report";
    ASSERT_TRUE(WriteExampleSettings(settings, site, reports));
    EXPECT_EQ(RunMainJob(settings, home + "/many.xkvt"), 0);
    const auto listed = [&](const std::string& page) {
        const std::string html = ReadAll(reports + "/" + page);
        std::size_t count = 0;
        for (auto at = html.find("/gone"); at != std::string::npos; at = html.find("/gone", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(std::filesystem::exists(reports + "/broken_links3.html"));
    EXPECT_FALSE(std::filesystem::exists(reports + "/broken_links4.html"));
    EXPECT_EQ(listed("broken_links.html"), listed("broken_links2.html"));
    EXPECT_GT(listed("broken_links.html"), listed("broken_links3.html"));
}

// A site map that fills its file system fails the main job: the system's
// text on standard error, exit 2, nothing exported and no report written.
TEST_F(MainJobTest, ASiteMapThatFillsTheDiskFailsTheRun)
{
    kirva::testing::SmallFileSystem small(home + "/small");
    if (!small.mounted())
        GTEST_SKIP() << "an 8 MiB tmpfs cannot be mounted here (" << small.error() << "): run as root";
    // A binary tree of pages with some text, far more than the small file
    // system holds.
    constexpr int kPages = 3000;
    const std::string site = home + "/big";
    std::filesystem::create_directories(site);
    for (int n = 0; n < kPages; ++n) {
        std::string body = "<html><body>";
        for (int child : {2 * n + 1, 2 * n + 2})
            if (child < kPages)
                body += "<a href=\"p" + std::to_string(child) + ".html\">" + std::to_string(child) + "</a>";
        for (int line = 0; line < 60; ++line)
            body += "<p>Filler text of page " + std::to_string(n) + ", line " + std::to_string(line) + ".</p>";
        std::ofstream(site + (n == 0 ? std::string("/index.html") : "/p" + std::to_string(n) + ".html"))
            << body << "</body></html>";
    }
    const std::string settings = home + "/big.xprm";
    const std::string reports = home + "/big-report";
    ASSERT_TRUE(WriteExampleSettings(settings, site, reports));

    const auto [exitCode, said] = RunMainJobSaying(settings, home + "/small/big.xkvt");
    EXPECT_EQ(exitCode, 2) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(CatalogPaths(L"SELECT uri FROM ResourceProperties", site), std::set<std::string>{});
    bool html = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(reports, ec))
        html = html || entry.path().extension() == ".html" || entry.path().extension() == ".htm";
    EXPECT_FALSE(html) << "a report was written";
}

// A report folder on a full disk fails the main job: the system's text on
// standard error, exit 2, and no report named as written.
TEST_F(MainJobTest, AReportFolderOnAFullDiskFailsTheRun)
{
    kirva::testing::SmallFileSystem small(home + "/small");
    if (!small.mounted())
        GTEST_SKIP() << "an 8 MiB tmpfs cannot be mounted here (" << small.error() << "): run as root";
    const std::string settings = home + "/example.xprm";
    const std::string reports = home + "/small/report";
    std::filesystem::create_directories(reports);
    ASSERT_TRUE(WriteExampleSettings(settings, KIRVA_EXAMPLE_SITE, reports));
    ASSERT_TRUE(small.Fill());

    const auto [exitCode, said] = RunMainJobSaying(settings, home + "/example.xkvt");
    EXPECT_EQ(exitCode, 2) << said;
    EXPECT_NE(said.find("The reports could not be written: No space left on device"), std::string::npos) << said;
    EXPECT_EQ(said.find("report " + reports), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(reports + "/summary.html"));
}

// A scans database that cannot take the scan (here its file is a folder)
// fails the run, though the scan itself ended: the site map and the reports
// are still there.
TEST_F(MainJobTest, AScanTheDatabaseCannotTakeFailsTheRunAndKeepsItsSiteMapAndReports)
{
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    const std::string reports = home + "/report";
    ASSERT_TRUE(WriteExampleSettings(settings, KIRVA_EXAMPLE_SITE, reports));
    std::filesystem::create_directories(home + "/db/NVXCentral.sqlite");

    const auto [exitCode, said] = RunMainJobSaying(settings, map);
    EXPECT_EQ(exitCode, 2) << said;
    EXPECT_NE(said.find("The scan could not be saved in the scans database"), std::string::npos) << said;
    EXPECT_NE(said.find("its results could not all be saved"), std::string::npos) << said;
    EXPECT_EQ(SiteMapPaths(map, KIRVA_EXAMPLE_SITE).count("/team.html"), 1u);
    EXPECT_TRUE(std::filesystem::exists(reports + "/summary.html"));
}

// The scans database on a disk that fills during the load: the run fails
// with its text, the load rolls back, and the scans there before stay whole.
TEST_F(MainJobTest, AScansDatabaseWhoseDiskFillsKeepsOnlyItsEarlierScans)
{
    kirva::testing::SmallFileSystem small(home + "/db");
    if (!small.mounted())
        GTEST_SKIP() << "an 8 MiB tmpfs cannot be mounted here (" << small.error() << "): run as root";
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    ASSERT_TRUE(WriteExampleSettings(settings, KIRVA_EXAMPLE_SITE, home + "/report"));
    ASSERT_EQ(RunMainJob(settings, map), 0);
    ASSERT_TRUE(small.Fill(8 * 1024));

    const auto [exitCode, said] = RunMainJobSaying(settings, map);
    EXPECT_EQ(exitCode, 2) << said;
    EXPECT_NE(said.find("The scan could not be saved in the scans database"), std::string::npos) << said;

    // Once the disk has room again, the database is what it was.
    std::filesystem::remove(home + "/db/.filler");
    CConnString connection(true);
    CAdoDatabase database(connection);
    ASSERT_TRUE(database.OpenConnection(30));
    auto& driver = database.connection()->driver();
    const auto checked = driver.query(L"PRAGMA integrity_check", {}, 0).rows;
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(WideToAnsi(kvtdb::ValueText(checked[0].at(0))), "ok");
    EXPECT_EQ(driver.query(L"SELECT ScanId FROM SiteProperties", {}, 0).rows.size(), 1u);
    ExpectExampleScanInTheCatalog(SiteMapPaths(map, KIRVA_EXAMPLE_SITE));
}

// Every row of the scans catalog's scan tables, each table's sorted, the
// columns that hold times or the scan's own moment left out.
std::vector<std::string> CatalogRows()
{
    std::vector<std::string> all;
    CConnString connection(true);
    CAdoDatabase database(connection);
    if (!database.OpenConnection(30))
        return all;
    for (const wchar_t* table :
         {L"ValidIndicies", L"StartupParameters", L"Sentrels", L"SentrelTests", L"SiteProperties", L"ResourceProperties",
          L"MetaData", L"OutboundLinks", L"BrokenAnchors", L"Anchors", L"MissingAltTags", L"Requests", L"FailedSentrels",
          L"P3PPolicyFiles", L"P3PReferenceFiles", L"SetCookie", L"ProcessingError", L"InboundLinks",
          L"SiteProperties2"}) {
        const kvtdb::DbRows rows = database.connection()->driver().query(std::wstring(L"SELECT * FROM ") + table, {}, 0);
        std::vector<std::string> lines;
        for (const auto& row : rows.rows) {
            std::string line = WideToAnsi(table);
            for (std::size_t n = 0; n < row.size() && n < rows.columns.size(); ++n) {
                const std::string name = WideToAnsi(kirva::AsciiLower(rows.columns[n].name));
                bool moment = false;
                for (const char* part : {"time", "date", "start", "end", "speed", "duration"})
                    moment = moment || name.find(part) != std::string::npos;
                if (!moment)
                    line += "\t" + name + "=" + WideToAnsi(kvtdb::ValueText(row[n]));
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

// By default (not KIRVA_STAGED_EXPORT=0), the engine begins the export the program
// asks for at the scan's end (in its end walk): the scans database's rows
// and the site map are those of the export done whole when asked.
TEST_F(MainJobTest, TheExportBegunByTheScansEndLeavesTheRowsOfTheWholeOne)
{
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    ASSERT_TRUE(WriteExampleSettings(settings, site, home + "/report"));
    {
        // One worker: two scans of one site then differ in their times alone
        // (not in which page found a resource first).
        std::string text = ReadAll(settings);
        const std::string many = "<num_scanning_threads>6<";
        const auto at = text.find(many);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, many.size(), "<num_scanning_threads>1<");
        std::ofstream(settings) << text;
    }
    std::vector<std::string> rows[2];
    std::set<std::string> paths[2];
    for (int staged = 0; staged < 2; ++staged) {
        SCOPED_TRACE(staged ? "staged" : "whole");
        for (const char* file : {"/db/NVXCentral.sqlite", "/db/NVXCentral.sqlite-wal", "/db/NVXCentral.sqlite-shm"})
            std::filesystem::remove(home + file);
        const std::string map = home + "/example.xkvt";
        std::filesystem::remove(map);
        kirva::testing::ScopedEnvironment choice("KIRVA_STAGED_EXPORT", staged ? "1" : "0");
        EXPECT_EQ(RunMainJob(settings, map), 0);
        rows[staged] = CatalogRows();
        paths[staged] = SiteMapPaths(map, site);
    }
    EXPECT_FALSE(rows[0].empty());
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_FALSE(paths[0].empty());
    EXPECT_EQ(paths[0], paths[1]);
}

// An engine killed while it exports the scan into the scans database: the
// run fails and leaves no part of the scan there; the same main job run
// again ends normally with the scan in the database once.
TEST_F(MainJobTest, AMainJobKilledDuringTheExportRunsAgainToOneScanInTheDatabase)
{
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    ASSERT_TRUE(WriteExampleSettings(settings, site, home + "/report"));
    {
        kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", "export:3");
        const auto [exitCode, said] = RunMainJobSaying(settings, map);
        EXPECT_EQ(exitCode, 2) << said;
        EXPECT_NE(said.find("The scan engine ended during the scan"), std::string::npos) << said;
    }
    kirva::testing::WaitForChildren(20s);
    EXPECT_EQ(CatalogPaths(L"SELECT uri FROM ResourceProperties", site), std::set<std::string>{});

    EXPECT_EQ(RunMainJob(settings, map), 0);
    ExpectExampleScanInTheCatalog(SiteMapPaths(map, site));
    CConnString connection(true);
    CAdoDatabase database(connection);
    ASSERT_TRUE(database.OpenConnection(30));
    const auto scans = database.connection()->driver().query(L"SELECT ScanId FROM SiteProperties", {}, 0).rows;
    EXPECT_EQ(scans.size(), 1u);
    const auto resources = database.connection()
                               ->driver()
                               .query(L"SELECT COUNT(*), COUNT(DISTINCT uri) FROM ResourceProperties", {}, 0)
                               .rows;
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(kvtdb::ValueText(resources[0].at(0)), kvtdb::ValueText(resources[0].at(1)));
}

// With every log category on and a plain realm password in the settings, the
// main job leaves every file of its own private (the HTML report folder keeps
// the user's umask: it is meant to be served) and the password in none.
TEST_F(MainJobTest, TheRunLeavesPrivateFilesAndThePasswordInNoneWithEveryLogCategoryOn)
{
    for (const wchar_t* program : {L"Vantrel", L"RivOdarozu2", L"VantrelProxy", L"KirvaReporter"}) {
        CRegistry key((CStdStr(L"Software\\KIRVA Software Inc.\\") + program + L"\\Runtime").c_str());
        key.setString(L"RunTimeOutput", L"logfile");
        key.setDword(L"RunTimeCatWarnings", 0xFFFFFFFF);
        key.setDword(L"RunTimeCatTrace", 0xFFFFFFFF);
    }
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    const std::string reports = home + "/report";
    ASSERT_TRUE(WriteExampleSettings(settings, site, reports));
    const std::string password = "plain-Realm-secret-4711";
    {
        std::string text = ReadAll(settings);
        const std::string realms = "<realms><realm_entry><real_name>Members</real_name><user_name>ann</user_name>"
                                   "<password>" + password + "</password></realm_entry></realms>";
        const auto at = text.find("</startup_parameters>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, realms);
        std::ofstream(settings) << text;
    }
    const mode_t umask = ::umask(022);
    const int code = RunMainJob(settings, map);
    ::umask(umask);
    ASSERT_EQ(code, 0);

    std::u16string wide(password.begin(), password.end());
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    bool traced = false;
    std::size_t files = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (path == settings)
            continue;  // the test's own input
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;  // the runtime's sockets
        const bool report = path.rfind(reports, 0) == 0;
        if (!report)
            EXPECT_EQ(st.st_mode & 077, 0u) << path << " has mode " << std::oct << (st.st_mode & 07777);
        else
            EXPECT_EQ(st.st_mode & 022, 0u) << path;  // the umask, and no more
        if (!S_ISREG(st.st_mode))
            continue;
        ++files;
        const std::string bytes = ReadAll(path);
        EXPECT_EQ(bytes.find(password), std::string::npos) << path;
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << path;
        traced = traced || (it->path().filename().string().rfind("KIRVARunTimeLog", 0) == 0 &&
                            bytes.find("inserting: (") != std::string::npos);
    }
    EXPECT_GT(files, 10u);
    EXPECT_TRUE(traced) << "no run-time log with the tag-tree builder's trace";
    struct stat folder {};
    ASSERT_EQ(::stat(reports.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((reports + "/summary.html").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0644u);
}

// A site map that lacks records, or is of a scan whose engine was killed, is
// said when the program opens it without a display, and the run fails (2);
// a whole map opens silently with the problems report's code.
TEST_F(MainJobTest, OpeningADamagedOrUnfinishedSiteMapSaysSoAndFailsTheRun)
{
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    ASSERT_TRUE(WriteExampleSettings(settings, site, home + "/report"));
    ASSERT_EQ(RunMainJob(settings, map), 0);

    // The same scan kept resumable, its engine killed as its end walk begins.
    const std::string unfinished = home + "/unfinished.xkvt";
    {
        std::string text = ReadAll(settings);
        const auto at = text.find("</startup_parameters>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "<crash_file>" + unfinished + "</crash_file>");
        std::ofstream(home + "/resumable.xprm") << text;
        kirva::testing::ScopedEnvironment kill("KIRVA_TEST_KILL_AT", "end-walk");
        EXPECT_EQ(RunMainJob(home + "/resumable.xprm", unfinished), 2);
    }
    ASSERT_TRUE(std::filesystem::exists(unfinished));

    // 4 KiB of zeros over the map's first record.
    const std::string damaged = home + "/damaged.xkvt";
    {
        std::string bytes = ReadAll(map);
        const std::size_t record = kirva::testing::FirstRecordOffset(bytes);
        ASSERT_LT(record, bytes.size());
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(record), std::min<std::size_t>(4096, bytes.size() - record),
                    '\0');
        std::ofstream(damaged, std::ios::binary) << bytes;
    }

    struct Case
    {
        const char* name;
        std::string map;
        int exitCode;
        const char* said;  // on standard error; null: nothing about the map
    };
    const Case cases[] = {
        {"whole", map, 0, nullptr},
        {"damaged", damaged, 2, " records could not be read\n"},
        {"unfinished", unfinished, 2,
         ": The site map is of a scan that did not end: resume it from its crash file or scan the site again.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [exitCode, said] = RunProgram({"/opensitemap:" + c.map, "/tescodes"});
        EXPECT_EQ(exitCode, c.exitCode) << said;
        if (!c.said) {
            EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
            EXPECT_EQ(said.find("did not end"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find("KIRVA Vantrel: " + c.map + ": "), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kirva::desktop
#endif
