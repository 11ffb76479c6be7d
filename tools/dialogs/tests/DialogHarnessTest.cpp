// kirva-dialogs as a script runs it: the list of dialogs, and a picture saved
// offscreen for each.
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DialogHarness, EveryListedDialogSavesItsPicture)
{
    kirva::testing::TempHome home;
    kirva::testing::ScopedEnvironment offscreen("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"xparam.url", "xparam.settings", "xparam.sentrels", "xparam.corvisk", "xparam.reports",
                             "xparam.ftp", "xparam.servers", "xparam.realms", "xparam.sessionids", "xparam.aliases",
                             "widgets.rules", "ftp.info", "ftp.browse", "siteprobe.compare", "reporter.html",
                             "reporter.editor", "reporter.custom"}) {
        for (const char* settings : {"web", "local"}) {
            const std::string png = home.path() + "/" + name + "-" + settings + ".png";
            ASSERT_EQ(kirva::testing::ExitStatus(
                          kirva::testing::Spawn({KIRVA_DIALOGS, name, "--settings", settings, "--png", png})),
                      0)
                << name;
            std::error_code ec;
            EXPECT_GT(std::filesystem::file_size(png, ec), 1000u) << name;
        }
    }
    EXPECT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_DIALOGS, "no.such.dialog"})), 2);
}

// The program's own dialogs, when the harness was built with them (2: no such dialog).
TEST(DialogHarness, TheProgramsDialogsSaveTheirPictures)
{
    kirva::testing::TempHome home;
    kirva::testing::ScopedEnvironment offscreen("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"desktop.regex.search", "desktop.regex.match"}) {
        const std::string png = home.path() + "/" + name + ".png";
        const int status = kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_DIALOGS, name, "--png", png}));
        if (status == 2)
            GTEST_SKIP() << "built without the desktop program";
        ASSERT_EQ(status, 0) << name;
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(png, ec), 1000u) << name;
    }
}

}  // namespace
