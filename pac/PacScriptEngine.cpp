#include "pac/PacScriptEngine.h"

#include "common/runtime/KirvaRunTime.h"
#include "pac/PacScriptHelpers.h"
#include "platform/core/TextConv.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace kirva::pac {

using Clock = std::chrono::steady_clock;

struct CPacScriptEngine::Sandbox
{
    const AutoProxyHelperFunctions* helpers = nullptr;
    ScriptLimits limits;
    std::size_t used = 0;                     // bytes handed to the heap
    Clock::time_point deadline = Clock::time_point::max();  // of the run in progress
};

}  // namespace kirva::pac

using kirva::pac::CPacScriptEngine;
using Sandbox = CPacScriptEngine::Sandbox;

// Asked by the interpreter every few thousand instructions; once the run is
// past its time it keeps answering yes, so a script cannot catch its way out.
extern "C" int kirva_pac_exec_timeout(void* udata)
{
    return udata && kirva::pac::Clock::now() > static_cast<Sandbox*>(udata)->deadline;
}

namespace kirva::pac {

namespace {

constexpr DWORD kCategory = 0x2000;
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

// Only reached when an error escapes every protected call, which the engine
// never lets happen; the heap cannot be used after it.
void HeapFatal(void*, const char* message)
{
    CKirvaRunTime::Fatal(L"The proxy script interpreter failed: %s", kirva::AnsiToWide(message ? message : ""));
    std::abort();
}

Sandbox& SandboxOf(duk_context* context)
{
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    return *static_cast<Sandbox*>(functions.udata);
}

// A helper call: its time (a name lookup can be slow) is not charged to the script.
template <class Call>
auto TimedHelper(Sandbox& sandbox, Call call)
{
    const auto start = Clock::now();
    auto result = call();
    if (sandbox.deadline != Clock::time_point::max())
        sandbox.deadline += Clock::now() - start;
    return result;
}

// The native helpers keep no objects with destructors: an interpreter error
// leaves them by a long jump.
duk_ret_t DnsResolve(duk_context* context)
{
    const char* host = duk_safe_to_string(context, 0);
    Sandbox& sandbox = SandboxOf(context);
    char address[256];
    DWORD size = sizeof address;
    if (TimedHelper(sandbox, [&] { return sandbox.helpers->lpVtbl->ResolveHostName(host, address, &size); }) == 0)
        duk_push_string(context, address);
    else
        duk_push_null(context);
    return 1;
}

duk_ret_t MyIpAddress(duk_context* context)
{
    Sandbox& sandbox = SandboxOf(context);
    char address[256];
    DWORD size = sizeof address;
    if (TimedHelper(sandbox, [&] { return sandbox.helpers->lpVtbl->GetIPAddress(address, &size); }) == 0)
        duk_push_string(context, address);
    else
        duk_push_string(context, "127.0.0.1");
    return 1;
}

duk_ret_t IsResolvableNative(duk_context* context)
{
    const char* host = duk_safe_to_string(context, 0);
    Sandbox& sandbox = SandboxOf(context);
    duk_push_boolean(context, TimedHelper(sandbox, [&] { return sandbox.helpers->lpVtbl->IsResolvable(host); }) != 0);
    return 1;
}

// isInNet(host, pattern, mask): a host name is resolved first.
duk_ret_t IsInNetNative(duk_context* context)
{
    const char* host = duk_safe_to_string(context, 0);
    const char* pattern = duk_safe_to_string(context, 1);
    const char* mask = duk_safe_to_string(context, 2);
    Sandbox& sandbox = SandboxOf(context);
    char address[256];
    DWORD size = sizeof address;
    const bool inNet = TimedHelper(sandbox, [&] {
        return sandbox.helpers->lpVtbl->ResolveHostName(host, address, &size) == 0 &&
               sandbox.helpers->lpVtbl->IsInNet(address, pattern, mask) != 0;
    });
    duk_push_boolean(context, inNet);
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

}  // namespace

std::unique_ptr<CPacScriptEngine> CPacScriptEngine::create(const AutoProxyHelperFunctions& helpers,
                                                           ScriptLimits limits)
{
    std::unique_ptr<CPacScriptEngine> engine(new CPacScriptEngine());
    engine->m_sandbox = std::make_unique<Sandbox>();
    engine->m_sandbox->helpers = &helpers;
    engine->m_sandbox->limits = limits;
    engine->m_context = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, engine->m_sandbox.get(), HeapFatal);
    if (!engine->m_context)
        return nullptr;

    Source helperScript{"pac-helpers", kPacScriptHelpers};
    const bool ready = engine->run(SetUpGlobals, &helperScript);
    duk_pop(engine->m_context);
    if (!ready)
        return nullptr;
    return engine;
}

CPacScriptEngine::~CPacScriptEngine()
{
    if (m_context)
        duk_destroy_heap(m_context);
}

// Runs one piece of script code under the time limit and leaves its result
// (or its error) on the stack. The error text is taken while the limit still
// holds: a script's own toString could run forever too.
bool CPacScriptEngine::run(int (*body)(duk_hthread*, void*), void* data)
{
    m_sandbox->deadline = Clock::now() + m_sandbox->limits.time;
    const bool done = duk_safe_call(m_context, body, data, 0, 1) == DUK_EXEC_SUCCESS;
    if (!done) {
        const CStdStr error = kirva::AnsiToWide(duk_safe_to_string(m_context, -1));
        CKirvaRunTime::Trace(kCategory, L"The proxy script failed: %s", error);
    }
    m_sandbox->deadline = Clock::time_point::max();
    return done;
}

DWORD CPacScriptEngine::initialize(const std::string& scriptFile)
{
    std::ifstream file(scriptFile, std::ios::binary);
    if (!file)
        return ERROR_FILE_NOT_FOUND;
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::size_t>(file.tellg());
    // A script larger than the heap could never run; do not read it into memory.
    if (length > m_sandbox->limits.memory)
        return ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT;
    file.seekg(0);
    std::string text(length, '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(length)))
        return ERROR_FILE_NOT_FOUND;
    Source source{"wpad.dat", text};
    const bool done = run(RunScript, &source);
    m_initialized = done && duk_to_boolean(m_context, -1);
    duk_pop(m_context);
    return m_initialized ? 0 : ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT;
}

bool CPacScriptEngine::getProxyInfo(const std::string& url, const std::string& host, std::string& answer)
{
    if (!m_initialized)
        return false;
    Question question{url.c_str(), host.c_str()};
    bool found = false;
    if (run(CallFindProxy, &question) && duk_is_string(m_context, -1)) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(m_context, -1, &length);
        answer.assign(text, length);
        found = !answer.empty();
    }
    duk_pop(m_context);
    return found;
}

}  // namespace kirva::pac
