// The ordered stage of a walk: its steps see the items in the order pushed,
// on a thread of their own, however the bound holds the walking thread back;
// a step's exception ends the stage and reaches the walking thread once.
#include "scanner/report/OrderedStage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vt_reports;

namespace {

struct Bound
{
    std::size_t bound;
    std::size_t heavyWeight;  // of every fifth item; beyond the bound, it waits alone
};

class OrderedStageBounds : public ::testing::TestWithParam<Bound>
{
};

TEST_P(OrderedStageBounds, StepsSeeTheItemsInTheOrderPushedOnTheStagesThread)
{
    constexpr int kItems = 2000;
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    {
        COrderedStage<int> stage(
            GetParam().bound,
            [&](int& item) {
                seen.push_back(item);
                threads.push_back(std::this_thread::get_id());
            },
            L"Test stage");
        for (int n = 0; n < kItems; ++n)
            stage.push(n, n % 5 == 0 ? GetParam().heavyWeight : 1);
        stage.finish();
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kItems));
    for (int n = 0; n < kItems; ++n)
        ASSERT_EQ(seen[n], n);
    for (const std::thread::id thread : threads)
        ASSERT_NE(thread, std::this_thread::get_id());
}

TEST_P(OrderedStageBounds, AStepsExceptionReachesTheWalkOnceAndEndsTheStage)
{
    constexpr int kFailing = 5;
    std::vector<int> seen;
    int caught = 0;
    {
        COrderedStage<int> stage(
            GetParam().bound,
            [&](int& item) {
                seen.push_back(item);
                if (item == kFailing)
                    throw std::runtime_error("step failed");
            },
            L"Test stage");
        const auto call = [&caught](auto&& step) {
            try {
                step();
            } catch (const std::runtime_error&) {
                ++caught;
            }
        };
        for (int n = 0; n < 200; ++n)
            call([&] { stage.push(n, n % 5 == 0 ? GetParam().heavyWeight : 1); });
        call([&] { stage.drain(); });
        call([&] { stage.finish(); });
    }
    EXPECT_EQ(caught, 1);
    std::vector<int> expected;
    for (int n = 0; n <= kFailing; ++n)
        expected.push_back(n);
    EXPECT_EQ(seen, expected);  // none after the failing step
}

INSTANTIATE_TEST_SUITE_P(OrderedStage, OrderedStageBounds,
                         ::testing::Values(Bound{1, 1}, Bound{3, 7}, Bound{64, 1}, Bound{64, 40}),
                         [](const ::testing::TestParamInfo<Bound>& info) {
                             return "Bound" + std::to_string(info.param.bound) + "Heavy" +
                                    std::to_string(info.param.heavyWeight);
                         });

TEST(OrderedStage, DrainWaitsForEveryItemPushed)
{
    std::mutex lock;
    std::size_t stepped = 0;
    COrderedStage<int> stage(
        64,
        [&](int&) {
            std::lock_guard guard(lock);
            ++stepped;
        },
        L"Test stage");
    // Fewer than wake the stage by themselves: drain does.
    for (int n = 0; n < 3; ++n)
        stage.push(n);
    stage.drain();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(stepped, 3u);
    }
    for (int n = 0; n < 100; ++n)
        stage.push(n);
    stage.finish();
    EXPECT_EQ(stepped, 103u);
}

// Each object given back is freed where freeGiven is called, not where it was given.
TEST(GiveBack, ObjectsGivenAreFreedOnTheThreadThatFreesThem)
{
    std::mutex lock;
    std::vector<std::thread::id> freedOn;
    struct Noted
    {
        std::mutex* lock;
        std::vector<std::thread::id>* freedOn;
        ~Noted()
        {
            std::lock_guard guard(*lock);
            freedOn->push_back(std::this_thread::get_id());
        }
    };
    CGiveBack<std::unique_ptr<Noted>> back;
    std::thread giver([&] {
        for (int n = 0; n < 10; ++n)
            back.give(std::make_unique<Noted>(&lock, &freedOn));
    });
    giver.join();
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(freedOn.empty());
    }
    back.freeGiven();
    ASSERT_EQ(freedOn.size(), 10u);
    for (const std::thread::id thread : freedOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

}  // namespace
