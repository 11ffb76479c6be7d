// A scan killed mid-way resumes from its crash file: run through kirva-scan,
// so that the kill takes the whole engine down as a crash would.
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace std::chrono_literals;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

// A tree of pages: "/" links ten pages, each of them eight, each of those two
// (and each page links back to "/", so most links are to known pages).
HttpResponse TreePage(const HttpRequest& request)
{
    std::string body = "<html><body><a href=\"/\">home</a>";
    const std::string base = request.path == "/" ? "/p" : request.path.substr(0, request.path.size() - 5) + "-";
    const int children = request.path == "/" ? 10 : std::count(request.path.begin(), request.path.end(), '-') == 0 ? 8
                                                                                                                  : 0;
    const int depth = static_cast<int>(std::count(request.path.begin(), request.path.end(), '-'));
    for (int i = 0; i < (depth == 1 ? 2 : children); ++i)
        body += "<a href=\"" + base + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
    auto response = HttpResponse::text(200, body + "</body></html>");
    response.headerDelay = 25ms;
    return response;
}

std::set<std::string> CheckedUrls(const std::string& output)
{
    std::set<std::string> urls;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("STATUS ", 0) == 0)
            urls.insert(line.substr(line.find(' ', 7) + 1));
    return urls;
}

struct ScanResult
{
    int exitCode;
    std::set<std::string> urls;
};

ScanResult RunScan(std::vector<std::string> args)
{
    int output = -1;
    args.insert(args.begin(), KIRVA_SCAN_PROGRAM);
    const pid_t pid = kirva::testing::Spawn(args, &output);
    const std::string text = kirva::testing::ReadAll(output);
    return {kirva::testing::ExitStatus(pid), CheckedUrls(text)};
}

}  // namespace

TEST(CrashResume, AKilledScanResumesToTheResourcesOfAnUninterruptedScan)
{
    kirva::testing::TempHome home;
    HttpTestServer server;
    server.handle("/", TreePage);
    server.handle("/p*", TreePage);
    const std::string url = server.url("/");

    const ScanResult whole = RunScan({"--threads", "2", "--site-map", home.path() + "/whole.xkvt", url});
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(whole.urls.size(), 1u + 10u + 80u + 160u);

    // Killed once it has checkpointed and is still under way.
    server.clearRequests();
    const std::string crashFile = home.path() + "/crash.xkvt";
    int output = -1;
    const pid_t killed =
        kirva::testing::Spawn({KIRVA_SCAN_PROGRAM, "--threads", "2", "--crash-file", crashFile, url}, &output);
    ASSERT_GT(killed, 0);
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 3s || server.requestCount() < 120)
        std::this_thread::sleep_for(20ms);
    ASSERT_LT(server.requestCount(), 240u) << "the scan ended before it could be killed";
    ::kill(killed, SIGKILL);
    kirva::testing::ExitStatus(killed);
    kirva::testing::ReadAll(output);

    const std::size_t fetchedBefore = server.requestCount();
    server.clearRequests();
    const ScanResult resumed = RunScan({"--threads", "2", "--crash-file", crashFile, url});
    EXPECT_EQ(resumed.exitCode, 0);
    EXPECT_EQ(resumed.urls, whole.urls);
    // The resume went on from a checkpoint rather than from the start.
    EXPECT_LT(server.requestCount() + 50, whole.urls.size()) << "before the kill: " << fetchedBefore;
}
