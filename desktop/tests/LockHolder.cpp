// Holds a named lock (the first argument) until it is ended.
#include "platform/kernel/NamedMutex.h"

#include <unistd.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    bool existed = false;
    DWORD error = 0;
    auto lock = kirva::kernel::NamedMutex::Create(std::wstring(name.begin(), name.end()), existed, error);
    if (!lock || lock->Lock(0) == WAIT_TIMEOUT)
        return 1;
    ::write(1, "ready\n", 6);
    for (;;)
        ::pause();
}
