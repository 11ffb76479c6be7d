#include "common/webio/InternetError.h"

#include <unordered_map>

namespace kirva::webio {

namespace {

thread_local DWORD t_lastError = 0;

struct ResponseInfo
{
    bool present = false;
    DWORD code = 0;
    CStdStr text;
};
thread_local ResponseInfo t_responseInfo;

// The texts are kept exactly as the rest of the system records them, run-together words included.
const std::unordered_map<DWORD, const wchar_t*>& Texts()
{
    static const std::unordered_map<DWORD, const wchar_t*> texts = {
        {122, L"Tried to load some data that was to large for us to handle."},
        {12001, L"No more handles could be generated at this time."},
        {12002, L"The request has timed out."},
        {12004, L"An internal error has occurred."},
        {12005, L"The URL is invalid."},
        {12006, L"The URL scheme could not be recognized or is not supported."},
        {12007, L"The server name could not be resolved."},
        {12008, L"The requested protocol could not be located."},
        {12009, L"A request to InternetQueryOption or InternetSetOption specified an invalid option value."},
        {12010, L"The length of an option supplied to InternetQueryOption orInternetSetOption is incorrect for the type of option specified."},
        {12011, L"The request option cannot be set, only queried."},
        {12012, L"The Win32 Internet function support is being shut down or unloaded."},
        {12013, L"The request to connect and log on to an FTP server couldnot be completed because the supplied user name is incorrect."},
        {12014, L"The request to connect and log on to an FTP server couldnot be completed because the supplied password is incorrect."},
        {12015, L"The request to connect to and log on to an FTP server failed."},
        {12016, L"The requested operation is invalid."},
        {12017, L"The operation was canceled, usually because the handle onwhich the request was operating was closed before the operation completed."},
        {12018, L"The type of handle supplied is incorrect for this operation."},
        {12019, L"The requested operation cannot be carried out because thehandle supplied is not in the correct state."},
        {12020, L"The request cannot be made via a proxy."},
        {12021, L"A required registry value could not be located."},
        {12022, L"A required registry value was located but is an incorrecttype or has an invalid value."},
        {12023, L"Direct network access cannot be made at this time."},
        {12024, L"An asynchronous request could not be made because a zerocontext value was supplied."},
        {12025, L"An asynchronous request could not be made because acallback function has not been set."},
        {12026, L"The required operation could not be completed because oneor more requests are pending."},
        {12027, L"The format of the request is invalid."},
        {12028, L"The requested item could not be located."},
        {12029, L"The attempt to connect to the server failed."},
        {12030, L"The connection with the server has been terminated."},
        {12031, L"The connection with the server has been reset."},
        {12032, L"Calls for the Win32 Internet function to redo the request."},
        {12033, L"The request to the proxy was invalid."},
        {12036, L"The request failed because the handle already exists."},
        {12037, L"SSL certificate date that was received from the server isbad. The certificate is expired."},
        {12038, L"SSL certificate common name (host name field) is incorrect.For example, if you entered www.server.com and the common name on the certificate says www.different.com."},
        {12039, L"The application is moving from a non-SSL to an SSLconnection because of a redirect."},
        {12040, L"The application is moving from an SSL to an non-SSLconnection because of a redirect."},
        {12041, L"Indicates that the content is not entirely secure. Some ofthe content being viewed may have come from unsecuredservers."},
        {12042, L"The application is posting and attempting to changemultiple lines of text on a server that is not secure."},
        {12043, L"The application is posting data to a server that is notsecure."},
        {12044, L"The server is requesting client authentication. (Client side certificate.)"},
        {12045, L"KIRVA Quellon is unfamiliar with the Certificate Authority that generated the server's certificate."},
        {12110, L"The requested operation cannot be made on the FTP sessionhandle because an operation is already in progress."},
        {12111, L"The FTP operation was not completed because the session wasaborted."},
        {12130, L"An error was detected while parsing data returned from thegopher server."},
        {12131, L"The request must be made for a file locator."},
        {12132, L"An error was detected while receiving data from the gopherserver."},
        {12133, L"The end of the data has been reached."},
        {12134, L"The supplied locator is not valid."},
        {12135, L"The type of the locator is not correct for this operation."},
        {12136, L"The requested operation can only be made against a Gopher+server or with a locator that specifies a Gopher+ operation."},
        {12137, L"The requested attribute could not be located."},
        {12138, L"The locator type is unknown."},
        {12150, L"The requested header could not be located."},
        {12151, L"The server did not return any headers."},
        {12152, L"The server response could not be parsed."},
        {12153, L"The supplied header is invalid."},
        {12154, L"The request made to HttpQueryInfo is invalid."},
        {12155, L"The header could not be added because it already exists."},
        {12156, L"The redirection failed because either the scheme changed(for example, HTTP to FTP) or all attempts made to redirectfailed (default is five attempts)."},
    };
    return texts;
}

}  // namespace

void SetInternetLastError(DWORD code)
{
    t_lastError = code;
}

DWORD GetInternetLastError()
{
    return t_lastError;
}

void SetInternetLastResponseInfo(DWORD code, const CStdStr& text)
{
    t_responseInfo = {true, code, text};
}

bool GetInternetLastResponseInfo(DWORD& code, CStdStr& text)
{
    if (!t_responseInfo.present)
        return false;
    code = t_responseInfo.code;
    text = t_responseInfo.text.Left(255);
    return true;
}

CStdStr InternetErrorText(DWORD code)
{
    const auto& texts = Texts();
    if (auto it = texts.find(code); it != texts.end())
        return it->second;
    return kirva::fmt::Wide(L"Wininet unknown error (%d).", code);
}

}  // namespace kirva::webio
