#include "RecordingSink.h"
#include "TestObject.h"

#include "platform/com/Com.h"
#include "platform/com/LocalServer.h"
#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

extern char** environ;

using namespace kirva::com;
using namespace std::chrono_literals;
using kirva::testing::WaitForExit;

namespace {

// Runs a program and returns its exit status (-1 when it did not exit).
int RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool LocalServerRegistered()
{
    kirva::reg::HKEY key = nullptr;
    const std::wstring path = L"CLSID\\" + GuidToString(CLSID_TestLocal) + L"\\LocalServer32";
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, path, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    kirva::reg::RegCloseKey(key);
    return true;
}

// Servers are started detached; this process adopts them as their subreaper,
// so it can wait for them.
class LocalServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        SetCallTimeout(10s);
        SetActivationTimeout(10s);
        m_maxMessage = MaxMessageSize();
        ASSERT_EQ(RunProgram({KIRVA_TEST_LOCAL_SERVER, "-RegServer"}), 0);
    }
    void TearDown() override
    {
        ::unsetenv("KIRVA_COM_CALL_TIMEOUT_MS");
        ::unsetenv("KIRVA_COM_ACTIVATION_TIMEOUT_MS");
        SetCallTimeout(10s);
        SetActivationTimeout(10s);
        SetMaxMessageSize(m_maxMessage);
    }

    static ComPtr<ITestServer> Create()
    {
        ComPtr<ITestServer> server;
        EXPECT_EQ(CreateInstance(CLSID_TestLocal, CLSCTX_LOCAL_SERVER, server), S_OK);
        return server;
    }
    static DWORD ServerPid(const ComPtr<ITestServer>& server)
    {
        DWORD pid = 0;
        EXPECT_EQ(server->GetProcessId(&pid), S_OK);
        return pid;
    }
    // Lets the running server end, so that the next one starts afresh with
    // this process's environment.
    static void EndServer()
    {
        auto server = Create();
        ASSERT_TRUE(server);
        const auto pid = static_cast<pid_t>(ServerPid(server));
        server.reset();
        ASSERT_EQ(WaitForExit(pid, 5s), 0);
    }

    kirva::testing::TempHome m_home;
    std::size_t m_maxMessage = 0;
};

// Characters that change from one position to the next, so a piece sent
// twice, lost or out of place shows.
BSTR Pattern(std::size_t length, wchar_t first)
{
    BSTR text(length, L' ');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<wchar_t>(first + i % 7919);
    return text;
}

// A raw connection to the server's socket, past its greeting (its result in
// `greeting`).
int ConnectPastGreeting(HRESULT* greeting = nullptr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, LocalServerSocketPath(CLSID_TestLocal).c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    char frame[9];
    for (std::size_t got = 0; got < sizeof frame;) {
        const ssize_t n = ::read(fd, frame + got, sizeof frame - got);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    if (greeting)
        std::memcpy(greeting, frame + 5, sizeof *greeting);
    return fd;
}

template <class T>
void Append(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A peer that writes the connection's frames by hand: a 32-bit size and a
// type, then for a call its number, object, interface and method.
class RawPeer
{
public:
    static constexpr std::uint8_t kRequest = 2;
    static constexpr std::uint8_t kReply = 3;

    RawPeer() : m_fd(ConnectPastGreeting())
    {
        const timeval wait{10, 0};  // a test that goes wrong fails instead of hanging
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int fd() const { return m_fd; }
    bool connected() const { return m_fd >= 0; }

    static std::string Frame(std::uint8_t type, std::uint32_t size, const std::string& body)
    {
        std::string frame;
        Append(frame, size);
        Append(frame, type);
        return frame + body;
    }
    static std::string Request(std::uint32_t call, std::uint64_t object, const IID& iid, std::int32_t method,
                               const std::string& args)
    {
        std::string body;
        Append(body, call);
        Append(body, object);
        Append(body, iid);
        Append(body, method);
        body += args;
        return Frame(kRequest, static_cast<std::uint32_t>(body.size()), body);
    }
    bool write(const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool read(void* data, std::size_t size)
    {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::recv(m_fd, static_cast<char*>(data) + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The transport result of the next answer (RPC_E_DISCONNECTED when the
    // connection ends) and what follows it.
    HRESULT reply(std::string& body)
    {
        std::uint32_t size = 0;
        std::uint8_t type = 0;
        std::uint32_t call = 0;
        HRESULT transport = S_OK;
        if (!read(&size, sizeof size) || !read(&type, sizeof type) || type != kReply || size < 8 ||
            !read(&call, sizeof call) || !read(&transport, sizeof transport))
            return RPC_E_DISCONNECTED;
        body.resize(size - 8);
        return read(body.data(), body.size()) ? transport : RPC_E_DISCONNECTED;
    }
    HRESULT call(std::uint64_t object, std::int32_t method, const std::string& args, std::string& answer)
    {
        if (!write(Request(m_nextCall++, object, ITestServer::iid, method, args)))
            return RPC_E_DISCONNECTED;
        return reply(answer);
    }
    // A test object of the server for this connection; 0 when none comes.
    std::uint64_t createObject()
    {
        std::string args;
        Append(args, CLSID_TestLocal);
        Append(args, ITestServer::iid);
        std::string answer;
        if (!write(Request(m_nextCall++, 0, IID_IUnknown, 1, args)) || reply(answer) != S_OK ||
            answer.size() != 13 || answer[4] != 1)
            return 0;
        std::uint64_t id = 0;
        std::memcpy(&id, answer.data() + 5, sizeof id);
        return id;
    }
    // Add(2, 3): S_OK with 5 in the answer when the connection serves calls.
    bool adds(std::uint64_t object)
    {
        std::string args;
        Append(args, LONG{2});
        Append(args, LONG{3});
        Append(args, std::uint8_t{1});
        Append(args, LONG{0});
        std::string answer;
        if (call(object, ITestServer::kirvaMethod_Add, args, answer) != S_OK || answer.size() != 8)
            return false;
        HRESULT hr;
        LONG sum;
        std::memcpy(&hr, answer.data(), sizeof hr);
        std::memcpy(&sum, answer.data() + 4, sizeof sum);
        return hr == S_OK && sum == 5;
    }

private:
    int m_fd;
    std::uint32_t m_nextCall = 1;
};

// A field of /proc/<pid>/status in KiB (VmSize, VmHWM ...).
long StatusKib(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Starts the test server as activation does, with `limit` set on the child
// before it runs.
pid_t SpawnServerWith(void (*limit)())
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (limit)
            limit();
        char path[] = KIRVA_TEST_LOCAL_SERVER;
        char word[] = "-Embedding";
        char* argv[] = {path, word, nullptr};
        ::execv(path, argv);
        ::_exit(127);
    }
    return child;
}

TEST_F(LocalServer, RegistrationFromTheCommandLine)
{
    EXPECT_TRUE(LocalServerRegistered());
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"KirvaTest.LocalServer", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestLocal);
    for (const char* word : {"/unregserver", "/RegServer", "-UNREGSERVER", "/REGSERVER"}) {
        ASSERT_EQ(RunProgram({KIRVA_TEST_LOCAL_SERVER, word}), 0) << word;
        EXPECT_EQ(LocalServerRegistered(), std::strstr(word, "nreg") == nullptr && std::strstr(word, "NREG") == nullptr)
            << word;
    }
}

TEST_F(LocalServer, FirstCreationStartsTheServerLaterOnesReuseIt)
{
    auto first = Create();
    ASSERT_TRUE(first);
    const DWORD pid = ServerPid(first);
    EXPECT_NE(pid, static_cast<DWORD>(::getpid()));
    auto second = Create();
    ASSERT_TRUE(second);
    EXPECT_EQ(ServerPid(second), pid);
    LONG locks = 0;
    EXPECT_EQ(second->CountLocks(&locks), S_OK);
    EXPECT_EQ(locks, 2);
    LONG connections = 0;
    EXPECT_EQ(second->CountConnections(&connections), S_OK);
    EXPECT_EQ(connections, 1);  // the object knows a client holds it
    first.reset();
    EXPECT_EQ(second->CountLocks(&locks), S_OK);
    EXPECT_EQ(locks, 1);
    second.reset();
    EXPECT_EQ(WaitForExit(static_cast<pid_t>(pid), 5s), 0);
    // The next creation starts a new server.
    auto third = Create();
    ASSERT_TRUE(third);
    EXPECT_NE(ServerPid(third), pid);
}

TEST_F(LocalServer, AHomeDeeperThanASocketAddressHoldsIsServedToo)
{
    // The server's socket lies in the home's runtime folder: far past the
    // 108 bytes a socket address holds here.
    const std::string deep = m_home.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(deep);
    for (auto folder = std::filesystem::path(deep); folder != m_home.path(); folder = folder.parent_path())
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ::setenv("KIRVA_HOME", deep.c_str(), 1);
    ASSERT_EQ(RunProgram({KIRVA_TEST_LOCAL_SERVER, "-RegServer"}), 0);
    auto server = Create();
    ASSERT_TRUE(server);
    const DWORD pid = ServerPid(server);
    EXPECT_NE(pid, static_cast<DWORD>(::getpid()));
    EXPECT_EQ(ServerPid(Create()), pid);  // the second creation reaches the running server
    server.reset();
    EXPECT_EQ(WaitForExit(static_cast<pid_t>(pid), 5s), 0);
    ::setenv("KIRVA_HOME", m_home.path().c_str(), 1);
}

TEST_F(LocalServer, EveryParameterKindCrossesBothWays)
{
    auto server = Create();
    ASSERT_TRUE(server);

    BSTR echoed;
    const BSTR unusual = L"caf\u00e9 \U0001F600 \0 end";
    EXPECT_EQ(server->Echo(unusual, &echoed), S_OK);
    EXPECT_EQ(echoed, unusual);
    EXPECT_EQ(server->Echo(L"x", nullptr), E_POINTER);

    LONG sum = 0;
    EXPECT_EQ(server->Add(-7, 3, &sum), S_OK);
    EXPECT_EQ(sum, -4);

    double half = 0;
    VARIANT_BOOL negated = VARIANT_TRUE;
    ULONGLONG next = 0;
    EXPECT_EQ(server->Scalars(5.0, true, VARIANT_TRUE, 0xFFFFFFFFFFull, &half, &negated, &next), S_OK);
    EXPECT_DOUBLE_EQ(half, 2.5);
    EXPECT_EQ(negated, VARIANT_FALSE);
    EXPECT_EQ(next, 0x10000000000ull);

    SafeArray<BSTR> parts{L"stale"};
    EXPECT_EQ(server->Split(L"a,,b", &parts), S_OK);
    EXPECT_EQ(parts, (SafeArray<BSTR>{L"a", L"", L"b"}));
    BSTR joined;
    EXPECT_EQ(server->Join(parts, L"+", &joined), S_OK);
    EXPECT_EQ(joined, L"a++b");
    EXPECT_EQ(server->Join(parts, nullptr, &joined), S_FALSE);  // a null text stays null
    EXPECT_EQ(joined, L"ab");

    TestRecord in{7, L"rec", 1.25, false, {L"t"}, {{L"http://a/", 200}, {L"http://b/", 404}}, {1, 2, 3}};
    TestRecord out;
    EXPECT_EQ(server->Transform(in, &out), S_OK);
    TestRecord expected = in;
    expected.id = 70;
    expected.name = L"<rec>";
    expected.flag = true;
    expected.tags.push_back(L"seen");
    expected.children[0].status = 201;
    expected.children[1].status = 405;
    expected.counts[2] = 2;
    EXPECT_EQ(out, expected);

    const VARIANT values[] = {VARIANT(), VARIANT(true), VARIANT(LONG{-3}), VARIANT(LONGLONG{1} << 40), VARIANT(0.5),
                              VARIANT(BSTR(L"s")), VARIANT(SafeArray<BSTR>{L"x", L"y"}), VARIANT(SafeArray<LONG>{4, 5}),
                              VARIANT(SafeArray<BYTE>{0, 255}),
                              VARIANT(SafeArray<VARIANT>{VARIANT(LONG{1}), VARIANT(BSTR(L"n"))})};
    for (const auto& v : values) {
        VARIANT copy;
        BSTR kind;
        EXPECT_EQ(server->Describe(v, &copy, &kind), S_OK);
        EXPECT_EQ(copy, v);
        EXPECT_EQ(kind, std::to_wstring(v.vt()));
    }
    VARIANT object(ComPtr<IUnknown>(server.get()));
    VARIANT copy;
    BSTR kind;
    EXPECT_EQ(server->Describe(object, &copy, &kind), S_OK);
    ASSERT_TRUE(copy.get<ComPtr<IUnknown>>());
    ComPtr<IUnknown> identity;
    ASSERT_EQ(server.as(identity), S_OK);
    EXPECT_EQ(copy.get<ComPtr<IUnknown>>()->get(), identity.get());
}

// Several times the socket's buffer, with large and small values mixed in
// one message, in both directions.
TEST_F(LocalServer, LargeValuesArriveWhole)
{
    auto server = Create();
    ASSERT_TRUE(server);

    const BSTR big = Pattern(700000, L'A');
    BSTR echoed;
    EXPECT_EQ(server->Echo(big, &echoed), S_OK);
    EXPECT_TRUE(echoed == big);
    EXPECT_EQ(server->Echo(big, &echoed), S_OK);  // the stale answer goes in, the fresh one comes back
    EXPECT_TRUE(echoed == big);

    const SafeArray<BSTR> parts{Pattern(300000, L'a'), L"small", Pattern(20000, L'b'), L"", Pattern(250000, L'c')};
    const BSTR separator = L"," + Pattern(40000, L'0') + L",";  // Split then answers large and small parts
    BSTR joined;
    EXPECT_EQ(server->Join(parts, separator.c_str(), &joined), S_OK);
    BSTR expected;
    for (std::size_t i = 0; i < parts.size(); ++i)
        expected += (i ? separator : BSTR()) + parts[i];
    EXPECT_TRUE(joined == expected);

    SafeArray<BSTR> split;
    EXPECT_EQ(server->Split(joined, &split), S_OK);
    SafeArray<BSTR> expectedParts;
    for (std::size_t start = 0;;) {
        const auto comma = joined.find(L',', start);
        expectedParts.push_back(joined.substr(start, comma - start));
        if (comma == BSTR::npos)
            break;
        start = comma + 1;
    }
    EXPECT_TRUE(split == expectedParts);

    SafeArray<LONG> numbers(300000);
    std::iota(numbers.begin(), numbers.end(), -1000);
    SafeArray<LONG> reversed;
    EXPECT_EQ(server->Reverse(numbers, &reversed), S_OK);
    EXPECT_TRUE(std::equal(numbers.rbegin(), numbers.rend(), reversed.begin(), reversed.end()));
}

TEST_F(LocalServer, MessagesAboveTheLimitAreRefused)
{
    auto server = Create();
    ASSERT_TRUE(server);

    // A peer that announces more than the limit is cut off before anything is allocated.
    const int raw = ConnectPastGreeting();
    ASSERT_GE(raw, 0);
    const char header[5] = {'\xff', '\xff', '\xff', '\xff', 2};
    ASSERT_EQ(::write(raw, header, sizeof header), static_cast<ssize_t>(sizeof header));
    char more;
    EXPECT_EQ(::read(raw, &more, 1), 0);
    ::close(raw);

    // Ours are refused before they are sent; the connection stays.
    SetMaxMessageSize(1 << 20);
    LONG length = 0;
    EXPECT_EQ(server->Measure(BSTR(300000, L'x'), &length), E_OUTOFMEMORY);
    EXPECT_EQ(server->Measure(BSTR(200000, L'x'), &length), S_OK);
    EXPECT_EQ(length, 200000);

    // An answer above our limit ends the connection.
    BSTR text;
    EXPECT_EQ(server->Produce(300000, &text), RPC_E_DISCONNECTED);
}

TEST_F(LocalServer, ErrorsComeBackAsHresultsWithOutValues)
{
    auto server = Create();
    ASSERT_TRUE(server);
    for (HRESULT code : {E_PENDING, E_FAIL, E_UNEXPECTED, S_FALSE}) {
        BSTR text;
        EXPECT_EQ(server->Fail(code, &text), code);
        EXPECT_EQ(text, L"failed");
    }
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.as(container), S_OK);
    ComPtr<ITestSink> notOffered;
    EXPECT_EQ(server.as(notOffered), E_NOINTERFACE);
}

TEST_F(LocalServer, ObjectIdentityHoldsAcrossTheConnection)
{
    auto server = Create();
    ASSERT_TRUE(server);
    ComPtr<ITestServer> self;
    ASSERT_EQ(server->GetSelf(self.put()), S_OK);
    EXPECT_EQ(self.get(), server.get());  // the same proxy, not a second one
    VARIANT_BOOL same = VARIANT_FALSE;
    EXPECT_EQ(server->IsSelf(server.get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);  // passed back, the server sees its own object
    auto other = Create();
    EXPECT_EQ(server->IsSelf(other.get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_FALSE);
}

TEST_F(LocalServer, SinksAreCalledFromTheServersThreads)
{
    auto server = Create();
    ASSERT_TRUE(server);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.as(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(ITestSink::iid, point.put()), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, ITestSink::iid);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), container.get());

    const auto sink = MakeComObject<RecordingSink>();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(server->FireFromThreads(4, 25), S_OK);
    EXPECT_EQ(sink->events().size(), 100u);
    EXPECT_FALSE(sink->calledOn(std::this_thread::get_id()));

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    SafeArray<CONNECTDATA> items;
    EXPECT_EQ(connections->Next(1, &items, nullptr), S_OK);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dwCookie, 1u);
    ComPtr<IUnknown> sinkIdentity;
    ASSERT_EQ(sink.as(sinkIdentity), S_OK);
    ComPtr<IUnknown> listed;
    ASSERT_EQ(items[0].pUnk.as(listed), S_OK);
    EXPECT_EQ(listed.get(), sinkIdentity.get());  // our own sink comes back as itself

    EXPECT_EQ(server->CallBack(sink.get(), L"direct"), S_OK);
    EXPECT_EQ(sink->events().back(), L"direct");

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(server->FireFromThreads(2, 5), S_OK);
    EXPECT_EQ(sink->events().size(), 101u);
}

TEST_F(LocalServer, KilledClientsReferencesAreReleased)
{
    auto mine = Create();
    ASSERT_TRUE(mine);
    const auto pid = static_cast<pid_t>(ServerPid(mine));

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char holderPath[] = KIRVA_TEST_HOLDER;
    char* argv[] = {holderPath, nullptr};
    pid_t holder = 0;
    ASSERT_EQ(::posix_spawn(&holder, holderPath, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[32] = {};
    ASSERT_GT(::read(out[0], line, sizeof line - 1), 0);
    ::close(out[0]);
    EXPECT_EQ(std::atoi(line), pid);  // the holder reached the running server

    LONG locks = 0;
    ASSERT_EQ(mine->CountLocks(&locks), S_OK);
    EXPECT_EQ(locks, 2);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (locks != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(mine->CountLocks(&locks), S_OK);
    }
    EXPECT_EQ(locks, 1);  // the holder's object and sink are gone, ours lives
    EXPECT_EQ(WaitForExit(pid, 0ms), -1);
    mine.reset();
    EXPECT_EQ(WaitForExit(pid, 5s), 0);
}

TEST_F(LocalServer, CallThatIsNotAnsweredTimesOut)
{
    auto server = Create();
    ASSERT_TRUE(server);
    SetCallTimeout(150ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server->Wait(1000), RPC_E_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    SetCallTimeout(10s);
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);  // the late answer is dropped, the next call works
    EXPECT_EQ(sum, 2);
}

TEST_F(LocalServer, UntimedCallsWaitWhileTheServerLivesAndFailWhenItEnds)
{
    auto server = Create();
    ASSERT_TRUE(server);
    const auto pid = static_cast<pid_t>(ServerPid(server));
    SetCallTimeout(150ms);
    {
        UntimedCalls untimed;
        EXPECT_EQ(server->Wait(600), S_OK);  // four times the time-out
        std::thread killer([pid] {
            std::this_thread::sleep_for(300ms);
            ::kill(pid, SIGKILL);
        });
        EXPECT_EQ(server->Wait(60000), RPC_E_DISCONNECTED);  // not the answer a minute later
        killer.join();
    }
    EXPECT_EQ(WaitForExit(pid, 5s), 128 + SIGKILL);
    auto next = Create();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Wait(1000), RPC_E_TIMEOUT);  // the scope's end brings the time-out back
}

TEST_F(LocalServer, ServerThatNeverGreetsTimesOut)
{
    const std::string path = LocalServerSocketPath(CLSID_TestLocal);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    SetActivationTimeout(150ms);
    const auto start = std::chrono::steady_clock::now();
    ComPtr<ITestServer> server;
    EXPECT_EQ(CreateInstance(CLSID_TestLocal, CLSCTX_LOCAL_SERVER, server), RPC_E_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::close(fd);
    ::unlink(path.c_str());
}

TEST_F(LocalServer, ConnectionFromAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    auto server = Create();
    ASSERT_TRUE(server);
    // Open the folders so only the server's own check stands in the way.
    const std::string path = LocalServerSocketPath(CLSID_TestLocal);
    for (std::string dir = path.substr(0, path.rfind('/')); dir.size() > 4; dir = dir.substr(0, dir.rfind('/')))
        ::chmod(dir.c_str(), 0711);
    ::chmod(path.c_str(), 0777);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            perror(path.c_str());
            ::_exit(11);
        }
        // The greeting refuses access, then the server hangs up.
        char frame[9];
        std::size_t got = 0;
        while (got < sizeof frame) {
            const ssize_t n = ::read(fd, frame + got, sizeof frame - got);
            if (n <= 0)
                ::_exit(12);
            got += static_cast<std::size_t>(n);
        }
        HRESULT hr;
        std::memcpy(&hr, frame + 5, sizeof hr);
        if (frame[4] != 1 || hr != E_ACCESSDENIED)
            ::_exit(13);
        char more;
        ::_exit(::read(fd, &more, 1) == 0 ? 0 : 14);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    LONG sum = 0;
    EXPECT_EQ(server->Add(2, 2, &sum), S_OK);
}

}  // namespace

namespace {

// A VARIANT of `depth` arrays, each holding the next, with an empty one inside
// (depth + 1 VARIANTs).
std::string NestedVariant(std::size_t depth)
{
    std::string bytes;
    for (std::size_t i = 0; i < depth; ++i) {
        Append(bytes, std::uint8_t{9});  // SafeArray<VARIANT>
        Append(bytes, std::uint32_t{1});
    }
    Append(bytes, std::uint8_t{0});
    return bytes;
}

VARIANT NestedValue(int depth)
{
    VARIANT v;
    for (int i = 0; i < depth; ++i)
        v = VARIANT(SafeArray<VARIANT>{v});
    return v;
}

// Malformed calls are answered with an error and the connection serves on.
TEST_F(LocalServer, HostileCallsAreRefusedAndTheConnectionKept)
{
    auto server = Create();
    ASSERT_TRUE(server);
    RawPeer peer;
    ASSERT_TRUE(peer.connected());
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);

    std::string describeTail;  // the out VARIANT and the out kind
    Append(describeTail, std::uint8_t{1});
    Append(describeTail, std::uint8_t{0});
    Append(describeTail, std::uint8_t{1});
    Append(describeTail, std::uint32_t{0});
    const struct
    {
        const char* what;
        std::int32_t method;
        std::string args;
        HRESULT transport;
    } cases[] = {
        {"arrays nested 200,000 deep", ITestServer::kirvaMethod_Describe, NestedVariant(200000) + describeTail,
         RPC_E_INVALID_DATA},
        {"VARIANTs nested 65 deep", ITestServer::kirvaMethod_Describe, NestedVariant(64) + describeTail,
         RPC_E_INVALID_DATA},
        {"a method past the last", ITestServer::kirvaMethodCount, "", RPC_E_INVALID_METHOD},
        {"a method far past the last", 100000, "", RPC_E_INVALID_METHOD},
        {"a negative method", -7, "", RPC_E_INVALID_METHOD},
    };
    for (const auto& c : cases) {
        std::string answer;
        EXPECT_EQ(peer.call(object, c.method, c.args, answer), c.transport) << c.what;
        EXPECT_TRUE(answer.empty()) << c.what;
        EXPECT_TRUE(peer.adds(object)) << c.what;
    }
    // VARIANTs nested 64 deep cross, 65 are refused before they are sent.
    VARIANT copy;
    BSTR kind;
    EXPECT_EQ(server->Describe(NestedValue(63), &copy, &kind), S_OK);
    EXPECT_EQ(copy, NestedValue(63));
    EXPECT_EQ(server->Describe(NestedValue(64), &copy, &kind), RPC_E_INVALID_DATA);
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
}

// An array whose count its bytes belie is refused before its items are made.
TEST_F(LocalServer, ArrayCountsAreCheckedBeforeTheItemsAreMade)
{
    auto server = Create();
    ASSERT_TRUE(server);
    const auto pid = static_cast<pid_t>(ServerPid(server));
    RawPeer peer;
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);
    // 8 Mi strings of no characters would take 256 MiB; 8 MiB of data holds 2 Mi.
    std::string parts;
    Append(parts, std::uint32_t{8u << 20});
    parts.append(8u << 20, '\0');
    const long before = StatusKib(pid, "VmHWM");
    std::string answer;
    EXPECT_EQ(peer.call(object, ITestServer::kirvaMethod_Join, parts, answer), RPC_E_INVALID_DATA);
    EXPECT_LT(StatusKib(pid, "VmHWM") - before, 64 * 1024);
    EXPECT_TRUE(peer.adds(object));
}

TEST_F(LocalServer, PeerThatNeverReadsItsAnswersIsCutOff)
{
    auto server = Create();
    ASSERT_TRUE(server);
    RawPeer peer;
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);
    std::string args;
    Append(args, LONG{2});
    Append(args, LONG{3});
    Append(args, std::uint8_t{1});
    Append(args, LONG{0});
    std::string burst;
    for (std::uint32_t call = 0; call < 1000; ++call)
        burst += RawPeer::Request(call, object, ITestServer::iid, ITestServer::kirvaMethod_Add, args);
    // 45 MB of calls at most; the server hangs up long before.
    bool cutOff = false;
    for (int round = 0; round < 1000 && !cutOff; ++round)
        cutOff = !peer.write(burst);
    EXPECT_TRUE(cutOff);
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
}

TEST_F(LocalServer, FramesThatStopArrivingAreTimedOutAndTakeOnlyWhatCame)
{
    EndServer();
    ::setenv("KIRVA_COM_CALL_TIMEOUT_MS", "500", 1);
    auto server = Create();
    ASSERT_TRUE(server);
    const auto pid = static_cast<pid_t>(ServerPid(server));
    const long before = StatusKib(pid, "VmSize");
    // Four frames that announce 512 MiB each and stop after 4 KiB.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->write(RawPeer::Frame(RawPeer::kRequest, (512u << 20) - 1, std::string(4096, 'x'))));
    }
    std::this_thread::sleep_for(100ms);
    // Each connection's thread and its memory pool take some 70 MiB of
    // addresses; the frames announced would take 2 GiB.
    EXPECT_LT(StatusKib(pid, "VmSize") - before, 1024 * 1024);
    for (auto& peer : peers) {
        char more;
        EXPECT_EQ(::recv(peer->fd(), &more, 1, 0), 0);  // hung up, not our receive time-out
    }
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
}

// Describe's arguments for a VARIANT holding `count` empty VARIANTs: each is
// one byte in the message and a whole VARIANT in memory.
std::string VariantArrayArguments(std::uint32_t count)
{
    std::string args;
    Append(args, std::uint8_t{9});  // SafeArray<VARIANT>
    Append(args, count);
    args.append(count, '\0');
    Append(args, std::uint8_t{1});  // copy: an empty VARIANT
    Append(args, std::uint8_t{0});
    Append(args, std::uint8_t{1});  // kind: an empty text
    Append(args, std::uint32_t{0});
    return args;
}

TEST_F(LocalServer, ValuesAreBoundByTheMemoryTheyTakeOnceRead)
{
    auto server = Create();
    ASSERT_TRUE(server);
    const auto pid = static_cast<pid_t>(ServerPid(server));
    RawPeer peer;
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);
    // 16 MiB on the wire would be 16 Mi VARIANTs in memory, past the largest message.
    const std::uint32_t count = 16u << 20;
    ASSERT_GT(std::size_t{count} * sizeof(VARIANT), MaxMessageSize());
    const long before = StatusKib(pid, "VmHWM");
    std::string answer;
    EXPECT_EQ(peer.call(object, ITestServer::kirvaMethod_Describe, VariantArrayArguments(count), answer),
              E_OUTOFMEMORY);
    EXPECT_LT(StatusKib(pid, "VmHWM") - before, 64 * 1024);
    // Within the bound the same shape is read whole.
    EXPECT_EQ(peer.call(object, ITestServer::kirvaMethod_Describe, VariantArrayArguments(1000), answer), S_OK);
    EXPECT_TRUE(peer.adds(object));
}

// Echo of 8 MiB, sent again and again while no answer is read: the calls that
// come while the earlier ones hold the connection's share are refused unread.
TEST_F(LocalServer, CallsPastTheConnectionsShareAreRefusedUnread)
{
    auto server = Create();
    ASSERT_TRUE(server);
    RawPeer peer;
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);
    const std::uint32_t characters = 2u << 20;
    std::string args;
    Append(args, characters);
    args.append(std::size_t{characters} * sizeof(wchar_t), 'e');
    Append(args, std::uint8_t{1});
    Append(args, std::uint32_t{0});
    const std::size_t message = args.size();
    constexpr std::uint32_t kCalls = 24;
    for (std::uint32_t call = 100; call < 100 + kCalls; ++call)
        ASSERT_TRUE(peer.write(RawPeer::Request(call, object, ITestServer::iid, ITestServer::kirvaMethod_Echo, args)));
    std::size_t answered = 0, refused = 0;
    for (std::uint32_t i = 0; i < kCalls; ++i) {
        std::string body;
        const HRESULT transport = peer.reply(body);
        answered += transport == S_OK;
        refused += transport == E_OUTOFMEMORY;
    }
    EXPECT_EQ(answered + refused, kCalls);
    EXPECT_GE(answered, 1u);
    // Each call held at least its message; one more than the share fits may be the first.
    EXPECT_LE(answered, MaxHeldBytes() / message + 1);
    EXPECT_TRUE(peer.adds(object));
}

TEST_F(LocalServer, PeerThatTakesNothingOfAnAnswerIsCutOffAtTheCallTimeOut)
{
    EndServer();
    ::setenv("KIRVA_COM_CALL_TIMEOUT_MS", "500", 1);
    auto server = Create();
    ASSERT_TRUE(server);
    RawPeer peer;
    const std::uint64_t object = peer.createObject();
    ASSERT_NE(object, 0u);
    // An answer of 32 MiB, far more than the socket takes, and never read.
    std::string args;
    Append(args, std::uint32_t{8u << 20});
    Append(args, std::uint8_t{1});
    Append(args, std::uint32_t{0});
    ASSERT_TRUE(peer.write(RawPeer::Request(7, object, ITestServer::iid, ITestServer::kirvaMethod_Produce, args)));
    pollfd hangUp{peer.fd(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&hangUp, 1, 20000), 1);
    EXPECT_TRUE(hangUp.revents & (POLLRDHUP | POLLHUP));
    // The writer it held is free: the server answers others.
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
    EXPECT_EQ(sum, 2);
}

TEST_F(LocalServer, ServerBoundsTheConnectionsOfItsUser)
{
    EndServer();
    auto server = Create();  // one connection of the bound
    ASSERT_TRUE(server);
    std::vector<int> raw;
    std::size_t greeted = 0, refused = 0;
    for (std::size_t i = 0; i < kMaxClientConnections + 5; ++i) {
        HRESULT greeting = E_FAIL;
        raw.push_back(ConnectPastGreeting(&greeting));
        ASSERT_GE(raw.back(), 0);
        greeted += greeting == S_OK;
        refused += greeting == E_OUTOFMEMORY;
    }
    EXPECT_EQ(greeted, kMaxClientConnections - 1);
    EXPECT_EQ(refused, 6u);
    for (const int fd : raw)
        ::close(fd);
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
    // Closed connections free their places.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    HRESULT greeting = E_FAIL;
    while (greeting != S_OK && std::chrono::steady_clock::now() < deadline) {
        ::close(ConnectPastGreeting(&greeting));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(greeting, S_OK);
}

// Thread stacks of 1 GiB in 5.5 GiB more than a fresh server takes leave the
// server room for about five threads: its listener, a connection that asks
// whether it listens, ours and a worker for it.
long g_addressSpaceKib = 0;
void LimitThreads()
{
    const rlimit stack{1ul << 30, 1ul << 30};
    const rlimit space{static_cast<rlim_t>(g_addressSpaceKib) * 1024 + (11ul << 29),
                       static_cast<rlim_t>(g_addressSpaceKib) * 1024 + (11ul << 29)};
    if (::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setrlimit(RLIMIT_AS, &space) != 0)
        ::_exit(126);
}

TEST_F(LocalServer, ServerWithoutThreadsLeftRefusesConnectionsAndGoesOn)
{
    EndServer();
    {
        auto running = Create();  // a fresh server, the measure of the next
        ASSERT_TRUE(running);
        const auto pid = static_cast<pid_t>(ServerPid(running));
        g_addressSpaceKib = StatusKib(pid, "VmSize");
        running.reset();
        ASSERT_EQ(WaitForExit(pid, 5s), 0);
    }
    const pid_t pid = SpawnServerWith(&LimitThreads);
    ASSERT_GT(pid, 0);
    for (const auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
        const int fd = ConnectPastGreeting();
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    auto server = Create();
    ASSERT_TRUE(server);
    EXPECT_EQ(ServerPid(server), static_cast<DWORD>(pid));
    std::vector<int> raw;
    std::size_t refused = 0;
    for (std::size_t i = 0; i + 2 < kMaxClientConnections; ++i) {  // within the bound of connections
        HRESULT greeting = E_FAIL;
        raw.push_back(ConnectPastGreeting(&greeting));
        refused += greeting == E_OUTOFMEMORY;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(WaitForExit(pid, 0ms), -1);
    LONG sum = 0;
    EXPECT_EQ(server->Add(1, 1, &sum), S_OK);
    EXPECT_EQ(sum, 2);
    for (const int fd : raw)
        ::close(fd);
    server.reset();
    EXPECT_EQ(WaitForExit(pid, 5s), 0);
}

TEST_F(LocalServer, ActivatedServerInheritsNoDescriptorOfTheClient)
{
    EndServer();
    int inheritable[2];
    ASSERT_EQ(::pipe(inheritable), 0);  // without close-on-exec
    struct stat ours{};
    ASSERT_EQ(::fstat(inheritable[0], &ours), 0);
    auto server = Create();
    ASSERT_TRUE(server);
    const std::string fds = "/proc/" + std::to_string(ServerPid(server)) + "/fd";
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        struct stat theirs{};
        ++seen;
        if (::stat(entry.path().c_str(), &theirs) == 0) {
            EXPECT_FALSE(theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) << entry.path();
        }
    }
    EXPECT_GT(seen, 3u);
    ::close(inheritable[0]);
    ::close(inheritable[1]);
}

TEST_F(LocalServer, ServerThatNoClientReachesEnds)
{
    EndServer();
    ::setenv("KIRVA_COM_ACTIVATION_TIMEOUT_MS", "300", 1);
    const pid_t pid = SpawnServerWith(nullptr);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, 10s), 0);
}

}  // namespace
