// The DevTools protocol over the browser's pipe: JSON messages ended by a NUL
// byte. Calls wait for their answer up to a time-out; events go as messages
// onto the queue of the thread that owns the client, so window objects see
// them on the thread that made them.
#pragma once

#include "platform/kernel/ThreadMessageQueue.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dralcet::browser {

using Json = nlohmann::json;

// The owner's queue receives these; the record of an event message is a Json
// with "method", "params" and, for an attached target, "sessionId".
inline constexpr UINT kDevToolsEventMessage = kirva::kernel::kWmUser + 0x300;
// Posted once when the browser's end of the pipe closed.
inline constexpr UINT kDevToolsClosedMessage = kirva::kernel::kWmUser + 0x301;

std::shared_ptr<const Json> EventOf(const kirva::kernel::ThreadMessage& message);

class DevToolsClient
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    // The end of a call's error when the browser gave no answer in time.
    static constexpr const char* kNoAnswer = ": no answer in time";

    // Takes the channel fd; events go to `ownerThread`'s queue.
    DevToolsClient(int channel, DWORD ownerThread);
    ~DevToolsClient();
    DevToolsClient(const DevToolsClient&) = delete;
    DevToolsClient& operator=(const DevToolsClient&) = delete;

    // The call's result object; nothing on an error answer, a closed pipe or
    // when the time ran out, with the reason in `error`.
    std::optional<Json> Call(const std::string& method, Json params = Json::object(),
                             const std::string& sessionId = {},
                             std::chrono::milliseconds timeout = kDefaultTimeout, std::string* error = nullptr);
    // Sends without waiting for the answer.
    bool Send(const std::string& method, Json params = Json::object(), const std::string& sessionId = {});

    bool Closed() const { return m_closed.load(); }
    // Stops the reader and closes the channel (the browser then quits).
    void Close();

private:
    struct Pending
    {
        bool done = false;
        std::optional<Json> result;
        std::string error;
    };
    bool Write(const std::string& text);
    void ReadLoop();
    void Deliver(Json message);

    int m_channel;
    const DWORD m_owner;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_writeLock;
    std::mutex m_lock;
    std::condition_variable m_answered;
    std::map<long long, std::shared_ptr<Pending>> m_pending;
    long long m_nextId = 1;
    int m_wake[2] = {-1, -1};
    std::thread m_reader;
};

}  // namespace dralcet::browser

namespace dralcet::browser {

// Takes messages of the calling thread's queue until a DevTools event that
// `wanted` accepts arrives; other events are dropped, other messages are put
// back in their order. Null when the time ran out or the pipe closed.
std::shared_ptr<const Json> WaitForEvent(kirva::kernel::ThreadMessageQueue& queue,
                                         const std::function<bool(const Json&)>& wanted,
                                         std::chrono::milliseconds timeout);

}  // namespace dralcet::browser
