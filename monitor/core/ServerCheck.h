// The server-response check of the monitor: one GET "/" over HTTP/1.0 (or
// HTTPS) tells a live web server from a dead one, through the proxy the user
// set in the main program. Every step leaves a trace record (category 1).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kirva::monitor {

struct ProxySettings;

// What a check's connection is set up with.
struct ConnectionTimeouts
{
    std::chrono::milliseconds connect{10000};
    int connectRetries = 5;
    std::chrono::milliseconds connectBackoff{1000};
    std::chrono::milliseconds send{20000};
    std::chrono::milliseconds receive{20000};
};

// One check's connection: the server and how it is reached.
struct CheckConnection
{
    std::string host;
    int port = 0;  // 0: the service's default port
    bool secure = false;
    std::string proxy;  // empty: direct
    ConnectionTimeouts timeouts;
};

// Where the checks' environment plugs in: the pause between connection
// attempts, certificates trusted besides the system's and fixed addresses of
// host names ("host:port:address", libcurl's resolve list) or connection
// redirections ("host:port:host2:port2"). Tests set them; the program keeps
// the defaults.
struct CheckEnvironment
{
    std::function<void(std::chrono::milliseconds)> pause;  // empty: sleep
    std::string trustedCertificates;                        // PEM
    std::vector<std::string> resolve;
    std::vector<std::string> connectTo;
};
CheckEnvironment& ServerCheckEnvironment();

// The process-wide proxy record, refilled by each OpenInternet.
const ProxySettings& CheckProxySettings();
// "KIRVA Tarnoc (Windows NT)" or "KIRVA Tarnoc (Windows 95)".
std::string CheckUserAgent();

bool OpenInternet();
void CloseInternet();
bool CheckServerResponse(const std::string& url);
// The same check, given up (dead) as soon as `cancel` is set: the transfer
// ends at its next progress report and no further attempt is made.
bool CheckServerResponse(const std::string& url, const std::atomic<bool>* cancel);
bool SplitSiteUrl(const std::string& url, std::string& host, std::string& path);
void SplitHostPort(std::string& host, int& port);
void SetConnectionTimeouts(CheckConnection& connection);

}  // namespace kirva::monitor
