#include "testing/SocketStream.h"

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kirva::testing {

SocketStream::~SocketStream()
{
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketStream::acceptTls(void* sslContext)
{
    m_ssl = SSL_new(static_cast<SSL_CTX*>(sslContext));
    SSL_set_fd(m_ssl, m_fd);
    return SSL_accept(m_ssl) == 1;
}

bool SocketStream::waitReadable(std::chrono::milliseconds timeout)
{
    if (!m_buffered.empty() || (m_ssl && SSL_pending(m_ssl) > 0))
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

long SocketStream::read(char* data, std::size_t size)
{
    if (!m_buffered.empty()) {
        std::size_t n = std::min(size, m_buffered.size());
        m_buffered.copy(data, n);
        m_buffered.erase(0, n);
        return static_cast<long>(n);
    }
    if (m_ssl) {
        int n = SSL_read(m_ssl, data, static_cast<int>(size));
        return n > 0 ? n : (SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    return ::recv(m_fd, data, size, 0);
}

bool SocketStream::write(const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        long n;
        if (m_ssl)
            n = SSL_write(m_ssl, data.data() + done, static_cast<int>(data.size() - done));
        else
            n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SocketStream::readHead(std::string& head, std::chrono::milliseconds timeout)
{
    std::string data;
    data.swap(m_buffered);
    for (;;) {
        std::size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = data.substr(0, end + 4);
            m_buffered = data.substr(end + 4);
            return true;
        }
        if (!waitReadable(timeout))
            return false;
        char chunk[16384];
        long n = read(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

bool SocketStream::readExactly(std::size_t size, std::string& out)
{
    out.clear();
    char chunk[16384];
    while (out.size() < size) {
        long n = read(chunk, std::min(sizeof chunk, size - out.size()));
        if (n <= 0)
            return false;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

void SocketStream::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

void SocketStream::abortiveClose()
{
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace kirva::testing
