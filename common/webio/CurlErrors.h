// The WinInet error number that stands for a libcurl failure.
#pragma once

#include "platform/core/WinTypes.h"

#include <curl/curl.h>

#include <string_view>

namespace kirva::webio {

// verifyResult is the X509 verification result of a TLS failure and
// errorText libcurl's message; both tell a bad issuer from a wrong host name.
DWORD InternetErrorFromCurl(CURLcode code, long verifyResult = 0, std::string_view errorText = {});

}  // namespace kirva::webio
