#include "scanner/server/EngineRegistration.h"

#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "scanner/EngineInterfaces.h"


namespace {

using namespace kirva::com;
namespace reg = kirva::reg;

ClassRegistration EngineClass(const CStdStr& executablePath)
{
    return {engine_identity::kClassId,
            engine_identity::kDescription,
            engine_identity::kProgId,
            engine_identity::kVersionIndependentProgId,
            executablePath,
            true,
            L"",
            engine_identity::kAppId,
            engine_identity::kTypeLibrary};
}

std::wstring TypeLibraryKey() { return L"TypeLib\\" + GuidToString(engine_identity::kTypeLibrary); }

// There is no binary type library on this platform: the entry names the
// library, its version and the help folder, as the registration would.
HRESULT RegisterTypeLibrary(const CStdStr& executablePath)
{
    const std::wstring versionKey = TypeLibraryKey() + L"\\2.0";
    const int slash = executablePath.ReverseFind(L'/');
    const struct
    {
        std::wstring path;
        std::wstring text;
    } entries[] = {{versionKey, engine_identity::kTypeLibraryName},
                   {versionKey + L"\\HELPDIR", slash > 0 ? executablePath.Left(slash) : CStdStr()}};
    bool ok = true;
    for (const auto& entry : entries)
        ok = SetClassesRootValue(entry.path, L"", entry.text) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

HRESULT RegisterEngineServer(const CStdStr& executablePath)
{
    HRESULT hr = RegisterAppId(engine_identity::kAppId, engine_identity::kAppName, engine_identity::kExecutableName);
    if (SUCCEEDED(hr))
        hr = RegisterClassEntries(EngineClass(executablePath));
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(executablePath);
    return hr;
}

HRESULT UnregisterEngineServer()
{
    HRESULT hr = UnregisterClassEntries(EngineClass(L""));
    reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, TypeLibraryKey());  // absent is fine
    if (SUCCEEDED(hr))
        hr = UnregisterAppId(engine_identity::kAppId, engine_identity::kExecutableName);
    return hr;
}
