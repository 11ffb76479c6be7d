// A small HTTP/1.0 and 1.1 server for tests, on a loopback address and a free
// port, plain or over TLS with a certificate made at start. Each path answers
// through a handler that scripts the response: status, headers, body framing
// (length, chunked, up to the close), delays, endless bodies, and broken or
// cut responses.
// Every request and the number of accepted connections are recorded.
//
//   kirva::testing::HttpTestServer server;
//   server.handle("/a", [](const HttpRequest&) { return HttpResponse::text(200, "hi"); });
//   fetch(server.url("/a"));
//   EXPECT_EQ(server.requests().at(0).method, "GET");
#pragma once

#include "testing/TestCertificate.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kirva::testing {

class SocketStream;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (names compare without case), or "".
std::string HeaderValue(const Headers& headers, const std::string& name);
bool HasHeader(const Headers& headers, const std::string& name);

struct HttpRequest
{
    std::string method;
    std::string target;   // as sent: origin form, or absolute form through a proxy
    std::string path;     // target up to '?'
    std::string query;    // after '?', without it
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    Headers headers;
    std::string body;
    std::string head;     // request line and headers exactly as received
    int connection = 0;   // number of the connection that carried it, from 1

    std::string header(const std::string& name) const { return HeaderValue(headers, name); }
    bool hasHeader(const std::string& name) const { return HasHeader(headers, name); }
};

struct HttpResponse
{
    enum class Framing { Length, Chunked, UntilClose };
    enum class Break {
        None,
        CloseBeforeResponse,  // close the connection without a byte
        ResetBeforeResponse,  // abort the connection (RST)
        CloseAfterHeaders,    // headers sent, then the connection closes
    };

    int status = 200;
    std::string reason;  // empty: the usual text of the status
    Headers headers;
    std::string body;
    Framing framing = Framing::Length;
    std::optional<std::size_t> declaredLength;  // announce another Content-Length (then close)
    std::chrono::milliseconds headerDelay{0};   // wait before the status line
    std::chrono::milliseconds pieceDelay{0};    // wait before each body piece
    std::size_t pieceSize = 0;                  // body sent in pieces of this size (0: at once)
    bool endless = false;  // the body is sent again and again until the client goes (a stream or a trickle)
    Break breakMode = Break::None;
    bool closeAfter = false;  // "Connection: close" and the connection closes after the response, kept alive or not
    std::string raw;  // when set, sent as it stands instead of a response, then close
    // When set, it gets the connection instead of a response (a proxy tunnel); it closes after.
    std::function<void(SocketStream&)> takeOver;

    HttpResponse& header(std::string name, std::string value)
    {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    static HttpResponse text(int status, std::string body, std::string contentType = "text/html");
    static HttpResponse redirect(int status, std::string location);
    // No answer at all: the connection is closed or reset as `mode` says.
    static HttpResponse broken(Break mode);
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// Handlers that ask for credentials before they let the inner handler answer.
Handler RequireBasic(std::string realm, std::string user, std::string password, Handler inner);
Handler RequireDigest(std::string realm, std::string user, std::string password, Handler inner);

struct ServerOptions
{
    std::string address = "127.0.0.1";  // any 127.x.y.z, so tests can have several "hosts"
    bool tls = false;
    CertificateOptions certificate;     // for tls
    std::chrono::milliseconds idleTimeout{10000};  // a kept-alive connection closes after this
};

class HttpTestServer
{
public:
    explicit HttpTestServer(ServerOptions options = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // A path that ends with '*' serves every path it begins; exact paths win,
    // then the longest prefix. Unknown paths answer 404.
    void handle(const std::string& path, Handler handler);

    int port() const { return m_port; }
    const std::string& address() const { return m_options.address; }
    std::string authority() const;              // "127.0.0.1:port"
    std::string url(const std::string& path) const;  // "http[s]://127.0.0.1:port" + path
    std::string certificatePem() const;         // empty without tls

    std::vector<HttpRequest> requests() const;
    std::optional<HttpRequest> lastRequest() const;
    std::size_t requestCount() const;
    void clearRequests();
    int connectionCount() const { return m_connections.load(); }

private:
    struct Connection;
    void acceptLoop();
    void serve(Connection& connection);
    Handler findHandler(const std::string& path) const;
    void reapFinished();

    ServerOptions m_options;
    std::unique_ptr<TestCertificate> m_certificate;
    void* m_tls = nullptr;  // SSL_CTX
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;

    mutable std::mutex m_lock;
    std::map<std::string, Handler> m_handlers;
    std::vector<HttpRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_live;
};

}  // namespace kirva::testing
