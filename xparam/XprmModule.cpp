// The KirvaScanParms library: an in-process server of the Xprm class, whose
// sheet runs in the host's Qt application.
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"
#include "xparam/Xprm.h"
#include "xparam/XparamApp.h"
#include "xparam/ui/SheetWidgets.h"

namespace {

class CXprmInHost final : public xparam::CXprm
{
public:
    CXprmInHost() : CXprm(&xparam::ui::RunSheetModal) {}
};

bool g_comInitialised = false;

__attribute__((constructor)) void XprmLoad()
{
    g_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CKirvaRunTime::StartRuntime(xparam::kRuntimeKey, L"desktop");
}

__attribute__((destructor)) void XprmUnload()
{
    CKirvaRunTime::StopRuntime();
    if (g_comInitialised)
        CoUninitialize();
}

kirva::com::ClassRegistration Registration()
{
    kirva::com::ClassRegistration registration{
        xprm_identity::kClassId,
        xprm_identity::kDescription,
        xprm_identity::kProgId,
        xprm_identity::kVersionIndependentProgId,
        kirva::AnsiToWide(kirva::com::ModulePathOf(reinterpret_cast<const void*>(&XprmLoad))),
        false,
        L"Apartment",
        {},
        xprm_identity::kTypeLib};
    registration.programmable = true;
    return registration;
}

}  // namespace

KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (clsid != xprm_identity::kClassId)
        return CLASS_E_CLASSNOTAVAILABLE;
    static const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CXprmInHost>>();
    return factory->QueryInterface(iid, object);
}

KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

KIRVA_COM_EXPORT HRESULT DllRegisterServer()
{
    const auto registration = Registration();
    HRESULT hr = kirva::com::RegisterClassEntries(registration);
    if (SUCCEEDED(hr))
        hr = kirva::com::RegisterTypeLibrary(xprm_identity::kTypeLib, xprm_identity::kTypeLibVersion,
                                             xprm_identity::kTypeLibName, registration.serverPath);
    return hr;
}

KIRVA_COM_EXPORT HRESULT DllUnregisterServer()
{
    kirva::com::UnregisterTypeLibrary(xprm_identity::kTypeLib);
    return kirva::com::UnregisterClassEntries(Registration());
}
