// One connection between a client and a local server. Either side may call
// the other (sinks call back over the same connection); objects passed across
// are exported with a count of the peer's references, and a peer that goes
// away releases them all.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/Interface.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kirva::com {

class ProxyManager;
class Channel;
using ChannelPtr = std::shared_ptr<Channel>;

// Creates the objects a client asks the server for.
using Activator = std::function<HRESULT(REFCLSID clsid, REFIID iid, void** object)>;

class Channel final : public wire::Context, public std::enable_shared_from_this<Channel>
{
public:
    // Takes over a connected socket. A server channel greets the peer with
    // `greeting`; a failed greeting closes the connection right after it.
    static ChannelPtr Open(int fd, Activator activator, HRESULT greeting);
    static ChannelPtr OpenClient(int fd);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Client: the server's greeting, or RPC_E_TIMEOUT.
    HRESULT awaitGreeting(std::chrono::milliseconds timeout);
    HRESULT createInstance(REFCLSID clsid, REFIID iid, void** object);
    HRESULT call(std::uint64_t object, REFIID iid, int method, wire::Writer& request, wire::Bytes& reply);
    HRESULT remoteQueryInterface(std::uint64_t object, REFIID iid);
    void close();
    bool isOpen() const;

    void writeInterface(wire::Writer& w, IUnknown* object, REFIID iid) override;
    void readInterface(wire::Reader& r, REFIID iid, void** object) override;

    void dropImport(std::uint64_t id, ProxyManager* manager);

private:
    struct Pending;
    struct Export;
    struct Frame
    {
        std::uint8_t type;
        wire::Bytes body;
    };

    using Clock = std::chrono::steady_clock;

    Channel(int fd, Activator activator);
    void start(bool server, HRESULT greeting);
    void readLoop();
    void workLoop();
    // Without a deadline, waits for the peer as long as it stays connected.
    bool readExact(void* data, std::size_t size, std::optional<Clock::time_point> deadline);
    bool awaitSocket(short events, Clock::time_point deadline);
    bool readBody(wire::Bytes& body, std::size_t size, Clock::time_point deadline);
    // Reads `size` bytes away.
    bool discard(std::size_t size, Clock::time_point deadline);
    // Counts a call's message into what the connection holds; false when the
    // calls before it hold too much.
    bool admit(std::size_t size);
    // False when the connection failed or the peer took nothing of the
    // message for the call time-out (the connection is then closed).
    bool send(std::uint8_t type, const void* head, std::size_t headSize, const wire::Writer* body);
    // False when the peer has too many calls unanswered: the connection ends.
    bool enqueue(Frame frame);
    // What the values read from the call's arguments took (charged to m_held).
    std::size_t handleRequest(const wire::Bytes& body);
    void handleRelease(const wire::Bytes& body);
    HRESULT invokeLocal(std::uint64_t object, REFIID iid, int method, wire::Reader& args, wire::Writer& out);
    void closed();

    const int m_fd;
    const Activator m_activator;

    std::mutex m_writeLock;
    std::vector<char> m_readBuffer;
    std::size_t m_readPos = 0;
    std::size_t m_readEnd = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_greeted = false;
    HRESULT m_greeting = S_OK;
    std::uint32_t m_nextCall = 1;
    std::unordered_map<std::uint32_t, Pending*> m_pending;

    std::condition_variable m_work;
    std::deque<Frame> m_queue;
    int m_workers = 0;
    int m_idle = 0;
    std::atomic<int> m_unanswered{0};
    // Bytes of the peer's calls not answered yet: their messages and the values read from them.
    std::atomic<std::size_t> m_held{0};

    std::mutex m_objectLock;
    std::uint64_t m_nextExport = 1;
    std::unordered_map<std::uint64_t, Export> m_exports;
    std::unordered_map<IUnknown*, std::uint64_t> m_exportIds;
    std::unordered_map<std::uint64_t, ProxyManager*> m_imports;
};

// The client-side identity of one object of the peer; its interface proxies
// share its reference count. The last Release tells the peer.
class ProxyManager final : public IUnknown, public RemoteObject
{
public:
    ProxyManager(ChannelPtr channel, std::uint64_t id) : m_channel(std::move(channel)), m_id(id) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT invoke(REFIID iid, int method, wire::Writer& request, wire::Bytes& reply) override
    {
        return m_channel->call(m_id, iid, method, request, reply);
    }
    wire::Context& context() override { return *m_channel; }
    IUnknown* identity() override { return this; }

    // An interface the peer vouched for: no round trip.
    HRESULT queryKnown(REFIID riid, void** object);
    const Channel* channel() const { return m_channel.get(); }
    std::uint64_t id() const { return m_id; }

private:
    friend class Channel;
    ~ProxyManager() = default;
    HRESULT proxyFor(REFIID riid, bool askPeer, void** object);

    const ChannelPtr m_channel;
    const std::uint64_t m_id;
    std::atomic<ULONG> m_refs{0};
    std::uint32_t m_remoteRefs = 0;  // guarded by the channel's object lock
    std::mutex m_lock;
    std::unordered_map<IID, std::unique_ptr<ProxyRoot>> m_proxies;
};

// Recognises the runtime's own proxies.
constexpr IID IID_IKirvaProxyManager = GuidLiteral("{6C1B2E1A-7F0D-4B8C-9E47-2D5A1C3F8B90}");

// Closes every connection of the process and waits briefly for their threads.
void ShutdownChannels();

}  // namespace kirva::com
