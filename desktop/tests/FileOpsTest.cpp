// The document's site file operations on a temporary site against a scripted
// engine: rename, paste, delete and create with the engine's transaction,
// undo, link repair, orphans, rechecks, deployment marks and FTP transfers.
#include "desktop/DlgConfirmReplace.h"
#include "desktop/SiteTree.h"
#include "desktop/files/FileManager.h"
#include "desktop/files/tests/FaultyFileSystem.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/InprocServer.h"
#include "testing/FtpTestServer.h"
#include "FrameTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

using testing::TestEngine;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Counts the saves of each page (one temporary file per save).
struct CountingFileSystem : testing::FaultyFileSystem
{
    int CreateTempBeside(const std::string& path, std::string& tempPath) override
    {
        ++saves[path];
        return FaultyFileSystem::CreateTempBeside(path, tempPath);
    }
    std::map<std::string, int> saves;
};

struct ScriptedLenvix : ILenvixDialog
{
    int Run(const LenvixRequest& r) override
    {
        requests.push_back(r);
        return answer;
    }
    int answer = kLenvixRepair;
    std::vector<LenvixRequest> requests;
};

struct ScriptedUndo : IConfirmUndoDialog
{
    int Ask(const std::string& question, const std::string& description) override
    {
        asked.push_back(question + "\r\n\r\n" + description);
        return answer;
    }
    int answer = 1;
    std::vector<std::string> asked;
};

struct ScriptedReplace : IConfirmReplaceDialog
{
    int Ask(const std::string& newPath, const std::string& existing) override
    {
        asked.push_back(newPath + " > " + existing);
        if (answers.empty())
            return kReplaceYes;
        const int next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<int> answers;
    std::vector<std::string> asked;
};

struct RecordingUnreadable : IUnableToReadDialog
{
    void Show(const std::string& caption, const std::string& text) override { shown.push_back(caption + "|" + text); }
    std::vector<std::string> shown;
};

struct ScriptedOrphans : IManageOrphansDialog
{
    int Run(const std::vector<std::string>& o, const std::vector<std::string>& a, std::vector<std::string>& ignored) override
    {
        orphans = o;
        adopted = a;
        if (adoptAll) {
            ignored = a;
            ignored.insert(ignored.end(), o.begin(), o.end());
        }
        return answer;
    }
    int answer = 1;
    bool adoptAll = false;
    std::vector<std::string> orphans, adopted;
};

struct ScriptedDeploy : IDeployDialog
{
    int Run(int files, const std::string&) override
    {
        counts.push_back(files);
        return answer;
    }
    int answer = 1;
    std::vector<int> counts;
};

struct ScriptedFailure : ITransferFailureDialog
{
    int Show(const std::string& text) override
    {
        texts.push_back(text);
        return answer;
    }
    int answer = 2;
    std::vector<std::string> texts;
};

// The FTP module's file object, scripted: uploads fail for the names listed,
// downloads answer the bytes set.
struct FakeFileOps final : kirva::com::ComObject<kirva::com::NoLateBinding<IFTPFileOps>>
{
    HRESULT GetFile(BSTR server, BSTR, BSTR, LONG encrypted, BSTR, BSTR path, BYTE** bytes, LONG* size) override
    {
        fetched.push_back(WideToAnsi(server) + ":" + WideToAnsi(path));
        encryptedFlags.push_back(encrypted);
        if (fetchFails)
            return E_FAIL;
        *bytes = static_cast<BYTE*>(CoTaskMemAlloc(content.size()));
        std::copy(content.begin(), content.end(), *bytes);
        *size = static_cast<LONG>(content.size());
        return S_OK;
    }
    HRESULT PutFiles(BSTR, BSTR, BSTR password, LONG, BSTR, BSTR ftpRoot, BSTR scanRoot, LONG* count, BSTR* names,
                     BSTR** failed) override
    {
        passwords.push_back(WideToAnsi(password));
        roots.push_back(WideToAnsi(ftpRoot) + "|" + WideToAnsi(scanRoot));
        std::vector<std::wstring> failures;
        for (LONG i = 0; i < *count; ++i) {
            put.push_back(WideToAnsi(names[i]));
            if (failing.count(WideToAnsi(names[i])))
                failures.push_back(names[i]);
        }
        *count = static_cast<LONG>(failures.size());
        if (failed) {
            *failed = failures.empty() ? nullptr : CoTaskMemAllocBstrs(failures.size());
            for (std::size_t i = 0; i < failures.size(); ++i) {
                const std::string bytes = WideToAnsi(failures[i]);
                (*failed)[i] = SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
            }
        }
        return callResult;
    }
    HRESULT SetFtpPassivity(LONG) override { return S_OK; }
    HRESULT PutBufferToFile(BSTR, BSTR, BSTR, LONG, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }

    std::set<std::string> failing;
    HRESULT callResult = S_OK;
    bool fetchFails = false;
    std::string content = "<html>remote</html>";
    std::vector<std::string> fetched, put, roots, passwords;
    std::vector<LONG> encryptedFlags;
};

struct FakeFtpInfo final : kirva::com::ComObject<IFTPInfo>
{
    HRESULT ShowBrowseDialog(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetInitialFtpInfo(BSTR, BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT ShowFtpInfoDialog(BSTR* server, BSTR* user, BSTR* password, BSTR* start) override
    {
        ++shown;
        *server = L"ftp.example.test";
        *user = L"owner";
        *password = L"s3cret-Pw";
        *start = L"/www/";
        return 1;
    }
    int shown = 0;
};

struct FakeFtp : IFtpObjects
{
    HRESULT CreateFileOps(kirva::com::ComPtr<IFTPFileOps>& object) override
    {
        object = ops.get();
        return S_OK;
    }
    HRESULT CreateInfo(kirva::com::ComPtr<IFTPInfo>& object) override
    {
        object = info.get();
        return S_OK;
    }
    void FreeBytes(BYTE* bytes) override { real.FreeBytes(bytes); }
    void FreeStrings(BSTR* strings, LONG count) override { real.FreeStrings(strings, count); }
    ProgIdFtpObjects real;
    kirva::com::ComPtr<FakeFileOps> ops{new FakeFileOps};
    kirva::com::ComPtr<FakeFtpInfo> info{new FakeFtpInfo};
};

class FileOpsTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        site = m_home.path() + "/site";
        Write(site + "/index.html", "<html><body><a href=\"b.html\">b</a> <img src=\"b.html\"> "
                                    "<a href=\"docs/guide.html\">g</a></body></html>");
        Write(site + "/b.html", "<html><body><a href=\"index.html\">home</a></body></html>");
        Write(site + "/c.html", "<html><body>c</body></html>");
        Write(site + "/docs/guide.html", "<html><body><a href=\"../b.html\">b</a></body></html>");
        ports.lenvix = &lenvix;
        ports.confirmUndo = &undo;
        ports.confirmReplace = &replace;
        ports.unableToRead = &unreadable;
        ports.orphans = &orphans;
        ports.deploy = &deploy;
        ports.transferFailure = &failure;
        ports.ftp = &ftp;
        DocumentPorts documentPorts{&box, &exit, &poster, &engines};
        documentPorts.fileOps = &ports;
        documentPorts.fileSystem = &fs;
        app = std::make_unique<KVTLApp>(documentPorts, FramePorts{&box, &launcher, &shell, &exit});
        ASSERT_EQ(app->InitInstance({"/nodialog"}), StartupResult::Run);
        ASSERT_NE(engines.last, nullptr);
        engine().siteRoot = AnsiToWide(site + "/");
        doc().params().home_page_type = 2;
        doc().params().case_sensitive = true;
        doc().GetURIs();
        ASSERT_EQ(doc().SiteRootFolder(), site);
    }
    void TearDown() override
    {
        app.reset();
        DesktopTest::TearDown();
    }
    KVTLDoc& doc() { return app->document(); }
    TestEngine& engine() { return *engines.last; }
    CMainFrame& frame() { return *app->frame(); }
    std::wstring Affected(std::initializer_list<std::string> files)
    {
        return KVTLDoc::MakePathListXml(std::vector<std::string>(files));
    }
    std::string P(const std::string& relative) const { return site + "/" + relative; }
    // A move (or copy) of site files into a folder of the site, made when missing.
    int Paste(std::vector<std::string> sources, const std::string& folder, bool copy, std::vector<std::string>& targets,
              bool& placeholder)
    {
        std::filesystem::create_directories(P(folder));
        std::string error;
        for (std::string& source : sources)
            source = P(source);
        return doc().PasteItems(sources, P(folder), targets, error, copy, placeholder);
    }

    std::string site;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    testing::RecordingShell shell;
    testing::RecordingLauncher launcher;
    CountingFileSystem fs;
    ScriptedLenvix lenvix;
    ScriptedUndo undo;
    ScriptedReplace replace;
    RecordingUnreadable unreadable;
    ScriptedOrphans orphans;
    ScriptedDeploy deploy;
    ScriptedFailure failure;
    FakeFtp ftp;
    FileOpsPorts ports;
    std::unique_ptr<KVTLApp> app;
};

// ---- the path list ----

TEST_F(FileOpsTest, PathListsGoOutAsCWithOneNPerPathAndComeBackFromEveryN)
{
    const std::wstring xml = KVTLDoc::MakePathListXml({"/s/a b.html", "/s/x&y.html"});
    std::vector<std::string> back;
    EXPECT_EQ(KVTLDoc::ReadPathListXml(xml, back), 2);
    EXPECT_EQ(back, (std::vector<std::string>{"/s/a b.html", "/s/x&y.html"}));
    back.clear();
    EXPECT_EQ(KVTLDoc::ReadPathListXml(L"<r><n>/one</n><q><n>/two</n></q></r>", back), 2);
    EXPECT_EQ(back, (std::vector<std::string>{"/one", "/two"}));
    back.clear();
    EXPECT_EQ(KVTLDoc::ReadPathListXml(L"", back), 0);
    EXPECT_TRUE(back.empty());
}

// ---- rename ----

TEST_F(FileOpsTest, RenamingAMissingFileNamesItAndChangesNothing)
{
    std::string error;
    bool placeholder = true;
    EXPECT_EQ(doc().RenameItem(P("gone.html"), P("new.html"), error, placeholder), 0);
    EXPECT_EQ(error, P("gone.html") + "does not exist.");
    EXPECT_FALSE(placeholder);
    EXPECT_TRUE(engine().fileCalls.empty());
    EXPECT_FALSE(doc().CanUndo());
}

TEST_F(FileOpsTest, RenameAnswersAndTheirEngineCodes)
{
    struct Case
    {
        int answer;
        int result;
        const char* commit;
        bool movedOnDisk;
        bool placeholder;
        bool repaired;
    };
    const Case cases[] = {
        {0, 2, "commit 2 0 0", false, false, false},
        {kLenvixRepair, 1, "commit 1 0 1", true, false, true},
        {kLenvixNoRepair, 1, "commit 0 0 1", true, false, false},
        {kLenvixRepair | kLenvixPlaceholder, 1, "commit 1 1 1", true, true, true},
        {kLenvixNoRepair | kLenvixPlaceholder, 1, "commit 0 1 1", true, true, false},
    };
    const std::string original = Read(P("index.html"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Write(P("b.html"), "<html><body>b</body></html>");
        std::filesystem::remove(P("renamed.html"));
        Write(P("index.html"), original);
        engine().fileCalls.clear();
        engine().affectedXml = Affected({P("index.html")});
        engine().linksAffected = 2;
        lenvix.answer = c.answer;
        std::string error;
        bool placeholder = false;
        EXPECT_EQ(doc().RenameItem(P("b.html"), P("renamed.html"), error, placeholder), c.result);
        ASSERT_FALSE(engine().fileCalls.empty());
        EXPECT_EQ(engine().fileCalls.back(), c.commit);
        EXPECT_EQ(std::filesystem::exists(P("renamed.html")), c.movedOnDisk);
        EXPECT_EQ(placeholder, c.placeholder);
        if (c.placeholder) {
            const std::string moved = Read(P("b.html"));
            EXPECT_EQ(Count(moved, "%new_URL%"), 0);
            EXPECT_EQ(Count(moved, "renamed.html"), 2) << moved;
        }
        const std::string index = Read(P("index.html"));
        EXPECT_EQ(Count(index, "\"renamed.html\""), c.repaired ? 2 : 0) << index;
        EXPECT_EQ(lenvix.requests.back().mode, 0);
        EXPECT_EQ(lenvix.requests.back().affectedFiles, 1);
        EXPECT_EQ(lenvix.requests.back().affectedLinks, 2);
        // The undo record keeps both paths and both choices.
        if (c.result == 1) {
            const auto* record = dynamic_cast<const CUORename*>(doc().FileManager().Newest());
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->m_strOldPath, P("b.html"));
            EXPECT_EQ(record->m_bLinksFixed != 0, c.repaired);
            EXPECT_EQ(record->m_bPlaceholderLeft != 0, c.placeholder);
        }
    }
}

TEST_F(FileOpsTest, APageWithSeveralLinksToTheTargetIsRewrittenInOnePassAndSavedOnce)
{
    engine().affectedXml = Affected({P("index.html"), P("index.html")});
    std::string error;
    bool placeholder = false;
    ASSERT_EQ(doc().RenameItem(P("b.html"), P("renamed.html"), error, placeholder), 1);
    EXPECT_EQ(fs.saves[P("index.html")], 1);
    EXPECT_EQ(Count(Read(P("index.html")), "renamed.html"), 2);
}

TEST_F(FileOpsTest, RenamingAFolderRewritesTheLinksIntoIt)
{
    engine().affectedXml = Affected({P("index.html")});
    std::string error;
    bool placeholder = false;
    ASSERT_EQ(doc().RenameItem(P("docs"), P("manual"), error, placeholder), 1) << error;
    EXPECT_NE(Read(P("index.html")).find("href=\"manual/guide.html\""), std::string::npos) << Read(P("index.html"));
    EXPECT_TRUE(std::filesystem::exists(P("manual/guide.html")));
}

// The engine's transaction is closed after every failure once it was opened.
TEST_F(FileOpsTest, ADiskFailureAfterThePlanAbortsTheEnginesPendingOperation)
{
    fs.Fail(testing::FaultyFileSystem::kRename, P("b.html"));
    std::string error;
    bool placeholder = false;
    EXPECT_EQ(doc().RenameItem(P("b.html"), P("renamed.html"), error, placeholder), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(engine().fileCalls.back(), "commit 2 0 0");

    fs.Fail(testing::FaultyFileSystem::kRename, P("c.html"));
    fs.Fail(testing::FaultyFileSystem::kCopyFrom, P("c.html"));
    std::filesystem::create_directories(P("sub"));
    std::vector<std::string> moved;
    EXPECT_EQ(doc().PasteItems({P("c.html")}, P("sub"), moved, error, false, placeholder), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(engine().fileCalls.back(), "commit 2 0 0");
}

TEST_F(FileOpsTest, TheCommitsRecheckSetsTheFramesState)
{
    engine().linksRechecked = 3;
    std::string error;
    bool placeholder = false;
    ASSERT_EQ(doc().RenameItem(P("b.html"), P("renamed.html"), error, placeholder), 1);
    EXPECT_EQ(frame().GetOperationState(), kOpFileOperation);
    frame().SetOperationState(kOpIdle);
    std::filesystem::create_directories(P("sub"));
    std::vector<std::string> moved;
    ASSERT_EQ(doc().PasteItems({P("c.html")}, P("sub"), moved, error, false, placeholder), 1);
    EXPECT_EQ(frame().GetOperationState(), kOpRecheck);
    frame().SetOperationState(kOpIdle);
    ASSERT_EQ(doc().DeleteFilesFolders({{P("sub/c.html"), false}}, error, true, placeholder), 1);
    EXPECT_EQ(frame().GetOperationState(), kOpFileOperation);
    // Without links to recheck the frame waits for nothing.
    frame().SetOperationState(kOpIdle);
    engine().linksRechecked = 0;
    ASSERT_EQ(doc().RenameItem(P("renamed.html"), P("b.html"), error, placeholder), 1);
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
}

// ---- paste ----

TEST_F(FileOpsTest, PastingIntoTheFolderTheFilesCameFromDoesNothing)
{
    std::vector<std::string> moved;
    std::string error;
    bool placeholder = false;
    EXPECT_EQ(doc().PasteItems({P("b.html"), P("c.html")}, site, moved, error, false, placeholder), 2);
    EXPECT_TRUE(replace.asked.empty());
    EXPECT_TRUE(engine().plans.empty());
    EXPECT_EQ(doc().PasteItems({}, site, moved, error, false, placeholder), 2);
}

TEST_F(FileOpsTest, TheReplaceAnswersDecideWhatIsPasted)
{
    struct Case
    {
        std::deque<int> answers;
        int result;
        std::size_t questions;
        std::size_t planned;  // sources sent to the engine
    };
    const Case cases[] = {
        {{kReplaceNo}, 1, 2, 2},          // one dropped, the other replaced
        {{kReplaceYesToAll}, 1, 1, 3},    // no further question
        {{kReplaceYes, kReplaceCancel}, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::filesystem::remove_all(P("target"));
        for (const char* name : {"b.html", "c.html"})
            Write(P("target/") + name, "old");
        replace.answers = c.answers;
        replace.asked.clear();
        engine().plans.clear();
        lenvix.requests.clear();
        lenvix.answer = kLenvixNoRepair;
        std::vector<std::string> moved;
        std::string error;
        bool placeholder = false;
        EXPECT_EQ(doc().PasteItems({P("b.html"), P("c.html"), P("index.html")}, P("target"), moved, error, true,
                                   placeholder),
                  c.result);
        EXPECT_EQ(replace.asked.size(), c.questions);
        if (c.planned == 0) {
            EXPECT_TRUE(engine().plans.empty());
            EXPECT_EQ(Read(P("target/b.html")), "old");
            continue;
        }
        ASSERT_EQ(engine().plans.size(), 1u);
        std::vector<std::string> sources;
        KVTLDoc::ReadPathListXml(engine().plans[0].first, sources);
        EXPECT_EQ(sources.size(), c.planned);
        EXPECT_EQ(moved.size(), c.planned);
        EXPECT_EQ(lenvix.requests.back().mode, 2);
    }
    // The question names the pasted file and the one it would replace.
    EXPECT_EQ(replace.asked.front(), P("b.html") + " > " + P("target/b.html"));
}

TEST_F(FileOpsTest, ACopyNeverRepairsNorLeavesPlaceholdersAndCommitsZeros)
{
    lenvix.answer = kLenvixRepair | kLenvixPlaceholder;
    engine().affectedXml = Affected({P("index.html")});
    std::vector<std::string> copied;
    bool placeholder = true;
    ASSERT_EQ(Paste({"b.html"}, "copies", true, copied, placeholder), 1);
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(engine().fileCalls.back(), "commit 0 0 0");
    EXPECT_EQ(copied, std::vector<std::string>{P("copies/b.html")});
    EXPECT_EQ(Read(P("b.html")), Read(P("copies/b.html")));
    EXPECT_EQ(Read(P("index.html")).find("copies"), std::string::npos);
    EXPECT_FALSE(lenvix.requests.back().placeholdersAllowed);
}

TEST_F(FileOpsTest, AMoveWithPlaceholdersLinksEachOldPlaceToItsNewOne)
{
    lenvix.answer = kLenvixRepair | kLenvixPlaceholder;
    engine().affectedXml = Affected({P("index.html"), P("docs/guide.html")});
    std::vector<std::string> moved;
    bool placeholder = false;
    ASSERT_EQ(Paste({"b.html"}, "moved", false, moved, placeholder), 1);
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(engine().fileCalls.back(), "commit 1 1 1");
    EXPECT_EQ(Count(Read(P("b.html")), "moved/b.html"), 2);
    EXPECT_NE(Read(P("index.html")).find("href=\"moved/b.html\""), std::string::npos);
    EXPECT_NE(Read(P("docs/guide.html")).find("href=\"../moved/b.html\""), std::string::npos);
}

// ---- delete ----

TEST_F(FileOpsTest, DeletingTwoFilesAndAFolderWithPlaceholdersKeepsTheFolderAndTellsTheEngineOnlyTheFiles)
{
    std::filesystem::create_directories(P("empty"));
    lenvix.answer = kLenvixNoRepair | kLenvixPlaceholder;
    std::string error;
    bool placeholder = false;
    EXPECT_EQ(doc().DeleteFilesFolders({{P("b.html"), false}, {P("c.html"), false}, {P("empty"), true}}, error, true,
                                       placeholder),
              1)
        << error;
    EXPECT_TRUE(placeholder);
    EXPECT_NE(Read(P("b.html")).find("This page has been deleted"), std::string::npos);
    EXPECT_NE(Read(P("c.html")).find("This page has been deleted"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(P("empty")));
    EXPECT_EQ(lenvix.requests.back().mode, 1);
    ASSERT_EQ(engine().plans.size(), 2u);
    std::vector<std::string> told;
    KVTLDoc::ReadPathListXml(engine().plans[1].first, told);
    EXPECT_EQ(told, (std::vector<std::string>{P("b.html"), P("c.html")}));
    EXPECT_EQ(engine().fileCalls.back(), "commit 1 1 1");
}

TEST_F(FileOpsTest, OneFolderAloneLeavesAnUndoRecordSeveralLeaveNone)
{
    std::filesystem::create_directories(P("one"));
    std::filesystem::create_directories(P("two"));
    std::filesystem::create_directories(P("three"));
    std::string error;
    bool placeholder = false;
    ASSERT_EQ(doc().DeleteFilesFolders({{P("one"), true}}, error, true, placeholder), 1);
    ASSERT_NE(doc().FileManager().Newest(), nullptr);
    EXPECT_EQ(doc().FileManager().Newest()->m_nKind, 6);
    const std::size_t records = doc().FileManager().Size();
    ASSERT_EQ(doc().DeleteFilesFolders({{P("two"), true}, {P("three"), true}}, error, true, placeholder), 1);
    EXPECT_EQ(doc().FileManager().Size(), records);
    EXPECT_FALSE(std::filesystem::exists(P("two")));
    // A folder-deletion record blocks Undo: nothing asked, nothing done.
    EXPECT_FALSE(doc().UndoLastOperation(error));
    EXPECT_TRUE(undo.asked.empty());
    EXPECT_TRUE(doc().CanUndo());
}

TEST_F(FileOpsTest, AFolderThatCouldNotBeDeletedIsReportedAndKeptByTheEngine)
{
    std::filesystem::create_directories(P("gone"));
    std::filesystem::create_directories(P("stays"));
    fs.Fail(testing::FaultyFileSystem::kRemoveFolder, P("stays"));
    std::string error;
    bool placeholder = false;
    EXPECT_EQ(doc().DeleteFilesFolders({{P("gone"), true}, {P("stays"), true}}, error, true, placeholder), 0);
    EXPECT_NE(error.find("Delete Folder failed"), std::string::npos);
    EXPECT_NE(error.find(P("stays")), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(P("stays")));
    ASSERT_EQ(engine().plans.size(), 2u);
    std::vector<std::string> told;
    KVTLDoc::ReadPathListXml(engine().plans[1].first, told);
    EXPECT_EQ(told, std::vector<std::string>{P("gone")});
    EXPECT_EQ(engine().fileCalls[engine().fileCalls.size() - 3], "commit 2 0 0");
    EXPECT_EQ(engine().fileCalls.back(), "commit 1 0 1");
}

TEST_F(FileOpsTest, AFailedBackupDeletesNothingAndAbortsThePlan)
{
    fs.Fail(testing::FaultyFileSystem::kLink, P("b.html"));
    fs.Fail(testing::FaultyFileSystem::kCopyFrom, P("b.html"));
    std::string error;
    bool placeholder = false;
    EXPECT_EQ(doc().DeleteFilesFolders({{P("b.html"), false}}, error, true, placeholder), 0);
    EXPECT_EQ(error, "Unable to backup file (" + P("b.html") + ") for deletion, therefore not deleting file.");
    EXPECT_TRUE(std::filesystem::exists(P("b.html")));
    EXPECT_EQ(engine().fileCalls.back(), "commit 2 0 0");
}

// ---- create ----

TEST_F(FileOpsTest, AnEngineRefusalTakesTheCreationBack)
{
    engine().newFolderResult = E_FAIL;
    std::string error;
    EXPECT_FALSE(doc().CreateNewFolder(P("fresh"), error, true));
    EXPECT_EQ(error, "The scanner was unable to update itself.");
    EXPECT_FALSE(std::filesystem::exists(P("fresh")));
    EXPECT_FALSE(doc().CanUndo());

    engine().addResult = E_FAIL;
    EXPECT_FALSE(doc().CreateNewFile(P("fresh.html"), error, true));
    EXPECT_EQ(error, "The scanner was unable to update itself.");
    EXPECT_FALSE(std::filesystem::exists(P("fresh.html")));

    engine().addResult = S_OK;
    error.clear();
    EXPECT_TRUE(doc().CreateNewFile(P("fresh.html"), error, true));
    EXPECT_NE(Read(P("fresh.html")).find("fresh.html"), std::string::npos);
    EXPECT_EQ(engine().fileCalls.back(), "add " + P("fresh.html"));
}

// ---- undo ----

TEST_F(FileOpsTest, UndoDescribesEachKindAndNoKeepsTheRecord)
{
    std::string error;
    bool placeholder = false;
    undo.answer = 2;
    ASSERT_TRUE(doc().CreateNewFolder(P("made"), error, true));
    ASSERT_TRUE(doc().CreateNewFile(P("made.html"), error, true));
    ASSERT_EQ(doc().RenameItem(P("c.html"), P("d.html"), error, placeholder), 1);
    std::vector<std::string> moved;
    ASSERT_EQ(doc().PasteItems({P("d.html")}, P("made"), moved, error, false, placeholder), 1);
    ASSERT_EQ(doc().DeleteFilesFolders({{P("b.html"), false}}, error, true, placeholder), 1);
    const std::string q = "Are you sure you want to undo the operation:\r\n\r\n";
    const std::vector<std::string> expected = {
        q + "Undelete files:\r\n" + P("b.html") + "\r\n",
        q + "Move Files:\r\nFrom: " + P("d.html") + " To: " + P("made/d.html") + "\r\n",
        q + "Rename from " + P("c.html") + " to " + P("d.html"),
        q + "Create new HTML File:\r\n" + P("made.html"),
        q + "Create Folder:\r\n" + P("made"),
    };
    for (const std::string& text : expected) {
        // No first: the same question comes again.
        undo.answer = 2;
        EXPECT_FALSE(doc().UndoLastOperation(error));
        EXPECT_TRUE(error.empty());
        undo.answer = 1;
        EXPECT_TRUE(doc().UndoLastOperation(error)) << error;
        ASSERT_GE(undo.asked.size(), 2u);
        EXPECT_EQ(undo.asked[undo.asked.size() - 2], text);
        EXPECT_EQ(undo.asked.back(), text);
    }
    EXPECT_FALSE(doc().CanUndo());
    EXPECT_FALSE(doc().UndoLastOperation(error));
    // The disk is as it was.
    EXPECT_TRUE(std::filesystem::exists(P("b.html")));
    EXPECT_TRUE(std::filesystem::exists(P("c.html")));
    EXPECT_FALSE(std::filesystem::exists(P("made")));
    EXPECT_FALSE(std::filesystem::exists(P("made.html")));
}

TEST_F(FileOpsTest, UndoTellsTheEngineAndReportsItsRefusals)
{
    std::string error;
    ASSERT_TRUE(doc().CreateNewFile(P("new.html"), error, true));
    engine().deleteResult = E_FAIL;
    EXPECT_FALSE(doc().UndoLastOperation(error));
    EXPECT_EQ(error, "The scanner was unable to update itself. Please Rescan.");
    EXPECT_FALSE(std::filesystem::exists(P("new.html")));

    // Undelete: the files come back, and the engine hears of them as new.
    bool placeholder = false;
    ASSERT_EQ(doc().DeleteFilesFolders({{P("b.html"), false}}, error, true, placeholder), 1);
    engine().plans.clear();
    ASSERT_TRUE(doc().UndoLastOperation(error));
    ASSERT_EQ(engine().plans.size(), 1u);
    EXPECT_EQ(engine().plans[0].second, KVTLDoc::MakePathListXml({P("b.html")}));
    EXPECT_EQ(engine().fileCalls.back(), "commit 0 0 0");
    EXPECT_TRUE(std::filesystem::exists(P("b.html")));

    // A file since put at the deleted place cannot be overwritten by the undelete.
    ASSERT_EQ(doc().DeleteFilesFolders({{P("c.html"), false}}, error, true, placeholder), 1);
    Write(P("c.html"), "someone else's");
    EXPECT_FALSE(doc().UndoLastOperation(error));
    EXPECT_EQ(error, "The file manager undo delete file failed!");
    EXPECT_EQ(Read(P("c.html")), "someone else's");
}

TEST_F(FileOpsTest, UndoingARepairedMoveRepairsBackOrSaysItCouldNot)
{
    engine().affectedXml = Affected({P("index.html")});
    std::vector<std::string> moved;
    std::string error;
    bool placeholder = false;
    ASSERT_EQ(Paste({"b.html"}, "moved", false, moved, placeholder), 1);
    ASSERT_NE(Read(P("index.html")).find("moved/b.html"), std::string::npos);
    ASSERT_TRUE(doc().UndoLastOperation(error)) << error;
    EXPECT_EQ(Read(P("index.html")).find("moved/b.html"), std::string::npos);
    EXPECT_EQ(Count(Read(P("index.html")), "\"b.html\""), 2);
    EXPECT_EQ(engine().fileCalls.back(), "commit 1 0 1");

    // Again, with the linking page gone before the undo.
    ASSERT_EQ(doc().PasteItems({P("b.html")}, P("moved"), moved, error, false, placeholder), 1);
    std::filesystem::remove(P("index.html"));
    EXPECT_FALSE(doc().UndoLastOperation(error));
    EXPECT_EQ(error, "The file manager was unable to fix links back. Undoing move failed.");
    EXPECT_EQ(engine().fileCalls.back(), "commit 2 0 0");
}

TEST_F(FileOpsTest, UndoingAMoveWithPlaceholdersLeavesThemOutOfTheRepair)
{
    lenvix.answer = kLenvixRepair | kLenvixPlaceholder;
    engine().affectedXml = Affected({P("index.html")});
    std::vector<std::string> moved;
    bool placeholder = false;
    ASSERT_EQ(Paste({"b.html"}, "moved", false, moved, placeholder), 1);
    std::string error;
    // The engine names the placeholder among the pages that link to the moved file.
    engine().affectedXml = Affected({P("index.html"), P("b.html")});
    ASSERT_TRUE(doc().UndoLastOperation(error)) << error;
    EXPECT_EQ(Read(P("b.html")), "<html><body><a href=\"index.html\">home</a></body></html>");
    EXPECT_EQ(engine().fileCalls.back(), "commit 1 0 1");
}

// ---- link repair ----

TEST_F(FileOpsTest, FixLinkOverPagesThatCannotBeWrittenListsThemAndRechecksNothing)
{
    doc().SetSelectedNode(P("index.html"));
    engine().inboundXml = L"<inbound_links><u>" + AnsiToWide(P("index.html")) + L"</u><u>" +
                          AnsiToWide(P("docs/guide.html")) + L"</u></inbound_links>";
    fs.Fail(testing::FaultyFileSystem::kCreateTemp, P("index.html"), EACCES);
    fs.Fail(testing::FaultyFileSystem::kCreateTemp, P("docs/guide.html"), EROFS);
    doc().FixLink("b.html", "c.html");
    ASSERT_EQ(unreadable.shown.size(), 1u);
    EXPECT_EQ(unreadable.shown[0],
              "Unable To Fix Links In Files|KIRVA Vantrel was unable to fix links in the following files\r\ndue to "
              "errors in opening or writing to the files:\r\n\r\n" +
                  P("index.html") + " (read only permission)\r\n" + P("docs/guide.html") +
                  " (read only permission)\r\n");
    EXPECT_TRUE(engine().refreshed.empty());
    EXPECT_NE(engine().fileCalls.back().find("inbound text "), std::string::npos);
}

TEST_F(FileOpsTest, FixLinkRepairsRechecksAndCountsAMissingPageAsAFailure)
{
    doc().SetSelectedNode(P("index.html"));
    engine().inboundXml = L"<inbound_links><u>" + AnsiToWide(P("index.html")) + L"</u><u>" +
                          AnsiToWide(P("nowhere.html")) + L"</u></inbound_links>";
    doc().FixLink("b.html", "c.html");
    EXPECT_EQ(Count(Read(P("index.html")), "\"c.html\""), 2);
    ASSERT_EQ(engine().refreshed.size(), 1u);
    std::vector<std::string> rechecked;
    KVTLDoc::ReadPathListXml(engine().refreshed[0], rechecked);
    EXPECT_EQ(rechecked.size(), 1u);
    EXPECT_EQ(frame().GetOperationState(), kOpRecheck);
    ASSERT_EQ(unreadable.shown.size(), 1u);
    EXPECT_NE(unreadable.shown[0].find(P("nowhere.html") + "\r\n"), std::string::npos);
    EXPECT_EQ(unreadable.shown[0].find("read only"), std::string::npos);
}

TEST_F(FileOpsTest, ARawLinkIsCleanedBeforeItIsResolved)
{
    doc().params().start_URI = AnsiToWide(P("index.html"));
    const auto uri = doc().AssembleUriFromRawLink("docs/guide.html\r\n<>", "");
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(WideToAnsi(uri->absolute()).find('<'), std::string::npos);
    EXPECT_NE(WideToAnsi(uri->absolute()).find("docs/guide.html"), std::string::npos);
    EXPECT_TRUE(Logged(L"Cleaned up URI of bad characters:\nOriginal = "));
}

TEST_F(FileOpsTest, TheMovedPageMarkerIsReplacedEverywhereAndTrailingSpaceGoes)
{
    std::string status;
    ASSERT_TRUE(doc().FileManager().NewFileFromTemplate(2, P("moved.html"), status, nullptr));
    ASSERT_EQ(Count(Read(P("moved.html")), "%new_URL%"), 2);
    Write(P("moved.html"), Read(P("moved.html")) + "\r\n \n");
    EXPECT_TRUE(doc().ReplaceNewUrlInFile(P("moved.html"), "there/page.html"));
    const std::string text = Read(P("moved.html"));
    EXPECT_EQ(Count(text, "there/page.html"), 2);
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back())));
    EXPECT_FALSE(doc().ReplaceNewUrlInFile(P("absent.html"), "x"));
}

// ---- orphans and rechecks ----

TEST_F(FileOpsTest, OrphansAreAdoptedOnlyByEqualPaths)
{
    doc().OrphansToIgnore() = {"/s/old.html"};
    engine().orphansXml = L"<orphans><path>/s/old.html</path><path>/s/old.html.bak</path>"
                          L"<path>/s/new.html</path></orphans>";
    orphans.adoptAll = true;
    doc().OnToolsManageOrphans();
    EXPECT_EQ(orphans.adopted, std::vector<std::string>{"/s/old.html"});
    EXPECT_EQ(orphans.orphans, (std::vector<std::string>{"/s/old.html.bak", "/s/new.html"}));
    ASSERT_EQ(engine().ignoredOrphans.size(), 1u);
    EXPECT_EQ(engine().ignoredOrphans[0], KVTLDoc::MakePathListXml({"/s/old.html", "/s/old.html.bak", "/s/new.html"}));
    EXPECT_EQ(doc().SelectedReport(), 32822);

    engine().ignoreResult = E_FAIL;
    doc().OnToolsManageOrphans();
    EXPECT_TRUE(Logged(L"KVTLDoc::OnToolsManageOrphans(): UpdateOrphansToIgnore() failed:\n"));
    orphans.answer = 2;
    doc().OnToolsManageOrphans();
    EXPECT_EQ(engine().ignoredOrphans.size(), 2u);
}

TEST_F(FileOpsTest, RecheckTextsAndStates)
{
    doc().SetProgressShown(false);
    doc().RecheckFiles({P("b.html")});
    EXPECT_EQ(doc().LastRecheckText(), "Fetching information for " + P("b.html"));
    EXPECT_EQ(frame().GetOperationState(), kOpFileOperation);
    frame().SetOperationState(kOpRecheck);
    doc().RecheckFiles({"a", "b", "c"});
    EXPECT_EQ(doc().LastRecheckText(), "Fetching information for 3 files...");
    EXPECT_EQ(frame().GetOperationState(), kOpRecheck);
    engine().refreshResult = E_FAIL;
    box.texts.clear();
    doc().RecheckFiles({"a"});
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(box.texts, std::vector<std::string>{"KIRVA Vantrel was unable to recheck the link.  Please try again."});
    doc().RecheckFiles({});
    EXPECT_EQ(engine().refreshed.size(), 3u);
}

// ---- deployment ----

TEST_F(FileOpsTest, DeployingNothingOnlySaysSo)
{
    box.texts.clear();
    doc().OnDeploySite();
    EXPECT_EQ(box.texts, std::vector<std::string>{"There are no files on the site that are marked for deployment."});
    EXPECT_TRUE(deploy.counts.empty());
}

TEST_F(FileOpsTest, APartlyFailedDeploymentKeepsOnlyTheFailedFilesMarked)
{
    doc().Ftp() = {"ftp.example.test", "owner", "pw", "/www", ""};
    for (const char* file : {"index.html", "b.html", "docs/guide.html"})
        doc().MarkForDeployment(P(file), true);
    ftp.ops->failing = {"/b.html"};
    box.texts.clear();
    doc().OnDeploySite();
    EXPECT_EQ(deploy.counts, std::vector<int>{3});
    // Root-relative names, the start folder as FTP root, the site folder as scan root.
    EXPECT_EQ(std::set<std::string>(ftp.ops->put.begin(), ftp.ops->put.end()),
              (std::set<std::string>{"/index.html", "/b.html", "/docs/guide.html"}));
    EXPECT_EQ(ftp.ops->roots.back(), "/www|" + site);
    EXPECT_EQ(failure.texts, std::vector<std::string>{"b.html\r\n"});
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(doc().DeploymentMarks(), std::set<std::string>{P("b.html")});

    ftp.ops->failing.clear();
    doc().OnDeploySite();
    EXPECT_EQ(box.texts, std::vector<std::string>{"Deployment Successful."});
    EXPECT_TRUE(doc().DeploymentMarks().empty());
}

TEST_F(FileOpsTest, ASiteWithoutCaseDeploysItsFilesAsTheyAreSpelt)
{
    doc().params().case_sensitive = false;
    Write(P("docs/About Us.html"), "<html>about</html>");
    doc().MarkForDeployment(P("docs/About Us.html"), true);
    ASSERT_EQ(doc().DeploymentMarks().size(), 1u);
    doc().OnDeploySite();
    EXPECT_EQ(ftp.ops->put, std::vector<std::string>{"/docs/About Us.html"});
    EXPECT_TRUE(doc().DeploymentMarks().empty());
}

TEST_F(FileOpsTest, AFailedCallKeepsEveryMarkAndFtpInfoDeploysAgain)
{
    doc().MarkForDeployment(P("b.html"), true);
    ftp.ops->callResult = E_FAIL;
    failure.answer = 1;
    deploy.answer = 1;
    // The second pass is refused at the deploy dialog.
    struct Once : IDeployDialog
    {
        int Run(int, const std::string&) override { return ++runs == 1 ? 1 : 2; }
        int runs = 0;
    } once;
    ports.deploy = &once;
    doc().OnDeploySite();
    EXPECT_EQ(once.runs, 2);
    EXPECT_EQ(ftp.info->shown, 1);
    EXPECT_EQ(doc().Ftp().server, "ftp.example.test");
    EXPECT_EQ(doc().DeploymentMarks(), std::set<std::string>{P("b.html")});
}

TEST_F(FileOpsTest, MarkingAFolderMarksEverythingBelowItWithItsImages)
{
    doc().SetScanStatus(kSiteMapLoaded);
    engine().AddFolder(L"", {TestEngine::Entry(L"site", AnsiToWide(site), true)});
    engine().AddFolder(AnsiToWide(site), {TestEngine::Entry(L"b.html", AnsiToWide(P("b.html")), false),
                                          TestEngine::Entry(L"docs", AnsiToWide(P("docs")), true)});
    engine().AddFolder(AnsiToWide(P("docs")),
                       {TestEngine::Entry(L"guide.html", AnsiToWide(P("docs/guide.html")), false)});
    KVTTreeView tree(&doc());
    doc().SetTreeView(&tree);
    tree.OnUpdate(7);
    doc().MarkForDeployment(site, true);
    EXPECT_EQ(doc().DeploymentMarks(), (std::set<std::string>{site, P("b.html"), P("docs"), P("docs/guide.html")}));
    TreeItem* guide = tree.TreeViewSearch(P("docs/guide.html"));
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->image, kImgFileMarked);
    EXPECT_EQ(tree.TreeViewSearch(P("docs"))->image, kImgFolderMarked);
    doc().MarkForDeployment(site, false);
    EXPECT_TRUE(doc().DeploymentMarks().empty());
    EXPECT_EQ(guide->image, kImgFile);
    EXPECT_EQ(tree.TreeViewSearch(P("docs"))->selectedImage, kImgFolderOpen);
    doc().SetTreeView(nullptr);
}

class RemoteFileTest : public FileOpsTest
{
protected:
    void SetUp() override
    {
        FileOpsTest::SetUp();
        engine().siteRoot = L"http://www.example.test/site/";
        doc().params().home_page_type = 1;
        doc().GetURIs();
        doc().Ftp() = {"ftp.example.test", "owner", "pw", "/www/", "proxy:8080"};
    }
};

TEST_F(RemoteFileTest, ASecondFetchOfTheSamePageWritesANumberedCopy)
{
    doc().SetSelectedNode("http://www.example.test/site/docs/page.htm");
    const std::string first = doc().GetCurrentSelectedFilePath();
    const std::string second = doc().GetCurrentSelectedFilePath();
    EXPECT_EQ(std::filesystem::path(first).filename(), "page.htm");
    EXPECT_EQ(std::filesystem::path(second).filename(), "page0.htm");
    EXPECT_EQ(Read(second), ftp.ops->content);
    EXPECT_EQ(ftp.ops->fetched.back(), "ftp.example.test:/www/docs/page.htm");
    EXPECT_EQ(ftp.ops->encryptedFlags.back(), 0);
    // Private to the user and never executable.
    EXPECT_EQ(std::filesystem::status(second).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RemoteFileTest, NamesThatAreNoFileAndPathsOutsideTheSiteAreRefused)
{
    for (const char* url : {"http://www.example.test/site/search?q=x", "http://www.example.test/site/docs/",
                            "http://www.example.test/site/../etc/passwd", "http://other.test/site/page.htm"}) {
        SCOPED_TRACE(url);
        box.texts.clear();
        doc().SetSelectedNode(url);
        EXPECT_EQ(doc().GetCurrentSelectedFilePath(), "");
        EXPECT_EQ(box.texts,
                  std::vector<std::string>{"Please select another item, this entry does not resolve to an actual file."});
    }
    EXPECT_TRUE(ftp.ops->fetched.empty());
}

TEST_F(RemoteFileTest, ACutCopyIsRemovedAndNoPathIsGiven)
{
    doc().SetSelectedNode("http://www.example.test/site/page.htm");
    fs.FailWritesAfter(4);
    EXPECT_EQ(doc().GetCurrentSelectedFilePath(), "");
    EXPECT_TRUE(Logged(L"only 4 elements written"));
    fs.FailWritesAfter(static_cast<std::size_t>(-1));
    const std::string path = doc().GetCurrentSelectedFilePath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "page.htm");
}

TEST_F(RemoteFileTest, AFailedFetchOffersTheFtpSettings)
{
    doc().SetSelectedNode("http://www.example.test/site/page.htm");
    ftp.ops->fetchFails = true;
    std::string bytes;
    EXPECT_FALSE(doc().FetchSelectedFileByFtp(bytes));
    ASSERT_EQ(failure.texts.size(), 1u);
    EXPECT_NE(failure.texts[0].find("IFTPFileOps"), std::string::npos);
    EXPECT_NE(failure.texts[0].find("GetFile()"), std::string::npos);
    EXPECT_NE(failure.texts[0].find("/www/page.htm"), std::string::npos);
}

TEST_F(RemoteFileTest, AnUploadGoesToTheNodesFolderWithOneSlash)
{
    doc().SetSelectedNode("http://www.example.test/site/docs/page.htm");
    doc().UploadFileThroughFTP("/tmp/edited.htm");
    EXPECT_EQ(ftp.ops->roots.back(), "/www/docs/|");
    EXPECT_EQ(ftp.ops->put.back(), "/tmp/edited.htm");
    doc().Ftp().startPath = "/www";
    doc().SetSelectedNode("http://www.example.test/site/page.htm");
    doc().UploadFileThroughFTP("/tmp/edited.htm");
    EXPECT_EQ(ftp.ops->roots.back(), "/www/|");
}

TEST_F(RemoteFileTest, WithoutAServerTheUserIsAskedAndTheSettingsComeFromTheFtpModule)
{
    doc().Ftp() = {};
    doc().SetSelectedNode("http://www.example.test/site/page.htm");
    box.answer = kIdOk;
    std::string bytes;
    EXPECT_TRUE(doc().FetchSelectedFileByFtp(bytes));
    EXPECT_EQ(ftp.info->shown, 1);
    EXPECT_EQ(ftp.ops->fetched.back(), "ftp.example.test:/www/page.htm");
    // The password lives in memory only: the settings file never holds it.
    const std::string settings = m_home.path() + "/remote.xprm";
    ASSERT_TRUE(doc().SaveSettingsFile(settings));
    EXPECT_EQ(Read(settings).find("s3cret-Pw"), std::string::npos);
    EXPECT_FALSE(Logged(L"s3cret-Pw"));
}

#ifdef KIRVA_FTP_LIBRARY
// The marked files deployed by the FTP module, created by its ProgID, to a
// loopback FTP server; one file that cannot be read stays marked.
TEST_F(FileOpsTest, MarkedFilesAreDeployedToARealFtpServer)
{
    kirva::testing::FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.mkdir("pub/site");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
    ProgIdFtpObjects objects;
    ports.ftp = &objects;
    doc().Ftp() = {server.hostPort(), "", "", "/pub/site", ""};
    for (const char* file : {"index.html", "docs/guide.html", "gone.html"})
        doc().MarkForDeployment(P(file), true);
    doc().OnDeploySite();
    EXPECT_EQ(server.file("pub/site/index.html"), Read(P("index.html")));
    EXPECT_EQ(server.file("pub/site/docs/guide.html"), Read(P("docs/guide.html")));
    EXPECT_FALSE(server.exists("pub/site/gone.html"));
    EXPECT_EQ(failure.texts, std::vector<std::string>{"gone.html\r\n"});
    EXPECT_EQ(doc().DeploymentMarks(), std::set<std::string>{P("gone.html")});
    ports.ftp = &ftp;
    CoUninitialize();
}
#endif

// ---- the replace confirmation ----

TEST_F(FileOpsTest, TheReplaceConfirmationShowsBothFilesAndMapsItsButtons)
{
    CDlgConfirmReplace dialog;
    dialog.SetFiles(P("b.html"), P("docs/missing.html"));
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Message(), "This folder already contains a file called 'missing.html'");
    EXPECT_EQ(dialog.NewSize(), kirva::fmt::Narrow("%d bytes", static_cast<int>(Read(P("b.html")).size())));
    EXPECT_EQ(dialog.ExistingSize(), "0 bytes");
    EXPECT_FALSE(dialog.NewModified().empty());
    EXPECT_EQ(dialog.ExistingModified(), "");
    const std::pair<int, int> buttons[] = {{CDlgConfirmReplace::kIdYes, 1},
                                           {CDlgConfirmReplace::kIdNo, 2},
                                           {CDlgConfirmReplace::kIdCancel, 3},
                                           {CDlgConfirmReplace::kIdYesToAll, 4}};
    for (const auto& [button, result] : buttons)
        EXPECT_EQ(CDlgConfirmReplace::ResultOf(button), result);
}

}  // namespace
}  // namespace kirva::desktop
