#include "desktop/ProcessUtils.h"
#include "desktop/VantrelDoc.h"
#include "DesktopTestSupport.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;
using testing::StartReady;

class ProcessUtilsTest : public DesktopTest
{
protected:
    void TearDown() override
    {
        for (pid_t pid : children)
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        DesktopTest::TearDown();
    }
    // Engine-named stubs are only looked at. Ending processes by name uses a
    // copy of the stub with a name of this test process, so engines of other
    // programs and tests running meanwhile stay alone.
    std::string OwnStub()
    {
        const std::string name = "KirvaStub" + std::to_string(::getpid()) + ".exe";
        const std::string path = std::string(std::getenv("KIRVA_HOME")) + "/" + name;
        std::filesystem::copy_file(KIRVA_ENGINE_STUB, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    pid_t Engine(const char* option = nullptr, const std::string& program = KIRVA_ENGINE_STUB)
    {
        std::vector<std::string> args{program};
        if (option)
            args.push_back(option);
        children.push_back(StartReady(args));
        return children.back();
    }
    std::vector<pid_t> children;
};

TEST_F(ProcessUtilsTest, FindsEnginesByNameWithoutCase)
{
    const pid_t engine = Engine();
    ASSERT_GT(engine, 0);
    ProcessTable table;
    EXPECT_TRUE(table.IsRunning("KIRVASCANTASK"));
    EXPECT_TRUE(table.IsRunning(kEngineImageName));
    std::vector<std::uint32_t> ids;
    table.GetProcessIds("kirvascantask", ids);
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(engine)), ids.end());
    EXPECT_FALSE(table.IsRunning("no-such-program"));
}

TEST_F(ProcessUtilsTest, TerminateByNamesEndsEveryEngine)
{
    const std::string stub = OwnStub();
    const std::string name = std::filesystem::path(stub).filename().string();
    const pid_t a = Engine(nullptr, stub);
    const pid_t b = Engine(nullptr, stub);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ProcessTable table;
    std::vector<std::uint32_t> ids;
    table.GetProcessIds(Lower(name), ids);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_TRUE(table.TerminateByNames({name}));
    EXPECT_EQ(kirva::testing::WaitForExit(a, 5s), 911 & 0xFF);
    EXPECT_EQ(kirva::testing::WaitForExit(b, 5s), 911 & 0xFF);
    children.clear();
}

TEST_F(ProcessUtilsTest, AnEngineThatIgnoresTermIsKilled)
{
    const pid_t stubborn = Engine("--ignore-term");
    ASSERT_GT(stubborn, 0);
    EXPECT_TRUE(cleanup_processes({static_cast<std::uint32_t>(stubborn)}, 200ms));
    EXPECT_EQ(kirva::testing::WaitForExit(stubborn, 5s), 128 + SIGKILL);
    children.clear();
}

TEST_F(ProcessUtilsTest, EmptyListAndVanishedProcess)
{
    EXPECT_TRUE(cleanup_processes({}));
    EXPECT_TRUE(log.records().empty());

    const std::string stub = OwnStub();
    const pid_t pid = Engine(nullptr, stub);
    ASSERT_GT(pid, 0);
    ProcessTable table;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    children.clear();
    EXPECT_FALSE(table.TerminateByNames({std::filesystem::path(stub).filename().string()}));
    EXPECT_TRUE(log.containsError(L"cleanup_processes() failed to terminate process"));
}

}  // namespace
}  // namespace kirva::desktop
