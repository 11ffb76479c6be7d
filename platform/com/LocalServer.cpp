#include "platform/com/LocalServer.h"

#include "platform/com/Channel.h"
#include "platform/com/ServerModule.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

namespace kirva::com {
namespace {

std::string ServerFolder()
{
    const std::string folder = kernel::RuntimeFolder() + "/com";
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// The address of a socket file. A path longer than an address holds (the
// runtime folder of a deep KIRVA_HOME) is reached through a descriptor of its
// folder, as /proc/self/fd/N/NAME.
class SocketAddress
{
public:
    explicit SocketAddress(const std::string& path)
    {
        m_address.sun_family = AF_UNIX;
        std::string usable = path;
        if (path.size() >= sizeof m_address.sun_path) {
            const auto cut = path.find_last_of('/');
            if (cut == std::string::npos)
                return;
            m_folder = ::open(path.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folder < 0)
                return;
            usable = "/proc/self/fd/" + std::to_string(m_folder) + path.substr(cut);
            if (usable.size() >= sizeof m_address.sun_path)
                return;
        }
        std::memcpy(m_address.sun_path, usable.c_str(), usable.size() + 1);
        m_valid = true;
    }
    ~SocketAddress()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return m_valid; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof m_address; }

private:
    sockaddr_un m_address{};
    int m_folder = -1;
    bool m_valid = false;
};

// Only the user who runs this process may talk to it.
bool PeerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

// -1 with errno when nobody accepts on the path.
int ConnectTo(const std::string& path)
{
    const SocketAddress address(path);
    if (!address.valid()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.get(), address.size()) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

HRESULT Activate(REFCLSID clsid, REFIID iid, void** object);

class Listener
{
public:
    static HRESULT Start(REFCLSID clsid, std::unique_ptr<Listener>& out)
    {
        auto listener = std::unique_ptr<Listener>(new Listener(LocalServerSocketPath(clsid)));
        if (const HRESULT hr = listener->bind(); FAILED(hr))
            return hr;
        try {
            listener->m_thread = std::thread([l = listener.get()] { l->acceptLoop(); });
        } catch (const std::system_error&) {
            return E_OUTOFMEMORY;
        }
        out = std::move(listener);
        return S_OK;
    }
    ~Listener()
    {
        if (m_listen >= 0) {
            ::shutdown(m_listen, SHUT_RDWR);
            if (m_thread.joinable())
                m_thread.join();
            ::unlink(m_path.c_str());
            ::close(m_listen);
        }
        if (m_lock >= 0)
            ::close(m_lock);
    }

private:
    explicit Listener(std::string path) : m_path(std::move(path)) {}

    // One server per class and user: the lock file is held for the server's
    // life; a second server started at the same time gives up.
    HRESULT bind()
    {
        m_lock = ::open((m_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0)
            return CO_E_SERVER_EXEC_FAILURE;
        const auto deadline = std::chrono::steady_clock::now() + ActivationTimeout();
        while (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            if (const int fd = ConnectTo(m_path); fd >= 0) {
                ::close(fd);
                return CO_E_SERVER_EXEC_FAILURE;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return CO_E_SERVER_EXEC_FAILURE;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const SocketAddress address(m_path);
        if (!address.valid())
            return CO_E_SERVER_EXEC_FAILURE;
        ::unlink(m_path.c_str());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0 || ::bind(m_listen, address.get(), address.size()) != 0 ||
            ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listen, 64) != 0)
            return CO_E_SERVER_EXEC_FAILURE;
        return S_OK;
    }

    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::erase_if(m_clients, [](const std::weak_ptr<Channel>& c) {
                const ChannelPtr channel = c.lock();
                return !channel || !channel->isOpen();
            });
            if (!PeerIsSameUser(fd))
                Channel::Open(fd, nullptr, E_ACCESSDENIED);
            else if (m_clients.size() >= kMaxClientConnections)
                Channel::Open(fd, nullptr, E_OUTOFMEMORY);
            else
                m_clients.push_back(Channel::Open(fd, &Activate, S_OK));
        }
    }

    std::string m_path;
    std::vector<std::weak_ptr<Channel>> m_clients;  // the open ones count against the bound
    int m_lock = -1;
    int m_listen = -1;
    std::thread m_thread;
};

struct Registration
{
    CLSID clsid;
    ComPtr<IUnknown> classObject;
    DWORD context;
    bool suspended;
    std::unique_ptr<Listener> listener;
};

struct ClassTable
{
    std::mutex lock;
    DWORD nextCookie = 1;
    std::map<DWORD, Registration> entries;
};
ClassTable& Classes()
{
    static ClassTable table;
    return table;
}

HRESULT Activate(REFCLSID clsid, REFIID iid, void** object)
{
    // The lock keeps the server from ending while the object is made. A class
    // already revoked means the same: the client starts the next server.
    if (!ModuleLockIfRunning())
        return CO_E_SERVER_STOPPING;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CO_E_SERVER_STOPPING;
    if (const ComPtr<IUnknown> found = FindRegisteredClassObject(clsid, CLSCTX_LOCAL_SERVER))
        hr = found.as(factory);
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, iid, object);
    ModuleUnlock();
    return hr;
}

// The executable and arguments of a LocalServer32 value: a quoted path, or
// the whole value when it names a file, else the text up to the first blank.
std::vector<std::string> CommandWords(const std::wstring& command)
{
    const std::string text = WideToUtf8(command);
    std::vector<std::string> words;
    std::string rest;
    if (!text.empty() && text[0] == '"') {
        const auto close = text.find('"', 1);
        words.push_back(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        rest = close == std::string::npos ? "" : text.substr(close + 1);
    } else if (std::error_code ec; std::filesystem::is_regular_file(text, ec)) {
        words.push_back(text);
    } else {
        const auto blank = text.find(' ');
        words.push_back(text.substr(0, blank));
        rest = blank == std::string::npos ? "" : text.substr(blank + 1);
    }
    std::size_t pos = 0;
    while ((pos = rest.find_first_not_of(' ', pos)) != std::string::npos) {
        const auto end = rest.find(' ', pos);
        words.push_back(rest.substr(pos, end - pos));
        pos = end;
    }
    words.push_back("-Embedding");
    return words;
}

// Starts the server detached (its own session, reparented at once), so the
// client never has to reap it.
HRESULT SpawnServer(const std::wstring& command)
{
    const std::vector<std::string> words = CommandWords(command);
    if (words[0].empty() || ::access(words[0].c_str(), X_OK) != 0)
        return CO_E_SERVER_EXEC_FAILURE;
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return CO_E_SERVER_EXEC_FAILURE;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // Not the client's input and output; errors still reach stderr. No
        // other descriptor of the client (its sockets, its files) goes along.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
        }
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return S_OK;
}

// One connection per server socket, shared by every object of the process.
struct Connections
{
    std::mutex lock;
    std::map<std::string, ChannelPtr> bySocket;
};
Connections& Cache()
{
    static Connections cache;
    return cache;
}

// S_FALSE when no server listens.
HRESULT Connect(REFCLSID clsid, ChannelPtr& channel)
{
    const int fd = ConnectTo(LocalServerSocketPath(clsid));
    if (fd < 0)
        return errno == ENOENT || errno == ECONNREFUSED ? S_FALSE : CO_E_SERVER_EXEC_FAILURE;
    if (!PeerIsSameUser(fd)) {
        ::close(fd);
        return E_ACCESSDENIED;
    }
    ChannelPtr opened = Channel::OpenClient(fd);
    if (const HRESULT hr = opened->awaitGreeting(ActivationTimeout()); FAILED(hr)) {
        opened->close();
        return hr;
    }
    channel = std::move(opened);
    return S_OK;
}

}  // namespace

std::string LocalServerSocketPath(REFCLSID clsid) { return ServerFolder() + "/" + GuidToNarrowString(clsid) + ".sock"; }

pid_t LocalServerPid(REFCLSID clsid)
{
    const int fd = ConnectTo(LocalServerSocketPath(clsid));
    if (fd < 0)
        return -1;
    ucred cred{};
    socklen_t size = sizeof cred;
    const bool ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
    ::close(fd);
    return ok ? cred.pid : -1;
}

ComPtr<IUnknown> FindRegisteredClassObject(REFCLSID clsid, DWORD context)
{
    auto& t = Classes();
    std::lock_guard guard(t.lock);
    for (const auto& [cookie, entry] : t.entries)
        if (entry.clsid == clsid && (entry.context & context) && !entry.suspended)
            return entry.classObject;
    return nullptr;
}

HRESULT ActivateLocalServer(REFCLSID clsid, const std::wstring& command, REFIID iid, void** object)
{
    *object = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + ActivationTimeout();
    bool spawned = false;
    for (;;) {
        ChannelPtr channel;
        HRESULT hr;
        {
            auto& cache = Cache();
            std::lock_guard guard(cache.lock);
            auto& cached = cache.bySocket[LocalServerSocketPath(clsid)];
            if (cached && !cached->isOpen())
                cached.reset();
            hr = cached ? S_OK : Connect(clsid, cached);
            channel = cached;
            if (hr == S_FALSE && !spawned) {
                if (const HRESULT started = SpawnServer(command); FAILED(started))
                    return started;
                spawned = true;
            }
        }
        if (hr == S_OK) {
            hr = channel->createInstance(clsid, iid, object);
            // A server on its way out: start the next one.
            if (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED)
                return hr;
            channel->close();
            spawned = false;
        } else if (hr != S_FALSE) {
            return hr;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return CO_E_SERVER_EXEC_FAILURE;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kirva::com

using namespace kirva::com;

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie)
{
    if (!classObject || !cookie)
        return E_POINTER;
    *cookie = 0;
    Registration entry{clsid, ComPtr<IUnknown>(classObject), context, (flags & REGCLS_SUSPENDED) != 0, nullptr};
    if ((context & CLSCTX_LOCAL_SERVER) && !entry.suspended)
        if (const HRESULT hr = Listener::Start(clsid, entry.listener); FAILED(hr))
            return hr;
    auto& t = Classes();
    std::lock_guard guard(t.lock);
    *cookie = t.nextCookie++;
    t.entries.emplace(*cookie, std::move(entry));
    return S_OK;
}

HRESULT CoResumeClassObjects()
{
    auto& t = Classes();
    std::lock_guard guard(t.lock);
    for (auto& [cookie, entry] : t.entries) {
        if (!entry.suspended)
            continue;
        if (entry.context & CLSCTX_LOCAL_SERVER)
            if (const HRESULT hr = Listener::Start(entry.clsid, entry.listener); FAILED(hr))
                return hr;
        entry.suspended = false;
    }
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    Registration gone;
    {
        auto& t = Classes();
        std::lock_guard guard(t.lock);
        auto it = t.entries.find(cookie);
        if (it == t.entries.end())
            return E_INVALIDARG;
        gone = std::move(it->second);
        t.entries.erase(it);
    }
    return S_OK;
}
