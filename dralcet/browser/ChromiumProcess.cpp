#include "dralcet/browser/ChromiumProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace dralcet::browser {
namespace {

// The browser dies with the thread that started it even when the player is
// killed; setpriv sets the death signal between the spawn and the exec, which
// posix_spawn itself cannot.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool Executable(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ChromiumProcess::BinaryFor(const LaunchOptions& options)
{
    if (!options.binary.empty())
        return options.binary;
    const char* named = std::getenv("KIRVA_CHROMIUM");
    return named && *named ? named : "/usr/bin/chromium";
}

std::vector<std::string> ChromiumProcess::Arguments(const LaunchOptions& options, const std::string& profileFolder)
{
    std::vector<std::string> args = {
        "--remote-debugging-pipe",
        "--user-data-dir=" + profileFolder,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        // Frames of other sites stay in their page's target.
        "--disable-features=site-per-process,IsolateOrigins",
        "--disable-site-isolation-trials",
        // Windows that pages open are the run's to follow, as they were.
        "--disable-popup-blocking",
    };
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!options.visible || !((display && *display) || (wayland && *wayland)))
        args.push_back("--headless=new");
    // The sandbox cannot run as root; nowhere else is it given up.
    if (::geteuid() == 0)
        args.push_back("--no-sandbox");
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    args.push_back("about:blank");
    return args;
}

std::unique_ptr<ChromiumProcess> ChromiumProcess::Launch(const LaunchOptions& options, std::string& error)
{
    const std::string binary = BinaryFor(options);
    if (!Executable(binary)) {
        error = "no browser program at " + binary;
        return nullptr;
    }
    std::unique_ptr<ChromiumProcess> process(new ChromiumProcess);
    std::string pattern = TemporaryFolder() + "/kirva-browser-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = std::string("cannot make the browser's profile folder: ") + std::strerror(errno);
        return nullptr;
    }
    process->m_profile = pattern;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    // Above the target numbers, so the dup2 onto 3 and 4 always makes a copy
    // without close-on-exec.
    int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    process->m_channel = pair[0];

    std::vector<std::string> args;
    const bool guard = Executable(kSetpriv);
    if (guard)
        args = {kSetpriv, "--pdeathsig", "KILL", "--", binary};
    else
        args = {binary};
    for (auto& a : Arguments(options, process->m_profile))
        args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child, 3);
    posix_spawn_file_actions_adddup2(&actions, child, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(child);
    if (rc != 0) {
        error = "cannot start " + binary + ": " + std::strerror(rc);
        return nullptr;
    }
    process->m_pid = pid;
    return process;
}

int ChromiumProcess::TakeChannel()
{
    const int fd = m_channel;
    m_channel = -1;
    return fd;
}

bool ChromiumProcess::Exited()
{
    if (m_reaped || m_pid <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD))
        m_reaped = true;
    return m_reaped;
}

void ChromiumProcess::Terminate()
{
    if (m_channel >= 0) {
        ::close(m_channel);
        m_channel = -1;
    }
    if (m_pid > 0 && !m_reaped) {
        // The browser quits when its pipe closes; then the group (its helper
        // processes) is ended for certain.
        using namespace std::chrono;
        const auto until = steady_clock::now() + milliseconds(1500);
        while (!Exited() && steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(20));
        ::kill(-m_pid, SIGKILL);
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_reaped = true;
        }
    }
    if (!m_profile.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_profile, ec);
        m_profile.clear();
    }
}

ChromiumProcess::~ChromiumProcess() { Terminate(); }

}  // namespace dralcet::browser
