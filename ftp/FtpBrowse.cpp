#include "ftp/FtpBrowse.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/UrlPaths.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpWininet.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

#include <memory>

namespace {

std::unique_ptr<CFtpWininet> g_connection;

CStdStr Wide(const std::string& text) { return kirva::AnsiToWide(text); }

}  // namespace

// FTP sends no agent name; it is kept for the record only.
std::string FtpBrowseInitAgent() { return " (Windows NT)"; }

long FtpBrowseErrorOf(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return ftp_error::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ftp_error::kNameNotResolved;
    // libcurl does not tell a refused user name from a refused password.
    case CURLE_LOGIN_DENIED:
        return ftp_error::kIncorrectPassword;
    case CURLE_REMOTE_ACCESS_DENIED:
        return ftp_error::kLoginFailure;
    case CURLE_COULDNT_CONNECT:
        return ftp_error::kCannotConnect;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_QUOTE_ERROR:
        return ftp_error::kExtendedError;
    default:
        return ftp_error::kInternal;
    }
}

void ReportInternetError(int curlCode, const std::string& lastResponse, const char* place, CFtpBrowseError& error)
{
    error.code = FtpBrowseErrorOf(curlCode);
    error.className = "CVFile";
    error.place = place;
    if (error.code == ftp_error::kExtendedError) {
        error.text = lastResponse;
        CKirvaRunTime::Trace(1, L"general internet error: %s\n", Wide(lastResponse));
    } else {
        error.text = "UNKNOWN";
    }
}

std::string FtpBrowseConnect(const std::string& server, const std::string& userName, const std::string& password,
                             CFtpBrowseError& error)
{
    g_connection = std::make_unique<CFtpWininet>();
    g_connection->nonPassive = 0;
    if (!g_connection->open()) {
        ReportInternetError(CURLE_FAILED_INIT, {}, "open.InternetOpen", error);
        g_connection.reset();
        return {};
    }
    std::string folder;
    if (!g_connection->connect(server.c_str(), userName.c_str(), password.c_str(), "") ||
        !g_connection->loginFolder(folder)) {
        ReportInternetError(g_connection->lastCode() != CURLE_OK ? g_connection->lastCode() : CURLE_COULDNT_CONNECT,
                            g_connection->lastResponse(), "open.InternetConnect", error);
        g_connection.reset();
        return {};
    }
    return folder;
}

bool FtpBrowseSetFolder(const std::string& path)
{
    return g_connection && g_connection->remotePathExists(path);
}

void FtpBrowseClose() { g_connection.reset(); }

bool FtpBrowseListFolder(const std::string& path, std::vector<CFtpDirEntry>& entries)
{
    entries.clear();
    std::string text;
    if (!g_connection || !g_connection->remotePathExists(path) || !g_connection->list(path, text))
        return false;
    std::vector<CFtpDirEntry> files;
    for (const auto& line : ParseFtpListing(text)) {
        if (line.kind == FtpListLine::Folder) {
            entries.push_back({line.name, 1, 0});
        } else if (line.kind == FtpListLine::File) {
            files.push_back({line.name, 0, 0});
        } else {
            // A link is a folder when the server lets us change into it.
            std::string joined, target;
            kirva::AppendUrlPath(path, line.name, joined);
            if (g_connection->reportedFolder(joined, target)) {
                CKirvaRunTime::Trace(1, L"After Setting Dir, Server Response: %s\n", Wide(g_connection->lastResponse()));
                entries.push_back({line.name + " -> " + target, 1, 1});
            } else {
                CKirvaRunTime::Trace(1, L"Not a dir, Server Response: %s\n", Wide(g_connection->lastResponse()));
                files.push_back({line.name + " -> ", 0, 1});
            }
        }
    }
    entries.insert(entries.end(), files.begin(), files.end());
    return true;
}

bool CFtpServerBrowseLink::connect(const std::string& server, const std::string& user, const std::string& password,
                                   std::string& loginFolder, long& error)
{
    CFtpBrowseError failure;
    loginFolder = FtpBrowseConnect(server, user, password, failure);
    error = failure.code;
    return failure.code == 0;
}
