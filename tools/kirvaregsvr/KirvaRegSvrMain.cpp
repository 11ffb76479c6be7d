// kirvaregsvr [/u] [/s] FILE: registers (or with /u unregisters) a component
// in the registry the programs use. A library (".so") is loaded and its
// DllRegisterServer or DllUnregisterServer called; any other file is a
// server program, run with -RegServer or -UnregServer. /s says nothing on
// success. The exit code is 0 on success.
#include "platform/com/InprocServer.h"
#include "platform/kernel/Process.h"

#include <strings.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The server program's own registration; its exit code, -1 when it did not run.
int RunServer(const std::string& program, bool unregister)
{
    int code = -1;
    kirva::kernel::StartProcess({program, unregister ? "-UnregServer" : "-RegServer"}, {}, true, &code);
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    bool unregister = false, silent = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (::strcasecmp(argv[i], "/u") == 0 || ::strcasecmp(argv[i], "-u") == 0)
            unregister = true;
        else if (::strcasecmp(argv[i], "/s") == 0 || ::strcasecmp(argv[i], "-s") == 0)
            silent = true;
        else if (file.empty())
            file = argv[i];
        else {
            std::cerr << "kirvaregsvr: one file at a time\n";
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: kirvaregsvr [/u] [/s] FILE\n";
        return 2;
    }
    const char* what = unregister ? "unregister" : "register";
    const bool library = file.ends_with(".so");
    bool ok = false;
    if (library) {
        const HRESULT hr = kirva::com::RegisterInprocServer(file, unregister);
        ok = hr == S_OK;
        if (!ok)
            std::fprintf(stderr, "kirvaregsvr: unable to %s %s (0x%08X)\n", what, file.c_str(),
                         static_cast<unsigned>(hr));
    } else {
        const int code = RunServer(file, unregister);
        ok = code == 0;
        if (!ok)
            std::fprintf(stderr, "kirvaregsvr: unable to %s %s (exit code %d)\n", what, file.c_str(), code);
    }
    if (ok && !silent)
        std::printf("%s: %s\n", file.c_str(), unregister ? "unregistered" : "registered");
    return ok ? 0 : 1;
}
