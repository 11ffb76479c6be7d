// A stand-in proxy auto-configuration library: answers what the test scripted
// and counts the calls.
#include "common/webio/PacExport.h"

#include <mutex>

namespace {
std::mutex g_lock;
bool g_result = true;
std::int32_t g_state = PacDirect;
std::wstring g_proxy, g_bypass, g_lastUrl;
int g_calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) bool get_pac(const wchar_t* url, std::wstring& proxy,
                                                               std::wstring& bypass, std::int32_t* state)
{
    std::lock_guard lock(g_lock);
    ++g_calls;
    g_lastUrl = url;
    if (g_state == PacStaticProxy) {
        proxy = g_proxy;
        bypass = g_bypass;
    } else if (g_state == PacScriptProxy) {
        proxy = g_proxy + L"; " + url;  // a per-URL answer: the URL as a later entry of the list
        bypass.clear();
    }
    *state = g_state;
    return g_result;
}

extern "C" __attribute__((visibility("default"))) void pac_stub_script(bool result, std::int32_t state,
                                                                       const wchar_t* proxy, const wchar_t* bypass)
{
    std::lock_guard lock(g_lock);
    g_result = result;
    g_state = state;
    g_proxy = proxy;
    g_bypass = bypass;
    g_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int pac_stub_calls()
{
    std::lock_guard lock(g_lock);
    return g_calls;
}
