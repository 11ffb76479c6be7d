// Helper program of the run-time tests, run in a child process:
//   runtime_test_helper <mode> [name]
// Modes: "hold-mutex <name>" takes the named mutex, prints "held" and sleeps.
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "hold-mutex" && argc > 2) {
        TMutex mutex(CStdStr(argv[2]).c_str());
        if (mutex.lock(INFINITE) != WAIT_OBJECT_0)
            return 4;
        std::puts("held");
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    return 2;
}
