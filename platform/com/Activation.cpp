#include "platform/com/Com.h"

#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalServer.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <optional>

using namespace kirva::com;

namespace {

std::optional<std::wstring> ClassesRootText(const std::wstring& path, const std::wstring& name = L"")
{
    return kirva::reg::ReadStringValue(kirva::reg::HKEY_CLASSES_ROOT, path, name);
}

// The class object a client gets for a class of a local server: every
// CreateInstance goes to the server.
class LocalServerClassObject final : public ComObject<IClassFactory>
{
public:
    LocalServerClassObject(REFCLSID clsid, std::wstring command) : m_clsid(clsid), m_command(std::move(command)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (const HRESULT hr = BeginCreateInstance(outer, object); hr != S_OK)
            return hr;
        return ActivateLocalServer(m_clsid, m_command, riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID m_clsid;
    std::wstring m_command;
};

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (ComPtr<IUnknown> registered = FindRegisteredClassObject(clsid, context))
        return registered->QueryInterface(iid, object);
    if (clsid == CLSID_StdGlobalInterfaceTable && (context & CLSCTX_INPROC_SERVER))
        return GlobalInterfaceTableClassObject()->QueryInterface(iid, object);
    const std::wstring classKey = L"CLSID\\" + GuidToString(clsid);
    if (context & CLSCTX_INPROC_SERVER)
        if (auto library = ClassesRootText(classKey + L"\\InprocServer32"); library && !library->empty())
            return GetInprocClassObject(kirva::WideToUtf8(*library), clsid, iid, object);
    if (context & CLSCTX_LOCAL_SERVER)
        if (auto command = ClassesRootText(classKey + L"\\LocalServer32"); command && !command->empty())
            return MakeComObject<LocalServerClassObject>(clsid, *command)->QueryInterface(iid, object);
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    if (const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
        FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() { FreeUnusedInprocServers(); }

HRESULT CLSIDFromProgID(const wchar_t* progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    std::wstring name = progId;
    // A version-independent ProgID without its own CLSID names its current version.
    for (int hop = 0; hop < 2; ++hop) {
        if (auto text = ClassesRootText(name + L"\\CLSID"))
            return CLSIDFromString(text->c_str(), clsid);
        auto current = ClassesRootText(name + L"\\CurVer");
        if (!current)
            break;
        name = *current;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::wstring* progId)
{
    if (!progId)
        return E_INVALIDARG;
    auto text = ClassesRootText(L"CLSID\\" + GuidToString(clsid) + L"\\ProgID");
    if (!text)
        return REGDB_E_CLASSNOTREG;
    *progId = *text;
    return S_OK;
}

HRESULT CLSIDFromString(const wchar_t* text, CLSID* clsid)
{
    if (!text || !clsid)
        return E_INVALIDARG;
    auto parsed = GuidFromString(text);
    if (!parsed)
        return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

std::wstring StringFromCLSID(REFCLSID clsid) { return GuidToString(clsid); }
