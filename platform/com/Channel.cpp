#include "platform/com/Channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kirva::com {
namespace {

enum FrameType : std::uint8_t { kGreeting = 1, kRequest = 2, kReply = 3, kRelease = 4, kRefused = 0x80 };
// kRefused never crosses the connection: it stands in the queue for a call
// that was not read into memory (only its head was kept), to be answered
// E_OUTOFMEMORY by a worker.
enum ObjectRefKind : std::uint8_t { kNull = 0, kSendersObject = 1, kReceiversObject = 2 };
constexpr std::uint64_t kActivator = 0;
constexpr int kCreateInstance = 1;
constexpr int kQueryInterface = -1;
constexpr std::size_t kDefaultMaxMessage = 512u << 20;
constexpr int kMaxWorkers = 64;
// Calls of the peer whose answers are not sent yet: a peer that stops reading
// its answers is cut off here rather than filling our memory.
constexpr int kMaxUnanswered = 256;
// A frame body is given this much memory at first and more as it arrives.
constexpr std::size_t kFirstBodyPiece = 1u << 20;
constexpr std::size_t kDefaultMaxHeld = 64u << 20;

#pragma pack(push, 1)
struct FrameHeader
{
    std::uint32_t size;
    std::uint8_t type;
};
struct RequestHead
{
    std::uint32_t call;
    std::uint64_t object;
    IID iid;
    std::int32_t method;
};
struct ReplyHead
{
    std::uint32_t call;
    HRESULT transport;
};
struct ReleaseBody
{
    std::uint64_t object;
    std::uint32_t count;
};
#pragma pack(pop)

std::chrono::milliseconds FromEnvironment(const char* name, std::chrono::milliseconds fallback)
{
    if (const char* v = std::getenv(name); v && *v) {
        char* end = nullptr;
        const long long ms = std::strtoll(v, &end, 10);
        if (end && *end == 0 && ms > 0)
            return std::chrono::milliseconds(ms);
    }
    return fallback;
}

std::atomic<long long> g_callTimeout{-1};
std::atomic<long long> g_activationTimeout{-1};
std::atomic<std::size_t> g_maxMessage{kDefaultMaxMessage};
std::atomic<std::size_t> g_maxHeld{kDefaultMaxHeld};

// Connection threads are detached; the process end waits for them here.
struct ThreadCount
{
    std::mutex lock;
    std::condition_variable done;
    int count = 0;
    std::vector<std::weak_ptr<Channel>> channels;
};
ThreadCount& Threads()
{
    static ThreadCount* threads = new ThreadCount;  // outlives every detached thread
    return *threads;
}

thread_local bool t_connectionThread = false;
thread_local bool t_untimedCalls = false;

// False when the system gives no more threads.
template <class F>
bool StartThread(F body)
{
    {
        std::lock_guard guard(Threads().lock);
        ++Threads().count;
    }
    try {
        std::thread([body = std::move(body)]() mutable {
            t_connectionThread = true;
            body();
            std::lock_guard guard(Threads().lock);
            --Threads().count;
            Threads().done.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard guard(Threads().lock);
        --Threads().count;
        Threads().done.notify_all();
        return false;
    }
}

struct ShutdownAtExit
{
    ~ShutdownAtExit() { ShutdownChannels(); }
} g_shutdownAtExit;

}  // namespace

std::chrono::milliseconds CallTimeout()
{
    const long long set = g_callTimeout;
    return set >= 0 ? std::chrono::milliseconds(set)
                    : FromEnvironment("KIRVA_COM_CALL_TIMEOUT_MS", std::chrono::milliseconds(120000));
}
void SetCallTimeout(std::chrono::milliseconds timeout) { g_callTimeout = timeout.count(); }
UntimedCalls::UntimedCalls() : m_outer(std::exchange(t_untimedCalls, true)) {}
UntimedCalls::~UntimedCalls() { t_untimedCalls = m_outer; }
std::chrono::milliseconds ActivationTimeout()
{
    const long long set = g_activationTimeout;
    return set >= 0 ? std::chrono::milliseconds(set)
                    : FromEnvironment("KIRVA_COM_ACTIVATION_TIMEOUT_MS", std::chrono::milliseconds(30000));
}
void SetActivationTimeout(std::chrono::milliseconds timeout) { g_activationTimeout = timeout.count(); }
std::size_t MaxMessageSize() { return g_maxMessage; }
// The frame header holds the size in 32 bits.
void SetMaxMessageSize(std::size_t bytes) { g_maxMessage = std::min<std::size_t>(bytes, UINT32_MAX); }
std::size_t MaxHeldBytes() { return g_maxHeld; }
void SetMaxHeldBytes(std::size_t bytes) { g_maxHeld = bytes; }

// One call waiting for its answer; only its own caller is woken.
struct Channel::Pending
{
    HRESULT transport = S_OK;
    wire::Bytes reply;
    bool done = false;
    std::condition_variable answered;
};

struct Channel::Export
{
    Export() = default;
    Export(Export&&) = default;
    Export& operator=(Export&&) = default;
    // The peer's hold ends with the entry.
    ~Export()
    {
        if (connection)
            connection->ReleaseConnection(EXTCONN_STRONG, 0, TRUE_);
    }

    ComPtr<IUnknown> identity;
    ComPtr<IExternalConnection> connection;
    std::uint64_t refs = 0;
    std::unordered_map<IID, ComPtr<IUnknown>> interfaces;
};

Channel::Channel(int fd, Activator activator) : m_fd(fd), m_activator(std::move(activator)), m_readBuffer(64 * 1024) {}

Channel::~Channel() { ::close(m_fd); }

ChannelPtr Channel::Open(int fd, Activator activator, HRESULT greeting)
{
    ChannelPtr channel(new Channel(fd, std::move(activator)));
    channel->start(true, greeting);
    return channel;
}

ChannelPtr Channel::OpenClient(int fd)
{
    ChannelPtr channel(new Channel(fd, nullptr));
    channel->start(false, S_OK);
    return channel;
}

void Channel::start(bool server, HRESULT greeting)
{
    {
        std::lock_guard guard(Threads().lock);
        auto& channels = Threads().channels;
        std::erase_if(channels, [](const std::weak_ptr<Channel>& c) { return c.expired(); });
        channels.push_back(weak_from_this());
    }
    // Without a thread of its own the connection is refused, and the process goes on.
    const bool reading = (!server || SUCCEEDED(greeting)) && StartThread([self = shared_from_this()] { self->readLoop(); });
    if (server) {
        if (!reading && SUCCEEDED(greeting))
            greeting = E_OUTOFMEMORY;
        send(kGreeting, &greeting, sizeof greeting, nullptr);
    }
    if (!reading) {
        close();
        closed();
    }
}

HRESULT Channel::awaitGreeting(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_lock);
    if (!m_changed.wait_for(guard, timeout, [this] { return m_greeted || !m_open; }))
        return RPC_E_TIMEOUT;
    if (m_greeted)
        return m_greeting;
    return RPC_E_DISCONNECTED;
}

bool Channel::isOpen() const
{
    std::lock_guard guard(m_lock);
    return m_open;
}

void Channel::close() { ::shutdown(m_fd, SHUT_RDWR); }

bool Channel::send(std::uint8_t type, const void* head, std::size_t headSize, const wire::Writer* body)
{
    FrameHeader header{static_cast<std::uint32_t>(headSize + (body ? body->size() : 0)), type};
    std::vector<iovec> parts{{&header, sizeof header}, {const_cast<void*>(head), headSize}};
    if (body)
        body->forEachPiece([&](const void* data, std::size_t size) { parts.push_back({const_cast<void*>(data), size}); });
    std::lock_guard guard(m_writeLock);
    iovec* part = parts.data();
    std::size_t count = parts.size();
    auto deadline = Clock::now() + CallTimeout();
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = part;
        msg.msg_iovlen = std::min<std::size_t>(count, IOV_MAX);
        const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && awaitSocket(POLLOUT, deadline))
                continue;
            // A peer that takes nothing of a message for the call time-out
            // holds the writers no longer; half a message ends the connection.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                close();
            return false;
        }
        deadline = Clock::now() + CallTimeout();
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return true;
}

bool Channel::readExact(void* data, std::size_t size, std::optional<Clock::time_point> deadline)
{
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        if (m_readPos == m_readEnd) {
            if (deadline && !awaitSocket(POLLIN, *deadline))
                return false;
            // Large bodies go straight to their place; small frames share one read.
            if (size >= m_readBuffer.size()) {
                const ssize_t n = ::recv(m_fd, out, size, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                out += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            const ssize_t n = ::recv(m_fd, m_readBuffer.data(), m_readBuffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_readPos = 0;
            m_readEnd = static_cast<std::size_t>(n);
        }
        const std::size_t take = std::min(size, m_readEnd - m_readPos);
        std::memcpy(out, m_readBuffer.data() + m_readPos, take);
        m_readPos += take;
        out += take;
        size -= take;
    }
    return true;
}

bool Channel::awaitSocket(short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool Channel::readBody(wire::Bytes& body, std::size_t size, Clock::time_point deadline)
{
    // Memory follows the bytes that came, not the size the peer announced.
    while (body.size() < size) {
        const std::size_t at = body.size();
        body.resize(at + std::min(size - at, std::max(at, kFirstBodyPiece)));
        if (!readExact(body.data() + at, body.size() - at, deadline))
            return false;
    }
    return true;
}

bool Channel::discard(std::size_t size, Clock::time_point deadline)
{
    std::vector<char> scratch(std::min<std::size_t>(size, 64 * 1024));
    while (size > 0) {
        const std::size_t piece = std::min(size, scratch.size());
        if (!readExact(scratch.data(), piece, deadline))
            return false;
        size -= piece;
    }
    return true;
}

bool Channel::admit(std::size_t size)
{
    const std::size_t held = m_held;
    if (held > 0 && held + size > MaxHeldBytes())
        return false;
    m_held += size;
    return true;
}

void Channel::readLoop()
{
    for (;;) {
        FrameHeader header;
        if (!readExact(&header, sizeof header, std::nullopt) || header.size > MaxMessageSize())
            break;
        // A frame that stops arriving is given up with its memory.
        const auto deadline = Clock::now() + CallTimeout();
        if (header.type == kReply) {
            // The answer goes straight into the waiting call's buffer.
            ReplyHead head;
            if (header.size < sizeof head || !readExact(&head, sizeof head, deadline))
                break;
            bool awaited;
            {
                std::lock_guard guard(m_lock);
                awaited = m_pending.count(head.call) != 0;
            }
            // An answer nobody waits for is read away, not kept.
            wire::Bytes body;
            const std::size_t size = header.size - sizeof head;
            if (!(awaited ? readBody(body, size, deadline) : discard(size, deadline)))
                break;
            if (!awaited)
                continue;
            std::lock_guard guard(m_lock);
            // An answer that comes after its call timed out finds nobody.
            if (auto it = m_pending.find(head.call); it != m_pending.end()) {
                it->second->transport = head.transport;
                it->second->reply = std::move(body);
                it->second->done = true;
                it->second->answered.notify_one();
            }
            continue;
        }
        if ((header.type == kGreeting && header.size != sizeof(HRESULT)) ||
            (header.type == kRelease && header.size != sizeof(ReleaseBody)) ||
            (header.type == kRequest && header.size < sizeof(RequestHead)))
            break;
        if (header.type == kRequest && !admit(header.size)) {
            // The calls before it hold the connection's share: refused,
            // with only its head read into memory.
            Frame refused{kRefused, {}};
            refused.body.resize(sizeof(RequestHead));
            if (!readExact(refused.body.data(), sizeof(RequestHead), deadline) ||
                !discard(header.size - sizeof(RequestHead), deadline) || !enqueue(std::move(refused)))
                break;
            continue;
        }
        Frame frame{header.type, {}};
        if (!readBody(frame.body, header.size, deadline))
            break;
        if (frame.type == kGreeting) {
            if (frame.body.size() != sizeof(HRESULT))
                break;
            std::lock_guard guard(m_lock);
            std::memcpy(&m_greeting, frame.body.data(), sizeof m_greeting);
            m_greeted = true;
            m_changed.notify_all();
        } else if (frame.type == kRequest || frame.type == kRelease) {
            if (!enqueue(std::move(frame)))
                break;
        } else {
            break;
        }
    }
    close();
    closed();
}

void Channel::closed()
{
    {
        std::lock_guard guard(m_lock);
        m_open = false;
        m_changed.notify_all();
        m_work.notify_all();
        for (auto& [call, pending] : m_pending)
            pending->answered.notify_one();
    }
    // The peer's references die with the connection.
    std::unordered_map<std::uint64_t, Export> exports;
    {
        std::lock_guard guard(m_objectLock);
        exports.swap(m_exports);
        m_exportIds.clear();
    }
}

bool Channel::enqueue(Frame frame)
{
    std::unique_lock guard(m_lock);
    const bool call = frame.type == kRequest || frame.type == kRefused;
    if (call && ++m_unanswered > kMaxUnanswered)
        return false;
    m_queue.push_back(std::move(frame));
    // Idle workers already woken for earlier frames do not count.
    if (m_queue.size() <= static_cast<std::size_t>(m_idle) || m_workers >= kMaxWorkers) {
        guard.unlock();
        m_work.notify_one();
        return true;
    }
    ++m_workers;
    if (StartThread([self = shared_from_this()] { self->workLoop(); }))
        return true;
    // Without a new thread, a busy worker takes the frame later; without any
    // worker, a call is refused and a release done here.
    if (--m_workers > 0)
        return true;
    frame = std::move(m_queue.back());
    m_queue.pop_back();
    guard.unlock();
    if (frame.type == kRelease) {
        handleRelease(frame.body);
    } else if (frame.body.size() >= sizeof(RequestHead)) {
        RequestHead head;
        std::memcpy(&head, frame.body.data(), sizeof head);
        const ReplyHead refused{head.call, E_OUTOFMEMORY};
        send(kReply, &refused, sizeof refused, nullptr);
    }
    if (frame.type == kRequest)
        m_held -= frame.body.size();
    if (call)
        --m_unanswered;
    return true;
}

void Channel::workLoop()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        ++m_idle;
        m_work.wait(guard, [this] { return !m_queue.empty() || !m_open; });
        --m_idle;
        if (m_queue.empty())
            break;
        Frame frame = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        if (frame.type == kRequest) {
            const std::size_t held = frame.body.size() + handleRequest(frame.body);
            frame.body = {};
            m_held -= held;
            --m_unanswered;
        } else if (frame.type == kRefused) {
            RequestHead head;
            std::memcpy(&head, frame.body.data(), sizeof head);
            const ReplyHead refused{head.call, E_OUTOFMEMORY};
            send(kReply, &refused, sizeof refused, nullptr);
            --m_unanswered;
        } else {
            handleRelease(frame.body);
        }
        guard.lock();
    }
    --m_workers;
}

HRESULT Channel::call(std::uint64_t object, REFIID iid, int method, wire::Writer& request, wire::Bytes& reply)
{
    if (sizeof(RequestHead) + request.size() > MaxMessageSize())
        return E_OUTOFMEMORY;
    Pending pending;
    RequestHead head{0, object, iid, method};
    {
        std::lock_guard guard(m_lock);
        if (!m_open)
            return RPC_E_DISCONNECTED;
        head.call = m_nextCall++;
        m_pending.emplace(head.call, &pending);
    }
    auto forget = [&] {
        std::lock_guard guard(m_lock);
        m_pending.erase(head.call);
    };
    if (!send(kRequest, &head, sizeof head, &request)) {
        forget();
        return RPC_E_DISCONNECTED;
    }
    std::unique_lock guard(m_lock);
    const auto over = [&] { return pending.done || !m_open; };
    bool answered = true;
    if (t_untimedCalls)
        pending.answered.wait(guard, over);
    else
        answered = pending.answered.wait_for(guard, CallTimeout(), over);
    m_pending.erase(head.call);
    if (!pending.done)
        return answered ? RPC_E_DISCONNECTED : RPC_E_TIMEOUT;
    if (FAILED(pending.transport))
        return pending.transport;
    reply = std::move(pending.reply);
    return S_OK;
}

HRESULT Channel::createInstance(REFCLSID clsid, REFIID iid, void** object)
{
    *object = nullptr;
    wire::Writer request;
    request.pod(clsid);
    request.pod(iid);
    wire::Bytes reply;
    if (const HRESULT hr = call(kActivator, IID_IUnknown, kCreateInstance, request, reply); FAILED(hr))
        return hr;
    try {
        wire::Reader r(reply.data(), reply.size(), MaxMessageSize());
        const auto hr = r.pod<HRESULT>();
        readInterface(r, iid, object);
        return hr;
    } catch (const wire::WireError&) {
        return RPC_E_INVALID_DATA;
    }
}

HRESULT Channel::remoteQueryInterface(std::uint64_t object, REFIID iid)
{
    wire::Writer request;
    wire::Bytes reply;
    if (const HRESULT hr = call(object, iid, kQueryInterface, request, reply); FAILED(hr))
        return hr;
    if (reply.size() < sizeof(HRESULT))
        return RPC_E_INVALID_DATA;
    HRESULT hr;
    std::memcpy(&hr, reply.data(), sizeof hr);
    return hr;
}

std::size_t Channel::handleRequest(const wire::Bytes& body)
{
    if (body.size() < sizeof(RequestHead))
        return 0;
    RequestHead head;
    std::memcpy(&head, body.data(), sizeof head);
    wire::Reader args(body.data() + sizeof head, body.size() - sizeof head, MaxMessageSize(), &m_held);
    wire::Writer out;
    ReplyHead replyHead{head.call, S_OK};
    try {
        replyHead.transport = invokeLocal(head.object, head.iid, head.method, args, out);
    } catch (const wire::WireError&) {
        replyHead.transport = RPC_E_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        replyHead.transport = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(replyHead.transport) && sizeof replyHead + out.size() > MaxMessageSize())
        replyHead.transport = E_OUTOFMEMORY;
    if (FAILED(replyHead.transport))
        out.clear();
    send(kReply, &replyHead, sizeof replyHead, &out);
    return args.charged();
}

HRESULT Channel::invokeLocal(std::uint64_t object, REFIID iid, int method, wire::Reader& args, wire::Writer& out)
{
    if (object == kActivator) {
        if (method != kCreateInstance || !m_activator)
            return RPC_E_INVALID_METHOD;
        const auto clsid = args.pod<CLSID>();
        const auto wanted = args.pod<IID>();
        ComPtr<IUnknown> created;
        const HRESULT hr = m_activator(clsid, wanted, created.putVoid());
        out.pod(hr);
        writeInterface(out, SUCCEEDED(hr) ? created.get() : nullptr, wanted);
        return S_OK;
    }
    ComPtr<IUnknown> identity;
    ComPtr<IUnknown> target;
    {
        std::lock_guard guard(m_objectLock);
        auto it = m_exports.find(object);
        if (it == m_exports.end())
            return CO_E_OBJNOTCONNECTED;
        identity = it->second.identity;
        if (auto known = it->second.interfaces.find(iid); known != it->second.interfaces.end())
            target = known->second;
    }
    if (!target) {
        const HRESULT hr = identity->QueryInterface(iid, target.putVoid());
        if (SUCCEEDED(hr)) {
            std::lock_guard guard(m_objectLock);
            if (auto it = m_exports.find(object); it != m_exports.end())
                it->second.interfaces.emplace(iid, target);
        }
        if (method == kQueryInterface) {
            out.pod(hr);
            return S_OK;
        }
        if (FAILED(hr))
            return E_NOINTERFACE;
    } else if (method == kQueryInterface) {
        out.pod(S_OK);
        return S_OK;
    }
    const Marshaller* marshaller = FindMarshaller(iid);
    if (!marshaller)
        return E_NOINTERFACE;
    if (method < 0 || method >= marshaller->methods)
        return RPC_E_INVALID_METHOD;
    marshaller->invoke(target.get(), method, args, out, *this);
    return S_OK;
}

void Channel::handleRelease(const wire::Bytes& body)
{
    if (body.size() != sizeof(ReleaseBody))
        return;
    ReleaseBody release;
    std::memcpy(&release, body.data(), sizeof release);
    Export gone;
    {
        std::lock_guard guard(m_objectLock);
        auto it = m_exports.find(release.object);
        if (it == m_exports.end())
            return;
        if (it->second.refs > release.count) {
            it->second.refs -= release.count;
            return;
        }
        gone = std::move(it->second);
        m_exportIds.erase(gone.identity.get());
        m_exports.erase(it);
    }
}

void Channel::writeInterface(wire::Writer& w, IUnknown* object, REFIID iid)
{
    if (!object) {
        w.pod(kNull);
        return;
    }
    ComPtr<ProxyManager> manager;
    if (SUCCEEDED(object->QueryInterface(IID_IKirvaProxyManager, manager.putVoid())) && manager->channel() == this) {
        // The peer's own object goes back as itself, not as a proxy of a proxy.
        w.pod(kReceiversObject);
        w.pod(manager->id());
        return;
    }
    ComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.putVoid())))
        identity = object;
    std::lock_guard guard(m_objectLock);
    std::uint64_t id;
    if (auto it = m_exportIds.find(identity.get()); it != m_exportIds.end()) {
        id = it->second;
    } else {
        id = m_nextExport++;
        m_exportIds.emplace(identity.get(), id);
        m_exports[id].identity = identity;
        ComPtr<IExternalConnection> connection;
        if (SUCCEEDED(identity->QueryInterface(IExternalConnection::iid, connection.putVoid()))) {
            connection->AddConnection(EXTCONN_STRONG, 0);
            m_exports[id].connection = connection;
        }
    }
    Export& entry = m_exports[id];
    ++entry.refs;
    entry.interfaces.emplace(iid, ComPtr<IUnknown>(object));
    w.pod(kSendersObject);
    w.pod(id);
}

void Channel::readInterface(wire::Reader& r, REFIID iid, void** object)
{
    *object = nullptr;
    const auto kind = r.pod<std::uint8_t>();
    if (kind == kNull)
        return;
    const auto id = r.pod<std::uint64_t>();
    if (kind == kReceiversObject) {
        ComPtr<IUnknown> identity;
        {
            std::lock_guard guard(m_objectLock);
            if (auto it = m_exports.find(id); it != m_exports.end())
                identity = it->second.identity;
        }
        if (identity)
            identity->QueryInterface(iid, object);
        return;
    }
    if (kind != kSendersObject)
        throw wire::WireError("bad object reference");
    ProxyManager* manager;
    {
        std::lock_guard guard(m_objectLock);
        auto& slot = m_imports[id];
        if (!slot) {
            try {
                r.charge(sizeof(ProxyManager));
            } catch (...) {
                m_imports.erase(id);
                throw;
            }
            slot = new ProxyManager(shared_from_this(), id);
        }
        manager = slot;
        manager->AddRef();  // held while the interface is looked up
        ++manager->m_remoteRefs;
    }
    manager->queryKnown(iid, object);
    manager->Release();
}

void Channel::dropImport(std::uint64_t id, ProxyManager* manager)
{
    std::uint32_t refs = 0;
    {
        std::lock_guard guard(m_objectLock);
        auto it = m_imports.find(id);
        if (it == m_imports.end() || it->second != manager || manager->m_refs != 0)
            return;
        m_imports.erase(it);
        refs = manager->m_remoteRefs;
    }
    delete manager;
    if (refs > 0 && isOpen()) {
        const ReleaseBody release{id, refs};
        send(kRelease, &release, sizeof release, nullptr);
    }
}

HRESULT ProxyManager::QueryInterface(REFIID riid, void** object) { return proxyFor(riid, true, object); }

HRESULT ProxyManager::queryKnown(REFIID riid, void** object) { return proxyFor(riid, false, object); }

HRESULT ProxyManager::proxyFor(REFIID riid, bool askPeer, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKirvaProxyManager) {
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    {
        std::lock_guard guard(m_lock);
        if (auto it = m_proxies.find(riid); it != m_proxies.end()) {
            AddRef();
            *object = it->second->interfacePointer();
            return S_OK;
        }
    }
    const Marshaller* marshaller = FindMarshaller(riid);
    if (!marshaller)
        return E_NOINTERFACE;
    if (askPeer)
        if (const HRESULT hr = m_channel->remoteQueryInterface(m_id, riid); FAILED(hr))
            return hr;
    std::lock_guard guard(m_lock);
    auto& proxy = m_proxies[riid];
    if (!proxy)
        proxy.reset(marshaller->createProxy(*this));
    AddRef();
    *object = proxy->interfacePointer();
    return S_OK;
}

ULONG ProxyManager::Release()
{
    // The channel and id are read before the count drops: once it is zero,
    // another thread may already have finished this manager.
    const ChannelPtr channel = m_channel;
    const std::uint64_t id = m_id;
    const ULONG n = --m_refs;
    if (n == 0)
        channel->dropImport(id, this);
    return n;
}

void ShutdownChannels()
{
    auto& threads = Threads();
    std::vector<std::weak_ptr<Channel>> channels;
    {
        std::lock_guard guard(threads.lock);
        channels.swap(threads.channels);
    }
    for (auto& weak : channels)
        if (auto channel = weak.lock())
            channel->close();
    std::unique_lock guard(threads.lock);
    // A call that ends the process runs on one of these threads itself.
    const int own = t_connectionThread ? 1 : 0;
    threads.done.wait_for(guard, std::chrono::seconds(2), [&] { return threads.count <= own; });
}

}  // namespace kirva::com
