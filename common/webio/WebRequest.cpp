#include "common/webio/WebRequest.h"

#include "common/util/TextUtils.h"
#include "common/webio/CurlErrors.h"
#include "common/webio/InternetError.h"
#include "common/webio/NameCache.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Accepts certificates whose only fault is an issuer we do not know; the
// dates and (in libcurl) the host name are still checked.
int AcceptUnknownIssuer(int ok, X509_STORE_CTX* store)
{
    if (ok)
        return 1;
    switch (X509_STORE_CTX_get_error(store)) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    default:
        return 0;
    }
}

CURLcode RelaxIssuerCheck(CURL*, void* sslContext, void*)
{
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER, AcceptUnknownIssuer);
    return CURLE_OK;
}

}  // namespace

std::chrono::milliseconds CWebRequest::TransferCeiling(const WebRequestSpec& spec)
{
    return spec.connectTimeout + kCeilingReceiveTimeouts * spec.receiveTimeout;
}

WebChannel::WebChannel(std::shared_ptr<CNameCache> names)
    : m_names(std::move(names)), m_easy(curl_easy_init()), m_multi(curl_multi_init())
{
    if (!m_easy || !m_multi) {
        curl_multi_cleanup(m_multi);
        curl_easy_cleanup(m_easy);
        throw std::bad_alloc();
    }
    if (m_names)
        m_names->attach(m_easy);
}

WebChannel::~WebChannel()
{
    curl_multi_cleanup(m_multi);
    curl_easy_cleanup(m_easy);
}

CWebRequest::CWebRequest(std::shared_ptr<ConnectionInfo> connection, std::unique_ptr<WebChannel> channel)
    : m_connection(std::move(connection)), m_channel(std::move(channel)), m_staging(m_channel->staging())
{
    m_staging.setSize(0);
    // One allocation for the usual response head instead of several as it grows.
    m_responseHeaders.reserve(1024);
}

CWebRequest::~CWebRequest()
{
    finish();
}

void CWebRequest::drain()
{
    m_receiveTimeout = std::min(m_receiveTimeout, std::chrono::milliseconds(1000));
    char sink[16384];
    std::size_t drained = 0;
    while (!m_done && drained < kDrainBudget) {
        DWORD got = 0;
        if (!readFile(sink, sizeof sink, got) || got == 0)
            break;
        drained += got;
    }
}

std::unique_ptr<WebChannel> CWebRequest::finish()
{
    if (m_channel && m_attached && !m_done && m_bodyStarted)
        drain();
    if (m_channel && m_attached) {
        curl_multi_remove_handle(m_channel->multi(), m_channel->easy());
        m_attached = false;
    }
    if (m_channel && m_channel->request() == this)
        m_channel->setRequest(nullptr);
    return std::move(m_channel);
}

namespace {

// Gives the handle a changed value: true (and the value kept) when it differs from the kept one.
template <class T, class U>
bool Changed(bool first, T& kept, const U& value)
{
    if (!first && kept == value)
        return false;
    kept = value;
    return true;
}

// A login (the realm's or the proxy's) given to the handle again only when it changed.
void ApplyLogin(CURL* easy, bool first, WebChannel::Applied::Login& kept, bool on, const std::string& user,
                const std::string& password, CURLoption userOption, CURLoption passwordOption,
                CURLoption methodsOption)
{
    if (!first && kept.on == on && kept.user == user && kept.password == password)
        return;
    kept.on = on;
    kept.user = user;
    kept.password = password;
    curl_easy_setopt(easy, userOption, on ? user.c_str() : nullptr);
    curl_easy_setopt(easy, passwordOption, on ? password.c_str() : nullptr);
    curl_easy_setopt(easy, methodsOption, static_cast<long>(on ? CURLAUTH_BASIC | CURLAUTH_DIGEST : CURLAUTH_BASIC));
}

// The list libcurl reads from lines kept elsewhere (its nodes point into them).
void LinkNodes(std::vector<std::string>& lines, std::vector<curl_slist>& nodes)
{
    nodes.assign(lines.size(), curl_slist{});
    for (std::size_t i = 0; i < lines.size(); ++i)
        nodes[i] = {lines[i].data(), i + 1 < lines.size() ? &nodes[i + 1] : nullptr};
}

}  // namespace

void CWebRequest::configure(const WebRequestSpec& spec)
{
    CURL* easy = m_channel->easy();
    WebChannel::Applied& applied = m_channel->applied();
    const bool first = m_channel->firstUse();
    if (first) {
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
        // The debug stream is the only place libcurl shows the request headers it sent.
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, OnResolverStart);
        // The callbacks reach the request under way through the channel.
        WebChannel* channel = m_channel.get();
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, channel->errorBuffer());
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, channel);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, channel);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, channel);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, channel);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, channel);
    }
    m_channel->setRequest(this);
    m_channel->errorBuffer()[0] = '\0';
    // The debug stream costs each request (libcurl formats every note it
    // makes for it). On a direct plain-HTTP connection it is open only from
    // the request's going out to the response's first line, which holds the
    // request headers; a tunnel or TLS sends its own lines first.
    m_debugWindow = spec.proxy.empty() && spec.url.rfind("http://", 0) == 0;
    curl_easy_setopt(easy, CURLOPT_VERBOSE, m_debugWindow ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
    // The options the requests of a session share are set again only when they changed.
    if (Changed(first, applied.connectTimeoutMs, static_cast<long>(spec.connectTimeout.count())))
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, applied.connectTimeoutMs);
    // A body that trickles or never ends would hold the caller for good: a
    // transfer slower than the low speed for a whole receive time-out, or
    // longer than the ceiling, ends as a time-out.
    const auto receiveSeconds = std::chrono::ceil<std::chrono::seconds>(spec.receiveTimeout);
    if (Changed(first, applied.lowSpeedTime, static_cast<long>(std::max<long long>(receiveSeconds.count(), 1)))) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, applied.lowSpeedTime);
    }
    if (Changed(first, applied.timeoutMs, static_cast<long>(TransferCeiling(spec).count())))
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, applied.timeoutMs);
    if (Changed(first, applied.relaxIssuer, spec.ignoreUnknownIssuer))
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, spec.ignoreUnknownIssuer ? RelaxIssuerCheck : nullptr);

    // HTTPGET also clears NOBODY and the POST of an earlier request.
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    if (spec.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (spec.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, spec.body.c_str());
    } else if (spec.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
    }

    // The lines are copied into the channel's, whose texts keep their room from request to request.
    std::vector<std::string>& lines = m_channel->headerLines();
    const bool emptyPost = spec.method == "POST" && spec.body.empty();
    lines.resize(spec.headers.size() + (emptyPost ? 2 : 1));
    std::size_t line = 0;
    for (const std::string& header : spec.headers)
        lines[line++].assign(header);
    // libcurl's own defaults would add lines the request must not carry.
    lines[line++].assign("Expect:");
    if (emptyPost)
        lines[line++].assign("Content-Type:");
    LinkNodes(lines, m_channel->headerNodes());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_channel->headerNodes().data());

    // libcurl takes the list into its name cache as the next transfer starts,
    // where the entries stay: an unchanged list is not given again.
    if (!applied.resolveSet || applied.resolveLines != spec.resolve) {
        applied.resolveSet = true;
        applied.resolveLines = spec.resolve;
        LinkNodes(applied.resolveLines, applied.resolveNodes);
        curl_easy_setopt(easy, CURLOPT_RESOLVE, applied.resolveNodes.empty() ? nullptr : applied.resolveNodes.data());
    }
    m_lookups = spec.lookups;
    m_hostIsAddress = spec.hostIsAddress;

    ApplyLogin(easy, first, applied.realm, !spec.user.empty(), spec.user, spec.password, CURLOPT_USERNAME,
               CURLOPT_PASSWORD, CURLOPT_HTTPAUTH);
    const bool proxy = !spec.proxy.empty();
    if (Changed(first, applied.proxy, spec.proxy)) {
        // An empty proxy also keeps the environment's proxy variables out.
        curl_easy_setopt(easy, CURLOPT_PROXY, spec.proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, proxy ? 1L : 0L);
    }
    ApplyLogin(easy, first, applied.proxyLogin, proxy && !spec.proxyUser.empty(), spec.proxyUser,
               spec.proxyPassword, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD, CURLOPT_PROXYAUTH);
}

bool CWebRequest::send(const WebRequestSpec& spec)
{
    configure(spec);
    m_connectTimeout = spec.connectTimeout;
    m_receiveTimeout = spec.receiveTimeout;
    m_attemptsLeft = std::max(1, spec.connectAttempts) - 1;
    if (curl_multi_add_handle(m_channel->multi(), m_channel->easy()) != CURLM_OK) {
        fail(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    m_attached = true;
    pump([this] { return m_bodyStarted; });
    // A failure after the body began is the reader's to report, as it would be had the body waited.
    if (m_done && m_result != CURLE_OK && !m_bodyStarted) {
        failTransfer();
        return false;
    }
    return true;
}

void CWebRequest::failTransfer()
{
    long verify = 0;
    curl_easy_getinfo(m_channel->easy(), CURLINFO_SSL_VERIFYRESULT, &verify);
    fail(kirva::webio::InternetErrorFromCurl(static_cast<CURLcode>(m_result), verify, m_channel->errorBuffer()));
}

bool CWebRequest::nameNotResolved() const
{
    return m_done && m_result == CURLE_COULDNT_RESOLVE_HOST;
}

void CWebRequest::fail(DWORD code)
{
    m_lastError = code;
    kirva::webio::SetInternetLastError(code);
}

DWORD CWebRequest::status() const
{
    // "HTTP/1.1 200 OK"
    if (m_responseHeaders.rfind("HTTP/", 0) != 0)
        return 0;
    auto space = m_responseHeaders.find(' ');
    if (space == std::string::npos)
        return 0;
    return static_cast<DWORD>(std::strtoul(m_responseHeaders.c_str() + space + 1, nullptr, 10));
}

bool CWebRequest::responseHeader(std::string_view name, std::string& value) const
{
    std::size_t at = m_responseHeaders.find("\r\n");
    while (at != std::string::npos && at + 2 < m_responseHeaders.size()) {
        at += 2;
        std::size_t end = m_responseHeaders.find("\r\n", at);
        std::string_view line(m_responseHeaders.data() + at, (end == std::string::npos ? m_responseHeaders.size() : end) - at);
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) {
            std::string_view v = line.substr(name.size() + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.remove_suffix(1);
            value.assign(v);
            return true;
        }
        at = end;
    }
    return false;
}

std::size_t CWebRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* me = static_cast<WebChannel*>(self)->request();
    const std::size_t n = size * count;
    // Each response (a 401 before the authenticated one, a 1xx) starts a new block.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        me->m_responseHeaders.clear();
        // Sent in full: another request of the transfer (an authentication) opens the window again.
        if (me->m_debugWindow)
            curl_easy_setopt(me->m_channel->easy(), CURLOPT_VERBOSE, 0L);
    }
    me->m_responseHeaders.append(data, n);
    ++me->m_activity;
    return n;
}

std::size_t CWebRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* me = static_cast<WebChannel*>(self)->request();
    std::size_t n = size * count;
    me->m_bodyStarted = true;
    // With no room to fill, pieces are kept up to the staging budget (one
    // piece for a reader that asked what is available); beyond it the
    // transfer is held and the piece comes again later. What comes with the
    // headers is thus kept without pausing.
    const std::size_t unread = me->m_staging.size() - me->m_stagingRead;
    if (me->m_room == 0 && unread >= (me->m_reading ? 1 : kStagingBudget)) {
        me->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    ++me->m_activity;
    const std::size_t direct = std::min(n, me->m_room);
    if (direct > 0) {
        std::memcpy(me->m_target, data, direct);
        me->m_target += direct;
        me->m_room -= direct;
    }
    if (direct < n) {
        me->dropReadStaging();
        if (me->m_staging.size() == 0) {
            // Room for the whole declared body (up to the budget and this
            // piece): a body that comes with the headers is then handed over
            // as it is, without growing on the way.
            curl_off_t declared = -1;
            curl_easy_getinfo(me->m_channel->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
            const std::size_t expected = std::min<std::size_t>(declared > 0 ? declared : 0, kStagingBudget);
            me->m_staging.reserve(static_cast<DWORD>(std::max(expected, n - direct)));
        }
        me->m_staging.append(data + direct, static_cast<DWORD>(n - direct));
    }
    return n;
}

void CWebRequest::dropReadStaging()
{
    if (m_stagingRead == 0)
        return;
    const std::size_t rest = m_staging.size() - m_stagingRead;
    if (rest > 0)
        std::memmove(m_staging.data(), m_staging.data() + m_stagingRead, rest);
    m_staging.setSize(static_cast<DWORD>(rest));
    m_stagingRead = 0;
}

int CWebRequest::OnDebug(CURL*, int type, char* data, std::size_t size, void* self)
{
    auto* me = static_cast<WebChannel*>(self)->request();
    if (!me)
        return 0;  // a connection closed while no request holds the channel
    if (type == CURLINFO_HEADER_OUT)
        me->m_requestHeaders.assign(data, size);
    if (type == CURLINFO_DATA_OUT || type == CURLINFO_SSL_DATA_OUT)
        ++me->m_activity;
    return 0;
}

int CWebRequest::OnConnected(void* self, char*, char*, int, int)
{
    auto* me = static_cast<WebChannel*>(self)->request();
    me->m_connected = true;
    if (me->m_debugWindow)
        curl_easy_setopt(me->m_channel->easy(), CURLOPT_VERBOSE, 1L);
    ++me->m_activity;
    return CURL_PREREQFUNC_OK;
}

// Called before a host is looked up (listed and cached names come from the
// cache and never get here; an address is converted without a look-up, and
// comes here once too); non-zero ends the transfer as not resolved.
int CWebRequest::OnResolverStart(void*, void*, void* self)
{
    auto* me = static_cast<WebChannel*>(self)->request();
    if (CNameCache* names = me->m_channel->names(); names && !me->m_hostIsAddress)
        names->countLookup();
    return me->m_lookups ? 0 : 1;
}

void CWebRequest::collectFinished()
{
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_channel->multi(), &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // A refused connection is tried again, as often as the session allows.
        if (msg->data.result == CURLE_COULDNT_CONNECT && m_attemptsLeft > 0 && !m_connected) {
            --m_attemptsLeft;
            curl_multi_remove_handle(m_channel->multi(), m_channel->easy());
            curl_multi_add_handle(m_channel->multi(), m_channel->easy());
            continue;
        }
        m_done = true;
        m_result = msg->data.result;
    }
}

template <class Done>
void CWebRequest::pump(Done satisfied)
{
    m_lastActivity = Clock::now();
    unsigned seen = m_activity;
    while (!m_done && !satisfied()) {
        if (m_paused) {
            m_paused = false;
            curl_easy_pause(m_channel->easy(), CURLPAUSE_CONT);
            continue;
        }
        int running = 0;
        curl_multi_perform(m_channel->multi(), &running);
        collectFinished();
        if (m_done || satisfied())
            break;
        // Silence longer than the time-out ends the transfer, as a receive time-out does.
        const auto limit = m_connected ? m_receiveTimeout : m_connectTimeout + m_receiveTimeout;
        const auto now = Clock::now();
        if (m_activity != seen) {
            seen = m_activity;
            m_lastActivity = now;
        }
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastActivity);
        if (quiet >= limit) {
            m_done = true;
            m_result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        const auto wait = std::min<long long>((limit - quiet).count(), 1000);
        if (!m_paused)
            curl_multi_poll(m_channel->multi(), nullptr, 0, static_cast<int>(std::max<long long>(wait, 1)), nullptr);
    }
}

bool CWebRequest::queryDataAvailable(DWORD& bytes)
{
    if (m_stagingRead == m_staging.size() && !m_done) {
        // Take one piece into the staging area.
        m_reading = true;
        m_room = 0;
        m_target = nullptr;
        pump([this] { return m_stagingRead < m_staging.size(); });
        m_reading = false;
    }
    bytes = static_cast<DWORD>(m_staging.size() - m_stagingRead);
    if (bytes == 0 && m_done && m_result != CURLE_OK) {
        failTransfer();
        return false;
    }
    return true;
}

bool CWebRequest::takeStaged(CDynBinBuffer& buffer)
{
    if (m_stagingRead != 0 || m_staging.size() == 0)
        return false;
    buffer.swapBytes(m_staging);
    m_staging.setSize(0);
    return true;
}

bool CWebRequest::readFile(void* destination, DWORD want, DWORD& got)
{
    char* out = static_cast<char*>(destination);
    const std::size_t fromStaging = std::min<std::size_t>(want, m_staging.size() - m_stagingRead);
    if (fromStaging > 0)
        std::memcpy(out, m_staging.data() + m_stagingRead, fromStaging);
    m_stagingRead += fromStaging;
    got = static_cast<DWORD>(fromStaging);
    if (got < want && !m_done) {
        m_reading = true;
        m_target = out + got;
        m_room = want - got;
        pump([this] { return m_room == 0; });
        got = static_cast<DWORD>(m_target - out);
        m_reading = false;
        m_target = nullptr;
        m_room = 0;
    }
    if (got == 0 && m_done && m_result != CURLE_OK) {
        failTransfer();
        return false;
    }
    return true;
}
