#include "common/memtrack/MemTrack.h"

#include "common/xtree/XTree.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <vector>

using namespace mem_track;
using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

// Hands out the pages a test sets, or throws when told to.
class FakeWorkingSet final : public IWorkingSetSource
{
public:
    std::vector<WorkingSetEntry>* pages;
    bool* throwNext;
    DWORD* failWith;
    FakeWorkingSet(std::vector<WorkingSetEntry>* p, bool* t, DWORD* f) : pages(p), throwNext(t), failWith(f) {}
    bool opened() const override { return true; }
    DWORD openError() const override { return 0; }
    DWORD query(std::span<WorkingSetEntry> room, std::size_t& count) override
    {
        if (*throwNext) {
            *throwNext = false;
            throw std::runtime_error("query");
        }
        if (*failWith)
            return *failWith;
        count = pages->size();
        for (std::size_t i = 0; i < count && i < room.size(); ++i)
            room[i] = (*pages)[i];
        return count <= room.size() ? 0 : kErrorBadLength;
    }
};

WorkingSetEntry Page(unsigned n, WorkingSetEntry flags = 4)
{
    return (WorkingSetEntry(0x10000 + n) << 12) | flags;
}

class MemTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKirvaRunTime::StartRuntime(L"KirvaMemTrackTest", L"desktop");
        CMemTrack::init(std::make_unique<FakeWorkingSet>(&pages, &throwNext, &failWith));
        tracker = CMemTrack::getInstance();
        kb = tracker->pageSizeKb();
    }
    void TearDown() override
    {
        CMemTrack::deleteInstance();
        CKirvaRunTime::StopRuntime();
    }
    TempHome home;
    std::vector<WorkingSetEntry> pages;
    bool throwNext = false;
    DWORD failWith = 0;
    CMemTrack* tracker = nullptr;
    DWORD kb = 0;
};

}  // namespace

TEST(MemTrackInstance, GetInstanceBeforeInitIsAnError)
{
    LogCapture log;
    EXPECT_EQ(CMemTrack::getInstance(), nullptr);
    EXPECT_TRUE(log.containsError(L"You must call init() before calling getInstance()"));
}

TEST_F(MemTrackTest, UnchangedPagesGiveSevenZerosAndTheThirdSnapshotStartsAPair)
{
    pages = {Page(1), Page(2), Page(3, kSharedPage | 1)};
    tracker->snapShot(5, false);
    tracker->snapShot(5, false);
    SegmentFigures f = tracker->figures(5);
    EXPECT_EQ(f.difference, 0u);
    EXPECT_EQ(f.allocated, 0u);
    EXPECT_EQ(f.allocatedPrivate, 0u);
    EXPECT_EQ(f.allocatedShared, 0u);
    EXPECT_EQ(f.freed, 0u);
    EXPECT_EQ(f.freedPrivate, 0u);
    EXPECT_EQ(f.freedShared, 0u);

    // The third snapshot is a new "before"; the fourth closes the new pair.
    tracker->snapShot(5, false);
    pages.push_back(Page(9));
    tracker->snapShot(5, false);
    EXPECT_EQ(tracker->figures(5).allocated, kb);
}

TEST_F(MemTrackTest, DifferenceSplitsPrivateAndSharedPages)
{
    pages = {Page(1), Page(2), Page(3, kSharedPage | 1), Page(4)};
    tracker->snapShot(2, false);
    pages = {Page(7, kSharedPage | 3), Page(1), Page(4), Page(8), Page(9)};  // unsorted on purpose
    tracker->snapShot(2, false);
    const SegmentFigures f = tracker->figures(2);
    EXPECT_EQ(f.allocated, 3 * kb);
    EXPECT_EQ(f.allocatedShared, kb);
    EXPECT_EQ(f.allocatedPrivate, 2 * kb);
    EXPECT_EQ(f.freed, 2 * kb);
    EXPECT_EQ(f.freedShared, kb);
    EXPECT_EQ(f.freedPrivate, kb);
    EXPECT_EQ(f.difference, kb);
}

TEST_F(MemTrackTest, ShrinkingWorkingSetWrapsTheDifference)
{
    pages = {Page(1), Page(2)};
    tracker->snapShot(3, false);
    pages = {Page(1)};
    tracker->snapShot(3, false);
    EXPECT_EQ(tracker->figures(3).difference, static_cast<DWORD>(0u - kb));
}

TEST_F(MemTrackTest, DisabledWhenMoreThanTenPercentOfSnapshotsThrow)
{
    struct Case
    {
        int calls;
        bool disabled;
    };
    for (const Case c : {Case{5, true}, Case{10, false}, Case{20, false}}) {
        CMemTrack::deleteInstance();
        CMemTrack::init(std::make_unique<FakeWorkingSet>(&pages, &throwNext, &failWith));
        tracker = CMemTrack::getInstance();
        LogCapture log;
        pages = {Page(1)};
        for (int i = 1; i < c.calls; ++i)
            tracker->snapShot(1, true);
        throwNext = true;
        tracker->snapShot(1, true);
        EXPECT_TRUE(log.contains(kirva::log::WARNING,
                                 L"Exception thrown in CMemTrack::snapShot(), disabling memory tracking"));
        EXPECT_EQ(tracker->disabled(), c.disabled) << c.calls << " calls";
    }
    LogCapture log;
    tracker->snapShot(1, false);
    CMemTrack::deleteInstance();
    CMemTrack::init(std::make_unique<FakeWorkingSet>(&pages, &throwNext, &failWith));
    tracker = CMemTrack::getInstance();
    for (int i = 0; i < 4; ++i)
        tracker->snapShot(1, true);
    throwNext = true;
    tracker->snapShot(1, true);
    const auto before = tracker->figures(1).snapshots;
    tracker->snapShot(1, true);
    EXPECT_EQ(tracker->figures(1).snapshots, before);
    tracker->reportDiff(kirva::log::CAT_ALL, 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Memory tracking is disabled"));
}

TEST_F(MemTrackTest, UsageKeepsLowHighAverageAndAttributeLines)
{
    pages = {Page(1, 4), Page(2, 1)};
    tracker->snapShot(1, true);
    EXPECT_NE(tracker->usageText(1).find(L"\n1 is read/write access.\n"), std::wstring::npos);
    pages = {Page(1, 4), Page(3, 3)};
    tracker->snapShot(1, true);
    EXPECT_NE(tracker->usageText(1).find(L"\n2 are read/write access.\n"), std::wstring::npos);
    pages = {Page(1, 4), Page(2, 4), Page(3, 4), Page(4, 4)};
    tracker->snapShot(1, true);
    const SegmentFigures f = tracker->figures(1);
    EXPECT_EQ(f.low, 2 * kb);
    EXPECT_EQ(f.high, 4 * kb);
    EXPECT_EQ(f.average, 2 * kb);  // 8 pages / 3 snapshots, in whole pages
    EXPECT_EQ(f.snapshots, 3u);
    EXPECT_EQ(tracker->usageText(1),
              kirva::fmt::Wide(L"Number of pages: 4\nMemory used: %u KB\nSnapshots: 3\n", 4 * kb) +
                  L"1 is read-only.\n1 is executable and read-only.\n6 are read/write access.\n");

    LogCapture log;
    tracker->reportUsage(kirva::log::CAT_ALL, 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"6 are read/write access.\n"));
}

TEST_F(MemTrackTest, GrowsTheBufferUntilThePagesFit)
{
    for (unsigned n = 0; n < 5000; ++n)
        pages.push_back(Page(n));
    tracker->snapShot(1, true);
    EXPECT_EQ(tracker->figures(1).high, 5000 * kb);
}

TEST_F(MemTrackTest, FailedQueryIsLoggedAndDropped)
{
    LogCapture log;
    failWith = ERROR_ACCESS_DENIED;
    tracker->snapShot(1, true);
    EXPECT_TRUE(log.containsError(L"Failed to retrieve working set of memory pages in CMemTrack::snapShot()\n"));
    EXPECT_EQ(tracker->figures(1).snapshots, 0u);
}

TEST_F(MemTrackTest, DiffReportText)
{
    pages = {Page(1)};
    tracker->snapShot(7, false);
    pages = {Page(1), Page(2)};
    tracker->snapShot(7, false);
    LogCapture log;
    tracker->reportDiff(kirva::log::CAT_ALL, 7);
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             kirva::fmt::Wide(L"Memory diff for code segment 7:\nDifference: %10u KB\nAllocated:  %10u "
                                              L"KB (private %10u KB) (shared          0 KB)\nFreed:               0 KB "
                                              L"(private          0 KB) (shared          0 KB)",
                                              kb, kb, kb)));
}

TEST_F(MemTrackTest, ReportTreeHoldsTheFigures)
{
    pages = {Page(1), Page(2, kSharedPage | 1)};
    tracker->snapShot(4, true);
    tracker->snapShot(4, false);
    pages = {Page(1), Page(3)};
    tracker->snapShot(4, false);

    const auto children = [](const CXTreeNode* parent) {
        std::vector<std::wstring> list;
        for (const CXTreeNode* n = parent->firstChild(); n; n = n->nextSibling())
            list.push_back(n->name() + L"=" + n->text());
        return list;
    };
    CXTree both;
    tracker->writeReport(both, 4, 0);
    const CXTreeNode* report = both.begin().node();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->name(), L"memtrack");
    const std::wstring k = std::to_wstring(kb), k2 = std::to_wstring(2 * kb);
    EXPECT_EQ(children(report->firstChild()),
              (std::vector<std::wstring>{L"low=" + k2, L"high=" + k2, L"average=" + k2, L"snapshots=1"}));
    EXPECT_EQ(children(report->firstChild()->nextSibling()),
              (std::vector<std::wstring>{L"diff=0", L"allocated=" + k, L"allocPrivate=" + k, L"allocShared=0",
                                         L"freed=" + k, L"freedPrivate=0", L"freedShared=" + k}));

    CXTree differences;
    tracker->writeReport(differences, 4, 2);
    EXPECT_EQ(differences.begin().node()->firstChild()->name(), L"differences");
    EXPECT_EQ(differences.begin().node()->firstChild()->nextSibling(), nullptr);
}

TEST_F(MemTrackTest, SnapShotGuardReportsItsPair)
{
    LogCapture log;
    {
        SnapShotGuard guard(11, false, kirva::log::CAT_ALL);
        pages = {Page(5)};
    }
    EXPECT_EQ(tracker->figures(11).allocated, kb);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Memory diff for code segment 11:"));
}

TEST(MemTrackGuards, SnapShotGuardWithoutTrackerOnlyLogs)
{
    LogCapture log;
    { SnapShotGuard guard(1, true, kirva::log::CAT_ALL); }
    EXPECT_TRUE(log.containsError(L"You must call init() before calling getInstance()"));
}

TEST(MemTrackGuards, MemTrackGuardMeasuresTheRealProcess)
{
    TempHome home;
    CKirvaRunTime::StartRuntime(L"KirvaMemTrackTest", L"desktop");
    LogCapture log;
    constexpr std::size_t kBytes = 8 << 20;
    {
        MemTrackGuard run;
        CMemTrack* tracker = CMemTrack::getInstance();
        ASSERT_NE(tracker, nullptr);
        tracker->snapShot(1, true);
        EXPECT_GT(tracker->figures(1).high, 0u);

        tracker->snapShot(2, false);
        void* block = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        std::memset(block, 1, kBytes);
        tracker->snapShot(2, false);
        const SegmentFigures f = tracker->figures(2);
        EXPECT_GE(f.allocatedPrivate, kBytes / 1024);
        EXPECT_LT(f.allocated, kBytes / 1024 + 4096);  // the snapshots' own pages are left out
        ::munmap(block, kBytes);
    }
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Memory diff for code segment 1000:"));
    EXPECT_EQ(CMemTrack::getInstance(), nullptr);
    CKirvaRunTime::StopRuntime();
}
