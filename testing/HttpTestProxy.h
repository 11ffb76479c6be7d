// A small forwarding proxy for tests: requests in absolute form are sent on to
// a loopback server (one request per connection), CONNECT opens a tunnel.
// Targets that are not loopback addresses or "localhost" get 502, so nothing
// leaves the machine. Every request it received is recorded.
#pragma once

#include "testing/HttpTestServer.h"

namespace kirva::testing {

struct ProxyOptions
{
    std::string address = "127.0.0.1";
    std::string user;      // when set, requests need Basic Proxy-Authorization
    std::string password;
};

class HttpTestProxy
{
public:
    explicit HttpTestProxy(ProxyOptions options = {});
    ~HttpTestProxy();
    HttpTestProxy(const HttpTestProxy&) = delete;
    HttpTestProxy& operator=(const HttpTestProxy&) = delete;

    int port() const { return m_server.port(); }
    std::string authority() const { return m_server.authority(); }  // "127.0.0.1:port"
    // Requests as received: target in absolute form ("http://h:p/x") or "h:p" for CONNECT.
    std::vector<HttpRequest> requests() const { return m_server.requests(); }
    std::size_t requestCount() const { return m_server.requestCount(); }

private:
    HttpResponse forward(const HttpRequest& request) const;
    HttpResponse tunnel(const HttpRequest& request) const;

    ProxyOptions m_options;
    HttpTestServer m_server;
};

}  // namespace kirva::testing
