#include "pac/PacScriptEngine.h"

#include "common/runtime/KirvaRunTime.h"
#include "pac/PacScriptHelpers.h"
#include "platform/core/TextConv.h"

#include <duktape.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace kirva::pac {

using Clock = std::chrono::steady_clock;

// The child's interpreter: its heap account, the time of the run in progress
// and the connection to the thread it serves.
struct CPacScriptEngine::Sandbox
{
    int parent = -1;
    ScriptLimits limits;
    std::size_t used = 0;                                   // bytes handed to the heap
    Clock::time_point deadline = Clock::time_point::max();  // of the run in progress
};

}  // namespace kirva::pac

using kirva::pac::CPacScriptEngine;
using Sandbox = CPacScriptEngine::Sandbox;

// Asked by the interpreter every few thousand instructions; once the run is
// past its time it keeps answering yes, so a script cannot catch its way out.
// A built-in that runs long between two questions is the parent's to stop.
extern "C" int kirva_pac_exec_timeout(void* udata)
{
    return udata && kirva::pac::Clock::now() > static_cast<Sandbox*>(udata)->deadline;
}

namespace kirva::pac {

namespace {

constexpr DWORD kCategory = 0x2000;

// Messages between the thread and its child: a type, a 32-bit size, the bytes.
// To the child: 'S' a script to run, 'C' url NUL host, 'A' a helper's answer
// (code, text). To the thread: 'Q' a helper call (which helper, then its
// arguments separated by NUL), 'D' the end of a run (code, text).
enum : char { kScript = 'S', kCall = 'C', kAnswer = 'A', kQuestion = 'Q', kDone = 'D' };
// The codes of 'D'.
enum : std::uint32_t { kRan = 0, kFailed = 1, kOverran = 2, kNoAnswer = 3 };
// The helpers of 'Q'.
enum : char { kResolve = 'r', kMyAddress = 'i', kResolvable = 'b', kInNet = 'n' };
constexpr std::size_t kHeadSize = 5;

// send, not write: a child that is gone must not raise SIGPIPE in the program.
bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendMessage(int fd, char type, std::string_view payload)
{
    char head[kHeadSize];
    head[0] = type;
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::memcpy(head + 1, &size, sizeof size);
    return SendAll(fd, head, sizeof head) && SendAll(fd, payload.data(), payload.size());
}

std::string CodeAndText(std::uint32_t code, std::string_view text)
{
    std::string payload(reinterpret_cast<const char*>(&code), sizeof code);
    payload += text;
    return payload;
}

// Reads exactly `size` bytes; with a deadline, false once it passes.
bool ReadAll(int fd, char* data, std::size_t size, const Clock::time_point* deadline)
{
    while (size > 0) {
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One message of at most `limit` bytes.
bool ReadMessage(int fd, char& type, std::string& payload, std::size_t limit, const Clock::time_point* deadline)
{
    char head[kHeadSize];
    if (!ReadAll(fd, head, sizeof head, deadline))
        return false;
    type = head[0];
    std::uint32_t size;
    std::memcpy(&size, head + 1, sizeof size);
    if (size > limit)
        return false;
    payload.resize(size);
    return ReadAll(fd, payload.data(), size, deadline);
}

// ---- The child: everything below runs in the forked process, which holds
// no lock of the parent's other threads. It only computes, allocates and
// talks to its parent; it never logs, throws or exits through the parent's
// exit handlers.

// Each block carries its size in front so the heap's total can be kept.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* HeapAlloc(void* udata, duk_size_t size)
{
    auto* sandbox = static_cast<Sandbox*>(udata);
    if (size == 0 || size > sandbox->limits.memory - sandbox->used)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    sandbox->used += size;
    return block + kHeader;
}

void HeapFree(void* udata, void* pointer)
{
    if (!pointer)
        return;
    char* block = static_cast<char*>(pointer) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<Sandbox*>(udata)->used -= size;
    std::free(block);
}

void* HeapRealloc(void* udata, void* pointer, duk_size_t size)
{
    if (!pointer)
        return HeapAlloc(udata, size);
    if (size == 0) {
        HeapFree(udata, pointer);
        return nullptr;
    }
    auto* sandbox = static_cast<Sandbox*>(udata);
    char* block = static_cast<char*>(pointer) - kHeader;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > old && size - old > sandbox->limits.memory - sandbox->used)
        return nullptr;
    auto* moved = static_cast<char*>(std::realloc(block, size + kHeader));
    if (!moved)
        return nullptr;
    std::memcpy(moved, &size, sizeof size);
    sandbox->used = sandbox->used - old + size;
    return moved + kHeader;
}

// Only reached when an error escapes every protected call, which the child
// never lets happen; the parent sees the connection end.
void HeapFatal(void*, const char*)
{
    ::_exit(3);
}

Sandbox& SandboxOf(duk_context* context)
{
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    return *static_cast<Sandbox*>(functions.udata);
}

// A helper call, answered by the parent: its time (a name lookup can be
// slow) is not charged to the script. A parent that is gone ends the child.
std::uint32_t AskParent(Sandbox& sandbox, char helper, std::string_view arguments, char* text, std::size_t room)
{
    const auto start = Clock::now();
    std::string payload(1, helper);
    payload += arguments;
    char type = 0;
    std::string answer;
    if (!SendMessage(sandbox.parent, kQuestion, payload) ||
        !ReadMessage(sandbox.parent, type, answer, 4096, nullptr) || type != kAnswer ||
        answer.size() < sizeof(std::uint32_t))
        ::_exit(4);
    if (sandbox.deadline != Clock::time_point::max())
        sandbox.deadline += Clock::now() - start;
    std::uint32_t code;
    std::memcpy(&code, answer.data(), sizeof code);
    const std::size_t length = std::min(answer.size() - sizeof code, room - 1);
    std::memcpy(text, answer.data() + sizeof code, length);
    text[length] = 0;
    return code;
}

std::string Joined(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    for (const auto part : parts) {
        if (!joined.empty())
            joined += '\0';
        joined += part;
    }
    return joined;
}

// The native helpers keep no objects with destructors alive across an
// interpreter call: an interpreter error leaves them by a long jump.
duk_ret_t DnsResolve(duk_context* context)
{
    char address[256];
    const std::uint32_t code = AskParent(SandboxOf(context), kResolve, duk_safe_to_string(context, 0), address,
                                         sizeof address);
    if (code == 0)
        duk_push_string(context, address);
    else
        duk_push_null(context);
    return 1;
}

duk_ret_t MyIpAddress(duk_context* context)
{
    char address[256];
    const std::uint32_t code = AskParent(SandboxOf(context), kMyAddress, {}, address, sizeof address);
    duk_push_string(context, code == 0 ? address : "127.0.0.1");
    return 1;
}

duk_ret_t IsResolvableNative(duk_context* context)
{
    char unused[8];
    duk_push_boolean(context,
                     AskParent(SandboxOf(context), kResolvable, duk_safe_to_string(context, 0), unused, sizeof unused) != 0);
    return 1;
}

// isInNet(host, pattern, mask): a host name is resolved first.
duk_ret_t IsInNetNative(duk_context* context)
{
    const char* host = duk_safe_to_string(context, 0);
    const char* pattern = duk_safe_to_string(context, 1);
    const char* mask = duk_safe_to_string(context, 2);
    char unused[8];
    std::uint32_t code;
    {
        const std::string arguments = Joined({host, pattern, mask});
        code = AskParent(SandboxOf(context), kInNet, arguments, unused, sizeof unused);
    }
    duk_push_boolean(context, code != 0);
    return 1;
}

struct Source
{
    const char* name;
    std::string_view text;
};

void Evaluate(duk_context* context, const Source& source)
{
    duk_push_string(context, source.name);
    duk_compile_lstring_filename(context, 0, source.text.data(), source.text.size());
    duk_call(context, 0);
}

// A proxy script: true when it defined FindProxyForURL.
duk_ret_t RunScript(duk_context* context, void* data)
{
    Evaluate(context, *static_cast<const Source*>(data));
    duk_get_global_string(context, "FindProxyForURL");
    duk_push_boolean(context, duk_is_function(context, -1));
    return 1;
}

// The native helpers, the script helpers, and no interpreter object for the
// scripts. Run protected: an error outside a protected call would end the process.
duk_ret_t SetUpGlobals(duk_context* context, void* data)
{
    static const duk_function_list_entry natives[] = {
        {"dnsResolve", DnsResolve, 1},
        {"myIpAddress", MyIpAddress, 0},
        {"isResolvable", IsResolvableNative, 1},
        {"isInNet", IsInNetNative, 3},
        {nullptr, nullptr, 0},
    };
    duk_push_global_object(context);
    duk_put_function_list(context, -1, natives);
    duk_del_prop_string(context, -1, "Duktape");
    duk_pop(context);
    Evaluate(context, *static_cast<const Source*>(data));
    return 1;
}

struct Question
{
    const char* url;
    const char* host;
};

duk_ret_t CallFindProxy(duk_context* context, void* data)
{
    const auto* question = static_cast<const Question*>(data);
    duk_get_global_string(context, "FindProxyForURL");
    duk_push_string(context, question->url);
    duk_push_string(context, question->host);
    duk_call(context, 2);
    return 1;
}

// Runs one piece of script code under the time limit and leaves its result
// on the stack; a failure's code and text go to `error`. The error text is
// taken while the limit still holds: a script's own toString could run
// forever too.
bool RunLimited(duk_context* context, Sandbox& sandbox, int (*body)(duk_hthread*, void*), void* data,
                std::string& error)
{
    sandbox.deadline = Clock::now() + sandbox.limits.time;
    const bool done = duk_safe_call(context, body, data, 0, 1) == DUK_EXEC_SUCCESS;
    if (!done) {
        const std::uint32_t code = Clock::now() > sandbox.deadline ? kOverran : kFailed;
        error = CodeAndText(code, duk_safe_to_string(context, -1));
    }
    sandbox.deadline = Clock::time_point::max();
    return done;
}

// The child's body: set up, then one run per question until the thread
// hangs up.
[[noreturn]] void ChildMain(int parent, ScriptLimits limits)
{
    Sandbox sandbox;
    sandbox.parent = parent;
    sandbox.limits = limits;
    duk_context* context = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, &sandbox, HeapFatal);
    if (!context) {
        SendMessage(parent, kDone, CodeAndText(kFailed, "the interpreter could not start"));
        ::_exit(0);
    }
    std::string error;
    Source helperScript{"pac-helpers", kPacScriptHelpers};
    const bool ready = RunLimited(context, sandbox, SetUpGlobals, &helperScript, error);
    duk_pop(context);
    if (!SendMessage(parent, kDone, ready ? CodeAndText(kRan, {}) : error) || !ready)
        ::_exit(0);
    char type = 0;
    std::string payload;
    while (ReadMessage(parent, type, payload, limits.memory + 4096, nullptr)) {
        std::string reply;
        if (type == kScript) {
            Source source{"wpad.dat", payload};
            if (RunLimited(context, sandbox, RunScript, &source, error))
                reply = CodeAndText(duk_to_boolean(context, -1) ? kRan : kNoAnswer, {});
            else
                reply = error;
            duk_pop(context);
        } else if (type == kCall) {
            const auto split = payload.find('\0');
            if (split == std::string::npos)
                ::_exit(5);
            Question question{payload.c_str(), payload.c_str() + split + 1};
            if (!RunLimited(context, sandbox, CallFindProxy, &question, error)) {
                reply = error;
            } else if (duk_is_string(context, -1)) {
                duk_size_t length = 0;
                const char* text = duk_get_lstring(context, -1, &length);
                reply = CodeAndText(kRan, std::string_view(text, length));
            } else {
                reply = CodeAndText(kNoAnswer, {});
            }
            duk_pop(context);
        } else {
            ::_exit(5);
        }
        if (!SendMessage(parent, kDone, reply))
            break;
    }
    ::_exit(0);
}

// Straight after fork: a process of one thread that must not run the
// parent's signal handlers nor keep its descriptors (a connection the parent
// closes must close).
void PrepareChild(int keep)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::signal(signal, SIG_DFL);
    if (keep > 3)
        ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
}

// ---- The thread's side.

// The helper a child asked for, called here with the thread's helper table.
std::string AnswerHelper(const AutoProxyHelperFunctions& helpers, std::string_view question)
{
    if (question.empty())
        return CodeAndText(ERROR_INVALID_PARAMETER, {});
    std::vector<std::string> args;
    for (std::size_t at = 1;;) {
        const auto end = question.find('\0', at);
        args.emplace_back(question.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    char address[256];
    DWORD size = sizeof address;
    const auto* table = helpers.lpVtbl;
    switch (question[0]) {
    case kResolve:
        if (table->ResolveHostName(args[0].c_str(), address, &size) == 0)
            return CodeAndText(0, address);
        return CodeAndText(1, {});
    case kMyAddress:
        if (table->GetIPAddress(address, &size) == 0)
            return CodeAndText(0, address);
        return CodeAndText(1, {});
    case kResolvable:
        return CodeAndText(table->IsResolvable(args[0].c_str()) ? 1 : 0, {});
    case kInNet:
        if (args.size() == 3 && table->ResolveHostName(args[0].c_str(), address, &size) == 0 &&
            table->IsInNet(address, args[1].c_str(), args[2].c_str()))
            return CodeAndText(1, {});
        return CodeAndText(0, {});
    default:
        return CodeAndText(ERROR_INVALID_PARAMETER, {});
    }
}

// The child stops its own runs this much before the limit (its check comes
// between instructions), so that one stopped in script code is kept; one
// still busy at the limit (in a built-in) is killed.
std::chrono::milliseconds Margin(std::chrono::milliseconds limit)
{
    return std::min<std::chrono::milliseconds>(limit / 10, std::chrono::milliseconds(100));
}

}  // namespace

std::unique_ptr<CPacScriptEngine> CPacScriptEngine::create(const AutoProxyHelperFunctions& helpers,
                                                           ScriptLimits limits)
{
    std::unique_ptr<CPacScriptEngine> engine(new CPacScriptEngine(helpers, limits));
    if (!engine->start())
        return nullptr;
    return engine;
}

CPacScriptEngine::~CPacScriptEngine()
{
    stop();
}

bool CPacScriptEngine::start()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        PrepareChild(ends[1]);
        ScriptLimits own = m_limits;
        own.time -= Margin(m_limits.time);
        ChildMain(ends[1], own);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        CKirvaRunTime::Trace(kCategory, L"The proxy script interpreter could not be started: %s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(errno)));
        return false;
    }
    m_child = child;
    m_socket = ends[0];
    std::string unused;
    if (ask(0, {}, unused) != Outcome::Done) {
        stop();
        return false;
    }
    return true;
}

void CPacScriptEngine::stop()
{
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_child = -1;
    m_socket = -1;
}

// type 0: only waits for the child's first word (its set-up).
CPacScriptEngine::Outcome CPacScriptEngine::ask(char type, const std::string& payload, std::string& answer)
{
    m_overran = false;
    if (m_socket < 0)
        return Outcome::Failed;
    if (type != 0 && !SendMessage(m_socket, type, payload)) {
        stop();
        return Outcome::Failed;
    }
    auto deadline = Clock::now() + m_limits.time;
    for (;;) {
        char got = 0;
        std::string message;
        if (!ReadMessage(m_socket, got, message, m_limits.memory + 4096, &deadline)) {
            m_overran = Clock::now() >= deadline;
            if (m_overran)
                CKirvaRunTime::Trace(kCategory, L"The proxy script was stopped at its time limit.");
            stop();
            return m_overran ? Outcome::Overran : Outcome::Failed;
        }
        if (got == kQuestion) {
            const auto start = Clock::now();
            const std::string reply = AnswerHelper(m_helpers, message);
            deadline += Clock::now() - start;
            if (!SendMessage(m_socket, kAnswer, reply)) {
                stop();
                return Outcome::Failed;
            }
            continue;
        }
        std::uint32_t code = kFailed;
        if (got != kDone || message.size() < sizeof code) {
            stop();
            return Outcome::Failed;
        }
        std::memcpy(&code, message.data(), sizeof code);
        answer.assign(message, sizeof code);
        if (code == kRan)
            return Outcome::Done;
        if (code == kFailed || code == kOverran)
            CKirvaRunTime::Trace(kCategory, L"The proxy script failed: %s", kirva::AnsiToWide(answer));
        answer.clear();
        m_overran = code == kOverran;
        return m_overran ? Outcome::Overran : Outcome::Failed;
    }
}

DWORD CPacScriptEngine::initialize(const std::string& scriptFile)
{
    std::ifstream file(scriptFile, std::ios::binary);
    if (!file)
        return ERROR_FILE_NOT_FOUND;
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::size_t>(file.tellg());
    // A script larger than the heap could never run; do not read it into memory.
    if (length > m_limits.memory)
        return ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT;
    file.seekg(0);
    std::string text(length, '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(length)))
        return ERROR_FILE_NOT_FOUND;
    if (m_socket < 0 && !start())
        return ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT;
    std::string unused;
    m_initialized = ask(kScript, text, unused) == Outcome::Done;
    if (m_initialized)
        m_script = std::move(text);
    return m_initialized ? 0 : ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT;
}

bool CPacScriptEngine::getProxyInfo(const std::string& url, const std::string& host, std::string& answer)
{
    if (!m_initialized)
        return false;
    // A child that ended (killed with the thread that started it, whose id
    // a new thread now has) is replaced like one stopped at the limit.
    if (m_child > 0 && ::waitpid(m_child, nullptr, WNOHANG) == m_child) {
        m_child = -1;
        stop();
    }
    std::string unused;
    // A child stopped at the limit (or lost) is replaced, and the script run again in it.
    if (m_socket < 0 && (!start() || ask(kScript, m_script, unused) != Outcome::Done))
        return false;
    std::string question = url;
    question += '\0';
    question += host;
    if (ask(kCall, question, answer) != Outcome::Done) {
        answer.clear();
        return false;
    }
    return !answer.empty();
}

}  // namespace kirva::pac
