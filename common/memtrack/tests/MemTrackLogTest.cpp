// The usage report through the log's own filter, written to a log file.
#include "common/memtrack/MemTrack.h"
#include "common/runtime/tests/RunTimeFixture.h"

#include <gtest/gtest.h>

namespace {

class OnePage final : public mem_track::IWorkingSetSource
{
public:
    bool opened() const override { return true; }
    DWORD openError() const override { return 0; }
    DWORD query(std::span<mem_track::WorkingSetEntry> room, std::size_t& count) override
    {
        count = 1;
        room[0] = (mem_track::WorkingSetEntry(0x10000) << 12) | 4;
        return 0;
    }
};

class MemTrackLog : public kirva::testing::RunTimeTest
{
};

}  // namespace

TEST_F(MemTrackLog, UsageReportFollowsTheTraceMask)
{
    useLogFile(0, 0x10);
    ASSERT_TRUE(start());
    mem_track::CMemTrack::init(std::make_unique<OnePage>());
    mem_track::CMemTrack* tracker = mem_track::CMemTrack::getInstance();
    tracker->snapShot(1, true);

    tracker->reportUsage(0x20, 1);  // not in the trace mask
    const std::string path = currentLog();
    EXPECT_TRUE(path.empty() || kirva::testing::ReadFile(path).find("Snapshots:") == std::string::npos);

    tracker->reportUsage(kirva::log::CAT_ALL, 1);
    tracker->reportUsage(0x10, 1);
    const std::string log = kirva::testing::ReadFile(currentLog());
    const auto first = log.find("1 is read/write access.");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("1 is read/write access.", first + 1), std::string::npos);
    mem_track::CMemTrack::deleteInstance();
}
