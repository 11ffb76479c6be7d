// Every save of a user's file replaces it whole: a save that fails half-way
// (here: at the file-size limit, in a child process) leaves the old file
// byte for byte, and no temporary file behind.
#include "common/fileio/AtomicSave.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/fileio/FileIO.h"
#include "common/startup/StartupParms2.h"
#include "common/transform/GZIo.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kirva::testing::TempHome;
using namespace std::string_literals;

namespace {

constexpr rlim_t kSizeLimit = 64 * 1024;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Texts that compress badly, so a compressed save is large too.
CStdStr Noise(std::size_t characters, unsigned seed)
{
    std::mt19937 random(seed);
    CStdStr text;
    for (std::size_t i = 0; i < characters; ++i)
        text += static_cast<wchar_t>(L'a' + random() % 26);
    return text;
}

void FillTree(CXTree& tree)
{
    CXTreeNode* r = tree.addElement(L"settings", L"", L"", true);
    for (unsigned i = 0; i < 400; ++i)
        tree.insertElement(L"value", Noise(300, i), r, true);
}

// Each saver writes well over the size limit to the path and gives its result.
struct Saver
{
    const char* name;
    bool (*save)(const std::wstring& path);
};

const Saver kSavers[] = {
    {"TreeText",
     [](const std::wstring& path) {
         CXTree tree;
         FillTree(tree);
         return tree.SaveXTreeToFile(path.c_str(), true, false);
     }},
    {"TreeAnsi",
     [](const std::wstring& path) {
         CXTree tree;
         FillTree(tree);
         return tree.SaveXTreeToFile(path.c_str(), false, true);
     }},
    {"TreeCompressed",
     [](const std::wstring& path) {
         CXTree tree;
         FillTree(tree);
         tree.setFileIO(new CGZIo, true);
         return tree.SaveXTreeToFile(path.c_str(), false, false);
     }},
    {"Buffer",
     [](const std::wstring& path) {
         const std::string units = kirva::WideToUtf16LE(Noise(100000, 7));
         CDynBinBuffer buffer;
         buffer.append(units.data(), static_cast<DWORD>(units.size()));
         return buffer.saveToFile(path.c_str(), true);
     }},
    {"Settings",
     [](const std::wstring& path) {
         CStartupParms2 parms;
         for (unsigned i = 0; i < 400; ++i)
             parms.session_id += Noise(100, i) + L"|=|/||";
         return parms.writeFile(path);
     }},
};

class AtomicSave : public ::testing::TestWithParam<Saver>
{
protected:
    void SetUp() override
    {
        std::ofstream(m_path, std::ios::binary) << m_old;
        ::chmod(m_path.c_str(), 0640);
    }

    TempHome m_home;
    const std::string m_folder = m_home.path() + "/sites";
    const std::string m_path = (std::filesystem::create_directory(m_folder), m_folder + "/site.xprm");
    const std::wstring m_widePath = kirva::AnsiToWide(m_path);
    const std::string m_old = "\xFF\xFE<\0o\0l\0d\0/\0>\0"s;
};

}  // namespace

TEST_P(AtomicSave, SaveThatFailsHalfWayLeavesTheOldFile)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
        const rlimit limit{kSizeLimit, kSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(GetParam().save(m_widePath) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save was reported as done";
    EXPECT_EQ(FileBytes(m_path), m_old);
    EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"site.xprm"});
}

// A folder on a tiny file system of its own, mounted in a private mount
// namespace of a child process (a user namespace too when not root): the
// child checks the folder itself, as the mount ends with it.
TEST_P(AtomicSave, SaveIntoAFullFolderLeavesTheOldFile)
{
    enum : int { kPassed = 0, kReportedDone = 1, kOldFileChanged = 2, kLeftovers = 3, kNoMount = 77 };
    const std::string mountPoint = m_home.path() + "/full";
    std::filesystem::create_directory(mountPoint);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        bool isolated = ::unshare(CLONE_NEWNS) == 0;
        if (!isolated && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
            isolated = true;
        }
        if (!isolated || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(kNoMount);
        const std::string path = mountPoint + "/site.xprm";
        std::ofstream(path, std::ios::binary) << m_old;
        if (GetParam().save(kirva::AnsiToWide(path)))
            ::_exit(kReportedDone);
        if (FileBytes(path) != m_old)
            ::_exit(kOldFileChanged);
        ::_exit(FolderNames(mountPoint) == std::vector<std::string>{"site.xprm"} ? kPassed : kLeftovers);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    if (WEXITSTATUS(status) == kNoMount)
        GTEST_SKIP() << "no private mount namespace here for a tiny file system";
    EXPECT_EQ(WEXITSTATUS(status), kPassed) << "1: the failed save was reported as done, 2: the old file changed, "
                                               "3: files were left behind";
}

TEST_P(AtomicSave, SaveReplacesTheFileAndKeepsItsPermissions)
{
    ASSERT_TRUE(GetParam().save(m_widePath));
    EXPECT_GT(FileBytes(m_path).size(), kSizeLimit);
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"site.xprm"});
}

TEST_P(AtomicSave, LinkIsFollowed)
{
    const std::string link = m_folder + "/link.xprm";
    ASSERT_EQ(::symlink("site.xprm", link.c_str()), 0);
    ASSERT_TRUE(GetParam().save(kirva::AnsiToWide(link)));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_GT(FileBytes(m_path).size(), kSizeLimit);
    EXPECT_EQ(FolderNames(m_folder), (std::vector<std::string>{"link.xprm", "site.xprm"}));
}

INSTANTIATE_TEST_SUITE_P(Savers, AtomicSave, ::testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicSaveTest, FailedWriterAndMissingFolder)
{
    TempHome home;
    const std::string path = home.path() + "/prefs.xml";
    std::ofstream(path, std::ios::binary) << "old";
    CFileIO io;
    kirva::testing::LogCapture log;
    EXPECT_FALSE(SaveFileAtomically(io, kirva::AnsiToWide(path).c_str(), [](base_transform_io& file) {
        file.fwrite_("new", 1, 3);
        return false;
    }));
    EXPECT_TRUE(log.containsError(L"the file is left as it was."));
    EXPECT_EQ(FileBytes(path), "old");
    EXPECT_EQ(FolderNames(home.path()), std::vector<std::string>{"prefs.xml"});
    EXPECT_FALSE(SaveFileAtomically(io, kirva::AnsiToWide(home.path() + "/none/prefs.xml").c_str(),
                                    [](base_transform_io&) { return true; }));
}
