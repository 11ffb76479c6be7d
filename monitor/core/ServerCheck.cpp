#include "monitor/core/ServerCheck.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "common/webio/CurlErrors.h"
#include "common/webio/ProxyBypass.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/shared/ProxySettings.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace kirva::monitor {

namespace {

// What InternetOpen kept: the agent and the proxy with its bypass list.
struct InternetRoot
{
    std::string userAgent;
    std::string proxy;
    kirva::webio::ProxyBypass bypass;
};

std::mutex g_openLock;  // opening is serialised; the record is written only then
std::mutex g_rootLock;
std::shared_ptr<const InternetRoot> g_root;
ProxySettings g_proxy;

std::shared_ptr<const InternetRoot> CurrentRoot()
{
    std::lock_guard lock(g_rootLock);
    return g_root;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

struct Slist
{
    curl_slist* list = nullptr;
    ~Slist() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// The response head as it arrives; a new status line starts it again.
struct ResponseHead
{
    std::vector<std::string> lines;
    bool complete = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* head = static_cast<ResponseHead*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        head->lines.clear();
        head->complete = false;
    }
    if (line.empty())
        head->complete = true;
    else
        head->lines.push_back(std::move(line));
    return size * count;
}

// The body is not wanted: the status and headers decide.
size_t OnBody(char*, size_t, size_t, void*) { return 0; }

bool HeaderValue(const ResponseHead& head, std::string_view name, std::string& value)
{
    for (std::size_t i = 1; i < head.lines.size(); ++i) {
        const std::string& line = head.lines[i];
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) {
            std::size_t at = name.size() + 1;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            value = line.substr(at, 255);  // the first occurrence, in a buffer of 256 bytes
            return true;
        }
    }
    return false;
}

bool ConnectFailed(CURL* easy, CURLcode code)
{
    if (code == CURLE_COULDNT_CONNECT)
        return true;
    curl_off_t connected = 0;
    return code == CURLE_OPERATION_TIMEDOUT && curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
           connected == 0;
}

void Pause(std::chrono::milliseconds wait)
{
    auto& environment = ServerCheckEnvironment();
    if (environment.pause)
        environment.pause(wait);
    else
        std::this_thread::sleep_for(wait);
}

// The request of steps 6 and 7: the status (0 when none was read) or the
// send's failure in `failure`.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

long SendCheckRequest(const InternetRoot& root, const CheckConnection& connection, DWORD& failure, bool& opened,
                      ResponseHead& head, const std::atomic<bool>* cancel)
{
    failure = 0;
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    opened = static_cast<bool>(easy);
    if (!easy)
        return 0;
    CURL* c = easy.get();
    std::string url = std::string(connection.secure ? "https://" : "http://") + connection.host;
    if (connection.port != 0)
        url += ":" + std::to_string(connection.port);
    url += "/";
    const CheckEnvironment& environment = ServerCheckEnvironment();
    Slist headers, resolve, connectTo;
    headers.add("Accept: */*");
    headers.add("Pragma: no-cache");
    for (const auto& entry : environment.resolve)
        resolve.add(entry);
    for (const auto& entry : environment.connectTo)
        connectTo.add(entry);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_USERAGENT, root.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob trusted{const_cast<char*>(environment.trustedCertificates.data()), environment.trustedCertificates.size(),
                      CURL_BLOB_NOCOPY};
    if (!environment.trustedCertificates.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &trusted);
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.list);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.list);
    // An empty proxy also keeps the environment's proxy variables out.
    curl_easy_setopt(c, CURLOPT_PROXY, connection.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const ConnectionTimeouts& t = connection.timeouts;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    // A server that stops sending for the receive time-out ends the request.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(t.receive).count())));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>((t.connect + t.send + t.receive).count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    if (cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }

    CURLcode code = CURLE_OK;
    for (int attempt = 0;; ++attempt) {
        head = ResponseHead();
        errorText[0] = 0;
        code = curl_easy_perform(c);
        if (!ConnectFailed(c, code) || attempt >= t.connectRetries || (cancel && cancel->load()))
            break;
        Pause(t.connectBackoff);
    }
    // Ending the transfer at the body is how the check stops reading.
    if (code == CURLE_WRITE_ERROR && head.complete)
        code = CURLE_OK;
    if (code != CURLE_OK) {
        long verify = 0;
        curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
        failure = kirva::webio::InternetErrorFromCurl(code, verify, errorText);
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

CheckEnvironment& ServerCheckEnvironment()
{
    static CheckEnvironment environment;
    return environment;
}

const ProxySettings& CheckProxySettings() { return g_proxy; }

std::string CheckUserAgent()
{
    return std::string(kApplicationTitle) + (DetectNtPlatform() ? " (Windows NT)" : " (Windows 95)");
}

bool OpenInternet()
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::lock_guard open(g_openLock);
    if (CurrentRoot())
        return true;  // another caller opened it meanwhile
    g_proxy.Read();
    auto root = std::make_shared<InternetRoot>();
    root->userAgent = CheckUserAgent();
    if (!g_proxy.proxyAddress.empty()) {
        root->proxy = g_proxy.proxyAddress;
        root->bypass = kirva::webio::ProxyBypass(CStdStr(AnsiToWide(g_proxy.proxyExceptions)));
    }
    std::lock_guard lock(g_rootLock);
    g_root = std::move(root);
    return true;
}

void CloseInternet()
{
    std::lock_guard open(g_openLock);
    std::lock_guard lock(g_rootLock);
    g_root.reset();
}

bool SplitSiteUrl(const std::string& url, std::string& host, std::string& path)
{
    host.clear();
    path.clear();
    std::size_t separator = url.find("://");
    if (separator == std::string::npos)
        separator = url.find(":\\\\");
    if (separator == std::string::npos)
        return false;
    const std::string scheme = url.substr(0, separator);
    const bool known = scheme.size() == 4 || (scheme.size() == 5 && StartsWithNoCase(scheme, "http")) ||
                       (scheme.size() == 3 && StartsWithNoCase(scheme, "ftp"));
    if (!known)
        return false;
    const std::string rest = url.substr(separator + 3);
    const std::size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    if (slash != std::string::npos)
        path = rest.substr(slash);
    const std::size_t backslash = host.find('\\');
    if (backslash != std::string::npos) {
        path = rest.substr(backslash);
        host.resize(backslash);
    }
    return true;
}

void SplitHostPort(std::string& host, int& port)
{
    port = 0;
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos)
        return;
    port = std::atoi(host.c_str() + colon + 1);
    host.resize(colon);
}

void SetConnectionTimeouts(CheckConnection& connection) { connection.timeouts = ConnectionTimeouts(); }

bool CheckServerResponse(const std::string& url) { return CheckServerResponse(url, nullptr); }

bool CheckServerResponse(const std::string& url, const std::atomic<bool>* cancel)
{
    auto root = CurrentRoot();
    if (!root) {
        if (!OpenInternet())
            return false;
        root = CurrentRoot();
        if (!root)
            return false;
    }
    CheckConnection connection;
    std::string path;
    SplitSiteUrl(url, connection.host, path);  // a URL that does not split leaves no host
    SplitHostPort(connection.host, connection.port);
    connection.secure = StartsWithNoCase(std::string_view(url).substr(0, 5), "https");

    bool alive = false;
    if (connection.host.empty()) {
        CKirvaRunTime::Trace(1, L"InternetConnect failed\n");
    } else {
        SetConnectionTimeouts(connection);
        const int port = connection.port != 0 ? connection.port : (connection.secure ? 443 : 80);
        if (!root->proxy.empty() && !root->bypass.bypasses(CStdStr(AnsiToWide(connection.host)), port))
            connection.proxy = root->proxy;
        DWORD failure = 0;
        bool opened = false;
        ResponseHead head;
        const long status = SendCheckRequest(*root, connection, failure, opened, head, cancel);
        if (!opened) {
            CKirvaRunTime::Trace(1, L"HttpOpenRequest failed\n");
        } else if (failure != 0) {
            CKirvaRunTime::Trace(1, L"HttpSendRequest failed, error = %ld (%lx)\n", static_cast<long>(failure),
                                 static_cast<long>(failure));
        } else if (status == 0) {
            CKirvaRunTime::Trace(1, L"HttpQueryInfo failed\n");
        } else {
            CKirvaRunTime::Trace(1, L"HTTP result is %ld\n", status);
            if (status >= 200 && status <= 299) {
                // Any success answers, whether or not the server names itself.
                std::string server;
                if (HeaderValue(head, "Server", server))
                    CKirvaRunTime::Trace(1, L"Server type = %s\n", server);
                alive = true;
            } else {
                alive = status == 301 || status == 302 || status == 401 || status == 403;
            }
        }
    }
    CKirvaRunTime::Trace(1, L"Site %s is %s\n", url, alive ? "alive" : "dead");
    return alive;
}

}  // namespace kirva::monitor
