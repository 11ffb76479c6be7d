// A fetch outside the process's web I/O: a session of its own with default
// settings, no proxy and no shared connections, so a client's one-off
// request never changes the settings or the cached connections of a scan
// that runs meanwhile.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace kirva::webio {

struct OwnSessionRequest
{
    std::string method = "GET";
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;
    int agent = 7;                     // the user-agent choice of the scan settings
    int attempts = 3;                  // tries after failures worth another
    int redirects = 10;                // 301 and 302 answers followed
    DWORD timeoutMs = 30000;           // connect and receive
    int connectAttempts = 5;
};

// The body of a 2xx answer to an http or https URL; false otherwise (the
// status of the last answer, 0 without one, in status).
bool FetchOwnSession(const CStdStr& url, const OwnSessionRequest& request, CDynBinBuffer& body, DWORD& status);

}  // namespace kirva::webio
