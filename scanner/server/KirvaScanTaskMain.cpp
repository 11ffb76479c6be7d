// The engine process: a local server that clients start through activation of
// `KirvaScanner`; "RegServer" and "UnregServer" on its command line write and
// remove its registration instead.
#include "common/db/DbLogin.h"
#include "common/memtrack/MemTrack.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"
#include "scanner/server/EngineRegistration.h"
#include "scanner/server/KirvaScanner.h"
#include "scanner/server/Rivodarozu2Module.h"
#include "scanner/server/ScannerQueue.h"

#include <filesystem>
#include <stdexcept>

namespace {

HRESULT RunServer()
{
    const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CKirvaScanner>>();
    DWORD cookie = 0;
    if (const HRESULT hr = CoRegisterClassObject(engine_identity::kClassId, factory.get(), CLSCTX_LOCAL_SERVER,
                                                 REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
        FAILED(hr))
        return hr;
    if (const HRESULT hr = CoResumeClassObjects(); FAILED(hr)) {
        CoRevokeClassObject(cookie);
        return hr;
    }
    EngineModule().RunMessageLoop();
    return CoRevokeClassObject(cookie);
}

HRESULT HandleCommandLine(int argc, char** argv)
{
    using kirva::com::ServerCommand;
    switch (kirva::com::ParseServerCommandLine(kirva::com::JoinCommandLine(argc, argv))) {
    case ServerCommand::Unregister:
        return UnregisterEngineServer();
    case ServerCommand::Register: {
        std::error_code ec;
        return RegisterEngineServer(kirva::AnsiToWide(std::filesystem::canonical("/proc/self/exe", ec).string()));
    }
    case ServerCommand::Run:
        break;
    }
    return RunServer();
}

}  // namespace

int main(int argc, char** argv)
{
    CRivodarozu2Module& module = EngineModule();
    // The engine process takes its database login from the protected registry
    // values, never from the user's application cookie.
    kvtdb::SetRegistryLoginMode(true);
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server", argv[0]);
    HRESULT exitCode = 0;
    {
        mem_track::MemTrackGuard memoryTracker;
        InstallCrashHandler(&CrashHandlerExceptionFilter, true);
        bool normalEnd = true;
        if (module.initFailed()) {
            exitCode = -1;
        } else {
            try {
                exitCode = HandleCommandLine(argc, argv);
            } catch (const std::exception& e) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an exception: %S", e.what());
                normalEnd = false;
                exitCode = 0;
            } catch (HRESULT code) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an exception: 0x%08x", code);
                normalEnd = false;
                exitCode = 0;
            } catch (...) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an unknown exception.");
                normalEnd = false;
                exitCode = 0;
            }
        }
        if (normalEnd)
            CScannerQueue::do_normal_shutdown_();
        ReleaseCrashHandler();
    }
    CKirvaRunTime::StopRuntime();
    return exitCode;
}
