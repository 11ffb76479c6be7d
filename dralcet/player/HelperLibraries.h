// The libraries the player loads from its own folder: the crash trapper and
// the dialog detector. KIRVA_PLAYER_LIBRARIES names another folder (tests,
// installs that keep libraries apart).
#pragma once

#include <string>

namespace dralcet {

std::string HelperLibraryFolder();
// Tests name the folder; empty puts the default back.
void SetHelperLibraryFolder(std::string folder);
// The library of that name in the folder (the name compared without regard
// to case); null when it is missing or does not load. `path` gets the path
// that was tried. A loaded library stays for the process.
void* LoadHelperLibrary(const std::string& name, std::string& path);

// The crash trapper's exports, from the library loaded once per process;
// without the library each answers 0 / does nothing.
bool CrashTrapperLoaded(std::string& path);
bool TrapBrowser(int pid);
bool ReportBrowserCrashed(int pid);
void ReleaseBrowser(int pid);

// The crash semaphore's name; tests give their runs one of their own, so
// that runs side by side never take each other's crashes.
std::wstring CrashSemaphoreName();
void SetCrashSemaphoreName(std::wstring name);

}  // namespace dralcet
