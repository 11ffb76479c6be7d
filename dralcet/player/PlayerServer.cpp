#include "dralcet/player/PlayerServer.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/PlayBackMain.h"
#include "platform/com/Com.h"
#include "platform/com/Registration.h"
#include "platform/com/ServerModule.h"
#include "platform/core/TextConv.h"

#include <cstdio>
#include <filesystem>

#ifndef KIRVA_PLAYER_VERSION
#define KIRVA_PLAYER_VERSION "7.0"
#endif

namespace dralcet {
namespace {

using namespace kirva::com;

ClassRegistration PlayerClass(const std::wstring& executablePath)
{
    return {player_identity::kClassId,
            player_identity::kDescription,
            player_identity::kProgId,
            player_identity::kVersionIndependentProgId,
            executablePath,
            true,
            L"",
            player_identity::kAppId,
            player_identity::kTypeLibrary};
}

void Say(const std::wstring& text) { std::fprintf(stderr, "KirvaScriptTask: %s\n", kirva::WideToUtf8(text).c_str()); }

}  // namespace

std::wstring PlayerVersion() { return kirva::AnsiToWide(KIRVA_PLAYER_VERSION); }

HRESULT RegisterPlayerServer(const std::wstring& executablePath)
{
    HRESULT hr = RegisterAppId(player_identity::kAppId, player_identity::kAppName, player_identity::kExecutableName);
    if (SUCCEEDED(hr))
        hr = RegisterClassEntries(PlayerClass(executablePath));
    if (SUCCEEDED(hr))
        hr = RegisterTypeLibrary(player_identity::kTypeLibrary, L"2.0", player_identity::kTypeLibraryName, executablePath);
    return hr;
}

HRESULT UnregisterPlayerServer()
{
    HRESULT hr = UnregisterClassEntries(PlayerClass(L""));
    UnregisterTypeLibrary(player_identity::kTypeLibrary);
    if (SUCCEEDED(hr))
        hr = UnregisterAppId(player_identity::kAppId, player_identity::kExecutableName);
    return hr;
}

int PlayerServerMain(int argc, char** argv)
{
    switch (ParseServerCommandLine(JoinCommandLine(argc, argv))) {
    case ServerCommand::Unregister: {
        const HRESULT hr = UnregisterPlayerServer();
        if (FAILED(hr))
            Say(L"removing the registration failed");
        return FAILED(hr) ? (hr & 0xFF ? hr & 0xFF : 1) : 0;
    }
    case ServerCommand::Register: {
        std::error_code ec;
        const HRESULT hr =
            RegisterPlayerServer(kirva::AnsiToWide(std::filesystem::canonical("/proc/self/exe", ec).string()));
        if (FAILED(hr))
            Say(L"the registration failed");
        return FAILED(hr) ? (hr & 0xFF ? hr & 0xFF : 1) : 0;
    }
    case ServerCommand::Run:
        break;
    }
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KSPlayBackLS", L"service", argv[0]);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    {
        CComServerModule module;
        const auto factory = MakeComObject<ClassFactory<CPlayBackMain>>();
        DWORD cookie = 0;
        if (FAILED(CoRegisterClassObject(player_identity::kClassId, factory.get(), CLSCTX_LOCAL_SERVER,
                                         REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
            FAILED(CoResumeClassObjects())) {
            Say(L"the player's class object could not be registered; is another player of this user running?");
            exitCode = 1;
        } else {
            // Ends as soon as the last object and lock are gone.
            module.RunMessageLoop();
            CoRevokeClassObject(cookie);
        }
    }
    CoUninitialize();
    CKirvaRunTime::StopRuntime();
    return exitCode;
}

}  // namespace dralcet
