// The player's last line of defence: when the server faults (a fatal signal
// or an unhandled C++ exception) its filter writes "crashed.txt" in the
// per-user data folder, closes the result log and tells the client.
#pragma once

#include "common/runtime/UnhandledExceptions.h"

#include <string>

namespace dralcet {

class CPlayBackMain;

// Installs the filter for the process (once) and makes `playback` the object
// whose client hears of a crash.
void InstallPlayerCrashFilter(CPlayBackMain* playback);
// The object goes: its client no longer hears of one.
void ForgetCrashReportTarget(CPlayBackMain* playback);

long PlayerCrashHandlerExceptionFilter(const CrashExceptionInfo& info);

// The crash file's path, and its text for a fault (the parts in order:
// header, crash information, registers, stack trace).
std::string PlayerCrashFilePath();
std::string CrashReportText(const CrashExceptionInfo& info);

}  // namespace dralcet
