// The adaptor library: an in-process server of the RovIvirovi class. The
// run-time log starts once when the library loads and stops once when it
// unloads, so no unload poll can stop it under a living object.
#include "adaptor/RovIvirovi.h"
#include "common/runtime/InprocModule.h"

namespace {

constexpr kirva::com::InprocClass kAdaptorClass{
    adaptor_identity::kClassId,    adaptor_identity::kDescription,  adaptor_identity::kProgId,
    adaptor_identity::kVersionIndependentProgId, L"Apartment", adaptor_identity::kTypeLibrary,
    adaptor_identity::kTypeLibraryName};
constexpr const wchar_t* kAppIdKeyName = L"adaptor.DLL";

bool g_comInitialised = false;

__attribute__((constructor)) void AdaptorLoad()
{
    g_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\VantrelProxy", L"desktop");
}

__attribute__((destructor)) void AdaptorUnload()
{
    CKirvaRunTime::StopRuntime();
    if (g_comInitialised)
        CoUninitialize();
}

kirva::com::ClassRegistration Registration()
{
    auto registration = kirva::com::InprocRegistration(kAdaptorClass, reinterpret_cast<const void*>(&AdaptorLoad));
    registration.appId = adaptor_identity::kAppId;
    return registration;
}

}  // namespace

KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (clsid != adaptor_identity::kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    static const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CRovIvirovi>>();
    return factory->QueryInterface(iid, object);
}

KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

KIRVA_COM_EXPORT HRESULT DllRegisterServer()
{
    HRESULT hr = kirva::com::RegisterAppId(adaptor_identity::kAppId, adaptor_identity::kAppName, kAppIdKeyName);
    const auto registration = Registration();
    if (SUCCEEDED(hr))
        hr = kirva::com::RegisterClassEntries(registration);
    if (SUCCEEDED(hr))
        hr = kirva::com::RegisterTypeLibrary(kAdaptorClass.typeLib, L"1.0", kAdaptorClass.typeLibName,
                                             registration.serverPath);
    return hr;
}

KIRVA_COM_EXPORT HRESULT DllUnregisterServer()
{
    kirva::com::UnregisterTypeLibrary(kAdaptorClass.typeLib);
    HRESULT hr = kirva::com::UnregisterClassEntries(Registration());
    if (SUCCEEDED(hr))
        hr = kirva::com::UnregisterAppId(adaptor_identity::kAppId, kAppIdKeyName);
    return hr;
}
