#include "common/webio/WebFile.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/CallTiming.h"
#include "common/webio/InternetError.h"
#include "common/webio/WebIO.h"

namespace {

// Failures worth another attempt: the server may answer next time.
bool IsPassing(DWORD code)
{
    return code == ERROR_INTERNET_TIMEOUT || code == ERROR_INTERNET_NAME_NOT_RESOLVED ||
           code == ERROR_INTERNET_IO_PENDING || code == ERROR_INTERNET_CANNOT_CONNECT;
}

}  // namespace

bool CWebFile::readFromWeb(const CUri& uri, HRESULT& result, int attempts, int redirects, bool useGet)
{
    CCallTiming timing(L"CWebFile::readFromWeb");
    result = S_OK;
    std::unique_ptr<CUri> current = uri.clone();
    int attemptsLeft = attempts;
    int redirectsLeft = redirects;
    bool success = false;
    bool goOn = true;
    CWebIO* web = CWebIO::getInstance();

    while (goOn && attemptsLeft > 0) {
        --attemptsLeft;
        // Only http and https URIs are fetched; a redirect elsewhere ends the call.
        auto* http = dynamic_cast<CHttpUri*>(current.get());
        if (!http) {
            result = E_FAIL;
            break;
        }
        WebTimeStamp start, end;
        DWORD status = 0;
        DWORD errorCode = 0;
        CStdStr errorText;
        RequestHandleHolder request(
            web->requestResource(*http, useGet ? L"GET" : L"POST", start, end, status, errorCode, errorText, nullptr));

        if (status == 0) {
            if (errorCode == 0) {
                CKirvaRunTime::Warning(1, L"requestResource() produced no return codes for URI! Subbing ERROR_INVALID_HANDLE");
                errorCode = ERROR_INVALID_HANDLE;
            }
            if (!IsPassing(errorCode)) {
                result = E_FAIL;
                goOn = false;
            }
        } else if (status >= 200 && status <= 299) {
            CKirvaRunTime::Group1Trace(L"requestResource() succeeded...");
            goOn = false;
            int read = web->getResourceBody(request.get(), *this, errorCode, errorText);
            if (read == 2)
                CKirvaRunTime::Warning(1, L" Warning, max download size was reached.");
            if (read == 1 || read == 2) {
                CKirvaRunTime::Group1Trace(L"getResource() passed!");
                success = true;
            }
        } else if (status == 301 || status == 302) {
            CStdStr location;
            if (redirectsLeft > 0)
                web->getRedirectLocation(request.get(), location);
            if (location.empty()) {
                goOn = false;
            } else {
                attemptsLeft = attempts;
                --redirectsLeft;
                std::unique_ptr<CUri> next =
                    createURIObjectFromBase(location, current->absolute(), false, false, 0, L"");
                if (!next) {
                    goOn = false;
                } else {
                    current = std::move(next);
                }
            }
        }
    }
    if (!success && !FAILED(result))
        result = E_FAIL;
    return success;
}
