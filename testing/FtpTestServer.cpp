#include "testing/FtpTestServer.h"

#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace kirva::testing {
namespace fs = std::filesystem;

namespace {

// pyftpdlib with the protocol log in vsftpd's line format, so one reader serves both.
constexpr const char* kPyftpdLauncher = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

address, port, root, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
log = open(log_path, "a", buffering=1)

class LoggingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        log.write('FTP command: Client "%s", "%s"\n' % (self.remote_ip, line))
        if cmd == "PASS" and self.username in ("anonymous", "ftp"):
            log.write('OK LOGIN: Client "%s", anon password "%s"\n' % (self.remote_ip, arg))
        return super().pre_process_command(line, cmd, arg)

class RootReadOnly(DummyAuthorizer):
    # As under vsftpd: nothing is made or changed directly in the login folder.
    def has_perm(self, username, perm, path=None):
        if path is not None and perm in "adfmwMT" and \
                os.path.dirname(os.path.realpath(path)) == os.path.realpath(root):
            return False
        return super().has_perm(username, perm, path)

authorizer = RootReadOnly()
authorizer.add_anonymous(root, perm="elradfmwMT")
LoggingHandler.authorizer = authorizer
logging.basicConfig(level=logging.ERROR)
FTPServer((address, port), LoggingHandler).serve_forever()
)PY";

const char* const kVsftpd = "/usr/sbin/vsftpd";
const char* const kPython = "/usr/bin/python3";

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

bool HasPyftpdlib()
{
    return Executable(kPython) && fs::exists("/usr/lib/python3/dist-packages/pyftpdlib/__init__.py");
}

int FreePort(const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    int port = 0;
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True once the server greets on a fresh connection.
bool Greets(const std::string& address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char greeting[4] = {};
        // Closed without a command, so the protocol log shows none of the probe's.
        ok = ::recv(fd, greeting, 3, MSG_WAITALL) == 3 && std::strncmp(greeting, "220", 3) == 0;
    }
    ::close(fd);
    return ok;
}

pid_t SpawnInGroup(std::vector<std::string> args, const fs::path& output)
{
    std::vector<char*> argv = ArgvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Every process below `root` (its sessions, which may leave its group).
std::set<pid_t> Descendants(pid_t root)
{
    std::set<pid_t> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            break;
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0 || found.count(pid))
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (found.count(parent)) {
                found.insert(pid);
                grew = true;
            }
        }
        ::closedir(proc);
    }
    return found;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The quoted text after `marker` on a log line, up to the line's last quote.
bool QuotedAfter(const std::string& line, const std::string& marker, std::string& text)
{
    const auto at = line.find(marker);
    const auto end = line.rfind('"');
    if (at == std::string::npos || end == std::string::npos || end < at + marker.size())
        return false;
    text = line.substr(at + marker.size(), end - at - marker.size());
    return true;
}

}  // namespace

bool RunningUnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

FtpTestServer::FtpTestServer(Options options) : m_options(std::move(options))
{
    std::string folder = TemporaryFolderTemplate("kirva-ftp");
    if (!::mkdtemp(folder.data())) {
        m_failure = "no temporary folder";
        return;
    }
    m_folder = folder;
    ::chmod(m_folder.c_str(), 0755);  // the server's own user must reach the root
    m_root = m_folder / "root";
    m_log = m_folder / "protocol.log";
    fs::create_directories(m_root);
    ::chmod(m_root.c_str(), 0755);
    mkdir("pub");

    if (m_options.kind == Kind::Any)
        if (const char* chosen = std::getenv("KIRVA_TEST_FTP_SERVER"))
            m_options.kind = std::strcmp(chosen, "vsftpd") == 0      ? Kind::Vsftpd
                             : std::strcmp(chosen, "pyftpdlib") == 0 ? Kind::Pyftpdlib
                                                                     : Kind::Any;
    const bool root = ::geteuid() == 0;
    std::vector<Kind> kinds;
    if (m_options.kind != Kind::Pyftpdlib && root && Executable(kVsftpd))
        kinds.push_back(Kind::Vsftpd);
    if (m_options.kind != Kind::Vsftpd && HasPyftpdlib())
        kinds.push_back(Kind::Pyftpdlib);
    if (kinds.empty())
        m_failure = root ? "neither vsftpd nor python3-pyftpdlib is installed"
                         : "python3-pyftpdlib is not installed (vsftpd needs root)";
    for (Kind kind : kinds)
        if (start(kind))
            return;
}

FtpTestServer::~FtpTestServer()
{
    stop();
    std::error_code ec;
    if (!m_folder.empty())
        fs::remove_all(m_folder, ec);
}

bool FtpTestServer::start(Kind kind)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = m_options.port ? m_options.port : FreePort(m_options.address);
        std::vector<std::string> args;
        if (kind == Kind::Vsftpd) {
            const fs::path empty = m_folder / "empty";
            fs::create_directories(empty);
            ::chmod(empty.c_str(), 0755);
            const fs::path config = m_folder / "vsftpd.conf";
            std::ofstream out(config, std::ios::trunc);
            // Anonymous only, kept inside the root; no sandboxing that a container may refuse.
            out << "listen=YES\nlisten_ipv6=NO\nbackground=NO\n"
                << "listen_address=" << m_options.address << "\nlisten_port=" << port << "\n"
                << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\n"
                << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
                << "anon_root=" << m_root.string() << "\n"
                << "secure_chroot_dir=" << empty.string() << "\n"
                << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                << "connect_from_port_20=NO\npasv_enable=YES\nport_enable=YES\nssl_enable=NO\n"
                << "pasv_address=" << m_options.address << "\n"
                << "max_per_ip=0\nmax_clients=0\nidle_session_timeout=60\ndata_connection_timeout=60\n"
                << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                << "vsftpd_log_file=" << m_log.string() << "\n";
            out.close();
            args = {kVsftpd, config.string()};
        } else {
            const fs::path script = m_folder / "pyftpd-launcher.py";
            std::ofstream(script, std::ios::trunc) << kPyftpdLauncher;
            args = {kPython, script.string(), m_options.address, std::to_string(port), m_root.string(), m_log.string()};
        }
        const fs::path output = m_folder / "server.out";
        const pid_t pid = SpawnInGroup(args, output);
        if (pid <= 0) {
            m_failure = std::string("cannot start ") + args[0];
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool up = false;
        while (!up && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break;
            up = Greets(m_options.address, port);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (up) {
            m_pid = pid;
            m_port = port;
            m_kind = kind;
            m_failure.clear();
            clearLog();  // the readiness probe's lines
            return true;
        }
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_failure = std::string(args[0]) + " did not start: " + ReadFile(output);
    }
    return false;
}

void FtpTestServer::kill()
{
    if (m_pid <= 0)
        return;
    for (pid_t pid : Descendants(m_pid))
        ::kill(pid, SIGKILL);
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void FtpTestServer::stop() { kill(); }

const char* FtpTestServer::kindName() const
{
    switch (m_kind) {
    case Kind::Vsftpd: return "vsftpd";
    case Kind::Pyftpdlib: return "pyftpdlib";
    default: return "none";
    }
}

std::string FtpTestServer::url(const std::string& path) const
{
    return "ftp://" + hostPort() + "/" + (path.starts_with("/") ? path.substr(1) : path);
}

void FtpTestServer::mkdir(const std::string& path) const
{
    fs::path at = m_root;
    for (const auto& part : fs::path(path).relative_path()) {
        at /= part;
        fs::create_directories(at);
        ::chmod(at.c_str(), 0777);  // the server's anonymous user writes here
    }
}

void FtpTestServer::writeFile(const std::string& path, const std::string& content) const
{
    const fs::path at = m_root / fs::path(path).relative_path();
    std::ofstream(at, std::ios::binary | std::ios::trunc) << content;
    ::chmod(at.c_str(), 0644);
}

std::string FtpTestServer::file(const std::string& path) const
{
    return ReadFile(m_root / fs::path(path).relative_path());
}

bool FtpTestServer::exists(const std::string& path) const
{
    return fs::exists(m_root / fs::path(path).relative_path());
}

std::string FtpTestServer::log() const { return ReadFile(m_log); }

void FtpTestServer::clearLog() const
{
    // Truncated in place: the server keeps its descriptor (opened for appending).
    ::truncate(m_log.c_str(), 0);
}

std::vector<std::string> FtpTestServer::commands() const
{
    std::vector<std::string> found;
    std::istringstream in(log());
    std::string line, text;
    while (std::getline(in, line))
        if (QuotedAfter(line, "FTP command: Client \"", text)) {
            const auto comma = text.find("\", \"");
            if (comma != std::string::npos)
                found.push_back(text.substr(comma + 4));
        }
    return found;
}

bool FtpTestServer::sawCommand(const std::string& prefix) const
{
    for (const auto& c : commands())
        if (c.starts_with(prefix))
            return true;
    return false;
}

std::vector<std::string> FtpTestServer::anonymousPasswords() const
{
    std::vector<std::string> found;
    std::istringstream in(log());
    std::string line, text;
    while (std::getline(in, line))
        if (QuotedAfter(line, "anon password \"", text))
            found.push_back(text);
    return found;
}

}  // namespace kirva::testing
