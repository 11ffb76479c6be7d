// The crash trapper library KIRVAIECT: told of the player's browser, it turns
// a crash of that browser into a release of the player's crash semaphore.
// The browser process ending while it is trapped, or a page of it crashing,
// counts as a crash; a crashed page ends the whole browser, so the player
// restarts it whole. The player loads the library from its own folder and
// takes the exports by name.
#pragma once

namespace crashtrapper {

inline constexpr const char* kLibraryName = "KIRVAIECT.so";
inline constexpr const wchar_t* kCrashSemaphore = L"KIRVADRALCETIECRASHEDMUTEX";

// Traps the browser process `pid`; `semaphore` names the semaphore to
// release. 1 when the browser is trapped.
inline constexpr const char* kTrapBrowser = "KirvaTrapBrowser";
using TrapBrowserProc = int (*)(int pid, const wchar_t* semaphore);
// A page of the browser crashed: the semaphore is released and the browser
// ended. 1 when the browser was trapped.
inline constexpr const char* kBrowserCrashed = "KirvaBrowserCrashed";
using BrowserCrashedProc = int (*)(int pid);
// The player ends the browser itself: its end is no crash.
inline constexpr const char* kReleaseBrowser = "KirvaReleaseBrowser";
using ReleaseBrowserProc = void (*)(int pid);

}  // namespace crashtrapper
