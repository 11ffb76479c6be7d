// Linked into every test program: a test process always works in a home of
// its own. The launcher (run-in-temp-home) makes one and names it in
// KIRVA_TEST_HOME; a test program started any other way (by hand, from a
// debugger, with KIRVA_HOME still pointing at a home of earlier runs) makes
// its own here, before any static object reads KIRVA_HOME. So nothing a test
// writes (registry values, run-time notifications such as "Simulate hung
// threads", logs, temporary files) reaches a home that later scans use.
// Child processes inherit KIRVA_TEST_HOME and keep the home they are given.
// The home's named objects go with it: a child killed or ended without
// closing them leaves them in /dev/shm, under a name no later home reuses.
#include "testing/NamedObjects.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Plain storage: it is written before the program's static objects are made.
char g_home[PATH_MAX];
pid_t g_owner = 0;
bool g_madeHere = false;

void RemoveHome()
{
    // A forked child that exits leaves its parent's home alone.
    if (::getpid() != g_owner)
        return;
    kirva::testing::RemoveNamedObjectsOfHome();
    if (!g_madeHere)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
}

__attribute__((constructor(101))) void MakeTestProcessHome()
{
    if (const char* given = std::getenv("KIRVA_TEST_HOME"); given && *given) {
        // The launcher names the program it starts the home's owner; the
        // program's own children only share the home.
        if (std::getenv("KIRVA_TEST_HOME_OWNER")) {
            ::unsetenv("KIRVA_TEST_HOME_OWNER");
            g_owner = ::getpid();
            std::atexit(RemoveHome);
        }
        return;
    }
    const char* temporary = std::getenv("TMPDIR");
    const int length = std::snprintf(g_home, sizeof g_home, "%s/kirva-test-XXXXXX",
                                     temporary && *temporary ? temporary : "/tmp");
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof g_home || !::mkdtemp(g_home)) {
        std::perror("kirva tests: no temporary home could be made");
        std::_Exit(1);
    }
    const std::string files = std::string(g_home) + "/tmp";
    ::setenv("KIRVA_HOME", g_home, 1);
    ::setenv("KIRVATEMP", files.c_str(), 1);
    ::setenv("KIRVA_TEST_HOME", g_home, 1);
    g_owner = ::getpid();
    g_madeHere = true;
    std::atexit(RemoveHome);
}

}  // namespace
