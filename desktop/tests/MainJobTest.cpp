// The program's main job end to end: the real program scans a site folder
// with the real engine, without a window, saves the site map and the scan in
// the scans database and ends with the exit code of the problems report.
#if defined(KIRVA_VANTREL_EXE) && defined(KIRVA_ENGINE_SERVER)
#include "common/db/AdoDatabase.h"
#include "common/db/tests/DbTestCatalog.h"
#include "scanner/store/DataStore.h"
#include "DesktopTestSupport.h"


#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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
    int RunMainJob(const std::string& settings, const std::string& map)
    {
        const pid_t program = kirva::testing::Spawn(
            {KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map, "/nodialog", "/tescodes"});
        return program > 0 ? kirva::testing::WaitForExit(program, 120s) : -1;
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

}  // namespace
}  // namespace kirva::desktop
#endif
