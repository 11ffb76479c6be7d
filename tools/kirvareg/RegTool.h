// kirvareg: the registry stand-in on the command line, in the shape of the
// Windows reg command:
//   kirvareg query  <key> [/v name | /ve] [/s]
//   kirvareg add    <key> [/v name | /ve] [/t type] [/s separator] [/d data] [/f]
//   kirvareg delete <key> [/v name | /ve | /va] [/f]
// Keys are written "HKLM\...", "HKCU\...", "HKCR\..." (or the roots' long
// names). Running programs see a change at their next read; the run-time log
// reloads its settings when QCRUpdateNotification is written (see docs/runtime-log.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kirva::regtool {

// Exit codes: 0 done, 1 the registry refused or lacks the key or value, 2 the
// command line is wrong.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Runs the command line `args` (without the program name). Questions (overwrite,
// delete without /f) are answered on `in`.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kirva::regtool
