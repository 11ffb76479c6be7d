#include "common/webio/OwnSessionFetch.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/InternetError.h"
#include "common/webio/WebRequest.h"
#include "common/webio/WebSession.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

namespace kirva::webio {

namespace {

// Failures worth another attempt: the server may answer next time.
bool IsPassing(DWORD code)
{
    return code == ERROR_INTERNET_TIMEOUT || code == ERROR_INTERNET_NAME_NOT_RESOLVED ||
           code == ERROR_INTERNET_IO_PENDING || code == ERROR_INTERNET_CANNOT_CONNECT;
}

struct CurlUse
{
    CurlUse() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlUse() { curl_global_cleanup(); }
};

bool ReadBody(CWebRequest& request, CDynBinBuffer& body)
{
    char chunk[8192];
    for (DWORD got = 0;;) {
        if (!request.readFile(chunk, sizeof chunk, got))
            return false;
        if (got == 0)
            return true;
        body.append(chunk, got);
    }
}

}  // namespace

bool FetchOwnSession(const CStdStr& url, const OwnSessionRequest& request, CDynBinBuffer& body, DWORD& status)
{
    const CurlUse curl;
    status = 0;
    std::unique_ptr<CUri> current = createURIObject(url, L"", false, false, 0);
    const CStdStr agent = kirva::fmt::Wide(UserAgentFormat(request.agent), CKirvaRunTime::GetOSVersionString());
    int attemptsLeft = request.attempts;
    int redirectsLeft = request.redirects;
    while (current && current->kind() == CUri::khttp && attemptsLeft-- > 0) {
        WebRequestSpec spec;
        spec.url = kirva::WideToUtf8(current->absolute());
        spec.method = request.method;
        spec.headers = request.headers;
        if (!agent.empty())
            spec.headers.push_back("User-Agent: " + kirva::WideToUtf8(agent));
        spec.body = request.body;
        spec.connectTimeout = spec.receiveTimeout = std::chrono::milliseconds(request.timeoutMs);
        spec.connectAttempts = request.connectAttempts;
        CWebRequest sent(nullptr, std::make_unique<WebChannel>());
        if (!sent.send(spec)) {
            status = 0;
            if (IsPassing(sent.lastError()))
                continue;
            return false;
        }
        status = sent.status();
        if (status >= 200 && status <= 299) {
            body.setSize(0);
            return ReadBody(sent, body);
        }
        if (status != 301 && status != 302)
            continue;  // the server may answer next time
        std::string location;
        if (redirectsLeft-- <= 0 || !sent.responseHeader("Location", location) || location.empty())
            return false;
        current = createURIObjectFromBase(kirva::AnsiToWide(location), current->absolute(), false, false, 0, L"");
        attemptsLeft = request.attempts;
    }
    return false;
}

}  // namespace kirva::webio
