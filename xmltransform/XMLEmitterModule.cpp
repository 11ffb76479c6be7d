// The XMLEmitter library: an in-process server of one class. Loading it joins
// the loading thread to the object runtime and starts the run-time log under
// the library's own key; unloading undoes both.
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"
#include "xmltransform/XMLEmitter.h"

namespace {

bool g_comInitialised = false;

kirva::com::ClassRegistration Registration()
{
    kirva::com::ClassRegistration registration{
        xmlemitter_identity::kClassId,
        L"XMLEmitter Class",
        xmlemitter_identity::kProgId,
        xmlemitter_identity::kVersionIndependentProgId,
        kirva::AnsiToWide(kirva::com::ModulePathOf(reinterpret_cast<const void*>(&Registration))),
        false,
        L"Both",
        {},
        xmlemitter_identity::kTypeLib};
    registration.programmable = true;
    return registration;
}

__attribute__((constructor)) void OnLoad()
{
    // The runtime has no apartments: a thread that joined it before (in any
    // mode) is simply counted once more.
    g_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\XMLEmitter", L"server");
}

__attribute__((destructor)) void OnUnload()
{
    CKirvaRunTime::StopRuntime();
    if (g_comInitialised)
        CoUninitialize();
}

}  // namespace

KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (clsid != xmlemitter_identity::kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    static const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CXMLEmitter>>();
    return factory->QueryInterface(iid, object);
}

KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

KIRVA_COM_EXPORT HRESULT DllRegisterServer()
{
    const auto registration = Registration();
    HRESULT hr = kirva::com::RegisterClassEntries(registration);
    if (SUCCEEDED(hr))
        hr = kirva::com::RegisterTypeLibrary(xmlemitter_identity::kTypeLib, L"1.0", L"XMLEmitter 1.0 Type Library",
                                             registration.serverPath);
    return hr;
}

KIRVA_COM_EXPORT HRESULT DllUnregisterServer()
{
    kirva::com::UnregisterTypeLibrary(xmlemitter_identity::kTypeLib);
    return kirva::com::UnregisterClassEntries(Registration());
}
