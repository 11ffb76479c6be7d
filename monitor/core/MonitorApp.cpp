#include "monitor/core/MonitorApp.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventFiles.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/MonitorUtil.h"
#include "monitor/core/ServerCheck.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kirva::monitor {

namespace fs = std::filesystem;

namespace {

bool SocketAddress(sockaddr_un& address)
{
    const std::string path = InstanceChannel::SocketPath();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected socket to the running instance, or -1.
int ConnectToInstance()
{
    sockaddr_un address;
    if (!SocketAddress(address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SetDefaultValue(reg::HKEY root, const std::wstring& path, const std::string* value, reg::HKEY& key)
{
    if (reg::RegCreateKeyEx(root, path, reg::KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return false;
    if (!value)
        return true;
    const auto data = reg::StringData(AnsiToWide(*value));
    return reg::RegSetValueEx(key, L"", reg::REG_SZ, data.data(), data.size()) == ERROR_SUCCESS;
}

// Moves one file, replacing one of the same name; across filesystems by copy.
void MoveFile(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::remove(to, ec);
    fs::rename(from, to, ec);
    if (ec && fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
        fs::remove(from, ec);
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

StartupSwitches ReadSwitches(const std::string& commandLine)
{
    StartupSwitches s;
    s.setupLogEvent = StartsWithNoCase(commandLine, "/setuplogevent");
    s.runLogEvent = StartsWithNoCase(commandLine, "/runlogevent");
    s.hide = StartsWithNoCase(commandLine, "/hide");
    return s;
}

int ForwardedMessage(const std::string& commandLine)
{
    const StartupSwitches s = ReadSwitches(commandLine);
    if (s.hide)
        return 0;
    if (s.setupLogEvent)
        return kMsgSetupLogEvent;
    if (s.runLogEvent)
        return kMsgRunLogEvent;
    return kMsgShow;
}

std::string InstanceChannel::SocketPath()
{
    const std::string folder = kernel::RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + kInstanceName;
}

InstanceChannel::~InstanceChannel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(SocketPath().c_str());
    }
}

bool InstanceChannel::Claim()
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address;
    if (!SocketAddress(address))
        return false;
    // Two instances starting together decide under one lock: the name is
    // bound, or a dead instance's name is found and replaced, by one of them.
    const std::string lockPath = SocketPath() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return false;
    ::flock(lockFd, LOCK_EX);
    bool owned = false;
    for (int attempt = 0; attempt < 2 && !owned; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
            m_fd = fd;
            owned = true;
            break;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            break;
        const int peer = ConnectToInstance();
        if (peer >= 0) {
            ::close(peer);
            break;  // a running instance answers
        }
        ::unlink(address.sun_path);  // left by an instance that died
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return owned;
}

int InstanceChannel::TakeRequest()
{
    // A starting instance that finds this one connects once to see that it
    // lives, and sends nothing then: such connections are passed over.
    while (m_fd >= 0) {
        const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return 0;
        // The sender writes its four bytes before it closes; wait a moment for them.
        std::uint32_t code = 0;
        std::size_t got = 0;
        pollfd p{peer, POLLIN, 0};
        while (got < sizeof code && ::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::read(peer, reinterpret_cast<char*>(&code) + got, sizeof code - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(peer);
        const int value = got == sizeof code ? static_cast<int>(le32toh(code)) : 0;
        if (value == kMsgShow || value == kMsgSetupLogEvent || value == kMsgRunLogEvent)
            return value;
    }
    return 0;
}

bool ForwardToRunningInstance(int code)
{
    const int fd = ConnectToInstance();
    if (fd < 0)
        return false;
    if (code != 0) {
        const std::uint32_t data = htole32(static_cast<std::uint32_t>(code));
        [[maybe_unused]] const ssize_t n = ::send(fd, &data, sizeof data, MSG_NOSIGNAL);
    }
    ::close(fd);
    return true;
}

MonitorFolders FixFolders(const std::function<bool(const std::string&)>& isNetworkOrCd)
{
    MonitorFolders f;
    f.program = GetProgramFolder();
    std::error_code ec;
    if (f.program.empty() || ::chdir(f.program.c_str()) != 0)
        f.program = WithSlash(fs::current_path(ec).string());
    f.data = WithSlash(kernel::DataFolder());
    if (f.data.empty() || isNetworkOrCd(f.data)) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        const std::string base = xdg && *xdg ? xdg : std::string(home ? home : "") + "/.local/share";
        f.data = base + "/kirva/vantrel/7.0/";
        MakeFolderPath(f.data);
        [[maybe_unused]] const int changed = ::chdir(f.data.c_str());
    }
    f.events = f.data + "Events/";
    fs::create_directories(f.events, ec);
    return f;
}

void RegisterFailureSound(const std::string& programName)
{
    const std::string title = kApplicationTitle;
    const std::string label = "Event Failure";
    const std::wstring app = L"AppEvents\\Schemes\\Apps\\" + AnsiToWide(programName);
    reg::HKEY key = nullptr;
    bool ok = SetDefaultValue(reg::HKEY_CURRENT_USER, app, &title, key);
    if (key)
        reg::RegCloseKey(key);
    key = nullptr;
    ok = ok && SetDefaultValue(reg::HKEY_CURRENT_USER, app + L"\\EventFailure", &label, key);
    if (key)
        reg::RegCloseKey(key);
    key = nullptr;
    ok = ok && SetDefaultValue(reg::HKEY_CURRENT_USER, app + L"\\EventFailure\\.Current", nullptr, key);
    if (key)
        reg::RegCloseKey(key);
    key = nullptr;
    ok = ok && SetDefaultValue(reg::HKEY_CURRENT_USER, L"AppEvents\\EventLabels\\EventFailure", &label, key);
    if (key)
        reg::RegCloseKey(key);
}

void MoveEventsFolder(const std::string& eventsFolder)
{
    const std::string previous = GetProfileString("MonitorSettings", "Events", eventsFolder);
    if (previous != eventsFolder) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(previous, ec)) {
            std::error_code statError;
            if (entry.is_directory(statError) && !entry.is_symlink(statError))
                continue;
            MoveFile(entry.path(), fs::path(eventsFolder) / entry.path().filename());
        }
        // The event log lies in the Events folder's parent.
        const fs::path oldLog = fs::path(previous) / ".." / "vtlog.txt";
        if (::access(oldLog.c_str(), R_OK | W_OK) == 0)
            MoveFile(oldLog, fs::path(eventsFolder) / ".." / "vtlog.txt");
    }
    WriteProfileString("MonitorSettings", "Events", eventsFolder);
}

std::string StartupShortcutPath()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    if (xdg && *xdg)
        folder = xdg;
    else if (home && *home)
        folder = std::string(home) + "/.config";
    else
        return {};
    return folder + "/autostart/" + kApplicationTitle + ".desktop";
}

bool KVTLApp::InitInstance(const std::string& commandLine)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Tarnoc", L"desktop");
    switches = ReadSwitches(commandLine);
    folders = FixFolders(isNetworkOrCd ? isNetworkOrCd : IsNetworkOrCdPath);
    if (!instance.Claim()) {
        forwarded = ForwardToRunningInstance(ForwardedMessage(commandLine));
        return false;
    }
    RegisterFailureSound(programName);
    if (FAILED(CoInitialize(nullptr))) {
        if (showMessage)
            showMessage(kOleFailedText);
        return false;
    }
    helpFilePath = folders.program + programName + ".hlp>w95sec";
    MoveEventsFolder(folders.events);
    SetEventsFolder(folders.events);
    startupShortcut = StartupShortcutPath();
    LoadMonitorSettings();
    settingsLoaded = true;
    DetectNtPlatform();
    LoadVersionText(programName);
    if (runDialog)
        runDialog(*this);
    return false;
}

int KVTLApp::ExitInstance()
{
    // An instance that ended early (another one runs) loaded no settings and
    // must not overwrite the running one's with defaults.
    CloseInternet();
    if (settingsLoaded)
        SaveMonitorSettings();
    if (CKirvaRunTime::HasRunTime())
        CKirvaRunTime::StopRuntime();
    return 0;
}

}  // namespace kirva::monitor
