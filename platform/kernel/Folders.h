// Per-user folders of the platform layer. Nothing is written beside the
// programs: data (logs, crash files) and runtime objects (lock files) live in
// folders of the user, each created on first use with mode 0700.
#pragma once

#include <string>

namespace kirva::kernel {

// The per-user data folder: KIRVA_HOME when set, else $XDG_DATA_HOME/kirva,
// else ~/.local/share/kirva.
std::string DataFolder();

// The per-user settings folder (the registry, the INI files): KIRVA_HOME when
// set, else $XDG_CONFIG_HOME/kirva, else ~/.config/kirva.
std::string SettingsFolder();

// The per-user runtime folder ($XDG_RUNTIME_DIR/kirva, mode 0700; KIRVA_HOME/run
// when KIRVA_HOME is set so tests stay apart; /tmp/kirva-<uid> without either).
std::string RuntimeFolder();

// The read-only install data (report templates and their images):
// KIRVA_SHARE when set; else <prefix>/share/kirva when the running program
// lies in <prefix>/bin (or below <prefix>); else the build tree's share/kirva.
std::string InstallDataFolder();

// The folder of the running program's file (/proc/self/exe), whatever name
// it was started by; empty when that cannot be read.
std::string ProgramFolder();

// True when `folder` is a real folder (not a link) of this user with mode 0700.
bool IsPrivateFolder(const std::string& folder);

// What PrivateFolder does when `folder` cannot be used as it is.
enum class Fallback { Beside, None };

// `folder`, created with mode 0700 when missing. When something else stands in
// its place (a link, a file, another user's folder, a folder others may enter),
// it is left alone and standard error says so; with Fallback::Beside a private
// folder beside it ("<folder>-XXXXXX", the one an earlier process made when
// there is one) is used instead. Empty when no private folder is left.
std::string PrivateFolder(const std::string& folder, Fallback fallback = Fallback::Beside);

}  // namespace kirva::kernel
