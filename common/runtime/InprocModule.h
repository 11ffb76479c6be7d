// What every in-process server library of ours does, for the one class it
// serves: loading joins the loading thread to the object runtime and starts
// the run-time log under the library's own key (unloading undoes both), and
// the four exports hand out the class object, answer whether the library may
// go, and write or remove the class's and its type library's entries.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"

namespace kirva::com {

struct InprocClass
{
    CLSID clsid;
    const wchar_t* description;
    const wchar_t* progId;
    const wchar_t* versionIndependentProgId;
    const wchar_t* threadingModel;
    GUID typeLib;
    const wchar_t* typeLibName;  // "<name> 1.0 Type Library"
    const wchar_t* typeLibVersion = L"1.0";
};

inline ClassRegistration InprocRegistration(const InprocClass& c, const void* addressInLibrary)
{
    ClassRegistration registration{c.clsid,
                                   c.description,
                                   c.progId,
                                   c.versionIndependentProgId,
                                   kirva::AnsiToWide(ModulePathOf(addressInLibrary)),
                                   false,
                                   c.threadingModel,
                                   {},
                                   c.typeLib};
    registration.programmable = true;
    return registration;
}

inline HRESULT RegisterInprocClass(const InprocClass& c, const void* addressInLibrary)
{
    const ClassRegistration registration = InprocRegistration(c, addressInLibrary);
    HRESULT hr = RegisterClassEntries(registration);
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(c.typeLib, c.typeLibVersion, c.typeLibName, registration.serverPath);
    return hr;
}

inline HRESULT UnregisterInprocClass(const InprocClass& c, const void* addressInLibrary)
{
    UnregisterTypeLibrary(c.typeLib);
    return UnregisterClassEntries(InprocRegistration(c, addressInLibrary));
}

}  // namespace kirva::com

// Defines the library's load and unload steps and its four exports for Class.
// info is an InprocClass; initFlags the runtime mode of the loading thread;
// applicationKey and environment those of the run-time log.
#define KIRVA_INPROC_SERVER(Class, info, initFlags, applicationKey, environment)                               \
    namespace {                                                                                                 \
    bool g_kirvaComInitialised = false;                                                                         \
    __attribute__((constructor)) void KirvaInprocLoad()                                                         \
    {                                                                                                           \
        g_kirvaComInitialised = SUCCEEDED(CoInitializeEx(nullptr, initFlags));                                 \
        CKirvaRunTime::StartRuntime(applicationKey, environment);                                               \
    }                                                                                                           \
    __attribute__((destructor)) void KirvaInprocUnload()                                                        \
    {                                                                                                           \
        CKirvaRunTime::StopRuntime();                                                                           \
        if (g_kirvaComInitialised)                                                                              \
            CoUninitialize();                                                                                   \
    }                                                                                                           \
    }                                                                                                           \
    KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)                       \
    {                                                                                                           \
        if (clsid != (info).clsid)                                                                              \
            return CLASS_E_CLASSNOTAVAILABLE;                                                                   \
        static const auto factory = ::kirva::com::MakeComObject<::kirva::com::ClassFactory<Class>>();          \
        return factory->QueryInterface(iid, object);                                                            \
    }                                                                                                           \
    KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return ::kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; } \
    KIRVA_COM_EXPORT HRESULT DllRegisterServer()                                                                \
    {                                                                                                           \
        return ::kirva::com::RegisterInprocClass(info, reinterpret_cast<const void*>(&KirvaInprocLoad));        \
    }                                                                                                           \
    KIRVA_COM_EXPORT HRESULT DllUnregisterServer()                                                              \
    {                                                                                                           \
        return ::kirva::com::UnregisterInprocClass(info, reinterpret_cast<const void*>(&KirvaInprocLoad));      \
    }
