#include "platform/com/InprocServer.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace kirva::com {
namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT (*)();

struct Libraries
{
    std::mutex lock;
    std::map<std::string, void*> byPath;
};
Libraries& Loaded()
{
    static Libraries libraries;
    return libraries;
}

void* Load(const std::string& path)
{
    auto& libs = Loaded();
    std::lock_guard guard(libs.lock);
    if (auto it = libs.byPath.find(path); it != libs.byPath.end())
        return it->second;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle)
        libs.byPath.emplace(path, handle);
    return handle;
}

}  // namespace

HRESULT GetInprocClassObject(const std::string& library, REFCLSID clsid, REFIID iid, void** object)
{
    *object = nullptr;
    void* handle = Load(library);
    if (!handle)
        return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!get)
        return CO_E_ERRORINDLL;
    return get(clsid, iid, object);
}

void FreeUnusedInprocServers()
{
    auto& libs = Loaded();
    std::lock_guard guard(libs.lock);
    for (auto it = libs.byPath.begin(); it != libs.byPath.end();) {
        auto canUnload = reinterpret_cast<NoArgumentFn>(::dlsym(it->second, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) {
            ::dlclose(it->second);
            it = libs.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT RegisterInprocServer(const std::string& library, bool unregister)
{
    void* handle = Load(library);
    if (!handle)
        return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<NoArgumentFn>(
        ::dlsym(handle, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    return entry ? entry() : CO_E_ERRORINDLL;
}

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

}  // namespace kirva::com
