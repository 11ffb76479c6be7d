#include "scanner/fetch/ResourceIO.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/cookie/CookieSet.h"
#include "common/crypt/MD5.h"
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/DateTime.h"
#include "common/uri/Uri.h"
#include "common/webio/InternetError.h"
#include "common/webio/MimeTypes.h"
#include "common/webio/WebIO.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/core/WinTypes.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/server/ThreadStates.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr DWORD kCategoryFetch = 0x20;
constexpr DWORD kCategoryLocal = 0x8000;
constexpr LONG kRedirectKind = 53;
constexpr LONG kLocalRequestType = 4;
constexpr int kExternalLocation = 1;
constexpr int kBeyondLevelLocation = 3;
constexpr DWORD kMaxRequests = 3;

constexpr const wchar_t* kHeadRetryText = L"'HEAD' request returned dubious result. Retrying with 'GET' request.";
constexpr const wchar_t* kNoInfoText = L"No info available for this code.";
constexpr const wchar_t* kMaxSizeText = L" Warning, max download size was reached.";

struct CodeText
{
    DWORD code;
    const wchar_t* text;
};
constexpr CodeText kCodeTexts[] = {
    {200, L"Ok."},
    {201, L"Created."},
    {202, L"Accepted"},
    {203, L"Non-authoritative information"},
    {204, L"No content."},
    {205, L"Reset content."},
    {206, L"Partial content."},
    {300, L"Multiple choices."},
    {301, L"Moved permanently."},
    {302, L"Found. May be temporary relocation."},
    {303, L"See other."},
    {304, L"Not modified. (Used in conditional gets)."},
    {305, L"Use Proxy. (Proxy specified in Location field)."},
    {306, L"Deprecated from older versions. Reserved for future use (post HTTP/1.0)."},
    {307, L"Temporary redirect."},
    {400, L"Bad request."},
    {401, L"Unauthorized."},
    {402, L"Payment required."},
    {403, L"Forbidden."},
    {404, L"Not found."},
    {405, L"Method not allowed."},
    {406, L"Not acceptable."},
    {407, L"Proxy authentication required."},
    {408, L"Request timeout."},
    {409, L"Conflict."},
    {410, L"Gone."},
    {411, L"Length required."},
    {412, L"Precondition failed."},
    {413, L"Request entity too large."},
    {414, L"Request-URI too long."},
    {415, L"Unsupported media type."},
    {416, L"Request range not satisfiable."},
    {417, L"Expectation failed."},
    {500, L"Internal server error."},
    {501, L"Not implemented."},
    {502, L"Bad gateway."},
    {503, L"Service unavailable."},
    {504, L"Gateway timeout."},
    {505, L"Version not supported."},
};

// The WinInet errors after which the same request is worth another try.
bool IsRetriedError(DWORD error)
{
    return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_NAME_NOT_RESOLVED ||
           error == ERROR_INTERNET_IO_PENDING || error == ERROR_INTERNET_CANNOT_CONNECT;
}

CStdStr FullText(const CUri& uri) { return uri.absolute().empty() ? uri.original() : uri.absolute(); }

// The keep_buffers choice of the scan's extended settings.
bool KeepBuffers(CStartupParms2* parameters)
{
    const CXTreeNode* keep = parameters ? CXTree::findChild(parameters->extended_settings.root(), L"keep_buffers")
                                        : nullptr;
    return keep && keep->asBool();
}

CStdStr ErrnoText(int error) { return kirva::AnsiToWide(std::strerror(error)); }

// Reads at most `limit` bytes of an open file into the buffer; false with
// errno on a failed read. `truncated` tells that bytes were left.
bool ReadAtMost(int fd, std::size_t limit, CDynBinBuffer& buffer, bool& truncated)
{
    truncated = false;
    char chunk[65536];
    for (;;) {
        const std::size_t room = limit - std::min<std::size_t>(limit, buffer.size());
        const std::size_t want = std::min(sizeof chunk, room == 0 ? std::size_t(1) : room);
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (room == 0) {
            truncated = true;
            return true;
        }
        buffer.append(chunk, static_cast<DWORD>(got));
    }
}

// The text of a request row for an HTTP code (empty: leave the text as it stands).
CStdStr StatusText(DWORD code)
{
    for (const auto& entry : kCodeTexts)
        if (entry.code == code)
            return entry.text;
    if (code >= 200 && code < 300)
        return CStdStr();
    return kNoInfoText;
}

}  // namespace

CResourceIO::CResourceIO(CStartupParms2* parameters) : m_pParameters(parameters) {}

void CResourceIO::fetch(CDataCaddy& record)
{
    CUri* uri = record.getUri();
    if (uri) {
        if (uri->kind() == CUri::khttp)
            remoteCall(record);
        else if (uri->kind() == CUri::kfile && uri->isValid())
            localCall(record);
    }
    if (record.getMd5().empty() && uri)
        record.setMd5(MD5HexOfText(FullText(*uri).c_str()));
    addCookies(record);
}

void CResourceIO::addCookies(CDataCaddy& record)
{
    const auto* uri = dynamic_cast<const CHttpUri*>(record.getUri());
    if (!uri || uri->responseSetId() == 0)
        return;
    const TCookieSet* set = uri->getCookieSet();
    if (!set)
        return;
    for (const auto& cookie : *set) {
        const CStdStr* path = cookie->path();
        const CStdStr* domain = cookie->domain();
        SYSTEMTIME expiry{};
        if (!cookie->expires(expiry))
            expiry = SYSTEMTIME{};
        record.insertCookie(cookie->name(), path ? *path : CStdStr(), domain ? *domain : CStdStr(),
                            !cookie->isSession(), !cookie->matches(uri->path(), uri->authority()), cookie->value(),
                            expiry);
    }
}

void CResourceIO::localCall(CDataCaddy& record)
{
    const CUri& uri = *record.getUri();
    CDataCaddy::LocalRequest request;
    request.m_nRequestType = kLocalRequestType;
    request.m_strError = L"Ok";
    request.m_requestStart = request.m_readStart = WebTimeStamp::now();

    const std::string path = kirva::LocalPath(uri);
    struct stat info{};
    bool found = false;
    auto fail = [&](int status, const CStdStr& text) {
        record.setMd5(MD5HexOfText(uri.key().c_str()));
        record.setStatus(status);
        request.m_strError = text;
        CKirvaRunTime::Warning(kCategoryFetch, L"CResourceIO::localCall() - %s: %s", uri.key(), text);
    };

    CStdStr siteRoot;
    if (m_pParameters && !m_pParameters->check_external_links) {
        if (const CUri* root = m_pParameters->getSiteRootUri(); root && root->kind() == CUri::kfile)
            siteRoot = root->path();
    }
    if (!siteRoot.empty() && !kirva::IsBelow(path, kirva::WideToUtf8(siteRoot))) {
        // Outside the site's folder tree: never looked at.
        fail(0, ErrnoText(EACCES));
    } else if (::stat(path.c_str(), &info) != 0) {
        fail(0, ErrnoText(errno));
    } else {
        found = true;
        record.setStatus(1);
        if (record.getRequestType() == CDataCaddy::kHead) {
            record.setMd5(MD5HexOfText(uri.key().c_str()));
            CKirvaRunTime::Trace(kCategoryLocal, L"Local scan.. content does not exist, use resources uri %s md5 %s",
                                 uri.key(), record.getMd5());
        } else {
            // Only regular files are read, and never more than the download
            // limit: a FIFO, a device or a huge file cannot block or exhaust us.
            record.resetContent(CDynBinBuffer());
            CDynBinBuffer& content = *record.getContent();
            const long limit = m_pParameters && m_pParameters->max_download_size > 0
                                   ? m_pParameters->max_download_size
                                   : 5242880;
            int error = 0;
            bool truncated = false;
            const int fd = S_ISREG(info.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            struct stat opened{};
            if (!S_ISREG(info.st_mode))
                error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            else if (fd < 0)
                error = errno;
            else if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
                error = EINVAL;
            else if (!ReadAtMost(fd, static_cast<std::size_t>(limit), content, truncated))
                error = errno;
            if (fd >= 0)
                ::close(fd);
            if (error != 0) {
                record.resetContent(CDynBinBuffer());
                fail(6, ErrnoText(error));
            } else {
                if (truncated)
                    request.m_strError += kMaxSizeText;
                record.setMd5(MD5HexOfBuffer(content));
                CKirvaRunTime::Trace(kCategoryLocal, L"Local scan.. reading file %s md5 %s", kirva::AnsiToWide(path),
                                     record.getMd5());
            }
        }
    }

    request.m_requestEnd = request.m_readEnd = WebTimeStamp::now();
    if (found)
        record.addLocalRequest(request, kirva::FileAttributesOf(info), kirva::FileCreationTime(path, info), info.st_mtime,
                              info.st_size);
    else
        record.addLocalRequest(request, 0, 0, 0, 0);
}

void CResourceIO::remoteCall(CDataCaddy& record)
{
    SetThreadState(24, false);
    UriAnalyzer analyzer(*m_pParameters);  // the set of parsed kinds is ready from here on
    CUri& uri = *record.getUri();
    auto* httpUri = dynamic_cast<CHttpUri*>(&uri);
    if (!uri.isValid() || !httpUri) {
        record.setStatus(0);
        record.addRemoteRequest(record.getRequestType(), 0, 0, uri.getErrorText(), {}, {}, {}, {});
        return;
    }

    CWebIO& web = *CWebIO::getInstance();
    const bool downloadExternal = m_pParameters->download_external;
    CStdStr statusText;
    while (record.getRequestCount() < kMaxRequests && !stopped()) {
        LONG requestType = record.getParent() <= 0 ? CDataCaddy::kGet : record.getRequestType();
        if (requestType != CDataCaddy::kHead && requestType != CDataCaddy::kGet && requestType != CDataCaddy::kPost) {
            requestType = CDataCaddy::kHead;
            record.setRequestType(requestType);
        }
        const wchar_t* method =
            requestType == CDataCaddy::kHead ? L"HEAD" : requestType == CDataCaddy::kGet ? L"GET" : L"POST";
        const bool head = requestType == CDataCaddy::kHead;

        SetThreadState(25, false);
        WebTimeStamp requestStart, requestEnd, readStart, readEnd;
        DWORD code = 0;
        DWORD error = 0;
        CStdStr errorText;
        RequestHandleHolder request(web.requestResource(*httpUri, method, requestStart, requestEnd, code, error,
                                                        errorText, record.getReferrerUri()));
        bool again = false;
        if (head && code != 200) {
            record.setRequestType(CDataCaddy::kGet);
            statusText = kHeadRetryText;
            again = true;
        } else if (code == 0) {
            SetThreadState(26, false);
            if (error == 0)
                CKirvaRunTime::Error(L"remoteCall() produced no return codes for URI: %s", uri.absolute());
            record.setStatus(0);
            record.addRemoteRequest(requestType, 0, static_cast<LONG>(error), errorText, requestStart, requestEnd,
                                    readStart, readEnd);
            if (IsRetriedError(error))
                continue;
            break;
        } else if (code >= 200 && code < 300) {
            SetThreadState(27, false);
            CStdStr contentType;
            web.getContentType(request.get(), contentType);
            contentType.Trim();
            const LONG kind = GetResourceKindForMimeType(contentType);
            const bool externalWithoutDownload = record.getLocation() == kExternalLocation && !downloadExternal;
            if (kind != 0 && kind != record.getKind()) {
                record.setKind(kind);
                if (head && UriAnalyzer::isPluginKind(kind) && !externalWithoutDownload) {
                    // A page to parse after all: ask again with GET, no row for the HEAD.
                    record.setRequestType(CDataCaddy::kGet);
                    continue;
                }
            }
            if (CStdStr text = StatusText(code); !text.empty())
                statusText = text;
            CStdStr headerMd5;
            const bool hasHeaderMd5 = web.getContentMD5(request.get(), headerMd5);
            DWORD size = 0;
            bool bodyRead = false;
            bool bodyTimedOut = false;
            if (head || externalWithoutDownload || record.getLocation() == kBeyondLevelLocation ||
                !UriAnalyzer::isPluginKind(record.getKind())) {
                web.getContentLength(request.get(), size);
            } else {
                SetThreadState(32, false);
                // The body is read straight into the record's content.
                record.resetContent(CDynBinBuffer());
                CDynBinBuffer& content = *record.getContent();
                const int result = web.getResource(request.get(), content, size, readStart, readEnd, error, errorText);
                if (result == 2)
                    statusText += kMaxSizeText;
                if (result != 0) {
                    bodyRead = true;
                    record.setMd5(MD5HexOfBuffer(content));
                    if (hasHeaderMd5 && headerMd5 != record.getMd5())
                        CKirvaRunTime::Warning(kCategoryFetch, L"MD5s dont match:\nOurs -> %s\nHTTP -> %s",
                                               record.getMd5(), headerMd5);
                } else {
                    CKirvaRunTime::Warning(kCategoryFetch, L"MD5 is based on URI because getResource failed.");
                    record.setMd5(MD5HexOfText(uri.absolute().c_str()));
                    // A body that trickled or never ended failed as a late answer does.
                    bodyTimedOut = error == ERROR_INTERNET_TIMEOUT;
                    if (bodyTimedOut)
                        statusText = errorText;
                }
            }
            record.setFileSize(size);
            std::int64_t lastModified = 0;
            web.getLastModified(request.get(), lastModified);
            record.setLastModified(lastModified);
            record.setStatus(bodyTimedOut ? 0 : 1);
            const LONG finalKind = record.getKind();
            if (bodyRead && (finalKind == kkhtml || finalKind == kktext) && KeepBuffers(m_pParameters))
                record.keepBuffer(finalKind == kkhtml ? 0 : 1, *record.getContent());
        } else if (code >= 300 && code < 400) {
            SetThreadState(28, false);
            statusText = StatusText(code);
            CStdStr location;
            if (web.getRedirectLocation(request.get(), location))
                record.setRedirectedTo(location);
            record.setKind(kRedirectKind);
            record.setStatus(1);
        } else if (code >= 400 && code < 500) {
            SetThreadState(29, false);
            statusText = StatusText(code);
            again = code == 408 || ((code == 405 || code == 406 || code == 409) && record.nextRequestType());
            record.setStatus(0);
        } else if (code >= 500) {
            SetThreadState(30, false);
            statusText = StatusText(code);
            again = code == 502 || code == 503 || code == 504 ||
                    ((code == 500 || code == 501) && record.nextRequestType());
            record.setStatus(0);
        } else {
            SetThreadState(31, false);
            statusText = kNoInfoText;
            CKirvaRunTime::Warning(kCategoryFetch, L"Unhandled HTTP code in remoteCall(): %d", code);
            record.setStatus(0);
        }

        try {
            CStdStr requestHeaders;
            CStdStr responseHeaders;
            web.queryHeaders(request.get(), true, requestHeaders);
            web.queryHeaders(request.get(), false, responseHeaders);
            // Credentials and cookie values never reach the record.
            record.setHeaders(requestHeaders.c_str(), responseHeaders.c_str());
            CStdStr contentLocation;
            if (web.getContentLocation(request.get(), contentLocation))
                record.setContentLocation(contentLocation);
        } catch (...) {
            CKirvaRunTime::Fatal(L"Exception caught in CResourceIO::remoteCall()");
        }
        record.addRemoteRequest(requestType, static_cast<LONG>(code), static_cast<LONG>(error), statusText,
                                requestStart, requestEnd, readStart, readEnd);
        if (!again)
            break;
    }
}
