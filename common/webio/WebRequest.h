// One HTTP request over libcurl with the shape of a WinInet request handle:
// sending returns once the final response's headers are in, and the body is
// then read piece by piece on demand (beyond a small budget kept in memory the
// transfer pauses in between), so a caller that only wants the status never
// downloads a large body.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/WinTypes.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLM;
struct curl_slist;
struct ConnectionInfo;
class CNameCache;

struct WebRequestSpec
{
    std::string url;
    std::string method;                // "HEAD", "GET", "POST" or another verb
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;                  // POST data
    std::string user, password;        // realm credentials (empty: none)
    std::string proxy;                 // "" for a direct connection
    std::string proxyUser, proxyPassword;
    bool ignoreUnknownIssuer = false;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds receiveTimeout{30000};
    int connectAttempts = 1;
    std::vector<std::string> resolve;  // "host:port:address" entries
    bool lookups = true;               // false: the host name is not resolved (fails as not found)
    bool hostIsAddress = false;        // an address literal, which libcurl takes as it stands
};

class CWebRequest;

// A libcurl transfer handle with the connections it keeps open between requests.
class WebChannel
{
public:
    // With a name cache the channel's host names come from it (and it lives as long as the channel).
    explicit WebChannel(std::shared_ptr<CNameCache> names = nullptr);
    ~WebChannel();
    WebChannel(const WebChannel&) = delete;
    WebChannel& operator=(const WebChannel&) = delete;
    CURL* easy() const { return m_easy; }
    CURLM* multi() const { return m_multi; }
    // True once, on the first request: the options every request shares are set then.
    bool firstUse() { return std::exchange(m_fresh, false); }
    // Room for body bytes nobody has asked for yet, kept from request to request.
    CDynBinBuffer& staging() { return m_staging; }
    CNameCache* names() const { return m_names.get(); }
    // The request the channel serves now: the handle's callbacks find it
    // through the channel, so their data pointers are set once per handle.
    CWebRequest* request() const { return m_request; }
    void setRequest(CWebRequest* request) { m_request = request; }
    char* errorBuffer() { return m_errorBuffer; }
    // A spec kept from request to request, so that its texts keep their room.
    WebRequestSpec& spec() { return m_spec; }

    // The options a request may change, as the handle was last given them:
    // a request sets only those that differ from its predecessor's.
    struct Applied
    {
        long connectTimeoutMs = 0;
        long lowSpeedTime = 0;
        long timeoutMs = 0;
        bool relaxIssuer = false;
        struct Login
        {
            bool on = false;
            std::string user, password;
        };
        Login realm;
        std::string proxy;
        Login proxyLogin;
        bool resolveSet = false;
        std::vector<std::string> resolveLines;
        std::vector<curl_slist> resolveNodes;  // point into resolveLines
    };
    Applied& applied() { return m_applied; }
    // The header lines of the request under way, and the list libcurl reads them from.
    std::vector<std::string>& headerLines() { return m_headerLines; }
    std::vector<curl_slist>& headerNodes() { return m_headerNodes; }

private:
    std::shared_ptr<CNameCache> m_names;  // released after the handles that use it
    CURL* m_easy;
    CURLM* m_multi;
    bool m_fresh = true;
    CDynBinBuffer m_staging;
    CWebRequest* m_request = nullptr;
    char m_errorBuffer[256] = {};
    WebRequestSpec m_spec;
    Applied m_applied;
    std::vector<std::string> m_headerLines;
    std::vector<curl_slist> m_headerNodes;
};

class CWebRequest
{
public:
    CWebRequest(std::shared_ptr<ConnectionInfo> connection, std::unique_ptr<WebChannel> channel);
    ~CWebRequest();
    CWebRequest(const CWebRequest&) = delete;
    CWebRequest& operator=(const CWebRequest&) = delete;

    const std::shared_ptr<ConnectionInfo>& connection() const { return m_connection; }
    // Ends the transfer and gives the channel back. A small unread rest of the
    // body is read away so the connection stays open; a larger one closes it.
    std::unique_ptr<WebChannel> finish();

    // The longest a whole transfer may take, body included: a connect time-out
    // and a few receive time-outs.
    static std::chrono::milliseconds TransferCeiling(const WebRequestSpec& spec);
    // Below this many bytes a second for a receive time-out, a transfer ends as timed out.
    static constexpr long kLowSpeedBytesPerSecond = 1024;

    // The channel's spec, kept from its earlier requests, to fill for send().
    WebRequestSpec& channelSpec() { return m_channel->spec(); }
    // Sends and waits for the final response's headers; false with lastError() on failure.
    bool send(const WebRequestSpec& spec);
    DWORD lastError() const { return m_lastError; }
    // The transfer ended because the server's name could not be resolved.
    bool nameNotResolved() const;

    // 0 until a status line came.
    DWORD status() const;
    // The final response's status line and headers as received, blank line included.
    const std::string& responseHeaders() const { return m_responseHeaders; }
    // The header lines of the last request sent (after any authentication round).
    const std::string& requestHeaders() const { return m_requestHeaders; }
    // The first response header of that name (compared without case).
    bool responseHeader(std::string_view name, std::string& value) const;

    // Waits until body bytes are ready or the body ended; false on failure.
    bool queryDataAvailable(DWORD& bytes);
    // Reads up to `want` bytes, waiting until that many came or the body ended;
    // got 0 with true means the end. False on failure (bytes read before stay read).
    bool readFile(void* destination, DWORD want, DWORD& got);
    // Hands the body bytes that came before anyone read over to the buffer
    // (its own bytes are dropped): its memory changes hands instead of the
    // bytes being copied. False, the buffer untouched, once a read began or
    // when no byte waits.
    bool takeStaged(CDynBinBuffer& buffer);

private:
    // Body bytes kept while nobody reads: what comes with the headers, and
    // what a release reads away to keep the connection open.
    static constexpr std::size_t kStagingBudget = 65536;
    static constexpr std::size_t kDrainBudget = kStagingBudget;
    static constexpr int kCeilingReceiveTimeouts = 3;

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    static int OnDebug(CURL*, int type, char* data, std::size_t size, void* self);
    static int OnConnected(void* self, char*, char*, int, int);
    static int OnResolverStart(void*, void*, void* self);

    void configure(const WebRequestSpec& spec);
    template <class Done>
    void pump(Done satisfied);
    void collectFinished();
    void fail(DWORD code);
    // The error of the finished transfer (with the certificate check's result).
    void failTransfer();
    void drain();
    // Moves the unread staged bytes to the front of the staging.
    void dropReadStaging();

    std::shared_ptr<ConnectionInfo> m_connection;
    std::unique_ptr<WebChannel> m_channel;
    bool m_lookups = true;
    bool m_hostIsAddress = false;
    bool m_attached = false;
    bool m_done = false;
    int m_result = 0;  // CURLcode of a finished transfer
    DWORD m_lastError = 0;
    bool m_paused = false;
    bool m_reading = false;
    bool m_bodyStarted = false;
    bool m_connected = false;
    bool m_debugWindow = false;  // the debug stream runs only while the request goes out
    int m_attemptsLeft = 0;
    std::chrono::milliseconds m_connectTimeout{0};
    std::chrono::milliseconds m_receiveTimeout{0};
    // Raised by the callbacks on every sign of life; the pump reads the clock once per round.
    unsigned m_activity = 0;
    std::chrono::steady_clock::time_point m_lastActivity;

    std::string m_responseHeaders;
    std::string m_requestHeaders;

    // Body bytes go straight to the reader's destination; the rest of a piece waits in the channel's staging.
    CDynBinBuffer& m_staging;
    std::size_t m_stagingRead = 0;
    char* m_target = nullptr;
    std::size_t m_room = 0;
};
