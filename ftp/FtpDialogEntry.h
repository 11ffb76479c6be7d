// The dialogs of FTPInfo are in their own library, KSFtpInfoDialogs beside
// KSFtpInfo, loaded on the first dialog call: the rest of the module (the
// uploads of a scheduled deployment, the registration) never loads Qt.
// Both sides are built together, so the entries pass C++ objects.
#pragma once

#include "ftp/FtpDialogModels.h"

#include <string>

// The browse dialog on the texts; 1 (IDOK) with the chosen folder in *path, or 2.
using FtpBrowseDialogEntry = int (*)(CFtpBrowseLink* link, const std::string* server, const std::string* user,
                                     const std::string* password, std::string* path);
// The FTP Information dialog on the values; 1 after OK or Clear, 2 after Cancel.
using FtpInfoDialogEntry = int (*)(CFtpBrowseLink* link, CFtpInfoModel* info);

inline constexpr const char* kFtpDialogLibrary = "KSFtpInfoDialogs.so";
inline constexpr const char* kFtpBrowseDialogEntryName = "KirvaFtpBrowseDialog";
inline constexpr const char* kFtpInfoDialogEntryName = "KirvaFtpInfoDialog";
