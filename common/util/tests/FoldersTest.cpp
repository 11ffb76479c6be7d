#include "common/util/BinaryFile.h"
#include "common/util/Folders.h"
#include "common/util/TempFolder.h"
#include "testing/LogCapture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kirva::testing::LogCapture;

namespace {

class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "kirva-folders-XXXXXX").string();
        m_root = ::mkdtemp(templ.data());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    CStdStr path(const std::string& rest) const { return CStdStr((m_root + rest).c_str()); }
    std::string m_root;
};

TEST_F(FolderTest, WritableFolderGivesThreeAndLeavesNoFile)
{
    DWORD result = 7;
    TestFolderWritable(result, path(""), false);
    EXPECT_EQ(result, 3u);
    TestFolderWritable(result, path("/some.file"), true);
    EXPECT_EQ(result, 3u);
    EXPECT_TRUE(fs::is_empty(m_root));
    TestFolderWritable(result, path("/missing"), false);
    EXPECT_EQ(result, 0u);
    TestFolderWritable(result, L"/proc", false);
    EXPECT_EQ(result, 0u);
}

TEST_F(FolderTest, CreateFolderPathMakesEveryLevel)
{
    EXPECT_TRUE(CreateFolderPath(path("/a/b"), false));
    EXPECT_TRUE(fs::is_directory(m_root + "/a/b"));
    EXPECT_TRUE(CreateFolderPath(path("/a/b"), false));
    EXPECT_TRUE(CreateFolderPath(path("/c/d/file.txt"), true));
    EXPECT_TRUE(fs::is_directory(m_root + "/c/d"));
    EXPECT_FALSE(fs::exists(m_root + "/c/d/file.txt"));
    EXPECT_TRUE(CreateFolderPath(path("/e/f/"), false));
    EXPECT_TRUE(fs::is_directory(m_root + "/e/f"));
    std::ofstream(m_root + "/plain") << "x";
    EXPECT_FALSE(CreateFolderPath(path("/plain"), false));
    EXPECT_FALSE(CreateFolderPath(path("/plain/sub"), false));
    // A drive that does not exist here.
    EXPECT_FALSE(CreateFolderPath(L"q:\\dir\\file.txt", true));
    EXPECT_FALSE(CreateFolderPath(L"relative/dir", false));
}

TEST_F(FolderTest, DeleteFolderTreeRemovesReadOnlyFilesButNotLinkTargets)
{
    fs::create_directories(m_root + "/tree/sub");
    std::ofstream(m_root + "/tree/sub/a.txt") << "a";
    std::ofstream(m_root + "/tree/b.txt") << "b";
    fs::permissions(m_root + "/tree/b.txt", fs::perms::owner_read);
    fs::create_directories(m_root + "/outside");
    std::ofstream(m_root + "/outside/keep.txt") << "k";
    fs::create_directory_symlink(m_root + "/outside", m_root + "/tree/link");

    EXPECT_TRUE(DeleteFolderTree(path("/tree")));
    EXPECT_FALSE(fs::exists(m_root + "/tree"));
    EXPECT_TRUE(fs::exists(m_root + "/outside/keep.txt"));
    EXPECT_FALSE(DeleteFolderTree(path("/tree")));
    EXPECT_FALSE(DeleteFolderTree(L""));
}

TEST_F(FolderTest, DeleteFolderTreeWithPattern)
{
    fs::create_directories(m_root + "/d");
    std::ofstream(m_root + "/d/a.log") << "a";
    std::ofstream(m_root + "/d/b.txt") << "b";
    EXPECT_TRUE(DeleteFolderTree(path("/d/*.log")));
    EXPECT_FALSE(fs::exists(m_root + "/d/a.log"));
    EXPECT_TRUE(fs::exists(m_root + "/d/b.txt"));
    EXPECT_FALSE(DeleteFolderTree(path("/d/*.log")));
    EXPECT_TRUE(DeleteFolderTree(path("/d/*")));
    EXPECT_TRUE(fs::is_empty(m_root + "/d"));
}

TEST(PathRoot, PosixDriveAndUncForms)
{
    struct Case
    {
        const wchar_t* path;
        int result;
        const wchar_t* root;
    };
    const Case cases[] = {
        {L"/home/site/a.htm", 1, L"/"},
        {L"c:\\dir\\a.htm", 1, L"c:\\"},
        {L"\\\\srv\\share\\dir\\a.htm", 1, L"\\\\srv\\share\\"},
        {L"\\\\srv\\share", 1, L"\\\\srv\\share\\"},
        {L"\\\\srv", 0, L""},
        {L"relative\\a", 0, L""},
    };
    for (const auto& c : cases) {
        wchar_t buffer[64] = {};
        DWORD size = 64;
        EXPECT_EQ(GetPathRoot(c.path, buffer, size), c.result) << c.path;
        EXPECT_STREQ(buffer, c.root) << c.path;
    }
    wchar_t one[1];
    DWORD size = 1;
    EXPECT_EQ(GetPathRoot(L"\\\\srv\\share\\a.htm", one, size), 0);
    EXPECT_EQ(size, 13u);
    size = 3;
    EXPECT_EQ(GetPathRoot(L"c:\\a", one, size), 0);
    EXPECT_EQ(size, 4u);
}

class TempFolderTest : public FolderTest
{
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        const char* old = std::getenv("KIRVATEMP");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
    }
    void TearDown() override
    {
        if (m_hadOld)
            ::setenv("KIRVATEMP", m_old.c_str(), 1);
        else
            ::unsetenv("KIRVATEMP");
        FolderTest::TearDown();
    }
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(TempFolderTest, KirvaTempGetsATrailingSeparatorAndSubfolders)
{
    ::setenv("KIRVATEMP", (m_root + "/own").c_str(), 1);
    TempFolder folder;
    EXPECT_EQ(folder.programFolder(), path("/own/"));
    EXPECT_TRUE(fs::is_directory(m_root + "/own"));
    CStdStr name;
    folder.makeTempFileName(name, 1, L"Scanner", L"scan.dat");
    EXPECT_EQ(name, path("/own/Scanner/scan.dat"));
    EXPECT_TRUE(fs::is_directory(m_root + "/own/Scanner"));
    folder.makeTempFileName(name, 0, nullptr, L"x");
    EXPECT_EQ(name, folder.systemFolder() + L"x");
    folder.makeTempFileName(name, 5, nullptr, L"x");
    EXPECT_EQ(name, L"x");
}

TEST_F(TempFolderTest, DefaultFolderIsPrivateToTheUser)
{
    ::unsetenv("KIRVATEMP");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", m_root.c_str(), 1);
    // Someone else's link in the folder's place is not followed.
    const std::string wanted = m_root + "/KIRVA-" + std::to_string(::getuid());
    fs::create_directory_symlink("/tmp", wanted);
    TempFolder folder;
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(folder.systemFolder(), path("/"));
    ASSERT_TRUE(folder.programFolder().starts_with(path("/KIRVA-")));
    EXPECT_NE(folder.programFolder(), CStdStr((wanted + "/").c_str()));
    const auto status = fs::symlink_status(fs::path(std::string(folder.programFolder().begin(), folder.programFolder().end())));
    EXPECT_TRUE(fs::is_directory(status));
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
}

void WriteFile(const std::string& path, const char* text = "x") { std::ofstream(path) << text; }

std::size_t CountEntries(const std::string& folder)
{
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

std::size_t CountWarnings(const LogCapture& log, const std::wstring& text)
{
    std::size_t count = 0;
    for (const auto& record : log.records())
        if (record.level == kirva::log::WARNING && record.text.find(text) != std::wstring::npos)
            ++count;
    return count;
}

TEST_F(TempFolderTest, EmptyingRemovesEverythingBelowAndKeepsTheFolder)
{
    const std::string work = m_root + "/work";
    fs::create_directories(work + "/sub");
    WriteFile(work + "/a.htm");
    WriteFile(work + "/b.htm");
    WriteFile(work + "/sub/c.htm");
    ASSERT_EQ(CountEntries(work), 4u);
    EXPECT_TRUE(TempFolder::emptyFolder(path("/work/")));
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_EQ(CountEntries(work), 0u);
}

// A link below the folder goes as a link: what it points at, outside, stays whole.
TEST_F(TempFolderTest, EmptyingNeverFollowsASymbolicLink)
{
    const std::string outside = m_root + "/outside";
    fs::create_directories(outside + "/deep");
    WriteFile(outside + "/keep.txt");
    WriteFile(outside + "/deep/keep.txt");
    const std::string work = m_root + "/work";
    fs::create_directories(work + "/sub");
    fs::create_directory_symlink(outside, work + "/folder-link");
    fs::create_directory_symlink(outside, work + "/sub/nested-link");
    fs::create_symlink(outside + "/keep.txt", work + "/file-link");
    EXPECT_TRUE(TempFolder::emptyFolder(path("/work/")));
    EXPECT_EQ(CountEntries(work), 0u);
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/deep/keep.txt"));

    // Nor is a link given as the folder itself emptied or removed through.
    fs::create_directory_symlink(outside, m_root + "/link-as-folder");
    EXPECT_FALSE(TempFolder::emptyFolder(path("/link-as-folder/")));
    ::setenv("KIRVATEMP", m_root.c_str(), 1);
    TempFolder folder;
    EXPECT_FALSE(folder.removeFolder(1, L"link-as-folder", true));
    EXPECT_TRUE(fs::exists(outside + "/deep/keep.txt"));
}

TEST_F(TempFolderTest, RemovingAFolderUnderEitherBase)
{
    ::setenv("KIRVATEMP", (m_root + "/own").c_str(), 1);
    TempFolder folder;
    const std::string own = m_root + "/own";
    fs::create_directories(own + "/monitor/sub");
    WriteFile(own + "/monitor/a.htm");
    WriteFile(own + "/monitor/sub/b.htm");

    LogCapture log;
    // Without emptying a folder that still holds files, nothing goes.
    EXPECT_FALSE(folder.removeFolder(1, L"monitor", false));
    EXPECT_TRUE(fs::exists(own + "/monitor/a.htm"));
    EXPECT_EQ(CountWarnings(log, L"Failed to remove directory:\n"), 1u);

    EXPECT_TRUE(folder.removeFolder(1, L"monitor", true));
    EXPECT_FALSE(fs::exists(own + "/monitor"));
    EXPECT_TRUE(fs::is_directory(own));

    log.clear();
    EXPECT_FALSE(folder.removeFolder(1, L"missing", false));
    EXPECT_FALSE(folder.removeFolder(1, L"missing", true));
    EXPECT_EQ(CountWarnings(log, L"Failed to remove directory:\n"), 2u);
    for (const auto& record : log.records())
        EXPECT_EQ(record.category, 4u);
}

TEST_F(FolderTest, BinaryFileModes)
{
    const CStdStr file = path("/data.bin");
    {
        CBinaryFile update(file, CBinaryFile::kUpdate);  // created when missing
        EXPECT_TRUE(update.write("abcdef", 1, 6));
    }
    {
        CBinaryFile update(file, CBinaryFile::kUpdate);  // keeps the content, writes from the start
        EXPECT_TRUE(update.write("XY", 1, 2));
    }
    {
        CBinaryFile append(file, CBinaryFile::kAppend);
        EXPECT_TRUE(append.write("gh", 2, 1));
        EXPECT_FALSE(append.write("gh", 1, 0));
        EXPECT_TRUE(append.close());
        EXPECT_TRUE(append.close());
    }
    {
        CBinaryFile read(file, CBinaryFile::kRead);
        EXPECT_FALSE(read.write("zz", 1, 2));
    }
    std::ifstream in(m_root + "/data.bin");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "XYcdefgh");

    CBinaryFile encoded(path("/enc.bin"), CBinaryFile::kWrite);
    encoded.setEncoder([](const void* data, std::size_t size, std::size_t count) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> out;
        for (std::size_t i = 0; i < size * count; ++i) {
            out.push_back(bytes[i]);
            out.push_back(0);
        }
        return out;
    });
    EXPECT_TRUE(encoded.write("ab", 1, 2));
    encoded.close();
    EXPECT_EQ(fs::file_size(m_root + "/enc.bin"), 4u);
}

TEST_F(FolderTest, BinaryFileFailures)
{
    LogCapture log;
    CBinaryFile file;
    EXPECT_FALSE(file.open(path("/x.bin"), 7));
    EXPECT_TRUE(log.containsError(L"Invalid file mode specified to CBinaryFile: 7"));
    EXPECT_FALSE(fs::exists(m_root + "/x.bin"));
    EXPECT_THROW(CBinaryFile(path("/missing/x.bin"), CBinaryFile::kWrite), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Failed to open file " + path("/missing/x.bin")));

    // A link in place of a fixed data-file name is not written through.
    std::ofstream(m_root + "/target") << "keep";
    fs::create_symlink(m_root + "/target", m_root + "/link.bin");
    EXPECT_FALSE(file.open(path("/link.bin"), CBinaryFile::kWrite));
    std::ifstream in(m_root + "/target");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep");
}

}  // namespace
