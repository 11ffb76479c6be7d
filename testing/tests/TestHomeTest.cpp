// Where the files of a test go: the launcher gives every test process a home
// of its own under TMPDIR, a test program started without it makes its own,
// and TempHome a fresh one inside a test.
#include "common/runtime/Registry.h"
#include "platform/kernel/NamedSemaphore.h"
#include "testing/LogCapture.h"
#include "testing/NamedObjects.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <semaphore.h>

namespace {

namespace fs = std::filesystem;

bool IsBelowTemporaryFolder(const std::string& path)
{
    const std::string temporary = fs::temp_directory_path().string();
    return path.rfind(temporary + "/", 0) == 0;
}

TEST(TestHome, EveryTestProcessStartsWithAHomeOfItsOwnUnderTheTemporaryFolder)
{
    const char* home = std::getenv("KIRVA_HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(IsBelowTemporaryFolder(home)) << home;
    EXPECT_TRUE(fs::is_directory(home)) << home;
    const char* temporary = std::getenv("KIRVATEMP");
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(std::string(temporary), std::string(home) + "/tmp");
}

TEST(TestHome, TempHomeIsFreshAndTheOuterHomeComesBack)
{
    const std::string outer = std::getenv("KIRVA_HOME");
    std::string inner;
    {
        kirva::testing::TempHome home;
        inner = home.path();
        EXPECT_EQ(std::getenv("KIRVA_HOME"), inner);
        EXPECT_TRUE(IsBelowTemporaryFolder(inner)) << inner;
        EXPECT_TRUE(fs::is_empty(inner));
    }
    EXPECT_FALSE(fs::exists(inner));
    EXPECT_EQ(std::getenv("KIRVA_HOME"), outer);
}

TEST(TestHome, ARegistryValueOfATestGoesIntoItsHome)
{
    CRegistry key(L"Software\\KIRVA Software Inc.\\TestHome", kirva::reg::KEY_ALL_ACCESS,
                  kirva::reg::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.setString(L"Written", L"by a test"));
    EXPECT_TRUE(fs::exists(std::string(std::getenv("KIRVA_HOME")) + "/registry.db"));
}

// A named object of the home whose creator never closes it, as a killed
// child or a crashed server leaves one; its file, empty when none was made.
std::string LeaveANamedObject()
{
    sem_t* sem = ::sem_open(kirva::kernel::NamedSemaphore::SystemName(L"LeftBehind").c_str(), O_CREAT, 0600, 0);
    if (sem == SEM_FAILED)
        return {};
    ::sem_close(sem);
    return kirva::testing::NamedObjectFile(L"LeftBehind");
}

// Such an object goes with the home of its test.
TEST(TestHome, ATempHomeTakesTheNamedObjectsLeftInItWithIt)
{
    std::string file;
    {
        kirva::testing::TempHome home;
        file = LeaveANamedObject();
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));
}

// A variable comes back as it was, also one that was not set or was empty.
TEST(TestHome, ScopedEnvironmentPutsBackWhatWasThere)
{
    constexpr const char* kName = "KIRVA_TEST_SCOPED_VARIABLE";
    const auto text = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
    for (const char* before : {static_cast<const char*>(nullptr), "", "outer"})
        for (const char* inside : {static_cast<const char*>(nullptr), "", "inner"}) {
            SCOPED_TRACE(text(before).value_or("(unset)") + " / " + text(inside).value_or("(unset)"));
            const kirva::testing::ScopedEnvironment outer(kName, before);
            {
                const kirva::testing::ScopedEnvironment scoped(kName, inside);
                EXPECT_EQ(text(std::getenv(kName)), text(inside));
            }
            EXPECT_EQ(text(std::getenv(kName)), text(before));
        }
    EXPECT_EQ(std::getenv(kName), nullptr);
}

// A test program run by hand, with KIRVA_HOME still naming the home of other
// runs, writes nothing there or in the user's folders: it makes its own.
TEST(TestHome, AProgramStartedWithoutTheLauncherLeavesTheHomeItFindsAlone)
{
    kirva::testing::TempHome scratch;
    const std::string given = scratch.path() + "/given";
    const std::string user = scratch.path() + "/user";
    fs::create_directory(given);
    fs::create_directory(user);
    fs::permissions(given, fs::perms::owner_all, fs::perm_options::replace);
    int code = -1;
    std::string output;
    {
        kirva::testing::ScopedEnvironment environment;
        environment.set("KIRVA_HOME", given.c_str());
        environment.set("HOME", user.c_str());
        environment.set("TMPDIR", scratch.path().c_str());
        for (const char* name : {"KIRVA_TEST_HOME", "KIRVATEMP", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.set(name, nullptr);
        int pipe = -1;
        const pid_t child = kirva::testing::Spawn(
            {fs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=TestHome.EveryTestProcess*:TestHome.ARegistryValue*"},
            &pipe);
        ASSERT_GT(child, 0);
        output = kirva::testing::ReadAll(pipe);
        code = kirva::testing::ExitStatus(child);
    }
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::is_empty(given));
    EXPECT_TRUE(fs::is_empty(user));
    // The child's own home is gone with it: only the two folders are left.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);
}

// Run only as the child of the test below.
TEST(TestHome, DISABLED_LeaveANamedObjectBehind)
{
    const std::string file = LeaveANamedObject();
    ASSERT_FALSE(file.empty());
    std::printf("named object: %s\n", file.c_str());
}

TEST(TestHome, AProgramsHomeTakesItsLeftNamedObjectsWithIt)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string child = "--gtest_filter=TestHome.DISABLED_LeaveANamedObjectBehind";
    const std::vector<std::vector<std::string>> commands = {
        {KIRVA_TEST_LAUNCHER, self, child, "--gtest_also_run_disabled_tests"},  // as CTest runs it
        {self, child, "--gtest_also_run_disabled_tests"},                       // by hand
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        kirva::testing::ScopedEnvironment environment;
        for (const char* name : {"KIRVA_TEST_HOME", "KIRVA_HOME", "KIRVATEMP"})
            environment.set(name, nullptr);
        int pipe = -1;
        const pid_t pid = kirva::testing::Spawn(command, &pipe);
        ASSERT_GT(pid, 0);
        const std::string output = kirva::testing::ReadAll(pipe);
        ASSERT_EQ(kirva::testing::ExitStatus(pid), 0) << output;
        const std::size_t at = output.find("named object: /");
        ASSERT_NE(at, std::string::npos) << output;
        const std::string file = output.substr(at + 14, output.find('\n', at) - at - 14);
        EXPECT_FALSE(fs::exists(file)) << file;
    }
}

}  // namespace
