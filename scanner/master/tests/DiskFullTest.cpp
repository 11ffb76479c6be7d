// A scan whose site map fills its file system ends as failed, with the
// system's text, never as a good scan of what fitted.
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"
#include "testing/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using kirva::testing::SmallFileSystem;

namespace {

// Pages "/p0.html" ... of an endless binary tree, each with some text: a scan
// of it ends only when something stops it, here the full disk, however fast
// the pages come and the records reach the disk.
HttpResponse FillerPage(const HttpRequest& request)
{
    const long long n = request.path == "/" ? 0 : std::atoll(request.path.c_str() + 2);
    std::string body = "<html><body>";
    for (long long child : {2 * n + 1, 2 * n + 2})
        body += "<a href=\"/p" + std::to_string(child) + ".html\">" + std::to_string(child) + "</a>";
    for (int line = 0; line < 60; ++line)
        body += "<p>Filler text of page " + std::to_string(n) + ", line " + std::to_string(line) + ".</p>";
    return HttpResponse::text(200, body + "</body></html>");
}

}  // namespace

TEST(DiskFull, AScanWhoseSiteMapFillsTheDiskFailsWithTheSystemsText)
{
    kirva::testing::TempHome home;
    SmallFileSystem small(home.path() + "/small");
    if (!small.mounted())
        GTEST_SKIP() << "an 8 MiB tmpfs cannot be mounted here (" << small.error() << "): run as root";
    HttpTestServer server;
    server.handle("/", FillerPage);
    server.handle("/p*", FillerPage);
    const std::string siteMap = home.path() + "/small/site.xkvt";

    int output = -1, errors = -1;
    const pid_t pid = kirva::testing::Spawn(
        {KIRVA_SCAN_PROGRAM, "--threads", "4", "--site-map", siteMap, server.url("/")}, &output, &errors);
    ASSERT_GT(pid, 0);
    auto listing = std::async(std::launch::async, kirva::testing::ReadAll, output);
    auto said = std::async(std::launch::async, kirva::testing::ReadAll, errors);
    // Only the failure ends the scan of an endless site: one that goes on
    // with its disk full is stopped here, long after any disk has filled.
    const int status = kirva::testing::WaitForExit(pid, std::chrono::minutes(4));
    if (status == -1) {
        ::kill(pid, SIGKILL);
        kirva::testing::ExitStatus(pid);
    }
    const std::string errorText = said.get();
    ASSERT_NE(status, -1) << "the scan went on with its disk full, after " << server.requestCount() << " pages";
    EXPECT_EQ(status, 1) << errorText << listing.get().substr(0, 2000);
    EXPECT_NE(errorText.find("event 8"), std::string::npos) << errorText;
    EXPECT_NE(errorText.find("No space left on device"), std::string::npos) << errorText;
#ifdef KIRVA_SITEMAP_LIST
    // What the site map holds is not taken for a finished scan.
    int listed = -1, listErrors = -1;
    const pid_t list = kirva::testing::Spawn({KIRVA_SITEMAP_LIST, siteMap}, &listed, &listErrors);
    kirva::testing::ReadAll(listed);
    const std::string listSaid = kirva::testing::ReadAll(listErrors);
    EXPECT_NE(kirva::testing::ExitStatus(list), 0) << listSaid;
#endif
}
