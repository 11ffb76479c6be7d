// Stands in for an engine process: runs until ended. With "--ignore-term" it
// ignores SIGTERM, so only SIGKILL ends it.
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0)
        ::signal(SIGTERM, SIG_IGN);
    else
        ::signal(SIGTERM, [](int) { ::_exit(911 & 0xFF); });
    ::write(1, "ready\n", 6);
    for (;;)
        ::pause();
}
