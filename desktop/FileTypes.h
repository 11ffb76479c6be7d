// The two document file types: the registry store's keys (read by the test
// tool and the program itself) and, when asked, a desktop entry with its MIME
// types for the user's desktop.
#pragma once

#include <string>

namespace kirva::desktop {

inline constexpr const char* kProgramName = "KIRVAVantrel701";

// Writes the eight HKEY_CLASSES_ROOT keys. Program paths are quoted.
bool RegisterFileTypes(const std::string& programPath);

// Writes <dataHome>/applications/kirva-vantrel.desktop and
// <dataHome>/mime/packages/kirva-vantrel.xml. `dataHome` is normally
// $XDG_DATA_HOME or ~/.local/share.
bool WriteDesktopEntry(const std::string& programPath, const std::string& dataHome);
std::string DefaultDataHome();

}  // namespace kirva::desktop
