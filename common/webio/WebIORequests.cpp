// Sending one request over a cached connection and reading what comes back.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/webio/HeaderRedaction.h"
#include "common/webio/HttpDate.h"
#include "common/webio/InternetError.h"
#include "common/webio/WebIO.h"
#include "common/webio/WebSession.h"
#include "platform/core/TextConv.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace kirva::webio;

namespace {

constexpr DWORD kWebCategory = 0x2000;
constexpr DWORD kFirstWindow = 8192;
constexpr DWORD kWindowStep = 8192;
// The most a declared length reserves before its bytes arrive.
constexpr DWORD kDeclaredWindow = 1u << 20;

// Fills the caller's error from the thread's last web error.
void FillError(DWORD& code, CStdStr& text)
{
    CWebIO::getErrorText(code, text);
}

// A request that could not be sent: the caller's error from the thread's last web error, and the trace.
void SendFailed(const CHttpUri& uri, DWORD& code, CStdStr& text)
{
    FillError(code, text);
    CKirvaRunTime::Trace(kWebCategory, L"HttpSendRequest failed:\nLink %s\n(%d)%s", uri.absolute(), code, text);
}

// Appends the wide text as UTF-8; plain ASCII without a conversion.
void AppendUtf8(std::string& out, std::wstring_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<std::uint32_t>(text[i]) >= 0x80) {
            out += kirva::WideToUtf8(text.substr(i));
            return;
        }
        out += static_cast<char>(text[i]);
    }
}

// Appends path and query as they go on the request line: bytes outside
// printable ASCII (and blanks) percent-encoded, so nothing can break the line.
void AppendRequestTarget(std::string& out, const CStdStr& path, const CStdStr& query)
{
    const std::size_t from = out.size();
    if (path.empty())
        out += '/';
    else
        AppendUtf8(out, path);
    if (!query.empty()) {
        out += '?';
        AppendUtf8(out, query);
    }
    auto needsEscape = [](unsigned char c) { return c <= 0x20 || c >= 0x7F; };
    if (std::none_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), needsEscape))
        return;
    const std::string raw = out.substr(from);
    out.resize(from);
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : raw) {
        if (needsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// The next line of a spec's list, its room kept from an earlier request.
std::string& NextLine(std::vector<std::string>& lines, std::size_t& used)
{
    if (used == lines.size())
        lines.emplace_back();
    std::string& line = lines[used++];
    line.clear();
    return line;
}

// Appends the header lines of a WinInet-style header text ("a: b\r\nc: d\r\n").
void AppendHeaderLines(const CStdStr& headers, std::vector<std::string>& lines, std::size_t& used)
{
    const std::wstring_view text = headers;
    std::size_t pos = text.find_first_not_of(L"\r\n");
    while (pos != std::wstring_view::npos) {
        const std::size_t end = text.find_first_of(L"\r\n", pos);
        AppendUtf8(NextLine(lines, used), text.substr(pos, end == std::wstring_view::npos ? end : end - pos));
        pos = end == std::wstring_view::npos ? end : text.find_first_not_of(L"\r\n", end);
    }
}

// A single header text of at most maxLength characters.
bool HeaderText(RequestHandle request, std::string_view name, std::size_t maxLength, CStdStr& out)
{
    std::string value;
    if (!request || !request->responseHeader(name, value) || value.size() > maxLength) {
        SetInternetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return false;
    }
    out = kirva::AnsiToWide(value);
    return true;
}

// The header block without its closing blank line.
std::string_view HeaderBlock(std::string_view raw)
{
    while (raw.ends_with("\r\n\r\n"))
        raw.remove_suffix(2);
    return raw;
}

}  // namespace

void CWebIO::makeSpec(const CHttpUri& uri, const char* method, const CStdStr& headers, const std::string& body,
                      const ConnectionInfo& connection, std::string proxy, WebRequestSpec& spec) const
{
    const WebSession& session = *Session();
    const bool post = std::strcmp(method, "POST") == 0;
    spec.method.assign(method);
    spec.url.assign(connection.origin);
    AppendRequestTarget(spec.url, uri.path(), post ? CStdStr() : uri.query());
    spec.body.assign(body);
    // The lines WinInet sends for an uncached keep-alive request with accept type */*.
    std::size_t used = 0;
    NextLine(spec.headers, used).assign("Accept: */*");
    NextLine(spec.headers, used).assign("Pragma: no-cache");
    NextLine(spec.headers, used).assign("Connection: Keep-Alive");
    if (!session.userAgentHeader.empty())
        NextLine(spec.headers, used).assign(session.userAgentHeader);
    AppendHeaderLines(headers, spec.headers, used);
    spec.headers.resize(used);
    spec.user.clear();
    AppendUtf8(spec.user, connection.user);
    spec.password.clear();
    AppendUtf8(spec.password, connection.password);
    spec.proxy = std::move(proxy);
    spec.proxyUser.assign(session.proxyUser);
    spec.proxyPassword.assign(session.proxyPassword);
    spec.ignoreUnknownIssuer = m_pSettings->ignore_unknown_certificate;
    spec.connectTimeout = session.connectTimeout;
    spec.receiveTimeout = session.receiveTimeout;
    spec.connectAttempts = std::max(1, session.connectRetries);
    used = 0;
    for (const CStdStr& entry : m_pSettings->resolve_list)
        AppendUtf8(NextLine(spec.resolve, used), entry);
    spec.resolve.resize(used);
    // An address needs no lookup, so the listed-only rule leaves it alone.
    spec.hostIsAddress = connection.hostIsAddress;
    spec.lookups = !m_pSettings->resolve_listed_only || spec.hostIsAddress;
}

RequestHandle CWebIO::requestResource(CHttpUri& uri, const wchar_t* methodText, WebTimeStamp& start,
                                      WebTimeStamp& end, DWORD& status, DWORD& errorCode, CStdStr& errorText,
                                      const CUri* referrer)
{
    SetApplicationState(100, L"Entering requestResource()");
    if (!Session()) {
        CKirvaRunTime::Error(L"Wininet not initialized");
        return nullptr;
    }
    // Nothing but http and https reaches the network.
    if (uri.kind() != CUri::khttp || (!kirva::EqualsNoCase(uri.scheme(), L"http") && !uri.isHttps())) {
        SetInternetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        FillError(errorCode, errorText);
        CKirvaRunTime::Warning(kWebCategory, L"Failed to get connection for:\n%s", uri.absolute());
        return nullptr;
    }
    SetApplicationState(101, L"CWebIO::requestResource() - Getting connection");
    WebCredentials credentials;
    ConnectionInfo* connection = getConnection(uri, credentials);
    if (!connection) {
        FillError(errorCode, errorText);
        CKirvaRunTime::Warning(kWebCategory, L"Failed to get connection for:\n%s", uri.absolute());
        return nullptr;
    }
    WebSession& session = *Session();
    // Without a proxy the name is ours to resolve: one that failed a moment
    // ago fails again at once (the retries after such a failure come right
    // after it, and every link to a dead host would look it up again).
    std::string proxy = session.proxyFor(uri.scheme(), connection->host, connection->port);
    const bool direct = proxy.empty();
    if (direct && session.names->unresolvedRecently(connection->hostName)) {
        ReleaseConnection(*connection, nullptr);
        start = end = WebTimeStamp::now();
        SetInternetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        SendFailed(uri, errorCode, errorText);
        return nullptr;
    }

    SetApplicationState(102, L"CWebIO::requestResource() - Setting up flags and OpenRequest parameters");
    const CStdStr method = methodText ? methodText : L"GET";
    CStdStr headers;
    std::string body;
    if (method == L"POST") {
        body = kirva::WideToAnsi(uri.query());
        if (!body.empty())
            headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
    }

    SetApplicationState(103, L"CWebIO::requestResource() - Opening the request");
    auto* request = new CWebRequest(connection->shared_from_this(), TakeChannel(*connection));

    SetApplicationState(104, L"CWebIO::requestResource() - Setting up flags and parameters for SendRequest()");
    const bool sessionHandling = CHttpUri::sessionHandlingEnabled();
    if (sessionHandling && CookieJar()) {
        const CStdStr cookie = CookieJar()->cookieHeader(uri);
        if (!cookie.empty())
            headers += cookie + L"\r\n";
    }
    if (referrer) {
        CStdStr referer = referrer->absolute();
        uriUtils::cleanUri(referer, true);
        headers += L"Referer: " + referer + L"\r\n";
    }

    start = WebTimeStamp::now();
    const bool tracing = CKirvaRunTime::IsEnabled(kWebCategory, kirva::log::TRACE);
    if (tracing)
        CKirvaRunTime::Trace(kWebCategory, L"HttpSendRequest method = %s headers %s", method,
                             RedactSecretHeaders(headers));
    SetApplicationState(105, L"CWebIO::requestResource() - Sending the request");
    WebRequestSpec& spec = request->channelSpec();
    const std::string methodName = kirva::WideToUtf8(method);
    makeSpec(uri, methodName.c_str(), headers, body, *connection, std::move(proxy), spec);
    const bool sent = request->send(spec);
    end = WebTimeStamp::now();
    if (!sent) {
        if (direct && request->nameNotResolved())
            session.names->noteUnresolved(connection->hostName);
        SendFailed(uri, errorCode, errorText);
        return request;
    }

    CStdStr responseHeaders;
    if (tracing || sessionHandling)
        queryHeaders(request, false, responseHeaders);
    if (tracing) {
        CStdStr requestHeaders;
        queryHeaders(request, true, requestHeaders);
        CKirvaRunTime::Trace(kWebCategory, L"HttpSendRequest Succeeded:\n%s", RedactSecretHeaders(requestHeaders));
        CKirvaRunTime::WriteText(kirva::log::TRACE, kWebCategory, RedactSecretHeaders(responseHeaders));
    }

    if (sessionHandling && CookieJar()) {
        SetApplicationState(106, L"CWebIO::requestResource() - Retrieving cookies");
        CookieJar()->applyResponseCookies(uri, responseHeaders);
        if (tracing) {
            CKirvaRunTime::WriteText(kirva::log::TRACE, kWebCategory,
                                     L"Request cookie:\n" + CookieJar()->describeSetForLog(uri.requestSetId()));
            CKirvaRunTime::WriteText(kirva::log::TRACE, kWebCategory,
                                     L"Set cookie:\n" + CookieJar()->describeSetForLog(uri.responseSetId()));
            CKirvaRunTime::WriteText(kirva::log::TRACE, kWebCategory,
                                     L"Cookie for outbounds:\n" + CookieJar()->describeSetForLog(uri.getCookieSetId()));
        }
    }

    SetApplicationState(107, L"CWebIO::requestResource() - Retrieving HTTP return codes");
    if (DWORD code = request->status(); code != 0) {
        status = code;
    } else {
        SetInternetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        FillError(errorCode, errorText);
        CKirvaRunTime::Trace(kWebCategory, L"HttpQueryInfo failed: (%d)%s", errorCode, errorText);
    }
    return request;
}

int CWebIO::getResource(RequestHandle request, CDynBinBuffer& buffer, DWORD& length, WebTimeStamp& start,
                        WebTimeStamp& end, DWORD& errorCode, CStdStr& errorText)
{
    int result = 1;
    length = 0;
    start = WebTimeStamp::now();
    const long maxSize = m_pSettings ? m_pSettings->max_download_size : 0;

    std::string declaredText;
    const DWORD declared = request->responseHeader("Content-Length", declaredText)
                               ? static_cast<DWORD>(std::strtoul(declaredText.c_str(), nullptr, 10))
                               : 0;
    if (declared > 0) {
        // A declared length never sizes the buffer beyond the download limit,
        // and a body that ends short of it is not complete.
        const bool capped = maxSize > 0 && declared > static_cast<DWORD>(maxSize);
        const DWORD wanted = capped ? static_cast<DWORD>(maxSize) : declared;
        // What came with the headers changes hands instead of being copied.
        DWORD total = request->takeStaged(buffer) ? std::min(buffer.size(), wanted) : 0;
        // The buffer grows with what arrives: a length the server merely claims
        // never sizes it on its own.
        buffer.setSize(std::min(wanted, std::max(total, kDeclaredWindow)));
        bool failed = false;
        while (total < wanted) {
            if (total == buffer.size())
                buffer.setSize(static_cast<DWORD>(std::min<std::uint64_t>(wanted, 2ull * total)));
            DWORD got = 0;
            if (!request->readFile(buffer.data() + total, buffer.size() - total, got)) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            total += got;
        }
        if (total < wanted) {
            if (!failed)
                SetInternetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            FillError(errorCode, errorText);
            if (total == 0 && failed)
                CKirvaRunTime::Warning(kWebCategory, L"InternetReadFile() failed: (%d)%s", errorCode, errorText);
            else
                CKirvaRunTime::Warning(kWebCategory, L"InternetReadFile read too few bytes!");
            result = 0;
            length = total;
        } else {
            length = wanted;
            if (capped) {
                result = 2;
                CKirvaRunTime::Warning(kWebCategory,
                                       L"getResource() stopped downloading because the max number of bytes was reached.");
            }
        }
    } else {
        DWORD window = std::max(buffer.capacity(), kFirstWindow);
        DWORD total = 0;
        DWORD available = 0;
        bool ok = request->queryDataAvailable(available);
        while (ok && available > 0) {
            if (buffer.capacity() < window)
                buffer.reserve(std::max(window, buffer.capacity() * 2));
            buffer.setSize(window);
            DWORD got = 0;
            if (!request->readFile(buffer.data() + total, window - total, got)) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            total += got;
            window += kWindowStep;
            if (maxSize != 0 && static_cast<long>(window) >= maxSize) {
                result = 2;
                CKirvaRunTime::Warning(kWebCategory,
                                       L"getResource() stopped downloading because the max number of bytes was reached.");
                break;
            }
            ok = request->queryDataAvailable(available);
        }
        if (ok) {
            length = total;
        } else {
            FillError(errorCode, errorText);
            CKirvaRunTime::Warning(kWebCategory, L"InternetReadFile() failed: (%d)%s", errorCode, errorText);
            result = 0;
            length = 0;
        }
    }
    end = WebTimeStamp::now();
    buffer.setSize(length);
    return result;
}

int CWebIO::getResourceBody(RequestHandle request, CDynBinBuffer& buffer, DWORD& errorCode, CStdStr& errorText)
{
    DWORD length = 0;
    WebTimeStamp start, end;
    return getResource(request, buffer, length, start, end, errorCode, errorText);
}

bool CWebIO::getContentLength(RequestHandle request, DWORD& length)
{
    CStdStr text;
    length = 0;
    if (!HeaderText(request, "Content-Length", 127, text))
        return false;
    length = static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
    return true;
}

bool CWebIO::getContentType(RequestHandle request, CStdStr& type)
{
    type.clear();
    return HeaderText(request, "Content-Type", 127, type);
}

bool CWebIO::getContentMD5(RequestHandle request, CStdStr& md5)
{
    md5.clear();
    return HeaderText(request, "Content-MD5", 127, md5);
}

bool CWebIO::getContentLocation(RequestHandle request, CStdStr& location)
{
    location.clear();
    if (!HeaderText(request, "Content-Location", 4095, location))
        return false;
    CKirvaRunTime::Trace(kWebCategory, L"Content-Location: \"%s\"", location);
    return true;
}

bool CWebIO::getLastModified(RequestHandle request, std::int64_t& time)
{
    std::string value;
    if (!request || !request->responseHeader("Last-Modified", value))
        return false;
    const time_t utc = ParseHttpDate(value);
    if (utc == -1)
        return false;
    // The stored value is the local wall-clock time counted as seconds since 1970.
    std::tm local{};
    localtime_r(&utc, &local);
    time = static_cast<std::int64_t>(timegm(&local));
    return true;
}

bool CWebIO::getServerHeader(RequestHandle request, CStdStr& server)
{
    server = L"server";
    CStdStr value;
    if (!HeaderText(request, "Server", 259, value))
        return false;
    server = value;
    return true;
}

void CWebIO::queryHeaders(RequestHandle request, bool requestSide, CStdStr& headers)
{
    headers.clear();
    if (!request)
        return;
    const std::string& raw = requestSide ? request->requestHeaders() : request->responseHeaders();
    if (!raw.empty()) {
        headers = CStdStr(kirva::AnsiToWide(HeaderBlock(raw)));
        headers += L"\r\n";
    }
}

bool CWebIO::getRedirectLocation(RequestHandle request, CStdStr& location)
{
    location.clear();
    if (!HeaderText(request, "Location", 4095, location)) {
        DWORD code;
        CStdStr text;
        FillError(code, text);
        return false;
    }
    CKirvaRunTime::Trace(kWebCategory, L"(Redirected) Location: \"%s\"", location);
    // A location that carries a second absolute address before its query is
    // reduced to that address (redirectors that wrap the real target).
    static const boost::wregex embedded(L"[^\\?]+://[^\\?]+([hH][tT][tT][pP][sS]?://.+)");
    boost::wsmatch match;
    const std::wstring text = location;
    if (boost::regex_search(text, match, embedded))
        location = match.str(1);
    return true;
}
