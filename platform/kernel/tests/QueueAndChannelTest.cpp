#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedSemaphore.h"
#include "platform/kernel/ThreadMessageQueue.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

using namespace kirva::kernel;

namespace {

TEST(ThreadMessageQueue, PostToUnknownOrEndedThreadFails)
{
    EXPECT_FALSE(PostThreadMessage(0, kWmUser + 1));
    DWORD ended = 0;
    std::thread([&] {
        ThreadMessageQueue queue;
        ended = queue.threadId();
    }).join();
    EXPECT_FALSE(PostThreadMessage(ended, kWmUser + 1));
}

TEST(ThreadMessageQueue, MessagesKeepOrderAndCarryOwnedText)
{
    std::promise<DWORD> id;
    std::vector<std::wstring> seen;
    std::thread receiver([&] {
        ThreadMessageQueue queue;
        id.set_value(queue.threadId());
        ThreadMessage message;
        while (queue.GetMessage(message))
            seen.push_back(message.text + L"#" + std::to_wstring(message.wParam));
    });
    const DWORD target = id.get_future().get();
    {
        // The sender's buffer is gone before the receiver reads: the message holds its own copy.
        std::wstring buffer = L"first";
        EXPECT_TRUE(PostThreadMessage(target, ThreadMessage{kWmUser + 1, 1, 0, buffer, {}}));
        buffer = L"second";
        EXPECT_TRUE(PostThreadMessage(target, ThreadMessage{kWmUser + 1, 2, 0, buffer, {}}));
    }
    EXPECT_TRUE(PostThreadMessage(target, kWmQuit));
    receiver.join();
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"first#1", L"second#2"}));
}

TEST(ThreadMessageQueue, WaitReportsEventsInOrderThenInputAlreadyQueued)
{
    ThreadMessageQueue queue;
    Event a(false), b(false);
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&a, &b}, 0), WAIT_TIMEOUT);
    PostThreadMessage(queue.threadId(), kWmUser + 5);
    b.Set();
    // The events come first, in their order; the queue's input stays reported until taken.
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&a, &b}, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&a, &b}, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&a, &b}, 0), WAIT_OBJECT_0 + 2);
    ThreadMessage message;
    ASSERT_TRUE(queue.PeekMessage(message));
    EXPECT_EQ(message.message, kWmUser + 5);
    EXPECT_FALSE(queue.PeekMessage(message));
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&a, &b}, 0), WAIT_TIMEOUT);
}

TEST(ThreadMessageQueue, TimerQueuesWmTimerThatDispatchRunsOnThisThread)
{
    ThreadMessageQueue queue;
    int fired = 0;
    DWORD firedOn = 0;
    const MessageParam id = queue.SetTimer(5, [&](MessageParam timer) {
        ++fired;
        firedOn = CurrentThreadId();
        EXPECT_TRUE(queue.KillTimer(timer));
    });
    ASSERT_NE(id, 0u);
    Event never(true);
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&never}, INFINITE), WAIT_OBJECT_0 + 1);
    ThreadMessage message;
    ASSERT_TRUE(queue.PeekMessage(message));
    EXPECT_EQ(message.message, kWmTimer);
    EXPECT_EQ(message.wParam, id);
    queue.DispatchMessage(message);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedOn, CurrentThreadId());
    // Killed in its procedure: no further WM_TIMER.
    EXPECT_EQ(queue.MsgWaitForMultipleObjects({&never}, 30), WAIT_TIMEOUT);
    EXPECT_FALSE(queue.KillTimer(id));
}

TEST(DatagramMailslot, DrainsEveryMessageWholeInOrder)
{
    auto slot = DatagramMailslot::Create(L"\\\\.\\mailslot\\KIRVAPlaybackPilferPipe", 100);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(slot->NextMessageSize());
    const std::string messages[] = {"<one/>", "", std::string(70000, 'x')};
    for (const std::string& m : messages)
        ASSERT_TRUE(DatagramMailslot::Write(L"\\\\.\\mailslot\\KIRVAPlaybackPilferPipe", m.data(), m.size()));
    for (const std::string& m : messages) {
        ASSERT_EQ(slot->NextMessageSize(), m.size());
        std::vector<std::uint8_t> read;
        ASSERT_TRUE(slot->Read(read));
        EXPECT_EQ(std::string(read.begin(), read.end()), m);
    }
    EXPECT_FALSE(slot->NextMessageSize());
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(slot->Read(none));  // the read time-out ends the wait
}

TEST(DatagramMailslot, NameHasOneReaderAndLivesInThePrivateFolder)
{
    const std::wstring name = L"\\\\.\\mailslot\\KIRVAPlaybackReqRespPipe";
    EXPECT_FALSE(DatagramMailslot::Write(name, "x", 1));
    {
        auto slot = DatagramMailslot::Create(name, 0);
        ASSERT_TRUE(slot);
        EXPECT_FALSE(DatagramMailslot::Create(name, 0));
        EXPECT_TRUE(IsPrivateFolder(RuntimeFolder()));
    }
    // Gone with its reader, and free for the next one.
    EXPECT_FALSE(DatagramMailslot::Write(name, "x", 1));
    EXPECT_TRUE(DatagramMailslot::Create(name, 0));
}

TEST(NamedSemaphore, CountZeroMaximumOneIsPrivateToTheUser)
{
    // A name of this process's own: the player's real semaphore may exist while tests run.
    const std::wstring name = L"KIRVATESTSEMAPHORE" + std::to_wstring(::getpid());
    bool existed = true;
    auto crashed = NamedSemaphore::Create(name, 0, 1, existed);
    ASSERT_TRUE(crashed);
    EXPECT_FALSE(existed);
    struct stat st{};
    ASSERT_EQ(::stat(kirva::testing::NamedObjectFile(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(crashed->Wait(0), WAIT_TIMEOUT);

    auto trapper = NamedSemaphore::Open(name, 1);
    ASSERT_TRUE(trapper);
    long previous = -1;
    EXPECT_TRUE(trapper->Release(1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(trapper->Release(1));  // past the maximum
    EXPECT_EQ(crashed->Wait(1000), WAIT_OBJECT_0);
    EXPECT_EQ(crashed->Wait(10), WAIT_TIMEOUT);
}

TEST(NamedSemaphore, EachHomeHasItsOwnObjectsOfOneName)
{
    // Programs of one home share the object; one of another home ending does
    // not take its name away.
    const std::wstring name = L"KIRVATESTHOMESEMAPHORE" + std::to_wstring(::getpid());
    bool existed = true;
    std::unique_ptr<NamedSemaphore> first;
    {
        kirva::testing::TempHome home;
        first = NamedSemaphore::Create(name, 0, 1, existed);
        ASSERT_TRUE(first);
        {
            kirva::testing::TempHome other;
            EXPECT_FALSE(NamedSemaphore::Open(name, 1));
            auto second = NamedSemaphore::Create(name, 0, 1, existed);
            ASSERT_TRUE(second);
            EXPECT_FALSE(existed);
        }
        auto opened = NamedSemaphore::Open(name, 1);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(opened->Release(1));
        EXPECT_EQ(first->Wait(1000), WAIT_OBJECT_0);
    }
    EXPECT_FALSE(NamedSemaphore::Open(name, 1));  // not the home's object
}

}  // namespace
