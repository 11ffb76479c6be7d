// Helper program of the run-time tests, run in a child process with the
// parent's KIRVA_HOME:
//   runtime_test_helper hold-mutex <name>   takes the mutex, prints "held", sleeps
//   runtime_test_helper crash terminate|fault|abort
//                                           records states, then crashes on a named thread
//   runtime_test_helper second-runtime      exit 0 when this process got no monitor
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

// The crash handler of the program is under test, not the sanitizer's.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

namespace {

constexpr const wchar_t* kAppKey = L"Software\\KIRVA Software Inc.\\RunTimeTest";

void Fault()
{
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

int Crash(const std::string& how)
{
    CKirvaRunTime::StartRuntime(kAppKey, L"server");
    InstallCrashHandler(CrashHandlerExceptionFilter, how != "abort");
    SetApplicationState(1, L"main waiting");
    std::thread worker([&] {
        // The state entered again after the thread got its name shows the name.
        SetApplicationState(101, L"CWebIO::requestResource() - Getting connection");
        CKirvaRunTime::SetThreadName(CurrentThreadId(), L"Fetcher");
        SetApplicationState(101, L"CWebIO::requestResource() - Getting connection");
        if (how == "fault")
            Fault();
        else
            std::terminate();
    });
    worker.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string arg = argc > 2 ? argv[2] : "";
    if (mode == "hold-mutex") {
        TMutex mutex(CStdStr(arg.c_str()).c_str());
        if (mutex.lock(INFINITE) != WAIT_OBJECT_0)
            return 4;
        std::puts("held");
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (mode == "crash")
        return Crash(arg);
    if (mode == "second-runtime") {
        if (!CKirvaRunTime::StartRuntime(kAppKey, L"server"))
            return 6;
        CKirvaRunTime::Error(L"second process logs");
        const bool monitor = CKirvaRunTime::MonitorRunning();
        CKirvaRunTime::StopRuntime();
        return monitor ? 5 : 0;
    }
    return 2;
}
