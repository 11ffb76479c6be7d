// The local preferences file "KIRVA.prvt" of the no-database mode: a
// compressed processed file in the per-user data folder, created from the
// built-in default document on first use. Each section number serves one
// element of it.
#pragma once

#include "platform/core/StdStr.h"

namespace kvtprefs {

// The file's path, creating the file first when it does not exist.
CStdStr PreferencesFilePath();
// Result codes of CComponentPrefs.
int ReadPreferencesFile(long id, CStdStr& text);
int WritePreferencesFile(long id, const CStdStr& text);

}  // namespace kvtprefs
