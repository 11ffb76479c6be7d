// Where the files of a test go: the launcher gives every test process a home
// of its own under TMPDIR, and TempHome a fresh one inside a test.
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
