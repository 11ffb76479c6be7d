// The session, the connection cache, realms, proxy detection and release.
#include "common/webio/WebIO.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/webio/InternetError.h"
#include "common/webio/ProxyBypass.h"
#include "common/webio/ProxyDetectLevel.h"
#include "common/webio/WebCookieJar.h"
#include "common/webio/WebSession.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>

namespace kirva::webio {

namespace {

constexpr DWORD kWebCategory = 0x2000;
constexpr std::size_t kCachedConnections = 16;

std::unique_ptr<WebSession> g_session;
bool g_initialised = false;
std::unique_ptr<CWebIO> g_instance;
IWebCookieJar* g_cookieJar = nullptr;
CWebIO::DetectLevelReader g_detectLevelReader = ReadProxyDetectLevel;
std::string g_pacLibraryName = kPacLibraryName;

// Guards the shape of the cache: new entries, eviction, shutdown, listing.
// A request on a connection its thread has used before never takes it.
TCriticalSection& CacheLock()
{
    static TCriticalSection section(L"CWebIO_Containers");
    return section;
}
std::map<CStdStr, std::shared_ptr<ConnectionInfo>> g_cache;

// The entries this thread has been handed, by key. An entry found here is
// used without the lock unless it has been retired meanwhile.
thread_local std::map<CStdStr, std::shared_ptr<ConnectionInfo>> t_known;
constexpr std::size_t kKnownPerThread = 2 * kCachedConnections;

void Remember(const CStdStr& key, const std::shared_ptr<ConnectionInfo>& connection)
{
    if (t_known.size() >= kKnownPerThread)
        std::erase_if(t_known, [](const auto& entry) { return entry.second->retired.load(); });
    if (t_known.size() >= kKnownPerThread)
        t_known.clear();
    t_known[key] = connection;
}

// Counts one more request on the entry unless it is being retired. The
// counter is raised before the flag is read, and Retire sets the flag
// before it reads the counter, so at least one of the two sees the other.
bool Acquire(ConnectionInfo& connection)
{
    connection.activeRequests.fetch_add(1);
    if (connection.retired.load()) {
        connection.activeRequests.fetch_sub(1);
        return false;
    }
    // Written only when the tick moved on, so that requests in the same
    // millisecond leave the line shared between processors.
    const DWORD now = GetTickCount();
    if (connection.lastUsed.load(std::memory_order_relaxed) != now)
        connection.lastUsed.store(now, std::memory_order_relaxed);
    return true;
}

void CloseIdleChannels(ConnectionInfo& connection)
{
    for (auto& slot : connection.idleChannels)
        delete slot.channel.exchange(nullptr);
}

// Takes an idle entry out of use (under the cache lock); false when a request got in first.
bool Retire(ConnectionInfo& connection)
{
    connection.retired.store(true);
    if (connection.activeRequests.load() != 0) {
        connection.retired.store(false);
        return false;
    }
    CloseIdleChannels(connection);
    return true;
}


// The lower-case authority of a site root such as "http://www.x.com/".
CStdStr AuthorityOf(const CStdStr& siteRoot)
{
    auto start = siteRoot.find(L"//");
    if (start == std::wstring::npos)
        return {};
    start += 2;
    CStdStr authority = siteRoot.substr(start, siteRoot.find(L'/', start) - start);
    return authority.MakeLower();
}

// "scheme://host:port" with an IPv6 address in brackets.
std::string OriginOf(const CHttpUri& uri, const CStdStr& host, int port)
{
    std::string h = kirva::WideToUtf8(host);
    if (h.find(':') != std::string::npos && h.front() != '[')
        h = "[" + h + "]";
    return kirva::WideToUtf8(uri.scheme()) + "://" + h + ":" + std::to_string(port);
}

bool IsAddressLiteral(const std::string& host)
{
    const std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    unsigned char address[16];
    return ::inet_pton(AF_INET, bare.c_str(), address) == 1 || ::inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

}  // namespace

const wchar_t* UserAgentFormat(int agent)
{
    switch (agent) {
    case 0: return L"KIRVA scan engine/7.0 (%s)";
    case 4: return L"Mozilla/4.0 (compatible; MSIE 4.0; %s)";
    case 5: return L"Mozilla/4.0 (%s; I)";
    case 6: return L"Mozilla/4.0 (compatible; MSIE 5.0; %s)";
    case 7: return L"Mozilla/4.0 (compatible; MSIE 6.0; %s)";
    default: return L"";
    }
}

WebSession* Session()
{
    return g_initialised ? g_session.get() : nullptr;
}

IWebCookieJar* CookieJar()
{
    return g_cookieJar ? g_cookieJar : &CWebCookieJar::instance();
}

namespace {

// Each thread looks for idle channels from a slot of its own on, so that it
// mostly gets back the channel it used last (and the memory its own thread
// allocated for it).
std::atomic<std::size_t> g_threadSlots{0};
std::size_t FirstSlot()
{
    thread_local const std::size_t first = g_threadSlots++ % ConnectionInfo::kIdleChannels;
    return first;
}

}  // namespace

std::unique_ptr<WebChannel> TakeChannel(ConnectionInfo& connection)
{
    const std::size_t first = FirstSlot();
    for (std::size_t i = 0; i < ConnectionInfo::kIdleChannels; ++i) {
        auto& slot = connection.idleChannels[(first + i) % ConnectionInfo::kIdleChannels].channel;
        if (slot.load(std::memory_order_relaxed))
            if (WebChannel* channel = slot.exchange(nullptr))
                return std::unique_ptr<WebChannel>(channel);
    }
    return std::make_unique<WebChannel>(Session() ? Session()->names : nullptr);
}

void ReleaseConnection(ConnectionInfo& connection, std::unique_ptr<WebChannel> channel)
{
    // The channel goes back before the count falls: an evicting thread that
    // sees no request then finds every channel in its slot. A channel for
    // which no slot is free, or of a retired entry, is closed.
    if (channel && !connection.retired.load()) {
        const std::size_t first = FirstSlot();
        for (std::size_t i = 0; i < ConnectionInfo::kIdleChannels; ++i) {
            auto& slot = connection.idleChannels[(first + i) % ConnectionInfo::kIdleChannels].channel;
            WebChannel* empty = nullptr;
            if (!slot.load(std::memory_order_relaxed) && slot.compare_exchange_strong(empty, channel.get())) {
                channel.release();
                break;
            }
        }
    }
    channel.reset();
    connection.activeRequests.fetch_sub(1);
}

}  // namespace kirva::webio

using namespace kirva::webio;

WebTimeStamp WebTimeStamp::now()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return {ms / 1000, static_cast<std::uint16_t>(ms % 1000)};
}

CWebIO::CWebIO() : m_pAutoProxy(std::make_unique<CAutoProxy>(g_pacLibraryName)) {}

CWebIO* CWebIO::getInstance()
{
    if (!g_instance)
        g_instance.reset(new CWebIO());
    return g_instance.get();
}

bool CWebIO::isInitialised()
{
    return g_initialised;
}

bool CWebIO::init(const CWebIOSettings& settings, DWORD connectTimeout, DWORD sendTimeout, DWORD receiveTimeout,
                  DWORD connectRetries)
{
    if (g_initialised)
        return true;
    CWebIO* self = getInstance();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        SetInternetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        DWORD code;
        CStdStr text;
        getErrorText(code, text);
        CKirvaRunTime::Error(L"Failed to initialize Wininet.dll:\n(%d)%s", code, text);
        return false;
    }
    auto session = std::make_unique<WebSession>();
    session->settings = settings;
    session->userAgent = kirva::fmt::Wide(UserAgentFormat(settings.agent), CKirvaRunTime::GetOSVersionString());
    if (!session->userAgent.empty())
        session->userAgentHeader = "User-Agent: " + kirva::WideToUtf8(session->userAgent);
    session->proxyUser = kirva::WideToUtf8(settings.proxy_username);
    session->proxyPassword = kirva::WideToUtf8(settings.proxy_password);
    session->connectTimeout = std::chrono::milliseconds(connectTimeout);
    session->sendTimeout = std::chrono::milliseconds(sendTimeout);
    session->receiveTimeout = std::chrono::milliseconds(receiveTimeout);
    session->connectRetries = static_cast<int>(connectRetries);
    session->setProxy(settings.proxy_address, settings.proxy_exceptions);
    session->siteAuthority = AuthorityOf(settings.site_root);
    g_session = std::move(session);
    self->m_pSettings = &g_session->settings;
    g_initialised = true;
    return true;
}

void CWebIO::closeAllConnections()
{
    {
        TCriticalSectionLock lock(CacheLock());
        LONG active = 0;
        for (auto& [key, connection] : g_cache) {
            active += connection->activeRequests.load();
            // A request still open keeps its entry alive; its channel is closed when it is released.
            connection->retired.store(true);
            CloseIdleChannels(*connection);
        }
        KIRVA_VERIFY(active == 0);
        g_cache.clear();
    }
    t_known.clear();
    if (g_initialised)
        curl_global_cleanup();
    g_session.reset();
    g_initialised = false;
    g_instance.reset();
}

void CWebIO::setCookieJar(IWebCookieJar* jar)
{
    g_cookieJar = jar;
}

void CWebIO::setProxyDetectLevelReader(DetectLevelReader reader)
{
    g_detectLevelReader = std::move(reader);
}

void CWebIO::setPacLibraryName(const std::string& name)
{
    g_pacLibraryName = name;
}

ConnectionInfo::~ConnectionInfo()
{
    CloseIdleChannels(*this);
}

long CWebIO::nameLookups()
{
    return g_session ? g_session->names->lookups() : 0;
}

std::vector<CStdStr> CWebIO::connectionKeys()
{
    TCriticalSectionLock lock(CacheLock());
    std::vector<CStdStr> keys;
    for (const auto& entry : g_cache)
        keys.push_back(entry.first);
    return keys;
}

void CWebIO::getErrorText(DWORD& errorCode, CStdStr& errorText)
{
    errorCode = GetInternetLastError();
    if (errorCode == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD extended = 0;
        CStdStr response;
        if (GetInternetLastResponseInfo(extended, response)) {
            errorCode = extended;
            errorText = response;
        } else {
            errorText = L"Failed to get extended error info.";
            CKirvaRunTime::Warning(kWebCategory, L"general internet error: %s", errorText);
        }
        return;
    }
    errorText = InternetErrorText(errorCode);
}

bool CWebIO::isSiteHost(const CHttpUri& uri) const
{
    CStdStr authority = uri.authority();
    if (!g_session->siteAuthority.empty() && authority.MakeLower() == g_session->siteAuthority)
        return true;
    for (const auto& server : m_pSettings->server_names2)
        if (uriUtils::uriMatches(uri, server.pattern, static_cast<int>(server.type), server.flags, {}))
            return true;
    return false;
}

const WebRealm* CWebIO::chooseRealm(const CHttpUri& uri) const
{
    if (m_pSettings->realms.empty())
        return nullptr;
    const CStdStr place = uri.authority() + uri.path();
    const WebRealm* root = nullptr;
    for (const auto& realm : m_pSettings->realms) {
        if (place.compare(0, realm.real_name.size(), realm.real_name) == 0)
            return &realm;
        if (!root && realm.real_name == L"ROOT")
            root = &realm;
    }
    // The site-wide credentials never go to servers outside the site.
    return root && isSiteHost(uri) ? root : nullptr;
}

namespace {

// A proxy script answers a list ("PROXY a:80; PROXY b:80; DIRECT"): the first
// entry serves, and "DIRECT" means no proxy.
CStdStr FirstScriptProxy(const CStdStr& answer)
{
    CStdStr first = answer.substr(0, answer.find(L';'));
    first.Trim();
    if (kirva::EqualsNoCase(first.substr(0, 6), L"PROXY ")) {
        first = first.substr(6);
        first.Trim();
    }
    return kirva::EqualsNoCase(first, L"DIRECT") ? CStdStr() : first;
}

}  // namespace

void CWebIO::detectProxy(const CHttpUri& uri)
{
    if (m_nProxyDetectLevel == -1) {
        std::optional<int> level = g_detectLevelReader ? g_detectLevelReader() : ReadProxyDetectLevel();
        if (level)
            m_nProxyDetectLevel = *level;
    }
    if (m_nProxyDetectLevel <= 0 || !m_pSettings->proxy_address.empty() || !m_bAutoDetectPending)
        return;
    if (m_nProxyDetectLevel == 1)
        m_bAutoDetectPending = false;
    CStdStr proxy, bypass;
    if (!m_pAutoProxy->resolve(uri.absolute(), proxy, bypass))
        return;
    if (m_pAutoProxy->state() == PacScriptProxy)
        proxy = FirstScriptProxy(proxy);
    if (m_pAutoProxy->state() == PacStaticProxy) {
        KIRVA_VERIFY(!proxy.empty());
        CKirvaRunTime::Warning(kWebCategory,
                               L"The scan is not configured for needed proxy information. Adjusting on the fly.");
    }
    CKirvaRunTime::Trace(kWebCategory, L"The following proxy information is being set:\nPROXY:%s\tEXCLUDES:%s", proxy,
                         bypass);
    g_session->setProxy(proxy, bypass);
}

ConnectionInfo* CWebIO::getConnection(const CHttpUri& uri, WebCredentials& credentialsOut)
{
    credentialsOut = {};
    CStdStr key;
    key.reserve(uri.scheme().size() + 3 + uri.authority().size());
    key += uri.scheme();
    key += L"://";
    key += uri.authority();
    if (const WebRealm* realm = chooseRealm(uri)) {
        credentialsOut = {realm->user_name, realm->password};
        key += realm->real_name;
    }
    detectProxy(uri);

    int port = uri.isHttps() ? 443 : 80;
    if (!uri.port().empty())
        port = static_cast<int>(std::wcstol(uri.port().c_str(), nullptr, 10));

    if (auto known = t_known.find(key); known != t_known.end()) {
        if (Acquire(*known->second))
            return known->second.get();
        t_known.erase(known);
    }

    TCriticalSectionLock lock(CacheLock());
    if (auto found = g_cache.find(key); found != g_cache.end()) {
        // Entries in the cache are retired only under this lock: this cannot fail.
        Acquire(*found->second);
        Remember(key, found->second);
        return found->second.get();
    }
    if (g_cache.size() == kCachedConnections) {
        for (;;) {
            auto oldest = g_cache.end();
            for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
                if (it->second->activeRequests.load() == 0 &&
                    (oldest == g_cache.end() || it->second->lastUsed < oldest->second->lastUsed))
                    oldest = it;
            if (oldest == g_cache.end())
                break;
            if (Retire(*oldest->second)) {
                g_cache.erase(oldest);
                break;
            }
        }
    }
    CKirvaRunTime::Trace(kWebCategory, L"open connection to port %d", port);
    auto info = std::make_shared<ConnectionInfo>();
    info->host = uri.host();
    info->hostName = kirva::WideToUtf8(info->host);
    info->hostIsAddress = IsAddressLiteral(info->hostName);
    info->port = port;
    info->origin = OriginOf(uri, info->host, port);
    info->user = credentialsOut.user;
    info->password = credentialsOut.password;
    info->lastUsed = GetTickCount();
    info->activeRequests = 1;
    auto [it, inserted] = g_cache.emplace(key, std::move(info));
    if (!inserted) {
        CKirvaRunTime::Error(L"Failed to insert connection into connection cache.\nEither memory is gone or connection "
                             L"already exists in map.\nConnection handle = %u\nIterator is %s",
                             0u, it == g_cache.end() ? L"passed the end" : L"valid");
    }
    Remember(key, it->second);
    return it->second.get();
}

bool CWebIO::releaseRequestHandle(RequestHandle request, DWORD& errorCode, CStdStr& errorText)
{
    if (!request) {
        SetInternetLastError(ERROR_INVALID_HANDLE);
        getErrorText(errorCode, errorText);
        return false;
    }
    const std::shared_ptr<ConnectionInfo> connection = request->connection();
    std::unique_ptr<WebChannel> channel = request->finish();
    delete request;
    ReleaseConnection(*connection, std::move(channel));
    return true;
}

RequestHandleHolder::~RequestHandleHolder()
{
    reset(nullptr);
}

void RequestHandleHolder::reset(RequestHandle request)
{
    if (m_request) {
        DWORD code = 0;
        CStdStr text;
        if (!CWebIO::releaseRequestHandle(m_request, code, text))
            CKirvaRunTime::Error(L"releaseRequestHandle() failed with error %d\n%s", code, text);
    }
    m_request = request;
}
