// Where the failure sound's file is named: the user's sound scheme in the
// registry store, "AppEvents/Schemes/Apps/<program>/EventFailure/.Current"
// for the monitor's own sound and "AppEvents/Schemes/Apps/.Default/.Default/
// .Current" for the desktop's default one (registry paths, "/" for "\").
#pragma once

#include <string>

namespace kirva::monitor {

// The file of the alias ("EventFailure" or ".Default"), "" when the scheme
// names none or the file is not there. The default sound, when the scheme
// names none, is the desktop theme's warning sound if one is installed.
std::string SchemeSoundFile(const std::string& programName, const std::string& alias);

}  // namespace kirva::monitor
