// The process-wide list of live engine objects, oldest first: only the first
// one works. When the list becomes empty a watchdog gives the process 10
// seconds to end normally before it ends it with exit code 2.
#pragma once

#include "platform/core/WinTypes.h"

class CScannerQueue
{
public:
    static void queue(DWORD id);
    static void unqueue(DWORD id);
    static bool isFirst(DWORD id);
    // 0 for an empty list.
    static DWORD firstId();
    // The entry point ends normally: the watchdog lets the process go.
    static void do_normal_shutdown_();

    // The watchdog's grace time and its way out of the process (tests shorten
    // the one and catch the other).
    using ProcessExit = void (*)(int exitCode);
    static void setWatchdog(DWORD graceMs, ProcessExit exit);
};
