#include "testing/HttpTestServer.h"

#include "testing/HttpMessage.h"
#include "testing/SocketStream.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

namespace kirva::testing {

namespace {

const char* ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The parameters of a Digest authorization: name="value" or name=value, comma separated.
std::map<std::string, std::string> DigestParams(const std::string& text)
{
    std::map<std::string, std::string> params;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        std::size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = Trim(text.substr(i, eq - i));
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            value = text.substr(i + 1, close - i - 1);
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            std::size_t comma = text.find(',', i);
            value = Trim(text.substr(i, comma - i));
            i = comma == std::string::npos ? text.size() : comma;
        }
        params[Lower(name)] = value;
    }
    return params;
}

std::string Base64(const std::string& text)
{
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool WantsKeepAlive(const HttpRequest& request)
{
    const std::string connection = Lower(request.header("Connection"));
    if (request.version == "HTTP/1.1")
        return connection.find("close") == std::string::npos;
    return connection.find("keep-alive") != std::string::npos;
}

}  // namespace

HttpResponse HttpResponse::text(int status, std::string body, std::string contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.empty())
        r.header("Content-Type", std::move(contentType));
    return r;
}

HttpResponse HttpResponse::broken(Break mode)
{
    HttpResponse r;
    r.breakMode = mode;
    return r;
}

HttpResponse HttpResponse::redirect(int status, std::string location)
{
    HttpResponse r = text(status, "moved");
    r.header("Location", std::move(location));
    return r;
}

Handler RequireBasic(std::string realm, std::string user, std::string password, Handler inner)
{
    const std::string expected = "Basic " + Base64(user + ":" + password);
    return [=](const HttpRequest& request) {
        if (request.header("Authorization") == expected)
            return inner(request);
        return HttpResponse::text(401, "denied").header("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    };
}

Handler RequireDigest(std::string realm, std::string user, std::string password, Handler inner)
{
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    const std::string nonce = Md5Hex(std::string(reinterpret_cast<char*>(random), sizeof random));
    return [=](const HttpRequest& request) {
        const std::string authorization = request.header("Authorization");
        if (authorization.rfind("Digest ", 0) == 0) {
            auto p = DigestParams(authorization.substr(7));
            const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
            const std::string ha2 = Md5Hex(request.method + ":" + p["uri"]);
            const std::string expected = p.count("qop")
                ? Md5Hex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2)
                : Md5Hex(ha1 + ":" + nonce + ":" + ha2);
            if (p["username"] == user && p["realm"] == realm && p["nonce"] == nonce && p["uri"] == request.target &&
                p["response"] == expected)
                return inner(request);
        }
        return HttpResponse::text(401, "denied")
            .header("WWW-Authenticate",
                    "Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5");
    };
}

struct HttpTestServer::Connection
{
    explicit Connection(int fd) : stream(fd) {}
    SocketStream stream;
    std::thread thread;
    std::atomic<bool> finished{false};
    int number = 0;
};

HttpTestServer::HttpTestServer(ServerOptions options) : m_options(std::move(options))
{
    // A peer that leaves mid-response must not end the test process (TLS writes use write()).
    ::signal(SIGPIPE, SIG_IGN);
    if (m_options.tls) {
        m_certificate = std::make_unique<TestCertificate>(m_options.certificate);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, m_certificate->certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, m_certificate->key()) != 1)
            throw std::runtime_error("test server: TLS set-up failed");
        m_tls = ctx;
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, m_options.address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("test server: not a numeric address: " + m_options.address);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 128) != 0)
        throw std::runtime_error(std::string("test server: cannot listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("test server: no pipe");
    m_acceptor = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    m_stopping = true;
    char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
    m_acceptor.join();
    std::vector<std::unique_ptr<Connection>> live;
    {
        std::lock_guard lock(m_lock);
        live.swap(m_live);
        for (auto& c : live)
            c->stream.shutdown();
    }
    for (auto& c : live)
        c->thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    if (m_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

void HttpTestServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_lock);
    m_handlers[path] = std::move(handler);
}

std::string HttpTestServer::authority() const
{
    return m_options.address + ":" + std::to_string(m_port);
}

std::string HttpTestServer::url(const std::string& path) const
{
    return (m_options.tls ? "https://" : "http://") + authority() + path;
}

std::string HttpTestServer::certificatePem() const
{
    return m_certificate ? m_certificate->certificatePem() : std::string();
}

std::vector<HttpRequest> HttpTestServer::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::optional<HttpRequest> HttpTestServer::lastRequest() const
{
    std::lock_guard lock(m_lock);
    if (m_requests.empty())
        return std::nullopt;
    return m_requests.back();
}

std::size_t HttpTestServer::requestCount() const
{
    std::lock_guard lock(m_lock);
    return m_requests.size();
}

void HttpTestServer::clearRequests()
{
    std::lock_guard lock(m_lock);
    m_requests.clear();
}

Handler HttpTestServer::findHandler(const std::string& path) const
{
    std::lock_guard lock(m_lock);
    if (auto it = m_handlers.find(path); it != m_handlers.end())
        return it->second;
    const Handler* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [pattern, handler] : m_handlers) {
        if (pattern.empty() || pattern.back() != '*')
            continue;
        const std::string prefix = pattern.substr(0, pattern.size() - 1);
        if (path.rfind(prefix, 0) == 0 && prefix.size() >= bestLength) {
            best = &handler;
            bestLength = prefix.size();
        }
    }
    if (best)
        return *best;
    return [](const HttpRequest&) { return HttpResponse::text(404, "not found"); };
}

void HttpTestServer::reapFinished()
{
    std::lock_guard lock(m_lock);
    for (auto it = m_live.begin(); it != m_live.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpTestServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reapFinished();
        auto connection = std::make_unique<Connection>(fd);
        connection->number = ++m_connections;
        Connection& c = *connection;
        std::lock_guard lock(m_lock);
        m_live.push_back(std::move(connection));
        c.thread = std::thread([this, &c] {
            serve(c);
            c.stream.shutdown();
            c.finished = true;
        });
    }
}

void HttpTestServer::serve(Connection& connection)
{
    SocketStream& stream = connection.stream;
    if (m_tls && !stream.acceptTls(m_tls))
        return;
    for (;;) {
        std::string head;
        if (!stream.readHead(head, m_options.idleTimeout))
            return;
        HttpRequest request;
        if (!ParseRequestHead(head, request)) {
            stream.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        request.connection = connection.number;
        const std::string length = request.header("Content-Length");
        if (!length.empty() && !stream.readExactly(std::stoul(length), request.body))
            return;
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(request);
        }

        HttpResponse response = findHandler(request.path)(request);
        if (response.headerDelay.count() > 0)
            std::this_thread::sleep_for(response.headerDelay);
        if (response.breakMode == HttpResponse::Break::CloseBeforeResponse)
            return;
        if (response.breakMode == HttpResponse::Break::ResetBeforeResponse) {
            stream.abortiveClose();
            return;
        }
        if (response.takeOver) {
            response.takeOver(stream);
            return;
        }
        if (!response.raw.empty()) {
            stream.write(response.raw);
            return;
        }

        const bool isHead = request.method == "HEAD";
        const bool chunked = response.framing == HttpResponse::Framing::Chunked;
        const bool lengthKnown = response.framing == HttpResponse::Framing::Length;
        const bool shortBody = response.declaredLength && *response.declaredLength > response.body.size();
        const bool keepAlive = WantsKeepAlive(request) && !shortBody && !response.closeAfter &&
                               response.framing != HttpResponse::Framing::UntilClose &&
                               response.breakMode == HttpResponse::Break::None;

        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                          (response.reason.empty() ? ReasonOf(response.status) : response.reason) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (lengthKnown)
            out += "Content-Length: " + std::to_string(response.declaredLength.value_or(response.body.size())) + "\r\n";
        if (chunked)
            out += "Transfer-Encoding: chunked\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!stream.write(out))
            return;
        if (response.breakMode == HttpResponse::Break::CloseAfterHeaders)
            return;

        if (!isHead) {
            const std::size_t piece = response.pieceSize ? response.pieceSize : std::max<std::size_t>(1, response.body.size());
            do {
                for (std::size_t at = 0; at < response.body.size(); at += piece) {
                    if (response.pieceDelay.count() > 0)
                        std::this_thread::sleep_for(response.pieceDelay);
                    std::string part = response.body.substr(at, piece);
                    if (chunked) {
                        char size[32];
                        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                        part = size + part + "\r\n";
                    }
                    if (m_stopping || !stream.write(part))
                        return;
                }
            } while (response.endless && !response.body.empty());
            if (chunked && !stream.write("0\r\n\r\n"))
                return;
        }
        if (!keepAlive)
            return;
    }
}

}  // namespace kirva::testing
