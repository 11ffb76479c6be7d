// Proxy scripts (wpad.dat) as the proxy library runs them: a fresh
// interpreter with the library's helper functions loads the script and is
// asked for the proxy of a few addresses, under short limits. Names are
// answered by a fake name service: a few pinned ones, nothing looked up.
#include "common/runtime/KirvaRunTime.h"
#include "fuzz/FuzzSupport.h"
#include "pac/JSProxyWrap.h"
#include "pac/PacHostCallbacks.h"
#include "pac/PacScriptEngine.h"

#include <cstring>
#include <map>
#include <string>

namespace {

int FakeGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    static const std::map<std::string, std::string> names = {
        {"pac-proxy.test", "10.1.2.3"}, {"pachost", "10.9.9.9"}, {"www.example.com", "192.0.2.7"}};
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(node, service, &numeric, result) == 0)
        return 0;
    if ((hints->ai_flags & AI_NUMERICHOST) || !node)
        return EAI_NONAME;
    if (std::strcmp(node, "oom.test") == 0)
        return EAI_MEMORY;
    const auto found = names.find(node);
    if (found == names.end())
        return EAI_NONAME;
    return ::getaddrinfo(found->second.c_str(), service, &numeric, result);
}

int FakeGetHostName(char* name, std::size_t length)
{
    std::strncpy(name, "pachost", length);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        CKirvaRunTime::StartRuntime(L"KirvaPacFuzz", L"server");
        kirva::pac::SetNameService({FakeGetAddrInfo, FakeGetHostName});
        return true;
    }();
    (void)ready;
    const std::string script = kirva::fuzz::InputFile(data, size, "wpad.dat");
    kirva::pac::ScriptLimits limits;
    limits.time = std::chrono::milliseconds(300);
    limits.memory = 16u << 20;
    auto engine = kirva::pac::CPacScriptEngine::create(kirva::pac::HelperFunctions(), limits);
    if (!engine || engine->initialize(script) != 0)
        return 0;
    static const std::pair<const char*, const char*> questions[] = {
        {"http://www.example.com/index.html", "www.example.com"},
        {"https://pac-proxy.test:8443/a?b=c", "pac-proxy.test"},
        {"http://10.1.2.3/", "10.1.2.3"},
        {"http://unknown.test/", "unknown.test"},
    };
    for (const auto& [url, host] : questions) {
        std::string answer;
        if (engine->getProxyInfo(url, host, answer))
            kirva::pac::TidyProxyAnswer(answer);
    }
    return 0;
}
