// CWebIO: the single HTTP/HTTPS client of a process. It opens the session
// from the scan settings, keeps a cache of server connections shared by all
// threads (per server, port and realm), applies realm and proxy credentials,
// detects a proxy while the scan runs, sends requests and reads responses.
// WinInet's calls are carried out by libcurl; the WinInet error numbers and
// texts stay what the rest of the system reports.
#pragma once

#include "common/webio/AutoProxy.h"
#include "common/webio/WebIOSettings.h"
#include "common/webio/WebRequest.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CUri;
class CHttpUri;
class CDynBinBuffer;

// A calendar time with milliseconds, the form the callers store.
struct WebTimeStamp
{
    std::int64_t time = 0;
    std::uint16_t millitm = 0;
    static WebTimeStamp now();
};

// A cached server connection: the transfer channels it keeps open, and its use.
// Requests take and give back channels and counts without a lock (see WebIO.cpp).
struct ConnectionInfo : std::enable_shared_from_this<ConnectionInfo>
{
    static constexpr std::size_t kIdleChannels = 32;
    // One cache line per slot: threads that take and give back channels at
    // once do not make each other's slots bounce between processors.
    struct alignas(64) IdleSlot
    {
        std::atomic<WebChannel*> channel{nullptr};
    };

    ConnectionInfo() = default;
    ~ConnectionInfo();
    ConnectionInfo(const ConnectionInfo&) = delete;
    ConnectionInfo& operator=(const ConnectionInfo&) = delete;

    CStdStr host;
    std::string hostName;  // the host as it is looked up
    bool hostIsAddress = false;
    int port = 80;
    std::string origin;  // "scheme://host:port", the start of every request's URL
    CStdStr user;      // realm credentials the connection was opened with
    CStdStr password;
    std::atomic<DWORD> lastUsed{0};
    std::atomic<LONG> activeRequests{0};
    // Set once the entry has left the cache (evicted or shut down).
    std::atomic<bool> retired{false};
    // Idle channels; a slot is taken or filled by an atomic exchange, so each channel has one owner.
    std::array<IdleSlot, kIdleChannels> idleChannels{};
};

struct WebCredentials
{
    CStdStr user;
    CStdStr password;
};

// Where the cookie manager plugs in: it builds the Cookie header from the
// URI's request set and turns the response's Set-Cookie lines into the URI's
// response and outbound sets. Used only while session handling is on.
class IWebCookieJar
{
public:
    virtual ~IWebCookieJar() = default;
    virtual CStdStr cookieHeader(const CHttpUri& uri) = 0;
    virtual void applyResponseCookies(CHttpUri& uri, const CStdStr& responseHeaders) = 0;
    // The set's description with every cookie value withheld (it goes into log records).
    virtual CStdStr describeSetForLog(std::uint32_t setId) = 0;
};

using RequestHandle = CWebRequest*;

class CWebIO
{
public:
    static CWebIO* getInstance();

    // Opens the session; true at once when already open (the settings in force stay).
    static bool init(const CWebIOSettings& settings, DWORD connectTimeout, DWORD sendTimeout, DWORD receiveTimeout,
                     DWORD connectRetries);
    static bool isInitialised();
    // Closes every connection and the session and discards the object.
    static void closeAllConnections();

    // The cache entry for the URI's server, port and realm (null when none), with the realm's credentials.
    ConnectionInfo* getConnection(const CHttpUri& uri, WebCredentials& credentialsOut);
    static bool releaseRequestHandle(RequestHandle request, DWORD& errorCode, CStdStr& errorText);
    // The calling thread's last web error and its text; call right after the failing call.
    static void getErrorText(DWORD& errorCode, CStdStr& errorText);

    RequestHandle requestResource(CHttpUri& uri, const wchar_t* method, WebTimeStamp& start, WebTimeStamp& end,
                                  DWORD& status, DWORD& errorCode, CStdStr& errorText, const CUri* referrer);
    // 0 failed, 1 complete, 2 stopped at the maximum download size.
    int getResource(RequestHandle request, CDynBinBuffer& buffer, DWORD& length, WebTimeStamp& start,
                    WebTimeStamp& end, DWORD& errorCode, CStdStr& errorText);
    int getResourceBody(RequestHandle request, CDynBinBuffer& buffer, DWORD& errorCode, CStdStr& errorText);

    bool getContentLength(RequestHandle request, DWORD& length);
    bool getContentType(RequestHandle request, CStdStr& type);
    bool getContentMD5(RequestHandle request, CStdStr& md5);
    bool getContentLocation(RequestHandle request, CStdStr& location);
    // Seconds since 1970 of the local time of Last-Modified; untouched when absent.
    bool getLastModified(RequestHandle request, std::int64_t& time);
    bool getServerHeader(RequestHandle request, CStdStr& server);
    void queryHeaders(RequestHandle request, bool requestSide, CStdStr& headers);
    bool getRedirectLocation(RequestHandle request, CStdStr& location);

    // Set-ups of the process (before init): the cookie jar (null: the cookie
    // manager's, CWebCookieJar), the reader of the proxy detection level
    // (nullopt: could not be read now; the default reads the scanner settings
    // of the preferences), and the name under which the proxy library is loaded.
    static void setCookieJar(IWebCookieJar* jar);
    using DetectLevelReader = std::function<std::optional<int>()>;
    static void setProxyDetectLevelReader(DetectLevelReader reader);
    static void setPacLibraryName(const std::string& name);

    // The keys of the cached connections, in key order.
    static std::vector<CStdStr> connectionKeys();
    // The host names looked up by the session so far (each is looked up once while its addresses are cached).
    static long nameLookups();

private:
    CWebIO();
    void detectProxy(const CHttpUri& uri);
    const WebRealm* chooseRealm(const CHttpUri& uri) const;
    bool isSiteHost(const CHttpUri& uri) const;
    // Fills a spec kept from an earlier request (its texts keep their room).
    void makeSpec(const CHttpUri& uri, const char* method, const CStdStr& headers, const std::string& body,
                  const ConnectionInfo& connection, std::string proxy, WebRequestSpec& spec) const;

    std::unique_ptr<CAutoProxy> m_pAutoProxy;
    // Written without the cache lock by any connecting thread; at worst two read the level at once.
    std::atomic<int> m_nProxyDetectLevel{-1};
    std::atomic<bool> m_bAutoDetectPending{true};
    const CWebIOSettings* m_pSettings = nullptr;
};

// Owns one request handle and releases it at the end of its scope.
class RequestHandleHolder
{
public:
    explicit RequestHandleHolder(RequestHandle request = nullptr) : m_request(request) {}
    ~RequestHandleHolder();
    RequestHandleHolder(const RequestHandleHolder&) = delete;
    RequestHandleHolder& operator=(const RequestHandleHolder&) = delete;
    RequestHandle get() const { return m_request; }
    void reset(RequestHandle request);

private:
    RequestHandle m_request;
};
