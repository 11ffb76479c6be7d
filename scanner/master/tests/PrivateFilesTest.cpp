// What kirva-scan leaves in the user's folders (the site map, the run-time
// log, the registry, lock files, temporary files) is the user's
// alone, whatever the umask.
#include "common/runtime/Registry.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

TEST(PrivateFiles, KirvaScanLeavesEveryFileAndFolderToTheUserAlone)
{
    kirva::testing::TempHomeForChildren home;
    kirva::testing::ScopedEnvironment temporary("KIRVATEMP", (home.path() + "/tmp").c_str());
    CRegistry key(L"Software\\KIRVA Software Inc.\\RivOdarozu2\\Runtime");
    key.setString(L"RunTimeOutput", L"logfile");
    key.setDword(L"RunTimeCatWarnings", 0xFFFFFFFF);
    key.setDword(L"RunTimeCatTrace", 0xFFFFFFFF);

    kirva::testing::HttpTestServer server;
    server.handle("/", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><body><a href=\"a.html\">a</a><a href=\"gone.html\">b</a></body></html>");
    });
    server.handle("/a.html", [](const HttpRequest&) { return HttpResponse::text(200, "<html><body>a</body></html>"); });

    const std::string map = home.path() + "/maps/site.xkvt";
    std::filesystem::create_directories(home.path() + "/maps");
    const mode_t umask = ::umask(022);
    int output = -1;
    const pid_t pid = kirva::testing::Spawn({KIRVA_SCAN_PROGRAM, "--site-map", map, server.url("/")}, &output);
    ::umask(umask);
    kirva::testing::ReadAll(output);
    ASSERT_EQ(kirva::testing::ExitStatus(pid), 0);

    std::size_t files = 0;
    bool logged = false;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home.path(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (path == home.path() + "/maps")
            continue;  // the test's own
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        EXPECT_EQ(st.st_mode & 077, 0u) << path << " has mode " << std::oct << (st.st_mode & 07777);
        files += S_ISREG(st.st_mode) ? 1 : 0;
        logged = logged || it->path().filename().string().rfind("KIRVARunTimeLog", 0) == 0;
    }
    EXPECT_TRUE(std::filesystem::exists(map));
    EXPECT_TRUE(logged) << "no run-time log";
    EXPECT_GT(files, 3u);
}

}  // namespace
