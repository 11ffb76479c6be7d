#include "scanner/export/ScanDataFolder.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kirva::testing::LogCapture;

class ScanDataFolder : public ::testing::Test
{
protected:
    fs::path folder() const { return fs::path(m_home.path()) / "scan_data"; }
    static DWORD shareSet()
    {
        DWORD value = 99;
        CRegistry(CScanDataFolder::kConfigKey).queryDword(L"KirvaShareSet", value);
        return value;
    }
    static unsigned modeOf(const fs::path& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    kirva::testing::TempHome m_home;
};

TEST_F(ScanDataFolder, FirstRunMakesThePrivateFolderAndTheShare)
{
    LogCapture log;
    CScanDataFolder data;
    ASSERT_TRUE(data.createScanDataFolder());
    EXPECT_EQ(data.localFolder(), kirva::AnsiToWide(folder().string()));
    EXPECT_TRUE(fs::is_directory(folder() / "gz"));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(shareSet(), 1u);
    EXPECT_EQ(data.uncRoot(), L"\\\\" + CKirvaRunTime::GetComputerInfo() + L"\\%kirva_software_scans40$");
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"File share path correctness confirmed. UNC share path maps to scan_data."));
    EXPECT_TRUE(fs::is_empty(folder() / "gz"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "the test file is gone";

    // A folder made anew resets the share setting, so the share is made again.
    fs::remove_all(folder());
    CRegistry(CScanDataFolder::kConfigKey).setDword(L"ManualKirvaShare", 1);
    ASSERT_TRUE(CScanDataFolder().createScanDataFolder());
    EXPECT_EQ(shareSet(), 0u) << "an administrator's share: none is made";
}

TEST_F(ScanDataFolder, ManualShareIsOnlyVerified)
{
    CRegistry(CScanDataFolder::kConfigKey).setDword(L"ManualKirvaShare", 1);
    fs::create_directories(folder());
    CScanDataFolder data;
    ASSERT_TRUE(data.createScanDataFolder());
    EXPECT_EQ(shareSet(), 99u) << "the setting is not written";
    EXPECT_FALSE(data.uncRoot().empty());
}

TEST_F(ScanDataFolder, SomethingElseNamedScanDataIsRefused)
{
    std::ofstream(folder()) << "x";
    const fs::path elsewhere = fs::path(m_home.path()) / "elsewhere";
    for (int round = 0; round < 2; ++round) {
        LogCapture log;
        EXPECT_FALSE(CScanDataFolder().createScanDataFolder());
        EXPECT_TRUE(log.contains(kirva::log::FATAL,
                                 L"A file called " + kirva::AnsiToWide(folder().string()) +
                                     L" already exists and this is stopping Rovivirovi from creating its temp "
                                     L"directory. Scan files cannot be created."));
        // A link to a folder is no folder of ours either.
        fs::remove(folder());
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, folder());
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ScanDataFolder, WithoutTheDatabaseNothingIsVerified)
{
    fs::create_directories(folder());
    LogCapture log;
    EXPECT_TRUE(CScanDataFolder(true).createScanDataFolder());
    EXPECT_FALSE(log.contains(kirva::log::TRACE, L"File share path correctness confirmed."));
}

TEST_F(ScanDataFolder, OnlyPathsBelowTheRootMapToTheFolder)
{
    CScanDataFolder data;
    ASSERT_TRUE(data.createScanDataFolder());
    const CStdStr root = data.uncRoot();
    const CStdStr local = data.localFolder();
    const std::pair<CStdStr, CStdStr> cases[] = {
        {root + L"\\SiteProperties.dat", local + L"/SiteProperties.dat"},
        {kirva::AsciiLower(root) + L"\\gz\\a.gz", local + L"/gz/a.gz"},
        {root + L"\\..\\secret", L""},
        {root + L"\\gz\\..\\..\\secret", L""},
        {root + L"\\gz\\..", L""},
        {root, L""},
        {L"\\\\other\\share\\a.dat", L""},
    };
    for (const auto& [unc, expected] : cases)
        EXPECT_EQ(data.localPathOf(unc), expected) << kirva::WideToUtf8(unc);
}

}  // namespace
