#include "desktop/files/FileManager.h"
#include "desktop/files/tests/FaultyFileSystem.h"
#include "testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace kirva::desktop;
using Faulty = kirva::desktop::testing::FaultyFileSystem;
namespace fs = std::filesystem;

namespace {

class Tree
{
public:
    Tree()
    {
        std::string templ = kirva::testing::TemporaryFolderTemplate("kirva-files");
        m_root = ::mkdtemp(templ.data());
        fs::create_directories(m_root + "/site");
    }
    ~Tree()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string site(const std::string& relative) const { return m_root + "/site/" + relative; }
    std::string undo() const { return m_root + "/undo"; }
    std::string write(const std::string& path, const std::string& content) const
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

// Exposes the stack's push for records made by the tests.
class TestManager : public CFileManager
{
public:
    using CFileManager::CFileManager;
    using CUOManager::Push;
};

TEST(FileManagerBackup, NamesKeepTheCumulativeDigits)
{
    Tree tree;
    for (const char* name : {"page.htm", "page.htm0", "page.htm01"})
        tree.write(tree.undo() + "/" + name, "older");
    CFileManager manager(SystemFileSystem(), tree.undo());
    const std::string page = tree.write(tree.site("page.htm"), "page");
    std::string backup;
    ASSERT_TRUE(manager.BackupFile(page, backup));
    EXPECT_EQ(backup, tree.undo() + "/page.htm012");
    EXPECT_EQ(Tree::read(backup), "page");
    EXPECT_EQ(Tree::read(page), "page");
}

TEST(FileManagerBackup, EqualNamesFromTwoFoldersLandSideBySide)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    std::string first, second;
    ASSERT_TRUE(manager.BackupFile(tree.write(tree.site("a/page.htm"), "a"), first));
    ASSERT_TRUE(manager.BackupFile(tree.write(tree.site("b/page.htm"), "b"), second));
    EXPECT_EQ(first, tree.undo() + "/page.htm");
    EXPECT_EQ(second, tree.undo() + "/page.htm0");
    EXPECT_EQ(Tree::read(second), "b");
    EXPECT_EQ(fs::status(tree.undo()).permissions() & fs::perms::all, fs::perms::owner_all);
}

struct DeleteFailure
{
    const char* name;
    Faulty::Op op;
    int file;  // 0..2
    bool placeholders;
    const char* status;  // %s: the file's path
    bool verifyRecord;
};

class KVTDeleteFilesFailure : public ::testing::TestWithParam<DeleteFailure>
{
};

TEST_P(KVTDeleteFilesFailure, NothingIsLost)
{
    const DeleteFailure& c = GetParam();
    Tree tree;
    Faulty faulty;
    CFileManager manager(faulty, tree.undo());
    std::list<std::string> files;
    for (const char* name : {"one.htm", "two.htm", "three.htm"})
        files.push_back(tree.write(tree.site(name), std::string("text of ") + name));
    const std::string failing = *std::next(files.begin(), c.file);
    faulty.Fail(c.op, failing);
    if (c.op == Faulty::kLink)
        faulty.Fail(Faulty::kCopyFrom, failing);
    if (c.verifyRecord)
        faulty.Fail(Faulty::kCopyTo, files.front());
    kirva::testing::LogCapture log;
    std::list<std::string> backups;
    std::string status;
    EXPECT_FALSE(manager.KVTDeleteFiles(files, backups, status, c.placeholders));
    EXPECT_EQ(status, kirva::fmt::Narrow(c.status, failing));
    EXPECT_FALSE(manager.CanUndo());
    for (const std::string& file : files) {
        if (c.verifyRecord && file == files.front()) {
            EXPECT_FALSE(fs::exists(file)) << "neither the page nor its placeholder";
            continue;
        }
        EXPECT_EQ(Tree::read(file), "text of " + fs::path(file).filename().string()) << file;
    }
    EXPECT_EQ(log.contains(kirva::log::WARNING, L"Verify failed at\ncfilemanager\nLine 760"), c.verifyRecord);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KVTDeleteFilesFailure,
    ::testing::Values(
        DeleteFailure{"SecondNotBackedUp", Faulty::kLink, 1, true,
                      "Unable to backup file (%s) for deletion, therefore not deleting file.", false},
        DeleteFailure{"ThirdNotDeleted", Faulty::kRemoveFile, 2, true, "Permission denied", false},
        DeleteFailure{"ThirdNotDeletedWithoutPlaceholders", Faulty::kRemoveFile, 2, false, "Permission denied", false},
        DeleteFailure{"FirstNotRestored", Faulty::kRemoveFile, 2, true, "Permission denied", true}),
    [](const ::testing::TestParamInfo<DeleteFailure>& info) { return std::string(info.param.name); });

TEST(FileManager, DeletedPagesLeavePlaceholdersAndComeBack)
{
    Tree tree;
    TestManager manager(SystemFileSystem(), tree.undo());
    const std::list<std::string> files{tree.write(tree.site("a b.htm"), "A"), tree.write(tree.site("c.htm"), "C")};
    std::list<std::string> backups;
    std::string status = "before";
    ASSERT_TRUE(manager.KVTDeleteFiles(files, backups, status, true));
    EXPECT_EQ(status, "before");
    ASSERT_EQ(backups.size(), 2u);
    const std::string placeholder = Tree::read(files.front());
    EXPECT_NE(placeholder.find("<TITLE>This page has been deleted</TITLE>"), std::string::npos);
    EXPECT_NE(placeholder.find("CONTENT=\"file://" + tree.site("a%20b.htm") + "\""), std::string::npos);
    ASSERT_TRUE(manager.CanUndo());
    EXPECT_EQ(manager.Newest()->m_nKind, 7);
    EXPECT_TRUE(manager.UndoLastOperation());
    EXPECT_EQ(Tree::read(files.front()), "A");
    EXPECT_EQ(Tree::read(files.back()), "C");
    EXPECT_FALSE(manager.CanUndo());
}

TEST(FileManager, NewFileOnAnExistingPathIsRefused)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    const std::string page = tree.write(tree.site("page.htm"), "mine");
    std::string status;
    const bool record = true;
    EXPECT_FALSE(manager.NewFileFromTemplate(0, page, status, &record));
    EXPECT_EQ(status, "Unable to create file, bcause the destination already exists.");
    EXPECT_EQ(Tree::read(page), "mine");
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.NewFileFromTemplate(3, tree.site("other.htm"), status, &record));
    EXPECT_EQ(status, "No HTML template resource file.");
}

TEST(FileManager, NewFileFromTemplateIsRecordedAndUndone)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    kirva::testing::LogCapture log;
    const std::string page = tree.site("moved.htm");
    std::string status;
    const bool record = true;
    ASSERT_TRUE(manager.NewFileFromTemplate(2, page, status, &record));
    const std::string text = Tree::read(page);
    EXPECT_NE(text.find("CONTENT=\"10; URL=%new_URL%\""), std::string::npos);
    EXPECT_NE(text.find("<A HREF=\"%new_URL%\">this location</A>"), std::string::npos);
    EXPECT_NE(text.find("CONTENT=\"file://" + page + "\""), std::string::npos);
    EXPECT_EQ(manager.Newest()->m_nKind, 4);
    EXPECT_TRUE(manager.UndoLastOperation());
    EXPECT_FALSE(fs::exists(page));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CUONewFile::Undo() - deleting file: " + CStdStr(page.c_str())));
}

TEST(FileManager, UndoOfAFolderCopyRestoresWhatItOverwrote)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    tree.write(tree.site("src/a.htm"), "new a");
    tree.write(tree.site("src/b.htm"), "new b");
    tree.write(tree.site("src/sub/c.htm"), "new c");
    tree.write(tree.site("dst/a.htm"), "old a");
    tree.write(tree.site("dst/b.htm"), "old b");
    tree.write(tree.site("dst/keep.htm"), "keep");
    std::string status = "before";
    ASSERT_TRUE(manager.Move({tree.site("src")}, {tree.site("dst")}, status, true, true, false, false, false)) << status;
    EXPECT_EQ(status, "before");
    EXPECT_EQ(Tree::read(tree.site("dst/a.htm")), "new a");
    EXPECT_EQ(Tree::read(tree.site("dst/sub/c.htm")), "new c");
    ASSERT_EQ(manager.Newest()->m_nKind, 5);

    ASSERT_TRUE(manager.UndoLastOperation());
    EXPECT_EQ(Tree::read(tree.site("dst/a.htm")), "old a");
    EXPECT_EQ(Tree::read(tree.site("dst/b.htm")), "old b");
    EXPECT_EQ(Tree::read(tree.site("dst/keep.htm")), "keep");
    EXPECT_FALSE(fs::exists(tree.site("dst/sub")));
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.site("dst")), {}), 3);
    EXPECT_EQ(Tree::read(tree.site("src/a.htm")), "new a");
}

TEST(FileManager, FolderCopyReplacesOnlyTheLeadingSourceFolder)
{
    Tree tree;
    tree.write(tree.site("s/a/x/s/a/y"), "y");
    const fs::path before = fs::current_path();
    fs::current_path(tree.site(""));
    CFileManager manager(SystemFileSystem(), tree.undo());
    std::string status;
    const bool copied = manager.Move({"s/a"}, {"t"}, status, true, false, false, false, false);
    fs::current_path(before);
    ASSERT_TRUE(copied) << status;
    EXPECT_EQ(Tree::read(tree.site("t/x/s/a/y")), "y");
    EXPECT_FALSE(fs::exists(tree.site("t/x/t")));
}

TEST(FileManager, MoveIsUndone)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    tree.write(tree.site("a/page.htm"), "page");
    std::string status;
    ASSERT_TRUE(manager.Move({tree.site("a/page.htm")}, {tree.site("b/c/page.htm")}, status, false, true, false,
                             false, false));
    EXPECT_FALSE(fs::exists(tree.site("a/page.htm")));
    EXPECT_EQ(Tree::read(tree.site("b/c/page.htm")), "page");
    ASSERT_TRUE(manager.UndoLastOperation());
    EXPECT_EQ(Tree::read(tree.site("a/page.htm")), "page");
    EXPECT_FALSE(fs::exists(tree.site("b/c/page.htm")));
}

TEST(FileManager, RenameWithPlaceholderIsUndone)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    kirva::testing::LogCapture log;
    const std::string old = tree.write(tree.site("old.htm"), "page");
    const std::string renamed = tree.site("new.htm");
    std::string status;
    ASSERT_TRUE(manager.Rename(old, renamed, status, true, true, true));
    EXPECT_EQ(status, "Rename was successful");
    const bool noRecord = false;
    ASSERT_TRUE(manager.NewFileFromTemplate(2, old, status, &noRecord));
    ASSERT_TRUE(manager.UndoLastOperation());
    EXPECT_EQ(Tree::read(old), "page");
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CUORename::Undo() Rename: " + CStdStr(renamed.c_str()) + L" back to " +
                                                     CStdStr(old.c_str())));
}

TEST(FileManagerUndo, EmptyStackGivesFalse)
{
    CFileManager manager(SystemFileSystem(), "/nonexistent");
    EXPECT_FALSE(manager.UndoLastOperation());
}

TEST(FileManagerUndo, FailedUndoStillPops)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    kirva::testing::LogCapture log;
    std::string status;
    ASSERT_TRUE(manager.CreateFolder(tree.site("made"), status, true));
    EXPECT_EQ(status, "Folder created succesfully.");
    tree.write(tree.site("made/file.htm"), "x");
    EXPECT_FALSE(manager.UndoLastOperation()) << "the folder could not be removed";
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(fs::exists(tree.site("made/file.htm")));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CUONewFolder::Undo() - deleting folder: " +
                                                     CStdStr(tree.site("made").c_str())));
}

TEST(FileManagerUndo, DeletedFilesUndoReportsAFailedRestore)
{
    Tree tree;
    Faulty faulty;
    CFileManager manager(faulty, tree.undo());
    const std::list<std::string> files{tree.write(tree.site("one.htm"), "1"), tree.write(tree.site("two.htm"), "2")};
    std::list<std::string> backups;
    std::string status;
    ASSERT_TRUE(manager.KVTDeleteFiles(files, backups, status, false));
    faulty.Fail(Faulty::kRename, backups.front());
    EXPECT_FALSE(manager.UndoLastOperation());
    EXPECT_FALSE(fs::exists(files.front()));
    EXPECT_EQ(Tree::read(files.back()), "2") << "the other file still comes back";
}

class ThrowingRecord : public CUndoOperation
{
public:
    ThrowingRecord() : CUndoOperation(1) {}
    bool Undo() override { throw std::runtime_error("undo"); }
};

TEST(FileManagerUndo, ExceptionIsLoggedAndPops)
{
    TestManager manager(SystemFileSystem(), "/nonexistent");
    manager.Push(std::make_unique<ThrowingRecord>());
    kirva::testing::LogCapture log;
    EXPECT_FALSE(manager.UndoLastOperation());
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(log.containsError(L"CUOManager::UndoLastOperation() - Unhandle Exception caught."));
}

// Runs the named operation on the tree's "x" (made as the operation needs it).
bool RunOperation(const std::string& name, CFileManager& manager, const Tree& tree, std::string& status)
{
    const std::string x = tree.site("x");
    if (name == "CreateFolder")
        return manager.CreateFolder(x, status, true);
    if (name == "DeleteFolder") {
        fs::create_directories(x);
        return manager.DeleteFolder(x, status, true);
    }
    if (name == "Rename") {
        tree.write(x, "x");
        return manager.Rename(x, tree.site("y"), status, true, false, false);
    }
    if (name == "Move") {
        tree.write(x, "x");
        return manager.Move({x}, {tree.site("y")}, status, false, true, false, false, false);
    }
    std::list<std::string> backups;
    tree.write(x, "x");
    if (name == "KVTDeleteFiles")
        return manager.KVTDeleteFiles({x}, backups, status, false);
    return manager.DeleteFiles({x}, status, false, true);
}

TEST(FileManagerStatus, TextsOfEveryOperation)
{
    struct Row
    {
        const char* operation;
        Faulty::Op op;
        int error;
        const char* status;
        const wchar_t* log;
    };
    const Row rows[] = {
        {"CreateFolder", Faulty::kMakeFolder, EACCES, "Permission denied", nullptr},
        {"CreateFolder", Faulty::kMakeFolder, 0, "CreateFolder Folder failed", nullptr},
        {"CreateFolder", Faulty::kMakeFolder, Faulty::kThrow, "CreateFolder Folder failed - Unknown Error.",
         L"CFileManager::CreateFolder() - Exception caught."},
        {"DeleteFolder", Faulty::kRemoveFolder, EACCES, "Permission denied", nullptr},
        {"DeleteFolder", Faulty::kRemoveFolder, 0, "Delete Folder failed", nullptr},
        {"DeleteFolder", Faulty::kRemoveFolder, Faulty::kThrow, "Delete Folder failed - Unknown Error.",
         L"CFileManager::DeleteFolder() - Exception caught."},
        {"Rename", Faulty::kRename, EACCES, "Permission denied", nullptr},
        {"Rename", Faulty::kRename, 0, "Rename failed", nullptr},
        {"Rename", Faulty::kRename, Faulty::kThrow, "Rename failed - Unknown Error.",
         L"CFileManager::Rename() - Exception caught."},
        {"Move", Faulty::kRename, EACCES, "Permission denied", nullptr},
        {"Move", Faulty::kRename, 0, "Move failed", nullptr},
        {"Move", Faulty::kRename, Faulty::kThrow, "Move failed - Unknown Error",
         L"CFileManager::Move() - Exception caught."},
        {"KVTDeleteFiles", Faulty::kRemoveFile, EACCES, "Permission denied", nullptr},
        {"KVTDeleteFiles", Faulty::kRemoveFile, 0, "Delete File failed", nullptr},
        {"KVTDeleteFiles", Faulty::kRemoveFile, Faulty::kThrow, "Delete File failed - Unknown Error.",
         L"KVTDeleteFiles::DeleteFiles() - Exception caught."},
        {"DeleteFiles", Faulty::kRemoveFile, EACCES, "Permission denied", nullptr},
        {"DeleteFiles", Faulty::kRemoveFile, 0, "Delete File failed", nullptr},
        {"DeleteFiles", Faulty::kRemoveFile, Faulty::kThrow, "Delete File failed - Unknown Error.",
         L"CFileManager::DeleteFiles() - Exception caught."},
        {"DeleteFiles", Faulty::kLink, EACCES, "Unable to backup file for deletion, therefore not deleting file.",
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + row.status);
        Tree tree;
        Faulty faulty;
        CFileManager manager(faulty, tree.undo());
        faulty.Fail(row.op, tree.site("x"), row.error);
        if (row.op == Faulty::kLink)
            faulty.Fail(Faulty::kCopyFrom, tree.site("x"), row.error);
        kirva::testing::LogCapture log;
        std::string status;
        EXPECT_FALSE(RunOperation(row.operation, manager, tree, status));
        EXPECT_EQ(status, row.status);
        EXPECT_FALSE(manager.CanUndo());
        if (row.log) {
            EXPECT_TRUE(log.containsError(row.log));
        }
    }
}

TEST(FileManagerStatus, DeleteFolderThatDoesNotExist)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    std::string status;
    EXPECT_FALSE(manager.DeleteFolder(tree.site("none"), status, true));
    EXPECT_EQ(status, "Unable to delete folder " + tree.site("none") + " as it does not exist");
}

TEST(FileManager, EmptyUndoFolderRemovesTheBackups)
{
    Tree tree;
    CFileManager manager(SystemFileSystem(), tree.undo());
    std::string backup;
    ASSERT_TRUE(manager.BackupFile(tree.write(tree.site("a/p.htm"), "p"), backup));
    ASSERT_TRUE(manager.BackupFile(tree.site("a"), backup));
    EXPECT_TRUE(manager.EmptyUndoFolder());
    EXPECT_TRUE(fs::is_empty(tree.undo()));
    EXPECT_TRUE(fs::exists(tree.site("a/p.htm")));
}

}  // namespace
