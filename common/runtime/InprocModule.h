// What every in-process server library of ours does, for the classes it
// serves: loading joins the loading thread to the object runtime and starts
// the run-time log under the library's own key (unloading undoes both), and
// the four exports hand out the class objects, answer whether the library may
// go, and write or remove the classes' and their type library's entries.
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

// One class of a library's object map: its identity and its class object.
struct ServedClass
{
    const InprocClass* info;
    HRESULT (*classObject)(REFIID iid, void** object);
};

template <class Class>
HRESULT ClassObjectOf(REFIID iid, void** object)
{
    static const auto factory = MakeComObject<ClassFactory<Class>>();
    return factory->QueryInterface(iid, object);
}

template <class Class>
constexpr ServedClass Serve(const InprocClass& info)
{
    return {&info, &ClassObjectOf<Class>};
}

template <std::size_t N>
HRESULT GetServedClassObject(const ServedClass (&classes)[N], REFCLSID clsid, REFIID iid, void** object)
{
    for (const ServedClass& c : classes)
        if (clsid == c.info->clsid)
            return c.classObject(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Every class's entries in the map's order, then the type library (the first class's).
template <std::size_t N>
HRESULT RegisterServedClasses(const ServedClass (&classes)[N], const void* addressInLibrary)
{
    HRESULT hr = S_OK;
    for (const ServedClass& c : classes)
        if (SUCCEEDED(hr))
            hr = RegisterClassEntries(InprocRegistration(*c.info, addressInLibrary));
    const InprocClass& first = *classes[0].info;
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(first.typeLib, first.typeLibVersion, first.typeLibName,
                                 kirva::AnsiToWide(ModulePathOf(addressInLibrary)));
    return hr;
}

template <std::size_t N>
HRESULT UnregisterServedClasses(const ServedClass (&classes)[N], const void* addressInLibrary)
{
    UnregisterTypeLibrary(classes[0].info->typeLib);
    HRESULT hr = S_OK;
    for (const ServedClass& c : classes) {
        const HRESULT one = UnregisterClassEntries(InprocRegistration(*c.info, addressInLibrary));
        if (SUCCEEDED(hr))
            hr = one;
    }
    return hr;
}

}  // namespace kirva::com

// Defines the library's load and unload steps and its four exports for the
// classes of `classes` (an array of ServedClass, the object map); initFlags the
// runtime mode of the loading thread; applicationKey and environment those of
// the run-time log.
#define KIRVA_INPROC_SERVER_CLASSES(classes, initFlags, applicationKey, environment)                           \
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
        return ::kirva::com::GetServedClassObject(classes, clsid, iid, object);                                 \
    }                                                                                                           \
    KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return ::kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; } \
    KIRVA_COM_EXPORT HRESULT DllRegisterServer()                                                                \
    {                                                                                                           \
        return ::kirva::com::RegisterServedClasses(classes, reinterpret_cast<const void*>(&KirvaInprocLoad));   \
    }                                                                                                           \
    KIRVA_COM_EXPORT HRESULT DllUnregisterServer()                                                              \
    {                                                                                                           \
        return ::kirva::com::UnregisterServedClasses(classes, reinterpret_cast<const void*>(&KirvaInprocLoad)); \
    }

// The same for a library of one class, described by the InprocClass `info`.
#define KIRVA_INPROC_SERVER(Class, info, initFlags, applicationKey, environment)                               \
    namespace {                                                                                                 \
    const ::kirva::com::ServedClass g_kirvaServedClasses[] = {::kirva::com::Serve<Class>(info)};               \
    }                                                                                                           \
    KIRVA_INPROC_SERVER_CLASSES(g_kirvaServedClasses, initFlags, applicationKey, environment)
