// The KirvaReporter library: an in-process server of the Reporter class.
// Loading it joins the loading thread to the object runtime and starts the
// run-time log under the library's own key; unloading undoes both.
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"
#include "reporter/Reporter.h"

namespace {

bool g_comInitialised = false;

kirva::com::ClassRegistration Registration()
{
    kirva::com::ClassRegistration registration{
        reporter_identity::kClassId,
        reporter_identity::kDescription,
        reporter_identity::kProgId,
        reporter_identity::kVersionIndependentProgId,
        kirva::AnsiToWide(kirva::com::ModulePathOf(reinterpret_cast<const void*>(&Registration))),
        false,
        L"Apartment",
        {},
        reporter_identity::kTypeLib};
    registration.programmable = true;
    return registration;
}

__attribute__((constructor)) void OnLoad()
{
    g_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaReporter", L"desktop");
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
    if (clsid != reporter_identity::kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    static const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CReporter>>();
    return factory->QueryInterface(iid, object);
}

KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

KIRVA_COM_EXPORT HRESULT DllRegisterServer()
{
    const auto registration = Registration();
    HRESULT hr = kirva::com::RegisterClassEntries(registration);
    if (SUCCEEDED(hr))
        hr = kirva::com::RegisterTypeLibrary(reporter_identity::kTypeLib, L"1.0", L"KirvaReporter 1.0 Type Library",
                                             registration.serverPath);
    return hr;
}

KIRVA_COM_EXPORT HRESULT DllUnregisterServer()
{
    kirva::com::UnregisterTypeLibrary(reporter_identity::kTypeLib);
    return kirva::com::UnregisterClassEntries(Registration());
}
