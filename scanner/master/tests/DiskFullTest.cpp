// A scan whose site map fills its file system ends as failed, with the
// system's text, never as a good scan of what fitted.
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"
#include "testing/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using kirva::testing::SmallFileSystem;

namespace {

// Pages "/p0.html" ... of a binary tree, each with some text, far more than
// the small file system holds.
constexpr int kPages = 3000;

HttpResponse FillerPage(const HttpRequest& request)
{
    const int n = request.path == "/" ? 0 : std::atoi(request.path.c_str() + 2);
    std::string body = "<html><body>";
    for (int child : {2 * n + 1, 2 * n + 2})
        if (child < kPages)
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
    const std::string listing = kirva::testing::ReadAll(output);
    const std::string said = kirva::testing::ReadAll(errors);
    EXPECT_EQ(kirva::testing::ExitStatus(pid), 1) << said << listing.substr(0, 2000);
    EXPECT_NE(said.find("event 8"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    // The scan stopped at the failure: far from every page was checked.
    EXPECT_LT(server.requestCount(), static_cast<std::size_t>(kPages)) << listing.size();
#ifdef KIRVA_SITEMAP_LIST
    // What the site map holds is not taken for a finished scan.
    int listed = -1, listErrors = -1;
    const pid_t list = kirva::testing::Spawn({KIRVA_SITEMAP_LIST, siteMap}, &listed, &listErrors);
    kirva::testing::ReadAll(listed);
    const std::string listSaid = kirva::testing::ReadAll(listErrors);
    EXPECT_NE(kirva::testing::ExitStatus(list), 0) << listSaid;
#endif
}
