#include "dralcet/browser/DevToolsClient.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dralcet::browser {

std::shared_ptr<const Json> EventOf(const kirva::kernel::ThreadMessage& message)
{
    if (message.message != kDevToolsEventMessage || !message.record)
        return nullptr;
    return std::static_pointer_cast<const Json>(message.record);
}

DevToolsClient::DevToolsClient(int channel, DWORD ownerThread) : m_channel(channel), m_owner(ownerThread)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    if (m_channel < 0)
        m_closed = true;
    else
        m_reader = std::thread([this] { ReadLoop(); });
}

DevToolsClient::~DevToolsClient()
{
    Close();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void DevToolsClient::Close()
{
    m_stopping = true;
    if (m_wake[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] auto n = ::write(m_wake[1], &b, 1);
    }
    if (m_reader.joinable())
        m_reader.join();
    std::lock_guard<std::mutex> write(m_writeLock);
    if (m_channel >= 0) {
        ::close(m_channel);
        m_channel = -1;
    }
    m_closed = true;
}

bool DevToolsClient::Write(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_channel < 0 || m_closed)
        return false;
    std::string framed = text;
    framed.push_back('\0');
    std::size_t sent = 0;
    while (sent < framed.size()) {
        // No SIGPIPE when the browser is gone: the call just fails.
        const ssize_t n = ::send(m_channel, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool DevToolsClient::Send(const std::string& method, Json params, const std::string& sessionId)
{
    Json message = {{"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty())
        message["sessionId"] = sessionId;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        message["id"] = m_nextId++;
    }
    return Write(message.dump());
}

std::optional<Json> DevToolsClient::Call(const std::string& method, Json params, const std::string& sessionId,
                                         std::chrono::milliseconds timeout, std::string* error)
{
    auto pending = std::make_shared<Pending>();
    Json message = {{"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty())
        message["sessionId"] = sessionId;
    long long id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_nextId++;
        m_pending[id] = pending;
    }
    message["id"] = id;
    auto fail = [&](const std::string& why) -> std::optional<Json> {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.erase(id);
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!Write(message.dump()))
        return fail(method + ": the browser's pipe is closed");
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_answered.wait_for(lock, timeout, [&] { return pending->done || m_closed.load(); })) {
        lock.unlock();
        return fail(method + kNoAnswer);
    }
    if (!pending->done) {
        lock.unlock();
        return fail(method + ": the browser's pipe is closed");
    }
    m_pending.erase(id);
    if (!pending->result) {
        if (error)
            *error = method + ": " + pending->error;
        return std::nullopt;
    }
    return std::move(pending->result);
}

void DevToolsClient::Deliver(Json message)
{
    if (message.contains("id") && message["id"].is_number_integer()) {
        const long long id = message["id"].get<long long>();
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;  // a Send, or a call that gave up waiting
        auto& pending = *it->second;
        if (message.contains("error"))
            pending.error = message["error"].value("message", std::string("error"));
        else
            pending.result = message.contains("result") ? std::move(message["result"]) : Json::object();
        pending.done = true;
        m_answered.notify_all();
        return;
    }
    if (!message.contains("method"))
        return;
    kirva::kernel::ThreadMessage event;
    event.message = kDevToolsEventMessage;
    event.record = std::make_shared<Json>(std::move(message));
    kirva::kernel::PostThreadMessage(m_owner, std::move(event));
}

void DevToolsClient::ReadLoop()
{
    std::string buffer;
    char chunk[65536];
    while (!m_stopping) {
        pollfd fds[2] = {{m_channel, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        const ssize_t n = ::read(m_channel, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        std::size_t start = buffer.size();
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t at = buffer.find('\0', start); at != std::string::npos; at = buffer.find('\0', from)) {
            Json message = Json::parse(buffer.begin() + static_cast<long>(from), buffer.begin() + static_cast<long>(at),
                                       nullptr, false);
            from = at + 1;
            if (!message.is_discarded())
                Deliver(std::move(message));
        }
        buffer.erase(0, from);
    }
    // The owner's notice is posted before any waiter wakes, so whoever sees
    // the pipe closed also finds the notice in the queue.
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    if (!m_stopping)
        kirva::kernel::PostThreadMessage(m_owner, kDevToolsClosedMessage);
    m_answered.notify_all();
}

}  // namespace dralcet::browser

namespace dralcet::browser {

std::shared_ptr<const Json> WaitForEvent(kirva::kernel::ThreadMessageQueue& queue,
                                         const std::function<bool(const Json&)>& wanted,
                                         std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    std::vector<kirva::kernel::ThreadMessage> others;
    std::shared_ptr<const Json> found;
    for (;;) {
        kirva::kernel::ThreadMessage message;
        while (!found && queue.PeekMessage(message)) {
            if (auto event = EventOf(message)) {
                if (wanted(*event))
                    found = event;
            } else if (message.message == kDevToolsClosedMessage) {
                others.push_back(std::move(message));
                goto done;
            } else {
                others.push_back(std::move(message));
            }
        }
        if (found)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            break;
        queue.MsgWaitForMultipleObjects({}, static_cast<DWORD>(left.count()));
    }
done:
    for (auto& message : others)
        kirva::kernel::PostThreadMessage(queue.threadId(), std::move(message));
    return found;
}

}  // namespace dralcet::browser
