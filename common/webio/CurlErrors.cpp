#include "common/webio/CurlErrors.h"

#include "common/webio/InternetError.h"

#include <openssl/x509_vfy.h>

namespace kirva::webio {

namespace {

DWORD CertificateError(long verifyResult, std::string_view errorText)
{
    if (verifyResult == X509_V_ERR_CERT_HAS_EXPIRED || verifyResult == X509_V_ERR_CERT_NOT_YET_VALID)
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    // libcurl checks the host name itself, after the chain was accepted.
    if (errorText.find("host name") != std::string_view::npos || errorText.find("hostname") != std::string_view::npos)
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    return ERROR_INTERNET_INVALID_CA;
}

}  // namespace

DWORD InternetErrorFromCurl(CURLcode code, long verifyResult, std::string_view errorText)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
        return CertificateError(verifyResult, errorText);
    case CURLE_SSL_CERTPROBLEM:
        return ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
    case CURLE_SSL_CONNECT_ERROR:
        return 12157;  // the secure channel failed
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

}  // namespace kirva::webio
