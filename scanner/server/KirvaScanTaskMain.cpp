// The engine process: a local server that clients start through activation of
// `KirvaScanner`; "RegServer" and "UnregServer" on its command line write and
// remove its registration instead. Anything else on the command line is
// refused, and every early end says why on standard error.
#include "common/db/DbLogin.h"
#include "common/memtrack/MemTrack.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "platform/com/Registration.h"
#include "platform/core/TextConv.h"
#include "scanner/server/EngineRegistration.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/KirvaScanner.h"
#include "scanner/server/Rivodarozu2Module.h"
#include "scanner/server/ScannerQueue.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: KirvaScanTask [-RegServer | -UnregServer | -Embedding | -Automation]\n"
    "The scan engine server. Clients do not start it themselves: activation of\n"
    "Rivodarozu2.KirvaScanner_vt starts it, and it ends when its last engine object\n"
    "is released.\n"
    "  -RegServer    write the engine's registration (class, application id, type\n"
    "                library) and exit\n"
    "  -UnregServer  remove the engine's registration and exit\n"
    "  -Embedding    run as the server (what activation passes)\n"
    "  -Automation   the same as -Embedding\n"
    "  -h, --help    show this text and exit\n"
    "Options may start with \"-\" or \"/\" and are matched without regard to case.\n"
    "Exit codes: 0 normal end; 2 a wrong command line, or a server that did not end\n"
    "within 10 seconds of its last engine object; 3 ended by a client or a crash;\n"
    "otherwise the low byte of the failing result code.\n";

// One line on standard error: the program's name and why.
void Say(const CStdStr& text) { std::fprintf(stderr, "KirvaScanTask: %s\n", kirva::WideToUtf8(text).c_str()); }

CStdStr ResultText(HRESULT hr)
{
    return kirva::fmt::Wide(L"0x%08X %s", static_cast<unsigned>(hr), CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
}

enum class Arguments { Valid, Help, Wrong };

// Every argument must be one of the words of the server; the whole command
// line then decides as it always has (ParseServerCommandLine).
Arguments CheckArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Arguments::Help;
        const bool option = arg.size() > 1 && (arg[0] == '-' || arg[0] == '/');
        const CStdStr word = kirva::AnsiToWide(std::string(option ? arg.substr(1) : arg));
        if (!option || !(kirva::EqualsNoCase(word, L"RegServer") || kirva::EqualsNoCase(word, L"UnregServer") ||
                         kirva::EqualsNoCase(word, L"Embedding") || kirva::EqualsNoCase(word, L"Automation"))) {
            Say(kirva::fmt::Wide(L"unknown option \"%S\" (see --help)", argv[i]));
            return Arguments::Wrong;
        }
    }
    if (argc < 2)
        Say(L"no option given: running as the engine server until its last engine object is released (see --help)");
    return Arguments::Valid;
}

void SayNotRegistered(HRESULT hr)
{
    Say(L"the engine's class object could not be registered (" + ResultText(hr) +
        L"); is another engine server of this user running?");
}

HRESULT RunServer()
{
    const auto factory = kirva::com::MakeComObject<kirva::com::ClassFactory<CKirvaScanner>>();
    DWORD cookie = 0;
    if (const HRESULT hr = CoRegisterClassObject(engine_identity::kClassId, factory.get(), CLSCTX_LOCAL_SERVER,
                                                 REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
        FAILED(hr)) {
        SayNotRegistered(hr);
        return hr;
    }
    // Resuming opens the class to clients, which fails when another server has it.
    if (const HRESULT hr = CoResumeClassObjects(); FAILED(hr)) {
        SayNotRegistered(hr);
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
    case ServerCommand::Unregister: {
        const HRESULT hr = UnregisterEngineServer();
        if (FAILED(hr))
            Say(L"removing the registration failed (" + ResultText(hr) + L")");
        return hr;
    }
    case ServerCommand::Register: {
        std::error_code ec;
        const HRESULT hr =
            RegisterEngineServer(kirva::AnsiToWide(std::filesystem::canonical("/proc/self/exe", ec).string()));
        if (FAILED(hr))
            Say(L"the registration failed (" + ResultText(hr) + L")");
        return hr;
    }
    case ServerCommand::Run:
        break;
    }
    return RunServer();
}

}  // namespace

int main(int argc, char** argv)
{
    switch (CheckArguments(argc, argv)) {
    case Arguments::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Arguments::Wrong:
        return 2;
    case Arguments::Valid:
        break;
    }
    CRivodarozu2Module& module = EngineModule();
    // The engine process takes its database login from the protected registry
    // values, never from the user's application cookie.
    kvtdb::SetRegistryLoginMode(true);
    CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server", argv[0]);
    HRESULT exitCode = 0;
    {
        mem_track::MemTrackGuard memoryTracker;
        InstallCrashHandler(&CrashHandlerExceptionFilter, true);
        bool normalEnd = true;
        if (module.initFailed()) {
            Say(L"the module could not initialise (apartment or critical section)");
            exitCode = -1;
        } else {
            try {
                exitCode = HandleCommandLine(argc, argv);
            } catch (const std::exception& e) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an exception: %S", e.what());
                Say(kirva::fmt::Wide(L"stopped by an exception: %S", e.what()));
                normalEnd = false;
                exitCode = 0;
            } catch (HRESULT code) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an exception: 0x%08x", code);
                Say(L"stopped by an exception: " + ResultText(code));
                normalEnd = false;
                exitCode = 0;
            } catch (...) {
                CKirvaRunTime::Error(L"_AtlModule.WinMain threw an unknown exception.");
                Say(L"stopped by an unknown exception");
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
