#include "scanner/server/EventQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> Drain(EventQueue& queue)
{
    queue.end();
    std::vector<int> ids;
    EventQueue::Event event;
    while (queue.pop(event))
        ids.push_back(event.first);
    return ids;
}

}  // namespace

TEST(EventQueue, EventsLeaveInTheOrderRaisedAndTheEndDrainsThem)
{
    EventQueue queue;
    for (int id : {1, 2, 25, 26, 27, 28, 7})
        EXPECT_TRUE(queue.push(id, L"text"));
    EXPECT_EQ(Drain(queue), (std::vector<int>{1, 2, 25, 26, 27, 28, 7}));
    EventQueue::Event event;
    EXPECT_FALSE(queue.pop(event));
}

TEST(EventQueue, ABacklogDropsProgressEventsButKeepsTheOthers)
{
    EventQueue queue(3);
    EXPECT_TRUE(queue.push(2, L"Starting scan"));
    EXPECT_TRUE(queue.push(25, L"3,http://a/1,7"));
    EXPECT_TRUE(queue.push(26, L"1,5,0"));
    EXPECT_FALSE(queue.push(27, L"dropped"));
    EXPECT_TRUE(queue.push(7, L"Scan completed normally."));
    EXPECT_FALSE(queue.push(28, L"dropped"));
    EXPECT_EQ(queue.dropped(), 2u);

    EventQueue::Event event;
    ASSERT_TRUE(queue.pop(event));
    EXPECT_EQ(event, (EventQueue::Event{2, L"Starting scan"}));
    ASSERT_TRUE(queue.pop(event));
    ASSERT_TRUE(queue.pop(event));
    // Room again once the client caught up.
    EXPECT_TRUE(queue.push(29, L"Site map loaded successfully."));
    EXPECT_EQ(Drain(queue), (std::vector<int>{7, 29}));
}

TEST(EventQueue, PopWaitsForTheNextEvent)
{
    EventQueue queue;
    EventQueue::Event received;
    std::thread client([&] { EXPECT_TRUE(queue.pop(received)); });
    queue.push(4, L"Scan has been stopped.");
    client.join();
    EXPECT_EQ(received, (EventQueue::Event{4, L"Scan has been stopped."}));
}
