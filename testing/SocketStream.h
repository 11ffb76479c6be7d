// Blocking byte stream over a connected socket, plain or TLS, with the
// message-head reading the test server and proxy share.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;

namespace kirva::testing {

class SocketStream
{
public:
    explicit SocketStream(int fd) : m_fd(fd) {}
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // TLS server handshake on the socket; false when it fails.
    bool acceptTls(void* sslContext);
    int fd() const { return m_fd; }

    // Waits at most `timeout` for data; false on time-out, end or error.
    bool waitReadable(std::chrono::milliseconds timeout);
    // Bytes read (0 at the end, negative on error).
    long read(char* data, std::size_t size);
    bool write(const std::string& data);

    // Reads up to and including the blank line that ends a message head; the
    // bytes read beyond it stay buffered. False at the end of the stream.
    bool readHead(std::string& head, std::chrono::milliseconds timeout);
    // Reads exactly `size` bytes (buffered bytes first).
    bool readExactly(std::size_t size, std::string& out);

    void shutdown();      // ends both directions, waking a blocked reader
    void abortiveClose(); // the peer sees a reset

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    std::string m_buffered;
};

}  // namespace kirva::testing
