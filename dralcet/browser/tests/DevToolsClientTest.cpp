// The DevTools client against a scripted peer on a socket pair: framing by
// NUL bytes, answers matched by id, errors, time-outs and a closed pipe, and
// events on the owner's queue.
#include "dralcet/browser/DevToolsClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dralcet::browser;
using kirva::kernel::ThreadMessageQueue;
using namespace std::chrono_literals;

namespace {

struct Peer
{
    int fds[2] = {-1, -1};
    Peer() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~Peer()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
    int take() { return std::exchange(fds[0], -1); }
    void write(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    // The next message the client sent.
    Json read()
    {
        std::string text;
        char c;
        while (::read(fds[1], &c, 1) == 1 && c != '\0')
            text.push_back(c);
        return Json::parse(text);
    }
    void close() { ::close(std::exchange(fds[1], -1)); }
};

bool IsMethod(const Json& event, const char* method) { return event.value("method", "") == method; }

}  // namespace

TEST(DevToolsClient, MatchesAnswersByIdAcrossSplitAndJoinedFrames)
{
    ThreadMessageQueue queue;
    Peer peer;
    DevToolsClient client(peer.take(), queue.threadId());
    std::thread browser([&] {
        const Json first = peer.read();
        const Json second = peer.read();
        EXPECT_EQ(first["method"], "A.first");
        EXPECT_EQ(second["params"]["x"], 2);
        EXPECT_EQ(second["sessionId"], "S1");
        // The second answer first, an event between, the first answer cut in two.
        const std::string a = Json{{"id", first["id"]}, {"result", {{"n", 1}}}}.dump();
        peer.write(Json{{"id", second["id"]}, {"result", {{"n", 2}}}}.dump() + '\0' +
                   Json{{"method", "Page.loadEventFired"}, {"params", Json::object()}}.dump() + '\0' +
                   a.substr(0, 5));
        std::this_thread::sleep_for(20ms);
        peer.write(a.substr(5) + '\0');
    });
    std::optional<Json> secondAnswer;
    std::thread other([&] {
        std::this_thread::sleep_for(10ms);
        secondAnswer = client.Call("B.second", {{"x", 2}}, "S1", 5s);
    });
    const auto firstAnswer = client.Call("A.first", Json::object(), {}, 5s);
    other.join();
    browser.join();
    ASSERT_TRUE(firstAnswer && secondAnswer);
    EXPECT_EQ((*firstAnswer)["n"], 1);
    EXPECT_EQ((*secondAnswer)["n"], 2);
    EXPECT_TRUE(WaitForEvent(queue, [](const Json& e) { return IsMethod(e, "Page.loadEventFired"); }, 2s));
}

TEST(DevToolsClient, ErrorAnswerTimeOutAndClosedPipeAreFailures)
{
    ThreadMessageQueue queue;
    Peer peer;
    DevToolsClient client(peer.take(), queue.threadId());
    std::thread browser([&] {
        const Json bad = peer.read();
        peer.write(Json{{"id", bad["id"]}, {"error", {{"code", -32601}, {"message", "'No.such' wasn't found"}}}}.dump() +
                   '\0');
        peer.read();  // never answered
        peer.read();
        peer.close();
    });
    std::string error;
    EXPECT_FALSE(client.Call("No.such", Json::object(), {}, 5s, &error));
    EXPECT_EQ(error, "No.such: 'No.such' wasn't found");
    EXPECT_FALSE(client.Call("Slow.call", Json::object(), {}, 50ms, &error));
    EXPECT_EQ(error, "Slow.call: no answer in time");
    EXPECT_FALSE(client.Call("Last.call", Json::object(), {}, 10s, &error));
    EXPECT_EQ(error, "Last.call: the browser's pipe is closed");
    browser.join();
    EXPECT_TRUE(client.Closed());
    EXPECT_FALSE(client.Call("After.close", Json::object(), {}, 10s, &error));
    // The owner hears of the closed pipe once.
    kirva::kernel::ThreadMessage message;
    bool closed = false;
    while (queue.PeekMessage(message))
        closed = closed || message.message == kDevToolsClosedMessage;
    EXPECT_TRUE(closed);
}

TEST(DevToolsClient, WaitForEventKeepsOtherMessagesForTheOwner)
{
    ThreadMessageQueue queue;
    Peer peer;
    DevToolsClient client(peer.take(), queue.threadId());
    kirva::kernel::PostThreadMessage(queue.threadId(), kirva::kernel::kWmUser + 7);
    peer.write(Json{{"method", "Other.event"}}.dump() + '\0' + Json{{"method", "Wanted.event"}}.dump() + '\0');
    EXPECT_TRUE(WaitForEvent(queue, [](const Json& e) { return IsMethod(e, "Wanted.event"); }, 2s));
    EXPECT_FALSE(WaitForEvent(queue, [](const Json& e) { return IsMethod(e, "Never.event"); }, 30ms));
    kirva::kernel::ThreadMessage message;
    ASSERT_TRUE(queue.PeekMessage(message));
    EXPECT_EQ(message.message, kirva::kernel::kWmUser + 7);
}
