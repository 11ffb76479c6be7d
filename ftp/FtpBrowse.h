// The browse dialog's connection, process-wide: one browse connection at a
// time (the dialog is modal), opened by the dialog's first timer tick and
// closed when it goes away. It goes through libcurl like CFtpWininet, in
// passive mode and without a proxy.
#pragma once

#include "ftp/FtpDialogModels.h"

#include <string>
#include <vector>

// What went wrong, in the connection error numbers of ftp_error.
struct CFtpBrowseError
{
    long code = 0;
    std::string className;  // "CVFile"
    std::string place;      // "open.InternetOpen" or "open.InternetConnect"
    std::string text;       // "UNKNOWN", or the server's last reply
};

// The agent name of the session (no application title in this module).
std::string FtpBrowseInitAgent();
// The login folder, or "" with the error filled in.
std::string FtpBrowseConnect(const std::string& server, const std::string& userName, const std::string& password,
                             CFtpBrowseError& error);
bool FtpBrowseSetFolder(const std::string& path);
// False when the folder cannot be entered or listed; folders first, in the
// server's order, then files.
bool FtpBrowseListFolder(const std::string& path, std::vector<CFtpDirEntry>& entries);
void FtpBrowseClose();
// The error number for a libcurl result (a CURLcode) of a failed connect.
long FtpBrowseErrorOf(int curlCode);
void ReportInternetError(int curlCode, const std::string& lastResponse, const char* place, CFtpBrowseError& error);

// The dialog's link to the network through the functions above.
class CFtpServerBrowseLink : public CFtpBrowseLink
{
public:
    bool connect(const std::string& server, const std::string& user, const std::string& password,
                 std::string& loginFolder, long& error) override;
    bool setFolder(const std::string& path) override { return FtpBrowseSetFolder(path); }
    bool listFolder(const std::string& path, std::vector<CFtpDirEntry>& entries) override
    {
        return FtpBrowseListFolder(path, entries);
    }
    void close() override { FtpBrowseClose(); }
};
