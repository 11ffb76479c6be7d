// The test in-process server: the four exports of a shared library server.
#include "TestObject.h"

#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"

namespace {
kirva::com::ClassRegistration Registration()
{
    return {CLSID_TestInproc, L"KirvaTest Inproc Class", L"KirvaTest.Inproc.1", L"KirvaTest.Inproc",
            kirva::AnsiToWide(kirva::com::ModulePathOf(reinterpret_cast<const void*>(&Registration))), false, L"Both", {}, {}};
}
}  // namespace

KIRVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (clsid != CLSID_TestInproc)
        return CLASS_E_CLASSNOTAVAILABLE;
    static const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CTestObject>>();
    return factory->QueryInterface(iid, object);
}

KIRVA_COM_EXPORT HRESULT DllCanUnloadNow() { return kirva::com::ModuleLockCount() == 0 ? S_OK : S_FALSE; }
KIRVA_COM_EXPORT HRESULT DllRegisterServer() { return kirva::com::RegisterClassEntries(Registration()); }
KIRVA_COM_EXPORT HRESULT DllUnregisterServer() { return kirva::com::UnregisterClassEntries(Registration()); }
