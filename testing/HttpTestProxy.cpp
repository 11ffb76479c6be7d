#include "testing/HttpTestProxy.h"

#include "testing/HttpMessage.h"
#include "testing/SocketStream.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kirva::testing {

namespace {

// A connected socket to a loopback host:port, or -1 for any other target.
int ConnectLoopback(const std::string& hostPort)
{
    auto colon = hostPort.rfind(':');
    std::string host = hostPort.substr(0, colon);
    int port = colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1);
    if (host == "localhost")
        host = "127.0.0.1";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Authorized(const HttpRequest& request, const ProxyOptions& options)
{
    if (options.user.empty())
        return true;
    const std::string plain = options.user + ":" + options.password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    encoded.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                                            reinterpret_cast<const unsigned char*>(plain.data()),
                                                            static_cast<int>(plain.size()))));
    return request.header("Proxy-Authorization") == "Basic " + encoded;
}

ServerOptions ServerOptionsAt(const std::string& address)
{
    ServerOptions options;
    options.address = address;
    return options;
}

}  // namespace

HttpTestProxy::HttpTestProxy(ProxyOptions options)
    : m_options(std::move(options)), m_server(ServerOptionsAt(m_options.address))
{
    m_server.handle("*", [this](const HttpRequest& request) {
        if (!Authorized(request, m_options))
            return HttpResponse::text(407, "proxy login").header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return request.method == "CONNECT" ? tunnel(request) : forward(request);
    });
}

HttpTestProxy::~HttpTestProxy() = default;

HttpResponse HttpTestProxy::forward(const HttpRequest& request) const
{
    const auto scheme = request.target.find("://");
    if (request.target.rfind("http://", 0) != 0)
        return HttpResponse::text(400, "absolute http target expected");
    const auto slash = request.target.find('/', scheme + 3);
    const std::string hostPort = request.target.substr(scheme + 3, slash - scheme - 3);
    const int fd = ConnectLoopback(hostPort);
    if (fd < 0)
        return HttpResponse::text(502, "target refused");
    SocketStream upstream(fd);
    std::string out = request.method + " " + (slash == std::string::npos ? "/" : request.target.substr(slash)) + " " +
                      request.version + "\r\n";
    for (const auto& [name, value] : request.headers) {
        const std::string n = Lower(name);
        if (n != "proxy-authorization" && n != "proxy-connection" && n != "connection")
            out += name + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + request.body;
    HttpResponse response;
    if (!upstream.write(out))
        return HttpResponse::text(502, "upstream write failed");
    char chunk[16384];
    long n;
    while ((n = upstream.read(chunk, sizeof chunk)) > 0)
        response.raw.append(chunk, static_cast<std::size_t>(n));
    if (response.raw.empty())
        response.breakMode = HttpResponse::Break::CloseBeforeResponse;
    return response;
}

HttpResponse HttpTestProxy::tunnel(const HttpRequest& request) const
{
    const int fd = ConnectLoopback(request.target);
    if (fd < 0)
        return HttpResponse::text(502, "target refused");
    HttpResponse response;
    auto upstream = std::make_shared<SocketStream>(fd);
    response.takeOver = [upstream](SocketStream& client) {
        if (!client.write("HTTP/1.1 200 Connection established\r\n\r\n"))
            return;
        char chunk[16384];
        for (;;) {
            pollfd fds[2] = {{client.fd(), POLLIN, 0}, {upstream->fd(), POLLIN, 0}};
            if (!client.waitReadable(std::chrono::milliseconds(0)) && ::poll(fds, 2, 10000) <= 0)
                return;
            SocketStream& from = (fds[1].revents & (POLLIN | POLLHUP)) ? *upstream : client;
            SocketStream& to = &from == upstream.get() ? client : *upstream;
            long n = from.read(chunk, sizeof chunk);
            if (n <= 0 || !to.write(std::string(chunk, static_cast<std::size_t>(n))))
                return;
        }
    };
    return response;
}

}  // namespace kirva::testing
