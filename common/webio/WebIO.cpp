// The session, the connection cache, realms, proxy detection and release.
#include "common/webio/WebIO.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/webio/InternetError.h"
#include "common/webio/ProxyBypass.h"
#include "common/webio/ProxyDetectLevel.h"
#include "common/webio/WebSession.h"

#include <curl/curl.h>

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

// Guards the cache and the registry; never held while a request is sent or a body read.
TCriticalSection& CacheLock()
{
    static TCriticalSection section(L"CWebIO connection cache");
    return section;
}
std::map<CStdStr, ConnectionInfo> g_cache;
std::map<RequestHandle, ConnectionInfo*> g_registry;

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

}  // namespace

WebSession* Session()
{
    return g_initialised ? g_session.get() : nullptr;
}

IWebCookieJar* CookieJar()
{
    return g_cookieJar;
}

void RegisterRequest(RequestHandle request, ConnectionInfo* connection)
{
    TCriticalSectionLock lock(CacheLock());
    g_registry[request] = connection;
}

void DropActiveRequest(ConnectionInfo* connection, std::unique_ptr<WebChannel> channel)
{
    TCriticalSectionLock lock(CacheLock());
    connection->activeRequests -= 1;
    if (channel)
        connection->idleChannels.push_back(std::move(channel));
}

std::unique_ptr<WebChannel> TakeChannel(ConnectionInfo* connection)
{
    {
        TCriticalSectionLock lock(CacheLock());
        if (!connection->idleChannels.empty()) {
            auto channel = std::move(connection->idleChannels.back());
            connection->idleChannels.pop_back();
            return channel;
        }
    }
    return std::make_unique<WebChannel>();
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
        KIRVA_VERIFY(g_registry.empty());
        g_cache.clear();
        g_registry.clear();
    }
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
    CStdStr key = uri.scheme() + L"://" + uri.authority();
    if (const WebRealm* realm = chooseRealm(uri)) {
        credentialsOut = {realm->user_name, realm->password};
        key += realm->real_name;
    }
    detectProxy(uri);

    int port = uri.isHttps() ? 443 : 80;
    if (!uri.port().empty())
        port = static_cast<int>(std::wcstol(uri.port().c_str(), nullptr, 10));

    TCriticalSectionLock lock(CacheLock());
    if (auto found = g_cache.find(key); found != g_cache.end()) {
        found->second.lastUsed = GetTickCount();
        found->second.activeRequests += 1;
        return &found->second;
    }
    if (g_cache.size() == kCachedConnections) {
        auto oldest = g_cache.end();
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
            if (it->second.activeRequests == 0 && (oldest == g_cache.end() || it->second.lastUsed < oldest->second.lastUsed))
                oldest = it;
        if (oldest != g_cache.end())
            g_cache.erase(oldest);
    }
    CKirvaRunTime::Trace(kWebCategory, L"open connection to port %d", port);
    ConnectionInfo info;
    info.host = uri.host();
    info.port = port;
    info.user = credentialsOut.user;
    info.password = credentialsOut.password;
    info.lastUsed = GetTickCount();
    info.activeRequests = 1;
    auto [it, inserted] = g_cache.emplace(key, std::move(info));
    if (!inserted) {
        CKirvaRunTime::Error(L"Failed to insert connection into connection cache.\nEither memory is gone or connection "
                             L"already exists in map.\nConnection handle = %u\nIterator is %s",
                             0u, it == g_cache.end() ? L"passed the end" : L"valid");
    }
    return &it->second;
}

bool CWebIO::releaseRequestHandle(RequestHandle request, DWORD& errorCode, CStdStr& errorText)
{
    ConnectionInfo* connection = nullptr;
    {
        TCriticalSectionLock lock(CacheLock());
        auto found = g_registry.find(request);
        if (found == g_registry.end()) {
            SetInternetLastError(ERROR_INVALID_HANDLE);
            getErrorText(errorCode, errorText);
            return false;
        }
        connection = found->second;
        g_registry.erase(found);
    }
    // Ending the transfer may close a socket; that happens outside the lock.
    std::unique_ptr<WebChannel> channel = request->finish();
    delete request;
    DropActiveRequest(connection, std::move(channel));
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
