// Another client of the scan engine, in the home its environment names:
// registers the engine and the adaptor there, makes an adaptor object (which
// starts that home's engine), prints the engine's process id and holds the
// object until it is ended.
#include "adaptor/AdaptorInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalServer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    char registerFlag[] = "-RegServer";
    char* registerArgs[] = {argv[1], registerFlag, nullptr};
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, registerArgs, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        status != 0)
        return 3;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(kirva::com::RegisterInprocServer(argv[2])))
        return 4;
    kirva::com::ComPtr<IRivOdarozu2> adaptor;
    if (FAILED(kirva::com::CreateInstance(adaptor_identity::kClassId, CLSCTX_INPROC_SERVER, adaptor)))
        return 5;
    std::printf("%d\n", static_cast<int>(kirva::com::LocalServerPid(engine_identity::kClassId)));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
