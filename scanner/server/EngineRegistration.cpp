#include "scanner/server/EngineRegistration.h"

#include "platform/com/Registration.h"
#include "scanner/EngineInterfaces.h"

namespace {

using namespace kirva::com;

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

}  // namespace

HRESULT RegisterEngineServer(const CStdStr& executablePath)
{
    HRESULT hr = RegisterAppId(engine_identity::kAppId, engine_identity::kAppName, engine_identity::kExecutableName);
    if (SUCCEEDED(hr))
        hr = RegisterClassEntries(EngineClass(executablePath));
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(engine_identity::kTypeLibrary, L"2.0", engine_identity::kTypeLibraryName, executablePath);
    return hr;
}

HRESULT UnregisterEngineServer()
{
    HRESULT hr = UnregisterClassEntries(EngineClass(L""));
    UnregisterTypeLibrary(engine_identity::kTypeLibrary);
    if (SUCCEEDED(hr))
        hr = UnregisterAppId(engine_identity::kAppId, engine_identity::kExecutableName);
    return hr;
}
