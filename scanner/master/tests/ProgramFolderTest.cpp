// kirva-scan started by its bare name (found through PATH) from another
// folder finds the parser plug-ins in plugins/parser beside its program file,
// and the Word plug-in finds its link lister there too: the links of a Word
// document on the site are checked.
#include "common/db/PreferencesFile.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program found through PATH, run in `folder`; its output.
std::string RunByName(const std::string& folder, std::vector<std::string> args)
{
    const std::string programFolder = std::filesystem::path(KIRVA_SCAN_PROGRAM).parent_path().string();
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", (programFolder + ":/usr/bin:/bin").c_str(), 1);
    int pipes[2];
    EXPECT_EQ(::pipe(pipes), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::setenv("PATH", savedPath.c_str(), 1);
    ::close(pipes[1]);
    EXPECT_EQ(spawned, 0);
    const std::string output = kirva::testing::ReadAll(pipes[0]);
    EXPECT_EQ(kirva::testing::ExitStatus(pid), 0) << output;
    return output;
}

}  // namespace

TEST(ProgramFolder, ABareNameFindsThePluginsAndTheListerBesideTheProgram)
{
    kirva::testing::TempHome home;
    kirva::testing::ScopedEnvironment environment;
    environment.set("KIRVA_PARSER_PLUGINS", nullptr);
    environment.set("KIRVA_HARVESTWORDLINKS", nullptr);
    // The Word plug-in switched on in the parser settings of the preferences file.
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"test");
    CStdStr parser;
    ASSERT_EQ(kvtprefs::ReadPreferencesFile(2, parser), 0);
    const CStdStr off = L"name=\"Extract links from MS Word files\" enabled=\"false\"";
    const std::size_t at = parser.find(off);
    ASSERT_NE(at, CStdStr::npos);
    parser.replace(at, off.size(), L"name=\"Extract links from MS Word files\" file=\"Word9LinkHarvester.dll\" "
                                   L"enabled=\"true\"");
    ASSERT_EQ(kvtprefs::WritePreferencesFile(2, parser), 0);
    CKirvaRunTime::StopRuntime();

    kirva::testing::HttpTestServer server;
    server.handle("/", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><body><a href=\"docs/links.doc\">doc</a></body></html>");
    });
    const std::string document = FileBytes(std::string(KIRVA_TEST_WORD_FIXTURES) + "/links.doc");
    ASSERT_FALSE(document.empty());
    server.handle("/docs/links.doc",
                  [document](const HttpRequest&) { return HttpResponse::text(200, document, "application/msword"); });
    server.handle("/other/page.html", [](const HttpRequest&) { return HttpResponse::text(200, "<html>p</html>"); });

    std::filesystem::create_directories(home.path() + "/elsewhere");
    const std::string output = RunByName(home.path() + "/elsewhere",
                                         {"kirva-scan", "--threads", "1", "--site-map", home.path() + "/site.xkvt",
                                          server.url("/")});
    EXPECT_NE(output.find("STATUS 200 " + server.url("/other/page.html")), std::string::npos) << output;
}
