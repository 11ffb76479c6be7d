// The program's main job end to end: the real program scans a site folder
// with the real engine, without a window, saves the site map and ends with
// the exit code of the problems report.
#if defined(KIRVA_VANTREL_EXE) && defined(KIRVA_ENGINE_SERVER)
#include "scanner/store/DataStore.h"
#include "DesktopTestSupport.h"

#include <sys/prctl.h>

#include <filesystem>
#include <set>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;

class MainJobTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        testing::DesktopTest::SetUp();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        home = std::getenv("KIRVA_HOME");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})),
                  0);
    }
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
    std::string home;
};

TEST_F(MainJobTest, HeadlessScanOfASiteFolderSavesTheSiteMapAndReportsProblems)
{
    const std::string site = KIRVA_EXAMPLE_SITE;
    const std::string settings = home + "/example.xprm";
    const std::string map = home + "/example.xkvt";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, AnsiToWide(site + "/index.html"), true));
    const pid_t program =
        kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map, "/nodialog", "/tescodes"});
    ASSERT_GT(program, 0);
    // The site has broken links: its problems report is not empty, which the
    // test codes tell with 0 (1 would mean a site without problems).
    EXPECT_EQ(kirva::testing::WaitForExit(program, 120s), 0);

    ASSERT_TRUE(std::filesystem::exists(map));
    const std::set<std::string> paths = SiteMapPaths(map, site);
    for (const char* page : {"/index.html", "/about.html", "/news.html", "/docs/guide.html", "/docs/faq.html",
                             "/images/logo.png", "/team.html", "/images/diagram.png"})
        EXPECT_EQ(paths.count(page), 1u) << page;
}

}  // namespace
}  // namespace kirva::desktop
#endif
