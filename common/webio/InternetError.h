// WinInet error numbers, the calling thread's last error of the web layer
// (libcurl failures are mapped to these numbers) and their English texts.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_IO_PENDING = 12026;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_INVALID_PROXY_REQUEST = 12033;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED = 12044;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

namespace kirva::webio {

// The web layer's own last error per thread (the stand-in of GetLastError for
// the WinInet calls); read it right after the failing call.
void SetInternetLastError(DWORD code);
DWORD GetInternetLastError();

// The server's extended error of the last ERROR_INTERNET_EXTENDED_ERROR on this
// thread (the stand-in of InternetGetLastResponseInfo); false when none was kept.
void SetInternetLastResponseInfo(DWORD code, const CStdStr& text);
bool GetInternetLastResponseInfo(DWORD& code, CStdStr& text);

// The listed English text of a code, or "Wininet unknown error (%d).".
CStdStr InternetErrorText(DWORD code);

}  // namespace kirva::webio
