// A scripted SMTP greeter on loopback for the checks of a mail server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace kirva::testing {

// One connection at a time on loopback: sends its greeting (none when
// empty), then reads until the peer goes, or hangs up at once.
class Greeter
{
public:
    explicit Greeter(std::string greeting, bool hangUp = false) : m_greeting(std::move(greeting))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, hangUp] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                if (!m_greeting.empty())
                    ::send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
                pollfd p{fd, POLLIN, 0};
                char buffer[512];
                while (!hangUp && ::poll(&p, 1, 2000) == 1 && ::read(fd, buffer, sizeof buffer) > 0) {
                }
                ::close(fd);
            }
        });
    }
    ~Greeter()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_greeting;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace kirva::testing
