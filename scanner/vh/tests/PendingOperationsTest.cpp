#include "FileManagerFixture.h"

#include "common/util/TextUtils.h"

#include <thread>

using namespace vh_tests;
using kirva::testing::LogCapture;

namespace {

class PendingOperationsTest : public FileManagerTest
{
protected:
    void SetUp() override
    {
        FileManagerTest::SetUp();
        scanned("index.htm");
        scanned("b.htm");
        scanned("a.htm", "page a");
        linkTo("a.htm", {"index.htm", "b.htm"});
    }
    bool plan(const CStdStr& from, const CStdStr& to)
    {
        return m_manager->setMoveRenameDelete(&from, &to, m_count, m_xml, m_details);
    }
    bool commit(int operation, bool placeholder, bool deleteSource = true)
    {
        return m_manager->commitAbortMoveRenameDelete(operation, placeholder, deleteSource, m_rechecked);
    }
    std::vector<CStdStr> lastRecheck() const
    {
        return m_owner.requests.empty() ? std::vector<CStdStr>() : m_owner.requests.back();
    }
    static CStdStr lower(CStdStr text)
    {
        LowerInPlace(text);
        return text;
    }

    LONG m_count = 0;
    CStdStr m_xml;
    CStdStr m_details;
    LONG m_rechecked = -1;
};

TEST_F(PendingOperationsTest, ARenameWithLinksFixedReplacesTheRecord)
{
    ASSERT_TRUE(plan(path("a.htm"), path("renamed.htm")));
    EXPECT_EQ(m_count, 2);
    EXPECT_EQ(m_xml, WriteStringListXml({key("index.htm"), key("b.htm")}));
    EXPECT_EQ(m_details, L"The following files have links to\r\n" + path("a.htm") + L"\r\n  -> " + key("index.htm") +
                             L"\r\n  -> " + key("b.htm") + L"\r\n");
    EXPECT_EQ(m_manager->pendingCount(), 1u);
    const LONG oldId = record("a.htm")->id;

    std::filesystem::rename(m_site / "a.htm", m_site / "renamed.htm");
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, false));
    EXPECT_EQ(m_rechecked, 3);
    EXPECT_EQ(lastRecheck(), (std::vector<CStdStr>{key("index.htm"), key("b.htm"), key("renamed.htm")}));
    EXPECT_FALSE(record("a.htm"));
    EXPECT_EQ(m_reports.nodes.count(key("a.htm")), 0u);
    EXPECT_EQ(m_reports.broken, std::vector<CStdStr>{key("a.htm")});
    const auto renamed = record("renamed.htm");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->status, 1);
    EXPECT_EQ(renamed->kind, 1);
    EXPECT_NE(renamed->id, oldId);
    EXPECT_FALSE(inTree("a.htm"));
    EXPECT_TRUE(inTree("renamed.htm"));
    EXPECT_EQ(m_manager->pendingCount(), 0u);
}

TEST_F(PendingOperationsTest, ARenameWithLinksLeftKeepsTheOldRecordForTheRecheck)
{
    ASSERT_TRUE(plan(path("a.htm"), path("renamed.htm")));
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksNotFixed, false));
    EXPECT_EQ(m_rechecked, 2);
    EXPECT_EQ(lastRecheck(), (std::vector<CStdStr>{key("a.htm"), key("renamed.htm")}));
    EXPECT_TRUE(record("a.htm"));
    EXPECT_TRUE(record("renamed.htm"));
    EXPECT_TRUE(m_reports.broken.empty());

    // Nothing links to b.htm: its old record goes even when links are left alone.
    ASSERT_TRUE(plan(path("b.htm"), path("b2.htm")));
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksNotFixed, false));
    EXPECT_EQ(lastRecheck(), std::vector<CStdStr>{key("b2.htm")});
    EXPECT_FALSE(record("b.htm"));
}

TEST_F(PendingOperationsTest, RenamesWithAPlaceholderKeepTheOldRecord)
{
    ASSERT_TRUE(plan(path("a.htm"), path("renamed.htm")));
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, true));
    EXPECT_EQ(lastRecheck(), (std::vector<CStdStr>{key("index.htm"), key("b.htm"), key("a.htm"), key("renamed.htm")}));
    EXPECT_TRUE(record("a.htm"));
    EXPECT_TRUE(inTree("a.htm"));
    EXPECT_TRUE(inTree("renamed.htm"));

    // The target is already known: it is taken again, not made twice.
    ASSERT_TRUE(plan(path("b.htm"), path("renamed.htm")));
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksNotFixed, true));
    EXPECT_EQ(lastRecheck(), (std::vector<CStdStr>{key("b.htm"), key("renamed.htm")}));
    EXPECT_EQ(record("renamed.htm")->status, 1);
}

TEST_F(PendingOperationsTest, DeletingWithAPlaceholderMarksTheRecord)
{
    ASSERT_TRUE(plan(path("a.htm"), CStdStr()));
    EXPECT_EQ(m_count, 2);
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, true));
    EXPECT_EQ(m_rechecked, 1);
    EXPECT_EQ(lastRecheck(), std::vector<CStdStr>{key("a.htm")});
    const auto a = record("a.htm");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 1);
    EXPECT_EQ(a->kind, 19);
    EXPECT_TRUE(inTree("a.htm"));

    // Without a placeholder an unlinked file leaves everything.
    ASSERT_TRUE(plan(path("b.htm"), CStdStr()));
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, false));
    EXPECT_EQ(m_rechecked, 0);
    EXPECT_FALSE(record("b.htm"));
    EXPECT_FALSE(inTree("b.htm"));
}

TEST_F(PendingOperationsTest, FolderEntriesChangeOnlyTheTree)
{
    scanned("docs/one.htm");
    scanned("docs/sub/two.htm");
    ASSERT_TRUE(m_manager->AddNewFolder(path("empty")));
    const CStdStr before = m_xml;
    ASSERT_TRUE(plan(path("docs"), CStdStr()));
    ASSERT_TRUE(plan(path("empty"), path("full")));
    EXPECT_EQ(m_count, 0);
    EXPECT_EQ(m_xml, before);
    EXPECT_TRUE(m_details.empty());
    EXPECT_EQ(m_manager->pendingCount(), 2u);
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, false));
    EXPECT_EQ(m_rechecked, 0);
    EXPECT_TRUE(m_owner.requests.empty());
    for (const char* gone : {"docs", "docs/one.htm", "docs/sub", "docs/sub/two.htm", "empty"})
        EXPECT_FALSE(inTree(gone)) << gone;
    EXPECT_TRUE(inTree("full"));
    EXPECT_TRUE(record("docs/sub/two.htm"));
}

TEST_F(PendingOperationsTest, MovingAFolderMovesEveryFileBelowItAndSumsTheLinks)
{
    // A folder below the moved one repeats its whole path: it keeps its name.
    const std::string repeated = "docs" + (m_site / "docs").string() + "/x.htm";
    scanned("docs/one.htm");
    scanned("docs/two.htm");
    scanned(repeated);
    scanned("docs/free.htm");
    linkTo("docs/one.htm", {"index.htm", "b.htm"});
    linkTo(repeated, {"index.htm"});
    m_count = 7;
    ASSERT_TRUE(plan(lower(path("docs")), path("moved")));
    EXPECT_EQ(m_count, 3);
    std::vector<CStdStr> affected;
    ReadStringListXml(m_xml, affected);
    EXPECT_EQ(affected, (std::vector<CStdStr>{key("index.htm"), key("b.htm"), key("index.htm")}));
    EXPECT_EQ(m_manager->pendingCount(), 4u);

    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, false));
    const std::string movedRepeated = "moved" + (m_site / "docs").string() + "/x.htm";
    for (const std::string& moved : {std::string("moved/one.htm"), std::string("moved/free.htm"), movedRepeated})
    {
        EXPECT_TRUE(record(moved)) << moved;
        EXPECT_TRUE(inTree(moved)) << moved;
    }
    EXPECT_FALSE(record("moved" + (m_site / "moved").string() + "/x.htm"));
    EXPECT_FALSE(record("docs/one.htm"));
    EXPECT_FALSE(inTree("docs/one.htm"));
    EXPECT_EQ(m_rechecked, 3 + 4);
}

TEST_F(PendingOperationsTest, AFileWithoutLinksLeavesTheCountAlone)
{
    m_count = 5;
    ASSERT_TRUE(plan(path("b.htm"), path("c.htm")));
    EXPECT_EQ(m_count, 5);
    EXPECT_EQ(m_details, L"The following files have links to\r\n" + path("b.htm") + L"\r\n");
    EXPECT_EQ(m_xml, WriteStringListXml({}));
}

TEST_F(PendingOperationsTest, AbortDropsEverythingAndUnknownCodesDoNothing)
{
    ASSERT_TRUE(plan(path("a.htm"), path("x.htm")));
    ASSERT_TRUE(plan(path("b.htm"), CStdStr()));
    ASSERT_TRUE(plan(CStdStr(), path("copy.htm")));
    ASSERT_TRUE(commit(7, false));
    EXPECT_EQ(m_rechecked, 0);
    EXPECT_EQ(m_manager->pendingCount(), 3u);
    ASSERT_TRUE(commit(CVantrelFileManager::kAbort, false));
    EXPECT_EQ(m_rechecked, 0);
    EXPECT_EQ(m_manager->pendingCount(), 0u);
    EXPECT_TRUE(record("a.htm"));
    EXPECT_TRUE(record("b.htm"));
    EXPECT_TRUE(m_owner.requests.empty());
}

TEST_F(PendingOperationsTest, CopiesEnterTheSiteData)
{
    write("copy.htm", "page a");
    {
        CDataCaddy* b = nullptr;
        ASSERT_TRUE(m_store.find(nullptr, key("b.htm").c_str(), b));
        b->setStatus(0);
        ASSERT_TRUE(m_store.updateCaddy(b->getResourceId()));
        m_store.releaseCaddy(b);
    }
    const LONG bId = record("b.htm")->id;
    ASSERT_TRUE(plan(CStdStr(), path("copy.htm")));
    ASSERT_TRUE(plan(CStdStr(), path("b.htm")));
    EXPECT_TRUE(m_xml.empty());
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksNotFixed, false, false));
    EXPECT_EQ(m_rechecked, 2);
    EXPECT_EQ(lastRecheck(), (std::vector<CStdStr>{key("copy.htm"), key("b.htm")}));
    const auto copy = record("copy.htm");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->duplicate, record("a.htm")->id);
    EXPECT_TRUE(inTree("copy.htm"));
    EXPECT_EQ(record("b.htm")->status, 1);
    EXPECT_EQ(record("b.htm")->id, bId);
}

TEST_F(PendingOperationsTest, EntriesWithoutTheirUriAreSkipped)
{
    ASSERT_TRUE(plan(CStdStr(), path("copy.htm")));  // no source to move
    ASSERT_TRUE(plan(path("b.htm"), CStdStr()));       // no target to copy
    {
        LogCapture log;
        ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksFixed, true));
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\nVantrelFileManager\nLine "));
    }
    EXPECT_EQ(record("b.htm")->kind, 19);
    ASSERT_TRUE(plan(path("a.htm"), CStdStr()));
    LogCapture log;
    ASSERT_TRUE(commit(CVantrelFileManager::kApplyLinksNotFixed, false, false));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\nVantrelFileManager\nLine "));
    EXPECT_EQ(m_rechecked, 0);
    EXPECT_TRUE(record("a.htm"));
}

TEST_F(PendingOperationsTest, UnknownPathsAndFailedRechecks)
{
    {
        LogCapture log;
        EXPECT_FALSE(plan(path("nothing.htm"), path("x.htm")));
        EXPECT_TRUE(log.contains(kirva::log::WARNING,
                                 L"CVantrelFileManager::setMoveRenameDelete() could not find " + path("nothing.htm")));
    }
    const CStdStr name = path("x.htm");
    EXPECT_FALSE(m_manager->setMoveRenameDelete(nullptr, &name, m_count, m_xml, m_details));
    EXPECT_EQ(m_manager->pendingCount(), 0u);

    LONG count = -1;
    CStdStr xml = L"keep", details = L"keep";
    EXPECT_EQ(m_manager->SetMoveRenameDelete(WriteStringListXml({path("a.htm")}), WriteStringListXml({}), &count, xml,
                                             details),
              E_FAIL);
    EXPECT_EQ(m_manager->SetMoveRenameDelete(WriteStringListXml({path("a.htm"), path("nothing.htm")}),
                                             WriteStringListXml({path("x.htm"), path("y.htm")}), &count, xml, details),
              E_FAIL);
    EXPECT_EQ(xml, L"keep");
    EXPECT_EQ(m_manager->pendingCount(), 1u);  // the entry before the failing pair stays
    EXPECT_EQ(m_manager->CommitAbortMoveRenameDelete(CVantrelFileManager::kAbort, 0, 0, &count), S_OK);

    EXPECT_EQ(m_manager->SetMoveRenameDelete(WriteStringListXml({path("a.htm"), path("b.htm")}),
                                             WriteStringListXml({path("x.htm"), CStdStr()}), &count, xml, details),
              S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(xml, WriteStringListXml({key("index.htm"), key("b.htm")}));
    EXPECT_NE(details.find(L"have links to\r\n" + path("b.htm")), std::wstring::npos);

    m_owner.answer = E_FAIL;
    EXPECT_EQ(m_manager->CommitAbortMoveRenameDelete(CVantrelFileManager::kApplyLinksFixed, 0, 1, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_owner.requests.size(), 1u);
    EXPECT_TRUE(record("x.htm"));  // the changes made stay
    EXPECT_EQ(m_manager->pendingCount(), 0u);
}

TEST_F(PendingOperationsTest, RecordingsFromSeveralThreadsAreAllKept)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int n = 0; n < 50; ++n)
            {
                const CStdStr from, to = path("copy" + std::to_string(t) + "_" + std::to_string(n) + ".htm");
                LONG count = 0;
                CStdStr xml, details;
                EXPECT_TRUE(m_manager->setMoveRenameDelete(&from, &to, count, xml, details));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_manager->pendingCount(), 200u);
    ASSERT_TRUE(commit(CVantrelFileManager::kAbort, false));
    EXPECT_EQ(m_manager->pendingCount(), 0u);
}

}  // namespace
