// What the engine's benchmarks share: a private home for the run (its
// registry, data and temporary files, removed at the end) with the engine's
// run-time log started, and the process's resident memory.
#pragma once

#include "common/runtime/KirvaRunTime.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kirva::bench {

struct EngineBenchHome
{
    EngineBenchHome()
    {
        char templ[] = "/tmp/kirva-bench-XXXXXX";
        folder = ::mkdtemp(templ);
        ::setenv("KIRVA_HOME", folder.c_str(), 1);
        ::setenv("KIRVATEMP", (folder + "/tmp").c_str(), 1);
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
    }
    ~EngineBenchHome() { std::filesystem::remove_all(folder); }
    std::string folder;
};

// A field of /proc/self/status in bytes ("VmHWM:" peak since the last reset, "VmRSS:").
inline long StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::char_traits<char>::length(field))) * 1024;
    return 0;
}
inline long PeakRss() { return StatusBytes("VmHWM:"); }
inline long Rss() { return StatusBytes("VmRSS:"); }
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace kirva::bench
