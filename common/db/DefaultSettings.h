// The built-in default document "vantrel_settings" of the component
// preferences: the parser plug-in table, the data store and scanner settings.
// It seeds the local preferences file of the no-database mode.
#pragma once

#include <string_view>

namespace kvtprefs {

std::string_view DefaultSettingsDocument();

}  // namespace kvtprefs
