// A real FTP server for tests, on a loopback address and a free port (or a
// given one), serving a fresh temporary folder to anonymous logins; stopped
// and removed with the object.
//
//   kirva::testing::FtpTestServer server;
//   KIRVA_REQUIRE_FTP_SERVER(server);           // skips outside CI when none can run
//   upload(server.hostPort(), "/pub/a.htm");  // "127.0.0.1:40123"
//   EXPECT_EQ(server.file("pub/a.htm"), "...");
//   EXPECT_TRUE(server.sawCommand("STOR /pub/a.htm"));
//
// As root it runs Debian's vsftpd with a generated configuration; otherwise
// (or when vsftpd is missing) python3-pyftpdlib; KIRVA_TEST_FTP_SERVER=vsftpd
// or =pyftpdlib picks one for every server that does not name its kind. vsftpd refuses a login
// folder the anonymous user may write to, so under both servers the login
// folder "/" is read-only and the folders "/pub" (and those a test makes with
// mkdir()) take uploads and new folders.
// The protocol log records every command as received (vsftpd shows a
// password as "<password>"; anonymousPasswords() has the anonymous ones).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kirva::testing {

class FtpTestServer
{
public:
    enum class Kind { Any, Vsftpd, Pyftpdlib };
    struct Options
    {
        std::string address = "127.0.0.1";
        int port = 0;  // 0: a free one
        Kind kind = Kind::Any;
    };

    FtpTestServer() : FtpTestServer(Options{}) {}
    explicit FtpTestServer(Options options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool running() const { return m_pid > 0; }
    // Why no server runs (empty while one does).
    const std::string& failure() const { return m_failure; }
    const char* kindName() const;

    const std::string& address() const { return m_options.address; }
    int port() const { return m_port; }
    std::string hostPort() const { return m_options.address + ":" + std::to_string(m_port); }
    // "ftp://address:port/" followed by the path (one leading "/" dropped).
    std::string url(const std::string& path = "") const;

    // The served folder; paths below are relative to the server's "/".
    const std::filesystem::path& root() const { return m_root; }
    // Makes a folder below the root that takes uploads (parents too).
    void mkdir(const std::string& path) const;
    void writeFile(const std::string& path, const std::string& content) const;
    // The file's bytes; "" when it is missing (see exists()).
    std::string file(const std::string& path) const;
    bool exists(const std::string& path) const;

    // The command lines received, oldest first, on every connection.
    std::vector<std::string> commands() const;
    bool sawCommand(const std::string& prefix) const;
    std::vector<std::string> anonymousPasswords() const;
    std::string log() const;
    void clearLog() const;

    // Ends the server and every session it serves at once (SIGKILL).
    void kill();

private:
    bool start(Kind kind);
    void stop();

    Options m_options;
    std::filesystem::path m_folder;  // config, log, root
    std::filesystem::path m_root;
    std::filesystem::path m_log;
    int m_port = 0;
    pid_t m_pid = -1;
    Kind m_kind = Kind::Any;
    std::string m_failure;
};

// True under CI, where every server the tests need must be there.
bool RunningUnderCi();

}  // namespace kirva::testing

// Fails the test under CI, skips it elsewhere, when the server did not start.
#define KIRVA_REQUIRE_FTP_SERVER(server)                                                            \
    do {                                                                                            \
        if (!(server).running()) {                                                                  \
            if (::kirva::testing::RunningUnderCi())                                                 \
                FAIL() << "no FTP server could start: " << (server).failure();                      \
            GTEST_SKIP() << "no FTP server could start (install vsftpd or python3-pyftpdlib): "     \
                         << (server).failure();                                                     \
        }                                                                                           \
    } while (false)
