// Where the program's files are. Read-only install data (templates, tips,
// style sheets: kirva::kernel::InstallDataFolder) sits apart from the per-user
// data the program writes (sites, defaults.xprm, xprm.xml, properties.xml).
#pragma once

#include <string>

namespace kirva::desktop {

// The running program file, and its folder (without a trailing "/").
std::string ProgramFile();
std::string ProgramFolder();
// The per-user data folder of the platform layer (KIRVA_HOME in tests).
std::string UserDataFolder();
// <user data>/sites, where new and relocated site maps go.
std::string SitesFolder();
// The program's own temporary folder: private to the user (mode 0700, below
// the runtime folder), never a shared place such as /tmp. Empty when no
// private folder can be had.
std::string TemporaryFolder();
// Where a comparison without a folder of its own puts its report: kept in
// the user's data (the runtime folder goes at logout), the user's own.
std::string ComparisonFallbackFolder();

}  // namespace kirva::desktop
