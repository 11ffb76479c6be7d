// The export of libkirva_pac.so and its run time: started with the first call
// (static objects of a shared library have no defined order at load, so the
// run time cannot safely start before its own objects exist) and stopped,
// after every engine and the script file are gone, when the library unloads.
#include "common/runtime/KirvaRunTime.h"
#include "common/webio/PacExport.h"
#include "pac/JSProxyWrap.h"
#include "pac/KirvaAutoProxy.h"

#include <dlfcn.h>
#include <type_traits>

namespace {

struct PacLibrary
{
    PacLibrary()
    {
        Dl_info self{};
        ::dladdr(reinterpret_cast<void*>(&kirva::pac::GetPac), &self);
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\kirva_pac", L"service", self.dli_fname);
    }
    ~PacLibrary()
    {
        kirva::pac::UnloadPac();
        CKirvaRunTime::StopRuntime();
    }
};

// Made on the first call, so it is destroyed before every object the library made earlier.
void StartLibrary()
{
    static PacLibrary library;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool get_pac(const wchar_t* url, std::wstring& proxy,
                                                               std::wstring& bypass, std::int32_t* state)
{
    try {
        StartLibrary();
    } catch (...) {
        return false;
    }
    return kirva::pac::GetPac(url, proxy, bypass, state);
}

static_assert(std::is_same_v<decltype(get_pac), GetPacFunction>);
