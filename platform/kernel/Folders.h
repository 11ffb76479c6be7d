// Per-user folders of the platform layer. Nothing is written beside the
// programs: data (logs, crash files) and runtime objects (lock files) live in
// folders of the user, each created on first use with mode 0700.
#pragma once

#include <string>

namespace kirva::kernel {

// The per-user data folder: KIRVA_HOME when set, else $XDG_DATA_HOME/kirva,
// else ~/.local/share/kirva.
std::string DataFolder();

// The per-user runtime folder ($XDG_RUNTIME_DIR/kirva, mode 0700; KIRVA_HOME/run
// when KIRVA_HOME is set so tests stay apart).
std::string RuntimeFolder();

}  // namespace kirva::kernel
